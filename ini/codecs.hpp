#pragma once
// Value codecs: how every field of the processor's files is written after its
// key and read back from an imported value. Readers never fail: a malformed
// value gives a defined field value.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ini/bytes.hpp"

namespace ini {

// Number codec: white space, one sign, decimal digits up to the first other
// character; no digits give 0; digits beyond 32 bits wrap around.
std::int32_t parseNumber(std::string_view text);
// Length of the run of decimal digits at the start of text.
std::size_t digitRun(std::string_view text);

// Length-prefixed string of capacity n: a length byte, then n character
// bytes. The text written is at most `room` characters (never reading into
// the next field) and ends at a zero byte.
std::string_view lpsText(const std::uint8_t* field, std::size_t room);
// The string and export-system codecs work on at most this many characters
// of a value (a line is read whole, however long); the rest is not looked at.
inline constexpr std::size_t kWorkingText = 127;
// String codec reader: the first kWorkingText characters of the value,
// quotes removed (a leading one, then a trailing one), cut to n characters,
// the n + 1 bytes cleared, letters a-z upper-cased on request.
void parseString(std::string_view value, std::uint8_t* field, std::size_t n, bool upper);
// The text parseString would store, without a field.
std::string unquote(std::string_view value);

// Enumeration codec reader: the number after the first "(", 0 without one.
std::int32_t parseEnum(std::string_view value);
// Yes/no codec reader: the whole value equals "Yes" in any letter case.
bool parseYesNo(std::string_view value);
// Character codec reader: the first character, 0 for an empty value.
std::uint8_t parseChar(std::string_view value);

// Address codec.
std::string formatAddress(const Address& a);
// The same text into out, which has room for kAddressText characters;
// returns its length.
inline constexpr std::size_t kAddressText = 24;
std::size_t formatAddress(const Address& a, char* out);
Address parseAddress(std::string_view text);

// Export-system codec: an address followed by one flag byte.
struct ExportSystem {
    Address address;
    std::uint8_t flags = 0;
};
// The six flag characters, "---S--" for 00h and "SRPNPM" for FFh.
std::array<char, 6> exportFlagText(std::uint8_t flags);
// Reads entry from the first kWorkingText characters of value; the point is
// left as it was when they have no ".". Returns the number of surplus flag
// characters (position 6 and later), each of which the caller logs as a bad
// key.
int parseExportSystem(std::string_view value, ExportSystem& entry, std::uint8_t allowed);

// Number-set codec: 256 bits in 32 bytes, number n is bit n%8 of byte n/8.
using NumberSet = std::array<std::uint8_t, 32>;
std::string formatNumberSet(const std::uint8_t* set);
void parseNumberSet(std::string_view value, std::uint8_t* set);

// Hex-block codec: two hexadecimal digits per byte; -1 when invalid.
int parseHexPair(const char* two);

// Reading a byte block of m bytes over one or more lines of the same key:
// each line appends pairs until m bytes are stored; an invalid pair is
// reported (returns false) and closes the block.
class HexBlockReader {
public:
    explicit HexBlockReader(std::size_t m) : m_(m) {}
    bool full() const { return full_ || stored_ >= m_; }
    // Returns false when the line held an invalid pair.
    bool take(std::string_view value, std::uint8_t* dest);
    void restart() { stored_ = 0; full_ = false; passedOver_ = false; }
    // The last line taken held pairs past the block's m bytes (or came when
    // the block was full), which were passed over.
    bool passedOver() const { return passedOver_; }
    std::size_t size() const { return m_; }

private:
    std::size_t m_;
    std::size_t stored_ = 0;
    bool full_ = false;
    bool passedOver_ = false;
};

// Real codec: the processor's 6-byte real (exponent biased by 129, 39-bit
// fraction, sign in bit 7 of byte 5).
double decodeReal(const std::uint8_t* six);
void encodeReal(double v, std::uint8_t* six);
// Sign, digits, decimal point and exponent only; anything else ("inf",
// "nan", hexadecimal) is not a number and gives 0.0.
double parseReal(std::string_view value);
// "%.2f", independent of the locale.
std::string formatReal2(double v);

// ---- Stored as typed, or not ----
// Every reader above takes any text and stores something. Its judge says
// whether what it stores is what the text says, in one of the spellings the
// reader takes for it (letter case where it ignores case, quotes around a
// text, leading zeros, an enumeration given by its number alone), and when
// not, what is stored instead: the import itself goes on as it always has,
// but CHECK:, PLAN: and the import's result line tell the user.

// What a value became when it was not stored as typed: the rest of the
// warning after the quoted line ("Days=two weeks") or, when `keyOnly`, the
// quoted key ("SysOp": a long text is not repeated).
struct NotAsTyped {
    std::string says;  // "is stored as 0 (a number from 0 to 365)"
    bool keyOnly = false;
};
// Nullopt: stored as typed.
using Verdict = std::optional<NotAsTyped>;

// A number read by parseNumber and kept as `stored` by a field that holds
// lo..hi (with `zeroToo`: 0 as well, where 0 switches the setting off).
// Typed as stored: one sign at most, digits only (leading zeros are fine),
// and the number they make is the one kept.
Verdict judgeNumber(std::string_view value, std::int64_t stored, std::int64_t lo, std::int64_t hi,
                    bool zeroToo = false);
// The number the text says, when it is one (sign and digits, at least one
// digit, nothing after them but spaces); far too large numbers saturate.
std::optional<std::int64_t> typedNumber(std::string_view value);
// "Yes" or "No" in any letter case; anything else is stored as No.
Verdict judgeYesNo(std::string_view value);
// A text kept by parseString in a field of n characters: cut or not.
// passedOver: characters of the line after the value the reader kept (a
// line longer than any field), which the message counts.
Verdict judgeString(std::string_view value, std::size_t n, std::uint64_t passedOver = 0);
// One character at most (an empty value stores 0, as an export writes it).
Verdict judgeChar(std::string_view value);
// "zone:net/node" or "zone:net/node.point", each part up to 65535, or an
// empty value.
Verdict judgeAddress(std::string_view value);
// An address as above, then optionally spaces and up to six flag
// characters, each its position's letter (in either case) or "-", and a
// letter only where `allowed` keeps its flag. `stored` is what
// parseExportSystem made of it. Surplus flag characters are logged as bad
// keys by the caller; they are not judged again here.
Verdict judgeExportSystem(std::string_view value, const ExportSystem& stored, std::uint8_t allowed);
// Numbers from 0 to 255 and ranges "low..high" (low not above high),
// separated by ",", nothing else.
Verdict judgeNumberSet(std::string_view value, const std::uint8_t* stored);
// A decimal number that parseReal takes whole, inside lo..hi; `stored` is
// the 6-byte real kept.
Verdict judgeReal(std::string_view value, const std::uint8_t* stored, double lo, double hi);
// A hex block given more bytes than it holds: the rest is passed over.
NotAsTyped hexSurplus(std::size_t m);

// At most this many characters of a value are repeated in a message; a
// longer one is shown cut, with its length.
inline constexpr std::size_t kShownValue = 60;
// The first kShownValue characters and "...", when the value is longer;
// `length` is its whole length (a line the reader cut is longer than the
// text it kept).
std::string shownValue(std::string_view value, std::uint64_t length);
// The address as stored, zone 0 included ("0:0/0"): what a message names.
std::string storedAddress(const Address& a);

}  // namespace ini
