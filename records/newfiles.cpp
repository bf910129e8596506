// BBS new file directories (NEWFILES): the BBS file areas that the
// processor's BBS new file report covers, each named by its position in
// FILEAREA.ORV, with a description and a group number. 63 bytes a record;
// the index keeps the records in file order. The section has no empty line
// between its records, only one at its end.
#include "ini/codecs.hpp"
#include "ini/fields.hpp"
#include "records/fileareas.hpp"
#include "records/framework.hpp"
#include "records/sections.hpp"

namespace records {

// The file: its record size, index entries and order, status lines.
constexpr RecordFile kNewFilesFile{
    .section = "BBS new file report",
    .name = "NEWFILES",
    .startKey = "File area",
    .baseSize = 63,
    .entry = {{{57, 2}}},  // area position
    .entrySize = 4,
    .keyText = KeyText::Number16,
    .keyAt = 57,
    .emptyLineAfterEach = false,
    .exporting = "Exporting BBS new files configuration...",
    .importing = "Importing BBS new file reports configurations...",
    .indexing = "Indexing...",
};

namespace {

using ini::Codec;
using ini::Field;

constexpr std::size_t kArea = 57;  // u16 area position, 1 for the first record
// Bytes 59-62 are reserved and zero in rebuilt files.

constexpr Field kFields[] = {
    {.key = "Desc", .offset = 0, .codec = Codec::String, .width = 55},
    {.key = "Group", .offset = 56, .codec = Codec::Unsigned, .width = 1},
};

void writeNewFiles(setup::RunState& s, ini::IniWriter& w) {
    AreaList areas(s, kNewFilesFile.section);
    exportWalk(s, w, kNewFilesFile, [&](const std::uint8_t* rec) {
        // The name is for the reader; only the number is read back.
        const std::uint16_t n = ini::get16(rec + kArea);
        w.enumeration(kNewFilesFile.startKey, n, areas.name(n));
        ini::writeFields(w, kFields, rec);
    });
}

setup::SectionRead readNewFiles(setup::RunState& s, ini::IniReader& r) {
    ImportPass pass(s, kNewFilesFile);
    ini::FieldReader fields(kFields, s.log);
    pass.readSection(r, fields, [&](std::uint8_t* rec) {
        if (!r.keyIs(kNewFilesFile.startKey)) return false;
        pass.startRecord();
        ini::put16(rec + kArea, static_cast<std::uint16_t>(ini::parseEnum(r.value())));
        // The area's name after its number is written for the reader.
        ini::warnIf(s.log, r, ini::judgeEnum(r.value(), ini::get16(rec + kArea), {}, kNewFilesFile.startKey));
        return true;
    });
    return false;  // no byte of the setup record is the section's
}

}  // namespace

// The records follow each other without empty lines (see the file's layout).
extern constexpr setup::Section kNewFilesSection{
    .name = kNewFilesFile.section,
    .frame = setup::Frame::Open,
    .exporting = kNewFilesFile.exporting,
    .write = writeNewFiles,
    .read = readNewFiles,
    .file = &kNewFilesFile,
};

namespace tables {
std::span<const ini::Field> newFiles() { return kFields; }
}  // namespace tables

}  // namespace records
