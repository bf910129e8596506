#include "ini/reader.hpp"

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

IniReader::IniReader(platform::InFile& in, platform::Console* status) : in_(in), status_(status) {}

// One character of the file in text mode: a carriage return before a line
// feed is dropped, so files with and without CR read alike. -1 at the end.
int IniReader::getChar() {
    if (pos_ == len_) {
        if (eof_) return -1;
        long r = in_.read(buf_, sizeof buf_);
        if (r <= 0) {
            eof_ = true;
            return -1;
        }
        pos_ = 0;
        len_ = static_cast<std::size_t>(r);
    }
    char c = buf_[pos_++];
    if (c == '\r') {
        if (pos_ == len_) {
            long r = in_.read(buf_, sizeof buf_);
            if (r <= 0) {
                eof_ = true;  // a lone CR at the very end stays a character
                return '\r';
            }
            pos_ = 0;
            len_ = static_cast<std::size_t>(r);
        }
        if (buf_[pos_] == '\n') {
            ++pos_;
            return '\n';
        }
    }
    return static_cast<unsigned char>(c);
}

// Reads like fgets into a 127-byte buffer: at most 126 characters, up to and
// including a line feed. Nothing read (end of file) leaves the line as it was.
bool IniReader::readPhysical() {
    char tmp[127];
    std::size_t n = 0;
    while (n < 126) {
        int c = getChar();
        if (c < 0) break;
        tmp[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (n == 0) return false;
    // The line goes on: what follows is read as a further line.
    if (n == 126 && tmp[125] != '\n' && firstLongLine_ == 0) firstLongLine_ = lineNo_ + 1;
    std::memcpy(line_, tmp, n);
    line_[n] = '\0';
    return true;
}

void IniReader::next() {
    std::memset(line_, 0, sizeof line_);
    line_[0] = ';';
    while ((line_[0] == ';' || line_[0] == '\n') && !eof_) {
        readPhysical();
        ++lineNo_;
    }
    // A last line without a line end is read together with the end of the
    // file, so it is never seen: the end marker takes its place.
    if (eof_) std::strcpy(line_, "[[");
    std::size_t n = std::strlen(line_);
    if (n > 0) line_[n - 1] = '\0';  // the line end (or the second "[")
    std::size_t lead = 0;
    while (line_[lead] == ' ') ++lead;
    if (lead) std::memmove(line_, line_ + lead, std::strlen(line_ + lead) + 1);
    split();
}

void IniReader::split() {
    std::memset(key_, 0, sizeof key_);
    std::memset(number_, 0, sizeof number_);
    std::memset(value_, 0, sizeof value_);
    const char* eq = std::strchr(line_, '=');
    std::size_t keyLen = eq ? static_cast<std::size_t>(eq - line_) : std::strlen(line_);
    std::memcpy(key_, line_, keyLen);
    if (eq) {
        const char* v = eq + 1;
        while (*v == ' ') ++v;
        std::strcpy(value_, v);
    }
    // Trailing spaces and digits leave the key; the digits, in the order they
    // stood, are the key number ("Aka Match 12" -> "Aka Match", "12").
    char digits[128];
    std::size_t nd = 0;
    while (keyLen > 0 && (key_[keyLen - 1] == ' ' ||
                          (key_[keyLen - 1] >= '0' && key_[keyLen - 1] <= '9'))) {
        char c = key_[--keyLen];
        if (c != ' ') digits[nd++] = c;
        key_[keyLen] = '\0';
    }
    for (std::size_t i = 0; i < nd; ++i) number_[i] = digits[nd - 1 - i];
    std::size_t vl = std::strlen(value_);
    while (vl > 0 && value_[vl - 1] == ' ') value_[--vl] = '\0';
}

void IniReader::splitAtFirstSpace() {
    char* sp = std::strchr(key_, ' ');
    if (!sp) return;
    std::memset(number_, 0, sizeof number_);
    std::strcpy(number_, sp + 1);
    std::memset(sp, 0, sizeof key_ - static_cast<std::size_t>(sp - key_));
}

std::int32_t IniReader::keyIndex() const { return parseNumber(number_); }

bool IniReader::keyIs(std::string_view name) const {
    std::string_view k = key();
    return k.size() <= kMaxKey && number_[kMaxKey] == '\0' && equalsNoCase(k, name);
}

bool IniReader::keyIsExact(std::string_view name) const {
    std::string_view k = key();
    return k.size() <= kMaxKey && number_[kMaxKey] == '\0' && k == name;
}

bool IniReader::keyStartsWith(std::string_view prefix) const {
    std::string_view k = key();
    return k.size() <= kMaxKey && number_[kMaxKey] == '\0' && startsWithNoCase(k, prefix);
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
    lineNo_ = 0;
    in_.rewind();
    pos_ = len_ = 0;
    eof_ = false;
    std::memset(key_, 0, sizeof key_);
    for (;;) {
        if (eof_) return false;
        next();
        if (keyIs(header)) {
            next();
            return true;
        }
    }
}

}  // namespace ini
