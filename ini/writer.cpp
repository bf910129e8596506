#include "ini/writer.hpp"

#include <charconv>

#include "ini/codecs.hpp"

namespace ini {

namespace {
constexpr std::size_t kSpill = 1 << 16;
}

IniWriter::IniWriter(platform::OutFile* out, int keyWidth) : out_(out), keyWidth_(keyWidth) {
    if (out_) buf_.reserve(kSpill + 4096);
}

IniWriter::~IniWriter() = default;

void IniWriter::spill() {
    if (out_ && buf_.size() >= kSpill) flush();
}

bool IniWriter::flush() {
    if (out_ && !buf_.empty()) {
        if (!out_->write(buf_.data(), buf_.size())) ok_ = false;
        buf_.clear();
    }
    return ok_;
}

void IniWriter::put(char c) {
    if (c == '\n') buf_ += '\r';
    buf_ += c;
    spill();
}

void IniWriter::put(std::string_view t) {
    std::size_t start = 0;
    for (;;) {
        auto nl = t.find('\n', start);
        if (nl == std::string_view::npos) {
            buf_.append(t.substr(start));
            break;
        }
        buf_.append(t.substr(start, nl - start));
        buf_ += "\r\n";
        start = nl + 1;
    }
    spill();
}

void IniWriter::putUnsigned(std::uint32_t v) {
    char b[16];
    auto r = std::to_chars(b, b + sizeof b, v);
    buf_.append(b, r.ptr);
}

void IniWriter::putSigned(std::int32_t v) {
    char b[16];
    auto r = std::to_chars(b, b + sizeof b, v);
    buf_.append(b, r.ptr);
}

void IniWriter::header(std::string_view name, Variant v) {
    put(headerText(name, v));
    put('\n');
}

void IniWriter::key(std::string_view k) {
    put(k);
    for (int n = static_cast<int>(k.size()); n < keyWidth_; ++n) buf_ += ' ';
    buf_ += '=';
}

void IniWriter::text(std::string_view k, std::string_view value) {
    key(k);
    put(value);
    put('\n');
}

void IniWriter::quoted(std::string_view k, std::string_view value) {
    key(k);
    buf_ += '"';
    put(value);
    buf_ += '"';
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
    buf_ += '(';
    putSigned(v);
    buf_ += ") ";
    put(label);
    put('\n');
}

void IniWriter::address(std::string_view k, const Address& a) { text(k, formatAddress(a)); }

void IniWriter::byteBlock(std::string_view k, const std::uint8_t* bytes, std::size_t count) {
    key(k);
    static const char hex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && i % 32 == 0) {
            put('\n');
            key(k);
        }
        buf_ += hex[bytes[i] >> 4];
        buf_ += hex[bytes[i] & 15];
    }
    put('\n');
}

}  // namespace ini
