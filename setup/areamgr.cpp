// What the processor's area manager accepts from other systems, the texts by
// which it recognises messages sent to it, the month and day names used in
// its texts, and the file patterns it leaves alone.
#include <cstring>

#include "ini/fields.hpp"
#include "setup/sections.hpp"

namespace setup {
namespace {

using ini::Codec;
using ini::Field;
using ini::Unknown;

// Nine switches share one 16-bit word; its bits 9 to 15 belong to the
// processor and are never touched here.
constexpr std::uint32_t kFlagWord = 15079;
constexpr Field allow(std::string_view key, std::uint32_t bit) {
    return {.key = key, .offset = kFlagWord, .codec = Codec::Bit, .width = 2, .mask = 1u << bit};
}

constexpr Field kAreaManagerOptions[] = {
    allow("Allow %+ALL", 0),
    allow("Allow %NOTIFY", 1),
    allow("Allow %PASSWORD", 2),
    allow("Allow %MESSAGE", 3),
    allow("Allow %COMPRESSION", 4),
    allow("Allow %TICK", 5),
    allow("Allow %PAUSE", 6),
    allow("Allow %ECHOPASSWORD", 7),
    allow("Allow %PACK", 8),
    {.key = "Keep receipts", .offset = 14611, .codec = Codec::YesNo},
    {.key = "Keep requests", .offset = 15078, .codec = Codec::YesNo},
    {.key = "Auto-add nodes", .offset = 15081, .codec = Codec::YesNo},
    {.key = "Public groups", .offset = 15082, .codec = Codec::NumberSet, .width = 32},
};
constexpr auto kAreaManagerExportOrder = ini::exportOrder(kAreaManagerOptions, {
    "Allow %+ALL", "Allow %NOTIFY", "Allow %PASSWORD", "Allow %ECHOPASSWORD", "Allow %PACK",
    "Allow %MESSAGE", "Allow %COMPRESSION", "Allow %TICK", "Allow %PAUSE", "Keep receipts",
    "Auto-add nodes", "Public groups", "Keep requests",
});
static_assert(std::size(kAreaManagerExportOrder) == std::size(kAreaManagerOptions));

constexpr Field kRecognitionStrings[] = {
    {.key = "String", .offset = 15128, .codec = Codec::String, .width = 20, .slots = 5, .stride = 21},
};

constexpr Field name(std::string_view key, std::uint32_t first, std::uint32_t index) {
    return {.key = key, .offset = first + 21 * index, .codec = Codec::String, .width = 20};
}
constexpr std::uint32_t kDays = 10865;
constexpr Field kDayNames[] = {
    name("Sun", kDays, 0), name("Mon", kDays, 1), name("Tue", kDays, 2), name("Wed", kDays, 3),
    name("Thu", kDays, 4), name("Fri", kDays, 5), name("Sat", kDays, 6),
};
constexpr std::uint32_t kMonths = 11012;
constexpr Field kMonthNames[] = {
    name("Jan", kMonths, 0), name("Feb", kMonths, 1),  name("Mar", kMonths, 2),
    name("Apr", kMonths, 3), name("May", kMonths, 4),  name("Jun", kMonths, 5),
    name("Jul", kMonths, 6), name("Aug", kMonths, 7),  name("Sep", kMonths, 8),
    name("Oct", kMonths, 9), name("Nov", kMonths, 10), name("Dec", kMonths, 11),
};

// The exclude list: twenty patterns of up to 12 characters, 13 bytes each.
constexpr std::size_t kExcludeList = 14613;
constexpr int kExcludeSlots = 20;
constexpr std::size_t kExcludeRoom = 12;

// The one setup section without keys: each line is a quoted pattern.
void writeExcludeFiles(RunState& s, ini::IniWriter& w) {
    for (int i = 0; i < kExcludeSlots; ++i) {
        const std::uint8_t* entry = s.setup.at(kExcludeList + (kExcludeRoom + 1) * i);
        if (entry[0] == 0) continue;
        w.put('"');
        w.put(ini::lpsText(entry, kExcludeRoom));
        w.put("\"\n");
    }
}

// The lines fill the list from its first entry; the entries after the last
// one stored are cleared at the end of the section, so a deleted line
// deletes its pattern.
SectionRead readExcludeFiles(RunState& s, ini::IniReader& r) {
    int stored = 0;
    for (; !r.atHeader(); r.next()) {
        if (stored == kExcludeSlots) {
            s.log.badKey(r);
            continue;
        }
        ini::parseString(r.line(), s.setup.at(kExcludeList + (kExcludeRoom + 1) * stored),
                         kExcludeRoom, false);
        ini::warnIf(s.log, r, ini::judgeString(r.line(), kExcludeRoom));
        ++stored;
    }
    // Even an empty section clears the list: the record changes whatever the
    // section holds.
    for (int i = stored; i < kExcludeSlots; ++i)
        std::memset(s.setup.at(kExcludeList + (kExcludeRoom + 1) * i), 0, kExcludeRoom + 1);
    return true;
}

constexpr ByteRange kExcludeBytes[] = {{kExcludeList, kExcludeList + (kExcludeRoom + 1) * kExcludeSlots - 1}};

}  // namespace

extern constexpr Section kAreaManagerOptionsSection{
    .name = "Area manager options",
    .exporting = "Exporting Area manager options...",
    .importing = "Importing Area manager options...",
    .fields = kAreaManagerOptions,
    .order = kAreaManagerExportOrder,
};

// Other keys are skipped without a word; only a "String" whose number
// selects no text is reported.
extern constexpr Section kRecognitionStringsSection{
    .name = "Area manager recognition strings",
    .exporting = "Exporting Area manager strings...",
    .importing = "Importing Area manager strings...",
    .fields = kRecognitionStrings,
    .unknown = ini::Unknown::Skip,
};

extern constexpr Section kMonthsSection{.name = "Months", .fields = kMonthNames, .unknown = ini::Unknown::Skip};
extern constexpr Section kDaysSection{.name = "Days", .fields = kDayNames, .unknown = ini::Unknown::Skip};

extern constexpr Section kExcludeFilesSection{
    .name = "Exclude files",
    .write = writeExcludeFiles,
    .read = readExcludeFiles,
    .bytes = kExcludeBytes,
};

}  // namespace setup
