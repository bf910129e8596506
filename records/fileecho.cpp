// Fileecho areas (FAREAS): one record per file distribution channel. The
// record size follows the setup record's "Number of systems" N: 240 bytes of
// area settings, then N export systems of 9 bytes.
#include "ini/codecs.hpp"
#include "records/area_block.hpp"
#include "records/sections.hpp"

namespace records {
namespace {

constexpr ini::Field kGroupKey{.key = "Group", .offset = area::kGroup, .codec = ini::Codec::Unsigned,
                               .width = 1, .clamp = true, .lo = 0, .hi = 255};

}  // namespace

void writeFileEchos(setup::RunState& s, ini::IniWriter& w) {
    exportWalk(s, w, kFileEchoFile, [&](const std::uint8_t* rec) {
        w.quoted("Tag", ini::lpsText(rec + area::kKey, 40));
        writeAreaHead(w, rec);
        ini::writeField(w, kGroupKey, rec);
        writeAreaTail(w, s, kFileEchoFile, rec);
    });
}

void readFileEchos(setup::RunState& s, ini::IniReader& r) {
    ImportPass pass(s, kFileEchoFile);
    AreaBlockReader block(s, pass);
    ini::FieldReader group(std::span<const ini::Field>(&kGroupKey, 1), s.log);
    // Every "Tag" counts, rejected areas included: the sequence number of an
    // area is the number of areas before it in the section.
    std::uint16_t tags = 0;
    for (; !r.atHeader(); r.next()) {
        std::uint8_t* rec = pass.record();
        if (r.keyIs("Tag")) {
            pass.startRecord();
            ini::put16(rec + area::kSequence, tags++);
            ini::parseString(r.value(), rec + area::kKey, 40, false);
        } else if (r.keyIs("Group")) {
            group.store(kGroupKey, r, rec);
        } else if (r.keyIs("Use aka")) {
            rec[area::kUseAka] = readAkaFileEcho(s, r.value());
        } else if (!block.read(r)) {
            pass.badKey(r);
        }
    }
    pass.finish(s.setup.bytes[setup::off::kSortByGroups] != 0);
}

}  // namespace records
