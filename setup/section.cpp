#include "setup/section.hpp"

namespace setup {

void Section::exportTo(RunState& s, ini::IniWriter& w) const {
    if (!exporting.empty()) s.status(exporting);
    if (frame != Frame::Own) w.header(name, variant);
    if (write) write(s, w);
    else ini::writeFields(w, fields, s.setup.at(0), order);
    if (frame == Frame::Closed) w.endLine();
}

void Section::importFrom(RunState& s, ini::IniReader& r) const {
    if (!importing.empty()) s.status(importing);
    if (read) read(s, r);
    else ini::readFlatSection(r, fields, s.setup.at(0), s.log, s.setupChanged, ini::KeyCase::Ignore, unknown);
}

}  // namespace setup
