// ALLFILES lists: the exported text of a small fixture, the area set in
// ascending order, the import rules and the index by tag.
#include <gtest/gtest.h>

#include "ini/codecs.hpp"
#include "records/sections.hpp"
#include "fixture.hpp"

using namespace fixture;

namespace {

// Size of one ALLFILES.ORV record. The area set takes 8000 of these bytes and the extra block 79,
// which leaves 113 for the tag, template, age and file name.
constexpr std::size_t kSize = 8192;

// Three areas are enough for the golden lists, whose one area set names positions 3 and 1.
void threeAreas(const TempDir& dir) { FileAreaBuilder(0).add("Nodelists").add("Utilities").add("Games").writeTo(dir); }

// In file order Z, NODELIST; the index (by tag) lists NODELIST, Z.
RecordBuilder goldenLists() {
    // The bytes run 0, 1, 2 up to 78, so a byte that is lost or moved on the way through the text
    // shows up in the comparison.
    Bytes extra(79);
    for (std::size_t i = 0; i < extra.size(); ++i) extra[i] = static_cast<std::uint8_t>(i);
    RecordBuilder b(kAllFilesLayout, kSize);
    // 65535 is the largest age a 16-bit field holds. This record leaves its area set and file name
    // unset, so the golden text also covers a list with hardly any content.
    b.add().set("Tag", "Z").set("Age", 65535);
    b.add().set("Tag", "NODELIST").set("Filename", "C:\\LISTS\\Nodes.Txt").set("Template", "ALLF")
        .set("Age", 30).raw(kAllFilesAreaSet, areaSet({3, 1})).raw(kAllFilesExtra, extra);
    return b;
}

// Cuts the area set out of one record: 8000 bytes, one bit for each of the positions 1 to 64000.
// The record must exist, so the caller asserts the size of the file first.
Bytes areaSetOf(const Bytes& orv, std::size_t record) {
    auto at = orv.begin() + static_cast<std::ptrdiff_t>(record * kSize + kAllFilesAreaSet);
    return Bytes(at, at + 8000);
}

}  // namespace

TEST(AllFilesExport, GoldenText) {
    for (int width : {0, 25}) {
        ToolRun run;
        threeAreas(run.dir);
        RecordBuilder b = goldenLists();
        // The numbers are record numbers in index order: record 1 (NODELIST) comes before record 0
        // (Z). The export follows this order, not that of the file.
        b.writeTo(run.dir, "ALLFILES", allFilesIndex(b, {1, 0}));
        EXPECT_EQ(run.write(setup::exportOf<records::kAllFilesSection>, width),
                  goldenText(width ? "allfiles-pretty.ini" : "allfiles.ini"));
        EXPECT_EQ(run.console.statuses, std::vector<std::string>{"Exporting ALLFILES lists configuration..."});
    }
}

TEST(AllFilesImport, GoldenTextComesBackByteForByte) {
    ToolRun run;
    std::string text = goldenText("allfiles-pretty.ini");
    EXPECT_EQ(run.readBody(lf(text.substr(text.find('\n') + 1)), setup::importOf<records::kAllFilesSection>), "[");
    EXPECT_EQ(run.logText(), "");
    RecordBuilder b = goldenLists();
    // The text lists NODELIST first, and the import writes records in the order it reads them. The
    // expected file is therefore record 1 followed by record 0, not the fixture's own bytes.
    Bytes want = b.record(1);
    Bytes z = b.record(0);
    want.insert(want.end(), z.begin(), z.end());
    EXPECT_EQ(run.dir.read("ALLFILES.ORV"), want);
    Bytes idx = run.dir.read("ALLFILES.IDX");
    // An index entry is 43 bytes: a length byte, 40 bytes of tag and the 16-bit record number at
    // offset 41. The numbers are now 0 and 1, because the records were rewritten in tag order.
    ASSERT_EQ(idx.size(), 2 * 43u);
    EXPECT_EQ(ini::lpsText(idx.data(), 40), "NODELIST");
    EXPECT_EQ(ini::get16(&idx[41]), 0);
    EXPECT_EQ(ini::get16(&idx[43 + 41]), 1);
    EXPECT_EQ(run.console.statuses,
              (std::vector<std::string>{"Importing Allfiles configurations...", "Indexing/sorting..."}));
}

TEST(AllFilesImport, AreaSetRules) {
    ToolRun run;
    FileAreaBuilder(0).upTo(300).writeTo(run.dir);
    // List A tries each kind of position. 290 comes twice and sets the same bit again; 0 and 64001
    // fall outside 1 to 64000 and are logged; 301 and 64000 are beyond the 300 areas of the list
    // but still fit the set, so they are stored without a message.
    run.readBody("Tag=\"A\"\nFilearea=(290) Area 290\nFilearea=(7)\nFilearea=(290) repeated\n"
                   "Filearea=(0)\nFilearea=(64001) beyond every set\nFilearea=(301) beyond the list\n"
                   "Filearea=(64000)\nTag=\"B\"\nFilearea=(300)\n", setup::importOf<records::kAllFilesSection>);
    EXPECT_EQ(run.logText(), "ERROR: Bad key: Filearea , in line 5\nERROR: Bad key: Filearea , in line 6\n");
    Bytes orv = run.dir.read("ALLFILES.ORV");
    ASSERT_EQ(orv.size(), 2 * kSize) << "a bad position rejects nothing";
    EXPECT_EQ(areaSetOf(orv, 0), areaSet({7, 290, 301, 64000}));
    // The second Tag starts with an empty set: nothing of list A carries over.
    EXPECT_EQ(areaSetOf(orv, 1), areaSet({300}));
    // Ascending, whatever the order of the lines; beyond the list not written.
    std::string ini = run.write(setup::exportOf<records::kAllFilesSection>);
    EXPECT_NE(ini.find(";{Begin file areas}\r\nFilearea=(7) Area 7\r\nFilearea=(290) Area 290\r\n"
                       ";{End file area}\r\n"),
              std::string::npos);
    EXPECT_NE(ini.find(";{Begin file areas}\r\nFilearea=(300) Area 300\r\n;{End file area}\r\n"),
              std::string::npos);
}

TEST(AllFilesImport, KeysAndValues) {
    // Age keeps the low 16 bits instead of being clamped: 70000 - 65536 = 4464, and -1 becomes
    // 65535. Tags and templates are put in upper case, and the template is cut to 8 characters;
    // the file name keeps its case. Keys match in either case.
    struct Case {
        const char* line;  // after "Tag=..."
        std::size_t offset;
        int width;  // 2: u16; 0: the string at offset
        std::int64_t number;
        const char* text;
    } cases[] = {
        {"Age=70000", 50, 2, 4464, ""},
        {"AGE=-1", 50, 2, 65535, ""},
        {"Template=\"allfiles1\"", 41, 0, 0, "ALLFILES"},
        {"Filename=\"c:\\Lists\\All.txt\"", 52, 0, 0, "c:\\Lists\\All.txt"},
        {"tag=\"second tag\"", 0, 0, 0, "SECOND TAG"},
    };
    for (const auto& c : cases) {
        ToolRun run;
        run.readBody(std::string("Tag=\"lower\"\n") + c.line + "\n", setup::importOf<records::kAllFilesSection>);
        Bytes orv = run.dir.read("ALLFILES.ORV");
        ASSERT_GE(orv.size(), kSize) << c.line;
        // The case with a second tag writes two records, the others one. Looking at the last
        // record covers both, while the check of the tag at the start of the file shows that the
        // first list was left alone.
        const std::uint8_t* last = &orv[orv.size() - kSize];
        if (c.width == 2) { EXPECT_EQ(ini::get16(last + c.offset), c.number) << c.line; }
        if (c.width == 0) { EXPECT_EQ(ini::lpsText(last + c.offset, 60), c.text) << c.line; }
        EXPECT_EQ(ini::lpsText(orv.data(), 40), "LOWER") << c.line;
        EXPECT_EQ(run.logText(), "") << c.line;
    }
}

TEST(AllFilesImport, IndexByTagEmptyTagsLeftOutUnknownKeysLogged) {
    ToolRun run;
    // The tags make records 0 to 4: NODES, an empty one, NODE, ALL and NODES again. The first Age
    // line stands before them all and has no record to go to.
    run.readBody("Age=9\nTag=\"nodes\"\nTag=\"\"\nAge=1\nTag=\"NODE\"\nColour=blue\nTag=\"ALL\"\nTag=\"NODES\"\n", setup::importOf<records::kAllFilesSection>);
    // An unknown key is logged; the list that holds it is still written.
    EXPECT_EQ(run.logText(), "ERROR: Bad key: Colour , in line 6\n");
    Bytes orv = run.dir.read("ALLFILES.ORV");
    ASSERT_EQ(orv.size(), 5 * kSize);
    EXPECT_EQ(ini::get16(&orv[50]), 0) << "keys before the first tag are lost";
    EXPECT_EQ(ini::get16(&orv[kSize + 50]), 1) << "the list without a tag is in the file";
    Bytes idx = run.dir.read("ALLFILES.IDX");
    ASSERT_EQ(idx.size(), 4 * 43u);
    std::vector<std::pair<std::string, int>> entries;
    for (std::size_t i = 0; i < idx.size(); i += 43)
        entries.emplace_back(std::string(ini::lpsText(&idx[i], 40)), ini::get16(&idx[i + 41]));
    // Sorted by tag, with the record number beside it. Both NODES entries stay, record 0 before
    // record 4, and record 1 is missing because its tag is empty.
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, int>>{{"ALL", 3}, {"NODE", 2}, {"NODES", 0}, {"NODES", 4}}));
}
