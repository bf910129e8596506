// FileFind areas (AREAS): where the processor looks for file search requests
// and where it posts its replies. Each side is a message area given by its
// message base format and, depending on the format, a board number, a path
// name or an echo tag; the record also holds the origin line and address to
// reply with and the set of BBS file areas to search. 8400 bytes a record.
#include "ini/codecs.hpp"
#include "ini/fields.hpp"
#include "records/fileareas.hpp"
#include "records/framework.hpp"
#include "records/sections.hpp"

namespace records {

using C = Compare;

// The file: its record size, index entries and order, status lines.
constexpr RecordFile kFileFindFile{
    .section = "Filefind message area",
    .name = "AREAS",
    .startKey = "Comment",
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

namespace {

using ini::Codec;
using ini::Field;
using ini::Label;

constexpr std::size_t kComment = 0;    // string[55], the index key
constexpr std::size_t kOrigin = 138;   // 0 random, k origin line k
constexpr std::size_t kUseAka = 143;   // AKA reference, plain style
constexpr std::size_t kScanFormat = 266;
constexpr std::size_t kReplyFormat = 267;
constexpr std::size_t kReplyBoard = 141;
constexpr std::size_t kAreaSet = 297;  // 8000 bytes
// Bytes 268-285 belong to no key and are zero in rebuilt files.

constexpr Label kFormats[] = {{0, "Hudson"},  {1, "Pkt"},     {2, "*.MSG"},   {3, "EzyCom"},
                              {4, "Squish"},  {5, "Jam"},     {6, "PCBoard"}, {7, "GoldBase"},
                              {8, "WildCat"}, {9, "Internet"}, {10, "Netmail"}};

// What addresses a message area of each format: a board number, a path
// name, an echo tag. Only those keys are written for a side.
enum : std::uint8_t { kBoard = 1, kName = 2, kTag = 4 };
constexpr std::uint8_t kAddressedBy[] = {kBoard, kTag, 0, kBoard, kName | kTag, kName,
                                         kName,  kBoard, 0, 0, 0};
std::uint8_t addressedBy(std::uint8_t format) {
    return format < std::size(kAddressedBy) ? kAddressedBy[format] : 0;
}

// The keys, in the order the reader looks them up. The origin is read as
// the number in parentheses. The key reference (KEYS:) describes "Use aka"
// by a note of its own.
constexpr Field kFields[] = {
    {.key = "Scan Format", .offset = kScanFormat, .codec = Codec::Enum, .labels = kFormats},
    {.key = "Scan Name", .offset = 144, .codec = Codec::String, .width = 60},
    {.key = "Scan Board", .offset = 139, .codec = Codec::Unsigned, .width = 2},
    {.key = "Scan Echo tag", .offset = 56, .codec = Codec::String, .width = 40, .upper = true},
    {.key = "Reply Format", .offset = kReplyFormat, .codec = Codec::Enum, .labels = kFormats},
    {.key = "Reply Name", .offset = 205, .codec = Codec::String, .width = 60},
    {.key = "Reply Board", .offset = kReplyBoard, .codec = Codec::Unsigned, .width = 2},
    {.key = "Reply Echo tag", .offset = 97, .codec = Codec::String, .width = 40, .upper = true},
    {.key = "Origin", .offset = kOrigin, .codec = Codec::Enum, .hooks = &kOriginLineHooks},
    {.key = "Template", .offset = 286, .codec = Codec::String, .width = 8, .upper = true},
    {.key = "Files", .offset = 296, .codec = Codec::Unsigned, .width = 1},
    {.key = "InActive", .offset = 295, .codec = Codec::YesNo},
    {.key = "Use aka", .offset = kUseAka, .codec = Codec::Unsigned, .width = 1, .hooks = &kAkaPlainRefHooks},
};
enum : std::size_t {
    kScanFormatKey, kScanNameKey, kScanBoardKey, kScanTagKey,
    kReplyFormatKey, kReplyNameKey, kReplyBoardKey, kReplyTagKey,
    kOriginKey, kTemplateKey, kFilesKey, kInActiveKey, kUseAkaKey,
};

// One side's details: name, board, echo tag, as its format calls for.
// A reply board of 0 is the default and is not written.
void writeSide(ini::IniWriter& w, const std::uint8_t* rec, std::size_t first, bool reply) {
    const std::uint8_t by = addressedBy(rec[kFields[first].offset]);
    if (by & kName) ini::writeField(w, kFields[first + 1], rec);
    if ((by & kBoard) && !(reply && ini::get16(rec + kReplyBoard) == 0))
        ini::writeField(w, kFields[first + 2], rec);
    if (by & kTag) ini::writeField(w, kFields[first + 3], rec);
}

// After the two sides, whose formats decide their keys.
constexpr auto kAfterSides = ini::exportOrder(kFields, {"Origin", "Use aka", "Template", "Files", "InActive"});

void writeFileFinds(setup::RunState& s, ini::IniWriter& w) {
    AreaList areas(s, kFileFindFile.section);
    exportWalk(s, w, kFileFindFile, [&](const std::uint8_t* rec) {
        w.quoted(kFileFindFile.startKey, ini::lpsText(rec + kComment, 55));
        ini::writeField(w, kFields[kScanFormatKey], rec);
        writeSide(w, rec, kScanFormatKey, false);
        // A missing "Reply Format" reads as 0, so the line can stay out only
        // when nothing of it would be lost: format 0 with board 0.
        if (rec[kReplyFormat] != 0 || ini::get16(rec + kReplyBoard) != 0)
            ini::writeField(w, kFields[kReplyFormatKey], rec);
        writeSide(w, rec, kReplyFormatKey, true);
        ini::writeFields(w, kFields, rec, kAfterSides, &s);
        writeAreaSet(w, areas, rec + kAreaSet, ";{End file areas}");
        writeExtra(w, kFileFindFile, 0, rec);
    });
}

setup::SectionRead readFileFinds(setup::RunState& s, ini::IniReader& r) {
    ImportPass pass(s, kFileFindFile);
    ini::FieldReader fields(kFields, s.log, s);
    pass.readSection(r, fields, [&](std::uint8_t* rec) {
        if (r.keyIs(kFileFindFile.startKey)) {
            pass.startRecord();
            // An empty comment would leave the area out of the index, and so
            // out of every later export: a single blank keeps it.
            std::string_view v = r.value();
            if (ini::unquote(v).empty()) v = " ";
            ini::parseString(v, rec + kComment, 55, false);
            ini::warnIf(s.log, r, ini::judgeString(r.value(), 55));
        } else if (r.keyIs("Filearea")) {
            // A position the set has no bit for changes nothing; the area
            // is still written.
            if (!addToAreaSet(r.value(), rec + kAreaSet)) s.log.badKey(r);
        } else {
            return false;
        }
        return true;
    });
    return false;  // no byte of the setup record is the section's
}

}  // namespace

extern constexpr setup::Section kFileFindSection{
    .name = kFileFindFile.section,
    .frame = setup::Frame::Open,
    .exporting = kFileFindFile.exporting,
    .write = writeFileFinds,
    .read = readFileFinds,
    .file = &kFileFindFile,
};

namespace tables {
std::span<const ini::Field> fileFind() { return std::span(kFields).first(kUseAkaKey); }
}  // namespace tables

}  // namespace records
