// The system's network identity: the address list (main address and 40
// AKAs) with the fake address, the AKA matching table, the domain table and
// the origin lines. Other settings never store an address of the system
// itself, only an index into the address list.
#include <cstdio>
#include <cstring>

#include "ini/codecs.hpp"
#include "ini/text.hpp"
#include "setup/sections.hpp"

namespace setup {
namespace {

// Numbered keys: the number right-aligned in two columns after one space.
std::string numberedKey(const char* name, unsigned n) {
    char b[40];
    int len = std::snprintf(b, sizeof b, "%s %2u", name, n);
    return std::string(b, static_cast<std::size_t>(len));
}

std::uint8_t* akaSlot(RunState& s, int i) { return s.setup.at(off::kAkaMatching + 5 * i); }
std::uint8_t* domainSlot(RunState& s, int i) { return s.setup.at(off::kDomains + 28 * i); }
std::uint8_t* originSlot(RunState& s, int n) {
    return s.setup.at(off::kOriginLines + (kOriginRoom + 1) * (n - 1));
}

void writeNetworkAddresses(RunState& s, ini::IniWriter& w) {
    w.address("Fake", ini::getAddress(s.setup.at(off::kFakeAddress)));
    w.address("Main", s.setup.address(0));
    for (int k = 1; k < kAddresses; ++k) {
        ini::Address a = s.setup.address(k);
        if (a.zone != 0) w.address(numberedKey("Aka", static_cast<unsigned>(k)), a);
    }
}

bool readNetworkAddresses(RunState& s, ini::IniReader& r) {
    // The section replaces the whole address list, main address included;
    // the fake address keeps its value unless the section names it.
    std::memset(s.setup.at(off::kAddressList), 0, 8 * kAddresses);
    bool changed = false;
    for (; !r.atHeader(); r.next()) {
        // These three keys are known only in their exact letter case.
        std::uint8_t* dest = nullptr;
        if (r.keyIsExact("Main")) {
            dest = s.setup.at(off::kAddressList);
        } else if (r.keyIsExact("Fake")) {
            dest = s.setup.at(off::kFakeAddress);
        } else if (r.keyIsExact("Aka")) {
            std::int32_t k = r.keyIndex();  // "Aka 0" is the main address
            if (k >= 0 && k < kAddresses) dest = s.setup.at(off::kAddressList + 8 * k);
        } else {
            s.log.badKey(r);
            continue;
        }
        changed = true;
        if (dest) {
            ini::putAddress(dest, ini::parseAddress(r.value()));
            ini::warnIf(s.log, r, ini::judgeAddress(r.value()));
        }
    }
    return changed;
}

void writeAkaMatching(RunState& s, ini::IniWriter& w) {
    for (int i = 0; i < kAkaSlots; ++i) {
        const std::uint8_t* slot = akaSlot(s, i);
        std::uint16_t zone = ini::get16(slot);
        if (zone == 0) continue;
        std::uint8_t index = slot[4];
        // An index beyond the address list selects no address.
        std::string addr = index < kAddresses ? ini::formatAddress(s.setup.address(index)) : "";
        w.key(numberedKey("Aka Match", static_cast<unsigned>(i + 1)));
        w.putUnsigned(zone);
        w.put(':');
        w.putUnsigned(ini::get16(slot + 2));
        w.put(' ');
        w.put(addr);
        w.endLine();
    }
}

bool readAkaMatching(RunState& s, ini::IniReader& r) {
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
            s.setupBlocked = true;
            continue;
        }
        if (!numbers || ini::judgeAddress(text))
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
    return true;
}

void writeDomainNames(RunState& s, ini::IniWriter& w) {
    char zone[16];
    for (int i = 0; i < kDomainSlots; ++i) {
        const std::uint8_t* slot = domainSlot(s, i);
        std::uint16_t z = ini::get16(slot);
        if (z == 0) continue;
        w.key(numberedKey("Domain", static_cast<unsigned>(i + 1)));
        int n = std::snprintf(zone, sizeof zone, "Zone %2u \"", z);
        w.put(std::string_view(zone, static_cast<std::size_t>(n)));
        w.put(ini::lpsText(slot + 2, 25));
        w.put("\"\n");
    }
}

bool readDomainNames(RunState& s, ini::IniReader& r) {
    bool changed = false;
    for (; !r.atHeader(); r.next()) {
        if (!r.keyIs("Domain")) {
            s.log.badKey(r);
            continue;
        }
        changed = true;
        std::int32_t n = r.keyIndex();
        std::string_view v = r.value();
        if (n < 1 || n > kDomainSlots) continue;
        if (v.size() < 4 || !ini::equalsNoCase(v.substr(0, 4), "Zone")) {
            ini::warnIf(s.log, r, ini::NotAsTyped{"is not stored (Zone, its number, then the domain in quotes)"});
            continue;
        }
        std::size_t pos = 0;
        auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
        while (pos < v.size() && isLetter(v[pos])) ++pos;
        const std::size_t letters = pos;
        auto zone = static_cast<std::uint16_t>(ini::parseNumber(v.substr(pos)));
        while (pos < v.size() && (v[pos] == ' ' || (v[pos] >= '0' && v[pos] <= '9'))) ++pos;
        std::uint8_t* slot = domainSlot(s, n - 1);
        ini::put16(slot, zone);
        ini::parseString(v.substr(pos), slot + 2, 25, false);
        if (letters != 4 || ini::typedNumber(v.substr(letters, pos - letters)) != zone)
            ini::warnIf(s.log, r,
                        ini::NotAsTyped{"is stored as Zone " + std::to_string(zone) + " \"" +
                                        std::string(ini::lpsText(slot + 2, 25)) + "\""});
        else
            ini::warnIf(s.log, r, ini::judgeString(v.substr(pos), 25));
    }
    return changed;
}

void writeOriginLines(RunState& s, ini::IniWriter& w) {
    for (int n = 1; n <= kOriginSlots; ++n) {
        const std::uint8_t* slot = originSlot(s, n);
        if (slot[0] == 0) continue;
        w.quoted(numberedKey("Origin", static_cast<unsigned>(n)), ini::lpsText(slot, kOriginRoom));
    }
}

bool readOriginLines(RunState& s, ini::IniReader& r) {
    bool changed = false;
    for (; !r.atHeader(); r.next()) {
        // Any key that begins with "Origin" is taken ("Origins 3" is line 3).
        if (!r.keyStartsWith("Origin")) {
            s.log.badKey(r);
            continue;
        }
        changed = true;
        std::int32_t n = r.keyIndex();
        if (n >= 1 && n <= kOriginSlots) {
            ini::parseString(r.value(), originSlot(s, n), kOriginRoom, false);
            ini::warnIf(s.log, r, ini::judgeString(r.value(), kOriginRoom));
        }
    }
    return changed;
}

// The bytes each section's own code works on.
constexpr ByteRange kAddressBytes[] = {
    {off::kFakeAddress, off::kFakeAddress + 7},
    {off::kAddressList, off::kAddressList + 8 * kAddresses - 1},
};
constexpr ByteRange kAkaBytes[] = {{off::kAkaMatching, off::kAkaMatching + 5 * kAkaSlots - 1}};
constexpr ByteRange kDomainBytes[] = {{off::kDomains, off::kDomains + 28 * kDomainSlots - 1}};
constexpr ByteRange kOriginBytes[] = {
    {off::kOriginLines, off::kOriginLines + (kOriginRoom + 1) * kOriginSlots - 1}};

}  // namespace

extern constexpr Section kNetworkAddressesSection{
    .name = "Network addresses",
    .exporting = "Exporting Network Addresses...",
    .importing = "Importing Network Addresses...",
    .write = writeNetworkAddresses,
    .read = readNetworkAddresses,
    .bytes = kAddressBytes,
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
    .write = writeDomainNames,
    .read = readDomainNames,
    .bytes = kDomainBytes,
};

extern constexpr Section kOriginLinesSection{
    .name = "Origin lines",
    .exporting = "Exporting Origin lines...",
    .importing = "Importing Origin lines...",
    .write = writeOriginLines,
    .read = readOriginLines,
    .bytes = kOriginBytes,
};

}  // namespace setup
