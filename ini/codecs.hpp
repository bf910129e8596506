#pragma once
// Value codecs: how every field of the processor's files is written after its
// key and read back from an imported value. Readers never fail: a malformed
// value gives a defined field value.
#include <array>
#include <cstddef>
#include <cstdint>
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
    void restart() { stored_ = 0; full_ = false; }

private:
    std::size_t m_;
    std::size_t stored_ = 0;
    bool full_ = false;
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

}  // namespace ini
