#include "ini/reader.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ini/codecs.hpp"
#include "ini/text.hpp"

namespace ini {

namespace {

// What follows a section's name in its header.
std::string_view variantSuffix(Variant v) { return v == Variant::Dos ? " (DOS)" : v == Variant::Os2 ? " (OS/2)" : ""; }

}  // namespace

std::string headerText(std::string_view name, Variant v) {
    std::string h = "[";
    h += name;
    h += variantSuffix(v);
    h += ']';
    return h;
}

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// Header index entries: room for every header of the largest configuration
// (64,000 BBS file areas among them) in at most 8 MiB.
constexpr std::size_t kMaxMarks = std::size_t{1} << 17;
// Ctrl-Z: the end of a DOS text file.
constexpr char kCtrlZ = '\x1A';
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
// The line that stands for the end of the text: "[" is no key of any
// section, so every section loop stops there.
constexpr char kEndMarker[] = "[";

constexpr std::uint64_t kOnes = 0x0101010101010101u;

// The high bit of every zero byte of v and of no other.
constexpr std::uint64_t exactZeroBytes(std::uint64_t v) {
    constexpr std::uint64_t low7 = kOnes * 0x7F;
    return ~(((v & low7) + low7) | v | low7);
}

#if !defined(__SSE2__)
// Used by the line splitter where there is no SSE2.
// The high bit of every zero byte of v; exact up to the first zero byte (a
// byte after it may be marked as well), which is all a search for the first
// one needs.
constexpr std::uint64_t zeroBytes(std::uint64_t v) { return (v - kOnes) & ~v & (kOnes << 7); }

constexpr std::size_t byteIndex(std::uint64_t mask) { return static_cast<std::size_t>(std::countr_zero(mask)) >> 3; }
#endif

std::size_t indexOf(const char* p, std::size_t n, char c) {
    const void* at = std::memchr(p, c, n);
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - p) : kNone;
}

}  // namespace

IniReader::IniReader(platform::InFile& in, platform::Console* status)
    : in_(in), status_(status), buf_(std::make_unique_for_overwrite<char[]>(kBuffer + kSlack)) {
    // Nothing is read into the buffer before it is filled, but the bytes
    // beyond its end, which a scan may look at, are defined.
    std::memset(buf_.get() + kBuffer, 0, kSlack);
}

// Reads more of the file after the data in the buffer. The part not read
// yet (the line being gathered, shorter than kMaxLine: readAcross() cuts a
// longer one) first moves to the front, so there is always room. False
// when the text has ended: the file's end, a read error, or a Ctrl-Z that
// ends it.
//
// DOS editors end a file with a Ctrl-Z after its last line, or right after
// its last character. Either ends the text here: a Ctrl-Z at the start of a
// line (nothing after it is ever read), and Ctrl-Zs that are the last bytes
// of the file. A Ctrl-Z inside a line is a character like any other: a text
// field of the processor may hold one, and its exported line must come back
// whole, with every line after it.
bool IniReader::more() {
    if (textEnd_) return false;
    if (pos_ > 0) {
        std::memmove(buf_.get(), buf_.get() + pos_, len_ - pos_);
        bufAt_ += pos_;
        len_ -= pos_;
        pos_ = 0;
    }
    static_assert(kBuffer >= 2 * kMaxLine, "the line being gathered and a read fit");
    const std::size_t had = len_;
    do {
        long r = in_.read(buf_.get() + len_, kBuffer - len_);
        if (r <= 0) {
            textEnd_ = true;
            break;
        }
        len_ += static_cast<std::size_t>(r);
        // The first three bytes decide about a byte-order mark.
    } while (atTop_ && len_ < 3);
    std::size_t scan = had;
    if (atTop_) {
        atTop_ = false;
        if (len_ >= 3 && std::memcmp(buf_.get(), kByteOrderMark, 3) == 0) pos_ = scan = 3;
    }
    for (std::size_t i = scan; i < len_;) {
        std::size_t z = indexOf(buf_.get() + i, len_ - i, kCtrlZ);
        if (z == kNone) break;
        z += i;
        const char before = z > scan ? buf_[z - 1] : lastByte_;
        if (before == '\n') {
            len_ = z;
            textEnd_ = true;
            return len_ > had;
        }
        i = z + 1;
    }
    if (len_ > scan) lastByte_ = buf_[len_ - 1];
    if (textEnd_)
        while (len_ > pos_ && buf_[len_ - 1] == kCtrlZ) --len_;
    return len_ > had;
}

// Reads one physical line in the file's text mode: the characters up to the
// next line feed, or, for a last line without one, up to the end of the
// text. A CR before the line feed belongs to the line end, and so does a CR
// that is the last character of the text; a CR anywhere else is a
// character. Returns the line without its line end (t, n); false when no
// character is left. With `full`, also notes the line's first zero byte and
// first "=" (without, the caller does that for the lines it keeps).
template <bool full>
bool IniReader::readPhysical(const char*& t, std::size_t& n) {
#if defined(__SSE2__)
    // The line lies whole in the buffer (nearly always): sixteen bytes at a
    // time are compared with the line feed, "=" and the zero byte at once
    // (lines that go on past the buffer's data take the way below).
    if (pos_ < len_) {
        const char* p = buf_.get() + pos_;
        const std::size_t avail = len_ - pos_;
        const __m128i lineFeed = _mm_set1_epi8('\n'), equals = _mm_set1_epi8('='), zero = _mm_setzero_si128();
        std::size_t eq = kNone, nul = kNone;
        for (std::size_t i = 0; i < avail; i += 16) {
            // The buffer has kSlack spare bytes, so this never reads past
            // it; what lies beyond the data only yields positions >= avail.
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            if constexpr (full) {
                if (eq == kNone)
                    if (const unsigned e = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, equals))))
                        eq = i + static_cast<std::size_t>(std::countr_zero(e));
                if (nul == kNone)
                    if (const unsigned z = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))))
                        nul = i + static_cast<std::size_t>(std::countr_zero(z));
            }
            if (const unsigned lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lineFeed)))) {
                const std::size_t end = i + static_cast<std::size_t>(std::countr_zero(lf));
                if (end >= avail) break;
                pos_ += end + 1;
                t = p;
                n = end > 0 && p[end - 1] == '\r' ? end - 1 : end;
                if (n > kMaxLine) cutHere(t, n);
                zero_ = nul;
                equals_ = eq;
                return true;
            }
        }
    }
#else
    // The line lies whole in the buffer (nearly always): the bytes are
    // looked at eight at a time for the line end, the first "=" and the
    // first zero byte at once (little-endian machines; others, and lines
    // that go on past the buffer's data, take the way below).
    if (std::endian::native == std::endian::little && pos_ < len_) {
        const char* p = buf_.get() + pos_;
        const std::size_t avail = len_ - pos_;
        std::size_t eq = kNone, zero = kNone;
        for (std::size_t i = 0; i < avail; i += 8) {
            // The buffer has eight spare bytes, so this never reads past
            // it; what lies beyond the data only yields positions >= avail.
            std::uint64_t v;
            std::memcpy(&v, p + i, sizeof v);
            if constexpr (full) {
                std::uint64_t e = zeroBytes(v ^ (kOnes * '='));
                std::uint64_t z = zeroBytes(v);
                if (e && eq == kNone) eq = i + byteIndex(e);
                if (z && zero == kNone) zero = i + byteIndex(z);
            }
            if (std::uint64_t lf = zeroBytes(v ^ (kOnes * '\n'))) {
                const std::size_t end = i + byteIndex(lf);
                if (end >= avail) break;
                pos_ += end + 1;
                t = p;
                n = end > 0 && p[end - 1] == '\r' ? end - 1 : end;
                if (n > kMaxLine) cutHere(t, n);
                zero_ = zero;
                equals_ = eq;
                return true;
            }
        }
    }
#endif
    return readAcross<full>(t, n);
}

// The line goes on past the data in the buffer (or the machine is not
// little-endian): more of the file is read until its line end or the end of
// the text.
template <bool full>
bool IniReader::readAcross(const char*& t, std::size_t& n) {
    std::size_t scanned = 0;  // of the line, the bytes known to hold no line feed
    std::size_t lf = kNone;
    for (;;) {
        if (std::size_t at = indexOf(buf_.get() + pos_ + scanned, len_ - pos_ - scanned, '\n'); at != kNone) {
            lf = pos_ + scanned + at;
            break;
        }
        scanned = len_ - pos_;
        if (scanned >= kMaxLine) {
            lf = cutLine();
            break;
        }
        if (!more()) break;
    }
    if (lf == kNone && pos_ == len_) return false;
    t = buf_.get() + pos_;
    std::size_t end = lf == kNone ? len_ : lf;
    if (end > pos_ && buf_[end - 1] == '\r') --end;
    n = end - pos_;
    if (n > kMaxLine) cutHere(t, n);
    pos_ = lf == kNone ? len_ : lf + 1;
    if constexpr (full) {
        zero_ = indexOf(t, n, '\0');
        equals_ = indexOf(t, n, '=');
    }
    return true;
}

// A line that lies whole in the buffer but is longer than kMaxLine keeps
// its first kMaxLine bytes, as one that does not fit does.
void IniReader::cutHere(const char* t, std::size_t& n) {
    noteCut(bufAt_ + static_cast<std::uint64_t>(t - buf_.get()), n - kMaxLine);
    n = kMaxLine;
}

// A cut line is counted once, however often a search reads it again.
void IniReader::noteCut(std::uint64_t start, std::uint64_t passedOver) {
    lineCut_ = passedOver;
    if (start < cutFrom_) return;
    ++cutLines_;
    cutBytes_ += passedOver;
    cutFrom_ = start + 1;
}

// The line at pos_ holds kMaxLine bytes and more, none of them a line feed:
// its first kMaxLine bytes stay (more than any key and value a section can
// use), the rest up to its line end is read and passed over, so memory
// stays bounded however long a line is. The bytes after the line end follow
// the kept part in the buffer, at the file offsets they have. Returns where
// the line feed now stands, kNone when the text ended first.
std::size_t IniReader::cutLine() {
    const std::uint64_t start = bufAt_ + pos_;
    const std::size_t keep = pos_ + kMaxLine;
    std::uint64_t next = bufAt_ + len_;  // the file offset of the next byte read
    std::uint64_t skipped = len_ - keep;
    // The byte before the line feed: a CR there is the line end, not text.
    char last = len_ > keep ? buf_[len_ - 1] : '\0';
    len_ = keep;
    for (;;) {
        long r = in_.read(buf_.get() + keep, kBuffer - keep);
        if (r <= 0) {
            textEnd_ = true;
            bufAt_ = next - len_;
            noteCut(start, skipped);
            return kNone;
        }
        const std::size_t got = static_cast<std::size_t>(r);
        const std::size_t at = indexOf(buf_.get() + keep, got, '\n');
        if (at == kNone) {
            skipped += got;
            next += got;
            last = buf_[keep + got - 1];
            continue;
        }
        skipped += at;
        noteCut(start, skipped);
        if ((at > 0 ? buf_[keep + at - 1] : last) == '\r' && lineCut_ > 0) --lineCut_;
        std::memmove(buf_.get() + keep, buf_.get() + keep + at, got - at);
        len_ = keep + (got - at);
        bufAt_ = next + at - keep;
        // A Ctrl-Z at the start of a line after it ends the text, as more()
        // finds it in what it reads.
        for (std::size_t i = keep + 1; i < len_; ++i) {
            if (buf_[i] == kCtrlZ && buf_[i - 1] == '\n') {
                len_ = i;
                textEnd_ = true;
                break;
            }
        }
        lastByte_ = buf_[len_ - 1];
        return keep;
    }
}

void IniReader::next() {
    while (!eof_) {
        const char* t;
        std::size_t n;
        lineCut_ = 0;
        const bool read = readPhysical<true>(t, n);
        // The end of the text counts as a line, as reading past the last
        // line counts.
        ++lineNo_;
        if (!read) {
            eof_ = true;
            break;
        }
        if (n > 0 && t[0] != ';') {
            take(t, n);
            return;
        }
    }
    take(kEndMarker, 1);
}

// Makes the physical line t[0, n), its line end removed, the current line
// (at the end of the text: the end marker).
void IniReader::take(const char* t, std::size_t n) {
    std::size_t eq = kNone;
    if (!eof_) {
        // The line is a C string: a zero byte ends it, and the character
        // before the zero byte goes, where the line end would have gone.
        if (zero_ < n) n = zero_ > 0 ? zero_ - 1 : 0;
        if (equals_ < n) eq = equals_;
    }
    std::size_t lead = 0;
    while (lead < n && t[lead] == ' ') ++lead;
    split(t + lead, n - lead, eq == kNone ? kNone : eq - lead);
    if (!eof_) noteLine();
}

// The lines after the frontier, read in search of a header: only a line
// whose first character other than a space is "[" can be one, so the others
// are counted and passed over unsplit. Stops on such a line (made current)
// or at the end of the text (the end marker current).
void IniReader::nextHeaderLine() {
    for (;;) {
        skipPlainLines();
        const char* t;
        std::size_t n;
        lineCut_ = 0;
        const bool read = readPhysical<false>(t, n);
        ++lineNo_;
        if (!read) {
            eof_ = true;
            take(kEndMarker, 1);
            return;
        }
        std::size_t lead = 0;
        while (lead < n && t[lead] == ' ') ++lead;
        if (lead < n && t[lead] == '[') {
            zero_ = indexOf(t, n, '\0');
            equals_ = indexOf(t, n, '=');
            take(t, n);
            return;
        }
        if (!frontierStopped_) {
            frontier_ = offset();
            frontierLine_ = lineNo_;
        }
    }
}

// Passes over the whole lines of the buffer before its next "[" at once:
// none of them can be a header, so counting their line feeds counts them.
void IniReader::skipPlainLines() {
    if constexpr (std::endian::native == std::endian::little) {
        const char* p = buf_.get() + pos_;
        const std::size_t stop = std::min(indexOf(p, len_ - pos_, '['), len_ - pos_);
        std::size_t lineStart = 0, lines = 0;
        for (std::size_t i = 0; i < stop; i += 8) {
            std::uint64_t v;
            std::memcpy(&v, p + i, sizeof v);
            std::uint64_t lf = exactZeroBytes(v ^ (kOnes * '\n'));
            if (stop - i < 8) lf &= (std::uint64_t{1} << (8 * (stop - i))) - 1;
            if (!lf) continue;
            lines += static_cast<std::size_t>(((lf >> 7) * kOnes) >> 56);  // one bit per line feed
            lineStart = i + static_cast<std::size_t>(63 - std::countl_zero(lf)) / 8 + 1;
        }
        if (lines == 0) return;
        pos_ += lineStart;
        lineNo_ += static_cast<std::uint32_t>(lines);
        if (!frontierStopped_) {
            frontier_ = offset();
            frontierLine_ = lineNo_;
        }
    }
}

// Splits the line at its first "=" (eq, or kNone) into key and value.
void IniReader::split(const char* text, std::size_t n, std::size_t eq) {
    line_ = text;
    lineLen_ = n;
    std::size_t k = eq == kNone ? n : eq;
    key_ = text;
    value_ = text + n;
    valueLen_ = 0;
    if (eq != kNone) {
        std::size_t v = eq + 1;
        while (v < n && text[v] == ' ') ++v;
        value_ = text + v;
        valueLen_ = n - v;
        while (valueLen_ > 0 && value_[valueLen_ - 1] == ' ') --valueLen_;
    }
    // Trailing spaces and digits leave the key; the digits, in the order they
    // stood, are the key number ("Aka Match 12" -> "Aka Match", "12").
    const std::size_t end = k;
    std::size_t first = kNone, last = 0;  // the digits among them
    bool apart = false, gap = false;
    while (k > 0 && (text[k - 1] == ' ' || (text[k - 1] >= '0' && text[k - 1] <= '9'))) {
        --k;
        if (text[k] == ' ') {
            gap = first != kNone;
        } else {
            if (first == kNone) last = k;
            else if (gap) apart = true;
            first = k;
        }
    }
    keyLen_ = k;
    if (first == kNone) {
        number_ = text + k;
        numberLen_ = 0;
    } else if (!apart) {
        number_ = text + first;
        numberLen_ = last + 1 - first;
    } else {
        // "Level 1 2": the digits without the spaces between them.
        digits_.clear();
        for (std::size_t i = first; i < end; ++i)
            if (text[i] != ' ') digits_ += text[i];
        number_ = digits_.data();
        numberLen_ = digits_.size();
    }
}

void IniReader::splitAtFirstSpace() {
    const void* sp = std::memchr(key_, ' ', keyLen_);
    if (!sp) return;
    std::size_t at = static_cast<std::size_t>(static_cast<const char*>(sp) - key_);
    number_ = key_ + at + 1;
    numberLen_ = keyLen_ - at - 1;
    keyLen_ = at;
}

std::int32_t IniReader::keyIndex() const { return parseNumber(keyNumber()); }

bool IniReader::keyIs(std::string_view name) const {
    if (keyLen_ != name.size() || !searchable()) return false;
    // Words of eight bytes that are the same as written (nearly every key of
    // a file this program wrote) pass at once; from the first that is not,
    // byte by byte in either letter case.
    std::size_t i = 0;
    for (; i + 8 <= keyLen_; i += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, key_ + i, 8);
        std::memcpy(&b, name.data() + i, 8);
        if (a != b) break;
    }
    for (; i < keyLen_; ++i)
        if (key_[i] != name[i] && asciiUpper(key_[i]) != asciiUpper(name[i])) return false;
    return true;
}

bool IniReader::keyStartsWith(std::string_view prefix) const {
    return searchable() && startsWithNoCase(key(), prefix);
}

// Called for every significant line: the first time a line is read, the
// index learns it.
void IniReader::noteLine() {
    const std::uint64_t end = offset();
    if (frontierStopped_ || end <= frontier_) return;
    if (atHeader() && searchable()) {
        if (marks_.size() == kMaxMarks) {
            frontierStopped_ = true;
            return;
        }
        Mark m{end, lineNo_, static_cast<std::uint8_t>(keyLen_), {}};
        std::memcpy(m.key, key_, keyLen_);
        marks_.push_back(m);
    }
    frontier_ = end;
    frontierLine_ = lineNo_;
}

bool IniReader::jump(std::uint64_t at, std::uint32_t line) {
    lineNo_ = line;
    if (at == 0) {
        // From the top, as the file was read the first time.
        bool ok = in_.rewind();
        bufAt_ = 0;
        pos_ = len_ = 0;
        eof_ = textEnd_ = false;
        atTop_ = true;
        lastByte_ = '\n';
        return ok;
    }
    if (at >= bufAt_ && at <= bufAt_ + len_) {
        pos_ = static_cast<std::size_t>(at - bufAt_);
        eof_ = false;
        return true;
    }
    if (!in_.seek(at)) return false;
    bufAt_ = at;
    pos_ = len_ = 0;
    eof_ = textEnd_ = atTop_ = false;
    lastByte_ = '\n';  // the places jumped to are line starts
    return true;
}

// A file that cannot be positioned is read from the top for every search,
// and offsets are no longer known.
void IniReader::dropIndex() {
    marks_.clear();
    frontier_ = 0;
    frontierLine_ = 0;
    frontierStopped_ = true;
}

// The line after a header just found becomes the current one; where it
// begins is noted for sectionStart().
void IniReader::enterSection() {
    start_ = {offset(), lineNo_};
    next();
}

void IniReader::startAt(Start start) {
    dropIndex();
    if (!jump(start.at, start.line)) {
        // Nothing can be read from there: the reader is at the end.
        eof_ = textEnd_ = true;
        pos_ = len_ = 0;
    }
    next();
}

void IniReader::skipToHeader() {
    while (!atHeader()) nextHeaderLine();
}

bool IniReader::findSection(std::string_view name, Variant v) {
    // The header and the status text are built on the stack: an import
    // searches for each of its sections, most of them absent.
    const std::string_view suffix = variantSuffix(v);
    if (name.size() + suffix.size() + 2 > kMaxKey) return false;
    constexpr std::string_view searching = "Searching....";
    char line[searching.size() + kMaxKey];
    char* p = std::copy(searching.begin(), searching.end(), line);
    char* const headerStart = p;
    *p++ = '[';
    p = std::copy(name.begin(), name.end(), p);
    p = std::copy(suffix.begin(), suffix.end(), p);
    *p++ = ']';
    const std::string_view header(headerStart, static_cast<std::size_t>(p - headerStart));
    // The previous section stopped on this header: no rewind needed.
    bool here = keyLen_ == header.size();
    for (std::size_t i = 0; here && i < keyLen_; ++i) here = key_[i] == header[i];
    if (here) {
        enterSection();
        return true;
    }
    if (status_) status_->status(std::string_view(line, static_cast<std::size_t>(p - line)));
    // The first matching header from the top of the file: among the lines
    // read so far, else after them.
    const Mark* found = nullptr;
    for (const Mark& m : marks_) {
        if (m.len == header.size() && equalsNoCase(std::string_view(m.key, m.len), header)) {
            found = &m;
            break;
        }
    }
    const std::uint64_t at = found ? found->at : frontier_;
    if (jump(at, found ? found->line : frontierLine_)) {
        if (found) {
            enterSection();
            return true;
        }
    } else {
        dropIndex();
        if (at != 0) jump(0, 0);
    }
    keyLen_ = 0;
    for (;;) {
        if (eof_) return false;
        nextHeaderLine();
        if (keyIs(header)) {
            enterSection();
            return true;
        }
    }
}

}  // namespace ini
