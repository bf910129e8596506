// Hatch entries: the weekday mask in both directions, upper-cased names and
// their index.
#include <gtest/gtest.h>

#include <fstream>

#include "directory_roundtrip.hpp"
#include "ini/codecs.hpp"
#include "records/sections.hpp"
#include "fixture.hpp"

using namespace fixture;

namespace {

// Ends the 4-byte tail that starts at offset 238, so record n begins at n * 242 in HATCH.ORV.
constexpr std::size_t kHatchSize = 242;

// The records are stored out of name order (NODELIST, ALPHA, ZED), so a test can tell index order
// from file order. Days 0x22 sets bits 1 and 5, Monday and Friday.
RecordBuilder goldenHatches() {
    RecordBuilder b(kHatchLayout, kHatchSize);
    b.add()
        .set("Name", "NODELIST")
        .set("Spec", "c:\\nodelist\\nodelist.z*")
        .set("Replace", "NODELIST.Z*")
        .set("Magic", "NODELIST")
        .set("Desc", "The weekly \"nodelist\" diff")
        .set("Days", 0x22)
        .set("Always", 1)
        .raw(238, {0xDE, 0xAD, 0x00, 0x01});
    // 0x81 holds the every-day bit and the Sunday bit together, a mask that cannot survive a trip
    // through text.
    b.add().set("Name", "ALPHA").set("Spec", "a.zip").set("Days", 0x81);
    b.add().set("Name", "ZED").set("Days", 0).set("Always", 7);
    return b;
}

// Renders each 43-byte index entry as "NAME #n": a length byte and up to 40 characters, then the
// 16-bit record number at offset 41. Trailing bytes too few for a whole entry are ignored.
std::vector<std::string> indexNames(const Bytes& idx) {
    std::vector<std::string> v;
    for (std::size_t i = 0; i + 43 <= idx.size(); i += 43)
        v.push_back(std::string(ini::lpsText(&idx[i], 40)) + " #" + std::to_string(ini::get16(&idx[i + 41])));
    return v;
}

}  // namespace

TEST(HatchExport, GoldenText) {
    for (int width : {0, 25}) {
        ToolRun run;
        RecordBuilder b = goldenHatches();
        b.writeTo(run.dir, "HATCH", hatchIndex(b, {1, 0, 2}));
        EXPECT_EQ(run.write(setup::exportOf<records::kHatchSection>, width),
                  fixture::goldenText(width ? "hatch-pretty.ini" : "hatch.ini"));
        EXPECT_EQ(run.console.statuses, std::vector<std::string>{"Exporting Hatch configuration..."});
    }
}

TEST(HatchImport, GoldenTextComesBackByteForByte) {
    ToolRun run;
    std::string text = fixture::goldenText("hatch.ini");
    // The first line of the golden text is dropped and its CRs removed before reading; the reader
    // is expected to stop on "[".
    EXPECT_EQ(run.readBody(lf(text.substr(text.find('\n') + 1)), setup::importOf<records::kHatchSection>), "[");
    EXPECT_EQ(run.logText(), "");
    // In index order; the every-day mask with Sunday set comes back as the
    // every-day bit alone, "Always" 7 as 1.
    RecordBuilder b = goldenHatches();
    Bytes want;
    for (int n : {1, 0, 2}) {
        Bytes r = b.record(static_cast<std::size_t>(n));
        want.insert(want.end(), r.begin(), r.end());
    }
    // Days sits at offset 236 and Always at 237. ALPHA now comes first, so its mask is at 236; ZED
    // is third, so its flag is at 2 * 242 + 237 = 721.
    want[236] = 0x80;
    want[2 * kHatchSize + 237] = 1;
    EXPECT_EQ(run.dir.read("HATCH.ORV"), want);
    EXPECT_EQ(indexNames(run.dir.read("HATCH.IDX")),
              (std::vector<std::string>{"ALPHA #0", "NODELIST #1", "ZED #2"}));
    EXPECT_EQ(run.console.statuses,
              (std::vector<std::string>{"Importing Hatch configurations...", "Indexing/sorting..."}));
}

// Bit 0 is Sunday and bit 6 Saturday, so 0x14 (bits 2 and 4) gives "--T-T--". Bit 7 means every
// day and overrides the others; 0x7F yields the same text.
TEST(WeekdayMask, Text) {
    struct Case {
        std::uint8_t mask;
        const char* text;
    } cases[] = {
        {0x00, "-------"}, {0x22, "-M---F-"}, {0x41, "S-----S"}, {0x7F, "SMTWTFS"},
        {0x80, "SMTWTFS"}, {0x81, "SMTWTFS"}, {0x14, "--T-T--"},
    };
    for (const auto& c : cases) EXPECT_EQ(records::weekdayText(c.mask), c.text) << int(c.mask);
}

// Position decides the day, not the letter: anything but '-' sets the bit, so "X-----Y" is 1 + 64
// = 65. All seven days collapse to 128 rather than 127. An eighth mark also gives 128, a ninth is
// ignored, and missing positions count as unset.
TEST(WeekdayMask, Reading) {
    struct Case {
        const char* text;
        int mask;
    } cases[] = {
        {"S-----S", 65},   {"X-----Y", 65},   {"smtwtfs", 128},  {"SMTWTFS", 128},
        {"", 0},           {"--------X", 0},  {"-------X", 128}, {"-M---F-", 34},
        {"SMTWTF", 63},    {"-------", 0},    {"S", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(records::parseWeekdays(c.text), c.mask) << c.text;
}

TEST(HatchImport, NamesExtraAndUnknownKeys) {
    ToolRun run;
    const std::string forty(40, 'Q');
    run.readBody("Name=\"" + forty + "\"\n" + "Name=\"qq\"\nColour=blue\n" + "Name=\"\"\nSpec=\"nameless\"\n" +
                       "Name=\"" + forty.substr(0, 39) + "\"\nExtra=01020304050607080910\n" + "Name=\"a\"\n", setup::importOf<records::kHatchSection>);
    // An unknown key is logged and its entry still written.
    EXPECT_EQ(run.logText(), "ERROR: Bad key: Colour , in line 3\n");
    Bytes orv = run.dir.read("HATCH.ORV");
    // Each of the five Name lines starts a record, even the empty one.
    ASSERT_EQ(orv.size(), 5 * kHatchSize);
    EXPECT_EQ(ini::lpsText(&orv[0], 40), forty) << "kept whole";
    EXPECT_EQ(ini::lpsText(&orv[kHatchSize], 40), "QQ") << "upper-cased";
    // Extra supplies ten bytes, but only the first four fit the tail at 238 to 241.
    EXPECT_EQ(Bytes(orv.begin() + 3 * kHatchSize + 238, orv.begin() + 4 * kHatchSize), (Bytes{1, 2, 3, 4}));
    // By the upper-case text, a name before any longer name it begins; the
    // nameless entry is left out and the ones after it keep their numbers.
    EXPECT_EQ(indexNames(run.dir.read("HATCH.IDX")),
              (std::vector<std::string>{"A #4", "QQ #1", forty.substr(0, 39) + " #3", forty + " #0"}));
}


TEST(HatchPrograms, ExportThenImportRebuildsTheFilesByteForByte) {
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        for (bool pretty : {false, true}) {
            SCOPED_TRACE(std::string(bin) + (pretty ? " PRETTY" : ""));
            TempDir proc;
            SetupBuilder().processorDefaults().writeTo(proc);
            RecordBuilder b = randomHatches(pretty ? 3 : 4, 300);
            // Import writes records in index order and renumbers them, so the files can only match
            // if the index already lists the records in stored order.
            Bytes idx = hatchIndex(b, identity(b.count()));
            b.writeTo(proc, "HATCH", idx);
            ASSERT_EQ(roundTrip(bin, proc, pretty), "");
            Bytes orv = proc.read("HATCH.ORV");
            ASSERT_EQ(orv.size(), b.data().size());
            // Comparing byte by byte lets a failure name its place: offset 500 is record 2, byte
            // 16. The size check above keeps both reads in range.
            for (std::size_t k = 0; k < orv.size(); ++k)
                ASSERT_EQ(orv[k], b.data()[k]) << "HATCH record " << k / kHatchSize << " byte " << k % kHatchSize;
            EXPECT_EQ(proc.read("HATCH.IDX"), idx);
            EXPECT_FALSE(proc.exists("HATCH.BRV")) << "a file the import would not change is left alone";
        }
    }
}

// A name whose length byte claims more than the 40 characters of its room
// is written with the 40, never with the length byte of "Spec" after it.
TEST(HatchExport, AnOverlongNameStopsAtItsRoom) {
    ToolRun run;
    RecordBuilder b(kHatchLayout, kHatchSize);
    // The raw write must follow set, which stores the true length 40. Read as 41, the name would
    // take in byte 41, the length 5 of "s.zip".
    b.add().set("Name", std::string(40, 'N')).set("Spec", "s.zip").raw(0, {41});
    b.writeTo(run.dir, "HATCH", hatchIndex(b, {0}));
    const std::string text = run.write(setup::exportOf<records::kHatchSection>);
    EXPECT_NE(text.find("Name=\"" + std::string(40, 'N') + "\"\r\n"), std::string::npos) << text;
}
