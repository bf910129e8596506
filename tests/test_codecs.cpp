// Value codecs: the cases where a codec's rule is easy to get subtly wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ini/codecs.hpp"

using namespace ini;

namespace {
// Reads a field as one length byte followed by that many characters. The length byte is used as it
// stands, so it must not point past the array the caller passes.
std::string stored(const std::uint8_t* field) {
    return std::string(reinterpret_cast<const char*>(field + 1), field[0]);
}
}  // namespace

TEST(StringCodec, QuotesCapacityAndCase) {
    // An opening quote is dropped, and a closing one goes only together with it: abc" keeps its
    // last character. Blanks and quotes inside stay. The capacity counts from after the opening
    // quote, so eleven quoted letters in 8 places give abcdefgh.
    struct Case {
        const char* value;
        std::size_t cap;
        bool upper;
        const char* want;
    } cases[] = {
        {"\"abcdefghijk\"", 8, false, "abcdefgh"},
        {"\"  ab  \"", 20, false, "  ab  "},
        {"abc\"", 20, false, "abc\""},
        {"\"abc", 20, false, "abc"},
        {"\"\"", 20, false, ""},
        {"a\"b\"c", 20, false, "a\"b\"c"},
        {"d:\\fido\\in", 20, true, "D:\\FIDO\\IN"},
        {"\x84sz", 20, true, "\x84SZ"},  // only a-z change
    };
    for (const auto& c : cases) {
        std::uint8_t field[64];
        // The fill makes stray and missing writes visible. After the text the codec must put zeros
        // up to the capacity, for abc in 20 places bytes 4 to 20, and the byte after that must
        // still be 0xEE.
        std::memset(field, 0xEE, sizeof field);
        parseString(c.value, field, c.cap, c.upper);
        EXPECT_EQ(stored(field), c.want) << c.value;
        for (std::size_t i = 1 + field[0]; i <= c.cap; ++i) EXPECT_EQ(field[i], 0) << c.value;
        EXPECT_EQ(field[c.cap + 1], 0xEE) << "wrote past the field: " << c.value;
    }
}

TEST(StringCodec, WrittenTextStopsAtRoomAndZeroByte) {
    std::uint8_t f[8] = {200, 'a', 'b', 'c', 'd', 'e', 'f', 'g'};
    EXPECT_EQ(lpsText(f, 5), "abcde");  // length byte beyond the room
    std::uint8_t z[6] = {5, 'a', 'b', 0, 'd', 'e'};
    EXPECT_EQ(lpsText(z, 5), "ab");
}

TEST(NumberCodec, ParsesLikeTheProcessor) {
    // Leading blanks and one sign are taken, then digits up to the first other character; without
    // a digit the result is 0. In "- 5" the blank after the sign already ends the number.
    struct Case {
        const char* text;
        std::int32_t want;
    } cases[] = {
        {"  -12abc", -12}, {"abc", 0}, {"70000", 70000}, {"+7", 7}, {"", 0},
        {"4294967297", 1},  // wraps around 32 bits
        {"- 5", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(parseNumber(c.text), c.want) << c.text;
    EXPECT_EQ(static_cast<std::uint16_t>(parseNumber("70000")), 4464);
}

TEST(SmallCodecs, EnumerationYesNoCharacter) {
    EXPECT_EQ(parseEnum("(2) Hold"), 2);
    EXPECT_EQ(parseEnum("( 3)"), 3);
    EXPECT_EQ(parseEnum("Hold"), 0);
    for (const char* yes : {"Yes", "yes", "YES"}) EXPECT_TRUE(parseYesNo(yes)) << yes;
    for (const char* no : {"Y", "1", "True", "", "Yes "}) EXPECT_FALSE(parseYesNo(no)) << no;
    EXPECT_EQ(parseChar("xy"), 'x');
    EXPECT_EQ(parseChar(""), 0);
}

TEST(AddressCodec, FormatAndParse) {
    EXPECT_EQ(formatAddress({2, 280, 1, 0}), "2:280/1");
    EXPECT_EQ(formatAddress({2, 280, 1, 5}), "2:280/1.5");
    EXPECT_EQ(formatAddress({0, 280, 1, 5}), "");
    // The numbers are taken in order, whichever of these separators stands between them, and
    // missing ones become 0. 65537 does not fit 16 bits and comes out as 65537 - 65536 = 1.
    struct Case {
        const char* text;
        Address want;
    } cases[] = {
        {"2:280/1.5", {2, 280, 1, 5}}, {"2-280-1-5", {2, 280, 1, 5}},
        {"2 280 1 5", {2, 280, 1, 5}}, {"2:280/1", {2, 280, 1, 0}},
        {"2:280", {2, 280, 0, 0}},     {"", {0, 0, 0, 0}},
        {"65537:1/1", {1, 1, 1, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseAddress(c.text), c.want) << c.text;
}

TEST(ExportSystemCodec, FlagText) {
    auto text = [](std::uint8_t f) {
        auto t = exportFlagText(f);
        return std::string(t.begin(), t.end());
    };
    EXPECT_EQ(text(0x00), "---S--");
    // With 0x10, 0x20 and 0x40 all set the fourth place shows N, so N goes before H and C. With
    // none of them it shows S, which is why an empty flag byte is not six dashes.
    EXPECT_EQ(text(0xFF), "SRPNPM");
    EXPECT_EQ(text(0x20), "---H--");
    EXPECT_EQ(text(0x40), "---C--");
}

TEST(ExportSystemCodec, Parse) {
    // The letters S, R, P, P and M together make 0x8F, and the fourth place adds 0x10 for N, 0x20
    // for H or 0x40 for C: SRPHPM is 0x8F + 0x20 = 0xAF. The mask then cuts the result, 0x9F to
    // 0x0F. The surplus counts the characters after the six places, 3 for XYZ.
    struct Case {
        const char* value;
        std::uint8_t mask;
        Address addr;
        std::uint8_t flags;
        int surplus;
    } cases[] = {
        {"2:280/1.0 SRPHPM", 0xFF, {2, 280, 1, 0}, 0xAF, 0},
        {"2:280/1 SRPNPMX", 0xFF, {2, 280, 1, 0}, 0x9F, 1},
        {"2:280/1 srpcpm", 0xFF, {2, 280, 1, 0}, 0xCF, 0},
        {"2:280/1", 0xFF, {2, 280, 1, 0}, 0, 0},
        {"2:280/1   ---S--", 0xFF, {2, 280, 1, 0}, 0, 0},
        {"2:280/1 SRPNPM", 0x0F, {2, 280, 1, 0}, 0x0F, 0},
        {"2 SR", 0xFF, {2, 0, 0, 0}, 0x03, 0},  // no ":" or "/": 0
        {"2:280/1 SRPNPMXYZ", 0xFF, {2, 280, 1, 0}, 0x9F, 3},
    };
    for (const auto& c : cases) {
        ExportSystem e;
        // The parser writes the point only when there is a '.', so it gets a known value first;
        // otherwise the comparison would rest on what a new object holds.
        e.address.point = 0;
        EXPECT_EQ(parseExportSystem(c.value, e, c.mask), c.surplus) << c.value;
        EXPECT_EQ(e.address, c.addr) << c.value;
        EXPECT_EQ(e.flags, c.flags) << c.value;
    }
    ExportSystem keep;
    keep.address.point = 7;
    parseExportSystem("2:280/1 S", keep, 0xFF);
    EXPECT_EQ(keep.address.point, 7) << "without a '.' the point is left as it was";
}

TEST(NumberSetCodec, WriteRuns) {
    NumberSet s{};
    auto set = [&](std::initializer_list<int> ns) {
        s.fill(0);
        // Number n is bit n & 7 of byte n >> 3, lowest bit first: 8 is bit 0 of byte 1.
        for (int n : ns) s[n >> 3] |= static_cast<std::uint8_t>(1 << (n & 7));
        return formatNumberSet(s.data());
    };
    // A run is shortened from three numbers on: 1, 2, 3 become 1..3, while the pair 7, 8 stays as
    // it is.
    EXPECT_EQ(set({1, 2, 3, 5, 7, 8}), "1..3,5,7,8");
    EXPECT_EQ(set({254, 255}), "254,255");
    EXPECT_EQ(set({255}), "255");
    EXPECT_EQ(set({}), "");
    s.fill(0xFF);
    EXPECT_EQ(formatNumberSet(s.data()), "0..255");
}

TEST(NumberSetCodec, Parse) {
    struct Case {
        const char* value;
        std::vector<int> want;
    } cases[] = {
        {"1..3,5", {1, 2, 3, 5}}, {"300", {255}}, {"5..1", {}}, {"1, 5", {1}},
        {"-1", {}},  /* 255, then ".." expected where the sign stood */ {"", {}},       {"0..2,254..999", {0, 1, 2, 254, 255}},
    };
    for (const auto& c : cases) {
        NumberSet s;
        // 0xAA would put the odd numbers into the set, so the expected lists come out only if the
        // parser clears old bits itself, even for an empty value.
        s.fill(0xAA);
        parseNumberSet(c.value, s.data());
        std::vector<int> got;
        for (int n = 0; n < 256; ++n)
            if ((s[n >> 3] >> (n & 7)) & 1) got.push_back(n);
        EXPECT_EQ(got, c.want) << c.value;
    }
}

// A line is read whole, however long; each codec then takes what it takes
// of the value: the string and export-system codecs 127 characters, a number
// set and a number all of it, a byte block its size.
TEST(Codecs, ValuesOfAnyLength) {
    for (std::size_t n : {125u, 126u, 127u, 200u, 5000u, 10000000u}) {
        SCOPED_TRACE(n);
        std::string quoted = std::string("\"").append(n - 2, 's').append("\"");
        std::uint8_t field[130];
        parseString(quoted, field, 128, false);
        // Of 200 characters the first 127 are taken: the opening quote and 126 letters. At a
        // length of 127 the closing quote is still seen, which leaves 125 letters.
        EXPECT_EQ(field[0], n <= 127 ? n - 2 : 126) << "the closing quote lies beyond 127 characters";

        // Leading zeros change no number: the 7 and the 9 stand at the end.
        std::string set = "1," + std::string(n - 5, '0') + "7,9";
        NumberSet s;
        parseNumberSet(set, s.data());
        NumberSet want{};
        want[0] = 0x82;
        want[1] = 0x02;
        EXPECT_EQ(s, want);
        EXPECT_EQ(parseNumber(std::string(n - 2, '0') + "42"), 42);

        ExportSystem e;
        std::string system = "2:280/1 SRPNPM" + std::string(n - 14, 'X');
        // The address, the blank and the six flags are 14 characters, so the limit leaves a
        // surplus of at most 127 - 14 = 113; a length of 125 gives 111.
        EXPECT_EQ(parseExportSystem(system, e, 0xFF), static_cast<int>(std::min<std::size_t>(n, 127) - 14));
        EXPECT_EQ(e.address, (Address{2, 280, 1, 0}));
        EXPECT_EQ(e.flags, 0x9F);

        // 32 bytes fill the block; the invalid pairs after them are not read.
        std::string hex;
        for (int i = 0; i < 32; ++i) hex += "A5";
        hex += std::string(n - hex.size(), 'Z');
        std::vector<std::uint8_t> block(32);
        HexBlockReader r(32);
        EXPECT_TRUE(r.take(hex, block.data()));
        EXPECT_EQ(block, std::vector<std::uint8_t>(32, 0xA5));
    }
}

TEST(HexBlockCodec, PairsAndBlocks) {
    EXPECT_EQ(parseHexPair("0a"), 10);
    EXPECT_EQ(parseHexPair("0A"), 10);
    EXPECT_EQ(parseHexPair("G0"), -1);
    EXPECT_EQ(parseHexPair("0\0"), -1);

    std::uint8_t dest[4] = {9, 9, 9, 9};
    HexBlockReader r(3);
    EXPECT_TRUE(r.take("0102", dest));
    EXPECT_TRUE(r.take("030405", dest));  // only one more byte fits
    EXPECT_TRUE(r.full());
    EXPECT_EQ(std::vector<int>(dest, dest + 4), (std::vector<int>{1, 2, 3, 9}));

    std::uint8_t d2[4] = {};
    HexBlockReader bad(4);
    // 01 is stored before the bad pair Z2 is met, so a failed call can leave bytes behind. The
    // reader then counts as full: the next call returns true but writes nothing.
    EXPECT_FALSE(bad.take("01Z2", d2));
    EXPECT_TRUE(bad.full()) << "an invalid pair closes the block";
    EXPECT_TRUE(bad.take("0303", d2));
    EXPECT_EQ(d2[0], 1);
    EXPECT_EQ(d2[1], 0);

    HexBlockReader odd(4);
    EXPECT_FALSE(odd.take("010", d2)) << "a single character at the end is invalid";
}

TEST(RealCodec, EncodeDecode) {
    std::uint8_t r[6];
    encodeReal(12.5, r);
    // 12.5 is 0.78125 * 2^4, so the first byte is 128 + 4 = 0x84. The top byte of the fraction
    // would be 0xC8, as 200 / 256 = 0.78125; its highest bit is implied and gives its place to the
    // sign, here 0, which leaves 0x48.
    EXPECT_EQ(std::vector<int>(r, r + 6), (std::vector<int>{0x84, 0, 0, 0, 0, 0x48}));
    EXPECT_EQ(decodeReal(r), 12.5);
    EXPECT_EQ(formatReal2(decodeReal(r)), "12.50");

    encodeReal(0.0, r);
    EXPECT_EQ(std::vector<int>(r, r + 6), (std::vector<int>(6, 0)));
    encodeReal(-1.0, r);
    EXPECT_EQ(r[0], 129);
    EXPECT_EQ(r[5], 0x80);
    EXPECT_EQ(decodeReal(r), -1.0);
    // The lower 13 bits of the fraction are dropped: 0.1 comes back a little
    // smaller, but still prints as 0.10.
    encodeReal(0.1, r);
    EXPECT_LT(decodeReal(r), 0.1);
    EXPECT_EQ(formatReal2(decodeReal(r)), "0.10");
    EXPECT_EQ(formatReal2(2.675), "2.67");  // as the standard formatted output rounds
}

TEST(RealCodec, ParseAcceptsDecimalsOnly) {
    // "inf", "nan" and "0x10" are forms that strtod accepts; here they read as 0, the last one
    // because the number ends at the x. An exponent without digits is dropped, so "1e" is 1.
    struct Case {
        const char* text;
        double want;
    } cases[] = {
        {"12.5", 12.5}, {"  -3", -3.0}, {"1e2", 100.0}, {"1e", 1.0},  {".5", 0.5},
        {"5.", 5.0},    {"inf", 0.0},   {"nan", 0.0},   {"0x10", 0.0}, {"", 0.0},
        {"abc", 0.0},   {"+2.5x", 2.5},
    };
    for (const auto& c : cases) EXPECT_EQ(parseReal(c.text), c.want) << c.text;
    EXPECT_TRUE(std::isinf(parseReal("1e999")));
}
