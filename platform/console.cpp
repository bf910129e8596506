#include "platform/console.hpp"

#include <algorithm>

namespace platform {

void PlainConsole::status(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void PlainConsole::message(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
}

// ---- the cell buffer ----

void ScreenConsole::setSize(int w, int h) {
    width_ = w;
    height_ = h;
    cells_.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), Cell{});
    cursorCol_ = cursorRow_ = 1;
}

void ScreenConsole::put(int col, int row, std::string_view cp437, std::uint8_t attr) {
    for (char c : cp437) {
        if (inside(col, row)) at(col, row) = {static_cast<std::uint8_t>(c), attr};
        ++col;
    }
}

void ScreenConsole::fill(int col, int row, int count, std::uint8_t ch, std::uint8_t attr) {
    for (int i = 0; i < count; ++i, ++col)
        if (inside(col, row)) at(col, row) = {ch, attr};
}

void ScreenConsole::clearToEndOfLine(int col, int row, std::uint8_t attr) {
    fill(col, row, width_ - col + 1, ' ', attr);
}

void ScreenConsole::clear(std::uint8_t attr) { std::fill(cells_.begin(), cells_.end(), Cell{' ', attr}); }

Cell ScreenConsole::cell(int col, int row) const {
    if (!inside(col, row)) return {};
    return cells_[(row - 1) * width_ + (col - 1)];
}

std::string ScreenConsole::text(int col, int row, int count) const {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>(cell(col + i, row).ch);
    return s;
}

std::vector<Cell> ScreenConsole::save(const Rect& r) const {
    std::vector<Cell> saved;
    saved.reserve(static_cast<std::size_t>(std::max(0, r.width() * r.height())));
    for (int row = r.top; row <= r.bottom; ++row)
        for (int col = r.left; col <= r.right; ++col) saved.push_back(cell(col, row));
    return saved;
}

void ScreenConsole::restore(const Rect& r, const std::vector<Cell>& saved) {
    std::size_t i = 0;
    for (int row = r.top; row <= r.bottom; ++row)
        for (int col = r.left; col <= r.right && i < saved.size(); ++col, ++i)
            if (inside(col, row)) at(col, row) = saved[i];
}

void ScreenConsole::moveCursor(int col, int row) {
    cursorCol_ = col;
    cursorRow_ = row;
}

void ScreenConsole::setCursorShape(CursorShape shape) { shape_ = shape; }

void ScreenConsole::statusLine(std::string_view text, std::uint8_t attr) {
    clearToEndOfLine(1, height_, attr);
    put(1, height_, text.substr(0, static_cast<std::size_t>(width_)), attr);
}

void ScreenConsole::status(std::string_view text) {
    statusLine(text, textColour_);
    present();
}

namespace {

// Decodes UTF-8 into code page 437; an unknown or broken character either
// fails the conversion or becomes "?".
std::optional<std::string> fromUtf8(std::string_view s, bool lossy) {
    if (!lossy) return utf8ToCp437(s);
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (std::size_t i = 0; i < s.size();) {
        Utf8Char c = decodeUtf8(p + i, s.size() - i);
        std::optional<std::uint8_t> b =
            c.kind == Utf8Char::Kind::Ok ? cp437FromUnicode(c.code) : std::nullopt;
        out += b ? static_cast<char>(*b) : '?';
        i += c.length;
    }
    return out;
}

}  // namespace

void ScreenConsole::teletype(std::string_view cp437) {
    for (char c : cp437) {
        if (c == '\n') {
            cursorCol_ = 1;
            if (cursorRow_ < height_) ++cursorRow_;
            continue;
        }
        if (cursorCol_ > width_) {
            cursorCol_ = 1;
            if (cursorRow_ < height_) ++cursorRow_;
        }
        if (inside(cursorCol_, cursorRow_))
            at(cursorCol_, cursorRow_) = {static_cast<std::uint8_t>(c), kUserAttribute};
        ++cursorCol_;
    }
}

void ScreenConsole::message(std::string_view text) {
    transcript_ += text;
    std::string shown = *fromUtf8(text, true);
    if (messageMode_ == MessageMode::Teletype) {
        teletype(shown);
        present();
        return;
    }
    // One line on the status line: line ends become blanks.
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    if (messageMode_ == MessageMode::StatusLinePause) {
        constexpr std::string_view kHint = "  Press a key.";
        auto w = static_cast<std::size_t>(std::max(0, width_));
        std::size_t room = w > kHint.size() ? w - kHint.size() : 0;
        if (shown.size() > room) shown.resize(room);
        shown += kHint;
    }
    statusLine(shown, textColour_);
    present();
    if (messageMode_ == MessageMode::StatusLinePause && readChar() == 0) readChar();
}

}  // namespace platform
