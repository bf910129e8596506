#pragma once
// The information header that opens every exported INI file. Its one line
// that an import reads is the encoding of a UTF-8 file.
#include <cstdint>
#include <string_view>

#include "ini/writer.hpp"

namespace ini {

// The setup version this tool is built for: 5.00 build 20.
inline constexpr std::uint8_t kMajor = 5, kMinor = 0, kBuild = 20;

// The header line that opens the information header.
inline constexpr std::string_view kInfoHeader = "[ORVANE.INI INFO]";
// The header's section name.
inline constexpr std::string_view kInfoSection = "ORVANE.INI INFO";

// Name of a BBS type (byte 0 of FILEAREA.ORV); empty beyond the table.
std::string_view bbsTypeName(std::uint8_t type);

// utf8: the file is written in UTF-8 and says so in one more line,
// "Encoding=UTF-8", after "BBS type" (see ini/encoding.hpp).
void writeInfoHeader(IniWriter& w, std::uint8_t major, std::uint8_t minor, std::uint8_t build,
                     std::uint8_t bbsType, bool utf8 = false);

}  // namespace ini
