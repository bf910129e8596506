#pragma once
// The key reference: every key an export writes, section by section, with
// what the value is (kind, range or room, labels), whether the import
// upper-cases it, whether it repeats, and one line of meaning. What a key
// holds is read from the field table that writes and reads it; keys written
// by a section's own code name their kind beside their meaning. KEYS:
// prints it, and the manual page zutra-ini(5) is made from it when the
// program is built.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.hpp"

namespace shell {

struct KeyEntry {
    std::string key;      // as the export writes it, without a key number ("Aka")
    std::string kind;     // "number 0-365", "text of up to 40 characters", "one of (0) None, ..."
    bool upper = false;   // the import upper-cases letters a-z
    std::string repeats;  // "numbered 1-40", "a line for each export system"; empty: once
    std::string meaning;  // one line
    std::string stored;   // where the value lives ("SETUP.ORV bytes 15122-15123"); may be empty
};

struct SectionEntry {
    // The section headers without brackets; several for sections that hold
    // the same keys (the archivers, one section per archiver and platform).
    std::vector<std::string> names;
    std::string file;   // "SETUP.ORV", "FAREAS.ORV"
    std::string about;  // one line: what the section holds
    std::vector<KeyEntry> keys;
};

// Every section an import reads, in export order.
const std::vector<SectionEntry>& keyReference();

// KEYS: with what follows the colon: empty for every section, a section
// name, or "section/key" (any letter case; a key number is ignored, so
// "Network addresses/Aka 3" is the key "Aka"), typed in the locale's
// character set. The text to print, in that character set, or nullopt when
// nothing is named, with `error` saying so.
std::optional<std::string> keysText(std::string_view which, const platform::LocaleText& locale, std::string& error);

// The manual page zutra-ini(5), in troff, UTF-8.
std::string keysManual(std::string_view version);

}  // namespace shell
