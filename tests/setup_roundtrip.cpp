#include "setup_roundtrip.hpp"

#include <cstring>

#include "ini/bytes.hpp"
#include "ini/codecs.hpp"
#include "setup/record.hpp"
#include "setup/sections.hpp"
#include "setup_specs.hpp"

namespace fixture {

namespace off = setup::off;

namespace {

// A string field as the processor's setup program writes one: printable
// characters (code page 437 letters included), never a line end.
void randomString(Bytes& b, std::size_t at, std::size_t room, Xorshift& rng) {
    b[at] = static_cast<std::uint8_t>(rng.between(0, static_cast<std::int64_t>(room)));
    for (std::size_t i = 1; i <= room; ++i) {
        std::int64_t c;
        do c = rng.between(0x20, 0xFE);
        while (c == 0x7F);
        b[at + i] = static_cast<std::uint8_t>(c);
    }
}

Bytes networkRecord(std::uint32_t seed) {
    SetupBuilder builder;
    builder.noise(seed);
    Bytes b = builder.bytes();
    Xorshift rng(seed);
    for (int n = 0; n < setup::kOriginSlots; ++n) randomString(b, off::kOriginLines + 61 * n, 60, rng);
    for (int i = 0; i < setup::kDomainSlots; ++i) randomString(b, off::kDomains + 28 * i + 2, 25, rng);
    // Some empty entries, and some duplicate addresses for AKA matching to
    // resolve to the first of them.
    for (int k = 0; k < setup::kAddresses; ++k)
        if (rng.next() % 4 == 0) ini::put16(&b[off::kAddressList + 8 * k], 0);
    std::memcpy(&b[off::kAddressList + 8 * 7], &b[off::kAddressList + 8 * 3], 8);
    for (int i = 0; i < setup::kAkaSlots; ++i) {
        std::uint8_t* slot = &b[off::kAkaMatching + 5 * i];
        slot[4] = static_cast<std::uint8_t>(rng.next() % 48);  // some beyond the list
        if (rng.next() % 5 == 0) ini::put16(slot, 0);
    }
    return b;
}

// The string codec stores the text and clears the rest of the room.
void storedString(Bytes& e, const Bytes& o, std::size_t at, std::size_t room) {
    std::string_view text = ini::lpsText(&o[at], room);
    std::memset(&e[at], 0, room + 1);
    e[at] = static_cast<std::uint8_t>(text.size());
    std::memcpy(&e[at + 1], text.data(), text.size());
}

// [Network addresses], [AKA matching], [Domain names], [Origin lines].
void networkConversions(Bytes& e, const Bytes& o) {
    auto addr = [&](const Bytes& b, int k) { return ini::getAddress(&b[off::kAddressList + 8 * k]); };
    // Empty entries come back all zero; the fake address likewise.
    for (int k = 0; k < setup::kAddresses; ++k)
        if (addr(o, k).zone == 0) std::memset(&e[off::kAddressList + 8 * k], 0, 8);
    if (ini::get16(&o[off::kFakeAddress]) == 0) std::memset(&e[off::kFakeAddress], 0, 8);
    // AKA matching lines are packed into the first slots in file order; a
    // slot whose address is empty or beyond the list is written without an
    // address and not read back; the index becomes the first equal address.
    int used = 0;
    for (int i = 0; i < setup::kAkaSlots; ++i) {
        const std::uint8_t* slot = &o[off::kAkaMatching + 5 * i];
        if (ini::get16(slot) == 0 || slot[4] >= setup::kAddresses) continue;
        ini::Address a = addr(e, slot[4]);
        if (a.zone == 0) continue;
        int k = 0;
        while (addr(e, k) != a) ++k;
        std::uint8_t* dst = &e[off::kAkaMatching + 5 * used++];
        std::memcpy(dst, slot, 4);
        dst[4] = static_cast<std::uint8_t>(k);
    }
    // The slots after the last one read back are cleared.
    std::memset(&e[off::kAkaMatching + 5 * used], 0, static_cast<std::size_t>(5 * (setup::kAkaSlots - used)));
    for (int i = 0; i < setup::kDomainSlots; ++i)
        if (ini::get16(&o[off::kDomains + 28 * i]) != 0)
            storedString(e, o, off::kDomains + 28 * i + 2, 25);
    for (int n = 0; n < setup::kOriginSlots; ++n)
        if (o[off::kOriginLines + 61 * n] != 0) storedString(e, o, off::kOriginLines + 61 * n, 60);
}


// [Uplink manager], [Uplink Options]: entries whose fields travel; empty
// entries and the unused flag bits keep their noise, which the import clears.
void uplinkRecord(Bytes& b, Xorshift& rng) {
    for (int k = 0; k < setup::kUplinkSlots; ++k) {
        std::uint8_t* e = &b[off::kUplinks + setup::kUplinkEntry * k];
        if (rng.next() % 4 == 0) {
            ini::put16(e, 0);
            continue;
        }
        if (ini::get16(e) == 0) ini::put16(e, 1);
        std::size_t at = off::kUplinks + setup::kUplinkEntry * k;
        randomString(b, at + 8, 8, rng);
        randomString(b, at + 17, 16, rng);
        randomString(b, at + 68, 12, rng);
        for (std::size_t i : {at + 9, at + 18})
            for (std::size_t j = 0; j < 16 && (i != at + 9 || j < 8); ++j)
                if (b[i + j] >= 'a' && b[i + j] <= 'z') b[i + j] = static_cast<std::uint8_t>(b[i + j] - 32);
        std::memset(e + 36, 0, 32);
        for (int n = 0; n < 3; ++n) {
            unsigned g = rng.next() % 256;
            e[36 + g / 8] = static_cast<std::uint8_t>(e[36 + g / 8] | (1u << (g % 8)));
        }
        e[81] = static_cast<std::uint8_t>(rng.next() % 48);  // some beyond the address list
    }
}

void uplinkConversions(Bytes& e, const Bytes& o) {
    auto addr = [&](int k) { return ini::getAddress(&e[off::kAddressList + 8 * k]); };
    // The import clears the table and fills it from the first entry with the
    // exported (non-empty) uplinks.
    std::memset(&e[off::kUplinks], 0, setup::kUplinkEntry * setup::kUplinkSlots);
    int used = 0;
    for (int k = 0; k < setup::kUplinkSlots; ++k) {
        const std::uint8_t* src = &o[off::kUplinks + setup::kUplinkEntry * k];
        if (ini::get16(src) == 0) continue;
        std::uint8_t* dst = &e[off::kUplinks + setup::kUplinkEntry * used++];
        std::memcpy(dst, src, 8);
        for (auto [at, room] : {std::pair<std::size_t, std::size_t>{8, 8}, {17, 16}, {68, 12}}) {
            std::string_view text = ini::lpsText(src + at, room);
            dst[at] = static_cast<std::uint8_t>(text.size());
            std::memcpy(dst + at + 1, text.data(), text.size());
        }
        ini::put16(dst + 34, ini::get16(src + 34) & 0x000F);
        std::memcpy(dst + 36, src + 36, 32);
        // The origin travels as an address: the first of entries 0 to 39
        // equal to it, 40 when none is; an empty one gives 0.
        std::uint8_t i = src[81];
        ini::Address a = i < setup::kAddresses ? addr(i) : ini::Address{};
        std::uint8_t origin = 0;
        if (a.zone != 0) {
            origin = 40;
            for (int j = 39; j >= 0; --j)
                if (addr(j) == a) origin = static_cast<std::uint8_t>(j);
        }
        dst[81] = origin;
    }
    auto days = [](std::uint8_t v) { return v == 0 || v > 30 ? std::uint8_t{30} : v; };
    std::uint8_t* opt = &e[off::kUplinkOptions];
    opt[0] = days(opt[0]);
    if (opt[1] > 12) opt[1] = 12;
    opt[2] = opt[2] != 0;
    opt[3] = days(opt[3]);
}

}  // namespace

namespace {
constexpr std::size_t kExcludeList = 14613;  // 20 x string[12]
constexpr int kExcludeEntries = 20;

// [Exclude files]: the non-empty entries are written in order and read back
// from the first entry on; entries after the last line are cleared.
void excludeConversions(Bytes& e, const Bytes& o) {
    int used = 0;
    for (int i = 0; i < kExcludeEntries; ++i) {
        std::size_t at = kExcludeList + 13 * i;
        if (o[at] == 0) continue;
        storedString(e, o, at, 12);
        if (used != i) std::memcpy(&e[kExcludeList + 13 * used], &e[at], 13);
        ++used;
    }
    // Entries past the packed ones are cleared.
    for (int i = used; i < kExcludeEntries; ++i) std::memset(&e[kExcludeList + 13 * i], 0, 13);
}
}  // namespace

namespace {
// The table-driven sections and where each table's offsets start.
struct Placed {
    std::span<const ini::Field> table;
    std::size_t base;
    std::size_t maxText;  // longest text the generator puts in a string field
};
std::vector<Placed> placedTables() {
    using setup::Platform;
    namespace t = setup::tables;
    std::vector<Placed> v = {{t::siteInformation(), 0, 255},       {t::pathnames(), 0, 255},
                             {t::filenames(), 0, 255},             {t::externalProgramOptions(), 0, 255},
                             {t::globalOptions(), 0, 255},         {t::logOptions(), 0, 255}};
    for (Platform p : {Platform::Dos, Platform::Os2}) {
        for (int e = 0; e < setup::kArchiverEntries; ++e)
            v.push_back({t::archiverEntry(), setup::archiverEntry(p, e), 255});
        // Switches of up to 126 characters make lines longer than 125 and
        // stay within the 127 characters the string codec reads (the opening
        // quote and 126).
        v.push_back({t::externalPrograms(), setup::externalBlock(p), 126});
    }
    return v;
}
}  // namespace

// [Node manager defaults]: enumerations and archiver numbers travel as
// any byte, the switches as 0 or 1.
const std::vector<FieldSpec>& specs::nodeDefaults() {
    static const std::vector<FieldSpec> f = {
        {.name = "File attach status", .offset = 14885, .size = 1, .kind = FieldSpec::Number, .hi = 255},
        {.name = "Other mail status", .offset = 14886, .size = 1, .kind = FieldSpec::Number, .hi = 255},
        {.name = "TIC file mode", .offset = 14887, .size = 1, .kind = FieldSpec::Number, .hi = 255},
        {.name = "Include template file", .offset = 14888, .size = 1, .kind = FieldSpec::Flag},
        {.name = "Send notify list", .offset = 14889, .size = 1, .kind = FieldSpec::Flag},
        {.name = "Compression type", .offset = 14890, .size = 1, .kind = FieldSpec::Number, .hi = 255},
        {.name = "Forward requests", .offset = 14891, .size = 1, .kind = FieldSpec::Flag},
        {.name = "Allow Auto-add", .offset = 14892, .size = 1, .kind = FieldSpec::Flag},
        {.name = "Packing mode", .offset = 14893, .size = 1, .kind = FieldSpec::Number, .hi = 255},
        {.name = "Remote maintenance", .offset = 14894, .size = 1, .kind = FieldSpec::Flag},
        {.name = "Authorized groups", .offset = 14895, .size = 32, .kind = FieldSpec::Set},
        {.name = "node defaults Extra", .offset = 14927, .size = 44, .kind = FieldSpec::Opaque},
    };
    return f;
}

std::vector<FieldSpec> specs::all() {
    std::vector<FieldSpec> f;
    for (const auto* family :
         {&areaManager(), &fileechoOptions(), &internet(), &requestProcessor(), &nodeDefaults()})
        f.insert(f.end(), family->begin(), family->end());
    return f;
}

Bytes travellingRecord(std::uint32_t seed) { return withTravellingSections(networkRecord(seed), seed); }

Bytes withTravellingSections(Bytes base, std::uint32_t seed) {
    Xorshift textSeed(seed * 31 + 5);
    for (const Placed& p : placedTables()) fillStrings(base, p.table, p.base, textSeed, p.maxText);
    Bytes b = withTravellingValues(std::move(base), specs::all(), seed);
    Xorshift rng(seed + 1000);
    for (int i = 0; i < kExcludeEntries; ++i) {
        randomString(b, kExcludeList + 13 * i, 12, rng);
        if (rng.next() % 3 == 0) b[kExcludeList + 13 * i] = 0;
    }
    uplinkRecord(b, rng);
    return b;
}

Bytes expectedAfterRoundTrip(const Bytes& original) {
    Bytes e = afterImport(original, specs::all());
    for (const Placed& p : placedTables())
        for (const ini::Field& f : p.table) exportImport(f, e, p.base);
    networkConversions(e, original);
    excludeConversions(e, original);
    uplinkConversions(e, original);
    return e;
}

}  // namespace fixture
