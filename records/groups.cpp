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

// The group's own keys, in the order the reader looks them up.
constexpr Field kGroupFields[] = {
    {.key = "Unique", .offset = area::kOptions2, .codec = Codec::Bit, .width = 2, .mask = 0x0001},
    {.key = "Add BBS", .offset = area::kOptions2, .codec = Codec::Bit, .width = 2, .mask = 0x0010},
    {.key = "BBS mask", .offset = area::kBbsMask, .codec = Codec::Unsigned, .width = 2, .clamp = true,
     .lo = 0, .hi = 32000},
    {.key = "Mask", .offset = area::kKey, .codec = Codec::String, .width = 40, .upper = true},
    // The uplink number: 0 anybody, k the k-th uplink of the uplink manager.
    {.key = "Uplink", .offset = area::kUplink, .codec = Codec::Enum},
    {.key = "Name", .offset = kName, .codec = Codec::String, .width = 25},
};
enum : std::size_t { kUnique, kAddBbs, kBbsMaskKey, kMask, kUplinkKey, kNameKey };

void writeUplink(ini::IniWriter& w, const setup::RunState& s, std::uint8_t k) {
    w.key("Uplink");
    w.put('(');
    w.putUnsigned(k);
    w.put(") ");
    if (k == 0) {
        w.put("Anybody");
    } else if (k <= setup::kUplinkSlots) {
        const std::uint8_t* e = s.setup.at(setup::off::kUplinks + setup::kUplinkEntry * (k - 1u));
        w.put(ini::formatAddress(ini::getAddress(e)));
    }
    w.endLine();
}

void writeGroups(setup::RunState& s, ini::IniWriter& w) {
    exportWalk(s, w, kGroupFile, [&](const std::uint8_t* rec) {
        w.number(kGroupFile.startKey, rec[area::kGroup]);
        ini::writeField(w, kGroupFields[kNameKey], rec);
        ini::writeField(w, kGroupFields[kMask], rec);
        ini::writeField(w, kGroupFields[kUnique], rec);
        ini::writeField(w, kGroupFields[kAddBbs], rec);
        ini::writeField(w, kGroupFields[kBbsMaskKey], rec);
        writeUplink(w, s, rec[area::kUplink]);
        writeAreaHead(w, rec);
        writeAreaTail(w, s, kGroupFile, rec);
    });
}

bool readGroups(setup::RunState& s, ini::IniReader& r) {
    ImportPass pass(s, kGroupFile);
    AreaBlockReader block(s);
    ini::FieldReader own(kGroupFields, s.log);
    pass.readSection(
        r, own,
        [&](std::uint8_t* rec) {
            if (r.keyIs(kGroupFile.startKey)) {
                pass.startRecord();
                rec[area::kGroup] = static_cast<std::uint8_t>(ini::parseNumber(r.value()));
                ini::warnIf(s.log, r, ini::judgeNumber(r.value(), rec[area::kGroup], 0, 255));
                return true;
            }
            if (!r.keyIs("Use aka")) return false;
            // An empty value keeps the main address of the cleared record. An
            // address the system does not have would make the processor
            // answer from a foreign address: the group is not written.
            std::string_view v = r.value();
            if (v.empty()) return true;
            if (isAkaMatching(v)) {
                rec[area::kUseAka] = kAkaMatching;
                return true;
            }
            int k = findAddress(s, v, setup::kAddresses);
            if (k >= 0) {
                rec[area::kUseAka] = static_cast<std::uint8_t>(k);
            } else {
                s.log.badKey(r);
                pass.reject();
            }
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
std::span<const ini::Field> groups() { return kGroupFields; }
}  // namespace tables

}  // namespace records
