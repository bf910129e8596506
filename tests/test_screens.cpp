// The screens on a headless console: window places, frames and colours, and
// the keys of the menu, the check list, the line editor and the warning.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/headless_console.hpp"
#include "shell/screens.hpp"

using namespace shell;
using platform::Cell;
using platform::CursorShape;
using platform::HeadlessConsole;
namespace key = platform::key;

namespace {

// A colour table with a different attribute for every role, so a cell in
// the wrong colour shows which role it took.
constexpr std::pair<int, std::uint8_t> kColours[] = {
    {colour::kFrame, 0x1B},      {colour::kTitle, 0x1E},      {colour::kCurrent, 0x70},
    {colour::kItem, 0x1F},       {colour::kStatus, 0x30},     {colour::kKeyName, 0x34},
    {colour::kMark, 0x1A},       {colour::kEditField, 0x21},  {colour::kFillChar, 0xB1},
    {colour::kBackground, 0x17}, {colour::kHeaderFrame, 0x13}, {colour::kHeaderText, 0x2F},
    {colour::kSeparator, 0x19},
};

// The console, colour record and screens a test works on. The constructor opens the console and
// fills the colour table before it builds ui, so the screens start from both in their final state.
// Keys are queued beforehand; a key loop that asks for one after the script has run out gets a
// std::runtime_error. Tests use that to stop a window while it waits and read what it shows.
struct Bench {
    explicit Bench(int w = 80, int h = 25, std::string cwd = "/home/sysop") : con(w, h) {
        con.open(1, 1);
        for (auto [entry, attr] : kColours) setup.bytes[setup::off::kColours + entry] = attr;
        // Built last, in the body: an initializer in the member list would run before the console
        // is open and before the colours are in the record.
        ui.emplace(con, setup, std::move(cwd));
    }
    // The attribute the table gives a role, so that an expectation names the role and not the
    // byte.
    std::uint8_t c(int entry) const { return setup.bytes[setup::off::kColours + entry]; }
    void press(const std::vector<int>& keys) {
        for (int k : keys) con.press(k);
    }

    // Declared before ui, as setup is: members are destroyed in reverse order, so the screens go
    // first and the console and record they were given go after them.
    HeadlessConsole con;
    setup::SetupRecord setup;
    // Optional because the constructor can make it only after the other two members are prepared.
    std::optional<Screens> ui;
};

// Key scripts: typed text and key codes in one list.
std::vector<int> typed(std::string_view s) { return {s.begin(), s.end()}; }
// Joins typed() text to key codes in the case tables, as in typed("x") +
// std::vector<int>{key::kEnter}. The left operand is a copy, so a script used elsewhere is not
// changed.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Column first, then row, both counted from 1: (1, 1) is the top left cell. lineEditor takes them
// the other way round, row before column.
Cell at(const Bench& b, int col, int row) { return b.con.cell(col, row); }

// Rows 1 to H - 1 as they are now; the status line is not part of any
// window, so what a window leaves behind is compared without it.
std::vector<Cell> aboveStatus(const HeadlessConsole& con) {
    // The rectangle is left, top, right, bottom with both ends included, so on 25 rows it stops at
    // row 24, the separator.
    return con.save({1, 1, con.width(), con.height() - 1});
}

// "" when both screens are alike, else the first cell that differs.
std::string difference(const std::vector<Cell>& a, const std::vector<Cell>& b, int width = 80) {
    // Checked first, so that the loop below can index both vectors with one counter.
    if (a.size() != b.size()) return "sizes differ";
    // The cells are taken as saved row by row from column 1. With width 80, index 85 is column 85
    // % 80 + 1 = 6 on row 85 / 80 + 1 = 2. A wrong width spoils only the place named in the
    // message, not the verdict.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i]))
            return "column " + std::to_string(i % width + 1) + " row " + std::to_string(i / width + 1);
    // Callers compare the result with "", so a failing test prints the place of the first
    // difference.
    return "";
}

}  // namespace

// The rectangles include both edges, so a width is right - left + 1: the menu's 32 to 47 gives 16,
// and its rows 10 to 16 give 7. The later tests take their fixed columns and rows from these
// numbers.
TEST(Layout, RectanglesOnAnEightyByTwentyFiveScreen) {
    Layout l = layoutFor(80, 25);
    EXPECT_EQ(l.menu, (Rect{32, 10, 47, 16}));
    EXPECT_EQ(l.checkList, (Rect{22, 6, 58, 21}));
    EXPECT_EQ(l.prompt, (Rect{8, 11, 71, 15}));
    EXPECT_EQ(l.warning, (Rect{8, 8, 71, 17}));
    EXPECT_EQ(l.log, (Rect{8, 6, 71, 21}));
    EXPECT_EQ(l.menu.width(), 16);
    EXPECT_EQ(l.checkList.width(), 37);
    EXPECT_EQ(l.prompt.width(), 64);
    EXPECT_EQ(l.warning.width(), 64);
    EXPECT_EQ(l.menu.height(), 7);
    EXPECT_EQ(l.checkList.height(), 16);
    EXPECT_EQ(l.prompt.height(), 5);
    EXPECT_EQ(l.warning.height(), 10);
}

TEST(Layout, EveryWindowFitsBetweenHeaderAndSeparatorFromTheMinimumUp) {
    // The header takes rows 1 to 4, and the last two rows are the separator and the status line. A
    // window may therefore use rows 5 to h - 2, which is 5 to 23 on a screen of 25.
    auto fits = [](int w, int h) {
        Layout l = layoutFor(w, h);
        for (const Rect& r : {l.menu, l.checkList, l.prompt, l.warning, l.log})
            if (r.left < 1 || r.right > w || r.top < 5 || r.bottom > h - 2) return false;
        return true;
    };
    // Walks through odd and even sizes alike, since halving the free space rounds differently for
    // them. ASSERT stops at the first size that fails and prints it.
    for (int w = kMinColumns; w <= 240; ++w)
        for (int h = kMinRows; h <= 90; ++h) ASSERT_TRUE(fits(w, h)) << w << "x" << h;
    // One column or one row less, and a window leaves its place.
    EXPECT_FALSE(fits(kMinColumns - 1, 25));
    // The two checks below the minimum show that it is tight: with the other dimension at its
    // usual value, at least one window no longer fits. A change to a window's size therefore has
    // to go with a change to the minimum.
    EXPECT_FALSE(fits(80, kMinRows - 1));
    // The header's first line also needs the 66 columns.
    EXPECT_EQ(kHeaderTitle.size() + 3, static_cast<std::size_t>(kMinColumns));
}

// Draws the header and the background but no status line, so row 25 must still hold default cells
// at the end. Corners and edges are checked apart because each has its own glyph.
TEST(Frame, HeaderBackgroundAndSeparator) {
    Bench b;
    b.ui->drawHeader();
    b.ui->drawBackground();
    const std::uint8_t hf = b.c(colour::kHeaderFrame), ht = b.c(colour::kHeaderText);
    EXPECT_EQ(at(b, 1, 1), (Cell{glyph::kTopLeft, hf}));
    EXPECT_EQ(at(b, 2, 1), (Cell{glyph::kHorizontal, hf}));
    EXPECT_EQ(at(b, 80, 1), (Cell{glyph::kTopRight, hf}));
    EXPECT_EQ(at(b, 1, 2), (Cell{glyph::kVertical, hf}));
    // The blank inside the box takes the text colour, not the frame colour; only the border cells
    // use the latter.
    EXPECT_EQ(at(b, 2, 2), (Cell{' ', ht}));
    EXPECT_EQ(at(b, 80, 3), (Cell{glyph::kVertical, hf}));
    EXPECT_EQ(at(b, 1, 4), (Cell{glyph::kBottomLeft, hf}));
    EXPECT_EQ(at(b, 80, 4), (Cell{glyph::kBottomRight, hf}));
    // The title is 63 characters from column 3, so it ends at column 65 and leaves column 66 for
    // the right edge on the narrowest screen.
    EXPECT_EQ(b.con.text(3, 2, 63), kHeaderTitle);
    EXPECT_EQ(at(b, 3, 2).attr, ht);
    EXPECT_EQ(b.con.text(3, 3, static_cast<int>(kHeaderNotice.size())), kHeaderNotice);
    // Rows 5 to 23: the fill character of entry 21; row 24 the separator.
    for (int row : {5, 14, 23}) EXPECT_EQ(at(b, 40, row), (Cell{0xB1, b.c(colour::kBackground)}));
    EXPECT_EQ(at(b, 1, 24), (Cell{glyph::kHorizontal, b.c(colour::kSeparator)}));
    EXPECT_EQ(at(b, 80, 24), (Cell{glyph::kHorizontal, b.c(colour::kSeparator)}));
    // The status line is not part of the background.
    EXPECT_EQ(at(b, 1, 25), Cell{});
}

TEST(Frame, WindowFrameTitleAndRestore) {
    Bench b;
    b.ui->drawBackground();
    // Taken after the background and before the window opens: this is the state that closing must
    // bring back.
    auto before = aboveStatus(b.con);
    const Rect& r = b.ui->layout().menu;  // 32..47, 10..16
    Window w = b.ui->openWindow(r, " MAIN ");
    const std::uint8_t f = b.c(colour::kFrame), t = b.c(colour::kTitle);
    EXPECT_EQ(at(b, 32, 10), (Cell{glyph::kTopLeft, f}));
    EXPECT_EQ(at(b, 40, 10), (Cell{glyph::kHorizontal, f}));
    EXPECT_EQ(at(b, 47, 10), (Cell{glyph::kTopRight, f}));
    EXPECT_EQ(at(b, 32, 13), (Cell{glyph::kVertical, f}));
    // The inside of the window is cleared to blanks in the frame colour, which covers the fill
    // character of the background.
    EXPECT_EQ(at(b, 39, 13), (Cell{' ', f}));
    EXPECT_EQ(at(b, 47, 13), (Cell{glyph::kVertical, f}));
    EXPECT_EQ(at(b, 32, 16), (Cell{glyph::kBottomLeft, f}));
    EXPECT_EQ(at(b, 47, 16), (Cell{glyph::kBottomRight, f}));
    // The title ends just before the right corner: columns 41 to 46.
    EXPECT_EQ(b.con.text(41, 10, 6), " MAIN ");
    EXPECT_EQ(at(b, 41, 10).attr, t);
    EXPECT_EQ(at(b, 46, 10).attr, t);
    // The title has six characters and the right corner is at 47, so it starts at 47 - 6 = 41.
    // Column 40 is still part of the frame line and keeps its colour.
    EXPECT_EQ(at(b, 40, 10).attr, f);
    // Just outside the window nothing changed.
    EXPECT_EQ(at(b, 31, 10), (Cell{0xB1, b.c(colour::kBackground)}));
    // One column right of and one row below the corner at 47, 16, where a drop shadow would fall:
    // the window draws none.
    EXPECT_EQ(at(b, 48, 17), (Cell{0xB1, b.c(colour::kBackground)}));
    b.ui->closeWindow(w);
    EXPECT_EQ(difference(aboveStatus(b.con), before), "");
    // A window closed again changes nothing, even where something else has
    // been drawn since.
    b.con.put(40, 12, "x", 0x4E);
    auto now = aboveStatus(b.con);
    // The second close must not put the saved cells back again, or it would wipe the "x" drawn in
    // between.
    b.ui->closeWindow(w);
    EXPECT_EQ(difference(aboveStatus(b.con), now), "");
}

// Items are 0 Export, 1 Import and 2 Exit. Drivers run through the callback and the menu goes on
// afterwards; Enter on Exit ends it without a callback. In the second case three Downs go 0, 1, 2,
// 0, so Enter runs Export, and Esc then leaves with item 0 still current.
TEST(MainMenu, KeysWrapAroundAndRunTheDrivers) {
    struct Case {
        const char* what;
        std::vector<int> keys;
        std::vector<MenuChoice> runs;
        int itemAfter;
    } cases[] = {
        {"Up on the first item selects Exit", {key::kUp, key::kEnter}, {}, 2},
        {"Down from Exit wraps to Export", {key::kDown, key::kDown, key::kDown, key::kEnter, key::kEsc},
         {MenuChoice::Export}, 0},
        {"Export and Import keep the item current",
         {key::kEnter, key::kDown, key::kEnter, key::kLineFeed, key::kEsc},
         {MenuChoice::Export, MenuChoice::Import, MenuChoice::Import}, 1},
        {"other keys do nothing", {'x', key::kF2, key::kLeft, ' ', key::kEsc}, {}, 0},
        {"Esc leaves at once", {key::kEsc}, {}, 0},
    };
    for (const Case& c : cases) {
        Bench b;
        b.press(c.keys);
        auto before = aboveStatus(b.con);
        std::vector<MenuChoice> runs;
        // The callback only records the choice, so the order and the number of runs can be
        // compared, such as Import twice for Enter followed by a line feed.
        mainMenu(*b.ui, [&](MenuChoice m) { runs.push_back(m); });
        EXPECT_EQ(runs, c.runs) << c.what;
        EXPECT_EQ(b.ui->menuItem, c.itemAfter) << c.what;
        // No key left over shows that the menu did not return early. The opposite mistake, waiting
        // for one key too many, would end in the console's exception.
        EXPECT_EQ(b.con.keysLeft(), 0u) << c.what;
        EXPECT_EQ(difference(aboveStatus(b.con), before), "") << c.what << ": the menu's window was not closed";
    }
}

TEST(MainMenu, CurrentItemColourAndHelpText) {
    Bench b;
    b.press({key::kDown});  // then the script runs out while the menu waits
    // The exception leaves the menu's window on the screen, with Import current after the one
    // Down, and the checks below read it there.
    EXPECT_THROW(mainMenu(*b.ui, [](MenuChoice) {}), std::runtime_error);
    // Window 32..47 x 10..16; items at column 34, rows 12 to 14.
    EXPECT_EQ(b.con.text(34, 12, 12), "Export Setup");
    EXPECT_EQ(b.con.text(34, 13, 12), "Import Setup");
    // Labels are padded to 12 cells, so the bar of the current item has the same width on each
    // row: columns 34 to 45.
    EXPECT_EQ(b.con.text(34, 14, 12), "Exit        ");
    EXPECT_EQ(at(b, 34, 12).attr, b.c(colour::kItem));
    EXPECT_EQ(at(b, 34, 13).attr, b.c(colour::kCurrent));
    EXPECT_EQ(at(b, 45, 14).attr, b.c(colour::kItem));
    // Only the current item is marked for a terminal without colours.
    for (int row = 10; row <= 16; ++row)
        for (int col = 32; col <= 47; ++col)
            EXPECT_EQ(at(b, col, row).selected, row == 13 && col >= 34 && col < 46) << col << "," << row;
    // The help text belongs to the current item, so after Down it is the one for Import. The blank
    // at the end shows that the text stops there.
    EXPECT_EQ(b.con.row(25).substr(0, 33), "Import ORVANE configuration data ");
    EXPECT_EQ(at(b, 1, 25).attr, b.c(colour::kStatus));
    EXPECT_EQ(at(b, 80, 25).attr, b.c(colour::kStatus));
    EXPECT_EQ(b.con.text(41, 10, 6), " MAIN ");

    // The current item is kept for the rest of the run.
    Bench again;
    // The menu starts from the item stored in the screens object. If it began at 0 instead, Enter
    // would run Export and the callback would fail the test.
    again.ui->menuItem = 2;
    again.press({key::kEnter});
    mainMenu(*again.ui, [](MenuChoice) { FAIL() << "Exit ran a driver"; });
}

TEST(CheckList, SelectionKeysAndTheAllMarker) {
    struct Case {
        const char* what;
        std::vector<int> keys;
        std::uint32_t selection;
        int current;
    } cases[] = {
        {"F2, F2 leaves nothing", {key::kF2, key::kF2, key::kEsc}, 0, 0},
        {"F2, Space, F2 leaves nothing", {key::kF2, key::kSpace, key::kF2, key::kEsc}, 0, 1},
        {"Enter with nothing selected stays", {key::kEnter, key::kLineFeed, key::kSpace, key::kEnter}, 1u, 1},
        {"Space, F2 selects everything", {key::kSpace, key::kF2, key::kEnter}, 0xFFF, 1},
        {"Space on the last label wraps to the first", {key::kUp, key::kSpace, key::kEnter}, 1u << 11, 0},
        {"Space toggles and moves down", {key::kSpace, key::kSpace, key::kUp, key::kSpace, key::kEsc}, 1u, 2},
        {"Down from the last wraps", {key::kUp, key::kDown, key::kDown, key::kSpace, key::kEnter}, 2u, 2},
        {"other keys move nothing", {'x', key::kF1, key::kLeft, key::kSpace, key::kLineFeed}, 1u, 1},
    };
    // Bit i of the selection stands for label i, so all twelve are 0xFFF. F2 goes by its own
    // marker and not by the bits: after F2 and Space one label is off, yet the next F2 clears the
    // rest, while F2 after a lone Space selects all. Space also moves down: Space, Space, Up,
    // Space sets 0 and 1, goes back to 1 and clears it, which leaves 1u with label 2 current.
    for (const Case& c : cases) {
        Bench b;
        b.press(c.keys);
        CheckList list(*b.ui);
        list.open();
        int done = list.run();
        EXPECT_EQ(list.selection(), c.selection) << c.what;
        EXPECT_EQ(list.current(), c.current) << c.what;
        // run() hands back the key that ended it unchanged: a line feed comes back as a line feed,
        // and Esc can be told from Enter by the caller. Esc does not clear the selection.
        EXPECT_EQ(done, c.keys.back()) << c.what;
        EXPECT_EQ(b.con.keysLeft(), 0u) << c.what;
        // Marks at column 24 (left + 2), rows 8 to 19.
        for (int i = 0; i < 12; ++i) {
            Cell m = at(b, 24, 8 + i);
            // The marks on the screen are compared with the expected bits, so a selection that
            // changed without a redraw is found too.
            bool selected = (c.selection >> i) & 1;
            EXPECT_EQ(m.ch, selected ? glyph::kCheck : ' ') << c.what << " mark " << i;
            EXPECT_EQ(m.attr, b.c(colour::kMark)) << c.what << " mark " << i;
        }
    }
}

TEST(CheckList, EnterWithNothingSelectedSaysSoUntilTheNextKey) {
    const std::string hints = "Space-select F2-(de)select all Esc/Enter-done \x18\x19";
    const std::string told = "Nothing is selected: Space or F2 selects, Esc leaves the list.";
    Bench b;
    CheckList list(*b.ui);
    list.open();
    b.press({key::kEnter});
    // Enter is refused here, so the list asks for another key, finds none and throws with the
    // message still showing.
    EXPECT_THROW(list.run(), std::runtime_error);
    EXPECT_EQ(b.con.row(25), told + std::string(80 - told.size(), ' '));
    EXPECT_EQ(at(b, 1, 25).attr, b.c(colour::kStatus));
    EXPECT_EQ(at(b, 80, 25).attr, b.c(colour::kStatus));
    // The next key brings the hints back, and does what it does.
    b.press({key::kDown});
    // The same list is run again: it goes on from the label and selection it had, so Down moves
    // from 0 to 1.
    EXPECT_THROW(list.run(), std::runtime_error);
    EXPECT_EQ(b.con.row(25), hints + std::string(80 - hints.size(), ' '));
    EXPECT_EQ(list.current(), 1);
    // A script (an unattended export) ends the list with Enter as it is.
    const int script[] = {key::kEnter};
    // Keys passed as a script are not held to the rule for the keyboard: Enter ends the list even
    // with an empty selection, because nobody is there to answer the message.
    EXPECT_EQ(list.run(script), key::kEnter);
    EXPECT_EQ(list.selection(), 0u);
}

TEST(CheckList, ScriptedKeysDoNotWait) {
    // An unattended export: F2 and Enter, with no keyboard at all.
    Bench b;
    CheckList list(*b.ui);
    list.open();
    // No key is queued on the console, so any wait for the keyboard would throw and fail the test.
    const int script[] = {key::kF2, key::kEnter};
    EXPECT_EQ(list.run(script), key::kEnter);
    EXPECT_EQ(list.selection(), 0xFFFu);
    EXPECT_TRUE(list.allMarker());
}

TEST(CheckList, LabelsHintsAndCurrentLabel) {
    Bench b;
    CheckList list(*b.ui);
    list.open();
    // One Down moves the bar to the second label on row 9, so the item colour on row 8 and the
    // current colour on row 9 can be told apart.
    b.press({key::kDown});
    EXPECT_THROW(list.run(), std::runtime_error);
    EXPECT_EQ(b.con.text(50, 6, 8), " EXPORT ");  // ends at column 57, right - 1
    // Labels are padded to 32 cells, columns 25 to 56, and the bar covers them all: its first and
    // last cells are checked below.
    EXPECT_EQ(b.con.text(25, 8, 32), "Main configuration              ");
    EXPECT_EQ(b.con.text(25, 19, 32), "BBS file areas                  ");
    EXPECT_EQ(at(b, 25, 8).attr, b.c(colour::kItem));
    EXPECT_EQ(at(b, 25, 9).attr, b.c(colour::kCurrent));
    EXPECT_EQ(at(b, 56, 9).attr, b.c(colour::kCurrent));
    // The last two bytes are the up and down arrows of code page 437.
    const std::string hints = "Space-select F2-(de)select all Esc/Enter-done \x18\x19";
    EXPECT_EQ(b.con.text(1, 25, static_cast<int>(hints.size())), hints);
    // Columns at which the hint line changes colour. "Space" fills 1 to 5 and its dash is 6, "F2"
    // is 14 and 15, "Esc" starts at 32 with the slash at 35, "Enter" is 36 to 40, and the arrows
    // are 47 and 48. New hint wording moves these numbers.
    struct Piece {
        int col;
        int entry;
    } pieces[] = {{1, colour::kKeyName},  {5, colour::kKeyName},  {6, colour::kStatus},
                  {14, colour::kKeyName}, {16, colour::kStatus},  {32, colour::kKeyName},
                  {35, colour::kStatus},  {36, colour::kKeyName}, {41, colour::kStatus},
                  {47, colour::kKeyName}, {48, colour::kKeyName}, {49, colour::kStatus}};
    for (const Piece& p : pieces) EXPECT_EQ(at(b, p.col, 25).attr, b.c(p.entry)) << "column " << p.col;

    // Label 3 is on row 8 + 3 = 11. The blank that clearMark writes has the item colour, unlike
    // the blanks that the list itself draws in the mark colour.
    list.clearMark(3);
    EXPECT_EQ(at(b, 24, 11), (Cell{' ', b.c(colour::kItem)}));
}

TEST(LineEditor, Keys) {
    // One character short of the 60-cell field, and exactly full: the two lengths at which insert
    // and overwrite mode behave differently.
    const std::string k59(59, 'k'), k60(60, 'k');
    struct Case {
        const char* what;
        std::string start;
        std::vector<int> keys;
        std::string want;
        int result;
    } cases[] = {
        {"letters stay as typed", "", typed("d:\\fido") + std::vector<int>{key::kEnter}, "d:\\fido", 0},
        {"insert mode keeps the last cell free", k59, typed("x") + std::vector<int>{key::kEnter}, k59, 0},
        {"overwrite mode fills the 60th cell", k59, {key::kIns, 'x', key::kEnter}, k59 + "x", 0},
        {"insert before the end may reach 60", k59, {key::kHome, 'x', key::kEnter}, "x" + k59, 0},
        {"a full field takes nothing more", k60, {key::kHome, 'x', key::kIns, key::kEnd, 'y', key::kEnter}, k60, 0},
        {"Backspace at 0 changes nothing", "abc", {key::kHome, key::kBackspace, key::kEnter}, "abc", 0},
        {"Del at the end changes nothing", "abc", {key::kDel, key::kEnter}, "abc", 0},
        {"Backspace removes before the position", "abcd", {key::kLeft, key::kBackspace, key::kEnter}, "abd", 0},
        {"Del removes at the position", "abcd", {key::kHome, key::kDel, key::kEnter}, "bcd", 0},
        {"overwrite replaces", "abcd", {key::kIns, key::kHome, key::kRight, 'X', key::kEnter}, "aXcd", 0},
        {"Ins twice is insert again", "abcd", {key::kIns, key::kIns, key::kHome, 'X', key::kEnter}, "Xabcd", 0},
        {"Right stops at the end, Left at 0", "ab",
         {key::kRight, 'c', key::kHome, key::kLeft, 'x', key::kEnter}, "xabc", 0},
        {"Home and End", "abc", {key::kHome, '1', key::kEnd, '2', key::kEnter}, "1abc2", 0},
        {"ignored keys",
         "ab",
         {key::kCtrlC, key::kTab, key::kShiftTab, key::kF1, key::kF2, key::kF10, key::kUp, key::kDown,
          key::kPgUp, key::kPgDn, 0x8500 /* F11, not named */, key::kEnter},
         "ab", 0},
        {"Esc keeps what was typed", "ab", {'c', key::kEsc}, "abc", key::kEsc},
        {"a line feed is Enter", "ab", {key::kLineFeed}, "ab", 0},
        {"code page 437 characters", "", {0x82, 0xE1, key::kEnter}, "\x82\xE1", 0},
        // Control codes are keys or nothing, never text.
        {"control codes are not typed", "ab",
         {0x02 /* Ctrl-B */, 0x0F, 0x17 /* Ctrl-W */, 0x1F, 0x7F, 0x0B, 0x0C, 0x1C, key::kEnter},
         "ab", 0},
        {"Ctrl-A is Home, Ctrl-E is End", "abc", {0x01, '1', 0x05, '2', key::kEnter}, "1abc2", 0},
        {"Ctrl-U clears the field", "/home/sysop/ORVANE.INI", {key::kLeft, 0x15, 'x', key::kEnter}, "x", 0},
        {"Ctrl-U on an empty field", "", {0x15, key::kEnter}, "", 0},
    };
    // Editing starts in insert mode with the position after the last character, so Left and
    // Backspace on "abcd" remove the c. Insert at the end stops at 59 characters; overwrite, or
    // insert further left, may fill the 60th. Enter gives 0 and Esc gives its own key code, and in
    // both cases the text keeps the edits.
    for (const Case& c : cases) {
        Bench b;
        b.press(c.keys);
        std::string text = c.start;
        // Row 13, column 10, width 60. The text is both input and output.
        EXPECT_EQ(lineEditor(*b.ui, 13, 10, 60, text), c.result) << c.what;
        EXPECT_EQ(text, c.want) << c.what;
        EXPECT_EQ(b.con.keysLeft(), 0u) << c.what;
        // The field shows the text, then empty cells, in the edit colour.
        std::string shown = c.want + std::string(60 - c.want.size(), static_cast<char>(glyph::kEmptyCell));
        // Unused cells hold a glyph of their own, not a space. A wanted text must not be longer
        // than 60, or the subtraction that pads it wraps round.
        EXPECT_EQ(b.con.text(10, 13, 60), shown) << c.what;
        EXPECT_EQ(at(b, 10, 13).attr, b.c(colour::kEditField)) << c.what;
        // Column 69 is the last of the field, 10 + 60 - 1; column 70 must stay untouched.
        EXPECT_EQ(at(b, 69, 13).attr, b.c(colour::kEditField)) << c.what;
        EXPECT_EQ(at(b, 70, 13), Cell{}) << c.what << ": wrote past the field";
    }
}

// The first two editors are stopped while they wait, because a finished one hides the cursor. Four
// characters put the position at column 14, and two Lefts bring it to 12.
TEST(LineEditor, CursorFollowsThePositionAndShowsTheMode) {
    Bench b;
    std::string text = "abcd";
    b.press({key::kLeft, key::kLeft});
    EXPECT_THROW(lineEditor(*b.ui, 13, 10, 60, text), std::runtime_error);
    EXPECT_EQ(b.con.cursorColumn(), 12);
    EXPECT_EQ(b.con.cursorRow(), 13);
    // The normal shape stands for insert mode and the block for overwrite.
    EXPECT_EQ(b.con.cursorShape(), CursorShape::Normal);

    Bench o;
    std::string t59(59, 'k');
    o.press({key::kIns, 'x'});
    EXPECT_THROW(lineEditor(*o.ui, 13, 10, 60, t59), std::runtime_error);
    EXPECT_EQ(o.con.cursorShape(), CursorShape::Block);
    // The overwritten x makes 60 characters, so the position is 10 + 60 = 70, one cell beyond the
    // field, though nothing is drawn there.
    EXPECT_EQ(o.con.cursorColumn(), 70);  // after the 60th cell

    Bench e;
    std::string none;
    e.press({key::kEnter});
    lineEditor(*e.ui, 13, 10, 60, none);
    EXPECT_EQ(e.con.cursorShape(), CursorShape::Hidden);

    // Ctrl-A, Ctrl-E and Ctrl-U move the cursor as Home and End do.
    struct Move {
        int key;
        int column;
    } moves[] = {{0x01, 10}, {0x05, 14}, {0x15, 10}};
    // Two Lefts first put the cursor at column 12, which none of the three keys should leave it
    // at. Ctrl-E goes to 10 + 4 = 14; Ctrl-U ends at 10 because the text is gone.
    for (const Move& m : moves) {
        Bench c;
        std::string t = "abcd";
        c.press({key::kLeft, key::kLeft, m.key});
        EXPECT_THROW(lineEditor(*c.ui, 13, 10, 60, t), std::runtime_error);
        EXPECT_EQ(c.con.cursorColumn(), m.column) << m.key;
    }
}

TEST(Prompt, DefaultText) {
    // 55 characters. With a slash and the ten of ORVANE.INI that makes 66, too many for the field,
    // while the folder with its slash alone is 56 and fits.
    const std::string longDir = "/srv/" + std::string(50, 'd');
    struct Case {
        std::string cwd;
        std::string name;
        std::string want;
    } cases[] = {
        {"/home/sysop", "ORVANE.INI", "/home/sysop/ORVANE.INI"},
        {"/home/sysop", "", "/home/sysop/"},
        {"/", "ORVANE.INI", "/ORVANE.INI"},
        {"/", "", "/"},
        // Too long for the 60 cells: the same file, named from here.
        {longDir, "ORVANE.INI", "./ORVANE.INI"},
        {longDir, "", longDir + "/"},
        {"/home/r\xC3\xA9gis", "ORVANE.INI", "/home/r\x82gis/ORVANE.INI"},
        // No place in the code page: relative again.
        {"/home/\xE6\x97\xA5", "ORVANE.INI", "./ORVANE.INI"},
    };
    // The folder comes in as UTF-8 and the default goes out in code page 437, where the two bytes
    // of the accented e become 0x82. The root folder must not get a second slash.
    for (const Case& c : cases) EXPECT_EQ(promptDefault(c.cwd, c.name), c.want) << c.cwd;
}

TEST(Prompt, WindowEditorAndPath) {
    Bench b(80, 25, "/home/r\xC3\xA9gis");
    b.ui->drawBackground();
    auto before = aboveStatus(b.con);
    // Three Backspaces take away "INI" and two letters replace it, so the accepted path shows that
    // the edit was used and not the default.
    b.press({key::kEnd, key::kBackspace, key::kBackspace, key::kBackspace, 'X', 'T', key::kEnter});
    auto path = promptPath(*b.ui, kExportPrompt);
    ASSERT_TRUE(path);
    // The field works in code page 437, but the path returned is UTF-8 again, as the file system
    // needs it: 0x82 has become C3 A9.
    EXPECT_EQ(*path, "/home/r\xC3\xA9gis/ORVANE.XT");
    EXPECT_EQ(difference(aboveStatus(b.con), before), "");
    EXPECT_EQ(b.con.cursorShape(), CursorShape::Hidden);

    Bench w;
    w.press({'x'});
    std::string text;
    // An empty text makes the prompt start from its default name; the x then lands after it.
    EXPECT_THROW(prompt(*w.ui, kImportPrompt, text), std::runtime_error);
    // Prompt 8..71 x 11..15: the title ends at column 70, the field starts
    // at column 10 on row 13.
    EXPECT_EQ(w.con.text(54, 11, 17), " Import Filename ");
    EXPECT_EQ(w.con.text(10, 13, 23), "/home/sysop/ORVANE.INIx");
    // The default has 22 characters and the x makes 23, so the cursor stands at 10 + 23 = 33.
    EXPECT_EQ(w.con.cursorColumn(), 33);

    Bench esc;
    esc.press({'y', key::kEsc});
    // Esc yields an empty optional even though a character was typed: the edited text is dropped,
    // not returned as a path.
    EXPECT_FALSE(promptPath(*esc.ui, kImportPrompt));
    EXPECT_EQ(esc.con.cursorShape(), CursorShape::Hidden);
}

TEST(Prompt, ItsOwnKeysOnTheStatusLineUntilItCloses) {
    struct Case {
        const PromptKind& kind;
        std::string hints;
    } cases[] = {
        {kDirectoryPrompt, "Enter-accept Esc-quit Ins-insert/overwrite Ctrl-U-clear"},
        {kExportPrompt, "Enter-accept Esc-back to list Ins-insert/overwrite Ctrl-U-clear"},
        {kImportPrompt, "Enter-accept Esc-back to menu Ins-insert/overwrite Ctrl-U-clear"},
    };
    for (const Case& c : cases) {
        Bench b;
        b.ui->statusLine("before");
        // Row 25 alone, with its colours. aboveStatus leaves this row out, so it has to be saved
        // separately.
        const std::vector<Cell> before = b.con.save({1, 25, 80, 25});
        b.press({'x'});
        std::string text;
        // The first prompt is stopped by the exception with its hints still showing. The status
        // line is therefore drawn anew before the second prompt, which is closed properly with
        // Esc.
        EXPECT_THROW(prompt(*b.ui, c.kind, text), std::runtime_error);
        EXPECT_EQ(b.con.row(25), c.hints + std::string(80 - c.hints.size(), ' ')) << c.kind.title;
        // Key names in the key colour, the rest and the blank end in the
        // status colour.
        std::size_t esc = c.hints.find("Esc"), ins = c.hints.find("Ins");
        EXPECT_EQ(at(b, 1, 25).attr, b.c(colour::kKeyName));
        EXPECT_EQ(at(b, 6, 25).attr, b.c(colour::kStatus));
        // find() counts from 0 and columns from 1, so + 1 is the E of "Esc" and + 4 is the dash
        // after its three letters.
        EXPECT_EQ(at(b, static_cast<int>(esc) + 1, 25).attr, b.c(colour::kKeyName));
        EXPECT_EQ(at(b, static_cast<int>(esc) + 4, 25).attr, b.c(colour::kStatus));
        EXPECT_EQ(at(b, static_cast<int>(ins) + 3, 25).attr, b.c(colour::kKeyName));
        EXPECT_EQ(at(b, 80, 25).attr, b.c(colour::kStatus));

        // Closed, it gives back what the status line showed.
        b.ui->statusLine("before");
        b.press({key::kEsc});
        // Emptied so that the second prompt starts from its default, as the first one did.
        text.clear();
        EXPECT_EQ(prompt(*b.ui, c.kind, text), key::kEsc);
        EXPECT_EQ(difference(b.con.save({1, 25, 80, 25}), before), "") << c.kind.title;
    }
}

// The window shows twelve entries, so with thirty the last possible first entry is 30 - 12 + 1 =
// 19. PgDn goes from 1 to 13, and the next one would reach 25 but stops at 19; PgUp from there
// gives 7. With fewer entries than lines, the first one stays at 1.
TEST(LogWindow, ScrollsWithinTheEntriesAndEscClosesIt) {
    std::vector<std::string> thirty;
    for (int i = 1; i <= 30; ++i) thirty.push_back("entry " + std::to_string(i));
    const std::vector<std::string> three(thirty.begin(), thirty.begin() + 3);
    struct Case {
        const char* what;
        const std::vector<std::string>& lines;
        std::vector<int> keys;
        int first;  // the entry on the window's first line
        std::string where;
    } cases[] = {
        {"the first entries", thirty, {}, 1, "1-12 of 30"},
        {"Down", thirty, {key::kDown, key::kDown}, 3, "3-14 of 30"},
        {"Up at the start", thirty, {key::kUp}, 1, "1-12 of 30"},
        {"PgDn", thirty, {key::kPgDn}, 13, "13-24 of 30"},
        {"PgDn stops at the last page", thirty, {key::kPgDn, key::kPgDn, key::kPgDn}, 19, "19-30 of 30"},
        {"Down stops there too", thirty, {key::kEnd, key::kDown}, 19, "19-30 of 30"},
        {"PgUp", thirty, {key::kEnd, key::kPgUp}, 7, "7-18 of 30"},
        {"PgUp stops at the first", thirty, {key::kDown, key::kPgUp}, 1, "1-12 of 30"},
        {"Home", thirty, {key::kEnd, key::kHome}, 1, "1-12 of 30"},
        {"other keys", thirty, {key::kEnter, 'x', key::kSpace, key::kF2}, 1, "1-12 of 30"},
        {"fewer than a window", three, {key::kDown, key::kPgDn, key::kEnd}, 1, "1-3 of 3"},
    };
    for (const Case& c : cases) {
        Bench b;
        b.press(c.keys);
        // The keys run out while the window is open, so the view they led to can be read from the
        // screen.
        EXPECT_THROW(logWindow(*b.ui, c.lines), std::runtime_error) << c.what;
        // The window 8..71 x 6..21 (where the check list is, as wide as the
        // prompt); twelve lines from column 10, rows 8 to 19.
        EXPECT_EQ(b.con.text(60, 6, 11), " ZUTRA.LOG ") << c.what;
        for (int i = 0; i < 12; ++i) {
            // Index of the entry expected on line i. For first 19 and i 11 it is 29, the thirtieth
            // entry; with three entries, lines from i = 3 on are expected blank.
            std::size_t n = static_cast<std::size_t>(c.first - 1 + i);
            std::string want = n < c.lines.size() ? c.lines[n] : "";
            EXPECT_EQ(b.con.text(10, 8 + i, 60), want + std::string(60 - want.size(), ' ')) << c.what << " " << i;
        }
        // The position follows the key hints after two blanks, and its upper number is the last
        // entry shown, not the last line of the window.
        const std::string hints = "\x18\x19 PgUp PgDn Home End-scroll Esc-close  " + c.where;
        EXPECT_EQ(b.con.row(25), hints + std::string(80 - hints.size(), ' ')) << c.what;
        EXPECT_EQ(b.con.cursorShape(), CursorShape::Hidden) << c.what;
    }

    // The entries in the item colour on the window's blank; the keys in the
    // key colour.
    Bench b;
    EXPECT_THROW(logWindow(*b.ui, three), std::runtime_error);
    EXPECT_EQ(at(b, 10, 8), (Cell{'e', b.c(colour::kItem)}));
    // "entry 1" fills columns 10 to 16. The cell after it has the frame colour, so the item colour
    // covers the text and not the whole line.
    EXPECT_EQ(at(b, 17, 8), (Cell{' ', b.c(colour::kFrame)}));
    EXPECT_EQ(at(b, 10, 11), (Cell{' ', b.c(colour::kFrame)}));
    EXPECT_EQ(at(b, 1, 25).attr, b.c(colour::kKeyName));
    EXPECT_EQ(at(b, 3, 25).attr, b.c(colour::kStatus));
    EXPECT_EQ(at(b, 30, 25).attr, b.c(colour::kKeyName));  // Esc
    EXPECT_EQ(at(b, 33, 25).attr, b.c(colour::kStatus));

    // An entry longer than the window keeps its start and its end.
    Bench longer;
    // 16 + 70 + 16 = 102 characters for 60 cells. The kind of message and the line number stand at
    // opposite ends, so the cut has to fall in the middle, marked with dots.
    const std::vector<std::string> wide = {"ERROR: Bad key: " + std::string(70, 'k') + " 1, in line 1234"};
    EXPECT_THROW(logWindow(*longer.ui, wide), std::runtime_error);
    std::string shown = longer.con.text(10, 8, 60);
    EXPECT_TRUE(shown.starts_with("ERROR: ")) << shown;
    EXPECT_TRUE(shown.ends_with(", in line 1234")) << shown;
    EXPECT_NE(shown.find("..."), std::string::npos) << shown;

    // Esc: what the window covered and the status line come back.
    Bench e;
    e.ui->drawBackground();
    e.ui->statusLine("before");
    // The whole screen this time, status line included, since the window writes its hints and
    // position there.
    const std::vector<Cell> before = e.con.save(e.con.whole());
    // PgDn first, so that what comes back is compared after the window has been redrawn and not
    // just opened.
    e.press({key::kPgDn, key::kEsc});
    logWindow(*e.ui, thirty);
    EXPECT_EQ(difference(e.con.save(e.con.whole()), before), "");
    EXPECT_EQ(e.con.keysLeft(), 0u);
}

TEST(LogWindow, ANewSizeShowsWhatThatSizeWould) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 20; ++i) lines.push_back("entry " + std::to_string(i));
    // One size larger and one smaller than the 80 by 25 that the first bench starts with; 66 is
    // the minimum width.
    for (auto [w, h] : {std::pair{100, 30}, std::pair{66, 22}}) {
        Bench grown, born(w, h);
        // Both benches get the same drawing and the same keys. The one difference is that grown
        // changes its size between PgDn and Up, so any leftover of the old layout, in the frame
        // around the window too, shows up in the comparison.
        for (Bench* b : {&grown, &born}) {
            b->ui->drawHeader();
            b->ui->drawBackground();
            b->press({key::kPgDn});
        }
        grown.con.resizeTo(w, h);
        grown.press({key::kUp});
        born.press({key::kUp});
        EXPECT_THROW(logWindow(*grown.ui, lines), std::runtime_error);
        EXPECT_THROW(logWindow(*born.ui, lines), std::runtime_error);
        // Makes sure that the new size was really taken before the screens are compared cell by
        // cell.
        ASSERT_EQ(grown.con.width(), w);
        // The width is passed because these screens are not 80 wide and the message would name the
        // wrong cell.
        EXPECT_EQ(difference(grown.con.save(grown.con.whole()), born.con.save(born.con.whole()), w), "") << w;
    }
}

TEST(WarningDialog, Keys) {
    struct Case {
        const char* what;
        std::vector<int> keys;
        WarningChoice want;
    } cases[] = {
        {"Enter takes Continue, selected at first", {key::kEnter}, WarningChoice::Continue},
        {"Right selects Abort", {key::kRight, key::kEnter}, WarningChoice::Abort},
        {"Left selects Continue again", {key::kRight, key::kLeft, key::kLineFeed}, WarningChoice::Continue},
        {"a chooses Abort without Enter", {'a'}, WarningChoice::Abort},
        {"A too", {'A'}, WarningChoice::Abort},
        {"c chooses Continue whatever is selected", {key::kRight, 'c'}, WarningChoice::Continue},
        {"C too", {key::kRight, 'C'}, WarningChoice::Continue},
        {"Esc does nothing", {key::kEsc, key::kEsc, 'x', key::kRight, key::kEsc, key::kEnter}, WarningChoice::Abort},
    };
    // Arrows only move the selection, which Enter or a line feed then takes; the letters answer at
    // once, whatever is selected. In the last case Esc comes before and after Right and changes
    // neither the selection nor the dialog, so Enter gives Abort.
    for (const Case& c : cases) {
        Bench b;
        b.press(c.keys);
        auto before = aboveStatus(b.con);
        EXPECT_EQ(warningDialog(*b.ui), c.want) << c.what;
        // If Esc closed the dialog, the keys after it would still be in the queue.
        EXPECT_EQ(b.con.keysLeft(), 0u) << c.what;
        EXPECT_EQ(difference(aboveStatus(b.con), before), "") << c.what;
    }
}

TEST(WarningDialog, TextsAndButtons) {
    Bench b;
    // Moves off the button selected at first, so the checks see that the colour and the mark
    // follow the selection.
    b.press({key::kRight});
    EXPECT_THROW(warningDialog(*b.ui), std::runtime_error);
    EXPECT_EQ(b.con.cursorShape(), CursorShape::Hidden) << "a cursor stands in the dialog";
    // The selected button is the one marked for a terminal without colours.
    EXPECT_FALSE(at(b, 14, 15).selected);
    EXPECT_TRUE(at(b, 58, 15).selected);
    // " Abort " is seven cells from column 58, so 64 is its last one, the closing blank, and 65 is
    // already outside the mark.
    EXPECT_TRUE(at(b, 64, 15).selected);
    EXPECT_FALSE(at(b, 65, 15).selected);
    // Window 8..71 x 8..17: lines from column 11, rows 10 to 13; buttons on
    // row 15 at columns 14 and 58.
    EXPECT_EQ(b.con.text(62, 8, 9), " WARNING ");  // ends at column 70
    EXPECT_EQ(b.con.text(11, 10, 55), "Warning!  The Version or Build stored in SETUP.ORV does");
    EXPECT_EQ(b.con.text(11, 13, 23), "reported during Import.");
    EXPECT_EQ(at(b, 11, 12).attr, b.c(colour::kItem));
    EXPECT_EQ(b.con.text(14, 15, 10), " Continue ");
    EXPECT_EQ(b.con.text(58, 15, 7), " Abort ");
    // The button that is not selected goes back to the item colour; only one of the two may have
    // the current colour.
    EXPECT_EQ(at(b, 14, 15).attr, b.c(colour::kItem));
    EXPECT_EQ(at(b, 58, 15).attr, b.c(colour::kCurrent));
    EXPECT_EQ(at(b, 64, 15).attr, b.c(colour::kCurrent));
}
