// Groups: the exported text of a small fixture and where groups differ from
// fileecho areas (record start, uplink labels, "Use aka", slot room, index).
#include <gtest/gtest.h>

#include <fstream>

#include "ini/codecs.hpp"
#include "records/sections.hpp"
#include "fixture.hpp"

using namespace fixture;

namespace {

// Runs groups through the same import and export as the areas and checks the places where their
// rules differ. One fixture of three groups serves both directions: it is exported and compared
// with a stored text, and that text is imported and compared with the fixture's bytes. The other
// tests import short texts and look at fixed offsets in GRPFILE.ORV and GRPFILE.IDX. The record
// size stays the same whatever number of systems the setup gives, so one constant serves them all.
constexpr std::size_t kGroupSize = 2561;

SetupBuilder groupSetup(std::uint8_t systems) {
    SetupBuilder b;
    // Clears the address and uplink lists before filling them, so that an entry not named here is
    // known to be empty. The golden text and the uplink number 21 depend on that.
    b.numberOfSystems(systems).clearAddresses().address(0, "2:280/1").address(1, "2:280/1.5");
    b.address(40, "21:1/100").clearUplinks().uplink(1, "2:280/100").uplink(20, "1:1/1.1");
    return b;
}

RecordBuilder goldenGroups() {
    RecordBuilder b(kGroupLayout, kGroupSize);
    // File order is 7, 2, 3, deliberately not sorted, so that a mix-up of file order and index
    // order shows in both golden tests.
    b.add()
        .set("Group", 7)
        .set("Name", "Nodelists")
        .set("Mask", "NODE*")
        .set("Options2", 0x0011)  // Unique, Add BBS
        .set("BBS mask", 32000)
        .set("Uplink", 20)
        .set("Desc", "Nodelist files")
        .set("Use aka", 1)
        .set("Options", 0x0041)
        .set("Keep #", 3)
        .set("Convert", 5)
        .amount("Add %", 5000)
        .system(240, 0, "2:280/7", 0x01);
    b.add().set("Group", 2).set("Name", "Anyone's").set("Uplink", 0).set("Use aka", 255);
    // Uplink 21 has no entry in groupSetup, which fills 1 and 20 only. The number must still
    // survive the export and the import.
    b.add().set("Group", 3).set("Name", "Lost uplink").set("Uplink", 21);
    return b;
}

}  // namespace

TEST(GroupExport, GoldenText) {
    ToolRun run(groupSetup(1).bytes());
    RecordBuilder b = goldenGroups();
    b.writeTo(run.dir, "GRPFILE", groupIndex(b, {1, 2, 0}));
    EXPECT_EQ(run.write(setup::exportOf<records::kGroupSection>), fixture::goldenText("groups.ini"));
    EXPECT_EQ(run.console.statuses, std::vector<std::string>{"Exporting Groups configuration..."});
}

TEST(GroupImport, GoldenTextComesBackByteForByte) {
    ToolRun run(groupSetup(1).bytes());
    std::string text = fixture::goldenText("groups.ini");
    // Cuts off the first line, the section header, because readBody takes only what follows it.
    run.readBody(lf(text.substr(text.find('\n') + 1)), setup::importOf<records::kGroupSection>);
    EXPECT_EQ(run.logText(), "");
    RecordBuilder b = goldenGroups();
    // Exported in index order: groups 2, 3, 7.
    Bytes want = b.record(1);
    for (int n : {2, 0}) {
        Bytes r = b.record(static_cast<std::size_t>(n));
        want.insert(want.end(), r.begin(), r.end());
    }
    EXPECT_EQ(run.dir.read("GRPFILE.ORV"), want);
    EXPECT_EQ(run.console.statuses,
              (std::vector<std::string>{"Importing Group configurations...", "Indexing/sorting..."}));
}

TEST(GroupImport, GroupNumberNameMaskAndClamps) {
    ToolRun run(groupSetup(0).bytes());
    run.readBody("Group=256\nName=\"Mixed Case\"\nMask=\"file*\"\nBBS mask=40000\nMax size=70000\n"
                   "Group=300\nName=\"second\"\nBBS mask=-4\n"
                   "Group=44\nName=\"third\"\n", setup::importOf<records::kGroupSection>);
    Bytes orv = run.dir.read("GRPFILE.ORV");
    ASSERT_EQ(orv.size(), 3 * kGroupSize);
    // The two kinds of numbers are treated differently: a group number loses its high bits, so 256
    // becomes 0 and 300 becomes 44, while BBS mask and Max size are limited to their range, 40000
    // to 32000 and -4 to 0.
    EXPECT_EQ(orv[110], 0) << "256: the low 8 bits";
    EXPECT_EQ(orv[kGroupSize + 110], 44) << "300: the low 8 bits, no clamp";
    EXPECT_EQ(std::string(orv.begin() + 2536, orv.begin() + 2546), "Mixed Case");
    // The mask is stored in upper case, while the name above keeps its case.
    EXPECT_EQ(std::string(orv.begin() + 1, orv.begin() + 6), "FILE*");
    EXPECT_EQ(ini::get16(&orv[219]), 32000);
    EXPECT_EQ(ini::get16(&orv[213]), 65535);
    EXPECT_EQ(ini::get16(&orv[kGroupSize + 219]), 0);
    // Groups 0, 44 ("second"), 44 ("third"): equal numbers in file order.
    Bytes idx = run.dir.read("GRPFILE.IDX");
    ASSERT_EQ(idx.size(), 3 * 71u);
    std::vector<int> numbers;
    for (std::size_t i = 0; i < idx.size(); i += 71) numbers.push_back(ini::get16(&idx[i + 69]));
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2}));
}

TEST(GroupImport, UseAkaRule) {
    struct Case {
        const char* line;  // after "Group=1", "Name=..."
        int want;          // -1: the group is rejected
    } cases[] = {
        {"", 0},  // no "Use aka": the main address of the cleared record
        {"Use aka=", 0},
        {"Use aka=Aka Matching", 255},
        {"Use aka=aka matching", 255},
        {"Use aka=2:280/1.5", 1},
        {"Use aka=21:1/100", 40},
        {"Use aka=9:9/9", -1},
    };
    // The "Use aka" text is the third line of each body, which is where the log places the error.
    // An address not found rejects the group here, while a fileecho area takes 255 for it.
    for (const auto& c : cases) {
        ToolRun run(groupSetup(0).bytes());
        run.readBody(std::string("Group=1\nName=\"G\"\n") + c.line + "\n", setup::importOf<records::kGroupSection>);
        Bytes orv = run.dir.read("GRPFILE.ORV");
        if (c.want < 0) {
            EXPECT_TRUE(orv.empty()) << c.line;
            EXPECT_EQ(run.logText(), "ERROR: Bad key: Use aka , in line 3\n"
                                     "SERIOUS ERROR: Record not written! -> G\n");
        } else {
            ASSERT_EQ(orv.size(), kGroupSize) << c.line;
            EXPECT_EQ(orv[185], c.want) << c.line;
            EXPECT_EQ(run.logText(), "") << c.line;
        }
    }
}

// N limits groups only on export. The record has room for more slots than N, so the import keeps
// all eight systems, whereas an area with N = 3 drops the fourth.
TEST(GroupImport, SlotsRestartPerGroupAndOnlyTheFirstNAreExported) {
    ToolRun run(groupSetup(5).bytes());
    std::string body = "Group=1\nName=\"eight\"\n";
    for (int i = 1; i <= 8; ++i) body += "Export System=2:280/" + std::to_string(i) + " S\n";
    body += "Group=2\nName=\"one\"\nExport System=3:3/3 SR\n";
    run.readBody(body, setup::importOf<records::kGroupSection>);
    Bytes orv = run.dir.read("GRPFILE.ORV");
    ASSERT_EQ(orv.size(), 2 * kGroupSize);
    EXPECT_EQ(ini::get16(&orv[240 + 9 * 7 + 4]), 8) << "all eight are stored";
    // The first two bytes of a slot are the zone. 3 belongs to the second group's own system, and
    // the zero in the next slot shows that nothing of the first group's eight was carried over.
    EXPECT_EQ(ini::get16(&orv[kGroupSize + 240]), 3) << "the second group starts at slot 0";
    EXPECT_EQ(ini::get16(&orv[kGroupSize + 240 + 9]), 0);
    std::string ini = run.write(setup::exportOf<records::kGroupSection>);
    std::size_t lines = 0;
    // Moving p by one past each match lets the search go on. The prefix 2:280/ leaves out the
    // second group's 3:3/3, so only systems of the first group are counted.
    for (std::size_t p = 0; (p = ini.find("Export System=2:280/", p)) != std::string::npos; ++p) ++lines;
    EXPECT_EQ(lines, 5u);
}

TEST(GroupImport, GroupWithoutNameIsWrittenButNotIndexed) {
    ToolRun run(groupSetup(0).bytes());
    run.readBody("Group=1\nDesc=\"nameless\"\nGroup=2\nName=\"B\"\nTag=\"X\"\nGroup=3\nName=\"C\"\n", setup::importOf<records::kGroupSection>);
    // "Tag" is no group key: it rejects group B.
    EXPECT_EQ(run.logText(), "ERROR: Bad key: Tag , in line 5\nSERIOUS ERROR: Record not written! -> B\n");
    Bytes orv = run.dir.read("GRPFILE.ORV");
    // The nameless group and C remain. B was rejected and takes no space, which makes C record 1
    // and not 2.
    ASSERT_EQ(orv.size(), 2 * kGroupSize);
    Bytes idx = run.dir.read("GRPFILE.IDX");
    ASSERT_EQ(idx.size(), 71u);
    // The entry begins with the group number. With a single entry of 71 bytes, this shows that it
    // belongs to C and that the nameless group got none.
    EXPECT_EQ(idx[0], 3);
    EXPECT_EQ(ini::get16(&idx[69]), 1) << "the record after the nameless one keeps its number";
    EXPECT_EQ(std::string(idx.begin() + 43, idx.begin() + 44), "C");
}
