// BBS new file directories: the exported text (no empty lines between
// records, one at the end), the area names, the import rules and the index
// in file order.
#include <gtest/gtest.h>

#include "ini/codecs.hpp"
#include "records/sections.hpp"
#include "fixture.hpp"

using namespace fixture;

namespace {

// The layout as the tests read it: a length byte with up to 55 characters of description, the
// group at offset 56 and the 16-bit area number at 57.
constexpr std::size_t kSize = 63;

// The area list supplies the names that an export puts after the area number. The import tests do
// without it, since only the number in parentheses is read back.
void areas(const TempDir& dir) {
    FileAreaBuilder(0).add("Nodelists").add("Utilities").add("Games").upTo(12).writeTo(dir);
}

// The area numbers cover the cases of a name lookup: a named area, 0 for none, the last area of
// the list and one past its end. Group 255 is the highest value its byte can hold.
RecordBuilder goldenDirectories() {
    RecordBuilder b(kNewFilesLayout, kSize);
    b.add().set("File area", 2).set("Desc", "New uploads").set("Group", 3);
    b.add().set("File area", 0).set("Desc", "Nowhere");
    b.add().set("File area", 12).set("Desc", "Twelve \"quoted\"").set("Group", 255);
    b.add().set("File area", 13).set("Group", 1);  // beyond the 12 areas of the list
    return b;
}

// An index entry takes 4 bytes, the 16-bit area number and then the 16-bit record number. Only the
// area is collected here, and the order test checks the record numbers separately.
std::vector<int> areaPositions(const Bytes& idx) {
    std::vector<int> v;
    for (std::size_t i = 0; i + 4 <= idx.size(); i += 4) v.push_back(ini::get16(&idx[i]));
    return v;
}

}  // namespace

TEST(NewFilesExport, GoldenText) {
    for (int width : {0, 25}) {
        ToolRun run;
        areas(run.dir);
        RecordBuilder b = goldenDirectories();
        // Record 3 is listed first, so the text shows whether the export follows the index or the
        // data file.
        b.writeTo(run.dir, "NEWFILES", newFilesIndex(b, {3, 0, 1, 2}));
        EXPECT_EQ(run.write(setup::exportOf<records::kNewFilesSection>, width),
                  goldenText(width ? "newfiles-pretty.ini" : "newfiles.ini"));
        EXPECT_EQ(run.console.statuses, std::vector<std::string>{"Exporting BBS new files configuration..."});
    }
}

TEST(NewFilesImport, GoldenTextComesBackByteForByte) {
    ToolRun run;
    std::string text = goldenText("newfiles.ini");
    EXPECT_EQ(run.readBody(lf(text.substr(text.find('\n') + 1)), setup::importOf<records::kNewFilesSection>), "[");
    EXPECT_EQ(run.logText(), "");
    RecordBuilder b = goldenDirectories();
    Bytes want;
    // The exported order 3, 0, 1, 2 becomes the file order of the new records.
    for (int n : {3, 0, 1, 2}) {
        Bytes r = b.record(static_cast<std::size_t>(n));
        want.insert(want.end(), r.begin(), r.end());
    }
    EXPECT_EQ(run.dir.read("NEWFILES.ORV"), want);
    // Low bytes come first: area 13 is record 0, area 2 record 1, area 0 record 2 and area 12
    // record 3. The areas are not in ascending order, so a sort would show.
    EXPECT_EQ(run.dir.read("NEWFILES.IDX"), Bytes({13, 0, 0, 0, 2, 0, 1, 0, 0, 0, 2, 0, 12, 0, 3, 0}));
    EXPECT_EQ(run.console.statuses,
              (std::vector<std::string>{"Importing BBS new file reports configurations...", "Indexing..."}));
}

// Each record takes three lines and the section ends with one empty line, so n records give 3n + 1
// lines: 4 for one and 10 for three. Missing files and empty files both give the closing line
// alone.
TEST(NewFilesExport, SectionLayout) {
    struct Case {
        const char* what;
        int records;    // -1: no NEWFILES files at all
        std::size_t lines;  // lines after the header, the closing empty line included
    } cases[] = {
        {"missing files", -1, 1},
        {"no records", 0, 1},
        {"one record", 1, 4},
        {"three records", 3, 10},
    };
    for (const auto& c : cases) {
        ToolRun run;
        if (c.records >= 0) {
            // With a count of 0 the files are still written, only without records, which keeps
            // this case apart from the one with no files.
            RecordBuilder b(kNewFilesLayout, kSize);
            std::vector<int> numbers;
            for (int i = 0; i < c.records; ++i) {
                b.add().set("File area", i + 1).set("Desc", "D");
                numbers.push_back(i);
            }
            b.writeTo(run.dir, "NEWFILES", newFilesIndex(b, numbers));
        }
        std::string ini = run.write(setup::exportOf<records::kNewFilesSection>);
        ASSERT_EQ(ini.find("[BBS new file report]\r\n"), 0u) << c.what;
        // The header line is 23 characters long with its CR LF, so the body starts right behind
        // it.
        std::string body = ini.substr(23);
        std::size_t lines = 0;
        for (std::size_t p = 0; (p = body.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
        EXPECT_EQ(lines, c.lines) << c.what;
        // The first pair of adjacent line ends has to be the last four characters of the body,
        // which proves that no empty line stands between records. Without records the body is a
        // single line end and there is no such pair.
        EXPECT_EQ(body.find("\r\n\r\n"), c.records > 0 ? body.size() - 4 : std::string::npos) << c.what;
        EXPECT_EQ(body.substr(body.size() - 2), "\r\n") << c.what;
        if (c.records <= 0) { EXPECT_EQ(body, "\r\n") << c.what; }
    }
}

// The area is the number in parentheses, cut to 16 bits, so 65537 becomes 1, and a number without
// them reads as 0. The group is cut to its low byte: 260 becomes 4. Only "File area" starts a
// record, so what comes before it is dropped without a log line.
TEST(NewFilesImport, KeysAndValues) {
    struct Case {
        const char* body;
        int area, group;
        const char* desc;
        const char* log;
    } cases[] = {
        {"File area=(12) Area 12\n", 12, 0, "", ""},
        {"File area=(12)\n", 12, 0, "", ""},
        {"file area=(12) any other text\n", 12, 0, "", ""},
        {"File area=12\n", 0, 0, "", ""},
        {"File area=(65537)\n", 1, 0, "", ""},
        {"File area=(3)\nGroup=260\n", 3, 4, "", ""},
        {"File area=(3)\nGroup=7\nGruop=9\n", 3, 7, "", "ERROR: Bad key: Gruop , in line 3\n"},
        {"File area=(3)\nDESC=\"Mixed Case\"\n", 3, 0, "Mixed Case", ""},
        {"Desc=\"lost\"\nGroup=5\nFile area=(4)\n", 4, 0, "", ""},
    };
    for (const auto& c : cases) {
        ToolRun run;
        run.readBody(c.body, setup::importOf<records::kNewFilesSection>);
        Bytes orv = run.dir.read("NEWFILES.ORV");
        ASSERT_EQ(orv.size(), kSize) << c.body << ": an unknown key rejects nothing";
        EXPECT_EQ(ini::get16(&orv[57]), c.area) << c.body;
        EXPECT_EQ(orv[56], c.group) << c.body;
        EXPECT_EQ(ini::lpsText(orv.data(), 55), c.desc) << c.body;
        EXPECT_EQ(run.logText(), c.log) << c.body;
    }
}

TEST(NewFilesImport, IndexKeepsFileOrder) {
    ToolRun run;
    run.readBody("File area=(9)\nDesc=\"first nine\"\nFile area=(2)\nFile area=(9)\nDesc=\"second nine\"\n"
                   "File area=(0)\n", setup::importOf<records::kNewFilesSection>);
    Bytes idx = run.dir.read("NEWFILES.IDX");
    EXPECT_EQ(areaPositions(idx), (std::vector<int>{9, 2, 9, 0}));
    // The record numbers simply count up, as the entries are neither sorted nor merged, not even
    // the two for area 9.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(ini::get16(&idx[4 * i + 2]), i);
    std::string ini = run.write(setup::exportOf<records::kNewFilesSection>);
    EXPECT_LT(ini.find("first nine"), ini.find("second nine"));
}

TEST(NewFilesImport, RecordsPastTheLastRecordNumberAreNamedByTheirArea) {
    ToolRun run;
    std::string body;
    // Record numbers have 16 bits, so 65536 records fit, 0 to 65535. The last two of the 65538 do
    // not, and their areas are 65536 % 1000 = 536 and 537, the numbers in the log.
    for (int i = 0; i < 65538; ++i) body += "File area=(" + std::to_string(i % 1000) + ")\n";
    run.readBody(body, setup::importOf<records::kNewFilesSection>);
    EXPECT_EQ(run.dir.read("NEWFILES.ORV").size(), 65536 * kSize);
    EXPECT_EQ(run.dir.read("NEWFILES.IDX").size(), 65536 * 4u);
    EXPECT_EQ(run.logText(), "SERIOUS ERROR: Record not written! -> 536\n"
                             "SERIOUS ERROR: Record not written! -> 537\n");
}
