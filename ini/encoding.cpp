#include "ini/encoding.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "ini/info_header.hpp"
#include "ini/reader.hpp"
#include "ini/text.hpp"
#include "platform/cp437.hpp"

namespace ini {
namespace {

using platform::Utf8Char;
using Kind = Utf8Char::Kind;

constexpr char kCtrlZ = 0x1A;
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();
// The piece in which files are read and converted: as fast as larger
// pieces, and below the size at which an allocator maps fresh pages for
// each buffer.
constexpr std::size_t kChunk = std::size_t{1} << 16;
// The piece of text converted at a time on the way out; its UTF-8 form
// fits a buffer of kChunk.
constexpr std::size_t kOutPiece = kChunk / platform::kUtf8PerByte;
// The piece in which the top of a file is read to find its encoding.
constexpr std::size_t kFirstPiece = 4096;

// ---- export ----

class Utf8Out final : public platform::ForwardingOut {
public:
    explicit Utf8Out(std::unique_ptr<platform::OutFile> out)
        : ForwardingOut(std::move(out)), buf_(new char[kOutPiece * platform::kUtf8PerByte]) {}
    bool write(const void* data, std::size_t n) override {
        auto p = static_cast<const char*>(data);
        while (n > 0) {
            std::size_t piece = std::min(n, kOutPiece);
            char* end = platform::cp437TextToUtf8(p, piece, buf_.get());
            if (!ForwardingOut::write(buf_.get(), static_cast<std::size_t>(end - buf_.get()))) return false;
            p += piece;
            n -= piece;
        }
        return true;
    }

private:
    std::unique_ptr<char[]> buf_;
};

// Where a Ctrl-Z ends the text, as a DOS editor leaves it: at the start of
// a line (`before` is the byte before t, a line feed at the top of the
// text). Inside a line it is a character like any other. npos: not in t.
std::size_t endOfText(std::string_view t, char before) {
    for (std::size_t z = t.find(kCtrlZ); z != std::string_view::npos; z = t.find(kCtrlZ, z + 1))
        if ((z == 0 ? before : t[z - 1]) == '\n') return z;
    return std::string_view::npos;
}

// ---- the marker ----

std::string_view trimmed(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

enum class Marker { Utf8, None, Undecided };

// Whether the information header at the top of `text` (the first bytes of
// the file; `whole`: all of them) holds the "Encoding=UTF-8" line. The
// header has to be the first section: comment lines and empty lines may
// stand before it, as the reader skips them, and it ends at the next line
// that begins with "[".
Marker findMarker(std::string_view text, bool whole) {
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    if (std::size_t z = endOfText(text, '\n'); z != std::string_view::npos) {
        text = text.substr(0, z);
        whole = true;
    }
    bool inHeader = false;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        if (end == std::string_view::npos && !whole) return Marker::Undecided;
        std::string_view line = trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line[0] == ';') continue;
        if (!inHeader) {
            if (!equalsNoCase(line, kInfoHeader)) return Marker::None;
            inHeader = true;
            continue;
        }
        if (line[0] == '[') return Marker::None;
        std::size_t eq = line.find('=');
        if (eq != std::string_view::npos && equalsNoCase(trimmed(line.substr(0, eq)), kEncodingKey) &&
            equalsNoCase(trimmed(line.substr(eq + 1)), kUtf8Name))
            return Marker::Utf8;
    }
    return whole ? Marker::None : Marker::Undecided;
}

// Reads up to n more bytes onto the end of `to`; false on a read error.
bool readMore(platform::InFile& in, std::string& to, std::size_t n, bool& eof) {
    std::size_t had = to.size();
    to.resize(had + n);
    std::size_t got = 0;
    while (got < n) {
        long r = in.read(to.data() + had + got, n - got);
        if (r < 0) return false;
        if (r == 0) {
            eof = true;
            break;
        }
        got += static_cast<std::size_t>(r);
    }
    to.resize(had + got);
    return true;
}

// Reads the top of the file until the header decides; `head` keeps what
// was read. Undecided only on a read error.
Marker readMarker(platform::InFile& in, std::string& head) {
    bool eof = false;
    for (;;) {
        // The header stands at the top, so a small first piece almost always
        // decides; then twice as much each time: a long first line costs few
        // readings.
        if (!readMore(in, head, std::max(kFirstPiece, head.size()), eof)) return Marker::Undecided;
        Marker m = findMarker(head, eof);
        if (m != Marker::Undecided) return m;
    }
}

// The file from the top: `in` itself when it can be rewound, else what was
// read of it and the rest, in memory. Null on a read error.
std::unique_ptr<platform::InFile> fromTheTop(std::unique_ptr<platform::InFile> in, std::string& head) {
    if (in->rewind()) return in;
    bool eof = false;
    while (!eof)
        if (!readMore(*in, head, kChunk, eof)) return nullptr;
    std::vector<std::uint8_t> bytes(head.begin(), head.end());
    std::string().swap(head);
    return platform::memoryFile(std::move(bytes));
}

// ---- lines ----

// Calls fn(line number, line) for every line of the text, from the top, the
// line end (LF, or CR LF) cut off; a last line without a line end counts,
// without the Ctrl-Zs that end the file. A Ctrl-Z at the start of a line
// ends the text; a byte-order mark at the start is no text. False on a
// read error.
template <class Fn>
bool forEachLine(platform::InFile& in, Fn fn) {
    if (!in.rewind()) return false;
    auto buf = std::make_unique_for_overwrite<char[]>(kChunk);
    std::string pending;  // a line that began in an earlier piece
    // Of a line longer than the reader keeps, only as much is held (memory
    // stays bounded however long a line is), cut where a character begins.
    bool full = false;
    auto hold = [&](std::string_view part) {
        if (full) return;
        const std::size_t room = IniReader::kMaxLine - std::min(pending.size(), IniReader::kMaxLine);
        pending.append(part.substr(0, room));
        if (part.size() <= room) return;
        full = true;
        while (!pending.empty() && (static_cast<unsigned char>(pending.back()) & 0xC0) == 0x80) pending.pop_back();
        if (!pending.empty() && (static_cast<unsigned char>(pending.back()) & 0xC0) == 0xC0) pending.pop_back();
    };
    std::uint32_t lineNo = 0;
    bool first = true, ended = false;
    auto deliver = [&](std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        fn(++lineNo, line);
    };
    while (!ended) {
        long r = in.read(buf.get(), kChunk);
        if (r < 0) return false;
        if (r == 0) break;
        std::string_view chunk(buf.get(), static_cast<std::size_t>(r));
        if (first && chunk.starts_with(kBom)) chunk.remove_prefix(kBom.size());
        first = false;
        while (!chunk.empty()) {
            if (pending.empty() && chunk[0] == kCtrlZ) {
                ended = true;
                break;
            }
            std::size_t nl = chunk.find('\n');
            if (nl == std::string_view::npos) {
                hold(chunk);
                break;
            }
            std::string_view line = chunk.substr(0, nl);
            chunk.remove_prefix(nl + 1);
            if (!pending.empty()) {
                hold(line);
                line = pending;
            }
            deliver(line);
            pending.clear();
            full = false;
        }
    }
    if (!ended)
        while (!pending.empty() && pending.back() == kCtrlZ) pending.pop_back();
    if (!pending.empty()) deliver(pending);
    return true;
}

// What a line holds above 7Fh, and its first fault as UTF-8 text for code
// page 437.
struct LineScan {
    bool high = false;     // a byte above 7Fh
    bool invalid = false;  // bytes that are no UTF-8 character
    bool fault = false;
    // Every fault of the line, in its order.
    struct Fault {
        std::size_t at = 0, length = 0;
        Kind kind = Kind::Ok;  // Ok: a character with no byte in the code page
    };
    std::vector<Fault> faults;
};

LineScan scanLine(std::string_view line) {
    LineScan s;
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    for (std::size_t i = 0; i < line.size();) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        s.high = true;
        Utf8Char c = platform::decodeUtf8(p + i, line.size() - i);
        bool bad = c.kind != Kind::Ok;
        s.invalid = s.invalid || bad;
        if (bad || !platform::cp437FromUnicode(c.code)) {
            s.fault = true;
            s.faults.push_back({i, c.length, bad ? Kind::Invalid : Kind::Ok});
        }
        i += c.length;
    }
    return s;
}

std::string hexByte(unsigned char b) {
    char t[8];
    std::snprintf(t, sizeof t, "<%02X>", b);
    return t;
}

// Characters a terminal would not show: the C1 controls and the invisible
// marks of general punctuation.
bool invisible(char32_t u) {
    return u < 0xA0 || (u >= 0x200B && u <= 0x200F) || (u >= 0x2028 && u <= 0x202E) ||
           (u >= 0x2060 && u <= 0x206F) || u == 0xFEFF;
}

// A line as a message shows it: UTF-8 characters as they are, bytes that
// are no character and control characters as "<XX>", invisible characters
// as "<U+XXXX>"; a long line is cut.
std::string shown(std::string_view line) {
    constexpr std::size_t kMost = 200;
    std::string t;
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    for (std::size_t i = 0; i < line.size();) {
        if (t.size() >= kMost) return t + "...";
        if (p[i] < 0x80) {
            if (p[i] < 0x20 && p[i] != '\t') t += hexByte(p[i]);
            else if (p[i] == 0x7F) t += hexByte(p[i]);
            else t += static_cast<char>(p[i]);
            ++i;
            continue;
        }
        Utf8Char c = platform::decodeUtf8(p + i, line.size() - i);
        if (c.kind != Kind::Ok) {
            for (std::size_t k = 0; k < c.length; ++k) t += hexByte(p[i + k]);
        } else if (invisible(c.code)) {
            char u[16];
            std::snprintf(u, sizeof u, "<U+%04X>", static_cast<unsigned>(c.code));
            t += u;
        } else {
            t.append(line.substr(i, c.length));
        }
        i += c.length;
    }
    return t;
}

// "a", "a and b", "a, b and c"
std::string joined(const std::vector<std::string>& items) {
    std::string t;
    for (std::size_t i = 0; i < items.size(); ++i) t += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return t;
}

// The line, then every character of it that has no code page 437 form and
// every byte sequence that is no UTF-8, each named once.
std::string problemText(std::string_view name, std::uint32_t lineNo, std::string_view line, const LineScan& s) {
    std::string t = std::string(name) + ":" + std::to_string(lineNo) + ": \"" + shown(line) + "\": ";
    std::vector<std::string> noForm, notUtf8;
    for (const LineScan::Fault& f : s.faults) {
        std::string_view what = line.substr(f.at, f.length);
        std::vector<std::string>& list = f.kind == Kind::Ok ? noForm : notUtf8;
        std::string named;
        if (f.kind == Kind::Ok) {
            named = shown(what);
        } else {
            for (unsigned char b : what) named += hexByte(b);
        }
        if (std::find(list.begin(), list.end(), named) == list.end()) list.push_back(std::move(named));
    }
    if (!noForm.empty()) t += joined(noForm) + (noForm.size() == 1 ? " has" : " have") + " no code page 437 form";
    if (!noForm.empty() && !notUtf8.empty()) t += "; ";
    if (!notUtf8.empty()) t += joined(notUtf8) + (notUtf8.size() == 1 ? " is" : " are") + " not UTF-8";
    return t;
}

// ---- import ----

// The first pass over a UTF-8 file: does all of its text convert? Also
// finds where the text ends.
struct Checked {
    bool readError = false;
    bool converts = true;
    bool bom = false;
    std::uint64_t textEnd = kNoEnd;  // offset of the first 1Ah
};

Checked checkUtf8(platform::InFile& in) {
    Checked res;
    // Filled before they are read: no need to clear them first.
    auto buf = std::make_unique_for_overwrite<char[]>(kChunk + 4);
    auto scratch = std::make_unique_for_overwrite<char[]>(kChunk + 4);
    std::uint64_t base = 0;  // file offset of buf[0]
    std::size_t carry = 0;   // a character cut off at the end of the last piece
    char before = '\n';      // the byte before the text still to be looked at
    for (bool first = true;; first = false) {
        long r = in.read(buf.get() + carry, kChunk);
        if (r < 0) {
            res.readError = true;
            return res;
        }
        const std::size_t len = carry + static_cast<std::size_t>(r);
        const bool last = r == 0;
        if (len == 0) return res;
        std::size_t p = 0;
        if (first && std::string_view(buf.get(), len).starts_with(kBom)) {
            res.bom = true;
            p = kBom.size();
        }
        const std::size_t z = endOfText(std::string_view(buf.get() + p, len - p), before);
        const std::size_t limit = z == std::string_view::npos ? len : p + z;
        while (p < limit) {
            platform::Utf8Stop s = platform::utf8TextToCp437(buf.get() + p, limit - p, scratch.get());
            p += s.read;
            if (p == limit) break;
            Utf8Char c = platform::decodeUtf8(reinterpret_cast<const unsigned char*>(buf.get()) + p, limit - p);
            if (c.kind == Kind::Short && limit == len && !last) break;
            res.converts = false;
            return res;
        }
        if (limit < len) {
            res.textEnd = base + limit;
            return res;
        }
        if (last) return res;
        if (p > 0) before = buf[p - 1];
        carry = len - p;
        std::memmove(buf.get(), buf.get() + p, carry);
        base += p;
    }
}

// A UTF-8 file, checked, read as code page 437 text. The reader positions
// itself by offsets into that text; every piece converted starts a
// checkpoint (offset in the text, offset in the file) on a character
// boundary, from which a seek converts forward.
class Utf8In final : public platform::InFile {
public:
    Utf8In(std::unique_ptr<platform::InFile> src, const Checked& c)
        : src_(std::move(src)), textEnd_(c.textEnd), bomEnd_(c.bom ? kBom.size() : 0),
          in_(kChunk + 4), out_(kChunk + 4) {}

    long read(void* buf, std::size_t n) override {
        auto to = static_cast<char*>(buf);
        std::size_t got = 0;
        while (got < n) {
            if (outPos_ == outLen_) {
                int more = refill();
                if (more < 0) return -1;
                if (more == 0) break;
            }
            std::size_t k = std::min(n - got, outLen_ - outPos_);
            std::memcpy(to + got, out_.data() + outPos_, k);
            outPos_ += k;
            got += k;
        }
        return static_cast<long>(got);
    }

    bool rewind() override {
        if (!src_->rewind()) return false;
        restart(0, 0);
        return true;
    }

    bool seek(std::uint64_t offset) override {
        if (offset >= outAt_ && offset <= outAt_ + outLen_) {
            outPos_ = static_cast<std::size_t>(offset - outAt_);
            return true;
        }
        auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), offset,
                                      [](std::uint64_t o, const Checkpoint& c) { return o < c.out; });
        if (after == checkpoints_.begin()) {
            if (!rewind()) return false;
        } else {
            const Checkpoint& c = *(after - 1);
            if (!src_->seek(c.src)) return false;
            restart(c.out, c.src);
        }
        while (offset > outAt_ + outLen_)
            if (refill() <= 0) return false;
        outPos_ = static_cast<std::size_t>(offset - outAt_);
        return true;
    }

private:
    struct Checkpoint {
        std::uint64_t out, src;
    };

    void restart(std::uint64_t out, std::uint64_t src) {
        outAt_ = out;
        srcAt_ = src;
        outLen_ = outPos_ = carry_ = 0;
    }

    // Converts the next piece of the file: 1 when there is text, 0 at the
    // end, -1 on a read error or when the file no longer converts (it
    // changed after the check).
    int refill() {
        outAt_ += outLen_;
        outLen_ = outPos_ = 0;
        for (;;) {
            if (checkpoints_.empty() || srcAt_ > checkpoints_.back().src) checkpoints_.push_back({outAt_, srcAt_});
            long r = src_->read(in_.data() + carry_, kChunk);
            if (r < 0) return -1;
            const std::size_t len = carry_ + static_cast<std::size_t>(r);
            const bool last = r == 0;
            if (len == 0) return 0;
            std::size_t p = 0, o = 0;
            while (p < len) {
                const std::uint64_t at = srcAt_ + p;
                if (at >= textEnd_ || at < bomEnd_) {
                    // Not text: as it is.
                    std::size_t k = at >= textEnd_ ? len - p : std::min(len - p, static_cast<std::size_t>(bomEnd_ - at));
                    std::memcpy(out_.data() + o, in_.data() + p, k);
                    p += k;
                    o += k;
                    continue;
                }
                const std::size_t limit =
                    textEnd_ - srcAt_ < len ? static_cast<std::size_t>(textEnd_ - srcAt_) : len;
                platform::Utf8Stop s = platform::utf8TextToCp437(in_.data() + p, limit - p, out_.data() + o);
                p += s.read;
                o += s.written;
                if (p == limit) continue;
                Utf8Char c = platform::decodeUtf8(reinterpret_cast<const unsigned char*>(in_.data()) + p, limit - p);
                if (c.kind == Kind::Short && limit == len && !last) break;
                return -1;
            }
            carry_ = len - p;
            std::memmove(in_.data(), in_.data() + p, carry_);
            srcAt_ += p;
            outLen_ = o;
            if (o > 0) return 1;
            if (last) return 0;
        }
    }

    std::unique_ptr<platform::InFile> src_;
    const std::uint64_t textEnd_;
    const std::uint64_t bomEnd_;
    std::vector<char> in_, out_;
    std::uint64_t srcAt_ = 0;  // file offset of in_[0]
    std::size_t carry_ = 0;    // bytes at in_[0] of a character not yet whole
    std::uint64_t outAt_ = 0;  // text offset of out_[0]
    std::size_t outLen_ = 0, outPos_ = 0;
    std::vector<Checkpoint> checkpoints_;
};

}  // namespace

std::unique_ptr<platform::OutFile> utf8Output(std::unique_ptr<platform::OutFile> out) {
    return std::make_unique<Utf8Out>(std::move(out));
}

IniInput openIniInput(std::unique_ptr<platform::InFile> in, std::string_view name) {
    IniInput res;
    std::string head;
    Marker m = readMarker(*in, head);
    if (m != Marker::Undecided) in = fromTheTop(std::move(in), head);
    if (m == Marker::Undecided || !in) {
        res.readError = true;
        return res;
    }
    if (m == Marker::None) {
        res.file = std::move(in);
        return res;
    }
    res.utf8 = true;
    std::string().swap(head);
    Checked c = checkUtf8(*in);
    if (!c.readError && !c.converts) {
        bool read = forEachLine(*in, [&](std::uint32_t lineNo, std::string_view line) {
            LineScan s = scanLine(line);
            if (s.fault) res.problems.push_back(problemText(name, lineNo, line, s));
        });
        c.readError = !read;
    }
    // A file that failed the check, but none of whose lines is at fault,
    // changed while it was read.
    if (c.readError || (!c.converts && res.problems.empty()) || !in->rewind()) {
        res.readError = true;
        return res;
    }
    if (c.converts) res.file = std::make_unique<Utf8In>(std::move(in), c);
    return res;
}

std::vector<std::string> typedUtf8Warnings(platform::InFile& in, std::string_view name) {
    std::vector<std::string> warnings;
    std::string head;
    if (!in.rewind() || readMarker(in, head) != Marker::None) return warnings;
    std::string().swap(head);
    forEachLine(in, [&](std::uint32_t lineNo, std::string_view line) {
        LineScan s = scanLine(line);
        if (s.high && !s.invalid)
            warnings.push_back(std::string(name) + ":" + std::to_string(lineNo) +
                               ": looks like UTF-8 text; the file is read as code page 437 \u2014 add \"" +
                               std::string(kEncodingKey) + "=" + std::string(kUtf8Name) + "\" to " +
                               std::string(kInfoHeader) + " or export with UTF8");
    });
    return warnings;
}

}  // namespace ini
