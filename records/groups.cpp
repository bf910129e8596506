// Groups (GRPFILE): a group bundles fileecho areas under a number and a name
// and holds the settings that new areas of the group receive: the area
// settings block, an area-tag mask, an uplink and a few group options. The
// record is 2561 bytes whatever "Number of systems" is: 255 export-system
// slots, then the name.
#include "ini/codecs.hpp"
#include "records/area_block.hpp"
#include "records/sections.hpp"

namespace records {

using C = Compare;

// The file: its record size, index entries and order, status lines.
constexpr RecordFile kGroupFile{
    .section = "Group",
    .name = "GRPFILE",
    .startKey = "Group",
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

namespace {

using ini::Codec;
using ini::Field;

constexpr std::size_t kName = 2535;

// "Uplink": 0 anybody, k the k-th uplink of the uplink manager, written
// with the uplink's address.
constexpr ini::Hooks kUplinkHooks{
    .write = [](ini::IniWriter& w, const Field& f, const std::uint8_t* at, const ini::Context* run) {
        const std::uint8_t k = *at;
        std::string label;
        if (k == 0) {
            label = "Anybody";
        } else if (k <= setup::kUplinkSlots) {
            const setup::RunState& s = setup::runOf(run);
            label = ini::formatAddress(
                ini::getAddress(s.setup.at(setup::off::kUplinks + setup::kUplinkEntry * (k - 1u))));
        }
        w.enumeration(f.key, k, label);
    },
};

// "Use aka", written as the area block writes it. An empty value keeps the
// main address of the cleared record. An address the system does not have
// would make the processor answer from a foreign address: the group is not
// written.
constexpr ini::Hooks kGroupAkaHooks{
    .write = [](ini::IniWriter& w, const Field& f, const std::uint8_t* at, const ini::Context* run) {
        writeAkaMatchingRef(w, f.key, setup::runOf(run), *at);
    },
    .read = [](const Field&, ini::HookLine& l) {
        std::string_view v = l.r.value();
        if (v.empty()) return ini::Taken::Stored;
        if (isAkaMatching(v)) {
            *l.at = kAkaMatching;
            return ini::Taken::Stored;
        }
        const int k = findAddress(setup::runOf(l.run), v, setup::kAddresses);
        if (k < 0) return ini::Taken::BadRecord;
        *l.at = static_cast<std::uint8_t>(k);
        return ini::Taken::Stored;
    },
    .judge = [](const Field&, const ini::HookLine& l) {
        return judgeAkaReference(setup::runOf(l.run), l.r.value(), *l.at, AkaRule::Matching);
    },
};

// The group's own keys, in the order the reader looks them up ("Use aka"
// before the area block's row); the key reference describes "Use aka" with
// the area block's keys.
constexpr Field kGroupFields[] = {
    {.key = "Unique", .offset = area::kOptions2, .codec = Codec::Bit, .width = 2, .mask = 0x0001},
    {.key = "Add BBS", .offset = area::kOptions2, .codec = Codec::Bit, .width = 2, .mask = 0x0010},
    {.key = "BBS mask", .offset = area::kBbsMask, .codec = Codec::Unsigned, .width = 2, .clamp = true,
     .lo = 0, .hi = 32000},
    {.key = "Mask", .offset = area::kKey, .codec = Codec::String, .width = 40, .upper = true},
    // The uplink number: 0 anybody, k the k-th uplink of the uplink manager.
    {.key = "Uplink", .offset = area::kUplink, .codec = Codec::Enum, .hooks = &kUplinkHooks},
    {.key = "Name", .offset = kName, .codec = Codec::String, .width = 25},
    {.key = "Use aka", .offset = area::kUseAka, .codec = Codec::Unsigned, .width = 1, .hooks = &kGroupAkaHooks},
};
constexpr std::size_t kReferenced = ini::rowOf(kGroupFields, "Use aka");
// After the group number, which starts the block, and before the area block.
constexpr auto kExportOrder =
    ini::exportOrder(kGroupFields, {"Name", "Mask", "Unique", "Add BBS", "BBS mask", "Uplink"});

void writeGroups(setup::RunState& s, ini::IniWriter& w) {
    exportWalk(s, w, kGroupFile, [&](const std::uint8_t* rec) {
        w.number(kGroupFile.startKey, rec[area::kGroup]);
        ini::writeFields(w, kGroupFields, rec, kExportOrder, &s);
        writeAreaHead(w, rec);
        writeAreaTail(w, s, kGroupFile, rec);
    });
}

setup::SectionRead readGroups(setup::RunState& s, ini::IniReader& r) {
    ImportPass pass(s, kGroupFile);
    AreaBlockReader block(s);
    ini::FieldReader own(kGroupFields, s.log, s);
    pass.readSection(
        r, own,
        [&](std::uint8_t* rec) {
            if (!r.keyIs(kGroupFile.startKey)) return false;
            pass.startRecord();
            rec[area::kGroup] = static_cast<std::uint8_t>(ini::parseNumber(r.value()));
            ini::warnIf(s.log, r, ini::judgeNumber(r.value(), rec[area::kGroup], 0, 255));
            return true;
        },
        [&](const ini::IniReader& line, std::uint8_t* rec) { return block.read(line, rec); });
    return false;  // no byte of the setup record is the section's
}

}  // namespace

extern constexpr setup::Section kGroupSection{
    .name = kGroupFile.section,
    .frame = setup::Frame::Open,
    .exporting = kGroupFile.exporting,
    .write = writeGroups,
    .read = readGroups,
    .file = &kGroupFile,
};

namespace tables {
std::span<const ini::Field> groups() { return std::span(kGroupFields).first(kReferenced); }
}  // namespace tables

}  // namespace records
