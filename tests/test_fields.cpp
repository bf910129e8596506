// The declarative field tables: one table drives the writer and the reader.
#include <gtest/gtest.h>

#include <cstring>

#include "fixture.hpp"
#include "ini/fields.hpp"

using namespace ini;
using fixture::crlf;

namespace {

// Runs made-up INI lines and a made-up 64-byte record through one field table in both directions.
// Import goes through a local helper that feeds each line to a FieldReader over a copy of the
// record, while export calls writeFields on the same table, so a row has to hold for both. The
// tests pin down which number a clamp sees, that an exported record imports back byte for byte,
// and how strings, hex blocks and reals treat input that is too long, invalid or out of range.
constexpr Label kStyles[] = {{0, "FrontDoor"}, {1, "D'Bridge"}};

// A made-up record of 64 bytes.
constexpr Field kTable[] = {
    {.key = "Style", .offset = 0, .codec = Codec::Enum, .labels = kStyles},
    {.key = "Age", .offset = 1, .codec = Codec::Unsigned, .width = 1, .clamp = true,
     .clampOn = ClampOn::Low16, .lo = 0, .hi = 255},
    {.key = "Hold", .offset = 2, .codec = Codec::Unsigned, .width = 2, .clamp = true,
     .clampOn = ClampOn::Low16, .lo = 0, .hi = 365},
    {.key = "Keep", .offset = 4, .codec = Codec::Unsigned, .width = 1, .clamp = true,
     .clampOn = ClampOn::Narrowed, .lo = 1, .hi = 99},
    {.key = "Prio", .offset = 5, .codec = Codec::Signed, .width = 1, .clamp = true,
     .clampOn = ClampOn::Parsed, .lo = -31, .hi = 31},
    {.key = "Debug", .offset = 6, .codec = Codec::Bit, .width = 4, .mask = 0x80000000u},
    {.key = "Name", .offset = 10, .codec = Codec::String, .width = 10, .cap = 4, .upper = true},
    {.key = "Blob", .offset = 21, .codec = Codec::Hex, .width = 3},
    {.key = "Cost", .offset = 24, .codec = Codec::Real, .width = 6, .clamp = true, .lo = 0,
     .hi = 1000},
};

// The record is taken by value and returned, so bytes that no line sets keep what the caller
// passed in. One FieldReader serves the whole text, which lets a Blob run on over several lines;
// the next call starts afresh.
std::array<std::uint8_t, 64> read(std::string_view text, std::array<std::uint8_t, 64> rec,
                                  fixture::TempDir& dir, unsigned* logged = nullptr) {
    fixture::StringFile in{std::string(text)};
    IniReader r(in, nullptr);
    Log log(platform::realFileSystem(), dir.file("ZUTRA.LOG"));
    FieldReader fr(kTable, log);
    // The texts hold no section header, so the loop relies on atHeader() also being true at the
    // end of the input.
    for (r.next(); !r.atHeader(); r.next()) {
        if (const Field* f = fr.find(r)) fr.store(*f, r, rec.data());
        else log.badKey(r);
    }
    if (logged) *logged = log.entries();
    return rec;
}

}  // namespace

// The clampOn modes differ in the number that is held against lo and hi. Keep=257 tells them
// apart: narrowed to one byte it is 1 and stays 1, whereas clamping 257 itself would give 99.
TEST(FieldTable, ClampsSeeTheNumberTheirRowSays) {
    fixture::TempDir dir;
    struct Case {
        const char* line;
        std::size_t offset;
        int width;
        std::int64_t want;
    } cases[] = {
        {"Age=65537", 1, 1, 1},    // low 16 bits (1), then clamped
        {"Age=-5", 1, 1, 0},
        {"Hold=400", 2, 2, 365},
        {"Hold=70000", 2, 2, 365}, // 4464 in the low 16 bits
        {"Hold=65535", 2, 2, 0},   // -1 in the low 16 bits
        {"Keep=257", 4, 1, 1},     // narrowed to 1 first, within 1..99
        {"Keep=0", 4, 1, 1},
        {"Prio=40", 5, 1, 31},
        {"Prio=-5", 5, 1, 0xFB},
        {"Style=(7) Unknown", 0, 1, 7},  // no range check on enumerations
    };
    for (const auto& c : cases) {
        auto rec = read(std::string(c.line) + "\n", {}, dir);
        // The bytes are unsigned, so a stored -5 compares as 0xFB.
        std::int64_t got = c.width == 1 ? rec[c.offset] : get16(&rec[c.offset]);
        EXPECT_EQ(got, c.want) << c.line;
    }
}

TEST(FieldTable, WriterAndReaderAgree) {
    fixture::TempDir dir;
    std::array<std::uint8_t, 64> rec{};
    rec[0] = 9;  // outside the label table: written with an empty label
    rec[1] = 30;
    put16(&rec[2], 14);
    rec[4] = 5;
    rec[5] = static_cast<std::uint8_t>(-3);
    // Debug owns the top bit only; the low bit is there to show that it does not reach the text.
    put32(&rec[6], 0x80000001u);
    rec[10] = 3;
    std::memcpy(&rec[11], "ABC", 3);
    rec[21] = 0x01, rec[22] = 0xFE, rec[23] = 0x7F;
    encodeReal(12.5, &rec[24]);

    IniWriter w(nullptr, 0);
    writeFields(w, kTable, rec.data());
    EXPECT_EQ(w.text(), crlf("Style=(9) \n"
                             "Age=30\n"
                             "Hold=14\n"
                             "Keep=5\n"
                             "Prio=-3\n"
                             "Debug=Yes\n"
                             "Name=\"ABC\"\n"
                             "Blob=01FE7F\n"
                             "Cost=12.50\n"));
    // The comparison covers all 64 bytes, so what the text cannot carry must already be equal
    // here: zeros, and the low bit beside Debug.
    std::array<std::uint8_t, 64> back{};
    put32(&back[6], 1);  // a bit the table does not own keeps its value
    back = read(w.text(), back, dir);
    EXPECT_EQ(back, rec);
}

TEST(FieldTable, StringsHexBlocksAndReals) {
    fixture::TempDir dir;
    std::array<std::uint8_t, 64> rec{};
    // Fills the length byte and all ten characters of Name, so a write past the fourth character
    // would show.
    std::memset(&rec[10], 'z', 11);
    unsigned logged = 0;
    // Blob has room for three bytes: 01 and 02 come from the first line, 03 from the second, and
    // 04 is dropped without a log entry.
    rec = read("Name=\"abcdef\"\nBlob=0102\nBlob=0304\nCost=-7\n", rec, dir, &logged);
    EXPECT_EQ(rec[10], 4) << "import capacity 4";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&rec[11]), 4), "ABCD");
    EXPECT_EQ(rec[15], 'z') << "bytes past the import capacity keep their value";
    EXPECT_EQ(rec[21], 1);
    EXPECT_EQ(rec[22], 2);
    EXPECT_EQ(rec[23], 3) << "a block continues on the next line of its key";
    EXPECT_EQ(decodeReal(&rec[24]), 0.0) << "negative amounts become 0";
    EXPECT_EQ(logged, 0u);

    // Starts from a zeroed record, so byte 22 stays 0 only if neither the 02 after XY nor the
    // second line is stored.
    rec = read("Blob=01XY02\nBlob=0505\n", {}, dir, &logged);
    EXPECT_EQ(logged, 1u) << "an invalid pair is logged once";
    EXPECT_EQ(rec[21], 1);
    EXPECT_EQ(rec[22], 0) << "after an invalid pair the block takes nothing more";
}
