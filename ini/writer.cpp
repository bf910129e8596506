/*
 * Builds INI text in a growing buffer and passes it to a file, or to a string when there is none.
 * The line methods write the key column, the value and a line end through the put methods.
 * Underneath, room returns a place to write and done records the new end. The next room call may
 * flush or replace the buffer, so that pointer must not be kept across it.
 */
#include "ini/writer.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "ini/codecs.hpp"

namespace ini {

IniWriter::IniWriter(platform::OutFile* out, int keyWidth)
    : out_(out), keyWidth_(keyWidth), buf_(new char[capacity_]) {}

IniWriter::~IniWriter() = default;

// The hot path of every export: each key, value and line end goes through
// these. They live here rather than in the header so that the fuzz build,
// which compiles this file without comparison tracing, traces them nowhere;
// room() is called from this file alone, and inline.
inline char* IniWriter::room(std::size_t n) {
    if (used_ + n > capacity_) makeRoom(n);
    return buf_.get() + used_;
}

void IniWriter::put(std::string_view text) {
    if (text.size() > kShort) return putLong(text);
    done(copyText(room(2 * kShort), text.data(), text.size()));
}

void IniWriter::put(char c) {
    char* p = room(2);
    if (c == '\n') *p++ = '\r';
    *p++ = c;
    done(p);
}

// Eight at a time up to the first line feed, then one by one.
char* IniWriter::copyText(char* p, const char* s, std::size_t n) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, s + i, sizeof v);
        std::uint64_t lf = v ^ (ones * '\n');
        // The xor made each line feed a zero byte, and this is nonzero exactly when one of the
        // eight bytes is zero. The loop below then copies all that remains.
        if ((lf - ones) & ~lf & (ones << 7)) break;
        std::memcpy(p, &v, sizeof v);
        p += 8;
    }
    for (; i < n; ++i) {
        if (s[i] == '\n') *p++ = '\r';
        *p++ = s[i];
    }
    return p;
}

void IniWriter::makeRoom(std::size_t n) {
    constexpr std::size_t full = kBuffer + kRoom;
    if (capacity_ == full) {
        flush();
        return;
    }
    // The capacity starts at 20480 and goes to 40960, then to the full 69632.
    std::size_t grown = capacity_;
    while (grown < used_ + n && grown < full) grown = std::min(2 * grown, full);
    if (used_ + n > grown) {
        // Full size, and still no room: the text so far goes out first.
        flush();
    }
    std::unique_ptr<char[]> bigger(new char[grown]);
    std::memcpy(bigger.get(), buf_.get(), used_);
    buf_ = std::move(bigger);
    capacity_ = grown;
}

bool IniWriter::flush() {
    if (used_ > 0) {
        if (!out_) memory_.append(buf_.get(), used_);
        else if (!out_->write(buf_.get(), used_)) ok_ = false;
        // Counted even when the write failed, so marks still give offsets in the text. Without a
        // file, memory_.size() already covers these bytes.
        if (out_) flushed_ += used_;
        used_ = 0;
    }
    return ok_;
}

void IniWriter::putWritten(const char* text, std::size_t n) {
    // These bytes bypass put, which would turn each CR LF into CR CR LF.
    if (!flush() || n == 0) return;
    if (!out_) {
        memory_.append(text, n);
        return;
    }
    if (!out_->write(text, n)) ok_ = false;
    flushed_ += n;
}

const std::string& IniWriter::text() const {
    memory_.append(buf_.get(), used_);
    // Without this reset a second call would append the same bytes again.
    used_ = 0;
    return memory_;
}

std::string IniWriter::takeText() {
    text();
    return std::move(memory_);
}

void IniWriter::putLong(std::string_view t) {
    // In pieces that fit the room even when every character is a line feed.
    while (!t.empty()) {
        // Line feeds can double a piece of 2048 characters to the 4096 that room allows; 5000
        // characters go as 2048, 2048 and 904.
        std::size_t piece = t.size() < kRoom / 2 ? t.size() : kRoom / 2;
        done(copyText(room(2 * piece), t.data(), piece));
        t.remove_prefix(piece);
    }
}

void IniWriter::putUnsigned(std::uint32_t v) {
    char* p = room(16);
    done(std::to_chars(p, p + 16, v).ptr);
}

void IniWriter::putSigned(std::int32_t v) {
    // The longest value, -2147483648, takes 11 characters, so to_chars always has space.
    char* p = room(16);
    done(std::to_chars(p, p + 16, v).ptr);
}

void IniWriter::putAddress(const Address& a) {
    char* p = room(kAddressText);
    done(p + formatAddress(a, p));
}

void IniWriter::header(std::string_view name, Variant v) {
    put(headerText(name, v));
    put('\n');
}

void IniWriter::key(std::string_view k) {
    put(k);
    // A key that reaches the width gets no padding and is not cut: with width 25, 20 characters
    // get 5 spaces and 30 get none.
    std::size_t pad = keyWidth_ > static_cast<int>(k.size()) ? static_cast<std::size_t>(keyWidth_) - k.size() : 0;
    while (pad > 0) {
        std::size_t piece = pad < kRoom ? pad : kRoom;
        char* p = room(piece);
        std::memset(p, ' ', piece);
        done(p + piece);
        pad -= piece;
    }
    put('=');
}

void IniWriter::text(std::string_view k, std::string_view value) {
    key(k);
    put(value);
    put('\n');
}

void IniWriter::quoted(std::string_view k, std::string_view value) {
    key(k);
    put('"');
    put(value);
    put('"');
    put('\n');
}

void IniWriter::number(std::string_view k, std::uint32_t v) {
    key(k);
    putUnsigned(v);
    put('\n');
}

void IniWriter::signedNumber(std::string_view k, std::int32_t v) {
    key(k);
    putSigned(v);
    put('\n');
}

void IniWriter::yesNo(std::string_view k, bool v) { text(k, v ? "Yes" : "No"); }

void IniWriter::enumeration(std::string_view k, std::int32_t v, std::string_view label) {
    key(k);
    put('(');
    putSigned(v);
    put(") ");
    put(label);
    put('\n');
}

void IniWriter::address(std::string_view k, const Address& a) {
    key(k);
    putAddress(a);
    put('\n');
}

void IniWriter::byteBlock(std::string_view k, const std::uint8_t* bytes, std::size_t count) {
    static const char hex[] = "0123456789ABCDEF";
    key(k);
    for (std::size_t i = 0; i < count;) {
        // Each further line repeats the key: 40 bytes give 64 hex digits, then 16. A count of 0
        // leaves just the key column and a line end.
        if (i > 0) {
            put('\n');
            key(k);
        }
        // 32 bytes to a line.
        std::size_t line = count - i < 32 ? count - i : 32;
        char* p = room(2 * line);
        for (std::size_t j = 0; j < line; ++j, ++i) {
            *p++ = hex[bytes[i] >> 4];
            *p++ = hex[bytes[i] & 15];
        }
        done(p);
    }
    put('\n');
}

}  // namespace ini
