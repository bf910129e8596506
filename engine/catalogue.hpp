#pragma once
// What the drivers drive: the section descriptors (setup/section.hpp) in the
// two orders that matter. The export writes the twelve categories of the
// check list, each its sections in turn; the import searches the sections
// one after the other, and wherever the file follows that order a search
// finds the next header without a rewind.
#include <cstdint>
#include <span>
#include <string_view>

#include "ini/reader.hpp"
#include "ini/writer.hpp"
#include "setup/run_state.hpp"
#include "setup/section.hpp"

namespace records {
struct RecordFile;
}

namespace engine {

using setup::Section;

// A section's export or import as something to call: write(s, w) writes its
// status line, header, body and closing line; read(s, r, slot) reads it.
// False when the section has no writer (or reader).
struct SectionWriter {
    const Section* section = nullptr;
    void operator()(setup::RunState& s, ini::IniWriter& w) const { section->exportTo(s, w); }
    explicit operator bool() const { return section && section->exports(); }
};
struct SectionReader {
    const Section* section = nullptr;
    void operator()(setup::RunState& s, ini::IniReader& r, int = 0) const { section->importFrom(s, r); }
    explicit operator bool() const { return section && section->imports(); }
};

// A section of an export list with its name, for code that walks the
// writers.
struct WriterRow {
    std::string_view what;
    SectionWriter write;
    const Section* section;
};

struct Category {
    // Exactly 32 characters: shown in the check list and written in the
    // category comment line ";[%s]".
    std::string_view label;
    // The sections, in the order they are written.
    std::span<const Section* const> sections;
    // The same list as WriterRows.
    std::span<const WriterRow> writers;
};

// One search of the import: the header it looks for and its section.
struct ImportRow {
    std::string_view name;
    ini::Variant variant;
    SectionReader read;
    int slot;  // archiver slot 0-9, external program 10-13; otherwise 0
    const Section* section;
};

// The categories of the check list and of ONLY:; their sections are listed
// in engine/catalogue.cpp, which holds the list to this number.
inline constexpr int kCategories = 12;
// Every category, one bit each from bit 0.
inline constexpr std::uint32_t kAllCategories = (std::uint32_t{1} << kCategories) - 1;
std::span<const Category> categories();
// The import's searches, in the order it makes them.
std::span<const ImportRow> importSearches();

// The section with this header (name in any letter case, and variant);
// null when there is none. Sections written by another one's writer (the
// archivers and external programs) are found too.
const Section* findSection(std::string_view name, ini::Variant variant = ini::Variant::Plain);
// The section whose import rebuilds the record file.
const Section* sectionOf(const records::RecordFile& f);
// The category whose export writes the section (for a part such as one
// archiver, the category of the section that writes it); -1 when none does.
int categoryOf(const Section& s);

// The listed section that owns this byte of the setup record, as its field
// table and the ranges it names say (for a part such as one archiver, the
// section that writes it); null for a byte that no section owns, which an
// import passes through as it is.
const Section* ownerOf(std::size_t offset);

// The label of category 0, named in the log when SETUP.ORV is not written.
inline constexpr std::string_view kMainLabel = "Main configuration              ";

}  // namespace engine
