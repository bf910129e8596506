#pragma once
// Code page 437, the character set of the processor's files, of the key
// texts in them and of the screens, and its UTF-8 form. One table of the 256
// glyphs serves the screens (what a byte looks like, which byte a typed
// character is) and the UTF-8 form of the INI file (bytes 00h-7Fh as they
// are, 80h-FFh as their glyphs: the mapping every iconv knows as CP437).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The glyph a screen shows for a byte (0 shows as a blank).
char32_t cp437Glyph(std::uint8_t c);
// The byte for a typed character: ASCII and control characters as they
// are, other characters through the code page; nullopt when it has none.
std::optional<std::uint8_t> cp437FromUnicode(char32_t u);
// Text typed into the screens, as a file name in UTF-8. Control
// characters stay what they are.
std::string cp437ToUtf8(std::string_view cp437);
// UTF-8 text (a path, a message) in code page 437; nullopt when a
// character has no place in it or the text is not UTF-8.
std::optional<std::string> utf8ToCp437(std::string_view utf8);

// The character set of the user's terminal and command line, as the locale
// says (nl_langinfo(CODESET) once setlocale() has read the environment). The
// processor's texts are code page 437; in a UTF-8 locale they are shown in
// their UTF-8 form and what the user types is taken in code page 437, with
// the one table above. In any other locale (C, POSIX) bytes pass as they are.
struct LocaleText {
    bool utf8 = false;
    // Code page 437 text as the terminal shows it.
    std::string shown(std::string_view cp437) const;
    // Text from the command line in code page 437; nullopt when it holds a
    // character code page 437 has no byte for, or bytes that are no UTF-8,
    // and `fault` (if given) then names the first of them ("☃", "<94>").
    std::optional<std::string> typed(std::string_view text, std::string* fault = nullptr) const;
    // The locale of the running process.
    static LocaleText ofProcess();
};

// One character at the start of UTF-8 bytes. Invalid: the bytes are no
// character (a continuation byte with no lead, a lead without its
// continuation bytes, an overlong form, a surrogate, a number beyond
// 10FFFFh); `length` then counts the bytes that belong to the broken
// sequence (at least 1). Short: the bytes begin a character that the end
// of the input cuts off.
struct Utf8Char {
    enum class Kind : std::uint8_t { Ok, Invalid, Short };
    Kind kind;
    std::uint8_t length;
    char32_t code;
};
Utf8Char decodeUtf8(const unsigned char* p, std::size_t n);

// Longest UTF-8 form of one code page 437 byte.
inline constexpr std::size_t kUtf8PerByte = 3;

// The UTF-8 form of n bytes of code page 437 text, written at out (room for
// kUtf8PerByte * n); returns the end.
char* cp437TextToUtf8(const char* in, std::size_t n, char* out);

// UTF-8 text in code page 437, written at out (room for n: the text never
// grows), up to the first character that is not UTF-8 or has no byte in
// the code page, or to a character cut off by the end of the input.
// `read` and `written` count what was converted; the caller looks at
// in[read] to tell why it stopped.
struct Utf8Stop {
    std::size_t read, written;
};
Utf8Stop utf8TextToCp437(const char* in, std::size_t n, char* out);

}  // namespace platform
