// FileFind areas: the exported text of a small fixture, the keys each message
// base format calls for, the import rules and the BBS file areas of an area.
#include <gtest/gtest.h>

#include "ini/codecs.hpp"
#include "records/sections.hpp"
#include "fixture.hpp"

using namespace fixture;

namespace {

// Takes FileFind areas from AREAS.ORV to text and back and compares both sides exactly. For an
// export, RecordBuilder makes the records field by field, and the index written with them decides
// which are exported and in what order. The export also needs AKAs and origin lines from the setup
// and area names from FILEAREA.ORV, so that file has to be written first. An import gets by
// without FILEAREA.ORV, because it takes the number in parentheses as it stands.
constexpr std::size_t kSize = 8400;

SetupBuilder findSetup() {
    SetupBuilder b;
    b.clearAddresses().address(0, "2:280/1").address(1, "2:280/1.5").address(40, "21:1/100");
    b.clearOrigins().origin(1, "Home of the files").origin(3, "Third");
    return b;
}

// The area sets of goldenFinds use positions 1 to 3 only. Any position past these names would be
// missing from the exported text and lost on the way back.
void threeAreas(const TempDir& dir) { FileAreaBuilder(0).add("Nodelists").add("Utilities").add("Games").writeTo(dir); }

// In file order D, B, C, A; the index (by comment) lists C, A, B, D.
RecordBuilder goldenFinds() {
    // The values 0 to 102 are all different, so a byte that is lost or moved shows up in the
    // comparison.
    Bytes seq(103);
    for (std::size_t i = 0; i < seq.size(); ++i) seq[i] = static_cast<std::uint8_t>(i);
    RecordBuilder b(kFileFindLayout, kSize);
    b.add().set("Comment", "Zeta").set("Scan Format", 12).set("Reply Format", 6)
        .set("Reply Name", "D:\\PCB\\MSGS").set("Origin", 1).set("Use aka", 1).set("Template", "ZT")
        .set("Files", 1).raw(kFileFindAreaSet, areaSet({1, 2, 3}));
    b.add().set("Comment", "Pkt and Squish").set("Scan Format", 4).set("Scan Name", "C:\\MSG\\FILEFIND")
        .set("Scan Echo tag", "FILEFIND").set("Reply Format", 1).set("Reply Echo tag", "FF_REPLY")
        .set("Origin", 3).set("Use aka", 1).set("Files", 255).set("InActive", 1)
        .raw(kFileFindAreaSet, areaSet({2})).raw(kFileFindExtra, seq);
    // The comment is a blank and not empty, because an empty one would be imported as a blank and
    // the bytes would differ. Origin 21 has no text in the setup and travels as its number alone.
    b.add().set("Comment", " ").set("Scan Format", 2).set("Reply Board", 7).set("Origin", 21);
    b.add().set("Comment", "Local file search").set("Template", "FF").set("Files", 10)
        .raw(kFileFindAreaSet, areaSet({1, 3}));
    return b;
}

// One area exported alone.
std::string exportOne(RecordBuilder& b, ToolRun& run) {
    // The index names only the record added last, so that one is exported even if b holds others.
    b.writeTo(run.dir, "AREAS", fileFindIndex(b, {static_cast<int>(b.count()) - 1}));
    return run.write(setup::exportOf<records::kFileFindSection>);
}

// The keys of the exported lines from `from` up to (not including) `to`.
std::string keysBetween(const std::string& ini, const std::string& from, const std::string& to) {
    std::size_t a = ini.find(from), b = ini.find(to);
    std::string keys;
    for (std::size_t p = a; p < b;) {
        // Each line adds its key and a semicolon: "Scan Board=5" becomes "Scan Board;". Every line
        // in the range has to hold an equals sign, or find would pick up one from a later line.
        std::size_t eq = ini.find('=', p), nl = ini.find("\r\n", p);
        keys += ini.substr(p, eq - p) + ";";
        p = nl + 2;
    }
    return keys;
}

// The body starts below the section heading, so line numbers in the log count from its first line.
// Returns AREAS.ORV as the import left it.
Bytes importBody(ToolRun& run, const std::string& body) {
    run.readBody(body, setup::importOf<records::kFileFindSection>);
    return run.dir.read("AREAS.ORV");
}

}  // namespace

TEST(FileFindExport, GoldenText) {
    for (int width : {0, 25}) {
        ToolRun run(findSetup().bytes());
        threeAreas(run.dir);
        RecordBuilder b = goldenFinds();
        b.writeTo(run.dir, "AREAS", fileFindIndex(b, {2, 3, 1, 0}));
        EXPECT_EQ(run.write(setup::exportOf<records::kFileFindSection>, width),
                  goldenText(width ? "filefind-pretty.ini" : "filefind.ini"));
        EXPECT_EQ(run.console.statuses, std::vector<std::string>{"Exporting Filefind configuration..."});
        EXPECT_FALSE(run.state.report.failed);
    }
}

TEST(FileFindImport, GoldenTextComesBackByteForByte) {
    for (const char* name : {"filefind.ini", "filefind-pretty.ini"}) {
        ToolRun run(findSetup().bytes());
        std::string text = goldenText(name);
        EXPECT_EQ(run.readBody(lf(text.substr(text.find('\n') + 1)), setup::importOf<records::kFileFindSection>), "[");
        EXPECT_EQ(run.logText(), "") << name;
        RecordBuilder b = goldenFinds();
        Bytes want;
        // The import writes records in the order of the text, which is that of the index, so the
        // file comes back sorted by comment and not as goldenFinds built it.
        for (int n : {2, 3, 1, 0}) {
            Bytes r = b.record(static_cast<std::size_t>(n));
            want.insert(want.end(), r.begin(), r.end());
        }
        EXPECT_EQ(run.dir.read("AREAS.ORV"), want) << name;
        Bytes idx = run.dir.read("AREAS.IDX");
        ASSERT_EQ(idx.size(), 4 * 58u);
        // Bytes 56 and 57 of an entry hold the record number. The records already stand in comment
        // order, so entry i points to record i.
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(ini::get16(&idx[58 * i + 56]), i);
        EXPECT_EQ(run.console.statuses,
                  (std::vector<std::string>{"Importing Filefind configurations...", "Indexing/sorting..."}));
    }
}

// The two sides treat a zero board differently. Scanning writes "Scan Board" even when it is 0,
// while the reply side leaves a zero board out, and with format 0 as well it leaves out "Reply
// Format" too.
TEST(FileFindExport, KeysEachFormatCallsFor) {
    struct Case {
        int format;
        int board;
        const char* scan;   // keys after "Scan Format"
        const char* reply;  // from "Reply Format" on, with the same format and board
    } cases[] = {
        {0, 0, "Scan Board;", ""},
        {0, 5, "Scan Board;", "Reply Format;Reply Board;"},
        {1, 0, "Scan Echo tag;", "Reply Format;Reply Echo tag;"},
        {2, 0, "", "Reply Format;"},
        {3, 0, "Scan Board;", "Reply Format;"},
        {3, 9, "Scan Board;", "Reply Format;Reply Board;"},
        {4, 0, "Scan Name;Scan Echo tag;", "Reply Format;Reply Name;Reply Echo tag;"},
        {5, 0, "Scan Name;", "Reply Format;Reply Name;"},
        {6, 0, "Scan Name;", "Reply Format;Reply Name;"},
        {7, 0, "Scan Board;", "Reply Format;"},
        {7, 1, "Scan Board;", "Reply Format;Reply Board;"},
        {8, 0, "", "Reply Format;"},
        {9, 0, "", "Reply Format;"},
        {10, 0, "", "Reply Format;"},
        // Beyond the table: the number alone and no detail; a board that
        // its format does not show is not written.
        {11, 0, "", "Reply Format;"},
        {255, 3, "", "Reply Format;"},
        {1, 3, "Scan Echo tag;", "Reply Format;Reply Echo tag;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << " board " << c.board);
        ToolRun run(findSetup().bytes());
        RecordBuilder b(kFileFindLayout, kSize);
        b.add().set("Comment", "C").set("Scan Format", c.format).set("Scan Board", c.board);
        b.set("Reply Format", c.format).set("Reply Board", c.board);
        std::string ini = exportOne(b, run);
        EXPECT_EQ(keysBetween(ini, "Scan Format=", "Origin="),
                  std::string("Scan Format;") + c.scan + c.reply);
    }
}

// Numbers keep only the low bits that fit their field: 70000 - 65536 = 4464 in two bytes, 300 -
// 256 = 44 in one. A format or origin is read from the number in parentheses, so a bare "Squish"
// gives 0. InActive goes by the word yes, and 1 does not switch it on. Tags and templates turn to
// upper case, names keep theirs, and a template is cut after 8 characters.
TEST(FileFindImport, ValueRules) {
    struct Case {
        const char* line;  // after "Comment=..."
        std::size_t offset;
        int width;  // 1 or 2 bytes; 0: the string at offset
        std::int64_t number;
        const char* text;
    } cases[] = {
        {"Scan Board=70000", 139, 2, 4464, ""},
        {"reply board=65535", 141, 2, 65535, ""},
        {"Files=300", 296, 1, 44, ""},
        {"InActive=yes", 295, 1, 1, ""},
        {"InActive=1", 295, 1, 0, ""},
        {"Origin=(0) Random Origin Line", 138, 1, 0, ""},
        {"Origin=(3) not the text of line 3", 138, 1, 3, ""},
        {"Scan Format=(11)", 266, 1, 11, ""},
        {"Reply Format=Squish", 267, 1, 0, ""},
        {"Use aka=2:280/1.5", 143, 1, 1, ""},
        {"Use aka=21:1/100", 143, 1, 0, ""},  // AKA 40: plain references stop at AKA 39
        {"Use aka=9:9/9", 143, 1, 0, ""},
        {"Use aka=", 143, 1, 0, ""},
        {"Scan Echo tag=\"fileFind\"", 56, 0, 0, "FILEFIND"},
        {"Reply Echo tag=reply", 97, 0, 0, "REPLY"},
        {"Template=\"tpl12345678\"", 286, 0, 0, "TPL12345"},
        {"Scan Name=\"c:\\Msg\\Base\"", 144, 0, 0, "c:\\Msg\\Base"},
        {"Reply Name=\"d:\\pcb\"", 205, 0, 0, "d:\\pcb"},
    };
    for (const auto& c : cases) {
        ToolRun run(findSetup().bytes());
        Bytes orv = importBody(run, std::string("Comment=\"A\"\n") + c.line + "\n");
        ASSERT_EQ(orv.size(), kSize) << c.line;
        if (c.width == 1) { EXPECT_EQ(orv[c.offset], c.number) << c.line; }
        if (c.width == 2) { EXPECT_EQ(ini::get16(&orv[c.offset]), c.number) << c.line; }
        if (c.width == 0) { EXPECT_EQ(ini::lpsText(&orv[c.offset], 60), c.text) << c.line; }
        // A value that is cut, wrapped or not found is stored without an entry in the log.
        EXPECT_EQ(run.logText(), "") << c.line;
    }
}

TEST(FileFindImport, EmptyCommentIsStoredAsABlank) {
    struct Case {
        const char* line;
        const char* stored;
    } cases[] = {
        {"Comment=", " "},
        {"Comment=\"\"", " "},
        {"Comment=\"", " "},
        {"Comment=\"  \"", "  "},
        {"Comment=\"Files of the week\"", "Files of the week"},
    };
    for (const auto& c : cases) {
        ToolRun run(findSetup().bytes());
        importBody(run, std::string(c.line) + "\nFiles=3\n");
        Bytes idx = run.dir.read("AREAS.IDX");
        ASSERT_EQ(idx.size(), 58u) << c.line << ": every area is indexed";
        // The index entry begins with the comment. No text at all, or a lone quote, becomes one
        // blank, while two quoted blanks stay two.
        EXPECT_EQ(ini::lpsText(idx.data(), 55), c.stored) << c.line;
    }
    // Exported as a quoted blank, which comes back as a blank.
    ToolRun run(findSetup().bytes());
    importBody(run, "Comment=\nFiles=3\n");
    std::string ini = run.write(setup::exportOf<records::kFileFindSection>);
    EXPECT_EQ(ini.find("[Filefind message area]\r\nComment=\" \"\r\n"), 0u);
}

TEST(FileFindImport, FileareaLinesAccumulateAndBadPositionsChangeNothing) {
    ToolRun run(findSetup().bytes());
    Bytes orv = importBody(run,
                           "Comment=\"A\"\nFilearea=(3) Games\nFilearea=(0) none\nFilearea=(1)\n"
                           "Filearea=(64001)\nFilearea=(3) again\nFilearea=(64000) last\n"
                           "Comment=\"B\"\nFilearea=(2) Utilities\n");
    ASSERT_EQ(orv.size(), 2 * kSize) << "a bad position rejects no area";
    // The set fills bytes 297 to 8296, 8000 bytes for 64000 areas.
    EXPECT_EQ(Bytes(orv.begin() + 297, orv.begin() + 8297), areaSet({1, 3, 64000}));
    // The second area starts from an empty set, with nothing carried over from the first.
    EXPECT_EQ(Bytes(orv.begin() + kSize + 297, orv.begin() + kSize + 8297), areaSet({2}));
    EXPECT_EQ(run.logText(), "ERROR: Bad key: Filearea , in line 3\nERROR: Bad key: Filearea , in line 5\n");
}

TEST(FileFindImport, UnknownKeyRejectsItsArea) {
    ToolRun run(findSetup().bytes());
    // The first bad key comes before any Comment, so it is logged but has no record to reject. The
    // second falls inside "First" and drops it, which makes "Second" record 0 of the file.
    Bytes orv = importBody(run, "Scan Bored=1\nComment=\"First\"\nScan Bored=2\nComment=\"Second\"\nFiles=9\n");
    EXPECT_EQ(run.logText(), "ERROR: Bad key: Scan Bored , in line 1\n"
                             "ERROR: Bad key: Scan Bored , in line 3\n"
                             "SERIOUS ERROR: Record not written! -> First\n");
    ASSERT_EQ(orv.size(), kSize);
    EXPECT_EQ(ini::lpsText(orv.data(), 55), "Second");
    EXPECT_EQ(orv[296], 9);
}

TEST(FileFindExport, AreasBeyondTheListAreNotWritten) {
    RecordBuilder b(kFileFindLayout, kSize);
    // The list below ends at 300, so 301 is the first area to be dropped and 300 the last to stay.
    b.add().set("Comment", "C").raw(kFileFindAreaSet, areaSet({1, 290, 300, 301, 64000}));
    {
        ToolRun run(findSetup().bytes());
        FileAreaBuilder(0).upTo(300).writeTo(run.dir);
        std::string ini = exportOne(b, run);
        EXPECT_NE(ini.find(";{Begin file areas}\r\nFilearea=(1) Area 1\r\nFilearea=(290) Area 290\r\n"
                           "Filearea=(300) Area 300\r\n;{End file areas}\r\n"),
                  std::string::npos);
        // Read back, the area keeps only what was written.
        ToolRun back(findSetup().bytes());
        // This run has no FILEAREA.ORV, so what is missing from the set was left out by the export
        // and not by the import.
        back.readBody(lf(ini.substr(ini.find('\n') + 1)), setup::importOf<records::kFileFindSection>);
        Bytes orv = back.dir.read("AREAS.ORV");
        EXPECT_EQ(Bytes(orv.begin() + 297, orv.begin() + 8297), areaSet({1, 290, 300}));
    }
    {
        ToolRun run(findSetup().bytes());
        std::string ini = exportOne(b, run);  // no FILEAREA.ORV: no areas
        EXPECT_NE(ini.find(";{Begin file areas}\r\n;{End file areas}\r\n"), std::string::npos);
        EXPECT_FALSE(run.state.report.failed);
    }
}

TEST(FileFindExport, UseAkaAndOriginBeyondTheirTables) {
    struct Case {
        // The last AKA is 40, so 41 is the first past the table. Such a value is exported as an
        // empty address, while an origin without text keeps its number.
        int aka, origin;
        const char* akaLine;
        const char* originLine;
    } cases[] = {
        {0, 0, "Use aka=2:280/1", "Origin=(0) Random Origin Line"},
        {40, 1, "Use aka=21:1/100", "Origin=(1) Home of the files"},
        {2, 2, "Use aka=", "Origin=(2) "},  // empty entries
        {41, 20, "Use aka=", "Origin=(20) "},
        {254, 21, "Use aka=", "Origin=(21) "},
        {255, 255, "Use aka=", "Origin=(255) "},
    };
    for (const auto& c : cases) {
        ToolRun run(findSetup().bytes());
        RecordBuilder b(kFileFindLayout, kSize);
        b.add().set("Comment", "C").set("Use aka", c.aka).set("Origin", c.origin);
        std::string ini = exportOne(b, run);
        // The line breaks around both texts make them match as whole lines, so "Use aka=" passes
        // only when no address follows, and Origin must stand directly before it.
        EXPECT_NE(ini.find(std::string("\r\n") + c.originLine + "\r\n" + c.akaLine + "\r\n"), std::string::npos)
            << c.aka << " " << c.origin;
    }
}
