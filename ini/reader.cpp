#include "ini/reader.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "ini/codecs.hpp"
#include "ini/text.hpp"

namespace ini {

std::string headerText(std::string_view name, Variant v) {
    std::string h = "[";
    h += name;
    if (v == Variant::Dos) h += " (DOS)";
    if (v == Variant::Os2) h += " (OS/2)";
    h += ']';
    return h;
}

namespace {

// fgets into 127 bytes: at most 126 characters of a physical line.
constexpr std::size_t kPiece = 126;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// Header index entries: room for every header of the largest configuration
// (64,000 BBS file areas among them) in at most 8 MiB.
constexpr std::size_t kMaxMarks = std::size_t{1} << 17;

constexpr std::uint64_t kOnes = 0x0101010101010101u;
// The high bit of every zero byte of v; exact up to the first zero byte (a
// byte after it may be marked as well), which is all a search for the first
// one needs.
constexpr std::uint64_t zeroBytes(std::uint64_t v) { return (v - kOnes) & ~v & (kOnes << 7); }

// The high bit of every zero byte of v and of no other.
constexpr std::uint64_t exactZeroBytes(std::uint64_t v) {
    constexpr std::uint64_t low7 = kOnes * 0x7F;
    return ~(((v & low7) + low7) | v | low7);
}

constexpr std::size_t byteIndex(std::uint64_t mask) { return static_cast<std::size_t>(std::countr_zero(mask)) >> 3; }

std::size_t indexOf(const char* p, std::size_t n, char c) {
    const void* at = std::memchr(p, c, n);
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - p) : kNone;
}

}  // namespace

IniReader::IniReader(platform::InFile& in, platform::Console* status) : in_(in), status_(status) {}

bool IniReader::fill() {
    long r = in_.read(buf_, kBuffer);
    if (r <= 0) {
        eof_ = true;
        return false;
    }
    bufAt_ += len_;
    pos_ = 0;
    len_ = static_cast<std::size_t>(r);
    return true;
}

// Reads one physical line like fgets into a 127-byte buffer, in the file's
// text mode: at most 126 characters, up to and including a line feed; a
// carriage return before a line feed is dropped, so files with and without
// CR read alike. Returns the characters and their count n (0 only at the end
// of the file); the last one is the line end (a line feed, or the CR of a
// CR LF pair) unless the line was cut at 126. The file is read only when a
// character is needed, so the end of the file is noticed at the same moment
// as by fgets. With `full`, also notes the line's first zero byte and first
// "=" (without, the caller does that for the lines it keeps).
template <bool full>
const char* IniReader::readPhysical(std::size_t& n) {
    // The line lies whole in the buffer: no copy. The bytes are looked at
    // eight at a time for the line end, the first "=" and the first zero
    // byte (little-endian machines; others take the copying way below).
    if (std::endian::native == std::endian::little && pos_ < len_) {
        const char* p = buf_ + pos_;
        const std::size_t avail = len_ - pos_;
        const std::size_t room = std::min(avail, kPiece);
        zero_ = equals_ = kNone;
        std::size_t i = 0;
        for (; i < room; i += 8) {
            // The buffer has eight spare bytes, so this never reads past
            // it; what lies beyond the data only yields positions >= room.
            std::uint64_t v;
            std::memcpy(&v, p + i, sizeof v);
            std::uint64_t ends = zeroBytes(v ^ (kOnes * '\n')) | zeroBytes(v ^ (kOnes * '\r'));
            if constexpr (full) {
                std::uint64_t eq = zeroBytes(v ^ (kOnes * '='));
                std::uint64_t zero = zeroBytes(v);
                if (eq && equals_ == kNone) equals_ = i + byteIndex(eq);
                if (zero && zero_ == kNone) zero_ = i + byteIndex(zero);
            }
            if (ends) {
                i += byteIndex(ends);
                break;
            }
        }
        if (i < room && p[i] == '\n') {
            pos_ += i + 1;
            n = i + 1;
            return p;
        }
        if (i < room && i + 1 < avail && p[i + 1] == '\n') {
            pos_ += i + 2;
            n = i + 1;
            return p;
        }
        if (i >= room && room == kPiece) {
            pos_ += kPiece;
            n = kPiece;
            noteLongLine();
            return p;
        }
        // A lone CR, or a line that goes on in the next piece of the file.
    }
    n = 0;
    while (n < kPiece) {
        if (pos_ == len_ && !fill()) break;
        int c = static_cast<unsigned char>(buf_[pos_++]);
        if (c == '\r') {
            // With a line feed after it the pair is one line end; alone it
            // is a character (a lone CR at the very end stays one).
            if (pos_ == len_ && !fill()) {
                copy_[n++] = '\r';
                break;
            }
            if (buf_[pos_] == '\n') {
                ++pos_;
                c = '\n';
            }
        }
        copy_[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (n == kPiece && copy_[kPiece - 1] != '\n') noteLongLine();
    zero_ = indexOf(copy_, n, '\0');
    equals_ = indexOf(copy_, n, '=');
    return copy_;
}

// The physical line goes on past what one read takes: the rest is read as a
// further line. Remembers the first such line (it is about to be counted).
void IniReader::noteLongLine() {
    if (firstLongLine_ == 0) firstLongLine_ = lineNo_ + 1;
}

void IniReader::next() {
    const char* t = copy_;
    std::size_t n = 0;
    while (!eof_) {
        t = readPhysical<true>(n);
        ++lineNo_;
        if (eof_) break;
        // An empty line is the line end alone (a CR LF pair counts as one).
        bool empty = n == 1 && (t[0] == '\n' || t[0] == '\r');
        if (!empty && t[0] != ';') break;
    }
    take(t, n);
}

// Makes the physical line t[0, n) the current line (at the end of the
// file: the end marker).
void IniReader::take(const char* t, std::size_t n) {
    std::size_t eq = kNone;
    if (eof_) {
        // A last line without a line end is read together with the end of
        // the file, so it is never seen: the end marker takes its place.
        copy_[0] = '[';
        t = copy_;
        n = 1;
    } else {
        // The line is a C string: a zero byte ends it. Its last character
        // goes (the line end, or the 126th character of a longer line).
        if (zero_ < n) n = zero_;
        if (n > 0) --n;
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
// or at the end of the file (the end marker current).
void IniReader::nextHeaderLine() {
    for (;;) {
        skipPlainLines();
        std::size_t n = 0;
        const char* t = readPhysical<false>(n);
        ++lineNo_;
        if (eof_) {
            take(t, n);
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
// none of them can be a header, and a line of at most 126 bytes is one
// physical line, so counting their line feeds counts them. Stops before the
// first longer line (it is read in parts, one by one).
void IniReader::skipPlainLines() {
    if constexpr (std::endian::native == std::endian::little) {
        const char* p = buf_ + pos_;
        const void* bracket = std::memchr(p, '[', len_ - pos_);
        const std::size_t stop = bracket ? static_cast<std::size_t>(static_cast<const char*>(bracket) - p) : len_ - pos_;
        std::size_t lineStart = 0, lines = 0;
        for (std::size_t i = 0; i < stop; i += 8) {
            std::uint64_t v;
            std::memcpy(&v, p + i, sizeof v);
            std::uint64_t lf = exactZeroBytes(v ^ (kOnes * '\n'));
            if (stop - i < 8) lf &= (std::uint64_t{1} << (8 * (stop - i))) - 1;
            if (!lf) continue;
            if (i + byteIndex(lf) + 1 - lineStart > kPiece) break;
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
        numberLen_ = 0;
        for (std::size_t i = first; i < end; ++i)
            if (text[i] != ' ') digits_[numberLen_++] = text[i];
        number_ = digits_;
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
        eof_ = false;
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
    eof_ = false;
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

bool IniReader::findSection(std::string_view name, Variant v) {
    std::string header = headerText(name, v);
    if (header.size() > kMaxKey) return false;
    // The previous section stopped on this header: no rewind needed.
    if (key() == header) {
        next();
        return true;
    }
    if (status_) status_->status("Searching...." + header);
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
            next();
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
            next();
            return true;
        }
    }
}

}  // namespace ini
