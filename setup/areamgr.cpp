// What the processor's area manager accepts from other systems, the texts by
// which it recognises messages sent to it, the month and day names used in
// its texts, and the file patterns it leaves alone.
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
constexpr std::uint8_t kAreaManagerExportOrder[] = {0, 1, 2, 7, 8, 3, 4, 5, 6, 9, 11, 12, 10};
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

void readFlat(RunState& s, ini::IniReader& r, std::span<const Field> table, Unknown unknown) {
    ini::readFlatSection(r, table, s.setup.bytes.data(), s.log, s.setupChanged, ini::KeyCase::Ignore,
                         unknown);
}

}  // namespace

void writeAreaManagerOptions(RunState& s, ini::IniWriter& w) {
    s.status("Exporting Area manager options...");
    w.header("Area manager options");
    ini::writeFields(w, kAreaManagerOptions, s.setup.bytes.data(), kAreaManagerExportOrder);
    w.endLine();
}

void readAreaManagerOptions(RunState& s, ini::IniReader& r) {
    s.status("Importing Area manager options...");
    readFlat(s, r, kAreaManagerOptions, Unknown::Report);
}

void writeRecognitionStrings(RunState& s, ini::IniWriter& w) {
    s.status("Exporting Area manager strings...");
    w.header("Area manager recognition strings");
    ini::writeFields(w, kRecognitionStrings, s.setup.bytes.data());
    w.endLine();
}

// Other keys are skipped without a word; only a "String" whose number
// selects no text is reported.
void readRecognitionStrings(RunState& s, ini::IniReader& r) {
    s.status("Importing Area manager strings...");
    readFlat(s, r, kRecognitionStrings, Unknown::Skip);
}

void writeMonths(RunState& s, ini::IniWriter& w) {
    w.header("Months");
    ini::writeFields(w, kMonthNames, s.setup.bytes.data());
    w.endLine();
}

void readMonths(RunState& s, ini::IniReader& r) { readFlat(s, r, kMonthNames, Unknown::Skip); }

void writeDays(RunState& s, ini::IniWriter& w) {
    w.header("Days");
    ini::writeFields(w, kDayNames, s.setup.bytes.data());
    w.endLine();
}

void readDays(RunState& s, ini::IniReader& r) { readFlat(s, r, kDayNames, Unknown::Skip); }

// The one setup section without keys: each line is a quoted pattern.
void writeExcludeFiles(RunState& s, ini::IniWriter& w) {
    w.header("Exclude files");
    for (int i = 0; i < kExcludeSlots; ++i) {
        const std::uint8_t* entry = s.setup.at(kExcludeList + (kExcludeRoom + 1) * i);
        if (entry[0] == 0) continue;
        w.put('"');
        w.put(ini::lpsText(entry, kExcludeRoom));
        w.put("\"\n");
    }
    w.endLine();
}

// The lines fill the list from its first entry; the list is not cleared, so
// entries after the last line keep what they held.
void readExcludeFiles(RunState& s, ini::IniReader& r) {
    int stored = 0;
    for (; !r.atHeader(); r.next()) {
        if (stored == kExcludeSlots) {
            s.log.badKey(r);
            continue;
        }
        s.setupChanged = true;
        ini::parseString(r.line(), s.setup.at(kExcludeList + (kExcludeRoom + 1) * stored),
                         kExcludeRoom, false);
        ++stored;
    }
}

}  // namespace setup
