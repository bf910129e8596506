// Hatch entries (HATCH): files that the processor hatches into a fileecho
// on chosen weekdays, 242 bytes a record, keyed and indexed by the entry's
// name, which an import upper-cases.
#include "ini/codecs.hpp"
#include "ini/fields.hpp"
#include "ini/text.hpp"
#include "records/framework.hpp"
#include "records/sections.hpp"

namespace records {

using C = Compare;

// The file: its record size, index entries and order, status lines.
constexpr RecordFile kHatchFile{
    .section = "Hatch",
    .name = "HATCH",
    .startKey = "Name",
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

namespace {

using ini::Codec;
using ini::Field;

constexpr std::string_view kDayLetters = "SMTWTFS";
constexpr std::uint8_t kEveryDay = 0x80;

constexpr std::size_t kName = 0;
constexpr std::size_t kDays = 236;

constexpr Field kFields[] = {
    {.key = "Spec", .offset = 41, .codec = Codec::String, .width = 79},
    {.key = "Desc", .offset = 155, .codec = Codec::String, .width = 80},
    {.key = "Replace", .offset = 121, .codec = Codec::String, .width = 12},
    {.key = "Magic", .offset = 134, .codec = Codec::String, .width = 20},
    {.key = "Always", .offset = 237, .codec = Codec::YesNo},
    {.key = "Days", .offset = kDays, .codec = Codec::Char, .hooks = &kWeekdayHooks},
};
// After the entry's name, which starts its block.
constexpr auto kExportOrder = ini::exportOrder(kFields, {"Spec", "Desc", "Days", "Replace", "Magic", "Always"});

}  // namespace

std::string weekdayText(std::uint8_t mask) {
    if (mask & kEveryDay) return std::string(kDayLetters);
    std::string t(7, '-');
    for (std::size_t d = 0; d < 7; ++d)
        if (mask & (1u << d)) t[d] = kDayLetters[d];
    return t;
}

std::uint8_t parseWeekdays(std::string_view value) {
    // The word itself means every day. Otherwise each position stands for
    // its bit and anything but "-" sets it; the letters are not checked,
    // and the eighth position sets the every-day bit.
    if (ini::equalsNoCase(value, kDayLetters)) return kEveryDay;
    std::uint8_t mask = 0;
    for (std::size_t p = 0; p < value.size() && p < 8; ++p)
        if (value[p] != '-') mask = static_cast<std::uint8_t>(mask | (1u << p));
    return mask;
}

// "Days": one letter per weekday, "-" for a day without; the word itself
// (every letter) means every day.
extern constexpr ini::Hooks kWeekdayHooks{
    .write = [](ini::IniWriter& w, const ini::Field& f, const std::uint8_t* at, const ini::Context*) {
        w.text(f.key, weekdayText(*at));
    },
    .read = [](const ini::Field&, ini::HookLine& l) {
        *l.at = parseWeekdays(l.r.value());
        return ini::Taken::Stored;
    },
    .judge = [](const ini::Field&, const ini::HookLine& l) -> ini::Verdict {
        // The word, or a letter or "-" for each day up to the seventh.
        const std::string_view value = l.r.value();
        bool typed = ini::equalsNoCase(value, kDayLetters) || value.size() <= 7;
        for (std::size_t d = 0; typed && d < value.size() && value.size() <= 7; ++d)
            typed = value[d] == '-' || ini::asciiUpper(value[d]) == kDayLetters[d];
        if (typed) return std::nullopt;
        return ini::NotAsTyped{"is stored as " + weekdayText(*l.at) + " (a letter of " + std::string(kDayLetters) +
                               " or \"-\" for each day)"};
    },
};

namespace {

void writeHatches(setup::RunState& s, ini::IniWriter& w) {
    exportWalk(s, w, kHatchFile, [&](const std::uint8_t* rec) {
        w.quoted(kHatchFile.startKey, ini::lpsText(rec + kName, 40));
        ini::writeFields(w, kFields, rec, kExportOrder);
        writeExtra(w, kHatchFile, 0, rec);
    });
}

setup::SectionRead readHatches(setup::RunState& s, ini::IniReader& r) {
    ImportPass pass(s, kHatchFile);
    ini::FieldReader fields(kFields, s.log);
    pass.readSection(r, fields, [&](std::uint8_t* rec) {
        if (r.keyIs(kHatchFile.startKey)) {
            pass.startRecord();
            ini::parseString(r.value(), rec + kName, 40, true);
            ini::warnIf(s.log, r, ini::judgeString(r.value(), 40));
        } else {
            return false;
        }
        return true;
    });
    return false;  // no byte of the setup record is the section's
}

}  // namespace

extern constexpr setup::Section kHatchSection{
    .name = kHatchFile.section,
    .frame = setup::Frame::Open,
    .exporting = kHatchFile.exporting,
    .write = writeHatches,
    .read = readHatches,
    .file = &kHatchFile,
};

namespace tables {
std::span<const ini::Field> hatch() { return kFields; }
}  // namespace tables

}  // namespace records
