#pragma once
// The information header that opens every exported INI file. It is never
// read back.
#include <cstdint>
#include <string_view>

#include "ini/writer.hpp"

namespace ini {

// The setup version this tool is built for: 5.00 build 20.
inline constexpr std::uint8_t kMajor = 5, kMinor = 0, kBuild = 20;

// The header's section name.
inline constexpr std::string_view kInfoSection = "ORVANE.INI INFO";

// Name of a BBS type (byte 0 of FILEAREA.ORV); empty beyond the table.
std::string_view bbsTypeName(std::uint8_t type);

void writeInfoHeader(IniWriter& w, std::uint8_t major, std::uint8_t minor, std::uint8_t build,
                     std::uint8_t bbsType);

}  // namespace ini
