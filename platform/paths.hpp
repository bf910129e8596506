#pragma once
// Names of the processor's files. Every processor file name is formed here,
// so the rule for finding a file lives in one place.
//
// The processor names its files in upper case, 8.3 form (SETUP.ORV,
// FAREAS.IDX). Folders copied from DOS or OS/2 often hold them in lower or
// mixed case (setup.orv), which a case-sensitive file system keeps apart:
// a file is therefore found in any letter case when the upper-case name is
// absent, and a file the tool creates follows the letter case of the data
// file it belongs to, so a lower-case folder stays lower-case.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class FileSystem;

// The directory separator that stands where the processor's own notation has
// a backslash; the processor directory always ends in it.
inline constexpr char kSeparator = '/';

// The processor directory (ending in the separator) followed by the name as
// given, without looking at the disk.
std::string processorFile(const std::string& dir, std::string_view name);

// The path of the processor file `name` (given in upper case) in dir:
// 1. dir + name when that file exists;
// 2. else a file of the folder whose name equals `name` in any letter case;
// 3. else (a file about to be created) `name` in the letter case of the
//    family's data file NAME.ORV when that exists in any case
//    (fareas.orv -> fareas.tmp, fareas.idx);
// 4. else dir + name.
std::string processorFile(FileSystem& fs, const std::string& dir, std::string_view name);

// `name` with the letter case of `model`, position by position: the base name
// of model (which equals name's base in any case) and, for the extension,
// the case of the letter at the same place of model's extension.
std::string namedAfter(std::string_view name, std::string_view model);

// The backup name: the first letter of the extension becomes "B", in the
// letter case of the letter it replaces (SETUP.ORV -> SETUP.BRV,
// FAREAS.IDX -> FAREAS.BDX, setup.orv -> setup.brv).
std::string backupName(const std::string& path);

// True when two file names are the same to DOS: ASCII letters compared
// without regard to case, every other byte as itself.
bool sameFileName(std::string_view a, std::string_view b);

// The entry that is `name` in some letter case; the first in byte order
// when several are, so the choice never depends on the order in which a
// folder lists them.
std::optional<std::string> findNoCase(const std::vector<std::string>& entries, std::string_view name);

// The folder part of a path, ending in the separator ("" for a bare name),
// and the name after it.
std::string folderPart(const std::string& path);
std::string namePart(const std::string& path);

// True when two directory paths lead to the same directory once links are
// followed (the same device and inode); paths that cannot be looked at are
// the same only when they read the same, each with its trailing separator.
bool sameDirectory(const std::string& a, const std::string& b);

}  // namespace platform
