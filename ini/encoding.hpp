#pragma once
// The two encodings of an INI file. The processor's files, the log and the
// import work in code page 437. An export made with UTF8 is written in
// UTF-8 instead, for the editors, pagers and diff tools of today's systems,
// and says so in its information header with the line "Encoding=UTF-8". An
// import decides by that line alone: a file that carries it is converted
// back to code page 437 before any section is read, so that everything
// after (the section readers, the line numbers, the log) sees the very
// file a code page 437 export would have been. A file without it is read
// as it is.
//
// Byte 1Ah ends the text of a file (DOS editors end files with it) and a
// UTF-8 byte-order mark at the very start is no text either: neither is
// converted or checked. Both, and whatever follows a 1Ah, reach the reader
// as they are, so it treats them as in a code page 437 file.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.hpp"

namespace ini {

// The header line of a UTF-8 file: key and value, in any letter case when
// read.
inline constexpr std::string_view kEncodingKey = "Encoding";
inline constexpr std::string_view kUtf8Name = "UTF-8";

// An output that writes the UTF-8 form of the code page 437 text given to
// it into `out` (bytes 00h-7Fh as they are, 80h-FFh as their characters).
// Everything else (finish(), commit(), the target, the errors) is `out`'s.
std::unique_ptr<platform::OutFile> utf8Output(std::unique_ptr<platform::OutFile> out);

// What an import reads.
struct IniInput {
    // Code page 437 text for the reader; null when the file cannot be
    // imported (a read error, or a UTF-8 file that does not convert).
    std::unique_ptr<platform::InFile> file;
    bool utf8 = false;      // the header said "Encoding=UTF-8"
    bool readError = false;
    // A UTF-8 file: one message for each line that is not UTF-8 or holds
    // a character that code page 437 has no byte for, such as
    //   ORVANE.INI:57: "Jürgen ☃": ☃ has no code page 437 form
    // (name:line: the line, then every fault in it).
    std::vector<std::string> problems;
};

// Takes a freshly opened INI file and decides by its information header.
// A code page 437 file comes back as it was, rewound; a UTF-8 file is
// checked whole first, then converted as the reader goes. A file that
// cannot be rewound (a pipe) is read into memory. `name` is what the
// messages call the file.
IniInput openIniInput(std::unique_ptr<platform::InFile> in, std::string_view name);

// The warnings for a code page 437 file with UTF-8 typed into it: one for
// every line whose bytes above 7Fh all form UTF-8 characters of two or
// more bytes (what a UTF-8 editor writes for "Jürgen"; code page 437 text
// such as "Köln" or the tree prefixes does not). None for a file marked as
// UTF-8. Reads the file from the top.
std::vector<std::string> typedUtf8Warnings(platform::InFile& in, std::string_view name);

}  // namespace ini
