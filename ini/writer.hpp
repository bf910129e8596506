#pragma once
// The export side of the INI syntax. Lines end in CR LF, as the processor's
// platforms write text files; every key line starts with the key column
// "%-*s=". Output is buffered and reaches the file in large pieces; a write
// error is remembered and reported by flush().
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ini/bytes.hpp"
#include "ini/reader.hpp"
#include "platform/fs.hpp"

namespace ini {

class IniWriter {
public:
    // out may be null: the text then stays in memory (text()).
    IniWriter(platform::OutFile* out, int keyWidth);
    ~IniWriter();
    IniWriter(const IniWriter&) = delete;
    IniWriter& operator=(const IniWriter&) = delete;

    int keyWidth() const { return keyWidth_; }

    // "[name]\n" (or the platform variant).
    void header(std::string_view name, Variant v = Variant::Plain);
    // The key column: the key, padded with spaces to the key width, and "=".
    void key(std::string_view k);
    // Raw text; "\n" becomes CR LF. Short text (nearly every call) is
    // copied here, longer text in pieces.
    void put(std::string_view text);
    void put(char c);
    void putUnsigned(std::uint32_t v);
    void putSigned(std::int32_t v);
    // The address codec's text (empty for zone 0).
    void putAddress(const Address& a);
    void endLine() { put('\n'); }

    // Whole lines in the codecs' formats.
    void text(std::string_view k, std::string_view value);         // "%-*s=%s\n"
    void quoted(std::string_view k, std::string_view value);       // "%-*s=\"%s\"\n"
    void number(std::string_view k, std::uint32_t v);              // "%-*s=%u\n"
    void signedNumber(std::string_view k, std::int32_t v);         // "%-*s=%i\n"
    void yesNo(std::string_view k, bool v);                        // "%-*s=Yes|No\n"
    void enumeration(std::string_view k, std::int32_t v, std::string_view label);  // "(%i) %s"
    void address(std::string_view k, const Address& a);
    void byteBlock(std::string_view k, const std::uint8_t* bytes, std::size_t count);

    // Text already in the file's form (CR LF line ends), such as what
    // another writer wrote: after the buffered text, as it is.
    void putWritten(const char* text, std::size_t n);

    // Sends buffered text to the file; false if any write failed so far.
    bool flush();
    // No write failed so far: the exports stop formatting at the first
    // failed one.
    bool ok() const { return ok_; }
    // Everything written, when there is no file behind the writer.
    const std::string& text() const;
    // The same, moved out of the writer.
    std::string takeText();

    // Named places in the text. Once keepMarks() is called, mark() notes
    // the offset at which the next character will stand (from the start of
    // the text, whether it stays in memory or goes to a file): the record walks name each record so, and a record's block
    // can then be found in the text. Without keepMarks() mark() is never
    // called (marking() tells), so an export pays nothing for it.
    struct Mark {
        std::size_t at;
        std::string name;
    };
    void keepMarks() { marking_ = true; }
    bool marking() const { return marking_; }
    void mark(std::string name) { marks_.push_back({memory_.size() + flushed_ + used_, std::move(name)}); }
    const std::vector<Mark>& marks() const { return marks_; }

private:
    // Room for n more bytes at the end of the buffer (n at most kRoom).
    char* room(std::size_t n);
    // Grows the buffer towards its full size, or once it has that, flushes.
    void makeRoom(std::size_t n);
    void done(char* end) { used_ = static_cast<std::size_t>(end - buf_.get()); }
    void putLong(std::string_view text);
    // Copies n characters to p, a line feed as CR LF; returns the end.
    static char* copyText(char* p, const char* s, std::size_t n);

    // The text reaches the file in pieces of about this size. The buffer
    // starts at kFirst and doubles up to it, so a short text never takes
    // all of it; the pieces are the same either way. 64 KiB is as fast on
    // disk as larger pieces, and stays below the size at which an
    // allocator (AddressSanitizer's among them) maps fresh pages for every
    // buffer.
    static constexpr std::size_t kBuffer = std::size_t{1} << 16;
    static constexpr std::size_t kRoom = 4096;
    static constexpr std::size_t kShort = 64;
    static constexpr std::size_t kFirst = std::size_t{1} << 14;

    platform::OutFile* out_;
    int keyWidth_;
    std::size_t capacity_ = kFirst + kRoom;
    std::unique_ptr<char[]> buf_;
    // The buffer's use, and without a file the text before it; text()
    // moves the buffer's bytes over, so both may change in a const call.
    mutable std::size_t used_ = 0;
    mutable std::string memory_;
    bool ok_ = true;
    bool marking_ = false;
    std::size_t flushed_ = 0;  // bytes handed to the file so far
    std::vector<Mark> marks_;
};

}  // namespace ini
