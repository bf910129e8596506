// The record files of the processor: sizes, index entries, order, which
// records the index leaves out, and the status lines.
#include "records/framework.hpp"

namespace records {

using C = Compare;

const RecordFile kFileEchoFile{
    .section = "File echo",
    .name = "FAREAS",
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

const RecordFile kGroupFile{
    .section = "Group",
    .name = "GRPFILE",
    .baseSize = 2561,
    .entry = {{{110, 1}, {0, 41}, {2535, 26}, {115, 1}}},  // group, mask, name, uplink
    .entrySize = 71,
    .order = {{{C::Byte, 0, 0}}},
    .leaveOut = LeaveOut::EmptyString,
    .leaveOutAt = 2535,
    .keyText = KeyText::String,
    .keyAt = 2535,
    .keyRoom = 25,
    .rejectsUnknown = true,
    .systems = {240, 255, 0xFF},
    .extras = {{{"Extra", 226, 14}}},
    .exporting = "Exporting Groups configuration...",
    .importing = "Importing Group configurations...",
    .indexing = "Indexing/sorting...",
};

const RecordFile kFileFindFile{
    .section = "Filefind message area",
    .name = "AREAS",
    .baseSize = 8400,
    .entry = {{{0, 56}}},  // comment
    .entrySize = 58,
    .order = {{{C::Text, 0, 55}}},
    .leaveOut = LeaveOut::EmptyString,
    .leaveOutAt = 0,
    .keyText = KeyText::String,
    .keyAt = 0,
    .keyRoom = 55,
    .rejectsUnknown = true,
    .extras = {{{"Extra", 8297, 103}}},
    .exporting = "Exporting Filefind configuration...",
    .importing = "Importing Filefind configurations...",
    .indexing = "Indexing/sorting...",
};

const RecordFile kHatchFile{
    .section = "Hatch",
    .name = "HATCH",
    .baseSize = 242,
    .entry = {{{0, 41}}},  // name
    .entrySize = 43,
    .order = {{{C::Text, 0, 40}}},
    .leaveOut = LeaveOut::EmptyString,
    .leaveOutAt = 0,
    .keyText = KeyText::String,
    .keyAt = 0,
    .keyRoom = 40,
    .extras = {{{"Extra", 238, 4}}},
    .exporting = "Exporting Hatch configuration...",
    .importing = "Importing Hatch configurations...",
    .indexing = "Indexing/sorting...",
};

const RecordFile kMagicFile{
    .section = "Magic filename",
    .name = "MGICFILE",
    .baseSize = 2556,
    .entry = {{{1, 13}, {0, 1}}},  // key, action type
    .entrySize = 16,
    .order = {{{C::Text, 0, 12}}},
    .leaveOut = LeaveOut::EmptyString,
    .leaveOutAt = 1,
    .keyText = KeyText::String,
    .keyAt = 1,
    .keyRoom = 12,
    // Only the routing flavour of an export system applies to a magic name.
    .systems = {261, 255, 0x70},
    .extras = {{{"Extra", 221, 40}}},
    .exporting = "Exporting Magic names configuration...",
    .importing = "Importing Magic filename configurations...",
    .indexing = "Indexing/sorting...",
};

const RecordFile kReportFile{
    .section = "New file report",
    .name = "REPORTS",
    .baseSize = 2637,
    .entry = {{{0, 32}, {33, 1}}},  // group set, inactive
    .entrySize = 35,
    .keyText = KeyText::NumberSet,
    .keyAt = 0,
    .systems = {298, 255, 0xFF},
    .extras = {{{"ExtraA", 34, 3}, {"ExtraB", 2593, 44}}},
    .exporting = "Exporting New file reports configuration...",
    .importing = "Importing New file reports configurations...",
    .indexing = "Indexing...",
};

const RecordFile kNewFilesFile{
    .section = "BBS new file report",
    .name = "NEWFILES",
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

const RecordFile kNodeFile{
    .section = "Node manager system",
    .name = "NODEFILE",
    .baseSize = 388,
    .entry = {{{0, 8}}},  // node address
    .entrySize = 10,
    .order = {{{C::AddressText, 0, 0}}},
    .leaveOut = LeaveOut::ZoneZero,
    .leaveOutAt = 0,
    .keyText = KeyText::Address,
    .keyAt = 0,
    .extras = {{{"Extra", 344, 44}}},
    .exporting = "Exporting Nodes configuration...",
    .importing = "Importing Node manager configurations...",
    .indexing = "Indexing/sorting...",
};

const RecordFile kAllFilesFile{
    .section = "Allfiles list",
    .name = "ALLFILES",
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
const RecordFile* const kAll[] = {&kFileEchoFile, &kGroupFile,    &kFileFindFile,
                                  &kHatchFile,    &kMagicFile,    &kReportFile,
                                  &kNewFilesFile, &kNodeFile,     &kAllFilesFile};
}

std::span<const RecordFile* const> recordFiles() { return kAll; }

}  // namespace records
