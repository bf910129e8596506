// ALLFILES lists (ALLFILES): lists of all files that the processor builds,
// each with its tag, output file name, template, age and the set of BBS file
// areas it covers. 8192 bytes a record; the index is sorted by tag.
#include "ini/codecs.hpp"
#include "ini/fields.hpp"
#include "records/fileareas.hpp"
#include "records/framework.hpp"
#include "records/sections.hpp"

namespace records {

using C = Compare;

// The file: its record size, index entries and order, status lines.
constexpr RecordFile kAllFilesFile{
    .section = "Allfiles list",
    .name = "ALLFILES",
    .startKey = "Tag",
    .baseSize = 8192,
    .entry = {{{0, 41}}},  // tag
    .entrySize = 43,
    .order = {{{C::Text, 0, 40}}},
    .leaveOut = LeaveOut::EmptyString,
    .leaveOutAt = 0,
    .keyText = KeyText::String,
    .keyAt = 0,
    .keyRoom = 40,
    .extras = {{{"Extra", 8113, 79}}},
    .exporting = "Exporting ALLFILES lists configuration...",
    .importing = "Importing Allfiles configurations...",
    .indexing = "Indexing/sorting...",
};

namespace {

using ini::Codec;
using ini::Field;

constexpr std::size_t kAreaSet = 113;  // 8000 bytes

// In the order the reader looks them up; "Tag" starts a record.
constexpr Field kFields[] = {
    {.key = "Tag", .offset = 0, .codec = Codec::String, .width = 40, .upper = true},
    {.key = "Template", .offset = 41, .codec = Codec::String, .width = 8, .upper = true},
    {.key = "Age", .offset = 50, .codec = Codec::Unsigned, .width = 2},
    {.key = "Filename", .offset = 52, .codec = Codec::String, .width = 60},
};
constexpr std::size_t kTagKey = ini::rowOf(kFields, kAllFilesFile.startKey);
constexpr auto kExportOrder = ini::exportOrder(kFields, {"Tag", "Filename", "Template", "Age"});

void writeAllFiles(setup::RunState& s, ini::IniWriter& w) {
    AreaList areas(s, kAllFilesFile.section);
    exportWalk(s, w, kAllFilesFile, [&](const std::uint8_t* rec) {
        ini::writeFields(w, kFields, rec, kExportOrder);
        // The closing line has always read so, singular.
        writeAreaSet(w, areas, rec + kAreaSet, ";{End file area}");
        writeExtra(w, kAllFilesFile, 0, rec);
    });
}

setup::SectionRead readAllFiles(setup::RunState& s, ini::IniReader& r) {
    ImportPass pass(s, kAllFilesFile);
    ini::FieldReader fields(kFields, s.log);
    pass.readSection(r, fields, [&](std::uint8_t* rec) {
        if (r.keyIs(kAllFilesFile.startKey)) {
            pass.startRecord();
            fields.store(kFields[kTagKey], r, rec);
        } else if (r.keyIs("Filearea")) {
            // A position the set has no bit for changes nothing.
            if (!addToAreaSet(r.value(), rec + kAreaSet)) s.log.badKey(r);
        } else {
            return false;
        }
        return true;
    });
    return false;  // no byte of the setup record is the section's
}

}  // namespace

extern constexpr setup::Section kAllFilesSection{
    .name = kAllFilesFile.section,
    .frame = setup::Frame::Open,
    .exporting = kAllFilesFile.exporting,
    .write = writeAllFiles,
    .read = readAllFiles,
    .file = &kAllFilesFile,
};

namespace tables {
std::span<const ini::Field> allFiles() { return kFields; }
}  // namespace tables

}  // namespace records
