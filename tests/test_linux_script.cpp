// The scripting words through the built programs, on copies of the example
// processor directory: ONLY: against the check list, INI: with paths and the
// standard streams, GET: of every kind of path, SET: against an import of
// the same edit made in the INI file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "fixture.hpp"
#include "platform/headless_console.hpp"
#include "programs.hpp"
#include "shell/drivers.hpp"
#include "shell/screens.hpp"
#include "shell/startup.hpp"

using namespace fixture;
namespace key = platform::key;

namespace {

// The tests that loop over this list expect the same results from both programs.
const char* const kBins[] = {ZUTRA_BIN, ZUTRA2_BIN};

// A copy of the example directory with a current directory beside it.
struct Example : ProgramDirs {
    // Puts only the example's files in place, with no ORVANE.INI among them, so one found there
    // later was written by the test or by the program.
    Example() { proc.restore(exampleFiles()); }
    // Runs the program with `cwd` as its current directory and returns standard output and
    // standard error apart, which the tests of INI:- and GET: depend on. `input` is what the
    // program reads on standard input.
    StreamsResult go(const char* bin, const std::vector<std::string>& args, const std::string& input = {}) {
        return runWithStreams(bin, args, cwd.path(), sem.path(), input);
    }
};

std::string withoutSlash(std::string p) {
    // A lone "/" is kept, since cutting it would leave an empty path.
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// What the interactive check list writes when a user marks `marks` (moving
// down to each and pressing Space) and accepts the offered file name.
std::string checkListExport(const std::vector<int>& marks) {
    // Two directories, so that a file written to the current directory is not mistaken for one
    // written beside the records.
    TempDir proc, here;
    proc.restore(exampleFiles());
    platform::HeadlessConsole con;
    con.open(1, 1);
    ini::Log log(platform::realFileSystem(), here.file("ZUTRA.LOG"));
    setup::RunState s(platform::realFileSystem(), con, log);
    auto bytes = proc.read("SETUP.ORV");
    // The copy is as long as the file, so SETUP.ORV must not be longer than the setup record it
    // fills.
    std::copy(bytes.begin(), bytes.end(), s.setup.bytes.begin());
    s.dir = proc.path();
    s.areaHead = {};
    auto head = proc.read("FILEAREA.ORV");
    // Bounded by both sizes: a shorter file leaves the rest of the head at zero, and of a longer
    // one only the beginning is taken.
    std::copy_n(head.begin(), std::min<std::size_t>(head.size(), s.areaHead.size()), s.areaHead.begin());
    shell::Screens ui(con, s.setup, withoutSlash(here.path()));
    int current = 0;
    // All keys are queued before the list opens. `current` follows the cursor, which is counted
    // one row further after each Space: for {2, 10} that is two Downs, Space, seven Downs, Space.
    // The marks must rise, because nothing here moves up.
    for (int m : marks) {
        for (; current < m; ++current) con.press(key::kDown);
        con.press(key::kSpace);
        ++current;
    }
    con.press(key::kEnter);  // the list
    con.press(key::kEnter);  // the offered name: ORVANE.INI in the current directory
    shell::exportFromCheckList(s, ui);
    // A key left over would mean that the list closed early or asked for less than expected, and
    // then the text would not belong to these marks.
    EXPECT_EQ(con.keysLeft(), 0u);
    // An empty result stands for "nothing was written"; callers check for it before they compare.
    return here.exists("ORVANE.INI") ? here.readText("ORVANE.INI") : "";
}

}  // namespace

// The expected text comes from the interactive list itself and not from a stored file, so both
// ways to an export are held against each other byte for byte.
TEST(LinuxScript, OnlyWritesWhatTheCheckListWritesForTheSameMarks) {
    // `marks` counts rows from 0, while the numbers in ONLY: count from 1: "3,11" goes with {2,
    // 10}. The marks stand in rising order even where the list does not, as with "12,1" and {0,
    // 11}, so the order of the names has no effect on the export.
    struct Case {
        std::string list;
        std::vector<int> marks;
    } cases[] = {
        {"fileecho,nodes", {2, 10}},
        {"HATCH", {3}},
        {"3,11", {2, 10}},
        {"main", {0}},
        {"Request processor configuration", {9}},
        {"bbs n, 12", {7, 11}},
        {"all,groups,magic", {4, 5, 8}},
        {"12,1", {0, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        const std::string expected = checkListExport(c.marks);
        // Without this stop, a check list that wrote nothing would have its empty text compared
        // with the program's export.
        ASSERT_FALSE(expected.empty());
        for (const char* bin : kBins) {
            // A new copy for each program, so that the ORVANE.INI read below cannot be left over
            // from the other one.
            Example e;
            auto r = e.go(bin, {"EXPORT:" + e.proc.path(), "ONLY:" + c.list});
            ASSERT_EQ(r.exitCode, 0) << bin << r.err;
            EXPECT_EQ(e.proc.readText("ORVANE.INI"), expected) << bin;
        }
    }
}

TEST(LinuxScript, OnlyRefusesNamesOfNoCategoryOrOfSeveral) {
    // "bbs" is refused although the test above takes "bbs n". The numbers 13 and 0 lie just
    // outside 1 to 12. An empty name is refused alone and between commas, and in "nodes,x" one bad
    // name refuses the whole list.
    for (const char* list : {"f", "bbs", "fileechos", "13", "0", "", "main,,hatch", "nodes,x"}) {
        SCOPED_TRACE(list);
        Example e;
        auto r = e.go(ZUTRA_BIN, {"EXPORT:" + e.proc.path(), std::string("ONLY:") + list});
        EXPECT_EQ(r.exitCode, 1);
        // The refusal prints the categories with their numbers; one line of that list stands for
        // all of them.
        EXPECT_NE(r.err.find("  11  Nodes configuration\n"), std::string::npos) << r.err;
        EXPECT_FALSE(e.proc.exists("ORVANE.INI"));
        EXPECT_EQ(r.out, "");
    }
}

TEST(LinuxScript, OnlyRestrictsWhatCheckAndPlanReport) {
    // A bad key and a changed value in the main configuration and in the
    // hatch section; the line numbers stay those of the whole file.
    const std::string ini = "[Global options]\r\n"
                            "Days to keep on hold=21\r\n"
                            "Colour=blue\r\n"
                            "[Hatch]\r\n"
                            "Name=\"NODEDIFF\"\r\n"
                            "Bogus=1\r\n";
    struct Case {
        std::string mode, only;
        int code;
        std::vector<std::string> shown, notShown;
    } cases[] = {
        {"CHECK:", "main", 2, {"ORVANE.INI:3: ERROR: Bad key: Colour"}, {"Bogus"}},
        {"CHECK:", "hatch", 2, {"ORVANE.INI:6: ERROR: Bad key: Bogus"}, {"Colour"}},
        // Nothing of the file is left to read: as for a file without a
        // section ZUTRA knows.
        {"CHECK:", "groups", 2, {"holds no section"}, {"Colour", "Bogus"}},
        {"PLAN:", "1", 2, {"Days to keep on hold: 14 -> 21", "Colour"}, {"HATCH.ORV [Hatch]", "Bogus"}},
        {"PLAN:", "main,hatch", 2, {"Days to keep on hold: 14 -> 21", "Colour", "Bogus"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode + c.only);
        Example e;
        e.proc.write("ORVANE.INI", ini);
        auto r = e.go(ZUTRA_BIN, {c.mode + e.proc.path(), "ONLY:" + c.only});
        EXPECT_EQ(r.exitCode, c.code) << r.out << r.err;
        const std::string shown = r.out + r.err;
        for (const std::string& t : c.shown) EXPECT_NE(shown.find(t), std::string::npos) << t << "\n" << shown;
        for (const std::string& t : c.notShown) EXPECT_EQ(shown.find(t), std::string::npos) << t << "\n" << shown;
        e.proc.write("ORVANE.INI", "");
        EXPECT_EQ(e.proc.files().size(), exampleFiles().size() + 1) << "nothing else was written";
    }
    Example e;
    auto import = e.go(ZUTRA_BIN, {"IMPORT:" + e.proc.path(), "ONLY:main"});
    EXPECT_EQ(import.exitCode, 1);
    EXPECT_NE(import.err.find("ONLY: goes with EXPORT:, CHECK:, PLAN: and EDIT:"), std::string::npos);
}

TEST(LinuxScript, IniNamesTheFileForExportImportAndCheck) {
    for (const char* bin : kBins) {
        SCOPED_TRACE(bin);
        Example e;
        TempDir other;
        ASSERT_EQ(e.go(bin, {"EXPORT:" + e.proc.path()}).exitCode, 0);
        // The export to the default place is the measure for the other three ways of writing it.
        const std::string reference = e.proc.readText("ORVANE.INI");
        // Returns the directory to the example without the ORVANE.INI just exported; otherwise the
        // check below that none is written there could not hold.
        e.proc.restore(exampleFiles());

        // A relative name lies in the current directory, as the prompt's does.
        ASSERT_EQ(e.go(bin, {"EXPORT:" + e.proc.path(), "INI:mine.ini"}).exitCode, 0);
        EXPECT_EQ(e.cwd.readText("mine.ini"), reference);
        EXPECT_FALSE(e.proc.exists("ORVANE.INI"));
        // A path into another directory.
        ASSERT_EQ(e.go(bin, {"INI:" + other.file("x.ini"), "EXPORT:" + e.proc.path()}).exitCode, 0);
        // The call above gives INI: before EXPORT:, the reverse of the other calls, so the order
        // of the two arguments must not matter either.
        EXPECT_EQ(other.readText("x.ini"), reference);
        // The standard output: the file alone, the messages on standard error.
        auto toStdout = e.go(bin, {"EXPORT:" + e.proc.path(), "INI:-"});
        ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err;
        // Compared to the byte, so a single progress message on standard output would fail here.
        // Such messages are looked for on standard error instead.
        EXPECT_EQ(toStdout.out, reference);
        EXPECT_NE(toStdout.err.find("Exporting Hatch configuration..."), std::string::npos);
        // The dash must mean the stream and not a file of that name.
        EXPECT_FALSE(e.cwd.exists("-"));

        // Imports: an edited file, read by name and from the standard input,
        // rebuild the same files.
        std::string edited = reference;
        // Other weekdays for a hatch record. Both texts have the same length, so the rest of the
        // file keeps its place.
        const std::string from = "Days=-M--T--\r\n", to = "Days=SM-----\r\n";
        ASSERT_NE(edited.find(from), std::string::npos);
        edited.replace(edited.find(from), from.size(), to);
        e.cwd.write("edited.ini", edited);
        // Two untouched copies, so that each import starts from the same files and the results can
        // be compared whole.
        Example byName, byStdin;
        byName.cwd.write("edited.ini", edited);
        ASSERT_EQ(byName.go(bin, {"IMPORT:" + byName.proc.path(), "INI:edited.ini"}).exitCode, 0);
        auto piped = byStdin.go(bin, {"IMPORT:" + byStdin.proc.path(), "INI:-"}, edited);
        ASSERT_EQ(piped.exitCode, 0) << piped.err;
        EXPECT_EQ(byStdin.proc.files(), byName.proc.files());
        // Guards the comparison above: two imports that both did nothing would also give equal
        // directories.
        EXPECT_NE(byName.proc.read("HATCH.ORV"), exampleFiles()["HATCH.ORV"]);

        // CHECK: of the standard input, with a bad key in it.
        Example checked;
        auto check = checked.go(bin, {"CHECK:" + checked.proc.path(), "INI:-"}, "[Hatch]\r\nColour=blue\r\n");
        EXPECT_EQ(check.exitCode, 2);
        EXPECT_NE((check.out + check.err).find("Bad key: Colour"), std::string::npos);
        // A check that reads from standard input must leave the processor directory without any
        // new or altered file.
        EXPECT_EQ(checked.proc.files(), exampleFiles());
    }
}

// The lines of the record that a Name line starts, as the example's export
// writes them, with the line ends GET: prints: up to the record's closing
// empty line.
std::string exportedRecord(const char* bin, const std::string& nameLine) {
    Example e;
    auto r = e.go(bin, {"EXPORT:" + e.proc.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string out;
    // Set at the name line and kept until the next empty line, which ends the loop. If the name
    // line does not occur, the result is an empty string.
    bool in = false;
    for (const std::string& line : fixture::linesOf(e.proc.readText("ORVANE.INI"))) {
        if (line == nameLine) in = true;
        else if (in && line.empty()) break;
        if (in) out += line + "\n";
    }
    return out;
}

TEST(LinuxScript, GetPrintsValuesAsTheExportWritesThem) {
    // A whole hatch record is its lines as the export writes them. The
    // second names the files to hatch, under the key the export gives it.
    const std::string hatch = exportedRecord(ZUTRA_BIN, "Name=\"FSX_NODE\"");
    const std::size_t second = hatch.find('\n') + 1;
    const std::string filesLine = hatch.substr(second, hatch.find('\n', second) + 1 - second);
    EXPECT_TRUE(filesLine.ends_with("=\"/srv/fido/nodelist/fsxnet.z*\"\n")) << filesLine;
    EXPECT_EQ(hatch, "Name=\"FSX_NODE\"\n" + filesLine +
                         "Desc=\"fsxnet nodelist, weekly\"\n"
                         "Days=-----F-\n"
                         "Replace=\"FSXNET.Z*\"\n"
                         "Magic=\"FSXNET\"\n"
                         "Always=No\n"
                         "Extra=00000000\n");
    struct Case {
        std::string path;
        int code;
        std::string out;
    } cases[] = {
        {"Global options/Days to keep on hold", 0, "14\n"},
        {"global OPTIONS/days to keep on hold", 0, "14\n"},
        {"Site information/BBS name", 0, "\"The Example Hub\"\n"},
        {"Network addresses/Aka 3", 0, "46:1/0\n"},
        {"Network addresses/Aka 03", 0, "46:1/0\n"},
        // The section knows its keys only as written.
        {"Network addresses/aka 3", 1, ""},
        {"Network addresses/Aka 4", 1, ""},
        {"File echo/ARTWORK/Desc", 0, "\"Pictures and drawings\"\n"},
        {"File echo/artwork/use AKA", 0, "2:280/1\n"},
        {"Node manager system/2:280\\/20/Sysop", 0, "\"Marleen de Boer\"\n"},
        {"Node manager system/2:280/20/Sysop", 1, ""},
        {"Filefind message area/FidoNet file search/Filearea", 0, "(1) Uploads\n(3) Pictures\n"},
        {"Magic filename/NODEDIFF.*/Export System", 0, "2:280/5 ---H--\n"},
        // A key that repeats, by the place PLAN: names it by.
        {"Magic filename/NODEDIFF.*/Extra (2 of 2)", 0, "0000000000000000\n"},
        {"Magic filename/NODEDIFF.*/Extra (2 of 3)", 1, ""},
        {"BBS new file report/2/Desc", 0, "\"fsxnet nodelists\"\n"},
        // The two "Switches" of the tree, typed in UTF-8 as a terminal shows them.
        {"ARJ (OS/2)/\u251C\u2500Switches", 0, "\"\"\n\"\"\n"},
        {"Origin lines", 0,
         "[Origin lines]\n"
         "Origin  1=\"The Example Hub * Utrecht\"\n"
         "Origin  2=\"Files for the fsxnet community\"\n"
         "Origin  3=\"Agoranet file distribution\"\n"},
        {"Hatch/FSX_NODE", 0, hatch},
        {"Global options/No such key", 1, ""},
        {"Hatch/NO_SUCH", 1, ""},
        {"No such section/Key", 1, ""},
        {"File area     1/Name", 1, ""},
    };
    for (const char* bin : kBins) {
        Example e;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(bin) + " " + c.path);
            auto r = e.go(bin, {"GET:" + e.proc.path(), c.path});
            EXPECT_EQ(r.exitCode, c.code) << r.err;
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.err.empty(), c.code == 0) << r.err;
        }
        EXPECT_EQ(e.proc.files(), exampleFiles()) << "GET: changes nothing";
        EXPECT_FALSE(e.cwd.exists("ZUTRA.LOG"));
    }
}

namespace {

// An edit of the exported INI file: in the section with the header
// `section`, after the line `from` (the record-start line; empty for a
// section of the setup record), the first line that begins with `key` gets
// the new value; a key that begins with "+" is a line put in after `from`,
// the key without its "+" and the value. `from` may be several lines, one
// after another ("\n" between them): the edit is after the last.
struct IniEdit {
    // `key` includes its equals sign, as in "Days=", so that a longer key with the same beginning
    // is not taken for it.
    std::string section, from, key, value;
};

void applyEdit(std::string& ini, const IniEdit& e) {
    std::size_t at = ini.find("\r\n" + e.section + "\r\n");
    ASSERT_NE(at, std::string::npos) << e.section;
    std::string last;
    for (std::string_view rest = e.from; !rest.empty();) {
        last = std::string(rest.substr(0, rest.find('\n')));
        rest.remove_prefix(std::min(rest.size(), last.size() + 1));
        at = ini.find("\r\n" + last + "\r\n", at + 1);
        ASSERT_NE(at, std::string::npos) << last;
    }
    if (!last.empty()) at += 2 + last.size();  // the line after it
    if (e.key.starts_with("+")) {
        at += 2;
        ini.insert(at, e.key.substr(1) + e.value + "\r\n");
        return;
    }
    at = ini.find("\r\n" + e.key, at);
    ASSERT_NE(at, std::string::npos) << e.key;
    at += 2 + e.key.size();
    ini.replace(at, ini.find("\r\n", at) - at, e.value);
}

// A backup has the original's name with a B as the first letter of the extension: HATCH.BRV for
// HATCH.ORV, HATCH.BDX for HATCH.IDX. The length test keeps the index from running off the front
// of a short name.
bool isBackup(const std::string& name) { return name.size() > 4 && name[name.size() - 3] == 'B'; }

}  // namespace

TEST(LinuxScript, SetChangesWhatAnEditedImportChangesAndNothingElse) {
    struct Case {
        std::vector<std::string> args;
        std::vector<IniEdit> edits;
        std::string out;
        std::vector<std::string> rewritten;  // the files SET: writes anew (with their backups)
    } cases[] = {
        {{"Global options/Days to keep on hold=21"},
         {{"[Global options]", "", "Days to keep on hold=", "21"}},
         "SETUP.ORV [Global options] Days to keep on hold: 14 -> 21\n",
         {"SETUP.ORV"}},
        {{"Filefind message area/fsxnet file search/Files=15"},
         {{"[Filefind message area]", "Comment=\"fsxnet file search\"", "Files=", "15"}},
         "AREAS.ORV [Filefind message area] fsxnet file search: Files: 10 -> 15\n",
         {"AREAS.ORV", "AREAS.IDX"}},
        // FORCE: a value the import does not store as typed is stored as
        // it stores it, and the change line says what was given.
        {{"FORCE", "File echo/ARTWORK/Keep #=9999"},
         {{"[File echo]", "Tag=\"ARTWORK\"", "Keep #=", "9999"}},
         "FAREAS.ORV [File echo] ARTWORK: Keep #: 10 -> 15 (written 9999)\n",
         {"FAREAS.ORV", "FAREAS.IDX"}},
        {{"Hatch/NODEDIFF/Desc=\"FidoNet nodediff, twice a week\""},
         {{"[Hatch]", "Name=\"NODEDIFF\"", "Desc=", "\"FidoNet nodediff, twice a week\""}},
         "HATCH.ORV [Hatch] NODEDIFF: Desc: \"FidoNet nodediff\" -> \"FidoNet nodediff, twice a week\"\n",
         {"HATCH.ORV", "HATCH.IDX"}},
        {{"Magic filename/*.JPG/Keep #=7"},
         {{"[Magic filename]", "File mask=\"*.JPG\"", "Keep #=", "7"}},
         "MGICFILE.ORV [Magic filename] *.JPG: Keep #: 5 -> 7\n",
         {"MGICFILE.ORV", "MGICFILE.IDX"}},
        {{"Group/2/Mask=\"NODE?\""},
         {{"[Group]", "Group=2", "Mask=", "\"NODE?\""}},
         "GRPFILE.ORV [Group] FidoNet: Mask: \"NODE*\" -> \"NODE?\"\n",
         {"GRPFILE.ORV", "GRPFILE.IDX"}},
        {{"New file report/2/Subject=\"New FidoNet files\""},
         {{"[New file report]", "Groups=2", "Subject=", "\"New FidoNet files\""}},
         "REPORTS.ORV [New file report] 2: Subject: \"New FidoNet files this week\" -> \"New FidoNet files\"\n",
         {"REPORTS.ORV", "REPORTS.IDX"}},
        {{"BBS new file report/3/Group=2"},
         {{"[BBS new file report]", "File area=(3) Pictures", "Group=", "2"}},
         "NEWFILES.ORV [BBS new file report] 3: Group: 1 -> 2\n",
         {"NEWFILES.ORV", "NEWFILES.IDX"}},
        {{"Allfiles list/RECENT/Age=14"},
         {{"[Allfiles list]", "Tag=\"RECENT\"", "Age=", "14"}},
         "ALLFILES.ORV [Allfiles list] RECENT: Age: 30 -> 14\n",
         {"ALLFILES.ORV", "ALLFILES.IDX"}},
        {{"Node manager system/2:280\\/5/Sysop=\"P. Jansen\""},
         {{"[Node manager system]", "System=2:280/5", "Sysop=", "\"P. Jansen\""}},
         "NODEFILE.ORV [Node manager system] 2:280/5: Sysop: \"Piet Jansen\" -> \"P. Jansen\"\n",
         {"NODEFILE.ORV", "NODEFILE.IDX"}},
        // A text longer than the field: cut by the import, as an edited file's is.
        {{"FORCE", std::string("Hatch/NODEDIFF/Desc=\"").append(150, 'x').append("\"")},
         {{"[Hatch]", "Name=\"NODEDIFF\"", "Desc=", std::string("\"").append(150, 'x').append("\"")}},
         std::string("HATCH.ORV [Hatch] NODEDIFF: Desc: \"FidoNet nodediff\" -> \"")
             .append(80, 'x')
             .append("\" (written \"")
             .append(59, 'x')
             .append("... (152 characters))\n"),
         {"HATCH.ORV", "HATCH.IDX"}},
        // A key the export leaves out while it is empty.
        {{"Origin lines/Origin 9=\"Files for all\""},
         {{"[Origin lines]", "Origin  3=\"Agoranet file distribution\"", "+Origin 9=", "\"Files for all\""}},
         "SETUP.ORV [Origin lines] Origin  9: (no line) -> \"Files for all\"\n",
         {"SETUP.ORV"}},
        // A key that repeats, named as PLAN: names it.
        {{"Magic filename/NODEDIFF.*/Extra (2 of 2)=00000000000000A1"},
         {{"[Magic filename]",
           "File mask=\"NODEDIFF.*\"\nExtra=0000000000000000000000000000000000000000000000000000000000000000",
           "Extra=", "00000000000000A1"}},
         "MGICFILE.ORV [Magic filename] NODEDIFF.*: Extra (2 of 2): 0000000000000000 -> 00000000000000A1\n",
         {"MGICFILE.ORV", "MGICFILE.IDX"}},
        // A tag in another letter case is still the record's own.
        {{"File echo/ARTWORK/Tag=\"ArtWork\""},
         {{"[File echo]", "", "Tag=", "\"ArtWork\""}},
         "FAREAS.ORV [File echo] ARTWORK: Tag: \"ARTWORK\" -> \"ArtWork\"\n",
         {"FAREAS.ORV", "FAREAS.IDX"}},
        // Two values at once, in two files.
        {{"Hatch/FSX_NODE/Always=Yes", "Global options/Days to keep on hold=30"},
         {{"[Hatch]", "Name=\"FSX_NODE\"", "Always=", "Yes"}, {"[Global options]", "", "Days to keep on hold=", "30"}},
         "SETUP.ORV [Global options] Days to keep on hold: 14 -> 30\n"
         "HATCH.ORV [Hatch] FSX_NODE: Always: No -> Yes\n",
         {"HATCH.ORV", "HATCH.IDX", "SETUP.ORV"}},
    };
    const auto original = exampleFiles();
    for (const char* bin : kBins) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(bin) + " " + c.args.front());
            // The reference: export, the same edit in the INI file, import.
            Example ref;
            ASSERT_EQ(ref.go(bin, {"EXPORT:" + ref.proc.path()}).exitCode, 0);
            std::string ini = ref.proc.readText("ORVANE.INI");
            for (const IniEdit& edit : c.edits) applyEdit(ini, edit);
            ref.proc.write("ORVANE.INI", ini);
            ASSERT_EQ(ref.go(bin, {"IMPORT:" + ref.proc.path()}).exitCode, 0);

            Example e;
            backdate(e.proc);
            std::vector<std::string> args = {"SET:" + e.proc.path()};
            args.insert(args.end(), c.args.begin(), c.args.end());
            auto r = e.go(bin, args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.err, "");

            for (const auto& [name, bytes] : original) {
                EXPECT_EQ(e.proc.read(name), ref.proc.read(name)) << name;
                bool rewritten = std::find(c.rewritten.begin(), c.rewritten.end(), name) != c.rewritten.end();
                EXPECT_EQ(mtimeOf(e.proc.file(name)) != 1000000000LL * 1000000000LL, rewritten) << name;
            }
            for (const std::string& name : e.proc.list()) {
                EXPECT_TRUE(original.count(name) || isBackup(name)) << name << " is left behind";
                if (!isBackup(name)) continue;
                std::string of = name;
                of[of.size() - 3] = name.ends_with("BDX") ? 'I' : 'O';
                EXPECT_NE(std::find(c.rewritten.begin(), c.rewritten.end(), of), c.rewritten.end())
                    << name << " is the backup of a file SET: did not change";
                EXPECT_EQ(e.proc.read(name), original.at(of)) << name;
            }
            EXPECT_FALSE(e.proc.exists("ORVANE.INI"));
            EXPECT_FALSE(e.proc.exists("ORVANE.BSY"));
        }
    }
}

TEST(LinuxScript, SetOfNoKeyOrOfARefusedValueChangesNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"Global options/No such key=1"}, "has no key \"No such key\""},
        {{"Hatch/NO_SUCH/Desc=\"x\""}, "has no record \"NO_SUCH\""},
        {{"Hatch/NODEDIFF=x"}, "names no key"},
        {{"Filefind message area/FidoNet file search/Filearea=(2)"}, "is 2 lines"},
        // An address the system does not have: the import logs it.
        {{"AKA matching/Aka Match 1=9:9 9:9/9"}, "would refuse"},
        {{"Node manager system/2:280\\/20/Use Aka=9:9/9"}, "would refuse"},
        // A good value does not carry a refused one through.
        {{"Global options/Days to keep on hold=21", "Node manager system/2:280\\/20/Use Aka=9:9/9"},
         "would refuse"},
        {{"Hatch/NODEDIFF/Desc=\"a\r\nName=\"EVIL\"\""}, "line end"},
        // Values the import would not store as typed, without FORCE: the
        // warning says what it would store.
        {{"File echo/ARTWORK/Keep #=9999"}, "\"Keep #=9999\" is stored as 15"},
        {{"Global options/Days to keep on hold=two weeks"}, "would not store Global options/Days to keep on hold=two weeks as typed"},
        {{"Hatch/FSX_NODE/Always=true"}, "\"Always=true\" is stored as No"},
        {{"Global options/Days to keep on hold=21", "Hatch/NODEDIFF/Desc=\"" + std::string(90, 'd') + "\""},
         "the first 80 are stored"},
        // FORCE does not carry a bad key through.
        {{"FORCE", "Node manager system/2:280\\/20/Use Aka=9:9/9"}, "would refuse"},
        // The import would keep the old number: the records of the file
        // echoes, which it does not rebuild, are sized by it.
        {{"Fileecho options/Number of systems=9"}, "would refuse Fileecho options/Number of systems=9"},
        // A record-start value another record has already: neither could
        // be named by a path again. Tags are told apart in any letter case.
        {{"File echo/ARTWORK/Tag=\"FSX_NODE\""}, "[File echo] has a record \"FSX_NODE\" already"},
        {{"File echo/ARTWORK/Tag=\"fsx_node\""}, "[File echo] has a record \"fsx_node\" already"},
        {{"Hatch/NODEDIFF/Desc=\"x\"", "Hatch/FSX_NODE/Name=\"NODEDIFF\""}, "has a record \"NODEDIFF\" already"},
        {{"Node manager system/2:280\\/5/System=2:280/20"}, "has a record \"2:280/20\" already"},
        // An empty record-start value leaves the record out of the import.
        {{"Hatch/NODEDIFF/Name=\"\""}, "would remove the record"},
        {{"Node manager system/2:280\\/5/System=0:0/0"}, "would remove the record"},
        // A key the section does not know, or a place among repeated keys
        // that is not there.
        {{"Origin lines/Origin 99=\"x\""}, "has no key \"Origin 99\""},
        {{"Magic filename/NODEDIFF.*/Extra (3 of 3)=00"}, "has no key \"Extra (3 of 3)\""},
        {{"Magic filename/NODEDIFF.*/Extra (1 of 3)=00"}, "has no key \"Extra (1 of 3)\""},
        {{"Days to keep on hold"}, "no path=value"},
    };
    for (const char* bin : kBins) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(bin) + " " + c.args.back());
            Example e;
            backdate(e.proc);
            std::vector<std::string> args = {"SET:" + e.proc.path()};
            args.insert(args.end(), c.args.begin(), c.args.end());
            auto r = e.go(bin, args);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(e.proc.files(), exampleFiles());
            for (const std::string& name : e.proc.list())
                EXPECT_EQ(mtimeOf(e.proc.file(name)), 1000000000LL * 1000000000LL) << name;
            EXPECT_FALSE(e.cwd.exists("ZUTRA.LOG"));
        }
    }
}

TEST(LinuxScript, SetAndGetRespectTheBusyMark) {
    Example e;
    // An empty file is enough: its presence is what marks the directory as busy.
    e.proc.write("ORVANE.BSY", "");
    for (const std::string& mode : {std::string("GET:"), std::string("SET:")}) {
        // Both requests would be in order otherwise, so the mark alone is the reason for the
        // refusal.
        auto r = e.go(ZUTRA_BIN, {mode + e.proc.path(), mode == "GET:" ? "Hatch" : "Hatch/NODEDIFF/Always=No"});
        EXPECT_EQ(r.exitCode, 1) << mode;
        EXPECT_NE(r.err.find("Orvane is busy."), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // The mark was there before the run, so the refused program must not remove it on its way out.
    EXPECT_TRUE(e.proc.exists("ORVANE.BSY"));
}

// Calls the program's entry function inside the test process, with consoles made here, because the
// built programs started by the other tests offer no screen to stand in for a terminal.
TEST(LinuxScript, OnlyOnATerminalMarksTheCheckListItself) {
    TempDir proc, here;
    proc.restore(exampleFiles());
    // Two consoles: `screen` for the full-screen display and `plain` for ordinary output. No key
    // is queued on `screen`, so the run has to get through the check list without one.
    platform::HeadlessConsole screen(80, 25);
    platform::RecordingConsole plain;
    platform::LinuxHostProbe probe;
    shell::Environment env;
    env.cwd = withoutSlash(here.path());
    // Tells the program that it runs on a terminal, the condition this test is about.
    env.terminal = true;
    env.args = {"EXPORT:" + proc.path(), "ONLY:hatch,nodes"};
    shell::Services sv{platform::realFileSystem(), plain, probe, &screen};
    ASSERT_EQ(shell::runProgram(env, sv, setup::Build::Dos), shell::kExitOk);
    // "hatch" is row 3 and "nodes" row 10 counted from 0, the same rows as in the table of the
    // first ONLY: test. The result must equal what a user gets by marking them by hand.
    EXPECT_EQ(proc.readText("ORVANE.INI"), checkListExport({3, 10}));
}

// A folder copied from DOS holds its files in lower case: a "Number of
// systems" that does not fit the records of its file echoes is refused
// there too, before anything is changed.
TEST(LinuxScript, SetSeesTheRecordFilesInAnyLetterCase) {
    Example e;
    for (const auto& [name, bytes] : exampleFiles()) {
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ASSERT_EQ(std::rename(e.proc.file(name).c_str(), e.proc.file(lower).c_str()), 0) << name;
    }
    const auto before = e.proc.files();
    auto r = e.go(ZUTRA_BIN, {"SET:" + e.proc.path(), "Fileecho options/Number of systems=9"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("would refuse Fileecho options/Number of systems=9"), std::string::npos) << r.err;
    EXPECT_TRUE(e.proc.files() == before);
    EXPECT_FALSE(e.cwd.exists("ZUTRA.LOG"));
}

// A record whose own export the import logs (a node that sends its bill by
// a way the processor does not know): a value of it is set all the same,
// since the entry is not the edit's, and SET: ends as that import does.
TEST(LinuxScript, SetEndsAsItsImportEnds) {
    ProgramDirs d;
    SetupBuilder().processorDefaults().address(0, "2:280/1").writeTo(d.proc);
    RecordBuilder nodes(kNodeLayout, 388);
    nodes.add().set("System", "2:280/5").set("Send bill", 7);
    nodes.add().set("System", "2:280/6");
    nodes.writeTo(d.proc, "NODEFILE", nodeIndex(nodes, {0, 1}));
    auto r = runWithStreams(ZUTRA_BIN, {"SET:" + d.proc.path(), "Node manager system/2:280\\/5/Sysop=\"P. Jansen\""},
                            d.cwd.path(), d.sem.path());
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("Sysop: \"\" -> \"P. Jansen\""), std::string::npos) << r.out;
    EXPECT_EQ(linesOf(d.log()).size(), 1u) << d.log();
}
