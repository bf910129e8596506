// The program in a real terminal: tmux runs zutra interactively, the keys
// go in with send-keys and the screen comes back with capture-pane.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <optional>
#include <vector>

#include "fixture.hpp"

using fixture::SetupBuilder;
using fixture::TempDir;
using namespace std::chrono_literals;

namespace {

std::string quote(std::string_view s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

struct Output {
    int status;
    std::string text;
};

Output sh(const std::string& command) {
    Output out{-1, ""};
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.text.append(buf, n);
    out.status = ::pclose(p);
    return out;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// One tmux server of our own (its own socket), killed with the fixture.
// The program runs under a small shell script that writes its process id,
// and after it ends prints "exit=" and its status and keeps the pane, so the
// screen it leaves behind can be read.
class Tmux {
public:
    Tmux() {
        static std::atomic<int> serial{0};
        socket_ = "zutra-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    }
    ~Tmux() { sh(tmux() + " kill-server"); }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    // Runs `env <env> zutra` in dir, in a terminal of width x height.
    bool start(const std::string& dir, const std::string& env, int width = 80, int height = 25) {
        ctl_.write("run", "cd " + quote(dir) + " || exit 99\n" + "sh -c 'echo $$ > " + ctl_.file("pid") +
                              "; exec \"$@\"' zutra env " + env + " " + quote(ZUTRA_BIN) + "\n" +
                              "echo \"exit=$?\"\n" + "exec sleep 600\n");
        return sh(tmux() + " -f /dev/null new-session -d -s t -x " + std::to_string(width) + " -y " +
                  std::to_string(height) + " " + quote("sh " + quote(ctl_.file("run"))))
                   .status == 0;
    }
    std::string screen() const { return sh(tmux() + " capture-pane -p -t t").text; }
    // The terminal takes a new size, as when its window is dragged larger
    // or smaller: the program gets SIGWINCH.
    bool resize(int width, int height) const {
        return sh(tmux() + " resize-window -t t -x " + std::to_string(width) + " -y " + std::to_string(height))
                   .status == 0;
    }
    // The rows of the screen.
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        std::string s = screen();
        for (std::size_t at = 0; at < s.size();) {
            std::size_t end = s.find('\n', at);
            if (end == std::string::npos) end = s.size();
            out.push_back(s.substr(at, end - at));
            at = end + 1;
        }
        return out;
    }
    std::string format(const std::string& f) const {
        std::string s = sh(tmux() + " display-message -p -t t " + quote(f)).text;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }
    void keys(std::initializer_list<std::string_view> names) const {
        std::string cmd = tmux() + " send-keys -t t";
        for (auto n : names) cmd.append(" ").append(quote(n));
        sh(cmd);
    }
    // Sends bytes as they are, in one piece, as a terminal sends a key's
    // escape sequence.
    void bytes(std::string_view raw) const {
        std::string cmd = tmux() + " send-keys -t t -H";
        char hex[4];
        for (unsigned char c : raw) {
            std::snprintf(hex, sizeof hex, " %02x", c);
            cmd += hex;
        }
        sh(cmd);
    }
    // Types text literally.
    void text(std::string_view typed) const { sh(tmux() + " send-keys -t t -l " + quote(typed)); }
    // The screen with its attributes as escape sequences.
    std::string screenWithAttributes() const { return sh(tmux() + " capture-pane -p -e -t t").text; }
    // Everything the program sends to the terminal from now on, into a file.
    void recordOutput(const std::string& file) const {
        sh(tmux() + " pipe-pane -t t -o " + quote("cat >> " + quote(file)));
    }
    // Polls the screen until it shows text; false after the time-out.
    bool waitFor(std::string_view text, std::chrono::milliseconds limit = 20s) const {
        return waitUntil([&] { return contains(screen(), text); }, limit);
    }
    // The exit status of the program once it has ended, or -1.
    int waitForExit(std::chrono::milliseconds limit = 20s) const {
        if (!waitFor("exit=", limit)) return -1;
        std::string s = screen();
        return std::atoi(s.c_str() + s.find("exit=") + 5);
    }
    int pid() const {
        std::string p;
        waitUntil([&] { return !(p = ctl_.readText("pid")).empty(); });
        return std::atoi(p.c_str());
    }
    template <class Pred>
    static bool waitUntil(Pred done, std::chrono::milliseconds limit = 20s) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

private:
    std::string tmux() const { return "env -u TMUX tmux -L " + quote(socket_); }
    std::string socket_;
    TempDir ctl_;
};

// Whether tmux can run here at all: it is installed and can start a
// session of its own.
std::string tmuxMissing() {
    if (sh("tmux -V").status != 0) return "tmux is not installed";
    Tmux probe;
    if (!probe.start("/", "true")) return "tmux cannot start a session here";
    return "";
}

SetupBuilder coloured() {
    SetupBuilder b;
    b.processorDefaults().address(0, "2:280/1").address(1, "2:280/2").origin(1, "Somewhere in the net");
    const std::pair<int, std::uint8_t> colours[] = {{1, 0x1B}, {3, 0x1E}, {4, 0x70}, {5, 0x1F},
                                                    {8, 0x30}, {9, 0x34}, {10, 0x1A}, {20, 0x21},
                                                    {21, 0xB1}, {22, 0x17}, {23, 0x13}, {24, 0x1F},
                                                    {25, 0x17}};
    for (auto [e, a] : colours) b.colour(e, a);
    return b;
}

std::string withoutSlash(std::string p) {
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// The environment of the run: the locale gives the terminal's character
// set; ORVANE the processor directory, or none.
std::string runEnv(const std::optional<std::string>& orvane, const char* lang = "C.UTF-8") {
    return std::string("-u LC_ALL -u LC_CTYPE ") + (orvane ? "ORVANE=" + quote(*orvane) : "-u ORVANE") +
           " LANG=" + lang;
}

// The cells of a captured screen that are shown in reverse video, row by
// row with a blank between runs; the capture carries the attributes as SGR
// sequences.
std::string reversedText(const std::string& capture) {
    std::string out;
    bool reverse = false, was = false;
    for (std::size_t i = 0; i < capture.size(); ++i) {
        if (capture[i] == '\x1b' && i + 1 < capture.size() && capture[i + 1] == '[') {
            std::size_t end = capture.find_first_of("ABCDEFGHJKSTfmnsu", i + 2);
            if (end == std::string::npos) break;
            if (capture[end] == 'm') {
                std::string params = capture.substr(i + 2, end - i - 2);
                if (params.empty()) reverse = false;
                std::size_t p = 0;
                while (p <= params.size() && !params.empty()) {
                    std::size_t q = params.find(';', p);
                    int n = std::atoi(params.substr(p, q == std::string::npos ? std::string::npos : q - p).c_str());
                    if (n == 0) reverse = false;
                    if (n == 7) reverse = true;
                    if (n == 27) reverse = false;
                    if (q == std::string::npos) break;
                    p = q + 1;
                }
            }
            i = end;
            continue;
        }
        if (capture[i] == '\n') {
            if (was) out += ' ';
            was = false;
            continue;
        }
        if (reverse) {
            if (!was && !out.empty() && out.back() != ' ') out += ' ';
            out += capture[i];
        }
        was = reverse;
    }
    return out;
}

class TmuxRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why = tmuxMissing();
        if (!why.empty()) GTEST_SKIP() << why;
    }
};

}  // namespace

TEST_F(TmuxRun, ExportImportAndExitThroughTheScreens) {
    TempDir proc, here;
    coloured().writeTo(proc);
    auto original = proc.read("SETUP.ORV");
    Tmux t;
    ASSERT_TRUE(t.start(withoutSlash(here.path()), runEnv(proc.path())));

    ASSERT_TRUE(t.waitFor("Export ORVANE configuration data")) << t.screen();
    std::string s = t.screen();
    EXPECT_TRUE(contains(s, "ORVANE INI 5.00 build 20.  Designed for use with ORVANE 5.00.20")) << s;
    EXPECT_TRUE(contains(s, "\u2552\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550 MAIN \u2555")) << s;
    EXPECT_TRUE(contains(s, "\u2502 Export Setup \u2502")) << s;
    EXPECT_TRUE(contains(s, "\u2502 Import Setup \u2502")) << s;
    EXPECT_TRUE(contains(s, "\u2502 Exit         \u2502")) << s;
    EXPECT_TRUE(contains(s, "\u2592\u2592\u2592")) << s;
    EXPECT_EQ(t.format("#{alternate_on}"), "1");
    EXPECT_EQ(t.format("#{cursor_flag}"), "0") << "the cursor shows in the menu";
    EXPECT_TRUE(proc.exists("ORVANE.BSY"));

    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor("Space-select F2-(de)select all Esc/Enter-done \u2191\u2193")) << t.screen();
    s = t.screen();
    EXPECT_TRUE(contains(s, " EXPORT \u2555")) << s;
    EXPECT_TRUE(contains(s, "\u2502  Main configuration               \u2502")) << s;
    EXPECT_TRUE(contains(s, "\u2502  BBS file areas                   \u2502")) << s;

    t.keys({"F2"});
    ASSERT_TRUE(t.waitFor("\u221ABBS file areas")) << t.screen();
    s = t.screen();
    std::size_t marks = 0;
    for (std::size_t p = 0; (p = s.find("\u221A", p)) != std::string::npos; ++p) ++marks;
    EXPECT_EQ(marks, 12u) << s;

    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor(" Export filename ")) << t.screen();
    // The prompt's own keys on the status line, not the list's; Esc goes
    // back to the list, with its keys again.
    const std::string exportKeys = "Enter-accept Esc-back to list Ins-insert/overwrite Ctrl-U-clear";
    ASSERT_TRUE(t.waitFor(exportKeys)) << t.screen();
    EXPECT_FALSE(contains(t.screen(), "Space-select")) << t.screen();
    t.keys({"Escape"});
    ASSERT_TRUE(t.waitFor("Space-select F2-(de)select all")) << t.screen();
    EXPECT_FALSE(contains(t.screen(), " Export filename ")) << t.screen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor(exportKeys)) << t.screen();
    std::string field = here.path() + "ORVANE.INI";
    EXPECT_TRUE(contains(t.screen(), "\u2502 " + field + "\u2591\u2591")) << t.screen();
    EXPECT_EQ(t.format("#{cursor_flag}"), "1") << "no cursor in the line editor";
    EXPECT_EQ(t.format("#{cursor_x},#{cursor_y}"), std::to_string(9 + field.size()) + ",12");

    t.keys({"Enter"});
    ASSERT_TRUE(Tmux::waitUntil([&] { return here.exists("ORVANE.INI"); })) << t.screen();
    // The result stays on the status line until a key.
    std::string ini = here.readText("ORVANE.INI");
    std::string exported = "Export finished: " + field + ", " + std::to_string(ini.size()) + " bytes";
    ASSERT_TRUE(t.waitFor(exported + "  Press a key.")) << t.screen();
    t.keys({"x"});
    ASSERT_TRUE(t.waitFor("Export ORVANE configuration data")) << t.screen();
    EXPECT_FALSE(contains(t.screen(), " EXPORT ")) << "the check list stayed on the screen";
    EXPECT_TRUE(contains(ini, "[Network addresses]\r\n")) << ini;
    EXPECT_TRUE(contains(ini, "Somewhere in the net")) << ini;
    EXPECT_TRUE(contains(ini, ";[BBS file areas                  ]\r\n")) << ini;

    t.keys({"Down"});
    ASSERT_TRUE(t.waitFor("Import ORVANE configuration data")) << t.screen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor(" Import Filename ")) << t.screen();
    EXPECT_TRUE(contains(t.screen(), field)) << t.screen();
    EXPECT_TRUE(contains(t.screen(), "Enter-accept Esc-back to menu Ins-insert/overwrite Ctrl-U-clear")) << t.screen();
    t.keys({"Enter"});
    std::string imported = "Import finished: 0 entries in " + here.path() + "ZUTRA.LOG";
    ASSERT_TRUE(t.waitFor(imported + "  Press a key.")) << t.screen();
    t.keys({"Space"});
    ASSERT_TRUE(t.waitFor("Import ORVANE configuration data")) << t.screen();

    t.keys({"Down"});
    ASSERT_TRUE(t.waitFor("Quit Orvane INI")) << t.screen();
    t.keys({"Enter"});
    EXPECT_EQ(t.waitForExit(), 0) << t.screen();
    // The terminal is given back: the normal screen, the cursor shown, and
    // what the run said as plain lines.
    EXPECT_EQ(t.format("#{alternate_on}"), "0");
    EXPECT_EQ(t.format("#{cursor_flag}"), "1");
    s = t.screen();
    EXPECT_TRUE(contains(s, "Orvane directory confirmed...\n" + exported + "\n" + imported + "\nOS: DOS\n")) << s;
    EXPECT_FALSE(contains(s, "MAIN")) << s;

    EXPECT_EQ(proc.read("SETUP.ORV"), original);
    EXPECT_FALSE(proc.exists("ORVANE.BSY"));
    EXPECT_FALSE(proc.exists("SETUP.TMP"));
}

TEST_F(TmuxRun, EscAtTheDirectoryPrompt) {
    TempDir here;
    Tmux t;
    ASSERT_TRUE(t.start(withoutSlash(here.path()), runEnv(std::nullopt)));
    ASSERT_TRUE(t.waitFor(" ORVANE directory ")) << t.screen();
    EXPECT_TRUE(contains(t.screen(), "\u2502 " + here.path() + "\u2591\u2591")) << t.screen();
    EXPECT_TRUE(contains(t.screen(), "Enter-accept Esc-quit Ins-insert/overwrite Ctrl-U-clear")) << t.screen();
    // A typo is told, and the prompt comes back with it.
    t.text("x");
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor("Could not open ")) << t.screen();
    ASSERT_TRUE(t.waitFor("/x: No such file or directory.  Press a key.")) << t.screen();
    t.keys({"Space"});
    ASSERT_TRUE(t.waitFor("Enter-accept Esc-quit")) << t.screen();
    EXPECT_TRUE(contains(t.screen(), "\u2502 " + here.path() + "x\u2591\u2591")) << t.screen();
    t.keys({"Escape"});
    EXPECT_EQ(t.waitForExit(), 0) << t.screen();
    EXPECT_EQ(t.format("#{alternate_on}"), "0");
    EXPECT_EQ(t.format("#{cursor_flag}"), "1");
    EXPECT_TRUE(contains(t.screen(), "OS: DOS")) << t.screen();
    EXPECT_TRUE(here.list().empty()) << "the run created " << here.list().front();
}

TEST_F(TmuxRun, SignalsGiveTheTerminalBack) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        TempDir proc, here;
        coloured().writeTo(proc);
        Tmux t;
        ASSERT_TRUE(t.start(withoutSlash(here.path()), runEnv(proc.path())));
        ASSERT_TRUE(t.waitFor("Export ORVANE configuration data")) << t.screen();
        ASSERT_TRUE(proc.exists("ORVANE.BSY"));
        ASSERT_EQ(::kill(t.pid(), sig), 0);
        // The shell reports a program ended by a signal as 128 + the signal.
        EXPECT_EQ(t.waitForExit(), 128 + sig) << t.screen();
        EXPECT_EQ(t.format("#{alternate_on}"), "0") << "signal " << sig;
        EXPECT_EQ(t.format("#{cursor_flag}"), "1") << "signal " << sig;
        EXPECT_FALSE(proc.exists("ORVANE.BSY")) << "signal " << sig;
    }
}

TEST_F(TmuxRun, SmallTerminalAndPlainLocale) {
    {
        TempDir proc, here;
        coloured().writeTo(proc);
        Tmux t;
        ASSERT_TRUE(t.start(withoutSlash(here.path()), runEnv(proc.path()), 60, 20));
        EXPECT_EQ(t.waitForExit(), 1) << t.screen();
        EXPECT_TRUE(contains(t.screen(), "The terminal has 60 columns and 20 rows")) << t.screen();
        EXPECT_EQ(t.format("#{alternate_on}"), "0");
        EXPECT_FALSE(proc.exists("ORVANE.BSY"));
    }
    {
        // A locale without UTF-8: the frame in the terminal's line drawing.
        TempDir proc, here;
        coloured().writeTo(proc);
        Tmux t;
        ASSERT_TRUE(t.start(withoutSlash(here.path()), runEnv(proc.path(), "C")));
        ASSERT_TRUE(t.waitFor("Export ORVANE configuration data")) << t.screen();
        EXPECT_TRUE(contains(t.screen(), " MAIN ")) << t.screen();
        EXPECT_TRUE(contains(t.screen(), " Export Setup ")) << t.screen();
        t.keys({"Escape"});
        EXPECT_EQ(t.waitForExit(), 0) << t.screen();
    }
}

// Home, End, Ins and Del as terminals send them, at the file-name prompt:
// each moves the cursor or edits as the key does, the prompt stays open and
// nothing of the sequence is typed. Then the editor's control keys, and an
// import whose result names its log entries.
TEST_F(TmuxRun, KeysFromAnyTerminalAtTheFileNamePrompt) {
    for (const char* term : {"xterm-256color", "vt100"}) {
        SCOPED_TRACE(term);
        TempDir proc, here, ctl;
        coloured().writeTo(proc);
        here.write("BAD.INI", "[Network addresses]\r\nMain=2:280/1\r\nColour=3\r\nShade=4\r\n");
        Tmux t;
        ASSERT_TRUE(t.start(withoutSlash(here.path()), runEnv(proc.path()) + " TERM=" + term));
        ASSERT_TRUE(t.waitFor("Export ORVANE configuration data")) << t.screen();
        if (std::string_view(term) == "vt100") {
            // No colours: the current item alone is in reverse video.
            EXPECT_EQ(reversedText(t.screenWithAttributes()), "Export Setup") << t.screenWithAttributes();
        }
        t.recordOutput(ctl.file("out"));
        t.keys({"Down", "Enter"});
        ASSERT_TRUE(t.waitFor(" Import Filename ")) << t.screen();
        const std::string field = here.path() + "ORVANE.INI";
        const int start = 9, end = 9 + static_cast<int>(field.size());
        auto fieldShows = [&](const std::string& text) {
            std::string cells = text;
            for (std::size_t i = text.size(); i < 60; ++i) cells += "\u2591";
            return contains(t.screen(), "\u2502 " + cells + " \u2502");
        };
        auto cursorAt = [&](int x) {
            return Tmux::waitUntil([&] { return t.format("#{cursor_x},#{cursor_y}") == std::to_string(x) + ",12"; },
                                   5s);
        };
        ASSERT_TRUE(cursorAt(end)) << t.format("#{cursor_x},#{cursor_y}");

        struct Sequence {
            const char* bytes;
            int cursor;  // where it leaves the cursor
        } homeAndEnd[] = {
            {"\x1b[1~", start}, {"\x1b[4~", end}, {"\x1b[H", start}, {"\x1b[F", end},
            {"\x1bOH", start},  {"\x1bOF", end},  {"\x1b[7~", start}, {"\x1b[8~", end},
        };
        for (const Sequence& q : homeAndEnd) {
            t.bytes(q.bytes);
            EXPECT_TRUE(cursorAt(q.cursor)) << q.bytes + 1 << ": " << t.format("#{cursor_x}");
            EXPECT_TRUE(fieldShows(field)) << q.bytes + 1 << "\n" << t.screen();
        }
        EXPECT_TRUE(contains(t.screen(), " Import Filename ")) << t.screen();

        // Del at the start removes the first character; typing it again
        // (insert mode) puts it back.
        t.bytes("\x1b[1~");
        ASSERT_TRUE(cursorAt(start));
        t.bytes("\x1b[3~");
        EXPECT_TRUE(Tmux::waitUntil([&] { return fieldShows(field.substr(1)); }, 5s)) << t.screen();
        t.text("/");
        EXPECT_TRUE(cursorAt(start + 1));
        EXPECT_TRUE(fieldShows(field)) << t.screen();
        // Ins: overwrite mode, so the same character typed over the second
        // one changes nothing; Ins again is insert mode.
        t.bytes("\x1b[2~");
        t.text(field.substr(1, 1));
        EXPECT_TRUE(cursorAt(start + 2));
        EXPECT_TRUE(fieldShows(field)) << t.screen();
        t.bytes("\x1b[2~");
        // A sequence of no key (the start of a bracketed paste, Ctrl-Shift-X)
        // is swallowed whole.
        t.bytes("\x1b[200~");
        t.bytes("\x1b[1;6X");
        t.bytes("\x1b[8~");
        EXPECT_TRUE(cursorAt(end));
        EXPECT_TRUE(fieldShows(field)) << t.screen();
        EXPECT_TRUE(contains(t.screen(), " Import Filename ")) << t.screen();

        // Ctrl-A and Ctrl-E as Home and End, Ctrl-U clears.
        t.keys({"C-a"});
        EXPECT_TRUE(cursorAt(start));
        t.keys({"C-e"});
        EXPECT_TRUE(cursorAt(end));
        t.keys({"C-u"});
        EXPECT_TRUE(cursorAt(start));
        EXPECT_TRUE(Tmux::waitUntil([&] { return fieldShows(""); }, 5s)) << t.screen();
        // Control codes are not typed.
        t.keys({"C-w", "C-b", "C-t"});
        t.text(here.path() + "BAD.INI");
        EXPECT_TRUE(cursorAt(start + static_cast<int>(here.path().size()) + 7));
        EXPECT_TRUE(fieldShows(here.path() + "BAD.INI")) << t.screen();

        // The import logs two bad keys: its result stays until a key.
        t.keys({"Enter"});
        std::string imported = "Import finished: 2 entries in " + here.path() + "ZUTRA.LOG  Press a key.";
        ASSERT_TRUE(t.waitFor(imported)) << t.screen();
        EXPECT_TRUE(proc.exists("SETUP.BRV"));
        // Then the entries in a window of their own, until Esc.
        t.keys({"Enter"});
        ASSERT_TRUE(t.waitFor(" ZUTRA.LOG ")) << t.screen();
        t.keys({"Escape"});
        ASSERT_TRUE(t.waitFor("Import ORVANE configuration data")) << t.screen();
        t.keys({"Escape"});
        EXPECT_EQ(t.waitForExit(), 2) << t.screen();
        EXPECT_EQ(t.format("#{alternate_on}"), "0");

        // Overwrite mode asked for a block cursor where the entry has the
        // cursor styles, and the run gave the terminal its own style back.
        std::string out = ctl.readText("out");
        bool styles = std::string_view(term) == "xterm-256color";
        EXPECT_EQ(contains(out, "\x1b[2 q"), styles);
        EXPECT_EQ(contains(out, "\x1b[0 q"), styles);
        if (styles) {
            EXPECT_GT(out.rfind("\x1b[0 q"), out.rfind("\x1b[2 q"));
        }
    }
}

TEST_F(TmuxRun, TerminalsThatCannotBeDrivenAreRefused) {
    TempDir proc, here;
    coloured().writeTo(proc);
    Tmux t;
    ASSERT_TRUE(t.start(withoutSlash(here.path()), runEnv(proc.path()) + " TERM=dumb"));
    EXPECT_EQ(t.waitForExit(), 1) << t.screen();
    std::string s = t.screen();
    EXPECT_TRUE(contains(s, "ZUTRA cannot drive this terminal for its screens")) << s;
    // Nothing of the screens reached the terminal.
    EXPECT_EQ(t.format("#{alternate_on}"), "0");
    EXPECT_FALSE(contains(s, "\u2550")) << s;
    EXPECT_FALSE(contains(s, "MAIN")) << s;
    EXPECT_EQ(s.find("exit=1"), s.find("ZUTRA cannot drive") + s.substr(s.find("ZUTRA cannot drive")).find("exit=1"));
    EXPECT_FALSE(proc.exists("ORVANE.BSY"));
    EXPECT_TRUE(here.list().empty());
}

TEST_F(TmuxRun, ALongErrorIsShortenedInTheMiddle) {
    TempDir proc, here;
    coloured().writeTo(proc);
    Tmux t;
    ASSERT_TRUE(t.start(withoutSlash(here.path()), runEnv(proc.path()), 120, 25));
    ASSERT_TRUE(t.waitFor("Export ORVANE configuration data")) << t.screen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor(" EXPORT ")) << t.screen();
    t.keys({"Space", "Enter"});
    ASSERT_TRUE(t.waitFor(" Export filename ")) << t.screen();
    const std::string name = "/nonexistent/one/folder/after/another/and/more/ORVANE.INI";
    t.keys({"C-u"});
    t.text(name);
    ASSERT_TRUE(t.waitFor(name)) << t.screen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor("Press a key.")) << t.screen();
    std::string s = t.screen();
    std::string status = s.substr(s.rfind("Could not create "));
    status = status.substr(0, status.find('\n'));
    while (!status.empty() && status.back() == ' ') status.pop_back();
    EXPECT_TRUE(status.starts_with("Could not create /nonexistent/")) << status;
    EXPECT_TRUE(contains(status, "/.../")) << status;
    EXPECT_TRUE(status.ends_with("/ORVANE.INI: No such file or directory. Nothing was exported.  Press a key."))
        << status;
    EXPECT_LT(status.size(), 120u + 16u);
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor("Export ORVANE configuration data")) << t.screen();
    t.keys({"Escape"});
    EXPECT_EQ(t.waitForExit(), 1) << t.screen();
    // The whole message is written once the terminal is given back.
    EXPECT_TRUE(contains(t.screen(), "Could not create " + name + ": No such file or directory.")) << t.screen();
}

// A window dragged smaller and larger while a prompt is open: everything is
// drawn again at the new size; below 66 x 22 one line says so and keys wait.
TEST_F(TmuxRun, ANewSizeOfTheTerminalIsDrawnAgain) {
    TempDir proc, here;
    coloured().writeTo(proc);
    Tmux t;
    ASSERT_TRUE(t.start(withoutSlash(here.path()), runEnv(proc.path()), 100, 30));
    ASSERT_TRUE(t.waitFor("Export ORVANE configuration data")) << t.screen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor("Space-select")) << t.screen();
    t.keys({"Space", "Enter"});
    ASSERT_TRUE(t.waitFor(" Export filename ")) << t.screen();
    const std::string field = here.path() + "ORVANE.INI";
    auto line = [](const std::string& piece, int times) {
        std::string s;
        for (int i = 0; i < times; ++i) s += piece;
        return s;
    };
    const std::string exportKeys = "Enter-accept Esc-back to list Ins-insert/overwrite Ctrl-U-clear";

    ASSERT_TRUE(t.resize(70, 24));
    // The header 70 wide; the prompt centred on 35: columns 3 to 66, its
    // field on row 13 from column 5; the list under it, its keys on the
    // status line (row 24) and the separator above.
    const std::string top = "\u2552" + line("\u2550", 68) + "\u2555";
    ASSERT_TRUE(Tmux::waitUntil([&] { return !t.rows().empty() && t.rows()[0] == top; })) << t.screen();
    std::vector<std::string> rows = t.rows();
    ASSERT_GE(rows.size(), 24u) << t.screen();
    EXPECT_EQ(rows[12], "\u2592\u2592\u2502 " + field + line("\u2591", 60 - static_cast<int>(field.size())) +
                            " \u2502\u2592\u2592\u2592\u2592")
        << t.screen();
    EXPECT_TRUE(rows[10].ends_with(" Export filename \u2555\u2592\u2592\u2592\u2592")) << rows[10];
    EXPECT_TRUE(rows[7].starts_with(line("\u2592", 16) + "\u2502 \u221AMain configuration")) << t.screen();
    EXPECT_EQ(rows[22], line("\u2550", 70)) << t.screen();
    EXPECT_TRUE(rows[23].starts_with(exportKeys)) << t.screen();
    EXPECT_EQ(t.format("#{cursor_x},#{cursor_y}"), std::to_string(4 + field.size()) + ",12");
    EXPECT_EQ(t.format("#{cursor_flag}"), "1");

    ASSERT_TRUE(t.resize(60, 20));
    const std::string small = "The window is too small (60x20); it needs at least 66x22.";
    ASSERT_TRUE(t.waitFor(small)) << t.screen();
    rows = t.rows();
    EXPECT_EQ(rows[0].substr(0, small.size()), small);
    for (std::size_t r = 1; r < rows.size(); ++r) EXPECT_EQ(rows[r].find_first_not_of(' '), std::string::npos) << r;
    // Esc now would close the prompt: it waits, unused, until it grows.
    t.keys({"Escape"});
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(t.resize(70, 24));
    ASSERT_TRUE(t.waitFor(exportKeys)) << t.screen();
    EXPECT_TRUE(contains(t.screen(), " Export filename ")) << t.screen();

    // The prompt goes on at the new size: the export and its result.
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor("Press a key.")) << t.screen();
    EXPECT_TRUE(contains(t.screen(), "Export finished: ")) << t.screen();
    EXPECT_TRUE(here.exists("ORVANE.INI"));
    t.keys({"x"});
    ASSERT_TRUE(t.waitFor("Export ORVANE configuration data")) << t.screen();
    t.keys({"Escape"});
    EXPECT_EQ(t.waitForExit(), 0) << t.screen();
    EXPECT_FALSE(proc.exists("ORVANE.BSY"));
}

// An import that logs more entries than the window holds: the window lists
// them, scrolls, and Esc closes it.
TEST_F(TmuxRun, TheLogEntriesOfAnImportInAWindow) {
    TempDir proc, here;
    coloured().writeTo(proc);
    std::string ini = "[Network addresses]\r\nMain=2:280/1\r\n";
    for (int i = 1; i <= 30; ++i) ini += "Shade" + std::to_string(i) + "=4\r\n";
    here.write("ORVANE.INI", ini);
    Tmux t;
    ASSERT_TRUE(t.start(withoutSlash(here.path()), runEnv(proc.path())));
    ASSERT_TRUE(t.waitFor("Export ORVANE configuration data")) << t.screen();
    t.keys({"Down", "Enter"});
    ASSERT_TRUE(t.waitFor(" Import Filename ")) << t.screen();
    t.keys({"Enter"});
    ASSERT_TRUE(t.waitFor("Import finished: 30 entries in " + here.path() + "ZUTRA.LOG  Press a key.")) << t.screen();
    t.keys({"Space"});
    ASSERT_TRUE(t.waitFor(" ZUTRA.LOG \u2555")) << t.screen();
    // The window lies where the check list would, 64 wide: 12 entries, the
    // first ones; the keys and the place on the status line.
    const std::string keys = "\u2191\u2193 PgUp PgDn Home End-scroll Esc-close";
    ASSERT_TRUE(t.waitFor(keys + "  1-12 of 30")) << t.screen();
    std::vector<std::string> rows = t.rows();
    auto entry = [&](int n) {
        return "ERROR: Bad key: Shade " + std::to_string(n) + ", in line " + std::to_string(n + 2);
    };
    EXPECT_TRUE(contains(rows[7], entry(1))) << t.screen();
    EXPECT_TRUE(contains(rows[18], entry(12))) << t.screen();
    EXPECT_FALSE(contains(t.screen(), entry(13))) << t.screen();
    EXPECT_TRUE(rows[7].starts_with("\u2592\u2592\u2592\u2592\u2592\u2592\u2592\u2502 ")) << rows[7];

    t.keys({"Down"});
    ASSERT_TRUE(t.waitFor(keys + "  2-13 of 30")) << t.screen();
    EXPECT_TRUE(contains(t.rows()[18], entry(13))) << t.screen();
    t.keys({"PgDn"});
    ASSERT_TRUE(t.waitFor(keys + "  14-25 of 30")) << t.screen();
    t.keys({"End"});
    ASSERT_TRUE(t.waitFor(keys + "  19-30 of 30")) << t.screen();
    EXPECT_TRUE(contains(t.rows()[18], entry(30))) << t.screen();
    t.keys({"PgDn", "Down"});  // nothing further
    t.keys({"Home"});
    ASSERT_TRUE(t.waitFor(keys + "  1-12 of 30")) << t.screen();
    // Other keys leave it open; Esc closes it, and the menu is as it was.
    t.keys({"Enter", "x"});
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(contains(t.screen(), " ZUTRA.LOG ")) << t.screen();
    t.keys({"Escape"});
    ASSERT_TRUE(t.waitFor("Import ORVANE configuration data")) << t.screen();
    EXPECT_FALSE(contains(t.screen(), " ZUTRA.LOG ")) << t.screen();
    EXPECT_FALSE(contains(t.screen(), "Bad key")) << t.screen();
    t.keys({"Escape"});
    EXPECT_EQ(t.waitForExit(), 2) << t.screen();
}
