#pragma once
// One INI section, described once beside the code that writes and reads it:
// its header, its status lines, its field table and export order where it
// is a flat list of keys, the code for whatever it does differently, and
// the record file it rebuilds. The catalogue (engine/catalogue.cpp) only
// lists these descriptors, in export order and in import order.
//
// Descriptors are constexpr objects, so they are complete before any code
// runs and other tables may point at them freely. Each is defined `extern
// constexpr`, which gives it external linkage by itself: the catalogue may
// declare and list a section that no header declares.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ini/fields.hpp"
#include "ini/reader.hpp"
#include "ini/writer.hpp"
#include "setup/run_state.hpp"

namespace records {
// The record file a section rebuilds (records/framework.hpp); the setup
// sections only carry the pointer.
struct RecordFile;
}  // namespace records

namespace setup {

// How much of the section's text the export wrapper writes around the body.
enum class Frame : std::uint8_t {
    Closed,  // the header, the body, one empty line
    Open,    // the header and the body, which ends its own blocks
    Own,     // the body alone: it writes its headers itself
};

// Setup-record offsets, first and last inclusive.
struct ByteRange {
    std::uint32_t first, last;
};
// The bytes of the field (its first slot), laid `base` bytes further on.
constexpr ByteRange bytesOf(const ini::Field& f, std::uint32_t base = 0) {
    const std::uint32_t first = base + f.offset;
    return {first, first + static_cast<std::uint32_t>(ini::fieldBytes(f)) - 1};
}

struct Section {
    std::string_view name;
    ini::Variant variant = ini::Variant::Plain;
    Frame frame = Frame::Closed;
    // Shown when the export or the import of the section starts; empty: none.
    std::string_view exporting = {};
    std::string_view importing = {};
    // The keys over the setup record. A flat section is this table alone: it
    // is written in `order` (see ini::exportOrder; empty: table order) and
    // read in table order, unless the section's own code below does either.
    std::span<const ini::Field> fields = {};
    std::span<const ini::Step> order = {};
    ini::Unknown unknown = ini::Unknown::Report;
    // How the table's keys are compared (a few sections know their keys
    // only as written).
    ini::KeyCase keyCase = ini::KeyCase::Ignore;
    // Called before a table-driven section's lines are read: a section that
    // replaces a whole list clears it here, so that a line deleted from the
    // file deletes its entry.
    void (*clear)(RunState&) = nullptr;
    // A flat section whose unknown key keeps SETUP.ORV from being written
    // in this run (a misspelt key could mean a setting the user did not
    // get).
    bool unknownKeepsSetup = false;
    // The section's own code, where the table alone does not say it all: the
    // writer gives the body, the reader takes the lines after the header up
    // to the next one and returns whether it took a key that changes the
    // setup record (the driver then marks the record changed; a record
    // file's reader returns false). Null: the table does it, and any key
    // the table knows marks the record changed.
    void (*write)(RunState&, ini::IniWriter&) = nullptr;
    bool (*read)(RunState&, ini::IniReader&) = nullptr;
    // The setup-record bytes that the section's own code writes and reads
    // where no field table names them (a family names here the bytes of all
    // its parts).
    std::span<const ByteRange> bytes = {};
    // The record file the import rebuilds from the section; null for the
    // sections of the setup record.
    const records::RecordFile* file = nullptr;
    // Sections written by this one's writer and read one by one (the ten
    // archivers of a platform, its four external programs).
    std::span<const Section> parts = {};
    // Written for the reader of the INI file only, never read back.
    bool exportOnly = false;

    bool exports() const { return write != nullptr || !fields.empty(); }
    bool imports() const { return read != nullptr || !fields.empty(); }
    // The bytes of the setup record the section owns: those of its field
    // table, those it names and those of its parts. A record file's section
    // owns none.
    std::vector<ByteRange> ownedBytes() const;

    // The status line, the frame and the body.
    void exportTo(RunState& s, ini::IniWriter& w) const;
    // The status line, then the lines after the header, up to the next
    // header.
    void importFrom(RunState& s, ini::IniReader& r) const;
};

// The export and the import of one descriptor as plain functions, for code
// that takes function pointers.
template <const Section& D>
void exportOf(RunState& s, ini::IniWriter& w) {
    D.exportTo(s, w);
}
template <const Section& D>
void importOf(RunState& s, ini::IniReader& r) {
    D.importFrom(s, r);
}

}  // namespace setup
