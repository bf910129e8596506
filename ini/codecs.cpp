/*
 * Turns the text of INI values into the bytes of record fields and back, and tells how far a
 * stored field differs from what was typed. The parse functions accept any text and report no
 * error: a missing number becomes 0, and surplus text is cut or ignored. Most judge functions
 * therefore read the same text again by strict rules, and return nothing when it was stored as
 * typed, or else words for a message. A parser and its judge must change together, or the messages
 * stop matching what is stored. HexBlockReader alone keeps state from one call to the next; the
 * rest work on their arguments.
 */
#include "ini/codecs.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ini/text.hpp"

namespace ini {
namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

// Reads blanks, one sign and then digits, and stops at the first other character, so "12abc" gives
// 12 and text without digits gives 0.
std::int32_t parseNumber(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size() && isSpace(t[i])) ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    // Unsigned arithmetic lets a long number wrap modulo 2^32 without undefined behaviour:
    // "4294967297" gives 1. typedNumber is what notices the difference.
    std::uint32_t v = 0;
    while (i < t.size() && isDigit(t[i])) v = v * 10u + static_cast<std::uint32_t>(t[i++] - '0');
    if (neg) v = 0u - v;
    return static_cast<std::int32_t>(v);
}

// Counts digits only, without the blanks and sign that parseNumber skips. Callers use it to step
// over a number they have just read.
std::size_t digitRun(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size() && isDigit(t[i])) ++i;
    return i;
}

// The returned view points into the field, so it lasts only as long as those bytes stay unchanged.
std::string_view lpsText(const std::uint8_t* field, std::size_t room) {
    // A length byte larger than the field is held to room, so that the scan stays inside the
    // field.
    std::size_t n = field[0] < room ? field[0] : room;
    auto chars = reinterpret_cast<const char*>(field + 1);
    // Text also ends at a zero byte, even when the length byte counts further.
    const void* zero = std::memchr(chars, 0, n);
    if (zero) n = static_cast<std::size_t>(static_cast<const char*>(zero) - chars);
    return {chars, n};
}

// A closing quote goes only if there was an opening one: abc" stays whole, while "abc loses its
// first character. A lone quote gives an empty string.
std::string unquote(std::string_view v) {
    if (!v.empty() && v.front() == '"') {
        v.remove_prefix(1);
        if (!v.empty() && v.back() == '"') v.remove_suffix(1);
    }
    return std::string(v);
}

// Stores a length byte and then the characters, so the field needs n + 1 bytes and n must fit in a
// byte.
void parseString(std::string_view value, std::uint8_t* field, std::size_t n, bool upper) {
    // The cut to the working length comes before the quotes are removed, so a closing quote beyond
    // it is never seen. judgeString counts in the same order.
    std::string t = unquote(value.substr(0, std::min<std::size_t>(value.size(), kWorkingText)));
    if (t.size() > n) t.resize(n);
    // The whole field is cleared first, so that no tail of a longer earlier text stays behind the
    // new one.
    std::memset(field, 0, n + 1);
    if (upper)
        for (char& c : t)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    field[0] = static_cast<std::uint8_t>(t.size());
    std::memcpy(field + 1, t.data(), t.size());
}

// Only the number after the first bracket counts, and the words before it are not checked: "Hold
// (1)" gives 1, and "Hold" gives 0.
std::int32_t parseEnum(std::string_view value) {
    auto p = value.find('(');
    if (p == std::string_view::npos) return 0;
    return parseNumber(value.substr(p + 1));
}

// Setting bit 0x20 folds the ASCII letters to lower case. Every text other than a three-letter yes
// means No, blanks around it included.
bool parseYesNo(std::string_view value) {
    return value.size() == 3 && (value[0] | 0x20) == 'y' && (value[1] | 0x20) == 'e' &&
           (value[2] | 0x20) == 's';
}

std::uint8_t parseChar(std::string_view value) {
    return value.empty() ? 0 : static_cast<std::uint8_t>(value[0]);
}

// Writes no terminating zero; the result is the length. The longest text is 23 characters, four
// parts of five digits and three separators, and out must have room for it.
std::size_t formatAddress(const Address& a, char* out) {
    // "%u:%u/%u", then ".%u" when there is a point; nothing for zone 0.
    if (a.zone == 0) return 0;
    char* p = std::to_chars(out, out + 5, a.zone).ptr;
    *p++ = ':';
    p = std::to_chars(p, p + 5, a.net).ptr;
    *p++ = '/';
    p = std::to_chars(p, p + 5, a.node).ptr;
    if (a.point != 0) {
        *p++ = '.';
        p = std::to_chars(p, p + 5, a.point).ptr;
    }
    return static_cast<std::size_t>(p - out);
}

std::string formatAddress(const Address& a) {
    char buf[kAddressText];
    return std::string(buf, formatAddress(a, buf));
}

// Walks through the text by position: in "2:280/1.1" the parts start at 0, 2, 6 and 8. Parts that
// are missing stay 0, and each number is cut to its low 16 bits, so 65537 becomes 1.
Address parseAddress(std::string_view t) {
    Address a;
    if (t.empty()) return a;
    std::uint16_t* parts[3] = {&a.zone, &a.net, &a.node};
    std::size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        std::string_view rest = pos < t.size() ? t.substr(pos) : std::string_view{};
        *parts[i] = static_cast<std::uint16_t>(parseNumber(rest));
        pos += digitRun(rest);
        // Any one character separates the parts; only the node needs the
        // text to go on before the point is read.
        if (i < 2) ++pos;
    }
    if (pos < t.size()) {
        ++pos;
        a.point = static_cast<std::uint16_t>(parseNumber(pos < t.size() ? t.substr(pos) : ""));
    }
    return a;
}

// The order of the letters is not the order of the bits: 0x08 is the third letter and 0x04 the
// fifth. For example, 0x21 gives "S--H--". The array has no terminating zero.
std::array<char, 6> exportFlagText(std::uint8_t f) {
    std::array<char, 6> t{};
    t[0] = (f & 0x01) ? 'S' : '-';
    t[1] = (f & 0x02) ? 'R' : '-';
    t[2] = (f & 0x08) ? 'P' : '-';
    // The routing bits share one letter, so if several are set, N wins over H and H over C. The S
    // here means none of them, unlike the S in the first place.
    t[3] = (f & 0x10) ? 'N' : (f & 0x20) ? 'H' : (f & 0x40) ? 'C' : 'S';
    t[4] = (f & 0x04) ? 'P' : '-';
    t[5] = (f & 0x80) ? 'M' : '-';
    return t;
}

// Returns the number of characters after the six flag places. The flags are read by place, so a
// dash is needed to keep a later letter in its column.
int parseExportSystem(std::string_view v, ExportSystem& e, std::uint8_t allowed) {
    // Like the string codec, the codec works on at most 127 characters of
    // the value: a line of any length gives at most 113 surplus characters
    // to log, not one log line for every character of a huge line.
    v = v.substr(0, std::min<std::size_t>(v.size(), kWorkingText));
    // Gives the text after the first c, or nothing, which parseNumber then reads as 0. Each part
    // is found by its own separator, not by walking on from the part before.
    auto after = [&](char c) -> std::string_view {
        auto p = v.find(c);
        return p == std::string_view::npos ? std::string_view{} : v.substr(p + 1);
    };
    e.address.zone = static_cast<std::uint16_t>(parseNumber(v));
    e.address.net = static_cast<std::uint16_t>(parseNumber(after(':')));
    e.address.node = static_cast<std::uint16_t>(parseNumber(after('/')));
    // Without a dot the point is not written, and e keeps the one it came with.
    if (v.find('.') != std::string_view::npos)
        e.address.point = static_cast<std::uint16_t>(parseNumber(after('.')));
    std::uint8_t flags = 0;
    int surplus = 0;
    auto sp = v.find(' ');
    if (sp != std::string_view::npos) {
        std::size_t i = sp;
        while (i < v.size() && v[i] == ' ') ++i;
        for (std::size_t pos = 0; i < v.size(); ++i, ++pos) {
            // Clearing 0x20 also turns a dash into 0x0D, which matches no letter, so it takes up
            // its place and sets nothing.
            char c = static_cast<char>(v[i] & ~0x20);  // letters in either case
            switch (pos) {
            case 0: if (c == 'S') flags |= 0x01; break;
            case 1: if (c == 'R') flags |= 0x02; break;
            case 2: if (c == 'P') flags |= 0x08; break;
            case 3:
                if (c == 'N') flags |= 0x10;
                else if (c == 'H') flags |= 0x20;
                else if (c == 'C') flags |= 0x40;
                break;
            case 4: if (c == 'P') flags |= 0x04; break;
            case 5: if (c == 'M') flags |= 0x80; break;
            default: ++surplus; break;
            }
        }
    }
    // Flags that the section does not keep are dropped here without a sign; judgeExportSystem
    // reports them when given the same mask.
    e.flags = flags & allowed;
    return surplus;
}

// The set is 32 bytes with number n at bit n & 7 of byte n >> 3. Two neighbours are written with a
// comma and three or more as a range, so 1, 2, 3 and 5 give "1..3,5".
std::string formatNumberSet(const std::uint8_t* set) {
    std::string out;
    auto has = [&](int n) { return (set[n >> 3] >> (n & 7)) & 1; };
    char buf[16];
    for (int n = 0; n < 256;) {
        if (!has(n)) {
            ++n;
            continue;
        }
        int last = n;
        while (last + 1 < 256 && has(last + 1)) ++last;
        if (!out.empty()) out += ',';
        int len;
        if (last == n) len = std::snprintf(buf, sizeof buf, "%d", n);
        else if (last == n + 1) len = std::snprintf(buf, sizeof buf, "%d,%d", n, last);
        else len = std::snprintf(buf, sizeof buf, "%d..%d", n, last);
        out.append(buf, static_cast<std::size_t>(len));
        n = last + 1;
    }
    return out;
}

void parseNumberSet(std::string_view v, std::uint8_t* set) {
    std::memset(set, 0, 32);
    std::size_t i = 0;
    auto number = [&]() {
        std::string_view rest = i < v.size() ? v.substr(i) : std::string_view{};
        // The cut to 16 bits comes before the limit of 255: 300 becomes 255, but 65536 becomes 0.
        auto n = static_cast<std::uint16_t>(parseNumber(rest));
        i += digitRun(rest);
        return n > 255 ? 255 : n;
    };
    while (i < v.size()) {
        // Each pass moves i on by at least one, over a comma or over two characters, so the loop
        // ends on any text.
        unsigned low = number();
        unsigned high = low;
        if (i >= v.size() || v[i] == ',') {
            if (i < v.size()) ++i;
        } else {
            // Anything but a comma after a number is taken for the two dots. This may move i past
            // the end, which number() allows for by reading an empty text as 0.
            i += 2;  // over the ".."
            high = number();
            if (i < v.size() && v[i] == ',') ++i;
        }
        // A range typed backwards, such as 5..3, sets nothing.
        for (unsigned n = low; n <= high; ++n)
            set[n >> 3] = static_cast<std::uint8_t>(set[n >> 3] | (1u << (n & 7)));
    }
}

namespace {

// The value of each byte as a hex digit, -1 for the others: the hex lines
// of a record are most of an import's bytes.
constexpr std::array<std::int8_t, 256> kHexDigit = [] {
    std::array<std::int8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        t[c] = -1;
        if (c >= '0' && c <= '9') t[c] = static_cast<std::int8_t>(c - '0');
        if (c >= 'A' && c <= 'F') t[c] = static_cast<std::int8_t>(c - 'A' + 10);
        if (c >= 'a' && c <= 'f') t[c] = static_cast<std::int8_t>(c - 'a' + 10);
    }
    return t;
}();

// The cast keeps a character above 127 from becoming a negative index. As -1 has its sign bit set,
// one invalid digit is enough to make hi | lo negative.
int hexPair(char high, char low) {
    const int hi = kHexDigit[static_cast<unsigned char>(high)], lo = kHexDigit[static_cast<unsigned char>(low)];
    return (hi | lo) < 0 ? -1 : hi * 16 + lo;
}

}  // namespace

// Reads two characters without a length to check, so the caller must have both.
int parseHexPair(const char* two) { return hexPair(two[0], two[1]); }

// Fills one block from several values: stored_ runs on between calls, so dest must be the start of
// the block each time. False is returned once, for the invalid pair that closes the block; pairs
// stored before it stay in dest.
bool HexBlockReader::take(std::string_view value, std::uint8_t* dest) {
    passedOver_ = false;
    if (full()) {
        // A block closed by an invalid pair was logged already.
        passedOver_ = !full_ && !value.empty();
        return true;
    }
    std::size_t i = 0;
    for (; i < value.size() && stored_ < m_; i += 2) {
        // An odd last digit is paired with a zero character, which is no hex digit, so it closes
        // the block as an invalid pair.
        int b = hexPair(value[i], i + 1 < value.size() ? value[i + 1] : '\0');
        if (b < 0) {
            full_ = true;
            return false;
        }
        dest[stored_++] = static_cast<std::uint8_t>(b);
    }
    // Text is left here only when the block reached m_ bytes before the value ended.
    passedOver_ = i < value.size();
    return true;
}

// The six bytes are an exponent with bias 129, then 39 bits of fraction from low to high, with the
// sign in the top bit of the last byte. 1.25 is 81 00 00 00 00 20 in hex. Exponent byte 0 means
// zero whatever the other bytes hold.
double decodeReal(const std::uint8_t* r) {
    if (r[0] == 0) return 0.0;
    std::uint64_t frac = 0;
    for (int i = 5; i >= 1; --i) frac = (frac << 8) | r[i];
    std::uint64_t sign = (frac >> 39) & 1;
    frac &= (std::uint64_t{1} << 39) - 1;
    std::uint64_t exp = static_cast<std::uint64_t>(r[0]) - 129 + 1023;
    // The 39 fraction bits move up 13 places to fill the 52 of a double, so no precision is lost
    // in this direction.
    std::uint64_t bits = (sign << 63) | (exp << 52) | (frac << 13);
    return std::bit_cast<double>(bits);
}

// The lower 13 fraction bits are dropped, not rounded. The exponent must fit its one byte, so
// apart from zero the magnitude has to be from 2^-128 to below 2^127; judgeReal takes its limits
// from the caller.
void encodeReal(double v, std::uint8_t* r) {
    std::memset(r, 0, 6);
    std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    std::uint64_t exp = (bits >> 52) & 0x7FF;
    // Zero, and numbers too small for a normal double, are stored as 0.
    if (exp == 0) return;
    std::uint64_t sign = bits >> 63;
    std::uint64_t frac = (bits & ((std::uint64_t{1} << 52) - 1)) >> 13;
    r[0] = static_cast<std::uint8_t>(static_cast<std::int64_t>(exp) - 1023 + 129);
    std::uint64_t packed = frac | (sign << 39);
    for (int i = 1; i <= 5; ++i) {
        r[i] = static_cast<std::uint8_t>(packed);
        packed >>= 8;
    }
}

// Finds the longest leading decimal number and ignores what follows. Text such as "inf" or "0x10"
// never reaches strtod as such: the first gives 0 for want of digits, the second only its leading
// 0.
double parseReal(std::string_view v) {
    std::size_t i = 0;
    while (i < v.size() && isSpace(v[i])) ++i;
    std::size_t start = i;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
    std::size_t intDigits = digitRun(v.substr(i));
    i += intDigits;
    std::size_t fracDigits = 0;
    if (i < v.size() && v[i] == '.') {
        fracDigits = digitRun(v.substr(i + 1));
        i += 1 + fracDigits;
    }
    if (intDigits + fracDigits == 0) return 0.0;
    if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < v.size() && (v[j] == '+' || v[j] == '-')) ++j;
        std::size_t expDigits = digitRun(v.substr(j));
        // An e without digits after it is not part of the number, so "5e" is read as 5.
        if (expDigits) i = j + expDigits;
    }
    // The text is known to be a plain decimal number now; strtod does the
    // correctly rounded conversion (overflow gives HUGE_VAL, underflow 0).
    std::string num(v.substr(start, i - start));
    return std::strtod(num.c_str(), nullptr);
}

std::string formatReal2(double v) {
    // The largest double has 309 digits before the point, so with sign, point and two decimals it
    // still fits.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    if (res.ec != std::errc()) return "0.00";
    return std::string(buf, res.ptr);
}

// ---- judges ----

namespace {

std::string_view trimmed(std::string_view v) {
    while (!v.empty() && isSpace(v.front())) v.remove_prefix(1);
    while (!v.empty() && isSpace(v.back())) v.remove_suffix(1);
    return v;
}

// Builds the words shared by most judges, such as "is stored as 0 (a number from 1 to 9)".
NotAsTyped storedAs(std::string what, std::string_view why = {}) {
    NotAsTyped n{"is stored as " + std::move(what)};
    if (!why.empty()) {
        n.says += " (";
        n.says += why;
        n.says += ')';
    }
    return n;
}

// Digits at i, at most five, up to 65535: one part of an address.
bool addressPart(std::string_view v, std::size_t& i) {
    const std::size_t n = digitRun(v.substr(i));
    if (n == 0) return false;
    std::uint32_t x = 0;
    for (std::size_t k = 0; k < n; ++k) {
        x = x * 10u + static_cast<std::uint32_t>(v[i + k] - '0');
        // Testing after every digit keeps x from wrapping however long the run is. i moves only
        // when the whole part is valid.
        if (x > 65535) return false;
    }
    i += n;
    return true;
}

// "zone:net/node" with an optional ".point", from i; i ends after it.
bool addressSyntax(std::string_view v, std::size_t& i) {
    // The length is tested before v[i++], so i never passes the end and the substr calls stay in
    // range. After a false result i may be anywhere.
    if (!addressPart(v, i) || i >= v.size() || v[i++] != ':') return false;
    if (!addressPart(v, i) || i >= v.size() || v[i++] != '/') return false;
    if (!addressPart(v, i)) return false;
    if (i < v.size() && v[i] == '.') {
        ++i;
        if (!addressPart(v, i)) return false;
    }
    return true;
}

}  // namespace

// Stricter than parseNumber: apart from blanks at the ends, the whole text must be one number, or
// there is no result.
std::optional<std::int64_t> typedNumber(std::string_view v) {
    v = trimmed(v);
    std::size_t i = 0;
    bool neg = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) neg = v[i++] == '-';
    const std::size_t n = digitRun(v.substr(i));
    if (n == 0 || i + n != v.size()) return std::nullopt;
    std::int64_t x = 0;
    // Stopping at 2^40 keeps x from overflowing. A number that long comes out inexact, but still
    // far from any 32-bit value it is compared with.
    constexpr std::int64_t kFar = std::int64_t{1} << 40;  // beyond any field
    for (std::size_t k = i; k < v.size() && x < kFar; ++k) x = x * 10 + (v[k] - '0');
    return neg ? -x : x;
}

// The limits only word the message; the test is whether the typed number equals the stored one.
// That catches both clamping and wrapping.
Verdict judgeNumber(std::string_view value, std::int64_t stored, std::int64_t lo, std::int64_t hi, bool zeroToo) {
    if (const auto typed = typedNumber(value); typed && *typed == stored) return std::nullopt;
    std::string range = (zeroToo ? "0 or a number from " : "a number from ") + std::to_string(lo) + " to " +
                        std::to_string(hi);
    return storedAs(std::to_string(stored), range);
}

Verdict judgeYesNo(std::string_view value) {
    if (equalsNoCase(value, "yes") || equalsNoCase(value, "no")) return std::nullopt;
    return storedAs("No", "Yes or No");
}

// passedOver counts characters of the value that are not in the view, so that the message gives
// the full length. With n = 35, a value of 40 letters "is 40 characters; the first 35 are stored".
Verdict judgeString(std::string_view value, std::size_t n, std::uint64_t passedOver) {
    // As parseString takes it: the working text, unquoted, cut to n.
    const std::string_view w = value.substr(0, std::min(value.size(), kWorkingText));
    std::size_t unquoted = w.size();
    if (unquoted > 0 && w.front() == '"') unquoted -= w.size() >= 2 && w.back() == '"' ? 2 : 1;
    const std::size_t kept = std::min(unquoted, n);
    std::uint64_t typed = value.size();
    // If characters were passed over, the last one in view is not the end of the value, so a quote
    // there is not taken as the closing one.
    if (typed > 0 && value.front() == '"') typed -= passedOver == 0 && value.size() >= 2 && value.back() == '"' ? 2 : 1;
    typed += passedOver;
    if (kept >= typed) return std::nullopt;
    NotAsTyped v{"is " + std::to_string(typed) + " characters; ", true};
    v.says += kept == 0 ? std::string("none is stored")
              : kept == 1 ? std::string("the first is stored")
                          : "the first " + std::to_string(kept) + " are stored";
    return v;
}

Verdict judgeChar(std::string_view value) {
    if (value.size() <= 1) return std::nullopt;
    return storedAs(std::string(1, value[0]), "one character");
}

// Unlike formatAddress it also writes zone 0, so a message about an unreadable address can show
// "0:0/0" and not a blank.
std::string storedAddress(const Address& a) {
    std::string t = std::to_string(a.zone);
    t += ':';
    t += std::to_string(a.net);
    t += '/';
    t += std::to_string(a.node);
    if (a.point) {
        t += '.';
        t += std::to_string(a.point);
    }
    return t;
}

// An empty value is accepted as an empty address. Otherwise the syntax must reach exactly to the
// end of the text.
Verdict judgeAddress(std::string_view value) {
    std::size_t i = 0;
    if (value.empty() || (addressSyntax(value, i) && i == value.size())) return std::nullopt;
    return storedAs(storedAddress(parseAddress(value)), "an address zone:net/node or zone:net/node.point");
}

Verdict judgeExportSystem(std::string_view value, const ExportSystem& stored, std::uint8_t allowed) {
    const std::string_view v = value.substr(0, std::min(value.size(), kWorkingText));
    // A value beyond the working length was cut by parseExportSystem, so it cannot count as stored
    // in full.
    bool ok = value.size() <= kWorkingText;
    std::size_t i = 0;
    ok = ok && addressSyntax(v, i);
    if (ok && i < v.size()) {
        ok = v[i] == ' ';
        while (i < v.size() && v[i] == ' ') ++i;
        // Position 3 is the routing letter: "S" (or "-") for none.
        static constexpr char kLetters[6] = {'S', 'R', 'P', 0, 'P', 'M'};
        // Letters and bits follow the places in parseExportSystem and exportFlagText; a change in
        // one must be made in all three.
        static constexpr std::uint8_t kBits[6] = {0x01, 0x02, 0x08, 0, 0x04, 0x80};
        for (std::size_t pos = 0; ok && i < v.size() && pos < 6; ++pos, ++i) {
            const char c = asciiUpper(v[i]);
            if (c == '-') continue;
            std::uint8_t bit = kBits[pos];
            // 0xFF marks the routing letter S, which is valid but has no bit to look up in
            // allowed. 0 marks a letter that does not belong in this place.
            if (pos == 3) bit = c == 'N' ? 0x10 : c == 'H' ? 0x20 : c == 'C' ? 0x40 : c == 'S' ? 0xFF : 0;
            else if (c != kLetters[pos]) bit = 0;
            // A flag the section does not keep is not stored as typed.
            ok = bit == 0xFF || (bit != 0 && (bit & allowed) != 0);
        }
        // Further characters are logged as bad keys.
    }
    if (ok) return std::nullopt;
    const auto flags = exportFlagText(stored.flags);
    return storedAs(storedAddress(stored.address) + " " + std::string(flags.data(), flags.size()),
                    "an address, then the flags as S R P N|H|C P M or -");
}

// Accepts only what parseNumberSet stores unchanged: numbers up to 255, ranges that do not run
// backwards, and single commas with a number after each. An empty value is a valid empty set.
Verdict judgeNumberSet(std::string_view value, const std::uint8_t* stored) {
    std::size_t i = 0;
    bool ok = true;
    auto number = [&](unsigned& n) {
        const std::size_t d = digitRun(value.substr(i));
        if (d == 0) return false;
        n = 0;
        for (std::size_t k = 0; k < d; ++k)
            if ((n = n * 10u + static_cast<unsigned>(value[i + k] - '0')) > 255) return false;
        i += d;
        return true;
    };
    while (ok && i < value.size()) {
        unsigned low = 0, high = 0;
        ok = number(low);
        if (ok && value.substr(i).starts_with("..")) {
            i += 2;
            ok = number(high) && low <= high;
        }
        if (ok && i < value.size()) ok = value[i++] == ',' && i < value.size();
    }
    if (ok) return std::nullopt;
    const std::string set = formatNumberSet(stored);
    return storedAs(set.empty() ? std::string("no number") : set, "numbers from 0 to 255 and ranges, as 1..3,5");
}

// Follows the grammar of parseReal but asks that it cover the whole text. The stored bytes only
// serve the message, so the precision lost in encodeReal is not reported.
Verdict judgeReal(std::string_view value, const std::uint8_t* stored, double lo, double hi) {
    // The whole text is a decimal number, and the number is inside the range.
    const std::string_view t = trimmed(value);
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t digits = digitRun(t.substr(i));
    i += digits;
    if (i < t.size() && t[i] == '.') {
        const std::size_t f = digitRun(t.substr(i + 1));
        digits += f;
        i += 1 + f;
    }
    if (digits > 0 && i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
        if (const std::size_t e = digitRun(t.substr(j)); e > 0) i = j + e;
    }
    const double d = parseReal(t);
    // An overflow in parseReal gives infinity, which fails the upper limit here like any other
    // number that is too large.
    if (digits > 0 && i == t.size() && d >= lo && d <= hi) return std::nullopt;
    return storedAs(formatReal2(decodeReal(stored)), "a number from " + formatReal2(lo) + " to " + formatReal2(hi));
}

NotAsTyped hexSurplus(std::size_t m) {
    return {"is given more than its " + std::to_string(m) + " bytes; the rest is not stored", true};
}

// length is that of the whole value and may exceed the view, so a short view of a long value is
// also marked as cut and shown with its full length.
std::string shownValue(std::string_view value, std::uint64_t length) {
    if (length <= kShownValue && value.size() <= kShownValue) return std::string(value);
    std::string t(value.substr(0, std::min(value.size(), kShownValue)));
    t += "... (" + std::to_string(length) + " characters)";
    return t;
}

}  // namespace ini
