#pragma once
// The full-screen interface: the fixed frame (header, background, separator
// and status line), framed windows, the main menu, the export check list,
// the prompt with its line editor, and the version warning. Each window is a
// small state machine over the PC key codes, with its keys in a table.
// Colours come from the colour table inside the setup record.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalogue.hpp"
#include "platform/console.hpp"
#include "setup/record.hpp"

namespace shell {

using platform::Rect;

// The four window rectangles, derived once from the screen size.
struct Layout {
    int width, height;
    Rect menu;       // 16 x 7
    Rect prompt;     // 64 x 5
    Rect checkList;  // 37 x 16
    Rect warning;    // 64 x 10
    Rect log;        // 64 x 16, as high as the check list
};
Layout layoutFor(int width, int height);

// The smallest screen on which every window lies between the header (rows
// 1-4) and the separator: the 64-column windows are centred on W / 2 and
// start at W / 2 - 32, so they need 66 columns; the 16-row check list,
// centred on H / 2, needs 22 rows.
inline constexpr int kMinColumns = 66;
inline constexpr int kMinRows = 22;

// Entries of the colour table (at the setup record's colour offset) and
// what the screens draw with them. Entry 21 is a character, not a colour.
namespace colour = setup::colour;

// The entries that hold until SETUP.ORV is loaded; only the directory
// prompt and its key hints are shown with them.
void setStartupColours(setup::SetupRecord& setup);

// Code page 437 characters of the screens.
namespace glyph {
inline constexpr std::uint8_t kTopLeft = 0xD5;      // ╒
inline constexpr std::uint8_t kHorizontal = 0xCD;   // ═
inline constexpr std::uint8_t kTopRight = 0xB8;     // ╕
inline constexpr std::uint8_t kVertical = 0xB3;     // │
inline constexpr std::uint8_t kBottomLeft = 0xD4;   // ╘
inline constexpr std::uint8_t kBottomRight = 0xBE;  // ╛
inline constexpr std::uint8_t kEmptyCell = 0xB0;    // ░ an unused cell of the edit field
inline constexpr std::uint8_t kCheck = 0xFB;        // √
inline constexpr std::uint8_t kArrowUp = 0x18;      // ↑
inline constexpr std::uint8_t kArrowDown = 0x19;    // ↓
}  // namespace glyph

inline constexpr std::string_view kHeaderTitle =
    "ORVANE INI 5.00 build 20.  Designed for use with ORVANE 5.00.20";
inline constexpr std::string_view kHeaderNotice =
    "Converts the configuration to one editable INI file and back.";

// A piece of the key hints on the status line: key names in colour 9, the
// rest in 8.
struct Hint {
    std::string_view text;
    int colourEntry;
};

// An open window: its place among the windows on the screen.
struct Window {
    std::size_t layer = 0;
};

// One line on a cleared screen while the terminal is smaller than the
// screens need.
std::string tooSmallLine(int width, int height);

class Screens {
public:
    // cwd: the current directory (UTF-8), the start of the prompts' default
    // texts. The screens are drawn again whenever the console takes a new
    // size.
    Screens(platform::ScreenConsole& con, const setup::SetupRecord& setup, std::string cwd);
    ~Screens();
    Screens(const Screens&) = delete;
    Screens& operator=(const Screens&) = delete;

    platform::ScreenConsole& con() { return con_; }
    const Layout& layout() const { return layout_; }
    const std::string& cwd() const { return cwd_; }
    // Entry k of the colour table, as the setup record holds it now.
    std::uint8_t colour(int entry) const;

    // The next key: a character, or 256 x the scan code of an extended key.
    int waitKey();
    // Clears the bottom row in the status colour and writes text there.
    void statusLine(std::string_view text);
    // The same with key hints, each piece in its own colour.
    void statusHints(std::span<const Hint> hints);

    void drawHeader();      // rows 1-4
    void drawBackground();  // rows 5 to H - 1
    // Puts back the screen saved (at r) after the header and before the
    // background: the frame is gone, the header stays.
    void takeDownBackground(const Rect& r, const std::vector<platform::Cell>& before);

    // What a window draws inside its frame: called when it opens, and again
    // whenever the screen is drawn anew.
    using Paint = std::function<void()>;
    // Saves what lies under the window, draws the frame and the title
    // (ending just before the right corner), then its inside. A window
    // placed by the layout moves with a new terminal size; one at a fixed
    // rectangle stays there.
    Window openWindow(Rect Layout::*place, std::string_view title, Paint paint = {});
    Window openWindow(const Rect& r, std::string_view title, Paint paint = {});
    // Puts back what the window covered; the windows opened after it go
    // with it.
    void closeWindow(const Window& w);

    // Everything again on a console just cleared at a new size: the header
    // and the background as far as they are up, every open window in the
    // order they were opened, the status line. Below the least size, one
    // line on a blank screen says so instead.
    void redraw();

    // The current main-menu item, kept for the whole run.
    int menuItem = 0;

private:
    struct Layer {
        Rect Layout::*place;  // null: at rect for good
        Rect rect;
        std::string title;
        Paint paint;
        std::vector<platform::Cell> under;
    };
    void drawFrame(const Rect& r, std::string_view title);
    Window open(Layer layer);

    platform::ScreenConsole& con_;
    const setup::SetupRecord& setup_;
    std::string cwd_;
    Layout layout_;
    enum class Base { Cleared, Header, Frame } base_ = Base::Cleared;
    std::vector<Layer> layers_;
};

// The main menu: runs until Exit or Esc. Export and Import call run and
// then go on with the same item current.
enum class MenuChoice { Export, Import, Exit };
void mainMenu(Screens& ui, const std::function<void(MenuChoice)>& run);

// The export check list of the twelve categories. The export driver opens
// it, runs it until Enter or Esc, and clears the marks as it writes.
class CheckList {
public:
    explicit CheckList(Screens& ui) : ui_(ui) {}
    // Opens the window with the labels and the key hints; nothing is
    // selected, the first label is current, the all marker is clear.
    void open();
    // Takes keys (first those of script, then the keyboard) until Enter or
    // Esc, and returns that key. Enter from the keyboard with nothing
    // selected says so on the status line and the list goes on; Esc leaves
    // it whatever is selected.
    int run(std::span<const int> script = {});
    void close();

    // Bits 0-11: the selected categories.
    std::uint32_t selection() const { return mask_ & kCategoryBits; }
    bool allMarker() const { return (mask_ & kAllMarker) != 0; }
    int current() const { return current_; }
    // The mark position of a category shows a blank in the item colour.
    void clearMark(int category);

    static constexpr std::uint32_t kCategoryBits = engine::kAllCategories;
    // Set by F2 when it selected everything: the next F2 clears everything.
    static constexpr std::uint32_t kAllMarker = 0x80000000u;

private:
    void drawLabel(int category, int colourEntry);
    void drawMarks();
    void paint();

    Screens& ui_;
    Window window_{};
    std::uint32_t mask_ = 0;
    std::uint32_t cleared_ = 0;  // marks taken away as their categories were written
    bool marksShown_ = false;    // the marks are drawn after the first key
    int current_ = 0;
    bool told_ = false;  // the status line says that nothing is selected
};

// The prompt's field holds at most 60 characters (a 61-byte buffer).
inline constexpr int kPromptRoom = 60;

// The default text of a prompt (code page 437): the current directory, the
// separator and name (empty for the directory prompt). When that does not
// fit the field, or the directory has characters the screens cannot show,
// the same place relative to the current directory: "./" and name.
std::string promptDefault(std::string_view cwd, std::string_view name);

// The line editor on a field of width cells from (col, row); text (code
// page 437) holds at most width characters. 0 for Enter, 27 for Esc; the
// text keeps what was typed either way.
int lineEditor(Screens& ui, int row, int col, int width, std::string& text);

// The three prompts: the title, the name the default text ends in, and
// what Esc does there, for the key hints on the status line.
struct PromptKind {
    std::string_view title;
    std::string_view name;
    std::string_view escape;
};
inline constexpr PromptKind kDirectoryPrompt{" ORVANE directory ", "", "-quit "};
inline constexpr PromptKind kExportPrompt{" Export filename ", "ORVANE.INI", "-back to list "};
inline constexpr PromptKind kImportPrompt{" Import Filename ", "ORVANE.INI", "-back to menu "};

// The prompt window with the title, its key hints on the status line (what
// was there before comes back when it closes), and the line editor on text,
// or on the default text when text is empty. 0 (accepted) or 27
// (cancelled); text receives the edited field.
int prompt(Screens& ui, const PromptKind& kind, std::string& text);
// The same, giving the accepted text as a path (UTF-8); nullopt for Esc.
std::optional<std::string> promptPath(Screens& ui, const PromptKind& kind);

// The log entries of an import (code page 437, one a line), in a window
// that scrolls: Up, Down, PgUp, PgDn, Home and End move, Esc closes it.
// Lines longer than the window lose their middle.
void logWindow(Screens& ui, std::span<const std::string> lines);

enum class WarningChoice { Continue, Abort };
// The version warning: Left/Right select, C and A choose at once, Enter
// chooses the selected button; Esc does nothing.
WarningChoice warningDialog(Screens& ui);
// The same dialog with another title and up to four lines of at most 58
// characters (the question before an export replaces an edited INI file).
WarningChoice warningDialog(Screens& ui, std::string_view title, std::span<const std::string_view> lines);

}  // namespace shell
