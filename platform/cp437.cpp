/*
 * Converts between code page 437 bytes and Unicode or UTF-8, with one glyph table as the source of
 * every mapping. Two lookup tables are derived from it at compile time, one giving the UTF-8 form
 * of each byte from 80h up and one leading from a glyph back to its byte, and a static assertion
 * ties them together. The string functions size a buffer for the worst case, run one of the two
 * raw buffer converters and trim the result. Going to UTF-8 cannot fail; coming back stops at the
 * first character without a byte, and callers detect that by comparing the count read with the
 * input size.
 */
#include "platform/cp437.hpp"

#include <array>
#include <cstdio>
#include <cstring>
#include <langinfo.h>

namespace platform {

namespace {

// The screen glyphs of the 256 bytes. 0x00-0x1F and 0x7F are the PC's
// symbols for the control codes (0x18 and 0x19 are the arrows of the check
// list's key hints).
constexpr char32_t kGlyphs[256] = {
    U' ',    U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

// The UTF-8 form of the bytes 80h-FFh.
struct Utf8Form {
    std::uint8_t length;
    // Two-byte forms leave the last byte zero, so a converter can copy all three without looking
    // at the length first.
    char bytes[kUtf8PerByte];
};
constexpr std::array<Utf8Form, 128> kUtf8Forms = [] {
    std::array<Utf8Form, 128> t{};
    for (int c = 0x80; c < 256; ++c) {
        char32_t u = kGlyphs[c];
        Utf8Form& f = t[static_cast<std::size_t>(c - 0x80)];
        if (u < 0x800) {
            // Byte 81h is U+00FC: FCh >> 6 is 3, giving C3h, and the low six bits 3Ch give BCh.
            f = {2, {static_cast<char>(0xC0 | (u >> 6)), static_cast<char>(0x80 | (u & 0x3F)), 0}};
        } else {
            // Byte DBh is U+2588, which splits into 2h, 16h and 08h and so becomes E2h 96h 88h.
            f = {3, {static_cast<char>(0xE0 | (u >> 12)), static_cast<char>(0x80 | ((u >> 6) & 0x3F)),
                     static_cast<char>(0x80 | (u & 0x3F))}};
        }
    }
    return t;
}();

// Every glyph of 80h-FFh lies below U+2600 (the highest is the block
// U+25A0 of FEh); the byte of each such character, 0 for none.
constexpr char32_t kFromUnicodeEnd = 0x2600;
constexpr std::array<std::uint8_t, kFromUnicodeEnd> kFromUnicode = [] {
    std::array<std::uint8_t, kFromUnicodeEnd> t{};
    // If two bytes shared a glyph, the later one would overwrite the earlier here; the check below
    // turns that into a failed build.
    for (int c = 0x80; c < 256; ++c) t[kGlyphs[c]] = static_cast<std::uint8_t>(c);
    return t;
}();

constexpr bool glyphsFitAndDiffer() {
    for (int c = 0x80; c < 256; ++c) {
        // Has to come before the lookup in the next line, which would otherwise index past the
        // table.
        if (kGlyphs[c] < 0x80 || kGlyphs[c] >= kFromUnicodeEnd) return false;
        if (kFromUnicode[kGlyphs[c]] != c) return false;  // two bytes with one glyph
    }
    return true;
}
static_assert(glyphsFitAndDiffer());

// 0 can mean "none" because only bytes from 80h up are entered. ASCII therefore also yields 0, so
// callers must deal with it first. The symbols of 01h-1Fh and 7Fh are not found either: U+2191
// gives 0, not 18h.
std::uint8_t byteFor(char32_t u) { return u < kFromUnicodeEnd ? kFromUnicode[u] : 0; }

// The top bit of each of eight bytes; if none is set, the whole block is ASCII, whatever the
// machine's byte order.
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

}  // namespace

char32_t cp437Glyph(std::uint8_t c) { return kGlyphs[c]; }

std::optional<std::uint8_t> cp437FromUnicode(char32_t u) {
    // A typed NUL comes back as a present value 0, which is different from nullopt.
    if (u < 0x80) return static_cast<std::uint8_t>(u);
    if (std::uint8_t b = byteFor(u)) return b;
    return std::nullopt;
}

std::string cp437ToUtf8(std::string_view cp437) {
    std::string out(cp437.size() * kUtf8PerByte, '\0');
    out.resize(static_cast<std::size_t>(cp437TextToUtf8(cp437.data(), cp437.size(), out.data()) - out.data()));
    return out;
}

std::optional<std::string> utf8ToCp437(std::string_view utf8) {
    std::string out(utf8.size(), '\0');
    Utf8Stop s = utf8TextToCp437(utf8.data(), utf8.size(), out.data());
    // All or nothing: a text converted only in part is dropped, including one whose last character
    // is cut off.
    if (s.read != utf8.size()) return std::nullopt;
    out.resize(s.written);
    return out;
}

std::string LocaleText::shown(std::string_view cp437) const {
    return utf8 ? cp437ToUtf8(cp437) : std::string(cp437);
}

// Outside a UTF-8 locale this cannot fail. `fault` is written only on failure, so its old content
// survives a success.
std::optional<std::string> LocaleText::typed(std::string_view text, std::string* fault) const {
    if (!utf8) return std::string(text);
    std::string out(text.size(), '\0');
    Utf8Stop s = utf8TextToCp437(text.data(), text.size(), out.data());
    if (s.read == text.size()) {
        out.resize(s.written);
        return out;
    }
    if (fault) {
        const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + s.read;
        // The converter reports only where it stopped. Decoding again there, with at least one
        // byte left, separates a sound character that has no byte from broken UTF-8.
        Utf8Char c = decodeUtf8(p, text.size() - s.read);
        if (c.kind == Utf8Char::Kind::Ok) {
            *fault = std::string(text.substr(s.read, c.length));
        } else {
            fault->clear();
            char hex[8];
            // Shows the whole broken sequence: a text ending in E2h 98h gives "<E2><98>".
            for (std::size_t k = 0; k < c.length; ++k) {
                std::snprintf(hex, sizeof hex, "<%02X>", p[k]);
                *fault += hex;
            }
        }
    }
    return std::nullopt;
}

LocaleText LocaleText::ofProcess() {
    const char* set = ::nl_langinfo(CODESET);
    // An exact comparison: any other spelling of the name selects the pass-through of bytes.
    return LocaleText{set != nullptr && std::strcmp(set, "UTF-8") == 0};
}

// Reads p[0] unconditionally, so n must be at least 1.
Utf8Char decodeUtf8(const unsigned char* p, std::size_t n) {
    using K = Utf8Char::Kind;
    const unsigned char b = p[0];
    if (b < 0x80) return {K::Ok, 1, b};
    // The lead byte tells how many continuation bytes (10xxxxxx) follow.
    std::size_t more = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b >= 0xF0 && b <= 0xF7) ? 3 : 0;
    // A stray continuation byte or F8h-FFh: one byte long, so that a caller can go on at the next.
    if (more == 0) return {K::Invalid, 1, 0};
    // Keeps the payload bits of the lead: the mask is 1Fh, 0Fh or 07h for one, two or three
    // continuation bytes.
    char32_t u = b & (0x3F >> more);
    std::size_t k = 1;
    for (; k <= more && k < n && (p[k] & 0xC0) == 0x80; ++k) u = (u << 6) | (p[k] & 0x3F);
    const auto len = static_cast<std::uint8_t>(k);
    // Stopping at the end of input means Short, stopping at a byte that is no continuation means
    // Invalid. That byte is not counted, as it may begin the next character: E2h 41h is Invalid
    // with length 1.
    if (k <= more) return {k == n ? K::Short : K::Invalid, len, 0};
    // The shortest form only, and no surrogate halves or numbers beyond
    // the last plane.
    constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    // C0h 80h decodes to 0, below the least value 80h for two bytes, and is refused. Leads F5h-F7h
    // pass the test above and fail here, being beyond 10FFFFh.
    if (u < kLeast[more] || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) return {K::Invalid, len, 0};
    return {K::Ok, len, u};
}

char* cp437TextToUtf8(const char* in, std::size_t n, char* out) {
    std::size_t i = 0;
    while (i < n) {
        // ASCII eight bytes at a time: nearly all of an INI file.
        if (i + 8 <= n) {
            std::uint64_t v;
            // memcpy because the text may start at any alignment.
            std::memcpy(&v, in + i, sizeof v);
            if ((v & kHighBits) == 0) {
                std::memcpy(out, &v, sizeof v);
                out += 8;
                i += 8;
                continue;
            }
        }
        auto c = static_cast<unsigned char>(in[i++]);
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
        } else {
            const Utf8Form& f = kUtf8Forms[c - 0x80u];
            std::memcpy(out, f.bytes, kUtf8PerByte);  // room for the longest form is there
            // Advances by the true length only, so the padding of a two-byte form is overwritten
            // by the next character or lies beyond the returned end.
            out += f.length;
        }
    }
    return out;
}

Utf8Stop utf8TextToCp437(const char* in, std::size_t n, char* out) {
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    std::size_t i = 0, o = 0;
    while (i < n) {
        if (i + 8 <= n) {
            std::uint64_t v;
            std::memcpy(&v, p + i, sizeof v);
            if ((v & kHighBits) == 0) {
                // Output never overtakes input (o <= i), so eight bytes fit here whenever eight
                // were left to read.
                std::memcpy(out + o, &v, sizeof v);
                o += 8;
                i += 8;
                continue;
            }
        }
        if (p[i] < 0x80) {
            out[o++] = static_cast<char>(p[i++]);
            continue;
        }
        Utf8Char c = decodeUtf8(p + i, n - i);
        std::uint8_t b = c.kind == Utf8Char::Kind::Ok ? byteFor(c.code) : 0;
        // Leaves before i moves, so `read` is the index of the first byte of the character that
        // failed.
        if (b == 0) break;
        out[o++] = static_cast<char>(b);
        // C3h A9h is read as two bytes and written as the single byte 82h.
        i += c.length;
    }
    return {i, o};
}

}  // namespace platform
