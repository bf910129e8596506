#pragma once
// The screen on a real terminal, through ncursesw. Code page 437 bytes are
// shown as their Unicode glyphs (as line-drawing characters where the
// terminal's locale is not UTF-8), the 16 PC colours as the terminal's
// colours (8-colour terminals get bold for the bright foregrounds, terminals
// without colours reverse video for a lit background), and the keys come in
// the PC's codes. The terminal is given back on every way out: close(), the
// destructor, and SIGINT, SIGTERM and SIGHUP through the signal hook.
#include <cstdio>
#include <cwchar>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.hpp"

namespace platform {

class CursesConsole final : public ScreenConsole {
public:
    CursesConsole(std::FILE* out = stdout, std::FILE* in = stdin, std::FILE* err = stderr)
        : out_(out), in_(in), err_(err) {}
    ~CursesConsole() override { close(); }
    CursesConsole(const CursesConsole&) = delete;
    CursesConsole& operator=(const CursesConsole&) = delete;

    OpenResult open(int minWidth, int minHeight) override;
    // Gives the terminal back, then writes the transcript of messages to
    // standard output.
    void close() override;
    bool keyWaiting() override;
    int readChar() override;

protected:
    void present() override;

private:
    // Reads one terminal key and queues its characters; false if none came.
    bool fetch(bool wait);
    // What follows an ESC: the Esc key, a key's sequence, or nothing.
    void afterEsc();
    // A key that ncurses decoded from the terminal's entry.
    void decoded(wint_t wc);
    void push(int code);
    void drawCell(int col, int row, const Cell& c);
    int pairFor(short fg, short bg);

    std::FILE* out_;
    std::FILE* in_;
    std::FILE* err_;
    void* screen_ = nullptr;  // the ncurses SCREEN
    bool utf8_ = false;
    int colours_ = 0;
    std::vector<Cell> shown_;      // what the terminal shows
    std::vector<bool> shownKnown_;  // false: redraw that cell
    std::vector<int> pairs_;       // colour pair of each (fg, bg), 0 = none yet
    int nextPair_ = 1;
    std::deque<int> pending_;
    int lastCursor_ = -1;
    std::string blockCursor_, defaultCursor_;  // DECSCUSR, when the terminal has it
    bool styled_ = false;                      // the block style is on
};

}  // namespace platform
