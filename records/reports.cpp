// New file reports (REPORTS): a report of newly arrived files in a set of
// groups, posted as a message into a message base, 2637 bytes a record.
// Reports have no key text: the index keeps every record, in file order.
// Which location keys a report writes depends on its message base format;
// the import stores all of them whatever the format.
#include "ini/codecs.hpp"
#include "ini/fields.hpp"
#include "records/framework.hpp"
#include "records/sections.hpp"

namespace records {

// The file: its record size, index entries and order, status lines.
constexpr RecordFile kReportFile{
    .section = "New file report",
    .name = "REPORTS",
    .startKey = "Groups",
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

namespace {

using ini::Codec;
using ini::Field;
using ini::Label;

constexpr std::size_t kGroups = 0;
constexpr std::size_t kUseAka = 37;
constexpr std::size_t kOrigin = 38;  // 0 random, k origin line k (1-20)

constexpr Label kFormats[] = {{0, "Hudson"},  {1, "Pkt"},      {2, "*.MSG"},    {3, "EzyCom"},
                              {4, "Squish"},  {5, "Jam"},      {6, "PCBoard"},  {7, "GoldBase"},
                              {8, "WildCat"}, {9, "Internet"}};

consteval Field text(std::string_view key, std::uint32_t offset, std::uint16_t room, bool upper = false) {
    return Field{.key = key, .offset = offset, .codec = Codec::String, .width = room, .upper = upper};
}

constexpr Field kFields[] = {
    {.key = "Format", .offset = 193, .codec = Codec::Enum, .labels = kFormats},
    text("Name", 237, 60),
    {.key = "Board", .offset = 194, .codec = Codec::Unsigned, .width = 2},
    text("Echo tag", 196, 40, true),
    {.key = "Origin", .offset = kOrigin, .codec = Codec::Enum, .hooks = &kOriginLineHooks},
    text("Template", 39, 8, true),
    text("From", 48, 35),
    text("To", 84, 35),
    text("Subject", 120, 72),
    {.key = "Inactive", .offset = 33, .codec = Codec::YesNo},
    // An address the system does not have selects the main address. The
    // key reference (KEYS:) describes it by a note of its own.
    {.key = "Use Aka", .offset = kUseAka, .codec = Codec::Unsigned, .width = 1, .hooks = &kAkaPlainRefHooks},
};
enum : std::size_t { kFormat, kName, kBoard, kEchoTag, kOriginKey, kTemplate, kFrom, kTo, kSubject, kInactive, kUseAkaKey };

// The message base formats whose location is a path ("Name"), a board
// number ("Board") or an echo tag ("Echo tag"); Squish has a path and a tag.
bool hasName(std::uint8_t format) { return format == 4 || format == 5 || format == 6; }
bool hasBoard(std::uint8_t format) { return format == 0 || format == 3 || format == 7; }
bool hasEchoTag(std::uint8_t format) { return format == 1 || format == 4; }

// After the message base's location, which its format decides.
constexpr auto kAfterLocation =
    ini::exportOrder(kFields, {"Use Aka", "Origin", "Template", "From", "To", "Subject", "Inactive"});

void writeReport(ini::IniWriter& w, const setup::RunState& s, const std::uint8_t* rec) {
    w.text(kReportFile.startKey, ini::formatNumberSet(rec + kGroups));
    const std::uint8_t format = rec[kFields[kFormat].offset];
    ini::writeField(w, kFields[kFormat], rec);
    if (hasName(format)) ini::writeField(w, kFields[kName], rec);
    if (hasBoard(format)) ini::writeField(w, kFields[kBoard], rec);
    if (hasEchoTag(format)) ini::writeField(w, kFields[kEchoTag], rec);
    ini::writeFields(w, kFields, rec, kAfterLocation, &s);
    writeSystems(w, s, kReportFile, rec);
    writeExtra(w, kReportFile, 0, rec);
    writeExtra(w, kReportFile, 1, rec);
}

void writeReports(setup::RunState& s, ini::IniWriter& w) {
    exportWalk(s, w, kReportFile, [&](const std::uint8_t* rec) { writeReport(w, s, rec); });
}

setup::SectionRead readReports(setup::RunState& s, ini::IniReader& r) {
    ImportPass pass(s, kReportFile);
    ini::FieldReader fields(kFields, s.log, s);
    pass.readSection(r, fields, [&](std::uint8_t* rec) {
        if (!r.keyIs(kReportFile.startKey)) return false;
        pass.startRecord();
        ini::parseNumberSet(r.value(), rec + kGroups);
        ini::warnIf(s.log, r, ini::judgeNumberSet(r.value(), rec + kGroups));
        return true;
    });
    return false;  // no byte of the setup record is the section's
}

}  // namespace

extern constexpr setup::Section kReportSection{
    .name = kReportFile.section,
    .frame = setup::Frame::Open,
    .exporting = kReportFile.exporting,
    .write = writeReports,
    .read = readReports,
    .file = &kReportFile,
};

namespace tables {
std::span<const ini::Field> reports() { return std::span(kFields).first(kUseAkaKey); }
}  // namespace tables

}  // namespace records
