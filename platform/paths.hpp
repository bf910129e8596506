#pragma once
// Names of the processor's files. Every processor file name is formed here,
// so the rule for finding a file can change in one place.
#include <string>
#include <string_view>

namespace platform {

// The directory separator that stands where the processor's own notation has
// a backslash; the processor directory always ends in it.
inline constexpr char kSeparator = '/';

// The path of a processor file: the processor directory (ending in the
// separator) followed by the 8.3 name in upper case.
std::string processorFile(const std::string& dir, std::string_view name);

// The backup name: the first letter of the extension becomes "B"
// (SETUP.ORV -> SETUP.BRV, FAREAS.IDX -> FAREAS.BDX).
std::string backupName(const std::string& path);

}  // namespace platform
