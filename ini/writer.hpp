#pragma once
// The export side of the INI syntax. Lines end in CR LF, as the processor's
// platforms write text files; every key line starts with the key column
// "%-*s=". Output is buffered and reaches the file in large pieces; a write
// error is remembered and reported by ok().
#include <cstdint>
#include <string>
#include <string_view>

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
    // Raw text; "\n" becomes CR LF.
    void put(std::string_view text);
    void put(char c);
    void putUnsigned(std::uint32_t v);
    void putSigned(std::int32_t v);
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

    // Sends buffered text to the file; false if any write failed so far.
    bool flush();
    bool ok() const { return ok_; }
    // Everything written, when there is no file behind the writer.
    const std::string& text() const { return buf_; }

private:
    void spill();

    platform::OutFile* out_;
    int keyWidth_;
    std::string buf_;
    bool ok_ = true;
};

}  // namespace ini
