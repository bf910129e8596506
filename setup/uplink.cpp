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

// Key-table order of the reader.
constexpr std::string_view kUplinkKeys[] = {
    kSystem,     kProgramKey,   kPasswordKey, kAddPlusKey, kGroupsKey,
    kUnconditionalKey, kAreasFileKey, kFormatKey,  kOriginKey,  kDirectKey,
};

std::uint8_t* uplink(RunState& s, int k) { return s.setup.at(off::kUplinks + kUplinkEntry * (k - 1)); }

void setFlag(std::uint8_t* e, std::uint16_t bit, bool on) {
    std::uint16_t f = ini::get16(e + entry::kFlags) & static_cast<std::uint16_t>(~bit);
    if (on) f |= bit;
    ini::put16(e + entry::kFlags, f);
}


void writeUplinkManager(RunState& s, ini::IniWriter& w) {
    for (int k = 1; k <= kUplinkSlots; ++k) {
        const std::uint8_t* e = uplink(s, k);
        ini::Address a = ini::getAddress(e + entry::kAddress);
        if (a.zone == 0) continue;
        std::uint16_t flags = ini::get16(e + entry::kFlags);
        w.address(kSystem, a);
        w.quoted(kProgramKey, ini::lpsText(e + entry::kProgram, 8));
        w.quoted(kPasswordKey, ini::lpsText(e + entry::kPassword, 16));
        w.yesNo(kAddPlusKey, flags & kAddPlus);
        w.text(kGroupsKey, ini::formatNumberSet(e + entry::kGroups));
        w.yesNo(kUnconditionalKey, flags & kUnconditional);
        w.quoted(kAreasFileKey, ini::lpsText(e + entry::kAreasFile, 12));
        w.text(kFormatKey, (flags & kFileBone) ? kFileBoneFormat : kTagFileFormat);
        // An index beyond the address list selects no address.
        std::uint8_t origin = e[entry::kOrigin];
        w.text(kOriginKey, origin < kAddresses ? ini::formatAddress(s.setup.address(origin)) : "");
        w.yesNo(kDirectKey, flags & kDirect);
        w.endLine();
    }
}

bool readUplinkManager(RunState& s, ini::IniReader& r) {
    // The section is the whole table: uplinks it does not name are gone.
    std::memset(s.setup.at(off::kUplinks), 0, kUplinkEntry * kUplinkSlots);
    int started = 0;
    bool changed = false;
    for (; !r.atHeader(); r.next()) {
        int key = -1;
        for (int i = 0; i < static_cast<int>(std::size(kUplinkKeys)) && key < 0; ++i)
            if (r.keyIs(kUplinkKeys[i])) key = i;
        if (key < 0) {
            // A misspelt key may hide a whole uplink: keep SETUP.ORV as it is.
            s.log.badKey(r);
            s.setupBlocked = true;
            continue;
        }
        changed = true;
        std::string_view v = r.value();
        if (key == 0) {
            if (started == kUplinkSlots) {
                // The table is full: the rest of the section is passed over.
                while (!r.atHeader()) r.next();
                return changed;
            }
            ++started;
            ini::putAddress(uplink(s, started) + entry::kAddress, ini::parseAddress(v));
            continue;
        }
        if (started == 0) continue;  // no uplink to apply it to yet
        std::uint8_t* e = uplink(s, started);
        switch (key) {
        case 1: ini::parseString(v, e + entry::kProgram, 8, true); break;
        case 2: ini::parseString(v, e + entry::kPassword, 16, true); break;
        case 3: setFlag(e, kAddPlus, ini::parseYesNo(v)); break;
        case 4: ini::parseNumberSet(v, e + entry::kGroups); break;
        case 5: setFlag(e, kUnconditional, ini::parseYesNo(v)); break;
        case 6: ini::parseString(v, e + entry::kAreasFile, 12, false); break;
        case 7: setFlag(e, kFileBone, ini::equalsNoCase(v, kFileBoneFormat)); break;
        case 8: {
            if (v.empty()) break;  // keeps 0, the main address
            ini::Address a = ini::parseAddress(v);
            // Entries 0 to 39 only; an address not among them gives 40.
            std::uint8_t found = 40;
            for (int k = 0; k < 40; ++k)
                if (s.setup.address(k) == a) {
                    found = static_cast<std::uint8_t>(k);
                    break;
                }
            e[entry::kOrigin] = found;
            break;
        }
        case 9: setFlag(e, kDirect, ini::parseYesNo(v)); break;
        }
    }
    return changed;
}

// The two intervals run from 1 to 30 (the low byte of the number); 0 and
// anything above 30 become 30.
constexpr ini::Hooks kDays{
    .read = [](const ini::Field&, ini::HookLine& l) {
        auto b = static_cast<std::uint8_t>(ini::parseNumber(l.r.value()));
        *l.at = b == 0 || b > 30 ? std::uint8_t{30} : b;
        return ini::Taken::Stored;
    },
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
