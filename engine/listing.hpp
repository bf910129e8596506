#pragma once
// An INI text as entries, for the dry runs that compare two exports: each
// key line of the text, read as the import reads it (ini::IniReader), is
// named by its section, its key as written and, for keys that repeat in a
// section ("Export System", "Extra"), which of them it is.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ini/text.hpp"

namespace engine {

struct EntryId {
    std::string section;  // the header without its brackets: "Global options", "ARC (DOS)"
    std::string key;      // numbered keys keep their number: "Aka Match 12"
    int nth = 0;
    auto operator<=>(const EntryId&) const = default;
};

struct Entry {
    std::size_t line;  // the text's physical line, from 0
    std::string value;
};

class Listing {
public:
    explicit Listing(std::string_view text);

    const Entry* find(const EntryId& id) const {
        auto it = entries_.find(id);
        return it == entries_.end() ? nullptr : &it->second;
    }
    const std::map<EntryId, Entry>& entries() const { return entries_; }
    bool repeats(const EntryId& id) const {
        return id.nth > 0 || entries_.count(EntryId{id.section, id.key, 1}) > 0;
    }

    // The text with the value of one entry replaced.
    std::string with(const EntryId& id, std::string_view value) const;
    std::string text() const;
    // The text with one more line after line `after`.
    std::string inserted(std::size_t after, std::string_view line) const;

    const std::vector<std::string>& lines() const { return lines_; }
    // The entry a line holds; null for headers, comments and empty lines.
    const EntryId* entryAt(std::size_t line) const { return lineIds_[line]; }

private:
    std::vector<std::string> lines_;
    std::map<EntryId, Entry> entries_;
    std::vector<const EntryId*> lineIds_;
};

// The entries whose values differ, or that only one side has.
std::vector<EntryId> differing(const Listing& a, const Listing& b);
std::optional<std::string> valueOf(const Listing& l, const EntryId& id);

// The values of the key lines of a text, in order, as the reader gives
// them (headers, comments and empty lines give none).
std::vector<std::string> valuesOf(std::string_view text);

using ini::keyAsWritten;

}  // namespace engine
