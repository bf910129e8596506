#pragma once
// The import side of the INI syntax: one significant line at a time, split
// into key, key number and value, with a line counter for the log.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.hpp"
#include "platform/fs.hpp"

namespace ini {

// A section header is "[name]", or for the platform variants of the
// archiver and external-program sections "[name (DOS)]" and "[name (OS/2)]".
enum class Variant { Plain, Dos, Os2 };
std::string headerText(std::string_view name, Variant v);

// Longest key and longest header that any section knows.
inline constexpr std::size_t kMaxKey = 49;

class IniReader {
public:
    // status: where the section search shows "Searching....[name]"; may be null.
    IniReader(platform::InFile& in, platform::Console* status);

    // Reads the next significant line: comment lines (";" in the first
    // column) and empty lines are skipped; at the end of the file the line
    // becomes the end marker "[".
    void next();
    // Cuts the key at its first space; the rest replaces the key number.
    void splitAtFirstSpace();
    // Positions the reader on the first line after the header; false when
    // the file has no such header.
    bool findSection(std::string_view name, Variant v);

    std::string_view line() const { return line_; }
    std::string_view key() const { return key_; }
    std::string_view keyNumber() const { return number_; }
    std::string_view value() const { return value_; }
    // The key number as a number (digits only; empty gives 0, wraps like
    // the number codec).
    std::int32_t keyIndex() const;
    std::uint32_t lineNumber() const { return lineNo_; }
    // True on a section header or the end marker: the section loop ends.
    bool atHeader() const { return key_[0] == '['; }
    bool atEnd() const { return eof_; }
    // The number of the first physical line met that was longer than a line
    // can be (125 characters and the line end): it was read in parts. 0
    // when there was none.
    std::uint32_t firstLongLine() const { return firstLongLine_; }

    // Key comparison without regard to ASCII letter case; a key longer than
    // any real key never matches.
    bool keyIs(std::string_view name) const;
    bool keyIsExact(std::string_view name) const;
    bool keyStartsWith(std::string_view prefix) const;

private:
    int getChar();
    bool readPhysical();
    void split();

    platform::InFile& in_;
    platform::Console* status_;
    // Input buffer; the reader never allocates per line.
    char buf_[65536];
    std::size_t pos_ = 0, len_ = 0;
    bool eof_ = false;

    // A physical line is at most 126 characters, as fgets into 127 bytes
    // reads it; the buffers hold one line, so none can overflow.
    char line_[128] = {};
    char key_[128] = {};
    char number_[128] = {};
    char value_[128] = {};
    // 32 bits: a large configuration has far more than 65,535 lines, and the
    // log must still name the right one.
    std::uint32_t lineNo_ = 0;
    std::uint32_t firstLongLine_ = 0;
};

}  // namespace ini
