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

void PlainConsole::diagnostic(std::string_view text) {
    // What went to standard output before stays before it where both
    // streams end up in one place.
    std::fflush(out_);
    std::fwrite(text.data(), 1, text.size(), err_);
    std::fflush(err_);
}

namespace {

bool isPathChar(char c) { return c != ' ' && c != '\n'; }

// The path with whole directories from its middle put as "...": as many of
// its parts as fit in want characters, always its first directory and its
// name (which may make it longer than want).
std::string dropDirectories(std::string_view path, std::size_t want) {
    // A directory's own name is its last folder ("/srv/fido/"): it stays,
    // with its separator.
    if (path.size() > 1 && path.back() == '/')
        return dropDirectories(path.substr(0, path.size() - 1), want > 0 ? want - 1 : 0) + "/";
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            parts.push_back(path.substr(start));
            break;
        }
        parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    // parts[0] is empty for an absolute path; the last part is the name.
    if (parts.size() < 3) return std::string(path);
    auto joined = [&](std::size_t head, std::size_t tail) {
        std::string t;
        for (std::size_t i = 0; i < head; ++i) t += std::string(parts[i]) + "/";
        t += ".../";
        for (std::size_t i = parts.size() - tail; i < parts.size(); ++i)
            t += std::string(parts[i]) + (i + 1 < parts.size() ? "/" : "");
        return t;
    };
    // Keep as many parts as fit, alternately from the end and the start, the
    // name and the first directory always.
    std::size_t head = parts[0].empty() ? 2 : 1, tail = 1;
    if (head + tail >= parts.size()) return std::string(path);
    std::string best = joined(head, tail);
    if (best.size() >= path.size()) return std::string(path);
    for (bool fromEnd = true; head + tail < parts.size() - 1; fromEnd = !fromEnd) {
        std::string next = fromEnd ? joined(head, tail + 1) : joined(head + 1, tail);
        if (next.size() > want) break;
        best = next;
        (fromEnd ? tail : head) += 1;
    }
    return best;
}

// Cuts characters from the middle of s, keeping more of its end.
std::string cutMiddle(std::string_view s, std::size_t want) {
    constexpr std::string_view kMark = "...";
    if (s.size() <= want) return std::string(s);
    if (want <= kMark.size()) return std::string(s.substr(s.size() - want));
    std::size_t keep = want - kMark.size(), head = keep / 3;
    return std::string(s.substr(0, head)) + std::string(kMark) + std::string(s.substr(s.size() - (keep - head)));
}

// Keeps the last part of a path and as much of its start as fits, with
// ".../" between them.
std::string cutFolders(std::string_view path, std::size_t want) {
    if (path.size() > 1 && path.back() == '/')
        return cutFolders(path.substr(0, path.size() - 1), want > 0 ? want - 1 : 0) + "/";
    std::string_view name = path.substr(path.rfind('/') + 1);
    constexpr std::string_view kMark = ".../";
    std::size_t head = want > name.size() + kMark.size() ? want - name.size() - kMark.size() : 0;
    return std::string(path.substr(0, head)) + std::string(kMark) + std::string(name);
}

// Keeps whole words from the start of s and marks the cut with " ...": at
// most want characters, nothing when not even the mark fits.
std::string cutEndAtWord(std::string_view s, std::size_t want) {
    constexpr std::string_view kMark = " ...";
    if (s.size() <= want) return std::string(s);
    if (want < kMark.size()) return {};
    std::size_t keep = s.rfind(' ', want - kMark.size());
    if (keep == std::string_view::npos) keep = 0;
    return std::string(s.substr(0, keep)) + std::string(kMark);
}

struct PathSpan {
    std::size_t at, length;
    std::string original;
};

// The paths in a text: words with a "/" in them. A folder's name may hold
// blanks ("/srv/out dir/ORVANE.INI"): a word that goes on with a "/" after
// one blank belongs to the path before it. A sentence's own comma, colon
// or full stop after the path is not part of it.
std::vector<PathSpan> pathsIn(const std::string& t) {
    std::vector<PathSpan> paths;
    for (std::size_t i = 0; i < t.size();) {
        if (!isPathChar(t[i])) {
            ++i;
            continue;
        }
        auto wordEnd = [&](std::size_t from) {
            while (from < t.size() && isPathChar(t[from])) ++from;
            return from;
        };
        std::size_t j = wordEnd(i);
        auto ends = [&](std::size_t k) {
            char c = t[k - 1];
            return c == '.' || c == ',' || c == ':' || c == ';';
        };
        if (std::string_view(t.data() + i, j - i).find('/') != std::string_view::npos) {
            while (j + 1 < t.size() && t[j] == ' ' && !ends(j) && isPathChar(t[j + 1]) && t[j + 1] != '/') {
                std::size_t k = wordEnd(j + 1);
                if (std::string_view(t.data() + j + 1, k - j - 1).find('/') == std::string_view::npos) break;
                j = k;
            }
        }
        std::string_view word(t.data() + i, j - i);
        while (!word.empty() && (word.back() == '.' || word.back() == ',' || word.back() == ':' ||
                                 word.back() == ';'))
            word.remove_suffix(1);
        if (word.find('/') != std::string_view::npos && word.size() > 1)
            paths.push_back({i, word.size(), std::string(word)});
        i = j;
    }
    return paths;
}

}  // namespace

std::string shortenForLine(std::string_view text, std::size_t room) {
    std::string t(text);
    if (t.size() <= room) return t;
    // The paths in the text, longest first: each gives up what the line
    // lacks, as far as it can.
    std::vector<PathSpan> paths = pathsIn(t);
    if (paths.empty()) return cutMiddle(t, room);
    const PathSpan first = paths.front();
    std::stable_sort(paths.begin(), paths.end(),
                     [](const PathSpan& a, const PathSpan& b) { return a.length > b.length; });
    auto shortenPaths = [&](int pass) {
        for (std::size_t k = 0; k < paths.size() && t.size() > room; ++k) {
            PathSpan& p = paths[k];
            std::string_view path(t.data() + p.at, p.length);
            std::size_t excess = t.size() - room;
            std::size_t want = p.length > excess ? p.length - excess : 0;
            std::string shorter = pass == 0 ? dropDirectories(path, want) : cutFolders(p.original, want);
            if (shorter.size() >= p.length) continue;
            std::size_t saved = p.length - shorter.size();
            t.replace(p.at, p.length, shorter);
            for (PathSpan& q : paths)
                if (q.at > p.at) q.at -= saved;
            p.length = shorter.size();
        }
    };
    // No path stands before the first one: it never moves.
    auto firstPath = [&] {
        for (const PathSpan& p : paths)
            if (p.at == first.at) return p;
        return first;
    };
    // Where the first path's sentence ends: its name and the reason after
    // it ("ORVANE.INI: No such file or directory.") are what the message
    // is about; the sentences after it come next.
    auto keyEnd = [&] {
        const PathSpan p = firstPath();
        std::size_t stop = std::min(t.find(". ", p.at + p.length), t.find("; ", p.at + p.length));
        return stop == std::string::npos ? t.size() : stop + 1;
    };
    // First whole folders; then the sentences after the first path's,
    // from their end at a word; then characters of the folders (a span
    // after a shortened one moves with it); then the words before the
    // path, from their middle.
    shortenPaths(0);
    if (t.size() <= room) return t;
    {
        std::size_t end = keyEnd(), excess = t.size() - room;
        std::string tail = t.substr(end);
        t = t.substr(0, end) + cutEndAtWord(tail, tail.size() > excess ? tail.size() - excess : 0);
        // What is left of the paths there stays as it is.
        std::erase_if(paths, [&](const PathSpan& q) { return q.at >= end; });
    }
    shortenPaths(1);
    if (t.size() <= room) return t;
    const PathSpan p = firstPath();
    std::string words = t.substr(0, p.at), rest = t.substr(p.at);
    std::size_t excess = t.size() - room;
    // A blank stays before the path.
    if (words.size() > excess + 1) {
        words = cutMiddle(words.substr(0, words.size() - 1), words.size() - 1 - excess) + " ";
    } else {
        words.clear();
    }
    return cutMiddle(words + rest, room);
}

// ---- the cell buffer ----

void ScreenConsole::setSize(int w, int h) {
    width_ = w;
    height_ = h;
    cells_.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), Cell{});
    cursorCol_ = cursorRow_ = 1;
}

void ScreenConsole::put(int col, int row, std::string_view cp437, std::uint8_t attr, bool selected) {
    for (char c : cp437) {
        if (inside(col, row)) at(col, row) = {static_cast<std::uint8_t>(c), attr, selected};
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

void ScreenConsole::clear(std::uint8_t attr) {
    std::fill(cells_.begin(), cells_.end(), Cell{' ', attr});
    typed_.clear();
}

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

void ScreenConsole::drawStatusLine(std::string_view text, std::uint8_t attr) {
    clearToEndOfLine(1, height_, attr);
    put(1, height_, text.substr(0, static_cast<std::size_t>(std::max(0, width_))), attr);
}

void ScreenConsole::statusLine(std::string_view text, std::uint8_t attr) {
    paintStatus([this, t = std::string(text), attr] { drawStatusLine(t, attr); });
}

void ScreenConsole::paintStatus(Painter paint) {
    statusPainter_ = std::move(paint);
    if (statusPainter_) statusPainter_();
    else clearToEndOfLine(1, height_, kUserAttribute);
}

void ScreenConsole::status(std::string_view text) {
    statusLine(text, textColour_);
    present();
}

void ScreenConsole::onResize(std::function<void()> redraw, int minWidth, int minHeight) {
    redraw_ = std::move(redraw);
    minWidth_ = redraw_ ? minWidth : 0;
    minHeight_ = redraw_ ? minHeight : 0;
}

void ScreenConsole::resized(int w, int h) {
    int col = cursorCol_, row = cursorRow_;
    setSize(w, h);
    for (const Typed& t : typed_) typeAt(t.col, t.row, t.text);
    moveCursor(col, row);
    if (redraw_) redraw_();
    present();
}

int ScreenConsole::readKey() {
    for (;;) {
        int c = readChar();
        if (c == 0) c = readChar() << 8;
        if (!tooSmall()) return c;
    }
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
    typed_.push_back({cursorCol_, cursorRow_, std::string(cp437)});
    typeAt(cursorCol_, cursorRow_, cp437);
}

void ScreenConsole::typeAt(int col, int row, std::string_view cp437) {
    cursorCol_ = col;
    cursorRow_ = row;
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

void ScreenConsole::say(std::string_view text, bool diagnostic) {
    transcript_ += text;
    said_.push_back({diagnostic, std::string(text)});
    std::string shown = *fromUtf8(text, true);
    if (messageMode_ == MessageMode::Teletype) {
        teletype(shown);
        present();
        return;
    }
    // One line on the status line: line ends become blanks.
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    // A long text keeps the file name and the reason; shortened again for
    // a new width of the terminal.
    bool pause = messageMode_ == MessageMode::StatusLinePause;
    paintStatus([this, shown, pause, attr = textColour_] {
        constexpr std::string_view kHint = "  Press a key.";
        auto w = static_cast<std::size_t>(std::max(0, width_));
        std::size_t room = !pause ? w : w > kHint.size() ? w - kHint.size() : 0;
        drawStatusLine(shortenForLine(shown, room) + (pause ? std::string(kHint) : ""), attr);
    });
    present();
    if (pause) readKey();
}

// ---- keys ----

namespace {

// Escape sequences of the keys, decoded here whatever the terminal's entry
// names: terminals and their settings differ (xterm sends ESC O H for Home
// in one mode and ESC [ H in the other, the VT220 family ESC [ 1 ~, rxvt
// ESC [ 7 ~, a terminal inside tmux what tmux's own entry says), and a
// sequence the entry does not know would otherwise come in as Esc and
// typed characters. A sequence is ESC, then "[" (CSI) with parameter bytes
// 0x30-0x3F and intermediate bytes 0x20-0x2F up to a final byte 0x40-0x7E,
// or "O" (SS3) and one final byte. Modifier parameters (ESC [ 1 ; 5 H for
// Ctrl-Home) are ignored: Ctrl-Home is Home.
struct Final {
    char final;
    int code;
};
// CSI and SS3 sequences that end in a letter.
constexpr Final kLetterKeys[] = {
    {'A', key::kUp},   {'B', key::kDown},       {'C', key::kRight},      {'D', key::kLeft},
    {'H', key::kHome}, {'F', key::kEnd},        {'Z', key::kShiftTab},   {'P', key::function(1)},
    {'Q', key::function(2)}, {'R', key::function(3)}, {'S', key::function(4)}, {'M', key::kEnter},
};
// CSI n ~ sequences: the number and the key.
struct Numbered {
    int n;
    int code;
};
constexpr Numbered kTildeKeys[] = {
    {1, key::kHome},  {2, key::kIns},   {3, key::kDel},   {4, key::kEnd},   {5, key::kPgUp},
    {6, key::kPgDn},  {7, key::kHome},  {8, key::kEnd},   {11, key::function(1)}, {12, key::function(2)},
    {13, key::function(3)}, {14, key::function(4)}, {15, key::function(5)}, {17, key::function(6)},
    {18, key::function(7)}, {19, key::function(8)}, {20, key::function(9)}, {21, key::function(10)},
};
}  // namespace

int decodeEscapeSequence(std::string_view seq) {
    if (seq.size() < 2 || (seq[0] != '[' && seq[0] != 'O')) return 0;
    char final = seq.back();
    std::string_view params = seq.substr(1, seq.size() - 2);
    // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
    if (seq[0] == '[' && params == "[" && final >= 'A' && final <= 'E') return key::function(final - 'A' + 1);
    for (char c : params)
        if (!((c >= '0' && c <= '9') || c == ';')) return 0;
    if (seq[0] == '[' && final == '~') {
        int n = 0;
        for (char c : params) {
            if (c == ';') break;
            n = n * 10 + (c - '0');
            if (n > 1000) return 0;
        }
        for (const Numbered& k : kTildeKeys)
            if (k.n == n) return k.code;
        return 0;
    }
    for (const Final& k : kLetterKeys)
        if (k.final == final) return k.code;
    return 0;
}

void DeferredConsole::replay(Console& to) {
    for (const Said& x : said_) {
        switch (x.kind) {
        case Kind::Colour: to.setTextColour(x.attr); break;
        case Kind::Status: to.status(x.text); break;
        case Kind::Message: to.message(x.text); break;
        case Kind::Diagnostic: to.diagnostic(x.text); break;
        }
    }
    said_.clear();
}

}  // namespace platform
