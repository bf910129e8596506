// Fileecho areas: the exported text of a small readable fixture, and the
// import rules that are easy to get subtly wrong.
#include <gtest/gtest.h>

#include <fstream>

#include "ini/codecs.hpp"
#include "records/sections.hpp"
#include "fixture.hpp"

using namespace fixture;

namespace {

// The argument is the number of export systems, which also fixes the record size of FAREAS.ORV, so
// it must fit the records a test builds. Entries 0, 1 and 40 are the only addresses; the rest stay
// empty.
SetupBuilder areaSetup(std::uint8_t systems) {
    SetupBuilder b;
    b.numberOfSystems(systems).clearAddresses().address(0, "2:280/1").address(1, "2:280/1.5");
    b.address(40, "21:1/100").archiverExtension(false, 6, "RAR").archiverExtension(true, 6, "7Z");
    return b;
}

// Two areas whose every field holds a different value, listed out of file
// order in the index.
RecordBuilder goldenAreas() {
    // A record is 240 fixed bytes and 9 for each export system. The 2 has to match the
    // areaSetup(2) of the tests that use this fixture: 240 + 18 = 258 bytes.
    RecordBuilder b(kFileEchoLayout, 240 + 9 * 2);
    // The maximum size, file, days and level are the highest values the import lets through. One
    // more, such as 1826 days, would be clamped and the golden text would no longer come back byte
    // for byte.
    b.add()
        .set("Tag", "ZTEST")
        .set("Template", "TPL")
        .set("Desc", "Area with \"quotes\"")
        .set("Group", 200)
        .set("Options", 0xA55A)
        .set("Keep #", 7)
        .set("Convert", 7)
        .set("Dest", "d:\\files\\ztest")
        .set("Sequence", 0)
        .set("Use aka", 40)
        .set("LongDesc", 4)
        .set("Banner", "BANNER")
        .amount("Unit cost", 12.5)
        .set("Unit size", 2)
        .set("Div cost", 1)
        .amount("Add %", 0.25)
        .set("Inc cost", 1)
        .set("Options2", 0x004C)
        .set("Max size", 65535)
        .set("Max file", 16383)
        .set("Max days", 1825)
        .set("Level", 4096)
        .set("Distribution", 1)
        .set("Hatching", 1)
        .set("Return Channel", 1)
        .raw(226, {0x00, 0x01, 0xAB, 0xCD, 0xEF, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0xFF})
        .system(240, 0, "2:280/2", 0x9F)
        .system(240, 1, "2:280/3.4", 0x00);
    // The second area holds the special values: -1 for Keep #, 255 for an aka that is no table
    // entry, and a single export system, so that its second slot stays empty.
    b.add()
        .set("Tag", "alpha")
        .set("Sequence", 1)
        .set("Keep #", -1)
        .set("Use aka", 255)
        .set("Options", 0x0001)
        .set("LongDesc", 9)  // beyond the table: an empty label
        .system(240, 0, "2:280/9", 0x20);
    return b;
}

}  // namespace

TEST(FileEchoExport, GoldenText) {
    for (int width : {0, 25}) {
        ToolRun run(areaSetup(2).bytes());
        RecordBuilder b = goldenAreas();
        b.writeTo(run.dir, "FAREAS", fileEchoIndex(b, {0, 1}));
        EXPECT_EQ(run.write(setup::exportOf<records::kFileEchoSection>, width),
                  fixture::goldenText(width ? "fileecho-pretty.ini" : "fileecho.ini"));
        EXPECT_EQ(run.console.statuses, std::vector<std::string>{"Exporting Fileechos configuration..."});
    }
}

TEST(FileEchoExport, NoSystemsWritesTheBracketsAlone) {
    ToolRun run(areaSetup(0).bytes());
    RecordBuilder b(kFileEchoLayout, 240);
    // With no systems the record ends at byte 240. The export must write the two bracket lines
    // with nothing between them and must not read on into the next record.
    b.add().set("Tag", "A");
    b.writeTo(run.dir, "FAREAS", fileEchoIndex(b, {0}));
    std::string ini = run.write(setup::exportOf<records::kFileEchoSection>);
    EXPECT_NE(ini.find(";{Begin export systems}\r\n;{End export systems}\r\nExtra="), std::string::npos);
}

TEST(FileEchoImport, GoldenTextComesBackByteForByte) {
    // The setup needs two systems again, because the import takes the record size from the setup
    // and not from the text.
    ToolRun run(areaSetup(2).bytes());
    std::string text = fixture::goldenText("fileecho.ini");
    // The first line of the golden file is cut off, since the body reader expects what comes after
    // it.
    EXPECT_EQ(run.readBody(lf(text.substr(text.find('\n') + 1)), setup::importOf<records::kFileEchoSection>), "[");
    EXPECT_EQ(run.logText(), "");
    // The export wrote file order, so the records come back as they were.
    EXPECT_EQ(run.dir.read("FAREAS.ORV"), goldenAreas().data());
    EXPECT_EQ(run.dir.read("FAREAS.IDX"), fileEchoIndex(goldenAreas(), {0, 1}));
}

// A description that holds a Ctrl-Z: its line is exported as it is, and the
// import reads it, and every area after it, back whole.
TEST(FileEchoImport, ACtrlZInsideAFieldComesBack) {
    ToolRun run(areaSetup(0).bytes());
    RecordBuilder b(kFileEchoLayout, 240);
    // The literal is split because a hex escape takes every hex digit that follows: in one piece,
    // the "af" of "after" would become part of the escape.
    b.add().set("Tag", "A").set("Desc", "before\x1A" "after");
    b.add().set("Tag", "B").set("Desc", "next");
    b.writeTo(run.dir, "FAREAS", fileEchoIndex(b, {0, 1}));
    std::string text = run.write(setup::exportOf<records::kFileEchoSection>);
    ASSERT_NE(text.find("Desc=\"before\x1A" "after\"\r\n"), std::string::npos);

    // A fresh run with a directory of its own, so the records found there can only come from the
    // text.
    ToolRun back(areaSetup(0).bytes());
    back.readBody(lf(text.substr(text.find('\n') + 1)), setup::importOf<records::kFileEchoSection>);
    EXPECT_EQ(back.logText(), "");
    Bytes orv = back.dir.read("FAREAS.ORV");
    ASSERT_EQ(orv.size(), 2 * 240u) << "both areas are there";
    const std::string desc = "before\x1A" "after";
    // A description starts with its length byte at offset 54, here 6 + 1 + 5 = 12. The Ctrl-Z
    // counts like any other character.
    EXPECT_EQ(orv[54], desc.size());
    EXPECT_EQ(std::string(orv.begin() + 55, orv.begin() + 55 + static_cast<long>(desc.size())), desc);
    // The second record starts at 240 with the length of its tag, so the tag's text is at 241.
    EXPECT_EQ(std::string(orv.begin() + 241, orv.begin() + 242), "B");
}

TEST(FileEchoImport, ClampsAndValueRules) {
    // Numbers out of range are brought to the nearest limit, after wrapping at 32 bits: 4294967297
    // is 2^32 + 1 and gives 1. Keep # differs, as only its low byte counts: 255 is -1, -5 is 251
    // and so becomes 99, and 356 - 256 = 100 becomes 99 too. A yes/no key wants the word yes, in
    // either case; a 1 leaves it off. Option keys set one bit in a word that starts at zero.
    struct Case {
        const char* line;
        std::size_t offset;
        int width;  // 1, 2, or -1 for a signed byte
        std::int64_t want;
    } cases[] = {
        {"Group=-7", 110, 1, 0},          {"Group=300", 110, 1, 255},
        {"Group=4294967297", 110, 1, 1},  // the number wraps at 32 bits first
        {"Keep #=-1", 113, -1, -1},       {"Keep #=255", 113, -1, -1},
        {"Keep #=100", 113, -1, 99},      {"Keep #=-5", 113, -1, 99},
        {"Keep #=0", 113, -1, 0},         {"Keep #=356", 113, -1, 99},  // low byte 100
        {"Keep #=99", 113, -1, 99},       {"Max days=1826", 217, 2, 1825},
        {"Max days=-1", 217, 2, 0},       {"Max size=70000", 213, 2, 65535},
        {"Max file=20000", 215, 2, 16383}, {"Level=5000", 221, 2, 4096},
        {"Convert=(9) PKZ", 114, 1, 9},   {"LongDesc=Normal", 186, 1, 0},
        {"Inc cost=yes", 210, 1, 1},      {"Return Channel=1", 225, 1, 0},
        {"Use FDB=YES", 111, 2, 0x4000},  {"Use FBBS=Yes", 211, 2, 0x0040},
        {"Touch AV=Yes", 111, 2, 0x8000}, {"Comp unknown=Yes", 211, 2, 0x0008},
    };
    for (const auto& c : cases) {
        ToolRun run(areaSetup(0).bytes());
        run.readBody(std::string("Tag=\"A\"\n") + c.line + "\n", setup::importOf<records::kFileEchoSection>);
        Bytes orv = run.dir.read("FAREAS.ORV");
        ASSERT_EQ(orv.size(), 240u) << c.line;
        // Only Keep # is read as signed; without the cast its byte 0xFF would compare as 255 and
        // not as -1.
        std::int64_t got = c.width == 2 ? ini::get16(&orv[c.offset])
                           : c.width == 1 ? orv[c.offset]
                                          : static_cast<std::int8_t>(orv[c.offset]);
        EXPECT_EQ(got, c.want) << c.line;
        // A clamped or wrapped value is accepted without a message.
        EXPECT_EQ(run.logText(), "") << c.line;
    }
}

TEST(FileEchoImport, AmountsAreClampedAndWrittenWithTwoDecimals) {
    // The lower limit is 0 for both keys; the upper is 9999999.99 for the cost and 5000 for the
    // percentage. The word inf is not taken as a number and gives 0, while 1e999, a number too
    // large to hold, ends at the upper limit.
    struct Case {
        const char* line;
        const char* written;
    } cases[] = {
        {"Unit cost=12345678", "Unit cost=9999999.99"},
        {"Unit cost=-3", "Unit cost=0.00"},
        {"Add %=-1", "Add %=0.00"},
        {"Add %=7500", "Add %=5000.00"},
        {"Add %=inf", "Add %=0.00"},
        {"Add %=1e999", "Add %=5000.00"},
    };
    for (const auto& c : cases) {
        ToolRun run(areaSetup(0).bytes());
        run.readBody(std::string("Tag=\"A\"\n") + c.line + "\n", setup::importOf<records::kFileEchoSection>);
        // The amount is checked in the exported text, so the test covers the stored form and the
        // two decimals in one step.
        std::string ini = run.write(setup::exportOf<records::kFileEchoSection>);
        EXPECT_NE(ini.find(std::string(c.written) + "\r\n"), std::string::npos) << c.line;
    }
}

TEST(FileEchoImport, UseAkaRule) {
    // An address is stored as its number in the table, up to and including entry 40. An empty
    // value, the words for matching and an address not in the table all give 255.
    struct Case {
        const char* value;
        int want;
    } cases[] = {{"", 255}, {"Aka Matching", 255}, {"AKA MATCHING", 255}, {"2:280/1", 0},
                 {"2:280/1.5", 1}, {"21:1/100", 40}, {"9:9/9", 255}};
    for (const auto& c : cases) {
        ToolRun run(areaSetup(0).bytes());
        run.readBody(std::string("Tag=\"A\"\nUse aka=") + c.value + "\n", setup::importOf<records::kFileEchoSection>);
        EXPECT_EQ(run.dir.read("FAREAS.ORV").at(185), c.want) << c.value;
        EXPECT_EQ(run.logText(), "") << c.value;
    }
}

TEST(FileEchoImport, UnknownKeysRejectTheirAreaAndSequenceNumbersCount) {
    ToolRun run(areaSetup(0).bytes());
    // "Name" is a group key and "Keep original file date" a fileecho option:
    // neither belongs to an area.
    run.readBody("Tag=\"A\"\nTag=\"B\"\nName=\"x\"\nTag=\"C\"\nKeep original file date=Yes\nTag=\"D\"\n", setup::importOf<records::kFileEchoSection>);
    EXPECT_EQ(run.logText(),
              "ERROR: Bad key: Name , in line 3\n"
              "SERIOUS ERROR: Record not written! -> B\n"
              "ERROR: Bad key: Keep original file date , in line 5\n"
              "SERIOUS ERROR: Record not written! -> C\n");
    Bytes orv = run.dir.read("FAREAS.ORV");
    ASSERT_EQ(orv.size(), 480u);
    // The sequence number is at offset 183. It counts Tag keys and not written records, so D gets
    // 3 although it is the second record of the file; the rejected areas leave a gap.
    EXPECT_EQ(ini::get16(&orv[183]), 0);
    EXPECT_EQ(ini::get16(&orv[240 + 183]), 3) << "D follows three Tag keys";
}

TEST(FileEchoImport, RecordSizeFollowsTheNumberOfSystemsOfTheImport) {
    // Exported with N = 10; the setup's N is 20 by the time the section is
    // read (as after a [Fileecho options] section of the same file).
    ToolRun run(areaSetup(10).bytes());
    // Ten systems make a record of 240 + 90 = 330 bytes. Only the last slot, number 9, is used, to
    // show what happens to the empty slots before it.
    RecordBuilder b(kFileEchoLayout, 240 + 90);
    b.add().set("Tag", "A").system(240, 9, "2:280/10", 1).add().set("Tag", "B").set("Sequence", 1);
    b.writeTo(run.dir, "FAREAS", fileEchoIndex(b, {0, 1}));
    std::string ini = run.write(setup::exportOf<records::kFileEchoSection>);
    // The import looks at the setup when it reads the section, so changing the byte here is
    // enough: the new records have 240 + 20 * 9 = 420 bytes.
    run.state.setup.bytes[setup::off::kNumberOfSystems] = 20;
    run.readBody(lf(ini.substr(ini.find('\n') + 1)), setup::importOf<records::kFileEchoSection>);
    Bytes orv = run.dir.read("FAREAS.ORV");
    ASSERT_EQ(orv.size(), 2 * 420u);
    EXPECT_EQ(ini::formatAddress(ini::getAddress(&orv[240])), "2:280/10") << "compacted into slot 0";
    // Byte 420 is the length of the second tag and 421 its only letter. With the old size of 330
    // the second record would start elsewhere.
    EXPECT_EQ(orv[420], 1);
    EXPECT_EQ(orv[421], 'B');
}
