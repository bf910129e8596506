/*
 * Draws the full-screen interface on a character console and runs its dialogs, each a loop that
 * waits for a key, looks it up in a table and acts on it. Windows form a stack of layers; each
 * keeps the cells it covers and a painter, so closing restores the screen and a resize can rebuild
 * it from the bottom up. The header and background below them are tracked by base_, and the status
 * line by a painter of its own. State that a painter reads must therefore be current before the
 * loop waits for a key, as a resize may redraw at that point.
 */
#include "shell/screens.hpp"

#include <algorithm>

#include "platform/paths.hpp"
#include "engine/catalogue.hpp"

namespace shell {

using engine::categories;
using engine::kCategories;

namespace key = platform::key;

namespace {

// A key table: the key codes a window knows and what each one does.
template <class Action>
struct Binding {
    int key;
    Action action;
};

// Takes the first binding with this code. An unknown key gives nullopt and not a default action,
// so each loop decides for itself what to do with it.
template <class Action, std::size_t N>
std::optional<Action> lookup(const Binding<Action> (&table)[N], int code) {
    for (const auto& b : table)
        if (b.key == code) return b.action;
    return std::nullopt;
}

// The view points at the caller's byte and copies nothing, so it is meant to be passed straight on
// to a call and not kept.
std::string_view bytes(const std::uint8_t& c) { return {reinterpret_cast<const char*>(&c), 1}; }

}  // namespace

// Only the centre depends on the screen; the window sizes are fixed, so a resize moves windows
// without changing how many rows or columns they hold. For 80x25 the centre is 40, 12 and the
// first rectangle runs from column 32 to 47 and from row 10 to 16.
Layout layoutFor(int width, int height) {
    int cx = width / 2, cy = height / 2;
    return {width,
            height,
            {cx - 8, cy - 2, cx + 7, cy + 4},
            {cx - 32, cy - 1, cx + 31, cy + 3},
            {cx - 18, cy - 6, cx + 18, cy + 9},
            {cx - 32, cy - 4, cx + 31, cy + 5},
            {cx - 32, cy - 6, cx + 31, cy + 9}};
}

// Writes into the record's own colour table, the one Screens::colour reads by the same entry
// numbers. Entries not named here keep what the record holds.
void setStartupColours(setup::SetupRecord& setup) {
    std::uint8_t* table = setup.at(setup::off::kColours);
    table[colour::kFrame] = 11;
    table[colour::kTitle] = 30;
    table[colour::kEditField] = 33;
    // This entry is a character and not a colour: drawBackground fills the screen with it.
    table[colour::kFillChar] = 177;
    // The directory prompt's key hints: black and red on grey.
    table[colour::kStatus] = 0x70;
    table[colour::kKeyName] = 0x74;
}

// ---- the frame ----

std::string tooSmallLine(int width, int height) {
    return "The window is too small (" + std::to_string(width) + "x" + std::to_string(height) +
           "); it needs at least " + std::to_string(kMinColumns) + "x" + std::to_string(kMinRows) + ".";
}

// The console keeps a callback that points to this object, so the object must stay at its address
// until the destructor takes the callback back.
Screens::Screens(platform::ScreenConsole& con, const setup::SetupRecord& setup, std::string cwd)
    : con_(con), setup_(setup), cwd_(std::move(cwd)), layout_(layoutFor(con.width(), con.height())) {
    con_.onResize([this] { redraw(); }, kMinColumns, kMinRows);
}

// Without this a later resize would call redraw on an object that is gone.
Screens::~Screens() { con_.onResize({}, 0, 0); }

std::uint8_t Screens::colour(int entry) const {
    return setup_.bytes[setup::off::kColours + static_cast<std::size_t>(entry)];
}

int Screens::waitKey() {
    // On this system waiting for a key blocks in the terminal read, which
    // gives the time to other programs as the idle call did.
    return con_.readKey();
}

void Screens::statusLine(std::string_view text) { con_.statusLine(text, colour(colour::kStatus)); }

void Screens::statusHints(std::span<const Hint> hints) {
    // The painter keeps its own copy of the texts: it may be called again
    // after the hints it was given are gone.
    std::vector<std::pair<std::string, int>> pieces;
    for (const Hint& h : hints) pieces.emplace_back(h.text, h.colourEntry);
    // Height and colours are read when the painter runs, not when it is made, so after a resize
    // the hints land on the new bottom row. One byte takes one cell, which is why the column moves
    // on by the text's size.
    con_.paintStatus([this, pieces = std::move(pieces)] {
        int row = con_.height(), col = 1;
        con_.clearToEndOfLine(1, row, colour(colour::kStatus));
        for (const auto& [text, entry] : pieces) {
            con_.put(col, row, text, colour(entry));
            col += static_cast<int>(text.size());
        }
    });
}

void Screens::drawHeader() {
    // Only a cleared screen is raised to Header. A screen that already has its background stays at
    // Frame, which redraw relies on when it tests for the background after calling this.
    if (base_ == Base::Cleared) base_ = Base::Header;
    int w = layout_.width;
    std::uint8_t frame = colour(colour::kHeaderFrame), text = colour(colour::kHeaderText);
    con_.put(1, 1, bytes(glyph::kTopLeft), frame);
    con_.fill(2, 1, w - 2, glyph::kHorizontal, frame);
    con_.put(w, 1, bytes(glyph::kTopRight), frame);
    for (int row : {2, 3}) {
        con_.put(1, row, bytes(glyph::kVertical), frame);
        con_.fill(2, row, w - 2, ' ', text);
        con_.put(w, row, bytes(glyph::kVertical), frame);
    }
    con_.put(1, 4, bytes(glyph::kBottomLeft), frame);
    con_.fill(2, 4, w - 2, glyph::kHorizontal, frame);
    con_.put(w, 4, bytes(glyph::kBottomRight), frame);
    // The texts stop before the right border.
    auto room = static_cast<std::size_t>(std::max(0, w - 3));
    // At width 80 the room is 77: a text from column 3 reaches column 79 at most and leaves the
    // border in column 80 whole.
    con_.put(3, 2, kHeaderTitle.substr(0, room), text);
    con_.put(3, 3, kHeaderNotice.substr(0, room), text);
}

// Fills what the header and the two bottom lines leave. With 25 rows the pattern covers rows 5 to
// 23, the separator is row 24, and row 25 belongs to the status line.
void Screens::drawBackground() {
    base_ = Base::Frame;
    int w = layout_.width, h = layout_.height;
    std::uint8_t fill = colour(colour::kFillChar);
    for (int row = 5; row <= h - 2; ++row) con_.fill(1, row, w, fill, colour(colour::kBackground));
    con_.fill(1, h - 1, w, glyph::kHorizontal, colour(colour::kSeparator));
}

// Expects the cells the caller saved before the background was drawn. Setting base_ back keeps a
// later resize from painting the background again.
void Screens::takeDownBackground(const Rect& r, const std::vector<platform::Cell>& before) {
    con_.restore(r, before);
    base_ = Base::Header;
}

// Blanks the inside as well as drawing the border, so a window's contents must be painted
// afterwards.
void Screens::drawFrame(const Rect& r, std::string_view title) {
    std::uint8_t frame = colour(colour::kFrame);
    int inner = r.width() - 2;
    con_.put(r.left, r.top, bytes(glyph::kTopLeft), frame);
    con_.fill(r.left + 1, r.top, inner, glyph::kHorizontal, frame);
    con_.put(r.right, r.top, bytes(glyph::kTopRight), frame);
    for (int row = r.top + 1; row < r.bottom; ++row) {
        con_.put(r.left, row, bytes(glyph::kVertical), frame);
        con_.fill(r.left + 1, row, inner, ' ', frame);
        con_.put(r.right, row, bytes(glyph::kVertical), frame);
    }
    con_.put(r.left, r.bottom, bytes(glyph::kBottomLeft), frame);
    con_.fill(r.left + 1, r.bottom, inner, glyph::kHorizontal, frame);
    con_.put(r.right, r.bottom, bytes(glyph::kBottomRight), frame);
    // The title is set against the right corner, over the line drawn before it: with the right
    // edge at 47, the six characters of " MAIN " take columns 41 to 46.
    con_.put(r.right - static_cast<int>(title.size()), r.top, title, colour(colour::kTitle));
}

// The cells below are saved before the frame covers them, and the layer is stored before its
// painter runs, so a redraw from then on includes it. The handle returned is the layer's index in
// the stack.
Window Screens::open(Layer layer) {
    layer.under = con_.save(layer.rect);
    drawFrame(layer.rect, layer.title);
    layers_.push_back(std::move(layer));
    if (layers_.back().paint) layers_.back().paint();
    return {layers_.size() - 1};
}

// Keeps the member pointer beside the rectangle, so that redraw can look up the window's new place
// after a resize.
Window Screens::openWindow(Rect Layout::*place, std::string_view title, Paint paint) {
    return open({place, layout_.*place, std::string(title), std::move(paint), {}});
}

// With no member pointer the rectangle is fixed: redraw draws the window again at the same
// coordinates.
Window Screens::openWindow(const Rect& r, std::string_view title, Paint paint) {
    return open({nullptr, r, std::string(title), std::move(paint), {}});
}

// Drops the window and every layer above it, but restores only the cells under this one, so
// windows should be closed from the top down. A handle past the end of the stack does nothing,
// which makes a second close harmless until another window takes the index.
void Screens::closeWindow(const Window& w) {
    if (w.layer >= layers_.size()) return;
    const Layer& l = layers_[w.layer];
    con_.restore(l.rect, l.under);
    layers_.resize(w.layer);
}

void Screens::redraw() {
    layout_ = layoutFor(con_.width(), con_.height());
    if (con_.tooSmall()) {
        // Only the notice is drawn. The layers and base_ stay as they are, so the next resize to a
        // sufficient size brings everything back.
        std::string line = tooSmallLine(con_.width(), con_.height());
        for (int row = 1; row <= con_.height(); ++row)
            con_.clearToEndOfLine(1, row, platform::ScreenConsole::kUserAttribute);
        con_.put(1, 1, line, platform::ScreenConsole::kUserAttribute);
        con_.moveCursor(std::min(static_cast<int>(line.size()) + 1, con_.width()), 1);
        return;
    }
    if (base_ != Base::Cleared) drawHeader();
    if (base_ == Base::Frame) drawBackground();
    // Each window covers what was drawn before it, as when it opened.
    for (Layer& l : layers_) {
        if (l.place) l.rect = layout_.*l.place;
        // The cells saved earlier belong to the old screen size. They are taken again here, after
        // the lower layers are drawn and before this frame, or closing the window would put back
        // stale contents.
        l.under = con_.save(l.rect);
        drawFrame(l.rect, l.title);
        if (l.paint) l.paint();
    }
    con_.repaintStatus();
}

// ---- the main menu ----

namespace {

// Labels are padded to equal length so that the highlighted bar is as wide on each item.
struct MenuItem {
    std::string_view label;  // 12 characters each
    std::string_view help;
    MenuChoice choice;
};
constexpr MenuItem kMenu[] = {
    {"Export Setup", "Export ORVANE configuration data", MenuChoice::Export},
    {"Import Setup", "Import ORVANE configuration data", MenuChoice::Import},
    {"Exit        ", "Quit Orvane INI", MenuChoice::Exit},
};
// Must equal the number of entries in kMenu: the painter's loop and the wrap-around both count
// with it.
constexpr int kMenuItems = 3;

enum class MenuKey { Previous, Next, Choose, Leave };
constexpr Binding<MenuKey> kMenuKeys[] = {
    {key::kUp, MenuKey::Previous},    {key::kDown, MenuKey::Next}, {key::kEnter, MenuKey::Choose},
    {key::kLineFeed, MenuKey::Choose}, {key::kEsc, MenuKey::Leave},
};

}  // namespace

// Runs until Exit or Esc, calling run for the other choices with the menu window still open. The
// choice is kept in ui.menuItem, so it outlasts this call.
void mainMenu(Screens& ui, const std::function<void(MenuChoice)>& run) {
    const Rect& r = ui.layout().menu;
    int lit = -1;  // the item drawn as current; none while a driver runs
    // Keeps lit in step with the screen. Drawing an item plain clears lit only if that item was
    // the lit one.
    auto draw = [&](int item, int entry) {
        ui.con().put(r.left + 2, r.top + 2 + item, kMenu[item].label, ui.colour(entry), entry == colour::kCurrent);
        if (entry == colour::kCurrent) lit = item;
        else if (lit == item) lit = -1;
    };
    // Paints from lit, not from the chosen item, so a resize while run is working shows no item as
    // current.
    Window win = ui.openWindow(&Layout::menu, " MAIN ", [&] {
        for (int i = 0; i < kMenuItems; ++i) ui.con().put(r.left + 2, r.top + 2 + i, kMenu[i].label,
                                                          ui.colour(i == lit ? colour::kCurrent : colour::kItem),
                                                          i == lit);
    });
    for (bool leave = false; !leave;) {
        int& current = ui.menuItem;
        draw(current, colour::kCurrent);
        ui.statusLine(kMenu[current].help);
        auto action = lookup(kMenuKeys, ui.waitKey());
        if (!action) continue;
        switch (*action) {
        case MenuKey::Previous:
            draw(current, colour::kItem);
            // Adding one less than the count steps back without going negative: from item 0, (0 +
            // 2) % 3 gives item 2.
            current = (current + kMenuItems - 1) % kMenuItems;
            break;
        case MenuKey::Next:
            draw(current, colour::kItem);
            current = (current + 1) % kMenuItems;
            break;
        case MenuKey::Choose:
            // The highlight goes before the driver starts; the top of the loop puts it back once
            // run returns.
            draw(current, colour::kItem);
            if (kMenu[current].choice == MenuChoice::Exit)
                leave = true;
            else
                run(kMenu[current].choice);
            break;
        case MenuKey::Leave:
            leave = true;
            break;
        }
    }
    ui.closeWindow(win);
}

// ---- the export check list ----

namespace {

enum class ListKey { Toggle, Next, Previous, All, Done };
// Enter and Esc share one action; run tells them apart by the key code, which it also returns to
// its caller.
constexpr Binding<ListKey> kListKeys[] = {
    {key::kSpace, ListKey::Toggle}, {key::kDown, ListKey::Next},    {key::kUp, ListKey::Previous},
    {key::kF2, ListKey::All},       {key::kEnter, ListKey::Done},   {key::kLineFeed, ListKey::Done},
    {key::kEsc, ListKey::Done},
};

// The closing 0 ends the string, so the hint made from it is two cells long.
constexpr char kArrows[] = {static_cast<char>(glyph::kArrowUp), static_cast<char>(glyph::kArrowDown), 0};
constexpr Hint kListHints[] = {
    {"Space", colour::kKeyName}, {"-select ", colour::kStatus},
    {"F2", colour::kKeyName},    {"-(de)select all ", colour::kStatus},
    {"Esc", colour::kKeyName},   {"/", colour::kStatus},
    {"Enter", colour::kKeyName}, {"-done ", colour::kStatus},
    {kArrows, colour::kKeyName},
};
constexpr std::string_view kNothingSelected = "Nothing is selected: Space or F2 selects, Esc leaves the list.";

}  // namespace

// Starts each time with nothing selected. The window's first paint happens inside openWindow, so
// current_ has to be -1 by then and is set to 0 only afterwards.
void CheckList::open() {
    mask_ = cleared_ = 0;
    marksShown_ = false;
    current_ = -1;  // no label is current before the keys are taken
    window_ = ui_.openWindow(&Layout::checkList, " EXPORT ", [this] { paint(); });
    ui_.statusHints(kListHints);
    current_ = 0;
}

// Serves the first drawing and each redraw. The marks are left out until a key has been handled or
// a mark cleared.
void CheckList::paint() {
    for (int i = 0; i < kCategories; ++i) drawLabel(i, i == current_ ? colour::kCurrent : colour::kItem);
    if (marksShown_ || cleared_) drawMarks();
}

void CheckList::drawLabel(int category, int colourEntry) {
    const Rect& r = ui_.layout().checkList;
    ui_.con().put(r.left + 3, r.top + 2 + category, categories()[static_cast<std::size_t>(category)].label,
                  ui_.colour(colourEntry), colourEntry == colour::kCurrent);
}

// A cleared category is blanked even if its bit in mask_ is still set, and also when the other
// marks are not shown yet.
void CheckList::drawMarks() {
    const Rect& r = ui_.layout().checkList;
    for (int i = 0; i < kCategories; ++i) {
        if ((cleared_ >> i) & 1) {
            ui_.con().fill(r.left + 2, r.top + 2 + i, 1, ' ', ui_.colour(colour::kItem));
        } else if (marksShown_) {
            std::uint8_t mark = (mask_ >> i) & 1 ? glyph::kCheck : ' ';
            ui_.con().fill(r.left + 2, r.top + 2 + i, 1, mark, ui_.colour(colour::kMark));
        }
    }
}

// Changes only what is shown: the bit in mask_ stays. The flush sends the change out now, as the
// next key may be a long way off.
void CheckList::clearMark(int category) {
    cleared_ |= 1u << category;
    drawMarks();
    ui_.con().flush();
}

// Takes keys from the script first and from the keyboard once it is used up, both through the same
// switch. It returns the key that ended the list and leaves the window open, so close has to be
// called separately.
int CheckList::run(std::span<const int> script) {
    std::size_t scripted = 0;
    for (;;) {
        drawLabel(current_, colour::kCurrent);
        bool fromScript = scripted < script.size();
        int code = fromScript ? script[scripted++] : ui_.waitKey();
        // The notice about an empty selection stays up until the next key of whatever kind, then
        // the hints return.
        if (told_) {
            ui_.statusHints(kListHints);
            told_ = false;
        }
        auto action = lookup(kListKeys, code);
        // Set before the key is judged, so even an unknown key brings the marks up.
        marksShown_ = true;
        if (!action) {
            drawMarks();
            continue;
        }
        switch (*action) {
        case ListKey::Toggle:
            // Marks or unmarks, then moves down one, so repeated Space runs through the list and
            // wraps from the last category to the first.
            mask_ ^= 1u << current_;
            drawLabel(current_, colour::kItem);
            current_ = (current_ + 1) % kCategories;
            break;
        case ListKey::Next:
            drawLabel(current_, colour::kItem);
            current_ = (current_ + 1) % kCategories;
            break;
        case ListKey::Previous:
            drawLabel(current_, colour::kItem);
            current_ = (current_ + kCategories - 1) % kCategories;
            break;
        case ListKey::All:
            // The marker bit remembers that F2 selected everything. After single marks the first
            // F2 selects all and the second clears; after F2 and one category taken out by hand
            // the marker is still set, so the next F2 clears the rest.
            mask_ = (mask_ & kAllMarker) ? 0 : (kCategoryBits | kAllMarker);
            break;
        case ListKey::Done:
            // Enter with nothing selected would leave without a word: the
            // list says why nothing happens. Esc is the way out.
            if (code != key::kEsc && selection() == 0 && !fromScript) {
                // Only a typed key gets here; a scripted Enter returns even with an empty
                // selection.
                ui_.statusLine(kNothingSelected);
                told_ = true;
                break;
            }
            return code;
        }
        drawMarks();
    }
}

void CheckList::close() { ui_.closeWindow(window_); }

// ---- the prompt and the line editor ----

std::string promptDefault(std::string_view cwd, std::string_view name) {
    // Adds a separator only where one is missing, so the root directory does not end up with two.
    auto join = [&](std::string dir) {
        if (dir.empty() || dir.back() != platform::kSeparator) dir += platform::kSeparator;
        return dir + std::string(name);
    };
    // Falls back to the current directory as "." when the path has characters that code page 437
    // lacks, or when path and name together are longer than the field.
    if (auto shown = platform::utf8ToCp437(cwd)) {
        std::string text = join(*shown);
        if (text.size() <= static_cast<std::size_t>(kPromptRoom)) return text;
    }
    return join(".");
}

namespace {

enum class EditKey { Ignore, Finish, Cancel, Home, End, Insert, Left, Right, Backspace, Delete, Clear };
constexpr int kCtrlA = 1, kCtrlE = 5, kCtrlU = 21, kDelChar = 127;
// A code that is not listed goes on to printable, so a key with a code from 32 to 255 would be
// typed as a character if its line were removed.
constexpr Binding<EditKey> kEditKeys[] = {
    {key::kCtrlC, EditKey::Ignore},     {key::kTab, EditKey::Ignore},
    {key::kShiftTab, EditKey::Ignore},  {key::kUp, EditKey::Ignore},
    {key::kDown, EditKey::Ignore},      {key::kPgUp, EditKey::Ignore},
    {key::kPgDn, EditKey::Ignore},      {key::kEnter, EditKey::Finish},
    {key::kLineFeed, EditKey::Finish},  {key::kEsc, EditKey::Cancel},
    {key::kHome, EditKey::Home},        {key::kEnd, EditKey::End},
    {key::kIns, EditKey::Insert},       {key::kLeft, EditKey::Left},
    {key::kRight, EditKey::Right},      {key::kBackspace, EditKey::Backspace},
    {key::kDel, EditKey::Delete},
    // As in the shell's line editing: Ctrl-A and Ctrl-E go to the start and
    // the end, Ctrl-U clears the field.
    {kCtrlA, EditKey::Home},            {kCtrlE, EditKey::End},
    {kCtrlU, EditKey::Clear},
};

// What the field takes as typed text: printable characters only. A control
// code (1-31, 127) would end up in a file name the shell can hardly type.
bool printable(int code) { return (code >= 32 && code <= 255 && code != kDelChar); }

// Edits the caller's string in place, so changes remain in it even after Esc. The text is no
// longer than n_ and pos_ lies between 0 and its length; one byte is one cell, which lets
// positions be added to the column directly.
class Editor {
public:
    Editor(Screens& ui, int row, int col, int width, std::string& text)
        : con_(ui.con()), row_(row), col_(col), n_(static_cast<std::size_t>(width)), t_(text),
          attr_(ui.colour(colour::kEditField)) {
        // A longer text is cut to the field; the cursor then starts after its last character.
        if (t_.size() > n_) t_.resize(n_);
        pos_ = t_.size();
    }

    void start() {
        con_.setCursorShape(platform::CursorShape::Normal);
        pos_ = t_.size();
        repaint();
    }

    // The field at (col, row), with the text and the cursor.
    void moveTo(int row, int col) {
        row_ = row;
        col_ = col;
    }
    void repaint() {
        con_.fill(col_, row_, static_cast<int>(n_), glyph::kEmptyCell, attr_);
        show(0);
        cursor();
    }

    // -1: go on; otherwise the editor's result.
    int handle(int code) {
        auto action = lookup(kEditKeys, code);
        if (!action) {
            // Letters stay as typed: on this system file names tell upper
            // from lower case.
            if (printable(code) && pos_ < n_) type(static_cast<char>(code));
            return -1;
        }
        switch (*action) {
        case EditKey::Ignore: break;
        case EditKey::Finish:
            con_.setCursorShape(platform::CursorShape::Hidden);
            return 0;
        // Non-zero, so callers can tell it from the 0 of Finish; edit stops at either, as only a
        // negative result goes on.
        case EditKey::Cancel: return key::kEsc;
        case EditKey::Home: pos_ = 0; break;
        case EditKey::End: pos_ = t_.size(); break;
        case EditKey::Insert:
            // The cursor shows the mode: its normal shape inserts, the block overwrites.
            insert_ = !insert_;
            con_.setCursorShape(insert_ ? platform::CursorShape::Normal : platform::CursorShape::Block);
            break;
        case EditKey::Left:
            if (pos_ > 0) --pos_;
            break;
        case EditKey::Right:
            if (pos_ < t_.size()) ++pos_;
            break;
        case EditKey::Backspace:
            if (pos_ > 0) {
                // With "ABCD" and the cursor on C, B is erased, "CD" is drawn from the second
                // cell, and uncover blanks the fourth, where the old D still stood.
                t_.erase(--pos_, 1);
                show(pos_);
                uncover();
            }
            break;
        case EditKey::Delete:
            if (pos_ < t_.size()) {
                t_.erase(pos_, 1);
                show(pos_);
                uncover();
            }
            break;
        case EditKey::Clear:
            t_.clear();
            pos_ = 0;
            con_.fill(col_, row_, static_cast<int>(n_), glyph::kEmptyCell, attr_);
            break;
        }
        cursor();
        return -1;
    }

private:
    // In a field of 10, insert mode takes nothing at position 9, but with 9 characters an insert
    // further left still fits and pushes the text into the last cell. Overwriting may use that
    // cell too; the cursor then stands just past the field and handle accepts no more characters.
    void type(char c) {
        if (insert_) {
            // The last cell of the field stays free in insert mode.
            if (t_.size() >= n_ || pos_ >= n_ - 1) return;
            t_.insert(pos_, 1, c);
            show(0);
        } else {
            if (pos_ < t_.size())
                t_[pos_] = c;
            else
                t_ += c;
            con_.put(col_ + static_cast<int>(pos_), row_, std::string_view(&c, 1), attr_);
        }
        ++pos_;
        cursor();
    }
    void show(std::size_t from) {
        con_.put(col_ + static_cast<int>(from), row_, std::string_view(t_).substr(from), attr_);
    }
    // The cell that the shortened text no longer covers.
    void uncover() { con_.fill(col_ + static_cast<int>(t_.size()), row_, 1, glyph::kEmptyCell, attr_); }
    void cursor() { con_.moveCursor(col_ + static_cast<int>(pos_), row_); }

    platform::ScreenConsole& con_;
    int row_, col_;
    std::size_t n_;
    std::string& t_;
    std::uint8_t attr_;
    std::size_t pos_ = 0;
    bool insert_ = true;
};

int edit(Screens& ui, Editor& ed) {
    ed.start();
    for (;;) {
        int r = ed.handle(ui.waitKey());
        if (r >= 0) return r;
    }
}

}  // namespace

// Edits straight on the screen as it is, without a window or a status line of its own. Returns 0
// for Enter and key::kEsc for Esc.
int lineEditor(Screens& ui, int row, int col, int width, std::string& text) {
    Editor ed(ui, row, col, width, text);
    return edit(ui, ed);
}

int prompt(Screens& ui, const PromptKind& kind, std::string& text) {
    const Rect& r = ui.layout().prompt;
    platform::ScreenConsole& con = ui.con();
    // Kept so that the status line of the screen below can be put back once the prompt closes.
    platform::ScreenConsole::Painter before = con.statusPainter();
    const Hint hints[] = {
        {"Enter", colour::kKeyName}, {"-accept ", colour::kStatus},
        {"Esc", colour::kKeyName},   {kind.escape, colour::kStatus},
        {"Ins", colour::kKeyName},   {"-insert/overwrite ", colour::kStatus},
        {"Ctrl-U", colour::kKeyName}, {"-clear", colour::kStatus},
    };
    ui.statusHints(hints);
    // Only an empty text gets the default; a caller's own text is offered as it is.
    if (text.empty()) text = promptDefault(ui.cwd(), kind.name);
    // Made before the window, because openWindow runs the painter at once and the painter uses it.
    Editor ed(ui, r.top + 2, r.left + 2, kPromptRoom, text);
    Window win = ui.openWindow(&Layout::prompt, kind.title, [&] {
        // The editor keeps its own row and column, so after a resize it has to be told where the
        // field went before it draws.
        ed.moveTo(r.top + 2, r.left + 2);
        ed.repaint();
    });
    int result = edit(ui, ed);
    // Esc leaves the cursor visible, so it is hidden here for both ways out.
    con.setCursorShape(platform::CursorShape::Hidden);
    ui.closeWindow(win);
    con.paintStatus(before);
    return result;
}

// The prompt works in code page 437, one byte per cell, while the path is handed back in UTF-8.
// Esc gives nullopt.
std::optional<std::string> promptPath(Screens& ui, const PromptKind& kind) {
    std::string text;
    if (prompt(ui, kind, text) != 0) return std::nullopt;
    return platform::cp437ToUtf8(text);
}

// ---- the log window ----

namespace {

enum class LogKey { Up, Down, PageUp, PageDown, First, Last, Close };
constexpr Binding<LogKey> kLogKeys[] = {
    {key::kUp, LogKey::Up},         {key::kDown, LogKey::Down},   {key::kPgUp, LogKey::PageUp},
    {key::kPgDn, LogKey::PageDown}, {key::kHome, LogKey::First},  {key::kEnd, LogKey::Last},
    {key::kEsc, LogKey::Close},
};

}  // namespace

void logWindow(Screens& ui, std::span<const std::string> lines) {
    const Rect& r = ui.layout().log;
    platform::ScreenConsole& con = ui.con();
    platform::ScreenConsole::Painter before = con.statusPainter();
    // The lines stand from the third row of the window to the third last,
    // from its third column to its third last, as in the other windows.
    const int shown = r.height() - 4, width = r.width() - 4;
    const int count = static_cast<int>(lines.size());
    // The highest line that may stand at the top. With 40 lines and 12 rows it is 28, so the last
    // page is full; a log that fits gives 0 and does not scroll.
    const int last = std::max(0, count - shown);
    int first = 0;
    auto paint = [&] {
        for (int i = 0; i < shown; ++i) {
            // Blanks the row first, or the tail of a longer line would show behind a shorter one;
            // rows past the end of the log stay blank.
            con.fill(r.left + 2, r.top + 2 + i, width, ' ', ui.colour(colour::kFrame));
            if (first + i < count)
                con.put(r.left + 2, r.top + 2 + i,
                        platform::shortenForLine(lines[static_cast<std::size_t>(first + i)],
                                                 static_cast<std::size_t>(width)),
                        ui.colour(colour::kItem));
        }
    };
    auto hints = [&] {
        // Counted from 1 for the reader: with first at 28, 12 rows and 40 lines it reads "29-40 of
        // 40". An empty log shows no position.
        std::string where = count == 0 ? std::string()
                                       : "  " + std::to_string(first + 1) + "-" +
                                             std::to_string(std::min(count, first + shown)) + " of " +
                                             std::to_string(count);
        const Hint pieces[] = {
            {kArrows, colour::kKeyName}, {" ", colour::kStatus},
            {"PgUp", colour::kKeyName},  {" ", colour::kStatus},
            {"PgDn", colour::kKeyName},  {" ", colour::kStatus},
            {"Home", colour::kKeyName},  {" ", colour::kStatus},
            {"End", colour::kKeyName},   {"-scroll ", colour::kStatus},
            {"Esc", colour::kKeyName},   {"-close", colour::kStatus},
            {where, colour::kStatus},
        };
        ui.statusHints(pieces);
    };
    Window win = ui.openWindow(&Layout::log, " ZUTRA.LOG ", paint);
    con.setCursorShape(platform::CursorShape::Hidden);
    for (bool open = true; open;) {
        // Set again before each key, since the position in it changes with scrolling.
        hints();
        auto action = lookup(kLogKeys, ui.waitKey());
        if (!action) continue;
        int was = first;
        switch (*action) {
        case LogKey::Up: first = std::max(0, first - 1); break;
        case LogKey::Down: first = std::min(last, first + 1); break;
        case LogKey::PageUp: first = std::max(0, first - shown); break;
        case LogKey::PageDown: first = std::min(last, first + shown); break;
        case LogKey::First: first = 0; break;
        case LogKey::Last: first = last; break;
        case LogKey::Close: open = false; break;
        }
        // At either end the clamped position does not move, and nothing is painted.
        if (first != was) paint();
    }
    ui.closeWindow(win);
    con.paintStatus(before);
}

// ---- the version warning ----

namespace {

constexpr std::string_view kWarningLines[] = {
    "Warning!  The Version or Build stored in SETUP.ORV does",
    "not match the Version or Build of Orvane INI. This could",
    "result in strange output during Export or errors being",
    "reported during Import.",
};

enum class WarnKey { SelectContinue, SelectAbort, Continue, Abort, Choose };
// C and A decide at once, the arrows only move the highlight, and Enter takes the highlighted
// button. Esc is not bound, so it leaves the dialog open.
constexpr Binding<WarnKey> kWarningKeys[] = {
    {key::kLeft, WarnKey::SelectContinue}, {key::kRight, WarnKey::SelectAbort},
    {'C', WarnKey::Continue},              {'c', WarnKey::Continue},
    {'A', WarnKey::Abort},                 {'a', WarnKey::Abort},
    {key::kEnter, WarnKey::Choose},        {key::kLineFeed, WarnKey::Choose},
};

}  // namespace

WarningChoice warningDialog(Screens& ui) { return warningDialog(ui, " WARNING ", kWarningLines); }

// The first four lines are shown and further ones are dropped, which keeps the text clear of the
// buttons three rows below the third line. Continue is highlighted at the start.
WarningChoice warningDialog(Screens& ui, std::string_view title, std::span<const std::string_view> lines) {
    const Rect& r = ui.layout().warning;
    platform::ScreenConsole& con = ui.con();
    WarningChoice selected = WarningChoice::Continue;
    // Draws both buttons from selected, so the one that loses the highlight is redrawn too. The
    // painter uses it as well, which keeps the choice through a resize.
    auto buttons = [&] {
        bool onContinue = selected == WarningChoice::Continue;
        con.put(r.left + 6, r.top + 7, " Continue ", ui.colour(onContinue ? colour::kCurrent : colour::kItem),
                onContinue);
        con.put(r.left + 50, r.top + 7, " Abort ", ui.colour(onContinue ? colour::kItem : colour::kCurrent),
                !onContinue);
    };
    Window win = ui.openWindow(&Layout::warning, title, [&] {
        for (std::size_t i = 0; i < std::min<std::size_t>(lines.size(), 4); ++i)
            con.put(r.left + 3, r.top + 2 + static_cast<int>(i), lines[i], ui.colour(colour::kItem));
        buttons();
    });
    // A dialog shows no cursor; the one of the screen before it would stand
    // somewhere in the text.
    con.setCursorShape(platform::CursorShape::Hidden);
    std::optional<WarningChoice> chosen;
    while (!chosen) {
        buttons();
        auto action = lookup(kWarningKeys, ui.waitKey());
        if (!action) continue;
        switch (*action) {
        case WarnKey::SelectContinue: selected = WarningChoice::Continue; break;
        case WarnKey::SelectAbort: selected = WarningChoice::Abort; break;
        case WarnKey::Continue: chosen = WarningChoice::Continue; break;
        case WarnKey::Abort: chosen = WarningChoice::Abort; break;
        case WarnKey::Choose: chosen = selected; break;
        }
    }
    ui.closeWindow(win);
    return *chosen;
}

}  // namespace shell
