// Fileecho areas (FAREAS): one record per file distribution channel. The
// record size follows the setup record's "Number of systems" N: 240 bytes of
// area settings, then N export systems of 9 bytes.
#include "ini/codecs.hpp"
#include "records/area_block.hpp"
#include "records/sections.hpp"

namespace records {

using C = Compare;

// The file: its record size, index entries and order, status lines.
constexpr RecordFile kFileEchoFile{
    .section = "File echo",
    .name = "FAREAS",
    .startKey = "Tag",
    // 240 bytes of area settings, then "Number of systems" export systems.
    .baseSize = 240,
    .perSystem = 9,
    .entry = {{{0, 41}, {110, 1}}},  // tag, group
    .entrySize = 44,
    .order = {{{C::Text, 0, 40}}},
    .groupsAt = 41,
    .leaveOut = LeaveOut::EmptyString,
    .leaveOutAt = 0,
    .keyText = KeyText::String,
    .keyAt = 0,
    .keyRoom = 40,
    .rejectsUnknown = true,
    .systems = {240, 0, 0xFF},
    .extras = {{{"Extra", 226, 14}}},
    .exporting = "Exporting Fileechos configuration...",
    .importing = "Importing Fileecho configurations...",
    .indexing = "Indexing/sorting...",
};

namespace {

constexpr ini::Field kGroupKey{.key = "Group", .offset = area::kGroup, .codec = ini::Codec::Unsigned,
                               .width = 1, .clamp = true, .lo = 0, .hi = 255};

void writeFileEchos(setup::RunState& s, ini::IniWriter& w) {
    exportWalk(s, w, kFileEchoFile, [&](const std::uint8_t* rec) {
        w.quoted(kFileEchoFile.startKey, ini::lpsText(rec + area::kKey, 40));
        writeAreaHead(w, rec);
        ini::writeField(w, kGroupKey, rec);
        writeAreaTail(w, s, kFileEchoFile, rec);
    });
}

setup::SectionRead readFileEchos(setup::RunState& s, ini::IniReader& r) {
    ImportPass pass(s, kFileEchoFile);
    AreaBlockReader block(s);
    ini::FieldReader group(std::span<const ini::Field>(&kGroupKey, 1), s.log);
    // Every "Tag" counts, rejected areas included: the sequence number of an
    // area is the number of areas before it in the section.
    std::uint16_t tags = 0;
    pass.readSection(
        r, group,
        [&](std::uint8_t* rec) {
            if (r.keyIs(kFileEchoFile.startKey)) {
                pass.startRecord();
                ini::put16(rec + area::kSequence, tags++);
                ini::parseString(r.value(), rec + area::kKey, 40, false);
                ini::warnIf(s.log, r, ini::judgeString(r.value(), 40));
            } else {
                return false;
            }
            return true;
        },
        [&](const ini::IniReader& line, std::uint8_t* rec) { return block.read(line, rec); },
        s.setup.bytes[setup::off::kSortByGroups] != 0);
    return false;  // no byte of the setup record is the section's
}

}  // namespace

extern constexpr setup::Section kFileEchoSection{
    .name = kFileEchoFile.section,
    .frame = setup::Frame::Open,
    .exporting = kFileEchoFile.exporting,
    .write = writeFileEchos,
    .read = readFileEchos,
    .file = &kFileEchoFile,
};

namespace tables {
std::span<const ini::Field> fileEchoGroup() { return std::span<const ini::Field>(&kGroupKey, 1); }
}  // namespace tables

}  // namespace records
