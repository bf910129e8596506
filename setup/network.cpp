// The system's network identity: the address list (main address and 40
// AKAs) with the fake address, the AKA matching table, the domain table and
// the origin lines. Other settings never store an address of the system
// itself, only an index into the address list.
#include <cstdio>
#include <cstring>

#include "ini/codecs.hpp"
#include "ini/fields.hpp"
#include "ini/text.hpp"
#include "setup/sections.hpp"

namespace setup {
namespace {

std::uint8_t* akaSlot(RunState& s, int i) { return s.setup.at(off::kAkaMatching + 5 * i); }

// [Network addresses]: the fake address, the main address and the AKAs
// ("Aka N", 1 to 40; "Aka 0" is read as the main address). An AKA whose
// zone is 0 is an empty slot and is not written.
void writeAka(ini::IniWriter& w, const ini::Field& f, const std::uint8_t* slot, const ini::Context*) {
    const ini::Address a = ini::getAddress(slot);
    if (a.zone != 0) w.address(f.key, a);
}
constexpr ini::Hooks kAkaHooks{.write = writeAka};

// These three keys are known only in their exact letter case (the
// section's KeyCase::Exact).
constexpr ini::Field kAddressFields[] = {
    {.key = "Fake", .offset = off::kFakeAddress, .codec = ini::Codec::Address, .width = 8},
    {.key = "Main", .offset = off::kAddressList, .codec = ini::Codec::Address, .width = 8},
    {.key = "Aka", .offset = off::kAddressList + 8, .codec = ini::Codec::Address, .width = 8,
     .slots = kAddresses - 1, .stride = 8, .hooks = &kAkaHooks, .twoColumnNumber = true,
     .strayNumberSkipped = true, .numberZeroRead = true},
};

// The section replaces the whole address list, main address included; the
// fake address keeps its value unless the section names it.
void clearAddressList(RunState& s) { std::memset(s.setup.at(off::kAddressList), 0, 8 * kAddresses); }

void writeAkaMatching(RunState& s, ini::IniWriter& w) {
    for (int i = 0; i < kAkaSlots; ++i) {
        const std::uint8_t* slot = akaSlot(s, i);
        std::uint16_t zone = ini::get16(slot);
        if (zone == 0) continue;
        std::uint8_t index = slot[4];
        // An index beyond the address list selects no address.
        std::string addr = index < kAddresses ? ini::formatAddress(s.setup.address(index)) : "";
        w.key(ini::numberedKey("Aka Match", static_cast<unsigned>(i + 1), true));
        w.putUnsigned(zone);
        w.put(':');
        w.putUnsigned(ini::get16(slot + 2));
        w.put(' ');
        w.put(addr);
        w.endLine();
    }
}

SectionRead readAkaMatching(RunState& s, ini::IniReader& r) {
    bool keepsSetup = false;
    // Lines are packed into the slots in file order; the slots after the
    // last one stored are cleared at the end of the section, so that a line
    // deleted from the file deletes its match (a slot left as it was would
    // come back on every export, and a match could never be removed).
    int used = 0;
    for (; !r.atHeader(); r.next()) {
        if (!r.keyIs("Aka Match")) {
            s.log.badKey(r);
            continue;
        }
        std::string_view v = r.value();
        std::size_t pos = 0;
        auto zone = static_cast<std::uint16_t>(ini::parseNumber(v));
        pos += ini::digitRun(v);
        if (pos < v.size() && v[pos] == ':') ++pos;
        auto net = static_cast<std::uint16_t>(ini::parseNumber(v.substr(pos)));
        pos += ini::digitRun(v.substr(pos));
        while (pos < v.size() && v[pos] == ' ') ++pos;
        std::string_view text = v.substr(pos);
        // "zone:net address": two numbers of 16 bits, one blank or more, an
        // address; a line without the address stores nothing.
        const std::size_t zoneDigits = ini::digitRun(v);
        const bool colon = zoneDigits > 0 && zoneDigits < v.size() && v[zoneDigits] == ':';
        const std::size_t netDigits = colon ? ini::digitRun(v.substr(zoneDigits + 1)) : 0;
        const std::size_t netEnd = zoneDigits + 1 + netDigits;
        const bool numbers = colon && netDigits > 0 && netEnd < v.size() && v[netEnd] == ' ' &&
                             ini::typedNumber(v.substr(0, zoneDigits)) == zone &&
                             ini::typedNumber(v.substr(zoneDigits + 1, netDigits)) == net;
        if (text.empty()) {
            ini::warnIf(s.log, r, ini::NotAsTyped{"is not stored (a zone:net, then an address of the system)"});
            continue;
        }
        ini::Address a = ini::parseAddress(text);
        int found = -1;
        for (int k = 0; k < kAddresses && found < 0; ++k)
            if (s.setup.address(k) == a) found = k;
        if (found < 0) {
            // Matching to an address the system does not have would make the
            // processor use a foreign address: keep SETUP.ORV as it is.
            s.log.notWritten("AKA matching");
            keepsSetup = true;
            continue;
        }
        if (zone == 0)
            // A match of zone 0 is an empty slot: no export shows it again.
            ini::warnIf(s.log, r, ini::NotAsTyped{"is not stored (a zone:net, then an address of the system)"});
        else if (!numbers || ini::judgeAddress(text))
            ini::warnIf(s.log, r,
                        ini::NotAsTyped{"is stored as " + std::to_string(zone) + ":" + std::to_string(net) + " " +
                                        ini::storedAddress(a) + " (a zone:net, then an address of the system)"});
        if (used >= kAkaSlots) continue;
        std::uint8_t* slot = akaSlot(s, used++);
        ini::put16(slot, zone);
        ini::put16(slot + 2, net);
        slot[4] = static_cast<std::uint8_t>(found);
    }
    // Even an empty section clears the table: the record changes whatever
    // the section holds.
    for (int i = used; i < kAkaSlots; ++i) std::memset(akaSlot(s, i), 0, 5);
    return {true, keepsSetup};
}

// [Domain names]: "Domain N=Zone Z \"name\"", one a slot of 28 bytes: the
// zone (16 bits) and the domain name (25 characters). A value that does not
// begin with "Zone" stores nothing.
struct DomainValue {
    bool zoneWord = false;    // begins with "Zone", in any letter case
    std::size_t letters = 0;  // the letters at its start
    std::size_t name = 0;     // where the name begins: after the zone's number and blanks
    std::uint16_t zone = 0;
};
DomainValue splitDomain(std::string_view v) {
    DomainValue d;
    d.zoneWord = v.size() >= 4 && ini::equalsNoCase(v.substr(0, 4), "Zone");
    if (!d.zoneWord) return d;
    auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    std::size_t pos = 0;
    while (pos < v.size() && isLetter(v[pos])) ++pos;
    d.letters = pos;
    d.zone = static_cast<std::uint16_t>(ini::parseNumber(v.substr(pos)));
    while (pos < v.size() && (v[pos] == ' ' || (v[pos] >= '0' && v[pos] <= '9'))) ++pos;
    d.name = pos;
    return d;
}

void writeDomain(ini::IniWriter& w, const ini::Field& f, const std::uint8_t* slot, const ini::Context*) {
    std::uint16_t z = ini::get16(slot);
    if (z == 0) return;
    char zone[16];
    w.key(f.key);
    int n = std::snprintf(zone, sizeof zone, "Zone %2u \"", z);
    w.put(std::string_view(zone, static_cast<std::size_t>(n)));
    w.put(ini::lpsText(slot + 2, 25));
    w.put("\"\n");
}

ini::Taken readDomain(const ini::Field&, ini::HookLine& l) {
    const std::string_view v = l.r.value();
    const DomainValue d = splitDomain(v);
    if (!d.zoneWord) return ini::Taken::Stored;  // the judge says it stored nothing
    ini::put16(l.at, d.zone);
    ini::parseString(v.substr(d.name), l.at + 2, 25, false);
    return ini::Taken::Stored;
}

ini::Verdict judgeDomain(const ini::Field&, const ini::HookLine& l) {
    const std::string_view v = l.r.value();
    const DomainValue d = splitDomain(v);
    if (!d.zoneWord) return ini::NotAsTyped{"is not stored (Zone, its number, then the domain in quotes)"};
    if (d.letters != 4 || ini::typedNumber(v.substr(d.letters, d.name - d.letters)) != d.zone)
        return ini::NotAsTyped{"is stored as Zone " + std::to_string(d.zone) + " \"" +
                               std::string(ini::lpsText(l.at + 2, 25)) + "\""};
    return ini::judgeString(v.substr(d.name), 25);
}

constexpr ini::Hooks kDomainHooks{.write = writeDomain, .read = readDomain, .judge = judgeDomain};

// The field names the zone; the slot's name follows it (kDomainBytes).
constexpr ini::Field kDomains[] = {
    {.key = "Domain", .offset = off::kDomains, .codec = ini::Codec::Unsigned, .width = 2,
     .slots = kDomainSlots, .stride = 28, .hooks = &kDomainHooks, .twoColumnNumber = true,
     .strayNumberSkipped = true},
};

// [Origin lines]: "Origin N", twenty lines of text; an empty one is not
// written.
void writeOriginLine(ini::IniWriter& w, const ini::Field& f, const std::uint8_t* slot, const ini::Context*) {
    if (slot[0] != 0) w.quoted(f.key, ini::lpsText(slot, f.width));
}
constexpr ini::Hooks kOriginHooks{.write = writeOriginLine};

constexpr ini::Field kOrigins[] = {
    {.key = "Origin", .offset = off::kOriginLines, .codec = ini::Codec::String, .width = kOriginRoom,
     .slots = kOriginSlots, .stride = kOriginRoom + 1, .hooks = &kOriginHooks, .twoColumnNumber = true,
     .strayNumberSkipped = true, .keyPrefix = true},
};

// The bytes each section's own code works on.
constexpr ByteRange kAkaBytes[] = {{off::kAkaMatching, off::kAkaMatching + 5 * kAkaSlots - 1}};
constexpr ByteRange kDomainBytes[] = {{off::kDomains, off::kDomains + 28 * kDomainSlots - 1}};

}  // namespace

extern constexpr Section kNetworkAddressesSection{
    .name = "Network addresses",
    .exporting = "Exporting Network Addresses...",
    .importing = "Importing Network Addresses...",
    .fields = kAddressFields,
    .keyCase = ini::KeyCase::Exact,
    .clear = clearAddressList,
};

extern constexpr Section kAkaMatchingSection{
    .name = "AKA matching",
    .exporting = "Exporting Aka Matching...",
    .importing = "Importing Aka Matching...",
    .write = writeAkaMatching,
    .read = readAkaMatching,
    .bytes = kAkaBytes,
};

extern constexpr Section kDomainNamesSection{
    .name = "Domain names",
    .exporting = "Exporting Domain names...",
    .importing = "Importing Domain names...",
    .fields = kDomains,
    .bytes = kDomainBytes,
};

extern constexpr Section kOriginLinesSection{
    .name = "Origin lines",
    .exporting = "Exporting Origin lines...",
    .importing = "Importing Origin lines...",
    .fields = kOrigins,
};

}  // namespace setup
