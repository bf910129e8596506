// Whole runs on a headless screen: start-up with the directory prompt, the
// version warning and the main menu, the export through the check list and
// the import through the prompt, unattended runs on a terminal, and the
// cell console itself.
#include <gtest/gtest.h>

#include <stdexcept>
#include <sys/stat.h>
#include <vector>

#include "fixture.hpp"
#include "platform/headless_console.hpp"
#include "shell/drivers.hpp"
#include "shell/screens.hpp"
#include "shell/startup.hpp"

using fixture::SetupBuilder;
using fixture::TempDir;
using platform::Cell;
using platform::HeadlessConsole;
namespace key = platform::key;

namespace {

SetupBuilder colouredSetup() {
    SetupBuilder b;
    b.processorDefaults().address(0, "2:280/1").address(1, "2:280/2");
    const std::pair<int, std::uint8_t> colours[] = {{1, 0x1B}, {3, 0x1E}, {4, 0x70}, {5, 0x1F},
                                                    {8, 0x30}, {9, 0x34}, {10, 0x1A}, {20, 0x21},
                                                    {21, 0xB1}, {22, 0x17}, {23, 0x13}, {24, 0x2F},
                                                    {25, 0x19}};
    for (auto [entry, attr] : colours) b.colour(entry, attr);
    return b;
}

std::string withoutSlash(std::string p) {
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// One run of the program: a processor directory, a current directory, a
// headless terminal and a plain console for what is said without a screen.
struct Session {
    explicit Session(int w = 80, int h = 25) : screen(w, h) {
        env.cwd = withoutSlash(here.path());
        env.terminal = true;
        env.orvane = proc.path();
    }
    int go(const std::vector<int>& keys = {}) {
        for (int k : keys) screen.press(k);
        shell::Services sv{platform::realFileSystem(), plain, probe, &screen};
        return shell::runProgram(env, sv, setup::Build::Dos);
    }
    std::string row(int r) const { return screen.row(r); }

    TempDir proc, here;
    platform::RecordingConsole plain;
    HeadlessConsole screen;
    platform::LinuxHostProbe probe;
    shell::Environment env;
};

}  // namespace

TEST(ScreenRun, ExportShowsTheFileWrittenUntilAKey) {
    Session r;
    colouredSetup().writeTo(r.proc);
    // Export Setup, F2, Enter, accept the name; the result waits for a key.
    r.screen.press({key::kEnter, key::kF2, key::kEnter, key::kEnter});
    EXPECT_THROW(r.go(), std::runtime_error);
    const std::string ini = r.here.file("ORVANE.INI");
    std::string exported = "Export finished: " + ini + ", " + std::to_string(r.here.read("ORVANE.INI").size()) + " bytes";
    EXPECT_EQ(r.row(25), exported + "  Press a key." + std::string(80 - exported.size() - 14, ' '));
    EXPECT_EQ(r.screen.cell(1, 25).attr, 0x1F) << "the export's result in the export's colour";
}

TEST(ScreenRun, ImportShowsItsLogEntriesUntilAKey) {
    Session r;
    colouredSetup().writeTo(r.proc);
    r.here.write("ORVANE.INI", fixture::crlf("[Network addresses]\nMain=2:280/1\nColour=3\nShade=4\n"));
    r.screen.press({key::kDown, key::kEnter, key::kEnter});
    EXPECT_THROW(r.go(), std::runtime_error);
    std::string shown = "Import finished: 2 entries in " + r.here.file("ZUTRA.LOG") + "  Press a key.";
    EXPECT_EQ(r.row(25).substr(0, shown.size()), shown);
}

TEST(ScreenRun, ExportThenImportThenExit) {
    Session r;
    colouredSetup().writeTo(r.proc);
    auto original = r.proc.read("SETUP.ORV");
    // Export Setup, F2, Enter, accept the name, a key for the result; Import
    // Setup, accept the name, a key for the result; Exit.
    int code = r.go({key::kEnter, key::kF2, key::kEnter, key::kEnter, 'x', key::kDown, key::kEnter, key::kEnter,
                     key::kDown, key::kDown, key::kEnter});
    EXPECT_EQ(code, shell::kExitOk);
    EXPECT_EQ(r.screen.keysLeft(), 0u);
    std::string ini = r.here.readText("ORVANE.INI");
    EXPECT_EQ(ini.rfind("[ORVANE.INI INFO]\r\n", 0), 0u);
    EXPECT_TRUE(contains(ini, ";[Main configuration              ]\r\n[Network addresses]\r\n"));
    EXPECT_TRUE(contains(ini, ";[BBS file areas                  ]\r\n"));
    // The import read it back; nothing would change, so SETUP.ORV is left
    // alone, without a backup.
    EXPECT_FALSE(r.proc.exists("SETUP.BRV"));
    EXPECT_EQ(r.proc.read("SETUP.ORV"), original);
    EXPECT_FALSE(r.proc.exists("ORVANE.BSY"));
    EXPECT_FALSE(r.proc.exists("SETUP.TMP"));

    // The screen as the run leaves it: the header, the messages on rows 5
    // and 10, the cursor shown again; the terminal given back.
    EXPECT_FALSE(r.screen.isOpen());
    EXPECT_EQ(r.row(2).substr(2, shell::kHeaderTitle.size()), shell::kHeaderTitle);
    EXPECT_EQ(r.row(5).substr(0, 29), "Orvane directory confirmed...");
    EXPECT_EQ(r.row(10).substr(0, 7), "OS: DOS");
    EXPECT_EQ(r.row(12), std::string(80, ' '));
    EXPECT_EQ(r.screen.cursorShape(), platform::CursorShape::Normal);
    EXPECT_EQ(r.screen.transcript(), "Orvane directory confirmed...\nExport finished: " + r.here.file("ORVANE.INI") +
                                         ", " + std::to_string(ini.size()) + " bytes\nImport finished: 0 entries in " +
                                         r.here.file("ZUTRA.LOG") + "\nOS: DOS\n");
    EXPECT_EQ(r.plain.messages, "");
}

// A session ends with the worst of its exports and imports: an import that
// failed or logged is not made good by a clean export after it.
TEST(ScreenRun, TheExitCodeHoldsEveryConversionOfTheSession) {
    struct Case {
        const char* name;
        const char* ini;  // null: there is none
        int pauses;       // the import's lines that wait for a key
        int code;
    } cases[] = {
        {"an INI file that cannot be opened", nullptr, 1, shell::kExitFailed},
        {"an INI file with no section ZUTRA knows", "hello\r\n", 2, shell::kExitLogged},
    };
    for (const Case& c : cases) {
        Session r;
        colouredSetup().writeTo(r.proc);
        if (c.ini) r.here.write("ORVANE.INI", c.ini);
        // Import Setup, accept the name, a key for each line it says; Export
        // Setup, F2, Enter, accept the name, a key for the result; Exit.
        std::vector<int> keys{key::kDown, key::kEnter, key::kEnter};
        keys.insert(keys.end(), static_cast<std::size_t>(c.pauses), 'x');
        keys.insert(keys.end(), {key::kUp, key::kEnter, key::kF2, key::kEnter, key::kEnter, 'x', key::kDown,
                                 key::kDown, key::kEnter});
        EXPECT_EQ(r.go(keys), c.code) << c.name;
        EXPECT_EQ(r.screen.keysLeft(), 0u) << c.name;
        EXPECT_TRUE(contains(r.screen.transcript(), "Export finished: ")) << c.name << "\n" << r.screen.transcript();
    }
}

// UTF8 holds for the exports of the menu; the import from the menu reads
// that file back by its Encoding line.
TEST(ScreenRun, Utf8ExportAndImportFromTheMenu) {
    Session r;
    r.env.args = {"utf8"};
    colouredSetup().siteString("SysOp", "J\x81rgen \xB1").writeTo(r.proc);
    auto original = r.proc.read("SETUP.ORV");
    int code = r.go({key::kEnter, key::kF2, key::kEnter, key::kEnter, 'x', key::kDown, key::kEnter, key::kEnter,
                     key::kDown, key::kDown, key::kEnter});
    EXPECT_EQ(code, shell::kExitOk);
    std::string ini = r.here.readText("ORVANE.INI");
    const std::size_t bbsType = ini.find("\r\nBBS type="), marker = ini.find("\r\nEncoding=UTF-8\r\n\r\n;[");
    ASSERT_NE(marker, std::string::npos);
    EXPECT_EQ(ini.find("\r\n", bbsType + 2), marker) << "the line after BBS type";
    EXPECT_TRUE(contains(ini, "\r\nSysOp=\"J\xC3\xBCrgen \xE2\x96\x92\"\r\n"));
    EXPECT_FALSE(r.proc.exists("SETUP.BRV")) << "the UTF-8 text gave the same record back";
    EXPECT_EQ(r.proc.read("SETUP.ORV"), original);
}

TEST(ScreenRun, DirectoryPrompt) {
    {
        // Neither $ORVANE nor ORVANE.EXE: the prompt, in the start-up colours,
        // with the current directory.
        Session r;
        r.env.orvane.reset();
        EXPECT_THROW(r.go(), std::runtime_error);
        EXPECT_EQ(r.row(11).substr(52, 18), " ORVANE directory ");  // ends at column 70
        std::string field = r.env.cwd + "/";
        EXPECT_EQ(r.row(13).substr(9, field.size()), field);
        EXPECT_EQ(r.screen.cell(8, 11), (Cell{0xD5, 11}));
        EXPECT_EQ(r.screen.cell(60, 11).attr, 30);
        EXPECT_EQ(r.screen.cell(10, 13).attr, 33);
        EXPECT_EQ(r.screen.cell(69, 13), (Cell{0xB0, 33}));
        // Its keys on the status line, black and red on grey.
        EXPECT_EQ(r.row(25).substr(0, 21), "Enter-accept Esc-quit");
        EXPECT_EQ(r.screen.cell(1, 25).attr, 0x74);
        EXPECT_EQ(r.screen.cell(6, 25).attr, 0x70);
        EXPECT_EQ(r.screen.cursorShape(), platform::CursorShape::Normal);
        EXPECT_FALSE(r.screen.isOpen()) << "an exception left the terminal taken";
    }
    {
        // Esc ends the run at once: nothing is created.
        Session r;
        r.env.orvane.reset();
        EXPECT_EQ(r.go({key::kEsc}), shell::kExitOk);
        EXPECT_TRUE(r.here.list().empty());
        EXPECT_EQ(r.screen.transcript(), "OS: DOS\n");
    }
    {
        // Enter takes the directory shown.
        Session r;
        r.env.orvane.reset();
        colouredSetup().writeTo(r.here);
        EXPECT_EQ(r.go({key::kEnter, key::kEsc}), shell::kExitOk);
        EXPECT_EQ(r.screen.transcript(), "Orvane directory confirmed...\nOS: DOS\n");
        EXPECT_FALSE(r.here.exists("ORVANE.BSY"));
    }
    {
        // A typed directory, in the case it was typed.
        Session r;
        r.env.orvane.reset();
        r.env.cwd = "/";
        std::vector<int> keys = {key::kEnd, key::kBackspace};
        for (char c : withoutSlash(r.proc.path())) keys.push_back(static_cast<unsigned char>(c));
        keys.push_back(key::kEnter);
        colouredSetup().writeTo(r.proc);
        keys.push_back(key::kEsc);
        EXPECT_EQ(r.go(keys), shell::kExitOk);
        EXPECT_TRUE(contains(r.screen.transcript(), "Orvane directory confirmed..."));
    }
}

TEST(ScreenRun, ADirectoryThatCannotBeUsedIsToldAndAskedAgain) {
    struct Case {
        const char* what;
        std::string typed;  // relative to the processor directory
        std::string told;   // after the typed path
    } cases[] = {
        {"a folder that is not there", "nonesuch", ": No such file or directory."},
        {"a file", "SETUP.ORV", ": Not a directory."},
        {"a folder without a setup record", "empty", "; it is not the directory of Orvane."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto session = [&](Session& r) {
            r.env.orvane.reset();
            colouredSetup().writeTo(r.proc);
            ::mkdir(r.proc.file("empty").c_str(), 0755);
            r.screen.press(21);  // Ctrl-U
            r.screen.type(r.proc.path() + c.typed);
            return std::vector<int>{key::kEnter};
        };
        const std::string said = c.typed == "empty" ? "No SETUP.ORV in " : "Could not open ";
        {
            // The reason on the status line until a key.
            Session r;
            std::vector<int> keys = session(r);
            EXPECT_THROW(r.go(keys), std::runtime_error);
            std::string status = r.row(25);
            EXPECT_TRUE(status.starts_with(said)) << status;
            EXPECT_TRUE(contains(status, "/" + c.typed + c.told + "  Press a key.")) << status;
        }
        {
            // Then the prompt again, with the text as typed and its keys.
            Session r;
            std::vector<int> keys = session(r);
            keys.push_back('x');
            EXPECT_THROW(r.go(keys), std::runtime_error);
            std::string field = r.proc.path() + c.typed;
            EXPECT_EQ(r.row(13).substr(9, field.size() + 1), field + "\xB0");
            EXPECT_EQ(r.row(25).substr(0, 21), "Enter-accept Esc-quit");
        }
        {
            // Esc there ends the run; nothing was made anywhere.
            Session r;
            std::vector<int> keys = session(r);
            keys.insert(keys.end(), {'x', key::kEsc});
            EXPECT_EQ(r.go(keys), shell::kExitOk);
            EXPECT_EQ(r.screen.transcript(), said + r.proc.path() + c.typed + c.told + "\nOS: DOS\n");
            EXPECT_FALSE(r.proc.exists("ORVANE.BSY"));
            EXPECT_FALSE(r.proc.exists("empty/ORVANE.BSY"));
        }
    }
    // A typo mended: the run goes on in the directory.
    Session r;
    r.env.orvane.reset();
    colouredSetup().writeTo(r.proc);
    std::vector<int> keys = {21};
    for (char ch : r.proc.path() + "x") keys.push_back(static_cast<unsigned char>(ch));
    keys.insert(keys.end(), {key::kEnter, 'x', key::kBackspace, key::kEnter, key::kEsc});
    EXPECT_EQ(r.go(keys), shell::kExitOk);
    EXPECT_TRUE(contains(r.screen.transcript(), "Orvane directory confirmed...")) << r.screen.transcript();
    EXPECT_EQ(r.screen.keysLeft(), 0u);
}

// A terminal that takes a new size shows what one of that size would show
// after the same keys: every window in its place, the status line, the
// cursor. The runs work in a fixed current directory, so that the prompts
// of both show the same text.
namespace {

struct Resized {
    platform::HeadlessConsole screen;
    int code = 0;
};

void expectSameScreen(const HeadlessConsole& got, const HeadlessConsole& want, const std::string& what) {
    ASSERT_EQ(got.width(), want.width()) << what;
    ASSERT_EQ(got.height(), want.height()) << what;
    for (int row = 1; row <= want.height(); ++row)
        for (int col = 1; col <= want.width(); ++col)
            ASSERT_EQ(got.cell(col, row), want.cell(col, row))
                << what << ": column " << col << " row " << row << "\n" << got.row(row) << "\n" << want.row(row);
    EXPECT_EQ(got.cursorShape(), want.cursorShape()) << what;
    if (want.cursorShape() == platform::CursorShape::Hidden) return;
    EXPECT_EQ(got.cursorColumn(), want.cursorColumn()) << what;
    EXPECT_EQ(got.cursorRow(), want.cursorRow()) << what;
}

}  // namespace

TEST(ScreenRun, ANewSizeDrawsEverythingAsThatSizeWould) {
    enum class Start { Menu, Warning, DirectoryPrompt };
    struct Case {
        const char* what;
        Start start;
        std::vector<int> before, after;  // the keys before and after the new size
    } cases[] = {
        {"the menu", Start::Menu, {key::kDown}, {}},
        {"the check list with marks", Start::Menu, {key::kEnter, key::kSpace, key::kDown, key::kSpace}, {}},
        {"keys in the list after it", Start::Menu, {key::kEnter, key::kSpace}, {key::kDown, key::kSpace}},
        {"the list closed after it", Start::Menu, {key::kEnter, key::kSpace}, {key::kEsc}},
        {"nothing selected, said", Start::Menu, {key::kEnter, key::kEnter}, {}},
        {"the export prompt over the list", Start::Menu, {key::kEnter, key::kF2, key::kEnter, key::kLeft}, {}},
        {"editing after it", Start::Menu, {key::kEnter, key::kF2, key::kEnter}, {key::kHome, 'x', key::kIns}},
        {"the prompt closed after it", Start::Menu, {key::kEnter, key::kF2, key::kEnter}, {key::kEsc}},
        {"a message waiting for a key", Start::Menu, {key::kDown, key::kEnter, key::kEnter}, {}},
        {"the version warning", Start::Warning, {key::kRight}, {}},
        {"the directory prompt", Start::DirectoryPrompt, {key::kBackspace}, {}},
    };
    for (auto [w, h] : {std::pair{100, 30}, std::pair{70, 24}, std::pair{66, 22}}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + " at " + std::to_string(w) + "x" + std::to_string(h);
            auto run = [&](Session& r, bool resize) {
                r.env.cwd = "/srv/zutra-test";
                if (c.start == Start::DirectoryPrompt) r.env.orvane.reset();
                (c.start == Start::Warning ? colouredSetup().version(5, 21) : colouredSetup()).writeTo(r.proc);
                for (int k : c.before) r.screen.press(k);
                if (resize) r.screen.resizeTo(w, h);
                for (int k : c.after) r.screen.press(k);
                EXPECT_THROW(r.go(), std::runtime_error) << what;
            };
            Session grown, born(w, h);
            run(grown, true);
            run(born, false);
            expectSameScreen(grown.screen, born.screen, what);
        }
    }
}

TEST(ScreenRun, BelowTheLeastSizeOneLineSaysSoAndKeysWait) {
    const std::string line = "The window is too small (60x20); it needs at least 66x22.";
    {
        Session r;
        colouredSetup().writeTo(r.proc);
        r.screen.press(key::kDown);
        r.screen.resizeTo(60, 20);
        EXPECT_THROW(r.go(), std::runtime_error);
        EXPECT_EQ(r.row(1), line + std::string(60 - line.size(), ' '));
        for (int row = 2; row <= 20; ++row) EXPECT_EQ(r.row(row), std::string(60, ' ')) << row;
        EXPECT_EQ(r.screen.cell(1, 1).attr, platform::ScreenConsole::kUserAttribute);
    }
    {
        // The keys pressed meanwhile do nothing (Enter would open the
        // import's prompt); once it grows, the screens are back as they were.
        Session grown, born(70, 24);
        for (Session* r : {&grown, &born}) {
            r->env.cwd = "/srv/zutra-test";
            colouredSetup().writeTo(r->proc);
            r->screen.press(key::kDown);
        }
        grown.screen.resizeTo(60, 20);
        grown.screen.press({key::kDown, key::kEnter});
        grown.screen.resizeTo(70, 24);
        EXPECT_THROW(grown.go(), std::runtime_error);
        EXPECT_THROW(born.go(), std::runtime_error);
        expectSameScreen(grown.screen, born.screen, "grown again");
    }
    {
        // A run ends as it would: Esc once it has grown again.
        Session r;
        colouredSetup().writeTo(r.proc);
        r.screen.resizeTo(65, 30);
        r.screen.press(key::kEsc);
        r.screen.resizeTo(80, 25);
        r.screen.press(key::kEsc);
        EXPECT_EQ(r.go(), shell::kExitOk);
        EXPECT_EQ(r.screen.keysLeft(), 0u);
    }
}

TEST(ScreenRun, VersionWarning) {
    struct Case {
        const char* what;
        std::uint16_t version;
        std::uint8_t build;
        std::vector<int> keys;
        int code;
    } cases[] = {
        {"a wrong build, Abort", 5, 21, {'a'}, shell::kExitFailed},
        {"a wrong build, Continue to the menu", 5, 21, {key::kEnter, key::kEsc}, shell::kExitOk},
        {"a wrong version, Abort", 6, 20, {key::kRight, key::kEnter}, shell::kExitFailed},
        {"Esc does not leave the dialog", 5, 19, {key::kEsc, 'A'}, shell::kExitFailed},
    };
    for (const Case& c : cases) {
        Session r;
        colouredSetup().version(c.version, c.build).writeTo(r.proc);
        EXPECT_EQ(r.go(c.keys), c.code) << c.what;
        EXPECT_EQ(r.screen.keysLeft(), 0u) << c.what;
        EXPECT_FALSE(r.proc.exists("ORVANE.BSY")) << c.what;
        EXPECT_EQ(r.screen.transcript(), "Orvane directory confirmed...\nOS: DOS\n") << c.what;
    }
    // Before the choice: the dialog in the colours of the loaded record.
    Session r;
    colouredSetup().version(5, 21).writeTo(r.proc);
    EXPECT_THROW(r.go(), std::runtime_error);
    EXPECT_EQ(r.row(8).substr(61, 9), " WARNING ");
    EXPECT_EQ(r.screen.cell(8, 8), (Cell{0xD5, 0x1B}));
    EXPECT_EQ(r.screen.cell(14, 15).attr, 0x70);  // " Continue ", selected
    EXPECT_FALSE(r.proc.exists("ORVANE.BSY"));
}

TEST(ScreenRun, TerminalTooSmallOrMissing) {
    for (auto [w, h] : {std::pair{65, 25}, std::pair{80, 21}, std::pair{40, 12}}) {
        Session r(w, h);
        colouredSetup().writeTo(r.proc);
        EXPECT_EQ(r.go(), shell::kExitFailed) << w << "x" << h;
        EXPECT_EQ(r.screen.opens(), 0);
        EXPECT_TRUE(contains(r.plain.messages, "The terminal has " + std::to_string(w) + " columns and " +
                                                   std::to_string(h) +
                                                   " rows; the screens of ZUTRA need at least 66 columns "
                                                   "and 22 rows."))
            << r.plain.messages;
        EXPECT_FALSE(r.proc.exists("ORVANE.BSY"));
    }
    Session none;
    none.env.terminal = false;
    EXPECT_EQ(none.go(), shell::kExitFailed);
    EXPECT_EQ(none.screen.opens(), 0);
    EXPECT_TRUE(contains(none.plain.messages, "ZUTRA needs a terminal for its interactive screens."));
}

TEST(ScreenRun, UnattendedRunsOnATerminal) {
    // The unattended export writes the same file with and without a screen.
    Session plainRun;
    colouredSetup().writeTo(plainRun.proc);
    plainRun.env.terminal = false;
    plainRun.env.args = {"EXPORT:" + plainRun.proc.path()};
    EXPECT_EQ(plainRun.go(), shell::kExitOk);
    EXPECT_EQ(plainRun.screen.opens(), 0);
    EXPECT_FALSE(plainRun.plain.statuses.empty());

    Session r;
    colouredSetup().writeTo(r.proc);
    r.env.args = {"EXPORT:" + r.proc.path()};
    EXPECT_EQ(r.go(), shell::kExitOk);  // no key is read: the check list gets F2 and Enter
    EXPECT_EQ(r.screen.opens(), 1);
    EXPECT_FALSE(r.screen.isOpen());
    EXPECT_EQ(r.proc.read("ORVANE.INI"), plainRun.proc.read("ORVANE.INI"));
    EXPECT_EQ(r.plain.messages, "");
    EXPECT_TRUE(r.plain.statuses.empty());
    EXPECT_EQ(r.row(5).substr(0, 29), "Orvane directory confirmed...");
    EXPECT_EQ(r.screen.cell(1, 1), (Cell{0xD5, 0x13}));

    // The import of it on a terminal: nothing would change, so SETUP.ORV
    // is left alone.
    Session in;
    colouredSetup().writeTo(in.proc);
    in.proc.write("ORVANE.INI", r.proc.read("ORVANE.INI"));
    in.env.args = {"IMPORT:" + in.proc.path()};
    EXPECT_EQ(in.go(), shell::kExitOk);
    EXPECT_FALSE(in.proc.exists("SETUP.BRV"));

    // A terminal too small for the frame: plain lines instead.
    Session small(60, 20);
    colouredSetup().writeTo(small.proc);
    small.env.args = {"EXPORT:" + small.proc.path()};
    EXPECT_EQ(small.go(), shell::kExitOk);
    EXPECT_EQ(small.screen.opens(), 0);
    EXPECT_TRUE(contains(small.plain.messages, "Orvane directory confirmed..."));
    EXPECT_TRUE(small.proc.exists("ORVANE.INI"));
}

TEST(ScreenRun, MessageWhileTheFrameIsUpWaitsForAKey) {
    // The default export name lies in a folder that does not exist.
    const std::vector<int> toFailure = {key::kEnter, key::kSpace, key::kEnter, key::kEnter};
    {
        Session r(120, 25);
        colouredSetup().writeTo(r.proc);
        r.env.cwd = r.proc.path() + "missing";
        EXPECT_THROW(r.go(toFailure), std::runtime_error);
        // Too long for the line: the path gives up its middle, the reason
        // and the end of the text stay.
        std::string status = r.row(25);
        status.erase(status.find_last_not_of(' ') + 1);
        std::string top = r.env.cwd.substr(0, r.env.cwd.find('/', 1) + 1);
        EXPECT_EQ(status, "Could not create " + top + ".../missing/ORVANE.INI: No such file or directory. "
                          "Nothing was exported.  Press a key.")
            << status;
    }
    {
        // On 80 columns the sentence after the reason goes; the name and the
        // reason stay.
        Session r;
        colouredSetup().writeTo(r.proc);
        r.env.cwd = r.proc.path() + "missing";
        EXPECT_THROW(r.go(toFailure), std::runtime_error);
        std::string status = r.row(25);
        EXPECT_TRUE(status.starts_with("Could not create ")) << status;
        EXPECT_TRUE(contains(status, "/ORVANE.INI: No such file or directory. ")) << status;
        EXPECT_TRUE(contains(status, "  Press a key.")) << status;
    }
    Session r;
    colouredSetup().writeTo(r.proc);
    r.env.cwd = r.proc.path() + "missing";
    std::vector<int> keys = toFailure;
    keys.insert(keys.end(), {'x', key::kEsc});
    EXPECT_EQ(r.go(keys), shell::kExitFailed);
    EXPECT_EQ(r.screen.keysLeft(), 0u);
    EXPECT_TRUE(contains(r.screen.transcript(), "Could not create " + r.env.cwd +
                                                    "/ORVANE.INI: No such file or directory. Nothing was exported.\n"));
    for (const auto& said : r.screen.said())
        EXPECT_EQ(said.diagnostic, said.text.starts_with("Could not create ")) << said.text;
    EXPECT_FALSE(r.proc.exists("ORVANE.BSY"));
}

// ---- the export and import drivers on the screens ----

namespace {

struct DriverBench {
    DriverBench() : log(platform::realFileSystem(), here.file("ZUTRA.LOG")), s(platform::realFileSystem(), con, log) {
        con.open(1, 1);
        colouredSetup().writeTo(proc);
        auto bytes = proc.read("SETUP.ORV");
        std::copy(bytes.begin(), bytes.end(), s.setup.bytes.begin());
        s.dir = proc.path();
        ui.emplace(con, s.setup, withoutSlash(here.path()));
    }
    void press(const std::vector<int>& keys) {
        for (int k : keys) con.press(k);
    }
    TempDir proc, here;
    HeadlessConsole con;
    ini::Log log;
    setup::RunState s;
    std::optional<shell::Screens> ui;
};

}  // namespace

TEST(ScreenExport, MarksAreClearedUpToTheLastSelectedCategory) {
    struct Case {
        std::uint32_t selection;
        std::vector<int> cleared;
    } cases[] = {
        {1u << 3, {0, 1, 2, 3}},
        {0x9, {0, 1, 2, 3}},
        {0xFFF, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {0, {}},
    };
    for (const Case& c : cases) {
        DriverBench b;
        std::vector<int> cleared;
        EXPECT_TRUE(engine::exportDriver(b.s, c.selection, b.here.file("ORVANE.INI"),
                                        [&](int bit) { cleared.push_back(bit); }));
        EXPECT_EQ(cleared, c.cleared) << c.selection;
        EXPECT_EQ(b.here.exists("ORVANE.INI"), c.selection != 0);
    }
}

TEST(ScreenExport, CheckListPaths) {
    {
        // Nothing selected: Enter stays in the list, Esc leaves it; no
        // prompt, no file.
        DriverBench b;
        b.press({key::kEnter, key::kEsc});
        shell::exportFromCheckList(b.s, *b.ui);
        EXPECT_EQ(b.con.keysLeft(), 0u);
        EXPECT_TRUE(b.here.list().empty());
    }
    {
        // Esc at the prompt goes back to the list, the selection kept.
        DriverBench b;
        b.press({key::kSpace, key::kEnter, key::kEsc, key::kEnter, key::kEnter});
        shell::exportFromCheckList(b.s, *b.ui);
        EXPECT_EQ(b.con.keysLeft(), 0u);
        std::string ini = b.here.readText("ORVANE.INI");
        EXPECT_TRUE(contains(ini, ";[Main configuration              ]"));
        EXPECT_FALSE(contains(ini, ";[FileFind areas"));
    }
    {
        // Only Hatch (bit 3), under an edited name.
        DriverBench b;
        std::vector<int> keys = {key::kDown, key::kDown, key::kDown, key::kSpace, key::kEnter, key::kEnd};
        for (int i = 0; i < 10; ++i) keys.push_back(key::kBackspace);
        for (char ch : std::string_view("hatch.ini")) keys.push_back(ch);
        keys.push_back(key::kEnter);
        b.press(keys);
        shell::exportFromCheckList(b.s, *b.ui);
        std::string ini = b.here.readText("hatch.ini");
        EXPECT_TRUE(contains(ini, "\r\n;[Hatch configuration             ]\r\n")) << ini;
        EXPECT_FALSE(contains(ini, ";[Main configuration"));
        EXPECT_FALSE(b.here.exists("ORVANE.INI"));
    }
    {
        // An unattended export reads no key and writes ORVANE.INI in the
        // processor directory.
        DriverBench b;
        b.s.mode = setup::RunMode::Export;
        shell::exportFromCheckList(b.s, *b.ui);
        EXPECT_TRUE(contains(b.proc.readText("ORVANE.INI"), ";[BBS file areas                  ]"));
    }
}

TEST(ScreenImport, PromptPaths) {
    {
        DriverBench b;
        b.press({key::kEsc});
        shell::importFromPrompt(b.s, *b.ui);
        EXPECT_FALSE(b.s.setupChanged);
        EXPECT_FALSE(b.proc.exists("SETUP.BRV"));
    }
    {
        DriverBench b;
        b.here.write("ORVANE.INI", fixture::crlf("[Network addresses]\nMain=2:280/9\n"));
        b.press({key::kEnter});
        shell::importFromPrompt(b.s, *b.ui);
        EXPECT_TRUE(b.s.setupChanged);
        EXPECT_TRUE(b.proc.exists("SETUP.BRV"));
        EXPECT_EQ(b.s.setup.address(0).net, 280);
        EXPECT_EQ(b.s.setup.address(0).node, 9);
        // The readers' progress texts appear in the status colour.
        EXPECT_EQ(b.con.cell(1, 25).attr, 0x30);
    }
}

// ---- the cell console ----

TEST(CellConsole, MessagesStatusAndClipping) {
    HeadlessConsole con(70, 22);
    con.open(1, 1);
    con.moveCursor(1, 5);
    con.message("Orvane directory confirmed...\nnext\n");
    EXPECT_EQ(con.row(5).substr(0, 29), "Orvane directory confirmed...");
    EXPECT_EQ(con.row(6).substr(0, 5), "next ");
    EXPECT_EQ(con.cursorRow(), 7);
    EXPECT_EQ(con.cell(1, 5).attr, platform::ScreenConsole::kUserAttribute);
    // A message in UTF-8 shows in code page 437.
    con.message("r\xC3\xA9gis \xE6\x97\xA5\n");
    EXPECT_EQ(con.row(7).substr(0, 7), "r\x82gis ?");

    con.setTextColour(0x4E);
    con.status(std::string(100, 's'));
    EXPECT_EQ(con.row(22), std::string(70, 's'));
    con.status("short");
    EXPECT_EQ(con.row(22), "short" + std::string(65, ' '));
    EXPECT_EQ(con.cell(70, 22).attr, 0x4E);

    con.setMessageMode(platform::ScreenConsole::MessageMode::StatusLine);
    con.message("Could not write X; it is left as it was.\n");
    EXPECT_EQ(con.row(22).substr(0, 41), "Could not write X; it is left as it was. ");
    con.setMessageMode(platform::ScreenConsole::MessageMode::StatusLinePause);
    con.press({key::kF2, 'y'});
    con.message("Stop.\n");
    EXPECT_EQ(con.row(22).substr(0, 19), "Stop.  Press a key.");
    EXPECT_EQ(con.keysLeft(), 1u) << "the pause takes one whole key";
    EXPECT_EQ(con.transcript(),
              "Orvane directory confirmed...\nnext\nr\xC3\xA9gis \xE6\x97\xA5\nCould not write X; it is left as "
              "it was.\nStop.\n");

    // Writing past the edges is cut off; a saved area comes back whole.
    auto saved = con.save({60, 1, 70, 2});
    con.put(65, 1, "0123456789", 0x11);
    EXPECT_EQ(con.row(1).substr(64), "012345");
    con.fill(-3, 2, 100, 'z', 0x22);
    EXPECT_EQ(con.row(2), std::string(70, 'z'));
    con.restore({60, 1, 70, 2}, saved);
    EXPECT_EQ(con.row(1).substr(59), std::string(11, ' '));
    EXPECT_EQ(con.row(2).substr(0, 59), std::string(59, 'z'));
}

TEST(CellConsole, ANewSizeShowsWhatWasTypedSinceTheLastClear) {
    HeadlessConsole con(80, 25);
    con.open(1, 1);
    con.message("before the clear\n");
    con.clear(platform::ScreenConsole::kUserAttribute);
    con.moveCursor(1, 5);
    con.message("Orvane directory confirmed...\n");
    con.moveCursor(1, 10);
    con.resizeTo(100, 30);
    con.press('x');
    EXPECT_EQ(con.readKey(), 'x');
    EXPECT_EQ(con.width(), 100);
    EXPECT_EQ(con.row(5).substr(0, 30), "Orvane directory confirmed... ");
    for (int row = 1; row <= 30; ++row)
        EXPECT_EQ(con.row(row).find("before"), std::string::npos) << "row " << row;
    // The cursor stays where it was put, and the next text goes on there.
    EXPECT_EQ(con.cursorColumn(), 1);
    EXPECT_EQ(con.cursorRow(), 10);
    con.message("OS: DOS\n");
    EXPECT_EQ(con.row(10).substr(0, 8), "OS: DOS ");
}

TEST(CellConsole, LongTextsLoseTheMiddleOfAPath) {
    const std::string setupPath = "Could not create /srv/fido/orvane/data/ORVANE.INI: Permission denied.";
    const std::string tooLong =
        "The processor directory /srv/fido/orvane/one/two/three/four/five/six/seven/eight/nine/ten/ is 84 characters "
        "long; at most 79 (with the trailing separator) are possible. Aborting.";
    const std::string blankFolder =
        "Could not create /srv/fido/one/out dir/ORVANE.INI: No such file or directory. Nothing was exported.";
    struct Case {
        std::string text;
        std::size_t room;
        std::string want;
    } cases[] = {
        {setupPath, 80, setupPath},
        {setupPath, 64, "Could not create /srv/.../data/ORVANE.INI: Permission denied."},
        {setupPath, 60, "Could not create /srv/.../ORVANE.INI: Permission denied."},
        // The folders give up characters once no folder is left to drop; the
        // name stays.
        {setupPath, 52, "Could not create /.../ORVANE.INI: Permission denied."},
        {setupPath, 54, "Could not create /sr.../ORVANE.INI: Permission denied."},
        // Of two paths the longer one gives up first.
        {"Could not put back /a/bb/ccc/dddd/SETUP.ORV; the previous one is /a/SETUP.BRV.", 70,
         "Could not put back /a/.../SETUP.ORV; the previous one is /a/SETUP.BRV."},
        // A relative path, and a sentence's full stop after it.
        {"Line 7 of ./in/the/folder/of/the/run/ORVANE.INI is too long.", 45,
         "Line 7 of ./.../run/ORVANE.INI is too long."},
        // A folder with a blank in its name is one folder of the path.
        {blankFolder, 94, "Could not create /srv/.../out dir/ORVANE.INI: No such file or directory. Nothing was "
                          "exported."},
        // Once the folders are gone the sentences after the path's go, from
        // their end at a word, then the path's last folder, then the words
        // before it; the name and the reason after it stay.
        {blankFolder, 80, "Could not create /srv/.../ORVANE.INI: No such file or directory. Nothing was ..."},
        {blankFolder, 66, "Could not create /srv/.../ORVANE.INI: No such file or directory."},
        {blankFolder, 52, "Co...eate .../ORVANE.INI: No such file or directory."},
        {"Could not remove /srv/fido/orvane/data/ORVANE.BSY: Permission denied; Orvane will not run until it is "
         "removed.",
         80, "Could not remove /srv/.../ORVANE.BSY: Permission denied; Orvane will not run ..."},
        // A directory keeps its last folder, with its separator; the word
        // after it is no part of it.
        {tooLong, 100, "The processor directory /srv/.../ten/ is 84 characters long; at most 79 (with the trailing ..."},
        {"This is where I looked for SETUP.ORV: /srv/fido/orvane/one/two/three/", 50,
         "This is where I looked for SETUP.ORV: /s.../three/"},
        // No path: the middle of the text goes.
        {std::string(30, 'a') + std::string(30, 'z'), 20, "aaaaa...zzzzzzzzzzzz"},
    };
    for (const Case& c : cases) {
        std::string got = platform::shortenForLine(c.text, c.room);
        EXPECT_EQ(got, c.want) << c.text << " in " << c.room;
        EXPECT_LE(got.size(), c.room) << c.text;
    }
}

TEST(CursesKeys, EscapeSequencesWhateverTheTerminalEntry) {
    struct Case {
        std::string_view seq;
        int code;
    } cases[] = {
        {"[1~", key::kHome}, {"[H", key::kHome},  {"OH", key::kHome},   {"[7~", key::kHome},
        {"[4~", key::kEnd},  {"[F", key::kEnd},   {"OF", key::kEnd},    {"[8~", key::kEnd},
        {"[2~", key::kIns},  {"[3~", key::kDel},  {"[5~", key::kPgUp},  {"[6~", key::kPgDn},
        {"[A", key::kUp},    {"OB", key::kDown},  {"[C", key::kRight},  {"OD", key::kLeft},
        {"[Z", key::kShiftTab},
        // Modifiers change nothing: Ctrl-Home is Home, Shift-Del is Del.
        {"[1;5H", key::kHome}, {"[3;2~", key::kDel}, {"O5F", key::kEnd},
        {"OP", key::function(1)}, {"[12~", key::function(2)}, {"[[B", key::function(2)},
        {"[21~", key::function(10)},
        // Sequences of no key the screens know: swallowed.
        {"[200~", 0}, {"[99~", 0}, {"[1;5X", 0}, {"[?1h", 0}, {"Ox", 0}, {"[", 0}, {"x", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::decodeEscapeSequence(c.seq), c.code) << c.seq;
}

TEST(CodePage437, GlyphsAndConversions) {
    struct Case {
        std::uint8_t byte;
        char32_t glyph;
    } cases[] = {
        {0xD5, U'\u2552'}, {0xCD, U'\u2550'}, {0xB8, U'\u2555'}, {0xB3, U'\u2502'}, {0xD4, U'\u2558'},
        {0xBE, U'\u255B'}, {0xB1, U'\u2592'}, {0xB0, U'\u2591'}, {0xFB, U'\u221A'}, {0x18, U'\u2191'},
        {0x19, U'\u2193'}, {0x82, U'\u00E9'}, {0xC3, U'\u251C'}, {0xC4, U'\u2500'}, {'A', U'A'},
        {0x00, U' '},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::cp437Glyph(c.byte), c.glyph) << int(c.byte);

    // Every byte above 127 has its own glyph, and text goes to UTF-8 and back.
    std::string high;
    for (int b = 0x80; b < 0x100; ++b) high += static_cast<char>(b);
    auto back = platform::utf8ToCp437(platform::cp437ToUtf8(high));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, high);
    EXPECT_EQ(platform::cp437ToUtf8("a\x01"), "a\x01");  // control characters stay

    for (const char* bad : {"\x80", "\xC3", "\xC0\x80", "\xE6\x97\xA5", "ok\xF0\x9F\x98"})
        EXPECT_FALSE(platform::utf8ToCp437(bad)) << bad;
}

TEST(ScreenRun, AnExportAsksBeforeItReplacesAnEditedIniFile) {
    Session r;
    colouredSetup().writeTo(r.proc);
    const std::vector<int> exportIt = {key::kEnter, key::kF2, key::kEnter, key::kEnter};
    std::vector<int> first = exportIt;
    first.insert(first.end(), {'x', key::kDown, key::kDown, key::kEnter});
    ASSERT_EQ(r.go(first), shell::kExitOk);
    const std::string edited = r.here.readText("ORVANE.INI") + "\r\n[Global options]\r\nDays to keep on hold=99\r\n";
    r.here.write("ORVANE.INI", edited);

    // Abort: back to the list, the edited file as it was; F2 clears the
    // list, Esc leaves it, and Exit.
    std::vector<int> abort = exportIt;
    abort.insert(abort.end(), {'a', key::kF2, key::kEsc, key::kDown, key::kDown, key::kEnter});
    EXPECT_EQ(r.go(abort), shell::kExitOk);
    EXPECT_EQ(r.here.readText("ORVANE.INI"), edited);
    EXPECT_FALSE(r.here.exists("ORVANE.BNI"));

    // Continue: the export goes on and the edited file is its backup (a
    // key for that message, one for the result).
    std::vector<int> go = exportIt;
    go.insert(go.end(), {'c', 'x', 'x', key::kDown, key::kDown, key::kEnter});
    EXPECT_EQ(r.go(go), shell::kExitOk);
    EXPECT_EQ(r.here.readText("ORVANE.BNI"), edited);
    EXPECT_NE(r.here.readText("ORVANE.INI"), edited);
}
