// [Fileecho options]: the options, the 69-place key table and the reserved
// blocks that travel as hexadecimal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "fixture.hpp"
#include "golden_fixtures.hpp"
#include "setup_specs.hpp"
#include "setup/sections.hpp"

using fixture::Bytes;
using fixture::FieldSpec;
using fixture::ToolRun;
using fixture::SetupBuilder;

namespace {

// Checks how the Fileecho options section travels between the binary setup record and its text
// form. The tests build a record with SetupBuilder, export it through ToolRun or write a few lines
// by hand, import the text into a second record, and then look at the bytes, the log and the
// changed flag. sectionFields ties the keys to their byte ranges for the round trip, while the
// smaller tests pin down clamping, refusal and hex parsing. mainTailFixture feeds a comparison
// with golden files and is also handed to the test of the whole main configuration.
constexpr std::size_t kKeepDate = 14608;
constexpr std::size_t kCounters = 14873;
constexpr std::size_t kNumberOfSystems = 15118;
constexpr std::size_t kLongDescChar = 15119;
constexpr std::size_t kFilterLongDesc = 15120;
constexpr std::size_t kSpaces = 15455;
constexpr std::size_t kMaxLength = 15454;
constexpr std::size_t kMinHd = 15793;
constexpr std::size_t kMaxTic = 15521;
constexpr std::size_t kMaxPack = 16093;
constexpr std::size_t kAddTag = 15727;
constexpr std::size_t kFilter = 16019;
constexpr std::size_t kWidth = 16959;
constexpr std::size_t kInvExt = 16083;
constexpr std::size_t kTicSpecs = 9599;

// Position and length in bytes of one reserved range, together with the key its hex lines carry.
struct Block {
    const char* key;
    std::size_t offset, size;
};
// Several blocks touch a real field, so a size that is off by one would overlap it. The TIC
// archive specs fill 9599 to 9639 and NotUsedB starts at 9640; NotUsedF ends at 15726, right
// before the tag option at 15727. The letters skip from H to J.
constexpr Block kBlocks[] = {
    {"NotUsedA", 8120, 1321}, {"NotUsedB", 9640, 5},   {"NotUsedC", 12384, 580},
    {"NotUsedD", 15233, 64},  {"NotUsedE", 15421, 30}, {"NotUsedF", 15585, 142},
    {"NotUsedG", 15897, 61},  {"NotUsedH", 16087, 5},  {"NotUsedJ", 16218, 492},
    {"NotUsedK", 16960, 142},
};

// Builds the field list that the round trip uses to fill, scramble and compare records. Text sizes
// include the leading length byte, so the counters take 9 bytes for 8 characters. The three size
// limits start at 100 here, although an import also keeps a 0, which Clamps covers.
std::vector<FieldSpec> sectionFields() {
    std::vector<FieldSpec> f = {
        {.name = "Keep original file date", .offset = kKeepDate, .size = 1, .kind = FieldSpec::Flag},
        {.name = "Download counters", .offset = kCounters, .size = 9, .kind = FieldSpec::UpperText},
        {.name = "Update DESCRIPT.ION", .offset = 15127, .size = 1, .kind = FieldSpec::Flag},
        {.name = "Number of systems", .offset = kNumberOfSystems, .size = 1, .kind = FieldSpec::Opaque},
        {.name = "Inv. .?LO file ext.", .offset = kInvExt, .size = 4, .kind = FieldSpec::UpperText},
        {.name = "Dupe checking", .offset = 16092, .size = 1, .kind = FieldSpec::Opaque},
        {.name = "Sort by groups", .offset = 15420, .size = 1, .kind = FieldSpec::Flag},
        {.name = "Min HD space to import", .offset = kMinHd, .size = 2, .kind = FieldSpec::Number,
         .lo = 100, .hi = 65535},
        {.name = "Max TIC archive size", .offset = kMaxTic, .size = 2, .kind = FieldSpec::Number,
         .lo = 100, .hi = 65535},
        {.name = "Max size to pack", .offset = kMaxPack, .size = 2, .kind = FieldSpec::Number,
         .lo = 100, .hi = 65535},
        // A line feed cannot stand inside a line.
        {.name = "LongDesc character", .offset = kLongDescChar, .size = 1, .kind = FieldSpec::Number,
         .lo = 0, .hi = 255, .avoid = '\n'},
        {.name = "Filter LongDesc", .offset = kFilterLongDesc, .size = 1, .kind = FieldSpec::Opaque},
        {.name = "Filter ANSI", .offset = 14883, .size = 1, .kind = FieldSpec::Flag},
        {.name = "Spaces to indent", .offset = kSpaces, .size = 1, .kind = FieldSpec::Number, .lo = 0, .hi = 80},
        {.name = "One line LongDesc", .offset = 15121, .size = 1, .kind = FieldSpec::Flag},
        {.name = "Max length of LongDesc", .offset = kMaxLength, .size = 1, .kind = FieldSpec::Opaque},
        {.name = "Add tag to desc", .offset = kAddTag, .size = 1, .kind = FieldSpec::Number, .lo = 0, .hi = 4},
        {.name = "TIC archive specs", .offset = kTicSpecs, .size = 41, .kind = FieldSpec::UpperText},
        {.name = "LongDesc width", .offset = kWidth, .size = 1, .kind = FieldSpec::Number, .lo = 0, .hi = 215},
    };
    // The three strings lie back to back, 21 bytes apart: a length byte and room for 20
    // characters. They start at 16019, 16040 and 16061.
    for (int n = 0; n < 3; ++n)
        f.push_back({.name = "Filter string", .offset = kFilter + 21u * n, .size = 21, .kind = FieldSpec::Text});
    // The reserved blocks join the list as opaque bytes, so the round trip has to bring them back
    // through their hex lines like real options.
    for (const Block& b : kBlocks)
        f.push_back({.name = b.key, .offset = b.offset, .size = b.size, .kind = FieldSpec::Opaque});
    return f;
}

// What is left after one import: the resulting record, the lines logged on the way, and whether
// the run marked the setup as changed.
struct Imported {
    Bytes record;
    std::vector<std::string> log;
    bool changed;
};
// Imports a whole text that holds the section.
Imported importText(const Bytes& record, const std::string& text) {
    ToolRun run(record);
    EXPECT_TRUE(run.read(text, "Fileecho options", setup::importOf<setup::kFileechoOptionsSection>));
    EXPECT_EQ(run.stoppedAt(), "[") << "the reader must end at the next header";
    return {run.record(), run.logLines(), run.state.setupChanged};
}
// Imports the lines of body as the section.
Imported import(const Bytes& record, const std::string& body) {
    return importText(record, "[Fileecho options]\n" + body);
}

// Splits at CRLF and drops the separators. The last line must be closed by CRLF too. An empty line
// at the end shows up as a last empty element: "a", CRLF, CRLF gives "a" and "", which the hex
// line test relies on.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find("\r\n", start);
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

}  // namespace

// Exports a record, then imports the text into a copy whose section fields were scrambled with
// another seed. A field that the export leaves out or the import skips keeps its scrambled value
// and shows up as a difference. Bytes outside the section must survive as they were.
TEST(FileechoOptions, RoundTripKeepsOptionsAndReservedBlocks) {
    auto fields = sectionFields();
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        Bytes original = fixture::withTravellingValues(SetupBuilder().noise(seed).bytes(), fields, seed);
        // The second argument of write is the column width for keys: 0 puts "=" right after the
        // key, 25 pads the key with blanks first. The reader has to accept both forms.
        for (int pretty : {0, 25}) {
            ToolRun out(original);
            std::string text = out.write(setup::exportOf<setup::kFileechoOptionsSection>, pretty);
            auto r = importText(fixture::withScrambledFields(original, fields, seed + 1000), text);
            EXPECT_EQ(fixture::firstDifference(r.record, fixture::afterImport(original, fields), fields), "")
                << "seed " << seed << ", key width " << pretty;
            // The message after << is evaluated only when the check fails, so front() is not
            // reached with an empty log.
            EXPECT_TRUE(r.log.empty()) << r.log.front();
        }
    }
}

TEST(FileechoOptions, ReservedBlocksAsHexLines) {
    Bytes rec = SetupBuilder().noise(11).bytes();
    ToolRun run(rec);
    auto text = lines(run.write(setup::exportOf<setup::kFileechoOptionsSection>));
    // The comment line is the anchor for what follows: marker[1] is the first hex line, so the
    // checks below count lines from it. The ASSERT stops the test before a missing marker could be
    // dereferenced.
    auto marker = std::find(text.begin(), text.end(), ";!!!!!DON'T TOUCH THESE!!!!!");
    ASSERT_NE(marker, text.end());
    EXPECT_EQ(*(marker - 1), "") << "an empty line stands before the comment";
    // NotUsedA: 41 full lines of 32 bytes and one of 9.
    for (int i = 1; i <= 41; ++i) EXPECT_EQ(marker[i].size(), std::string("NotUsedA=").size() + 64);
    EXPECT_EQ(marker[42].size(), std::string("NotUsedA=").size() + 18);
    char first[3];
    // Two upper-case digits and the closing zero fill the three chars exactly.
    std::snprintf(first, sizeof first, "%02X", rec[8120]);
    // The key with its "=" takes 9 characters and the first byte 2 more, hence the 11 that are
    // compared.
    EXPECT_EQ(marker[1].substr(0, 11), std::string("NotUsedA=") + first);
    EXPECT_EQ(marker[43].substr(0, 9), "NotUsedB=");
    EXPECT_EQ(text.back(), "") << "the section ends with an empty line";
}

// Out-of-range numbers are pulled to the nearest limit without a log line. The three size keys
// have a gap in their range: 0 is kept, while 1 to 99 and negative numbers become 100. The
// one-byte fields turn negatives into 0. Filter LongDesc is the exception, for it keeps the low
// byte: 259 - 256 = 3.
TEST(FileechoOptions, Clamps) {
    struct Case {
        const char* line;
        std::size_t offset;
        // Bytes the field takes in the record, 1 or 2. It decides how the stored value is read
        // back below.
        int width;
        std::uint32_t want;
    } cases[] = {
        {"Min HD space to import=0", kMinHd, 2, 0},
        {"Min HD space to import=50", kMinHd, 2, 100},
        {"Min HD space to import=-7", kMinHd, 2, 100},
        {"Min HD space to import=70000", kMinHd, 2, 65535},
        {"Min HD space to import=100", kMinHd, 2, 100},
        {"Max TIC archive size=99", kMaxTic, 2, 100},
        {"Max size to pack=65536", kMaxPack, 2, 65535},
        {"Max size to pack=0", kMaxPack, 2, 0},
        {"Number of systems=300", kNumberOfSystems, 1, 255},  // the whole number, not its low bits
        {"Number of systems=-1", kNumberOfSystems, 1, 0},
        {"Number of systems=20", kNumberOfSystems, 1, 20},
        {"LongDesc width=216", kWidth, 1, 215},
        {"Spaces to indent=81", kSpaces, 1, 80},
        {"Max length of LongDesc=256", kMaxLength, 1, 255},
        {"Max length of LongDesc=-5", kMaxLength, 1, 0},
        {"Filter LongDesc=(259) x", kFilterLongDesc, 1, 3},  // no range check: the low byte
    };
    for (const auto& c : cases) {
        auto r = import(SetupBuilder().noise(5).bytes(), std::string(c.line) + "\n");
        // A one-byte field is read straight from the record. The others go through get16, so that
        // a wrong high byte shows as well.
        std::uint32_t got = c.width == 1 ? r.record[c.offset] : ini::get16(&r.record[c.offset]);
        EXPECT_EQ(got, c.want) << c.line;
        EXPECT_TRUE(r.log.empty()) << c.line << ": clamps are silent";
    }
}

// Covers a field that holds one character. The first character of the value counts ("~+" stores
// "~"), blanks in front of another character are skipped, and an empty value stores 0.
TEST(FileechoOptions, LongDescCharacter) {
    struct Case {
        const char* line;
        std::uint8_t want;
    } cases[] = {
        {"LongDesc character=~+", '~'},
        {"LongDesc character=", 0},
        {"LongDesc character=|", '|'},
        {"LongDesc character=   +", '+'},
        // Written as the space itself after "="; the line splitter would drop it.
        {"LongDesc character= ", ' '},
    };
    for (const auto& c : cases) {
        // The record starts with 'x', which none of the cases expects, so an import that leaves
        // the byte alone fails.
        auto r = import(SetupBuilder().u8(kLongDescChar, 'x').bytes(), std::string(c.line) + "\n");
        EXPECT_EQ(r.record[kLongDescChar], c.want) << c.line;
    }
    // Written and read back: 0 as an empty value (never a zero byte), a
    // space as the space right after "=".
    struct Stored {
        std::uint8_t c;
        const char* line;
    } stored[] = {{0, "LongDesc character=\r\n"}, {' ', "LongDesc character= \r\n"}, {'~', "LongDesc character=~\r\n"}};
    for (const auto& c : stored) {
        ToolRun run(SetupBuilder().u8(kLongDescChar, c.c).bytes());
        std::string text = run.write(setup::exportOf<setup::kFileechoOptionsSection>);
        EXPECT_NE(text.find(c.line), std::string::npos) << int(c.c);
        // Searches for the char '\0' and not for a string, which would be empty and found at once.
        EXPECT_EQ(text.find('\0'), std::string::npos) << int(c.c);
        // Reads the exported text into a record holding 'x', so the value must come from the text.
        // The blank is the delicate case: trimming the line end would turn it into an empty value
        // and store 0.
        EXPECT_EQ(importText(SetupBuilder().u8(kLongDescChar, 'x').bytes(), text).record[kLongDescChar], c.c);
    }
}

// This option is checked against 0 to 4 and not clamped: a refused number is logged and the old
// value stays. The number is cut to 16 bits before the check, so 65540 - 65536 = 4 passes, while
// -1 becomes 65535 and is refused.
TEST(FileechoOptions, AddTagToDesc) {
    struct Case {
        const char* value;
        std::uint8_t want;  // from a stored 2
        bool logged;
    } cases[] = {
        {"(4) Uploader as Sysop", 4, false},
        {"(0)", 0, false},
        {"(5) Uploader as fileecho", 2, true},  // has a label, but is refused
        {"(-1)", 2, true},
        {"(65540)", 4, false},  // taken as unsigned 16-bit
        {"Before", 0, false},
    };
    for (const auto& c : cases) {
        auto r = import(SetupBuilder().u8(kAddTag, 2).bytes(), std::string("Add tag to desc=") + c.value + "\n");
        EXPECT_EQ(r.record[kAddTag], c.want) << c.value;
        EXPECT_EQ(r.log.size(), c.logged ? 1u : 0u) << c.value;
        // Holds for the refused values too: meeting the key marks the setup as changed, whether or
        // not a byte was stored.
        EXPECT_TRUE(r.changed) << c.value;
    }
    // The export does not apply the import's limit. A stored 5 is written with its label, though
    // reading that line back would be refused. A number without a label leaves just the brackets
    // and a blank.
    ToolRun five(SetupBuilder().u8(kAddTag, 5).u8(kFilterLongDesc, 9).bytes());
    std::string text = five.write(setup::exportOf<setup::kFileechoOptionsSection>);
    EXPECT_NE(text.find("Add tag to desc=(5) Uploader as fileecho\r\n"), std::string::npos);
    EXPECT_NE(text.find("Filter LongDesc=(9) \r\n"), std::string::npos) << "outside the label table";
}

TEST(FileechoOptions, FilterStrings) {
    struct Case {
        const char* line;
        // The string that should receive the value, from 1 to 3; 0 means that none of them may
        // change.
        int slot;
        bool logged;
    } cases[] = {
        {"Filter string 2=\"---\"", 2, false},
        {"filter STRING 3=\"---\"", 3, false},
        {"Filter string 4=\"---\"", 0, true},
        {"Filter string=\"---\"", 0, true},
    };
    for (const auto& c : cases) {
        // Three different letters, so a value that lands in the wrong slot or spills into a
        // neighbour is noticed.
        Bytes before = SetupBuilder().filterString(1, "a").filterString(2, "b").filterString(3, "c").bytes();
        auto r = import(before, std::string(c.line) + "\n");
        for (int n = 1; n <= 3; ++n) {
            // The untouched slots keep their letter: n = 3 gives 'a' + 2, which is 'c'.
            std::string want = n == c.slot ? "---" : std::string(1, static_cast<char>('a' + n - 1));
            // Slot numbers start at 1 in the key but at 0 in the record, so string 2 is at 16019 +
            // 21 = 16040. Its first byte is the length and the characters follow.
            std::size_t off = kFilter + 21 * (n - 1);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.record[off + 1]), r.record[off]), want)
                << c.line << ", string " << n;
        }
        EXPECT_EQ(r.log.size(), c.logged ? 1u : 0u) << c.line;
        EXPECT_TRUE(r.changed);
    }
}

// Two results are told apart here. A key found in the table marks the setup as changed; a key this
// section cannot store is logged. The area keys do both, and an unknown key is logged without
// marking a change. Upper and lower case make no difference.
TEST(FileechoOptions, KeyTablePlaces) {
    struct Case {
        const char* line;
        bool changed, logged;
    } cases[] = {
        {"=anything", true, false},      // place 0, the empty key
        {"   ", true, false},            // spaces only: the empty key too
        {"Tag=FILES", true, true},       // a fileecho area key
        {"export system=2:280/1", true, true},
        {"Keep #=5", true, true},
        {"Add %=1.5", true, true},
        {"Extra=00", true, true},
        {"Colour=blue", false, true},    // in no place
        {"Keep original file date=Yes", true, false},
        {"NOTUSEDH=00", true, false},
    };
    for (const auto& c : cases) {
        Bytes before = SetupBuilder().noise(9).bytes();
        auto r = import(before, std::string(c.line) + "\n");
        EXPECT_EQ(r.changed, c.changed) << c.line;
        EXPECT_EQ(r.log.size(), c.logged ? 1u : 0u) << c.line;
        if (c.logged) {
            // A reported key must leave the record as it was, byte for byte, even when the changed
            // flag is set.
            EXPECT_EQ(fixture::firstDifference(r.record, before, {}), "") << c.line;
        }
    }
}

// The section's key table also holds the keys of a fileecho area, which
// the area's own table writes: every key of an exported [File echo] block
// is known here (it marks the record changed and is reported), so that a
// key added to the area block cannot be missed by this list.
TEST(FileechoOptions, KeyTableHoldsEveryKeyOfAFileechoArea) {
    std::vector<std::string> keys;
    bool inSection = false;
    for (const std::string& line : lines(fixture::goldenText("fileecho.ini"))) {
        // Each header line switches the flag on or off, so keys from other sections of the golden
        // file are not collected.
        if (!line.empty() && line[0] == '[') inSection = line == "[File echo]";
        const auto eq = line.find('=');
        if (!inSection || line.empty() || line[0] == ';' || eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        // The golden file may repeat a key in several areas or on several lines. It is tested
        // once, at its first appearance.
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    // Guards the loop below, which would pass without testing anything if the golden file were
    // read wrongly and gave no keys.
    ASSERT_GT(keys.size(), 40u);
    const Bytes before = SetupBuilder().noise(9).bytes();
    for (const std::string& key : keys) {
        auto r = import(before, key + "=1\n");
        EXPECT_TRUE(r.changed) << key;
        // Exactly one line also shows that no area key is taken for an option of this section,
        // since those are stored without a report.
        EXPECT_EQ(r.log.size(), 1u) << key;
    }
}

// Hex lines of one key continue where the previous one stopped, until the block is full or a bad
// pair closes it. For "01ZZ03" the 01 is stored, ZZ is logged, and both the 03 and the following
// line are ignored. Surplus bytes are dropped silently, and once the block is full even "ZZ" is
// not reported.
TEST(FileechoOptions, HexBlockLines) {
    struct Case {
        const char* body;
        std::vector<int> want;  // NotUsedB afterwards, from 11 22 33 44 55
        int logged;
    } cases[] = {
        {"NotUsedB=0102030405060708090A0B0C\n", {1, 2, 3, 4, 5}, 0},
        {"NotUsedB=01020\n", {1, 2, 0x33, 0x44, 0x55}, 1},  // the lone digit is a bad pair
        {"NotUsedB=0102\nNotUsedB=0304\n", {1, 2, 3, 4, 0x55}, 0},
        {"NotUsedB=01ZZ03\nNotUsedB=0404\n", {1, 0x22, 0x33, 0x44, 0x55}, 1},  // a bad pair closes it
        {"NotUsedB=0102030405\nNotUsedB=ZZ\n", {1, 2, 3, 4, 5}, 0},  // full: later lines are skipped
        {"NotUsedB=aBcD\n", {0xAB, 0xCD, 0x33, 0x44, 0x55}, 0},
    };
    for (const auto& c : cases) {
        Bytes before = SetupBuilder().raw(9640, {0x11, 0x22, 0x33, 0x44, 0x55}).bytes();
        auto r = import(before, c.body);
        EXPECT_EQ(std::vector<int>(r.record.begin() + 9640, r.record.begin() + 9645), c.want) << c.body;
        EXPECT_EQ(static_cast<int>(r.log.size()), c.logged) << c.body;
        // 9645 is the first byte after the five of NotUsedB, so twelve bytes of input must not run
        // over into it.
        EXPECT_EQ(r.record[9645], before[9645]) << "nothing past the block";
    }
}

namespace {

// A small configuration: everything not named here is zero.
Bytes mainTailFixture() {
    SetupBuilder b;
    // 0x1105 sets bits 0, 2, 8 and 12. Since the text does not carry bit 12, the golden test puts
    // it into the target record before reading back.
    b.u16(15079, 0x1105)  // +ALL, PASSWORD, PACK, and bit 12, which is not exported
        .u8(14611, 1)
        .u8(15081, 1)
        .groupSet(15082, {1, 3, 4, 5, 200})
        .recognitionString(1, "AreaFix")
        .recognitionString(2, "FileFix")
        .recognitionString(4, "  Allfix  ")
        .recognitionString(5, "ORVANE")
        .str(7796, 60, "files@example.org")
        .str(7857, 60, "C:\\MAIL\\IN")
        .str(7918, 60, "C:\\MAIL\\OUT")
        .str(8041, 3, "IN")
        .str(8115, 3, "OUT")
        .u8(8051, 3)
        .u8(8050, 1)
        .u8(8049, 16)
        .u8(8114, 14)
        .u8(8040, 3)
        .u8(8119, 1)
        .str(8052, 30, "orvane");
    const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                            "July",    "August",   "September", "October", "November"};
    // Eleven names for twelve months: the last one stays empty, so the golden file also shows an
    // empty name.
    for (int m = 0; m < 11; ++m) b.monthName(m, months[m]);
    const char* days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    for (int d = 0; d < 7; ++d) b.dayName(d, days[d]);
    // Slot 2 is left free on purpose of the read-back: the text cannot keep the gap, and
    // README.TXT moves up from slot 3 to slot 2.
    b.excludeFile(0, "*.BBS").excludeFile(1, "FILES.*").excludeFile(3, "README.TXT");
    // The three single bytes in NotUsedA test the line breaks: offset 0 opens the first hex line,
    // offset 33 is the second byte of the second line (32 + 1), and offset 1320 is the last byte
    // of the short line. Filter string 2 stays empty between two filled ones.
    b.u8(kKeepDate, 1)
        .str(kCounters, 8, "[DL]")
        .u8(kNumberOfSystems, 10)
        .str(kInvExt, 3, "ZLO")
        .u8(16092, 5)
        .u16(kMinHd, 500)
        .u16(kMaxTic, 1024)
        .u8(15420, 1)
        .str(kTicSpecs, 40, "TIC*.ZIP")
        .u8(kLongDescChar, '+')
        .u8(kWidth, 45)
        .u8(kSpaces, 31)
        .u8(14883, 1)
        .u8(kFilterLongDesc, 9)  // outside the label table
        .u8(kMaxLength, 255)
        .u8(kAddTag, 1)
        .filterString(1, "---")
        .filterString(3, "==")
        .u8(8120, 0xDE)
        .u8(8120 + 33, 0xAD)
        .u8(8120 + 1320, 0xFF)
        .raw(9640, {1, 2, 3, 4, 5});
    return b.bytes();
}

}  // namespace

// The last seven sections of the main configuration, as the export writes
// them one after the other.
TEST(SetupGolden, AreaManagerToFileechoOptions) {
    for (auto [pretty, file] : {std::pair{0, "main-tail.ini"}, std::pair{25, "main-tail-pretty.ini"}}) {
        ToolRun run(mainTailFixture());
        std::string text;
        // The order of the writers is part of the expected text, because their output is joined
        // without sorting.
        for (auto* writer : {setup::exportOf<setup::kAreaManagerOptionsSection>, setup::exportOf<setup::kRecognitionStringsSection>, setup::exportOf<setup::kInternetSection>,
                             setup::exportOf<setup::kMonthsSection>, setup::exportOf<setup::kDaysSection>, setup::exportOf<setup::kExcludeFilesSection>,
                             setup::exportOf<setup::kFileechoOptionsSection>})
            text += run.write(writer, pretty);
        EXPECT_EQ(text, fixture::goldenText(file)) << file;

        // Read back into a record that holds only the bit the file does not
        // carry, the file gives the fixture again, with the exclude list packed.
        ToolRun back(SetupBuilder().u16(15079, 0x1000).bytes());
        std::string in = fixture::goldenText(file);
        // All seven readers work on the same run, so the record fills up section by section. Each
        // gets the whole file and finds its part by the section name.
        back.read(in, "Area manager options", setup::importOf<setup::kAreaManagerOptionsSection>);
        back.read(in, "Area manager recognition strings", setup::importOf<setup::kRecognitionStringsSection>);
        back.read(in, "Internet", setup::importOf<setup::kInternetSection>);
        back.read(in, "Months", setup::importOf<setup::kMonthsSection>);
        back.read(in, "Days", setup::importOf<setup::kDaysSection>);
        back.read(in, "Exclude files", setup::importOf<setup::kExcludeFilesSection>);
        back.read(in, "Fileecho options", setup::importOf<setup::kFileechoOptionsSection>);
        Bytes want = mainTailFixture();
        // Exclude entries are 13 bytes each from 14613. This copies slot 3 (14652) to slot 2
        // (14639), and the next line clears slot 3. The copy has to come first, or the name would
        // be lost.
        std::copy_n(want.begin() + 14613 + 3 * 13, 13, want.begin() + 14613 + 2 * 13);
        std::fill_n(want.begin() + 14613 + 3 * 13, 13, 0);
        EXPECT_EQ(fixture::firstDifference(back.record(), want, {}), "") << file;
        EXPECT_TRUE(back.logLines().empty()) << file;
    }
}

TEST(FileechoOptions, ProgressTexts) {
    ToolRun run;
    // The argument is evaluated before read is entered, so the export's status text comes before
    // the import's on the shared console.
    run.read(run.write(setup::exportOf<setup::kFileechoOptionsSection>), "Fileecho options", setup::importOf<setup::kFileechoOptionsSection>);
    EXPECT_EQ(run.console.statuses, (std::vector<std::string>{"Exporting Fileecho area configuration...",
                                                              "Importing Fileecho area configuration..."}));
}

const std::vector<FieldSpec>& fixture::specs::fileechoOptions() {
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid and callers need not care about the order in which test files are initialised.
    static const std::vector<FieldSpec> f = sectionFields();
    return f;
}

// The whole-category test copies from this record the bytes that differ from an empty one. A value
// equal to the empty record's therefore does not carry over there.
fixture::Bytes fixture::golden::mainTail() { return mainTailFixture(); }
