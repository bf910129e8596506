/*
 * Runs a section descriptor: export and import use its own function where it has one and its field
 * table otherwise, while ownedBytes gathers the setup-record ranges it covers.
 */
#include "setup/section.hpp"

namespace setup {

void Section::exportTo(RunState& s, ini::IniWriter& w) const {
    if (s.sectionCalls) s.sectionCalls->exported(*this);
    if (!exporting.empty()) s.status(exporting);
    if (frame != Frame::Own) w.header(name, variant);
    if (write) write(s, w);
    else ini::writeFields(w, fields, s.setup.at(0), order, &s);
    if (frame == Frame::Closed) w.endLine();
}

void Section::importFrom(RunState& s, ini::IniReader& r) const {
    if (s.sectionCalls) s.sectionCalls->imported(*this);
    if (!importing.empty()) s.status(importing);
    // The record is marked changed here, for every section, once its reader
    // says it took a key of the record.
    bool changed = false;
    if (read) {
        changed = read(s, r);
    } else {
        // Clearing and the unknown-key block apply only to table-driven sections.
        if (clear) clear(s);
        const ini::FlatRead got = ini::readFlatSection(r, fields, s.setup.at(0), s.log, keyCase, unknown, &s);
        changed = got.known > 0;
        if (unknownKeepsSetup && got.unknown > 0) s.setupBlocked = true;
    }
    // Only ever raised here, so a later section that changes nothing cannot undo an earlier one's
    // mark.
    if (changed) s.setupChanged = true;
}

std::vector<ByteRange> Section::ownedBytes() const {
    std::vector<ByteRange> out;
    if (file) return out;
    for (const ini::Field& f : fields) {
        // A field with 0 slots still occupies one; Domain's second slot starts at 11264 + 28 =
        // 11292.
        const unsigned slots = f.slots > 0 ? f.slots : 1u;
        for (unsigned n = 0; n < slots; ++n) out.push_back(bytesOf(f, f.stride * n));
    }
    // Ranges may overlap and are not merged: Domain names lists each zone field and also 11264 to
    // 12383 whole.
    out.insert(out.end(), bytes.begin(), bytes.end());
    for (const Section& part : parts) {
        std::vector<ByteRange> more = part.ownedBytes();
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

}  // namespace setup
