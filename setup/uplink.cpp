// The uplink manager: the systems the processor may ask for new file areas
// (up to 20 uplinks, each with its area manager, password, groups and area
// list) and four general options. Group records name an uplink by its
// position in this table, counted from 1.
#include <cstring>

#include "ini/codecs.hpp"
#include "ini/text.hpp"
#include "setup/sections.hpp"

namespace setup {
namespace {

// Layout of one 82-byte uplink entry.
namespace entry {
constexpr std::size_t kAddress = 0;       // node address
constexpr std::size_t kProgram = 8;       // string[8], upper-cased
constexpr std::size_t kPassword = 17;     // string[16], upper-cased
constexpr std::size_t kFlags = 34;        // u16, bits below
constexpr std::size_t kGroups = 36;       // group set
constexpr std::size_t kAreasFile = 68;    // string[12], case kept
constexpr std::size_t kOrigin = 81;       // index into the address list
}  // namespace entry

constexpr std::uint16_t kAddPlus = 0x0001;
constexpr std::uint16_t kUnconditional = 0x0002;
constexpr std::uint16_t kDirect = 0x0004;
constexpr std::uint16_t kFileBone = 0x0008;

// Three keys carry code page 437 tree-drawing bytes that hang them under the
// key above: a tee (0xC3) or a corner (0xC0), then a horizontal line (0xC4).
// They are part of the key, written and matched as these bytes. (The
// literals are split where a letter would extend the hexadecimal escape.)
constexpr std::string_view kSystem = "Uplink system";
constexpr std::string_view kProgramKey = "AreaFix program";
constexpr std::string_view kPasswordKey = "\xC3\xC4Password";
constexpr std::string_view kAddPlusKey = "\xC0\xC4" "Add '+' prefix";
constexpr std::string_view kGroupsKey = "Authorized groups";
constexpr std::string_view kUnconditionalKey = "Unconditional";
constexpr std::string_view kAreasFileKey = "Areas filename";
constexpr std::string_view kFormatKey = "\xC0\xC4" "File format";
constexpr std::string_view kOriginKey = "Origin address";
constexpr std::string_view kDirectKey = "Direct";

constexpr std::string_view kFileBoneFormat = "FILEBONE.NA format";
constexpr std::string_view kTagFileFormat = "Tag file : <Area> <Description>";

// "File format": the FILEBONE.NA bit, written as the name of the format.
constexpr ini::Hooks kFormatHooks{
    .write = [](ini::IniWriter& w, const ini::Field& f, const std::uint8_t* at, const ini::Context*) {
        w.text(f.key, (ini::get16(at) & f.mask) ? kFileBoneFormat : kTagFileFormat);
    },
    .read = [](const ini::Field& f, ini::HookLine& l) {
        std::uint16_t flags = ini::get16(l.at) & static_cast<std::uint16_t>(~f.mask);
        if (ini::equalsNoCase(l.r.value(), kFileBoneFormat)) flags = static_cast<std::uint16_t>(flags | f.mask);
        ini::put16(l.at, flags);
        return ini::Taken::Stored;
    },
    // The one format by its text; anything else is the other one.
    .judge = [](const ini::Field&, const ini::HookLine& l) -> ini::Verdict {
        const std::string_view v = l.r.value();
        if (ini::equalsNoCase(v, kFileBoneFormat) || ini::equalsNoCase(v, kTagFileFormat)) return std::nullopt;
        return ini::NotAsTyped{"is stored as " + std::string(kTagFileFormat) + " (" + std::string(kFileBoneFormat) +
                               " or " + std::string(kTagFileFormat) + ")"};
    },
};

// "Origin address": an AKA reference to entries 0 to 39. An index beyond
// the address list is written as an empty value; an empty value keeps 0
// (the main address), and an address not among the entries gives 40.
constexpr ini::Hooks kOriginHooks{
    .write = [](ini::IniWriter& w, const ini::Field& f, const std::uint8_t* at, const ini::Context* run) {
        const std::uint8_t origin = *at;
        w.text(f.key, origin < kAddresses ? ini::formatAddress(runOf(run).setup.address(origin)) : "");
    },
    .read = [](const ini::Field&, ini::HookLine& l) {
        std::string_view v = l.r.value();
        if (v.empty()) return ini::Taken::Stored;
        const ini::Address a = ini::parseAddress(v);
        const RunState& s = runOf(l.run);
        std::uint8_t found = 40;
        for (int k = 0; k < 40; ++k)
            if (s.setup.address(k) == a) {
                found = static_cast<std::uint8_t>(k);
                break;
            }
        *l.at = found;
        return ini::Taken::Stored;
    },
    .judge = [](const ini::Field&, const ini::HookLine& l) -> ini::Verdict {
        // Entry 40 is written back as its own address.
        const std::string_view v = l.r.value();
        const RunState& s = runOf(l.run);
        if (!v.empty() && *l.at == 40 && !(s.setup.address(40) == ini::parseAddress(v)))
            return ini::NotAsTyped{"is not one of the system's first 40 addresses; stored as entry 40 (" +
                                   ini::storedAddress(s.setup.address(40)) + ")"};
        return ini::judgeAddress(v);
    },
};

constexpr ini::Field flag(std::string_view key, std::uint16_t bit, const ini::Hooks* hooks = nullptr) {
    return {.key = key, .offset = entry::kFlags, .codec = ini::Codec::Bit, .width = 2, .mask = bit, .hooks = hooks};
}

// One uplink's keys over its entry, in export order, which is also the
// order the reader looks them up in. "Uplink system" starts an uplink.
constexpr ini::Field kEntry[] = {
    {.key = kSystem, .offset = entry::kAddress, .codec = ini::Codec::Address, .width = 8},
    {.key = kProgramKey, .offset = entry::kProgram, .codec = ini::Codec::String, .width = 8, .upper = true},
    {.key = kPasswordKey, .offset = entry::kPassword, .codec = ini::Codec::String, .width = 16, .upper = true},
    flag(kAddPlusKey, kAddPlus),
    {.key = kGroupsKey, .offset = entry::kGroups, .codec = ini::Codec::NumberSet, .width = 32},
    flag(kUnconditionalKey, kUnconditional),
    {.key = kAreasFileKey, .offset = entry::kAreasFile, .codec = ini::Codec::String, .width = 12},
    flag(kFormatKey, kFileBone, &kFormatHooks),
    {.key = kOriginKey, .offset = entry::kOrigin, .codec = ini::Codec::Unsigned, .width = 1, .hooks = &kOriginHooks},
    flag(kDirectKey, kDirect),
};
constexpr const ini::Field* kSystemRow = &kEntry[0];

std::uint8_t* uplink(RunState& s, int k) { return s.setup.at(off::kUplinks + kUplinkEntry * (k - 1)); }

void writeUplinkManager(RunState& s, ini::IniWriter& w) {
    for (int k = 1; k <= kUplinkSlots; ++k) {
        const std::uint8_t* e = uplink(s, k);
        if (ini::getAddress(e + entry::kAddress).zone == 0) continue;
        ini::writeFields(w, kEntry, e, {}, &s);
        w.endLine();
    }
}

SectionRead readUplinkManager(RunState& s, ini::IniReader& r) {
    bool keepsSetup = false;
    // The section is the whole table: uplinks it does not name are gone.
    std::memset(s.setup.at(off::kUplinks), 0, kUplinkEntry * kUplinkSlots);
    ini::FieldReader fields(kEntry, s.log, s);
    int started = 0;
    bool changed = false;
    for (; !r.atHeader(); r.next()) {
        const ini::Field* f = fields.find(r);
        if (!f) {
            // A misspelt key may hide a whole uplink: keep SETUP.ORV as it is.
            s.log.badKey(r);
            keepsSetup = true;
            continue;
        }
        changed = true;
        if (f == kSystemRow) {
            if (started == kUplinkSlots) {
                // The table is full: the rest of the section is passed over.
                while (!r.atHeader()) r.next();
                return {changed, keepsSetup};
            }
            ++started;
        } else if (started == 0) {
            continue;  // no uplink to apply it to yet
        }
        fields.store(*f, r, uplink(s, started));
    }
    return {changed, keepsSetup};
}

// The two intervals run from 1 to 30 (the low byte of the number); 0 and
// anything above 30 become 30.
constexpr ini::Hooks kDays{
    .read = [](const ini::Field&, ini::HookLine& l) {
        auto b = static_cast<std::uint8_t>(ini::parseNumber(l.r.value()));
        *l.at = b == 0 || b > 30 ? std::uint8_t{30} : b;
        return ini::Taken::Stored;
    },
    .judge = ini::judgeInRange,
};
constexpr ini::Field kUplinkOptions[] = {
    {.key = "Re-request rate", .offset = off::kUplinkOptions, .codec = ini::Codec::Unsigned, .width = 1,
     .lo = 1, .hi = 30, .hooks = &kDays},
    // The low byte of the number, at most 12.
    {.key = "Re-request times", .offset = off::kUplinkOptions + 1, .codec = ini::Codec::Unsigned, .width = 1,
     .clamp = true, .clampOn = ini::ClampOn::Narrowed, .lo = 0, .hi = 12},
    {.key = "Auto remove passthru", .offset = off::kUplinkOptions + 2, .codec = ini::Codec::YesNo},
    {.key = "Auto-add delay", .offset = off::kUplinkOptions + 3, .codec = ini::Codec::Unsigned, .width = 1,
     .lo = 1, .hi = 30, .hooks = &kDays},
};

constexpr ByteRange kUplinkBytes[] = {{off::kUplinks, off::kUplinks + kUplinkEntry * kUplinkSlots - 1}};

}  // namespace

// Each uplink's block ends with its own empty line, so the section needs no
// closing line.
extern constexpr Section kUplinkManagerSection{
    .name = "Uplink manager",
    .frame = Frame::Open,
    .exporting = "Exporting Uplinks...",
    .importing = "Importing Uplinks...",
    .write = writeUplinkManager,
    .read = readUplinkManager,
    .bytes = kUplinkBytes,
};

extern constexpr Section kUplinkOptionsSection{
    .name = "Uplink Options",
    .exporting = "Exporting Uplink Options...",
    .fields = kUplinkOptions,
};

}  // namespace setup
