#pragma once
// The import side of the INI syntax: one significant line at a time, split
// into key, key number and value, with a line counter for the log.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ini/text.hpp"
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
    // column) and empty lines are skipped; at the end of the text the line
    // becomes the end marker "[".
    //
    // The text: a physical line is read up to its line end (LF, CR LF, or a
    // CR that is the last character of the text); the last line needs no
    // line end. Of a line longer than kMaxLine bytes only the first kMaxLine
    // are kept (its key and more of its value than any section can use);
    // the rest is passed over and counted (cutLines()). A Ctrl-Z (1Ah) at the start of a line
    // ends the text, as in DOS text files: nothing after it is read; so do
    // Ctrl-Zs that are the file's last bytes. Inside a line it is text like
    // any other (a field may hold one). A UTF-8 byte-order mark (EF BB BF)
    // at the very start of the file is passed over; anywhere else it is
    // text like any other.
    void next();
    // Cuts the key at its first space; the rest replaces the key number.
    void splitAtFirstSpace();
    // Positions the reader on the first line after the header; false when
    // the file has no such header.
    bool findSection(std::string_view name, Variant v);

    // For a section read by another reader of the same file (an import's
    // sections on several threads): where the lines after the header that
    // findSection() found begin (the file offset after the header line, and
    // that line's number)...
    struct Start {
        std::uint64_t at = 0;
        std::uint32_t line = 0;
    };
    Start sectionStart() const { return start_; }
    // ...where that other reader begins, so that its current line is the
    // one this reader had after the search, with the same number...
    void startAt(Start start);
    // ...and how this reader passes over the section meanwhile: to the next
    // header (or the end marker), where reading the section would stop,
    // without splitting the lines in between. Lines longer than kMaxLine
    // passed over here are not always counted in cutLines().
    void skipToHeader();
    // Where the section searches show their "Searching....[name]" from now on.
    void statusTo(platform::Console* status) { status_ = status; }

    std::string_view line() const { return {line_, lineLen_}; }
    std::string_view key() const { return {key_, keyLen_}; }
    std::string_view keyNumber() const { return {number_, numberLen_}; }
    std::string_view value() const { return {value_, valueLen_}; }
    // The key number as a number (digits only; empty gives 0, wraps like
    // the number codec).
    std::int32_t keyIndex() const;
    // The physical line the current line is, counted from 1 at the top of
    // the file (comment and empty lines and lines passed over by a search
    // count alike). 32 bits: up to 4,294,967,295 lines.
    std::uint32_t lineNumber() const { return lineNo_; }
    // True on a section header or the end marker: the section loop ends.
    bool atHeader() const { return keyLen_ > 0 && key_[0] == '['; }
    bool atEnd() const { return eof_; }

    // Key comparison without regard to ASCII letter case; a key longer than
    // any real key never matches. Every line of a section meets a chain of
    // these, so the length decides most of them at once.
    bool keyIs(std::string_view name) const;
    bool keyIsExact(std::string_view name) const {
        return keyLen_ == name.size() && searchable() && key() == name;
    }
    bool keyStartsWith(std::string_view prefix) const;

    // The longest part of a line that is kept.
    static constexpr std::size_t kMaxLine = 32768;
    // Lines cut to kMaxLine so far, and the bytes passed over.
    std::uint64_t cutLines() const { return cutLines_; }
    std::uint64_t cutBytes() const { return cutBytes_; }
    // Of the current line, the bytes passed over after its first kMaxLine
    // (0 for a line kept whole): a message that names a long value gives its
    // whole length.
    std::uint64_t passedOver() const { return lineCut_; }

private:
    std::size_t cutLine();
    void cutHere(const char* t, std::size_t& n);
    void noteCut(std::uint64_t start, std::uint64_t passedOver);
    bool more();
    template <bool full>
    bool readPhysical(const char*& t, std::size_t& n);
    template <bool full>
    bool readAcross(const char*& t, std::size_t& n);
    void take(const char* t, std::size_t n);
    void nextHeaderLine();
    void enterSection();
    void skipPlainLines();
    void split(const char* text, std::size_t n, std::size_t eq);
    // Within reach of a search: neither the key nor its number is longer
    // than any key or header can be.
    bool searchable() const { return keyLen_ <= kMaxKey && numberLen_ <= kMaxKey; }
    std::uint64_t offset() const { return bufAt_ + pos_; }
    // Puts the reader where reading from the top would be after `line`
    // physical lines, which end at byte `at`. False when the file cannot be
    // positioned there.
    bool jump(std::uint64_t at, std::uint32_t line);
    void noteLine();
    void dropIndex();

    platform::InFile& in_;
    platform::Console* status_;
    // Input buffer: 64 KiB, twice the longest part of a line that is kept,
    // so the line being read always fits; the reader never allocates per
    // line. kSlack bytes more than are ever read into it, so that a scan may
    // look at a whole word (of 8 or 16 bytes) beyond the end of the data.
    static constexpr std::size_t kBuffer = 65536;
    static constexpr std::size_t kSlack = 16;
    std::unique_ptr<char[]> buf_;
    std::uint64_t bufAt_ = 0;  // file offset of buf_[0]
    std::size_t pos_ = 0, len_ = 0;
    // No text after the buffer's data: the file ended, could not be read,
    // or a Ctrl-Z ended the text.
    bool textEnd_ = false;
    // The next read is the first one from the top of the file, where a
    // byte-order mark may stand.
    bool atTop_ = true;
    // The byte before the buffer's new data: a Ctrl-Z after a line feed
    // ends the text.
    char lastByte_ = '\n';
    // The end marker is the current line.
    bool eof_ = false;

    // The current line and its parts point into the input buffer (or, for
    // the end marker, to a constant); they stay valid until the next line is
    // read.
    std::string digits_;  // a key number whose digits stood apart
    const char* line_ = "";
    const char* key_ = "";
    const char* number_ = "";
    const char* value_ = "";
    std::size_t lineLen_ = 0, keyLen_ = 0, numberLen_ = 0, valueLen_ = 0;
    // Of the physical line just read: its first zero byte and its first
    // "=", npos when it has none.
    std::size_t zero_ = 0, equals_ = 0;
    // 32 bits: a large configuration has far more than 65,535 lines, and the
    // log must still name the right one.
    std::uint32_t lineNo_ = 0;
    std::uint64_t cutLines_ = 0, cutBytes_ = 0;
    std::uint64_t cutFrom_ = 0;  // lines cut before this offset are counted
    std::uint64_t lineCut_ = 0;  // passedOver()
    Start start_;                // after the header the last search found

    // Header index. A search reads from the top of the file to the first
    // matching header; the lines up to the furthest point read so far are
    // known, so every line there that could be a header is noted with the
    // position after it. A search then jumps to the first noted match, or
    // reads on from that furthest point: the same line and line number as a
    // read from the top, without reading the file again.
    struct Mark {
        std::uint64_t at;  // file offset after the line
        std::uint32_t line;
        std::uint8_t len;
        char key[kMaxKey];
    };
    std::vector<Mark> marks_;
    std::uint64_t frontier_ = 0;  // file offset after the last line noted
    std::uint32_t frontierLine_ = 0;
    // The index is full (reads go on from the frontier) or the file cannot be
    // positioned (every search reads from the top).
    bool frontierStopped_ = false;
};

}  // namespace ini
