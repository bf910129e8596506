#include "platform/curses_console.hpp"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

#include <csignal>
#include <cstring>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/signals.hpp"

namespace platform {
namespace {

// What a signal handler needs to give the terminal back: the control
// strings that leave the full-screen mode (prepared while the screen opens)
// and the terminal modes from before it. A handler may only write and reset
// modes; it must not call into ncurses.
char restoreText[512];
std::size_t restoreLength = 0;
int restoreFd = -1;
struct termios restoreModes;
bool haveModes = false;

void restoreFromSignal() {
    if (restoreFd < 0) return;
    if (::write(restoreFd, restoreText, restoreLength) < 0) {
        // nothing more can be done while the process ends
    }
    if (haveModes) ::tcsetattr(restoreFd, TCSANOW, &restoreModes);
}

// Appends a terminal capability, dropping its "$<n>" padding marks.
void addCapability(const char* name) {
    char* cap = tigetstr(name);
    if (!cap || cap == reinterpret_cast<char*>(-1)) return;
    for (const char* p = cap; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            while (*p && *p != '>') ++p;
            if (!*p) break;
            continue;
        }
        if (restoreLength < sizeof restoreText) restoreText[restoreLength++] = *p;
    }
}

// The terminal keys and the PC key codes they stand for.
struct KeyName {
    int curses;
    int code;
};
constexpr KeyName kKeys[] = {
    {KEY_UP, key::kUp},       {KEY_DOWN, key::kDown},     {KEY_LEFT, key::kLeft},
    {KEY_RIGHT, key::kRight}, {KEY_HOME, key::kHome},     {KEY_END, key::kEnd},
    {KEY_PPAGE, key::kPgUp},  {KEY_NPAGE, key::kPgDn},    {KEY_IC, key::kIns},
    {KEY_DC, key::kDel},      {KEY_BTAB, key::kShiftTab}, {KEY_BACKSPACE, key::kBackspace},
    {KEY_ENTER, key::kEnter},
    // The keypad's corners, and the names some terminals give Home and End.
    {KEY_A1, key::kHome},     {KEY_A3, key::kPgUp},       {KEY_C1, key::kEnd},
    {KEY_C3, key::kPgDn},     {KEY_FIND, key::kHome},     {KEY_SELECT, key::kEnd},
    {KEY_F(1), key::function(1)}, {KEY_F(2), key::function(2)}, {KEY_F(3), key::function(3)},
    {KEY_F(4), key::function(4)}, {KEY_F(5), key::function(5)}, {KEY_F(6), key::function(6)},
    {KEY_F(7), key::function(7)}, {KEY_F(8), key::function(8)}, {KEY_F(9), key::function(9)},
    {KEY_F(10), key::function(10)},
};

// Line-drawing stand-ins for a terminal whose locale cannot show the
// glyphs: the byte and the letter of the alternate character set.
struct Stand {
    std::uint8_t ch;
    char acs;
};
constexpr Stand kStandIns[] = {
    {0xB3, 'x'}, {0xBA, 'x'}, {0xC4, 'q'}, {0xCD, 'q'},
    {0xDA, 'l'}, {0xC9, 'l'}, {0xD5, 'l'}, {0xD6, 'l'},
    {0xBF, 'k'}, {0xBB, 'k'}, {0xB8, 'k'}, {0xB7, 'k'},
    {0xC0, 'm'}, {0xC8, 'm'}, {0xD4, 'm'}, {0xD3, 'm'},
    {0xD9, 'j'}, {0xBC, 'j'}, {0xBE, 'j'}, {0xBD, 'j'},
    {0xC3, 't'}, {0xCC, 't'}, {0xC6, 't'}, {0xC7, 't'},
    {0xB4, 'u'}, {0xB9, 'u'}, {0xB5, 'u'}, {0xB6, 'u'},
    {0xC2, 'w'}, {0xCB, 'w'}, {0xD1, 'w'}, {0xD2, 'w'},
    {0xC1, 'v'}, {0xCA, 'v'}, {0xCF, 'v'}, {0xD0, 'v'},
    {0xC5, 'n'}, {0xCE, 'n'}, {0xD7, 'n'}, {0xD8, 'n'},
    {0xB0, 'h'}, {0xB1, 'a'}, {0xB2, 'a'}, {0xDB, '0'},
    {0x18, '-'}, {0x19, '.'}, {0x1A, '+'}, {0x1B, ','},
};

chtype standIn(std::uint8_t c) {
    if (c >= 0x20 && c < 0x7F) return c;
    for (const Stand& s : kStandIns)
        if (s.ch == c) return NCURSES_ACS(s.acs);
    if (c == 0xFB) return 'v';  // the check mark
    if (c == 0 || c == 0xFF) return ' ';
    return '?';
}

// PC colour numbers (blue is 1, red 4) in the terminal's order (red 1, blue 4).
constexpr short kTerminalColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                      COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

constexpr int kGivingUp = 100;  // read errors in a row: the terminal is gone

// How long the rest of a sequence may take once ESC has come: far less
// than a person takes between two keys, more than a slow link spreads one
// sequence over.
constexpr int kSequenceGapMs = 60;
constexpr std::size_t kLongestSequence = 32;


SCREEN* asScreen(void* p) { return static_cast<SCREEN*>(p); }

}  // namespace

ScreenConsole::OpenResult CursesConsole::open(int minWidth, int minHeight) {
    if (screen_) return {Opened::Yes, width(), height()};
    int outFd = ::fileno(out_);
    if (!::isatty(outFd) || !::isatty(::fileno(in_))) return {Opened::NoTerminal, 0, 0};
    // Ask the size before ncurses takes the terminal, so a screen that is
    // too small is refused without a flash of the full-screen mode.
    struct winsize ws {};
    if (::ioctl(outFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0 &&
        (ws.ws_col < minWidth || ws.ws_row < minHeight))
        return {Opened::TooSmall, ws.ws_col, ws.ws_row};

    // A terminal that cannot place the cursor (TERM=dumb, a printing
    // terminal, a generic entry) cannot show the screens: refused like an
    // unknown one, before anything is sent to it.
    {
        int err = 0;
        if (setupterm(nullptr, outFd, &err) != OK) return {Opened::NoTerminal, 0, 0};
        char* cup = tigetstr("cup");
        bool drivable = cup && cup != reinterpret_cast<char*>(-1) && tigetflag("hc") <= 0 && tigetflag("gn") <= 0;
        del_curterm(cur_term);
        if (!drivable) return {Opened::NoTerminal, 0, 0};
    }

    haveModes = ::tcgetattr(outFd, &restoreModes) == 0;
    SCREEN* sp = newterm(nullptr, out_, in_);
    if (!sp) return {Opened::NoTerminal, 0, 0};
    set_term(sp);
    if (COLS < minWidth || LINES < minHeight) {
        OpenResult r{Opened::TooSmall, COLS, LINES};
        endwin();
        delscreen(sp);
        return r;
    }
    // raw: Ctrl-C and the other control keys arrive as keys (3 for Ctrl-C);
    // nonl: Enter arrives as 13. A lone Esc is known after 25 ms.
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    set_escdelay(25);
    colours_ = has_colors() && start_color() == OK ? COLORS : 0;
    utf8_ = std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;

    setSize(COLS, LINES);
    shown_.assign(cells().size(), Cell{});
    shownKnown_.assign(cells().size(), false);
    pairs_.assign(16 * 16, 0);
    nextPair_ = 1;
    lastCursor_ = -1;
    pending_.clear();

    // The cursor style (DECSCUSR) where the entry says the terminal has it:
    // a block in overwrite mode, the terminal's own default (style 0)
    // otherwise and when the run ends.
    blockCursor_.clear();
    defaultCursor_.clear();
    if (char* ss = tigetstr("Ss"); ss && ss != reinterpret_cast<char*>(-1)) {
        if (char* b = tiparm(ss, 2)) blockCursor_ = b;
        if (char* d = tiparm(ss, 0)) defaultCursor_ = d;
    }
    styled_ = false;

    restoreLength = 0;
    for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) addCapability(cap);
    for (char c : defaultCursor_)
        if (restoreLength < sizeof restoreText) restoreText[restoreLength++] = c;
    restoreFd = outFd;
    setTerminalRestore(restoreFromSignal);
    screen_ = sp;
    return {Opened::Yes, width(), height()};
}

void CursesConsole::close() {
    if (!screen_) return;
    setTerminalRestore(nullptr);
    restoreFd = -1;
    curs_set(1);
    endwin();
    delscreen(asScreen(screen_));
    screen_ = nullptr;
    if (styled_) {
        std::fputs(defaultCursor_.c_str(), out_);
        styled_ = false;
    }
    std::fflush(out_);
    // The terminal shows again what it showed before the run; what the run
    // said on the screen follows as plain lines, each on its own stream.
    for (const Said& said : this->said()) {
        std::FILE* to = said.diagnostic ? err_ : out_;
        std::fwrite(said.text.data(), 1, said.text.size(), to);
        std::fflush(to);
    }
}

int CursesConsole::pairFor(short fg, short bg) {
    int& pair = pairs_[static_cast<std::size_t>(fg * 16 + bg)];
    if (pair == 0 && nextPair_ < COLOR_PAIRS && init_pair(static_cast<short>(nextPair_), fg, bg) == OK)
        pair = nextPair_++;
    return pair;
}

void CursesConsole::drawCell(int col, int row, const Cell& c) {
    int fg = c.attr & 0x0F, bg = c.attr >> 4;
    attr_t a = A_NORMAL;
    int pair = 0;
    if (colours_ >= 16) {
        pair = pairFor(static_cast<short>(kTerminalColour[fg & 7] + (fg & 8)),
                       static_cast<short>(kTerminalColour[bg & 7] + (bg & 8)));
    } else if (colours_ >= 8) {
        // Bright foregrounds as bold; a bright background loses its brightness.
        pair = pairFor(kTerminalColour[fg & 7], kTerminalColour[bg & 7]);
        if (fg & 8) a |= A_BOLD;
    } else {
        // No colours: every window would look alike, so only the current
        // item and the selected button stand out, in reverse video.
        if (c.selected) a |= A_REVERSE;
        if (fg & 8) a |= A_BOLD;
    }
    if (utf8_) {
        wchar_t text[2] = {static_cast<wchar_t>(cp437Glyph(c.ch)), 0};
        cchar_t cc;
        setcchar(&cc, text, a, static_cast<short>(pair), nullptr);
        mvadd_wchnstr(row - 1, col - 1, &cc, 1);
    } else {
        chtype ch = standIn(c.ch) | a | COLOR_PAIR(pair);
        mvaddchnstr(row - 1, col - 1, &ch, 1);
    }
}

void CursesConsole::present() {
    if (!screen_) return;
    const std::vector<Cell>& now = cells();
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (shownKnown_[i] && shown_[i] == now[i]) continue;
        int w = width();
        drawCell(static_cast<int>(i) % w + 1, static_cast<int>(i) / w + 1, now[i]);
        shown_[i] = now[i];
        shownKnown_[i] = true;
    }
    int want = cursorShape() == CursorShape::Hidden ? 0 : cursorShape() == CursorShape::Normal ? 1 : 2;
    bool changed = want != lastCursor_;
    if (changed) {
        // With a cursor style the block is a style of the normal cursor.
        int visibility = want == 2 && !blockCursor_.empty() ? 1 : want;
        if (curs_set(visibility) == ERR && visibility == 2) curs_set(1);
        lastCursor_ = want;
    }
    int col = cursorColumn() < 1 ? 1 : cursorColumn() > width() ? width() : cursorColumn();
    int row = cursorRow() < 1 ? 1 : cursorRow() > height() ? height() : cursorRow();
    move(row - 1, col - 1);
    refresh();
    if (changed && !blockCursor_.empty() && (want == 2) != styled_) {
        // After ncurses has sent what it holds, so the style lands in order.
        std::fputs(want == 2 ? blockCursor_.c_str() : defaultCursor_.c_str(), out_);
        std::fflush(out_);
        styled_ = want == 2;
    }
}

void CursesConsole::push(int code) {
    if (code >= 0x100) {
        pending_.push_back(0);
        pending_.push_back(code >> 8);
    } else if (code > 0) {
        pending_.push_back(code);
    }
}

void CursesConsole::afterEsc() {
    // ESC alone within the gap is the Esc key; ESC and a sequence is a key
    // of the table, or swallowed whole; ESC and another character (Alt and
    // a key) is swallowed as well, so nothing stray is ever typed.
    timeout(kSequenceGapMs);
    wint_t wc = 0;
    int r = get_wch(&wc);
    if (r == ERR) {
        push(key::kEsc);
        return;
    }
    if (r == KEY_CODE_YES) {
        // A key the entry knows came right after: Esc was a key of its own.
        push(key::kEsc);
        decoded(wc);
        return;
    }
    if (wc == 27) {
        push(key::kEsc);
        afterEsc();
        return;
    }
    if (wc != '[' && wc != 'O') return;
    std::string seq(1, static_cast<char>(wc));
    while (seq.size() < kLongestSequence) {
        if (get_wch(&wc) != OK) return;  // broken off: what came is dropped
        if (wc == 27) {
            // A new sequence begins: this one was broken off.
            afterEsc();
            return;
        }
        seq += static_cast<char>(wc < 0x80 ? wc : '?');
        bool linuxF = seq == "[[";  // the Linux console's F1 to F5 follow
        if (seq.size() == 2 && seq[0] == 'O' && !(wc >= '0' && wc <= '9')) break;
        if (!linuxF && wc >= 0x40 && wc <= 0x7E && seq.size() >= 2) break;
    }
    push(decodeEscapeSequence(seq));
}

void CursesConsole::decoded(wint_t wc) {
    if (wc == KEY_RESIZE) {
        // ncurses has taken the new size of the terminal (SIGWINCH): the
        // cells take it too, the screens are drawn again, and the terminal
        // gets every cell anew.
        shown_.assign(static_cast<std::size_t>(COLS) * static_cast<std::size_t>(LINES), Cell{});
        shownKnown_.assign(shown_.size(), false);
        clearok(curscr, TRUE);
        resized(COLS, LINES);
        return;
    }
    for (const KeyName& k : kKeys) {
        if (static_cast<wint_t>(k.curses) != wc) continue;
        push(k.code);
        return;
    }
    // a key the screens do not use
}

bool CursesConsole::fetch(bool wait) {
    nodelay(stdscr, wait ? FALSE : TRUE);
    wint_t wc = 0;
    int r = get_wch(&wc);
    if (r == ERR) return false;
    if (r == KEY_CODE_YES) {
        decoded(wc);
        return true;
    }
    if (wc == 27) {
        afterEsc();
        return true;
    }
    // A character: Backspace sends 127 on most terminals; characters beyond
    // ASCII count when the code page has them. Ctrl-Space (0) would open an
    // extended key and is dropped.
    int c = -1;
    if (wc == 127) {
        c = key::kBackspace;
    } else if (auto b = cp437FromUnicode(static_cast<char32_t>(wc))) {
        c = *b;
    }
    if (c > 0) pending_.push_back(c);
    return true;
}

bool CursesConsole::keyWaiting() {
    if (!pending_.empty()) return true;
    if (screen_) fetch(false);
    return !pending_.empty();
}

int CursesConsole::readChar() {
    present();
    int errors = 0;
    while (pending_.empty()) {
        if (fetch(true)) {
            errors = 0;
        } else if (++errors >= kGivingUp) {
            // The terminal is gone (its input is closed): end the run the
            // way a hang-up does, which gives the terminal back and removes
            // the busy mark.
            std::raise(SIGHUP);
            errors = 0;
        }
    }
    int c = pending_.front();
    pending_.pop_front();
    return c;
}

}  // namespace platform
