// New file reports: the location keys each message base format writes, the
// origin line text, the plain "Use Aka", two extra-byte blocks and an index
// in file order.
#include <gtest/gtest.h>

#include <fstream>

#include <algorithm>

#include "directory_roundtrip.hpp"
#include "ini/codecs.hpp"
#include "records/framework.hpp"
#include "records/sections.hpp"
#include "fixture.hpp"

using namespace fixture;

namespace {

// Builds report records at known byte offsets, exports them to INI text, imports text back, and
// compares whole files. reportSetup supplies the addresses and origins that the reports refer to
// by number, and goldenReports supplies four records that share it. The import tests patch a copy
// of those bytes, or read single offsets, to pin what a round trip changes. The last test runs
// both program binaries on random records and expects identical files. A ToolRun keeps one
// directory, so an export after an import reads what the import wrote.
constexpr std::size_t kReportSize = 2637;
// Offset of the first export system. Each slot takes 9 bytes, the address in 8 and the flags in
// the ninth, so slot 2 starts at 298 + 18 = 316.
constexpr std::size_t kSystems = 298;

// Slots 39 and 40 straddle the limit of "Use Aka": 39 is the last of the first 40 entries and can
// be selected, 40 is one too far. Only origins 3 and 20 have text, so origin 25 in a report points
// at an empty line.
SetupBuilder reportSetup() {
    SetupBuilder b;
    b.numberOfSystems(2).clearAddresses().address(0, "2:280/1").address(1, "2:280/1.5");
    b.address(39, "2:280/39").address(40, "21:1/100");
    b.clearOrigins().origin(3, "The third origin line").origin(20, "The last one");
    return b;
}

RecordBuilder goldenReports() {
    RecordBuilder b(kReportLayout, kReportSize);
    Bytes extraB(44);
    // The 44 bytes run from 0xFF down to 0xD4, all different, so a shifted or dropped byte shows.
    // At offset 2593 they end exactly at 2637, the record size.
    for (std::size_t i = 0; i < extraB.size(); ++i) extraB[i] = static_cast<std::uint8_t>(0xFF - i);
    b.add()
        .numbers("Groups", {1, 3, 4, 5, 200})
        .set("Format", 4)
        .set("Name", "c:\\msg\\squish\\newfiles")
        .set("Board", 7)
        .set("Echo tag", "NEWFILES")
        .set("Use Aka", 1)
        .set("Origin", 0)
        .set("Template", "NEWFILES")
        .set("From", "Joe Sysop")
        .set("To", "All")
        .set("Subject", "New \"files\" this week")
        .system(kSystems, 0, "2:280/5", 0x9F)
        .system(kSystems, 2, "3:3/3", 0x01)  // beyond "Number of systems"
        .raw(34, {0x01, 0x02, 0x03})
        .raw(2593, extraB);
    b.add().numbers("Groups", {0}).set("Format", 0).set("Board", 12).set("Origin", 3).set("Use Aka", 45).set("Inactive", 1);
    b.add()
        .numbers("Groups", {0})
        .set("Format", 2)
        .set("Name", "not written")
        .set("Board", 9)
        .set("Echo tag", "NOT WRITTEN")
        .set("Origin", 25)
        .system(kSystems, 1, "2:280/6.1", 0x20);
    // No "Groups" here, so the set is empty and its index entry prints as " #3".
    b.add().set("Format", 12).set("Use Aka", 40).set("Origin", 20);
    return b;
}

// An index entry is 35 bytes: a 32-byte group set, the inactive flag at 32 and the 16-bit record
// number at 33. A shorter tail is ignored.
std::vector<std::string> indexEntries(const Bytes& idx) {
    std::vector<std::string> v;
    for (std::size_t i = 0; i + 35 <= idx.size(); i += 35)
        v.push_back(ini::formatNumberSet(&idx[i]) + (idx[i + 32] ? " inactive" : "") + " #" +
                    std::to_string(ini::get16(&idx[i + 33])));
    return v;
}

}  // namespace

TEST(ReportExport, GoldenText) {
    for (int width : {0, 25}) {
        ToolRun run(reportSetup().bytes());
        RecordBuilder b = goldenReports();
        b.writeTo(run.dir, "REPORTS", reportIndex(b, {0, 1, 2, 3}));
        EXPECT_EQ(run.write(setup::exportOf<records::kReportSection>, width),
                  fixture::goldenText(width ? "reports-pretty.ini" : "reports.ini"));
        EXPECT_EQ(run.console.statuses, std::vector<std::string>{"Exporting New file reports configuration..."});
    }
}

TEST(ReportImport, GoldenTextComesBack) {
    ToolRun run(reportSetup().bytes());
    std::string text = fixture::goldenText("reports.ini");
    EXPECT_EQ(run.readBody(lf(text.substr(text.find('\n') + 1)), setup::importOf<records::kReportSection>), "[");
    EXPECT_EQ(run.logText(), "");
    // Location keys that the format does not write are lost, systems move
    // to the front and the slot beyond "Number of systems" is gone; a
    // "Use Aka" beyond the list (written empty) and AKA 40 both give 0.
    RecordBuilder want = goldenReports();
    Bytes expect = want.data();
    auto rec = [&](std::size_t n) { return expect.begin() + static_cast<std::ptrdiff_t>(n * kReportSize); };
    // Format 4 writes a name but no board, so board 7 comes back as 0.
    ini::put16(&*rec(0) + 194, 0);
    // Clears slot 2, bytes 316 to 324, which lies beyond the two systems of the setup.
    std::fill(rec(0) + kSystems + 18, rec(0) + kSystems + 27, 0);
    rec(1)[37] = 0;
    // Format 2 writes no location, so board, echo tag and name all go: 194 up to 237 + 61 = 298,
    // where the systems begin.
    std::fill(rec(2) + 194, rec(2) + 237 + 61, 0);
    // Slot 1 moves to the empty slot 0. The copy must come before the fill that clears its source.
    std::copy(rec(2) + kSystems + 9, rec(2) + kSystems + 18, rec(2) + kSystems);
    std::fill(rec(2) + kSystems + 9, rec(2) + kSystems + 18, 0);
    rec(3)[37] = 0;
    EXPECT_EQ(run.dir.read("REPORTS.ORV"), expect);
    EXPECT_EQ(indexEntries(run.dir.read("REPORTS.IDX")),
              (std::vector<std::string>{"1,3..5,200 #0", "0 inactive #1", "0 #2", " #3"}));
    EXPECT_EQ(run.console.statuses,
              (std::vector<std::string>{"Importing New file reports configurations...", "Indexing..."}));
}

TEST(ReportImport, LocationKeysUseAkaAndFlags) {
    ToolRun run(reportSetup().bytes());
    // Each "Groups" line starts a new record, even with a repeated or empty value, hence four
    // records.
    run.readBody("Format=(4)\n"  // before any record: lost
                   "Groups=7\nFormat=(2)\nName=\"path\"\nBoard=70000\nEcho tag=\"tag\"\n"
                   "Export system=2:280/9 SRPNPM\nExtraA=0A0B0C0D\nExtraB=EE\nExtraA=FF\n"
                   "Groups=7\nUse Aka=2:280/39\nOrigin=(300)\n"
                   "Groups=\nUse Aka=21:1/100\n"
                   "Groups=\nUse Aka=9:9/9\n", setup::importOf<records::kReportSection>);
    EXPECT_EQ(run.logText(), "");
    Bytes orv = run.dir.read("REPORTS.ORV");
    // Must stop the test on a wrong size, since the offsets below index straight into the buffer.
    ASSERT_EQ(orv.size(), 4 * kReportSize);
    auto rec = [&](std::size_t n) { return &orv[n * kReportSize]; };
    EXPECT_EQ(rec(0)[193], 2);
    EXPECT_EQ(ini::lpsText(rec(0) + 237, 60), "path") << "stored whatever the format";
    // Only the low 16 bits are kept: 70000 - 65536 = 4464.
    EXPECT_EQ(ini::get16(rec(0) + 194), 70000 & 0xFFFF);
    EXPECT_EQ(ini::lpsText(rec(0) + 196, 40), "TAG");
    EXPECT_EQ(rec(0)[kSystems + 8], 0x9F) << "every flag kept, not only the routing";
    EXPECT_EQ(Bytes(rec(0) + 34, rec(0) + 37), (Bytes{0x0A, 0x0B, 0x0C})) << "three bytes, then the block is full";
    EXPECT_EQ(rec(0)[2593], 0xEE) << "each block with its own counter";
    EXPECT_EQ(rec(1)[37], 39);
    // One byte holds the origin, so 300 becomes 44.
    EXPECT_EQ(rec(1)[38], 300 & 0xFF);
    EXPECT_EQ(rec(2)[37], 0) << "AKA 40 is not among the first 40 entries";
    EXPECT_EQ(rec(3)[37], 0) << "an unknown address selects the main address";
    // Equal group sets keep their file order: the index is the file order.
    EXPECT_EQ(indexEntries(run.dir.read("REPORTS.IDX")),
              (std::vector<std::string>{"7 #0", "7 #1", " #2", " #3"}));
    std::string text = run.write(setup::exportOf<records::kReportSection>);
    EXPECT_EQ(text.find("Name="), std::string::npos) << "*.MSG writes no location";
    EXPECT_NE(text.find("Export System=2:280/9 SRPNPM\r\n"), std::string::npos);
}

TEST(ReportImport, UnknownKeysAreLoggedWithoutRejecting) {
    ToolRun run(reportSetup().bytes());
    // A known key with an unusable value, "0X", is logged the same way as an unknown key.
    run.readBody("Colour=red\nGroups=1\nColour=blue\nExtraB=0X\n", setup::importOf<records::kReportSection>);
    EXPECT_EQ(run.logText(),
              "ERROR: Bad key: Colour , in line 1\n"
              "ERROR: Bad key: Colour , in line 3\n"
              "ERROR: Bad key: ExtraB , in line 4\n");
    EXPECT_EQ(run.dir.read("REPORTS.ORV").size(), kReportSize);
    // Past the 65,536th record a report is named by its groups.
    Bytes rec(kReportSize);
    // Bit n of the set stands for group n, lowest bit first: 0x3A is binary 00111010, bits 1, 3, 4
    // and 5.
    rec[0] = 0x3A;  // groups 1, 3, 4, 5
    EXPECT_EQ(records::keyText(records::kReportFile, rec.data()), "1,3..5");
}

namespace {

// Shared by the setup and the random records, because systems past the setup's number would not
// survive the round trip.
constexpr int kProgramSystems = 3;

}  // namespace

TEST(ReportPrograms, ExportThenImportRebuildsTheFilesByteForByte) {
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        for (bool pretty : {false, true}) {
            SCOPED_TRACE(std::string(bin) + (pretty ? " PRETTY" : ""));
            TempDir proc;
            reportSetup().processorDefaults().numberOfSystems(kProgramSystems).writeTo(proc);
            RecordBuilder b = randomReports(pretty ? 21 : 22, 300, kProgramSystems);
            Bytes idx = reportIndex(b, identity(b.count()));
            b.writeTo(proc, "REPORTS", idx);
            ASSERT_EQ(roundTrip(bin, proc, pretty), "");
            Bytes orv = proc.read("REPORTS.ORV");
            ASSERT_EQ(orv.size(), b.data().size());
            for (std::size_t k = 0; k < orv.size(); ++k)
                ASSERT_EQ(orv[k], b.data()[k]) << "REPORTS record " << k / kReportSize << " byte " << k % kReportSize;
            EXPECT_EQ(proc.read("REPORTS.IDX"), idx);
            EXPECT_FALSE(proc.exists("REPORTS.BRV")) << "a file the import would not change is left alone";
        }
    }
}
