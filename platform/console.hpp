#pragma once
// The console seam. Progress texts go to the status line (the bottom row of
// the screen); without a screen, the plain backend turns each status text
// into a plain line on standard output.
//
// What a run says besides its progress is one of two kinds, and each has
// its own call, so that whoever adds a text only has to pick the kind:
//   message()     what the run does and finds: "Orvane directory
//                 confirmed...", the result line of a run, "OS: DOS", the
//                 findings of the dry runs. Standard output.
//   diagnostic()  why a run stopped or what it could not do: failures,
//                 refusals, the busy mark, a usage error, a warning about
//                 the input. Standard error, so a cron job or a pipe that
//                 keeps standard output still sees them apart.
// While the screen is up both appear alike (at the cursor, or on the status
// line); once the terminal is given back, each goes to its own stream.
//
// With a screen, the console is a text screen of W x H cells, each a code
// page 437 character and an attribute byte (low 4 bits the foreground, high
// 4 bits the background, in the 16 colours of a PC text screen). Columns and
// rows are 1-based. The screens draw into the cells; a backend shows them
// (ncursesw on a real terminal, a plain buffer in the tests).
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.hpp"

namespace platform {

// Key codes as the screens read them: a character 1-255, or for an extended
// key (which arrives as a zero and then its scan code) 256 times the scan
// code. Every backend delivers the same codes whatever the terminal sends:
// Backspace is 8 and Enter 13 (a line feed, 10, also counts as Enter).
namespace key {
inline constexpr int kCtrlC = 3;
inline constexpr int kBackspace = 8;
inline constexpr int kTab = 9;
inline constexpr int kLineFeed = 10;
inline constexpr int kEnter = 13;
inline constexpr int kEsc = 27;
inline constexpr int kSpace = 32;
inline constexpr int kShiftTab = 0x0F00;
inline constexpr int kF1 = 0x3B00;
inline constexpr int kF2 = 0x3C00;
inline constexpr int kF10 = 0x4400;
inline constexpr int kHome = 0x4700;
inline constexpr int kUp = 0x4800;
inline constexpr int kPgUp = 0x4900;
inline constexpr int kLeft = 0x4B00;
inline constexpr int kRight = 0x4D00;
inline constexpr int kEnd = 0x4F00;
inline constexpr int kDown = 0x5000;
inline constexpr int kPgDn = 0x5100;
inline constexpr int kIns = 0x5200;
inline constexpr int kDel = 0x5300;
// F1 to F10 are consecutive scan codes.
inline constexpr int function(int n) { return kF1 + (n - 1) * 0x100; }
}  // namespace key

// The key of an escape sequence, without its ESC ("[4~", "OH", "[1;5F"):
// its code, or 0 for a sequence of no key the screens know. Terminals send
// the same key in different ways, and their entries do not always say which.
int decodeEscapeSequence(std::string_view seq);

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    // The current item of a list or the selected button. A terminal without
    // colours shows these cells, and only these, in reverse video: it cannot
    // tell the item colour from the current-item colour.
    bool selected = false;
    bool operator==(const Cell&) const = default;
};

// A rectangle of cells: left, top, right, bottom, 1-based and inclusive.
struct Rect {
    int left, top, right, bottom;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    bool operator==(const Rect&) const = default;
};

enum class CursorShape { Hidden, Normal, Block };

class Console {
public:
    virtual ~Console() = default;
    // The attribute in which the following status texts are written.
    virtual void setTextColour(std::uint8_t attr) = 0;
    // Clears the status line and writes text (code page 437) at its start.
    virtual void status(std::string_view text) = 0;
    // Text that carries its own line ends: progress and results (standard
    // output) and problems (standard error); see the top of this file. A
    // console that does not tell them apart takes both as messages.
    virtual void message(std::string_view text) = 0;
    virtual void diagnostic(std::string_view text) { message(text); }
};

// No screen: plain lines on two streams, no escape codes.
class PlainConsole final : public Console {
public:
    explicit PlainConsole(std::FILE* out = stdout, std::FILE* err = stderr) : out_(out), err_(err) {}
    void setTextColour(std::uint8_t) override {}
    void status(std::string_view text) override;
    void message(std::string_view text) override;
    void diagnostic(std::string_view text) override;

private:
    std::FILE* out_;
    std::FILE* err_;
};

// Test backend: keeps what was shown. messages holds both kinds in the
// order they came; diagnostics only the problems.
class RecordingConsole final : public Console {
public:
    void setTextColour(std::uint8_t attr) override { colour = attr; }
    void status(std::string_view text) override { statuses.emplace_back(text); }
    void message(std::string_view text) override { messages += text; }
    void diagnostic(std::string_view text) override {
        messages += text;
        diagnostics += text;
    }

    std::uint8_t colour = 0;
    std::vector<std::string> statuses;
    std::string messages;
    std::string diagnostics;
};

// What a part of a run says while another thread shows the run's
// progress: kept in order, and said on the run's console later, as if it
// had been said there at once.
class DeferredConsole final : public Console {
public:
    void setTextColour(std::uint8_t attr) override { said_.push_back({Kind::Colour, {}, attr}); }
    void status(std::string_view text) override { said_.push_back({Kind::Status, std::string(text), 0}); }
    void message(std::string_view text) override { said_.push_back({Kind::Message, std::string(text), 0}); }
    void diagnostic(std::string_view text) override { said_.push_back({Kind::Diagnostic, std::string(text), 0}); }
    // Says everything kept on `to`, in order, and forgets it.
    void replay(Console& to);

private:
    enum class Kind : std::uint8_t { Colour, Status, Message, Diagnostic };
    struct Said {
        Kind kind;
        std::string text;
        std::uint8_t attr;
    };
    std::vector<Said> said_;
};

// A text for a line of room cells that never loses its end: a path in it
// loses directories from its middle ("/srv/.../orvane/ORVANE.INI"), then
// characters from the middle of what is left of it; a text without a path
// that still does not fit loses characters from its middle. "..." marks
// the place.
std::string shortenForLine(std::string_view text, std::size_t room);

// A full text screen. The cell buffer and every drawing operation live here;
// a backend adds opening and closing the terminal, showing the cells and
// reading keys.
class ScreenConsole : public Console {
public:
    // The attribute of a plain terminal line: light grey on black. Messages
    // written before the frame is drawn appear in it.
    static constexpr std::uint8_t kUserAttribute = 0x07;

    enum class Opened { Yes, TooSmall, NoTerminal };
    struct OpenResult {
        Opened result;
        int width, height;  // the size found (also when too small)
    };
    // Takes over the terminal when it has at least minWidth x minHeight
    // cells; the screen starts cleared in the user attribute.
    virtual OpenResult open(int minWidth, int minHeight) = 0;
    // Gives the terminal back as it was. Safe to call more than once.
    virtual void close() = 0;

    // Keyboard: whether a character is waiting, and the next character
    // (blocking). A zero introduces an extended key: the next character is
    // its scan code. A new terminal size that comes in meanwhile is taken
    // on the way (see onResize).
    virtual bool keyWaiting() = 0;
    virtual int readChar() = 0;
    // The next whole key: a character, or 256 x the scan code of an
    // extended key. Keys pressed while the screen is smaller than the
    // least size given to onResize are dropped.
    int readKey();

    // Called when the terminal has taken a new size: the cells are then
    // cleared at that size (what was typed at the cursor since the last
    // clear() is shown again), and whoever draws the screens draws them
    // again over it. Below minWidth x minHeight they cannot be drawn; keys wait
    // until the terminal grows again. An empty function removes the hook.
    void onResize(std::function<void()> redraw, int minWidth, int minHeight);
    bool tooSmall() const { return width_ < minWidth_ || height_ < minHeight_; }

    int width() const { return width_; }
    int height() const { return height_; }
    Rect whole() const { return {1, 1, width_, height_}; }

    // Writes code page 437 characters from (col, row) along the row; what
    // does not fit on the screen is cut off. selected: see Cell.
    void put(int col, int row, std::string_view cp437, std::uint8_t attr, bool selected = false);
    void fill(int col, int row, int count, std::uint8_t ch, std::uint8_t attr);
    void clearToEndOfLine(int col, int row, std::uint8_t attr);
    void clear(std::uint8_t attr);
    Cell cell(int col, int row) const;
    // The characters of count cells from (col, row).
    std::string text(int col, int row, int count) const;

    // Saved screen areas: the cells of a rectangle, row by row.
    std::vector<Cell> save(const Rect& r) const;
    void restore(const Rect& r, const std::vector<Cell>& saved);

    void moveCursor(int col, int row);
    void setCursorShape(CursorShape shape);
    int cursorColumn() const { return cursorCol_; }
    int cursorRow() const { return cursorRow_; }
    CursorShape cursorShape() const { return shape_; }

    // Shows every change made so far.
    void flush() { present(); }

    // Where message() puts its text. Teletype: at the cursor, in the user
    // attribute, as a terminal would (before the frame is drawn and after it
    // is taken down). StatusLine: on the status line, while the frame is up.
    // StatusLinePause: the same, then waits for a key, so that the user of
    // an interactive run reads it before the screens go on.
    enum class MessageMode { Teletype, StatusLine, StatusLinePause };
    void setMessageMode(MessageMode mode) { messageMode_ = mode; }
    // Every message and diagnostic text as it was given; a terminal backend
    // writes each to its stream once the terminal is given back, so that
    // nothing the run said is lost with the screen.
    const std::string& transcript() const { return transcript_; }
    struct Said {
        bool diagnostic;
        std::string text;
    };
    const std::vector<Said>& said() const { return said_; }

    // Clears the bottom row in attr and writes text (code page 437) at its
    // start.
    void statusLine(std::string_view text, std::uint8_t attr);
    // What draws the status line as it is now: each writer of the status
    // line leaves one, so that a new terminal size draws it again. A
    // painter set here is drawn at once; an empty one (nothing has been
    // written there) clears the row in the user attribute.
    using Painter = std::function<void()>;
    void paintStatus(Painter paint);
    const Painter& statusPainter() const { return statusPainter_; }
    void repaintStatus() {
        if (statusPainter_) statusPainter_();
    }

    void setTextColour(std::uint8_t attr) override { textColour_ = attr; }
    void status(std::string_view text) override;
    void message(std::string_view text) override { say(text, false); }
    void diagnostic(std::string_view text) override { say(text, true); }

protected:
    // Makes the buffer w x h cells, cleared in the user attribute, the
    // cursor at the top left.
    void setSize(int w, int h);
    // A backend found the terminal at w x h cells: the buffer takes that
    // size and the resize hook draws the screens again.
    void resized(int w, int h);
    // Shows the cells and the cursor on the terminal.
    virtual void present() = 0;
    const std::vector<Cell>& cells() const { return cells_; }

private:
    bool inside(int col, int row) const {
        return col >= 1 && col <= width_ && row >= 1 && row <= height_;
    }
    Cell& at(int col, int row) { return cells_[(row - 1) * width_ + (col - 1)]; }
    void teletype(std::string_view cp437);
    void typeAt(int col, int row, std::string_view cp437);
    void say(std::string_view text, bool diagnostic);
    void drawStatusLine(std::string_view text, std::uint8_t attr);

    int width_ = 0, height_ = 0;
    std::vector<Cell> cells_;
    int cursorCol_ = 1, cursorRow_ = 1;
    CursorShape shape_ = CursorShape::Normal;
    std::uint8_t textColour_ = kUserAttribute;
    MessageMode messageMode_ = MessageMode::Teletype;
    std::string transcript_;
    std::vector<Said> said_;
    // What was typed at the cursor since the screen was cleared, and
    // where: a new size shows it again.
    struct Typed {
        int col, row;
        std::string text;
    };
    std::vector<Typed> typed_;
    Painter statusPainter_;
    std::function<void()> redraw_;
    int minWidth_ = 0, minHeight_ = 0;
};

}  // namespace platform
