/*
 * Maps the settings block shared by file area and group records to INI keys and back. One table,
 * kFields, gives each key its offset, codec and limits; both writers and AreaBlockReader work from
 * it, while kHead and kTail set the export order separately. Keys whose rules the plain codecs
 * cannot express carry hooks. The writers only read the record, and the reader stores straight
 * into the one it is given.
 */
#include "records/area_block.hpp"

#include <algorithm>

namespace records {
namespace {

using ini::Codec;
using ini::Field;
using ini::Label;

// In these label lists the number is what the record holds and the text is what the INI file
// shows, so renumbering an entry changes the meaning of records already on disk.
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
    // The room counts characters only; the field takes one byte more. "Template" at 41 with room
    // 12 therefore ends just before "Desc" at 54.
    return Field{.key = key, .offset = at, .codec = Codec::String, .width = room, .upper = upper};
}
// Many keys share one 16-bit word, so a row is told apart by its mask, not by its offset. The rows
// on area::kOptions use all sixteen bits of that word; a new switch has to go elsewhere, such as a
// bit of area::kOptions2 that no row names.
consteval Field bit(std::string_view key, std::uint32_t at, std::uint32_t mask) {
    return Field{.key = key, .offset = at, .codec = Codec::Bit, .width = 2, .mask = mask};
}
// Unsigned 16-bit; the number is taken at 32 bits and kept within 0..hi.
consteval Field upTo(std::string_view key, std::uint32_t at, std::int32_t hi) {
    // Clamping before the value is narrowed matters: 70000 for "Max size" becomes 65535, where
    // cutting it to 16 bits first would give 4464.
    return Field{.key = key, .offset = at, .codec = Codec::Unsigned, .width = 2, .clamp = true,
                 .lo = 0, .hi = hi};
}
consteval Field choice(std::string_view key, std::uint32_t at, ini::Labels labels) {
    return Field{.key = key, .offset = at, .codec = Codec::Enum, .labels = labels};
}
consteval Field yesNo(std::string_view key, std::uint32_t at) {
    // Takes a whole byte, not a bit: "Inc cost" at 210 sits directly before the second option word
    // at 211.
    return Field{.key = key, .offset = at, .codec = Codec::YesNo};
}

// "Keep #": the low byte as a signed number, -1 (keep all) or 0 to 99
// copies; anything else becomes 99.
constexpr ini::Hooks kKeepHooks{
    .write = [](ini::IniWriter& w, const Field& f, const std::uint8_t* at, const ini::Context*) {
        w.signedNumber(f.key, static_cast<std::int8_t>(*at));
    },
    .read = [](const Field&, ini::HookLine& l) {
        // Only the low byte survives, and the range is checked after that cut: 300 is stored as
        // 44, 255 turns into -1 and so keeps all copies, and 150 becomes -106 and ends up as 99.
        auto b = static_cast<std::int8_t>(ini::parseNumber(l.r.value()) & 0xFF);
        if (b != -1 && (b < -1 || b > 99)) b = 99;
        *l.at = static_cast<std::uint8_t>(b);
        return ini::Taken::Stored;
    },
    .judge = [](const Field&, const ini::HookLine& l) {
        // The limits -1 and 99 repeat those of the read hook and of the "Keep #" row; all three
        // have to change together.
        return ini::judgeNumber(l.r.value(), static_cast<std::int8_t>(*l.at), -1, 99);
    },
};

// "Unit cost": an amount kept within 0..9999999.99 (a limit that the
// field's whole-number range cannot say).
constexpr ini::Hooks kUnitCostHooks{
    .read = [](const Field&, ini::HookLine& l) {
        // A negative amount becomes 0 and one above the limit becomes the limit before it is
        // encoded into the record. The judge below has to use the same bounds.
        ini::encodeReal(std::clamp(ini::parseReal(l.r.value()), 0.0, 9999999.99), l.at);
        return ini::Taken::Stored;
    },
    .judge = [](const Field&, const ini::HookLine& l) {
        return ini::judgeReal(l.r.value(), l.at, 0.0, 9999999.99);
    },
};

// The keys of the block: the plain field rules, and the hooks of those
// with rules of their own. The key reference (KEYS:) describes the rows
// after kReferenced by notes of its own.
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
    Field{.key = "Convert", .offset = 114, .codec = Codec::Enum, .hooks = &kArchiverNumberHooks},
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
    // An AKA reference, 255 "Aka Matching". Groups read it by a rule of
    // their own (records/groups.cpp), looked up before this row.
    Field{.key = "Use aka", .offset = area::kUseAka, .codec = Codec::Unsigned, .width = 1,
          .hooks = &kAkaMatchingRefHooks},
    // Amounts: 6-byte reals, read as decimals and kept within 0..limit.
    Field{.key = "Unit cost", .offset = 196, .codec = Codec::Real, .width = 6, .hooks = &kUnitCostHooks},
    Field{.key = "Add %", .offset = 204, .codec = Codec::Real, .width = 6, .clamp = true, .lo = 0, .hi = 5000},
};
// Splits the table by position: "Use aka", "Unit cost" and "Add %" stand from here on. A row for
// an ordinary key belongs above "Use aka", or areaSettings will leave it out.
constexpr std::size_t kReferenced = ini::rowOf(kFields, "Use aka");

constexpr auto kHead = ini::exportOrder(kFields, {"Desc", "Dest"});
// Entries that start with a semicolon are heading lines between the keys, not rows of kFields. A
// key added to kFields is read at once, but it is written only when it is also named here or in
// kHead.
constexpr auto kTail = ini::exportOrder(kFields, {
    "Use FDB",       "Use FBBS",      "Keep #",        "Use aka",
    "Template",      "LongDesc",      "Banner",        "Max days",
    "Max size",      "Max file",
    ";{Cost}",
    "Inc cost",      "Unit cost",     "Unit size",     "Div cost",
    "Add %",
    ";{Advanced}",
    "Convert",       "Convert all",   "Convert inc",   "Comp unknown",
    "Pass through",  "Allow replace", "Announce",      "Add FILE_ID",
    "Virus scan",    "Dupe check",    "Visible",       "Tiny SB",
    "No touch",      "Security",      "Send original", "Add pic specs",
    "Update magic",  "Touch AV",
    ";{RAID}",
    "Level",         "Distribution",  "Hatching",      "Return Channel",
});

}  // namespace

void writeAreaHead(ini::IniWriter& w, const std::uint8_t* record) {
    ini::writeFields(w, kFields, record, kHead);
}

void writeAreaTail(ini::IniWriter& w, const setup::RunState& s, const RecordFile& f,
                   const std::uint8_t* rec) {
    // The run state goes along as context for the write hooks, such as the one that puts the
    // archiver's name after "Convert"; writeAreaHead passes none, since its two text rows have no
    // hooks.
    ini::writeFields(w, kFields, rec, kTail, &s);
    writeSystems(w, s, f, rec);
    writeExtra(w, f, 0, rec);
}

AreaBlockReader::AreaBlockReader(setup::RunState& s) : fields_(kFields, s.log, s) {}

// False means that the key is not in the table and the record is untouched, so the caller can
// still try keys of its own. True means only that the key was recognised: the stored value may
// have been brought within its limits. A caller with its own rule for a key of this table must
// test for it before calling.
bool AreaBlockReader::read(const ini::IniReader& r, std::uint8_t* rec) {
    const Field* f = fields_.find(r);
    if (!f) return false;
    fields_.store(*f, r, rec);
    return true;
}

namespace tables {
// Hands out a view of the static table, so it stays valid for the whole run and nothing is copied.
std::span<const ini::Field> areaSettings() { return std::span(kFields).first(kReferenced); }
}  // namespace tables

}  // namespace records
