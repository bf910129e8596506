#include "records/area_block.hpp"

#include <algorithm>

namespace records {
namespace {

using ini::Codec;
using ini::Field;
using ini::Label;

constexpr Label kLongDesc[] = {{0, "Normal"},
                               {1, "FILE_ID.DIZ/Normal"},
                               {2, "LDESC/Normal"},
                               {3, "FILE_ID.DIZ/LDESC"},
                               {4, "LDESC/FILE_ID.DIZ"}};
constexpr Label kUnitSize[] = {{0, "100kb"}, {1, "1024kb"}, {2, "File"}};
constexpr Label kDivCost[] = {{0, "C/S nodes"}, {1, "All nodes"}, {2, "No"}};
constexpr Label kDistribution[] = {{0, "FILEBONE"}, {1, "Open distribution"}};
constexpr Label kHatching[] = {{0, "No hatching"}, {1, "Anyone may hatch"}};

consteval Field text(std::string_view key, std::uint32_t at, std::uint16_t room, bool upper = false) {
    return Field{.key = key, .offset = at, .codec = Codec::String, .width = room, .upper = upper};
}
consteval Field bit(std::string_view key, std::uint32_t at, std::uint32_t mask) {
    return Field{.key = key, .offset = at, .codec = Codec::Bit, .width = 2, .mask = mask};
}
// Unsigned 16-bit; the number is taken at 32 bits and kept within 0..hi.
consteval Field upTo(std::string_view key, std::uint32_t at, std::int32_t hi) {
    return Field{.key = key, .offset = at, .codec = Codec::Unsigned, .width = 2, .clamp = true,
                 .lo = 0, .hi = hi};
}
consteval Field choice(std::string_view key, std::uint32_t at, ini::Labels labels) {
    return Field{.key = key, .offset = at, .codec = Codec::Enum, .labels = labels};
}
consteval Field yesNo(std::string_view key, std::uint32_t at) {
    return Field{.key = key, .offset = at, .codec = Codec::YesNo};
}

// "Keep #": the low byte as a signed number, -1 (keep all) or 0 to 99
// copies; anything else becomes 99.
constexpr ini::Hooks kKeepHooks{
    .write = [](ini::IniWriter& w, const Field& f, const std::uint8_t* at, const ini::Context*) {
        w.signedNumber(f.key, static_cast<std::int8_t>(*at));
    },
    .read = [](const Field&, ini::HookLine& l) {
        auto b = static_cast<std::int8_t>(ini::parseNumber(l.r.value()) & 0xFF);
        if (b != -1 && (b < -1 || b > 99)) b = 99;
        *l.at = static_cast<std::uint8_t>(b);
        return ini::Taken::Stored;
    },
    .judge = [](const Field&, const ini::HookLine& l) {
        return ini::judgeNumber(l.r.value(), static_cast<std::int8_t>(*l.at), -1, 99);
    },
};

// The keys of the block: the plain field rules, and the hooks of those
// with rules of their own.
constexpr Field kFields[] = {
    text("Desc", 54, 55),
    text("Dest", 116, 60),
    bit("Use FDB", area::kOptions, 0x4000),
    bit("Use FBBS", area::kOptions2, 0x0040),
    text("Template", 41, 12, true),
    choice("LongDesc", 186, kLongDesc),
    text("Banner", 187, 8, true),
    upTo("Max days", 217, 1825),
    upTo("Max size", 213, 65535),
    upTo("Max file", 215, 16383),
    yesNo("Inc cost", 210),
    choice("Unit size", 202, kUnitSize),
    choice("Div cost", 203, kDivCost),
    // Read as the number in parentheses; written with the archiver's name.
    choice("Convert", 114, {}),
    bit("Convert all", area::kOptions, 0x0004),
    bit("Convert inc", area::kOptions2, 0x0004),
    bit("Comp unknown", area::kOptions2, 0x0008),
    bit("Pass through", area::kOptions, 0x0008),
    bit("Allow replace", area::kOptions, 0x0002),
    bit("Announce", area::kOptions, 0x0001),
    bit("Add FILE_ID", area::kOptions, 0x0020),
    bit("Virus scan", area::kOptions, 0x1000),
    bit("Dupe check", area::kOptions, 0x0010),
    bit("Visible", area::kOptions, 0x0040),
    bit("Tiny SB", area::kOptions, 0x0080),
    bit("No touch", area::kOptions, 0x0200),
    bit("Security", area::kOptions, 0x0100),
    bit("Send original", area::kOptions, 0x0400),
    bit("Add pic specs", area::kOptions, 0x0800),
    bit("Update magic", area::kOptions, 0x2000),
    bit("Touch AV", area::kOptions, 0x8000),
    upTo("Level", 221, 4096),
    choice("Distribution", 223, kDistribution),
    choice("Hatching", 224, kHatching),
    yesNo("Return Channel", 225),
    Field{.key = "Keep #", .offset = 113, .codec = Codec::Signed, .width = 1, .lo = -1, .hi = 99,
          .hooks = &kKeepHooks},
};

// Amounts: 6-byte reals, read as decimals and kept within 0..limit.
struct Amount {
    std::string_view key;
    std::uint32_t offset;
    double limit;
};
constexpr Amount kAmounts[] = {{"Unit cost", 196, 9999999.99}, {"Add %", 204, 5000.0}};
consteval std::size_t amountNamed(std::string_view key) {
    for (std::size_t i = 0; i < std::size(kAmounts); ++i)
        if (kAmounts[i].key == key) return i;
    throw "no such amount in the area settings block";
}

// The keys of the export with rules of their own.
enum class Own : std::uint8_t { UseAka, UnitCost, AddPercent, Archiver, Systems, Extra };

consteval ini::Step F(std::string_view key) { return ini::fieldStep(kFields, key); }
consteval ini::Step own(Own what) { return ini::ownStep(what); }
consteval ini::Step comment(std::string_view line) { return ini::commentStep(line); }

constexpr ini::Step kHead[] = {F("Desc"), F("Dest")};
constexpr ini::Step kTail[] = {
    F("Use FDB"),       F("Use FBBS"),      F("Keep #"),        own(Own::UseAka),
    F("Template"),      F("LongDesc"),      F("Banner"),        F("Max days"),
    F("Max size"),      F("Max file"),
    comment(";{Cost}"),
    F("Inc cost"),      own(Own::UnitCost), F("Unit size"),     F("Div cost"),
    own(Own::AddPercent),
    comment(";{Advanced}"),
    own(Own::Archiver), F("Convert all"),   F("Convert inc"),   F("Comp unknown"),
    F("Pass through"),  F("Allow replace"), F("Announce"),      F("Add FILE_ID"),
    F("Virus scan"),    F("Dupe check"),    F("Visible"),       F("Tiny SB"),
    F("No touch"),      F("Security"),      F("Send original"), F("Add pic specs"),
    F("Update magic"),  F("Touch AV"),
    comment(";{RAID}"),
    F("Level"),         F("Distribution"),  F("Hatching"),      F("Return Channel"),
    own(Own::Systems),  own(Own::Extra),
};

void writeAmount(ini::IniWriter& w, const Amount& a, const std::uint8_t* rec) {
    w.text(a.key, ini::formatReal2(ini::decodeReal(rec + a.offset)));
}

}  // namespace

void writeAreaHead(ini::IniWriter& w, const std::uint8_t* record) {
    // The head holds fields of the table only.
    ini::writeSteps(w, kFields, record, kHead, [](std::uint8_t) {});
}

void writeAreaTail(ini::IniWriter& w, const setup::RunState& s, const RecordFile& f,
                   const std::uint8_t* rec) {
    ini::writeSteps(w, kFields, rec, kTail, [&](std::uint8_t what) {
        switch (static_cast<Own>(what)) {
        case Own::UseAka: writeAkaMatchingRef(w, "Use aka", s, rec[area::kUseAka]); break;
        case Own::UnitCost: writeAmount(w, kAmounts[amountNamed("Unit cost")], rec); break;
        case Own::AddPercent: writeAmount(w, kAmounts[amountNamed("Add %")], rec); break;
        case Own::Archiver: {
            // The number in parentheses, then the archiver's name.
            const Field& c = kFields[ini::rowOf(kFields, "Convert")];
            std::uint8_t v = rec[c.offset];
            w.key(c.key);
            w.put('(');
            w.putUnsigned(v);
            w.put(") ");
            w.put(archiverLabel(s, v));
            w.endLine();
            break;
        }
        case Own::Systems: writeSystems(w, s, f, rec); break;
        case Own::Extra: writeExtra(w, f, 0, rec); break;
        }
    });
}

AreaBlockReader::AreaBlockReader(setup::RunState& s) : fields_(kFields, s.log) {}

bool AreaBlockReader::read(const ini::IniReader& r, std::uint8_t* rec) {
    if (const Field* f = fields_.find(r)) {
        fields_.store(*f, r, rec);
        return true;
    }
    for (const Amount& a : kAmounts) {
        if (!r.keyIs(a.key)) continue;
        double d = ini::parseReal(r.value());
        d = std::clamp(d, 0.0, a.limit);
        ini::encodeReal(d, rec + a.offset);
        return true;
    }
    return false;
}

namespace tables {
std::span<const ini::Field> areaSettings() { return kFields; }
}  // namespace tables

}  // namespace records
