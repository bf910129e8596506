#pragma once
// Key comparison: ASCII letters only are folded, so code page 437 bytes in a
// key (the tree-drawing prefixes) compare as themselves.
#include <string_view>

namespace ini {

inline char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

inline bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
    return true;
}

inline bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

// The key of a line as written: the text before its "=" without the
// spaces around it ("Aka Match 12").
inline std::string_view keyAsWritten(std::string_view line) {
    std::string_view k = line.substr(0, line.find('='));
    while (!k.empty() && k.front() == ' ') k.remove_prefix(1);
    while (!k.empty() && k.back() == ' ') k.remove_suffix(1);
    return k;
}

}  // namespace ini
