#pragma once
// What the drivers drive: the twelve export categories with their section
// writers, and the 58 section searches of an import with their readers.
// Every row has its writer or reader: the drivers call them without looking.
#include <cstdint>
#include <span>
#include <string_view>

#include "ini/reader.hpp"
#include "ini/writer.hpp"
#include "setup/run_state.hpp"

namespace shell {

using SectionWriter = void (*)(setup::RunState&, ini::IniWriter&);
using SectionReader = void (*)(setup::RunState&, ini::IniReader&, int slot);

struct WriterRow {
    std::string_view what;
    SectionWriter write;
};

struct Category {
    // Exactly 32 characters: shown in the check list and written in the
    // category comment line ";[%s]".
    std::string_view label;
    std::span<const WriterRow> writers;
};

struct ImportRow {
    std::string_view name;
    ini::Variant variant;
    SectionReader read;
    int slot;  // archiver slot 0-9, external program 10-13; otherwise 0
};

inline constexpr int kCategories = 12;
std::span<const Category> categories();
std::span<const ImportRow> importSearches();

// The label of category 0, named in the log when SETUP.ORV is not written.
inline constexpr std::string_view kMainLabel = "Main configuration              ";

}  // namespace shell
