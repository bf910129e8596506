// Export followed by import of the unchanged INI file keeps SETUP.ORV byte
// for byte, apart from the conversions the sections make on purpose. Random
// records (fixed seeds) go through the built program; the expected record is
// the original with exactly those conversions applied.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "fixture.hpp"
#include "ini/bytes.hpp"
#include "ini/codecs.hpp"
#include "programs.hpp"
#include "setup/block_map.hpp"
#include "setup/record.hpp"

using fixture::Bytes;
using fixture::SetupBuilder;
using fixture::TempDir;
namespace off = setup::off;

namespace {

// A string field as the processor's setup program writes one: printable
// characters (code page 437 letters included), never a line end.
void randomString(Bytes& b, std::size_t at, std::size_t room, std::mt19937& rng) {
    std::uniform_int_distribution<int> len(0, static_cast<int>(room));
    std::uniform_int_distribution<int> ch(0x20, 0xFE);
    b[at] = static_cast<std::uint8_t>(len(rng));
    for (std::size_t i = 1; i <= room; ++i) {
        int c;
        do c = ch(rng);
        while (c == 0x7F);
        b[at + i] = static_cast<std::uint8_t>(c);
    }
}

Bytes randomRecord(std::uint32_t seed) {
    SetupBuilder builder;
    builder.noise(seed);
    Bytes b = builder.bytes();
    std::mt19937 rng(seed);
    for (int n = 0; n < setup::kOriginSlots; ++n) randomString(b, off::kOriginLines + 61 * n, 60, rng);
    for (int i = 0; i < setup::kDomainSlots; ++i) randomString(b, off::kDomains + 28 * i + 2, 25, rng);
    // Some empty entries, and some duplicate addresses for AKA matching to
    // resolve to the first of them.
    for (int k = 0; k < setup::kAddresses; ++k)
        if (rng() % 4 == 0) ini::put16(&b[off::kAddressList + 8 * k], 0);
    std::memcpy(&b[off::kAddressList + 8 * 7], &b[off::kAddressList + 8 * 3], 8);
    for (int i = 0; i < setup::kAkaSlots; ++i) {
        std::uint8_t* slot = &b[off::kAkaMatching + 5 * i];
        slot[4] = static_cast<std::uint8_t>(rng() % 48);  // some beyond the list
        if (rng() % 5 == 0) ini::put16(slot, 0);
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
    for (int i = 0; i < setup::kDomainSlots; ++i)
        if (ini::get16(&o[off::kDomains + 28 * i]) != 0)
            storedString(e, o, off::kDomains + 28 * i + 2, 25);
    for (int n = 0; n < setup::kOriginSlots; ++n)
        if (o[off::kOriginLines + 61 * n] != 0) storedString(e, o, off::kOriginLines + 61 * n, 60);
}

Bytes expectedAfterRoundTrip(const Bytes& original) {
    Bytes e = original;
    networkConversions(e, original);
    return e;
}

}  // namespace

TEST(SetupBlockMap, EveryByteHasOneRow) {
    std::size_t next = 0, passedThrough = 0;
    for (const auto& b : setup::blockMap()) {
        ASSERT_EQ(b.first, next) << b.content;
        ASSERT_GE(b.last, b.first) << b.content;
        if (b.owner.empty()) passedThrough += b.last - b.first + 1;
        next = b.last + 1;
    }
    EXPECT_EQ(next, setup::kSetupSize);
    EXPECT_EQ(passedThrough, 191u);
    EXPECT_EQ(setup::blockAt(17104).content, "address list (41 node addresses)");
    EXPECT_EQ(setup::blockAt(17883).content, "request processor settings");
}

TEST(SetupRoundTrip, ExportThenImportKeepsTheRecord) {
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        TempDir cwd, proc, sem;
        Bytes original = randomRecord(seed);
        for (bool pretty : {false, true}) {
            proc.write("SETUP.ORV", original);
            std::vector<std::string> args{"EXPORT:" + proc.path()};
            if (pretty) args.push_back("PRETTY");
            auto ex = fixture::runProgram(ZUTRA_BIN, args, cwd.path(), sem.path());
            ASSERT_EQ(ex.exitCode, 0) << ex.output;
            auto im = fixture::runProgram(ZUTRA_BIN, {"IMPORT:" + proc.path()}, cwd.path(), sem.path());
            ASSERT_EQ(im.exitCode, 0) << "seed " << seed << "\n" << im.output << cwd.readText("ZUTRA.LOG");
            Bytes got = proc.read("SETUP.ORV");
            Bytes want = expectedAfterRoundTrip(original);
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                const auto& block = setup::blockAt(i);
                ASSERT_EQ(int(got[i]), int(want[i]))
                    << "seed " << seed << (pretty ? " PRETTY" : "") << ": offset " << i << " in "
                    << block.content << " [" << block.owner << "], " << i - block.first
                    << " bytes into the block; original " << int(original[i]);
            }
        }
    }
}
