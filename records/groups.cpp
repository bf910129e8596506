// Groups (GRPFILE): a group bundles fileecho areas under a number and a name
// and holds the settings that new areas of the group receive: the area
// settings block, an area-tag mask, an uplink and a few group options. The
// record is 2561 bytes whatever "Number of systems" is: 255 export-system
// slots, then the name.
#include "ini/codecs.hpp"
#include "records/area_block.hpp"
#include "records/sections.hpp"

namespace records {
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

}  // namespace

void writeGroups(setup::RunState& s, ini::IniWriter& w) {
    exportWalk(s, w, kGroupFile, [&](const std::uint8_t* rec) {
        w.number("Group", rec[area::kGroup]);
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

void readGroups(setup::RunState& s, ini::IniReader& r) {
    ImportPass pass(s, kGroupFile);
    AreaBlockReader block(s, pass);
    ini::FieldReader own(kGroupFields, s.log);
    for (; !r.atHeader(); r.next()) {
        std::uint8_t* rec = pass.record();
        if (const Field* f = own.find(r)) {
            own.store(*f, r, rec);
        } else if (r.keyIs("Group")) {
            pass.startRecord();
            rec[area::kGroup] = static_cast<std::uint8_t>(ini::parseNumber(r.value()));
        } else if (r.keyIs("Use aka")) {
            // An empty value keeps the main address of the cleared record. An
            // address the system does not have would make the processor
            // answer from a foreign address: the group is not written.
            std::string_view v = r.value();
            if (v.empty()) continue;
            if (isAkaMatching(v)) {
                rec[area::kUseAka] = kAkaMatching;
                continue;
            }
            int k = findAddress(s, v, setup::kAddresses);
            if (k >= 0) {
                rec[area::kUseAka] = static_cast<std::uint8_t>(k);
            } else {
                s.log.badKey(r);
                pass.reject();
            }
        } else if (!block.read(r)) {
            pass.badKey(r);
        }
    }
    pass.finish();
}

}  // namespace records
