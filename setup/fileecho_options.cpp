// How the processor handles received files: dates, counters, description
// files, duplicate checks, size limits and long descriptions. The section
// also carries the setup record's ten reserved blocks as hexadecimal, so that
// an export and an import keep them although nothing else describes them.
#include "ini/fields.hpp"
#include "setup/sections.hpp"

namespace setup {
namespace {

using ini::Codec;
using ini::Field;
using ini::Label;

constexpr Label kDupeChecking[] = {
    {0, "filename.ext"},
    {1, "filename.ext + fileecho"},
    {2, "filecrc"},
    {3, "filecrc + fileecho"},
    {4, "filecrc + filename.ext"},
    {5, "filecrc + fileecho + filename.ext"},
    {6, "filename"},
    {7, "filename + fileecho"},
    {8, "filecrc + filename"},
    {9, "filecrc + fileecho + filename"},
};
constexpr Label kFilterLongDesc[] = {
    {0, "None"},
    {1, "High ASCII"},
    {2, "Carriage returns"},
    {3, "High ASCII and Carriage returns"},
};
constexpr Label kAddTagToDesc[] = {
    {0, "None"},
    {1, "Before"},
    {2, "After"},
    {3, "Uploader as ORVADE"},
    {4, "Uploader as Sysop"},
    {5, "Uploader as fileecho"},
};

// A byte count limit where 0 switches the limit off and anything else must
// be at least 100.
constexpr Field sizeLimit(std::string_view key, std::uint32_t offset) {
    return {.key = key, .offset = offset, .codec = Codec::Unsigned, .width = 2, .clamp = true,
            .lo = 100, .hi = 65535, .zeroStays = true};
}
constexpr Field byteUpTo(std::string_view key, std::uint32_t offset, std::int32_t hi) {
    return {.key = key, .offset = offset, .codec = Codec::Unsigned, .width = 1, .clamp = true,
            .lo = 0, .hi = hi};
}
constexpr Field block(std::string_view key, std::uint32_t offset, std::uint16_t bytes) {
    return {.key = key, .offset = offset, .codec = Codec::Hex, .width = bytes};
}

// The character right after "=". The line splitter drops the spaces after
// "=", so a space written as the character would otherwise come back as 0.
constexpr ini::Hooks kLongDescCharacter{
    .read = [](const Field&, ini::HookLine& l) {
        const ini::IniReader& r = l.r;
        std::uint8_t c = 0;
        if (!r.value().empty()) {
            c = ini::parseChar(r.value());
        } else {
            std::string_view line = r.line();
            auto eq = line.find('=');
            if (eq != std::string_view::npos && eq + 1 < line.size()) c = static_cast<std::uint8_t>(line[eq + 1]);
        }
        *l.at = c;
        return ini::Taken::Stored;
    },
    .judge = ini::judgeByCodec,
};

// Only the first five settings are accepted; a refused number leaves the
// field as it was.
constexpr ini::Hooks kFirstFive{
    .read = [](const Field&, ini::HookLine& l) {
        auto n = static_cast<std::uint16_t>(ini::parseEnum(l.r.value()));
        if (n >= 5) return ini::Taken::Bad;
        *l.at = static_cast<std::uint8_t>(n);
        return ini::Taken::Stored;
    },
    .judge = ini::judgeByCodec,
};

// "Number of systems": the run keeps its line, to name it when the new
// number cannot be written.
constexpr ini::Hooks kSystemsLine{
    .read = [](const Field& f, ini::HookLine& l) {
        RunState& s = runOf(l.run);
        s.systemsLine = {std::string(l.r.key()), std::string(l.r.keyNumber()), l.r.lineNumber()};
        *l.at = static_cast<std::uint8_t>(ini::clampNumber(f, ini::parseNumber(l.r.value())));
        return ini::Taken::Stored;
    },
    .judge = ini::judgeByCodec,
};

// The key table in its places 1 to 20 (the options) and 59 to 68 (the
// reserved blocks); place 0 is the empty key and places 21 to 58 are the
// keys of a fileecho area, below.
constexpr Field kFields[] = {
    {.key = "Keep original file date", .offset = 14608, .codec = Codec::YesNo},
    {.key = "Download counters", .offset = 14873, .codec = Codec::String, .width = 8, .upper = true},
    {.key = "Update DESCRIPT.ION", .offset = 15127, .codec = Codec::YesNo},
    {.key = "Number of systems", .offset = off::kNumberOfSystems, .codec = Codec::Unsigned, .width = 1,
     .clamp = true, .lo = 0, .hi = 255, .hooks = &kSystemsLine},
    {.key = "Inv. .?LO file ext.", .offset = 16083, .codec = Codec::String, .width = 3, .upper = true},
    {.key = "Dupe checking", .offset = 16092, .codec = Codec::Enum, .labels = kDupeChecking},
    {.key = "Sort by groups", .offset = 15420, .codec = Codec::YesNo},
    sizeLimit("Min HD space to import", 15793),
    sizeLimit("Max TIC archive size", 15521),
    sizeLimit("Max size to pack", 16093),
    {.key = "LongDesc character", .offset = 15119, .codec = Codec::Char, .hooks = &kLongDescCharacter},
    {.key = "Filter LongDesc", .offset = 15120, .codec = Codec::Enum, .labels = kFilterLongDesc},
    {.key = "Filter ANSI", .offset = 14883, .codec = Codec::YesNo},
    {.key = "Filter string", .offset = 16019, .codec = Codec::String, .width = 20, .slots = 3,
     .stride = 21},
    byteUpTo("Spaces to indent", 15455, 80),
    {.key = "One line LongDesc", .offset = 15121, .codec = Codec::YesNo},
    byteUpTo("Max length of LongDesc", 15454, 255),
    {.key = "Add tag to desc", .offset = 15727, .codec = Codec::Enum, .labels = kAddTagToDesc,
     .hooks = &kFirstFive},
    {.key = "TIC archive specs", .offset = 9599, .codec = Codec::String, .width = 40, .upper = true},
    byteUpTo("LongDesc width", 16959, 215),
    block("NotUsedA", 8120, 1321),
    block("NotUsedB", 9640, 5),
    block("NotUsedC", 12384, 580),
    block("NotUsedD", 15233, 64),
    block("NotUsedE", 15421, 30),
    block("NotUsedF", 15585, 142),
    block("NotUsedG", 15897, 61),
    block("NotUsedH", 16087, 5),
    block("NotUsedJ", 16218, 492),
    block("NotUsedK", 16960, 142),
};
static_assert(std::size(kFields) == 20 + 10);

// The options, then the reserved blocks under a warning.
constexpr auto kExportOrder = ini::exportOrder(kFields, {
    "Keep original file date", "Download counters", "Update DESCRIPT.ION", "Number of systems",
    "Inv. .?LO file ext.", "Dupe checking", "Min HD space to import", "Max TIC archive size",
    "Max size to pack", "Sort by groups", "TIC archive specs", "LongDesc character",
    "LongDesc width", "Spaces to indent", "Filter ANSI", "Filter LongDesc", "One line LongDesc",
    "Max length of LongDesc", "Add tag to desc", "Filter string",
    "\n;!!!!!DON'T TOUCH THESE!!!!!",
    "NotUsedA", "NotUsedB", "NotUsedC", "NotUsedD", "NotUsedE",
    "NotUsedF", "NotUsedG", "NotUsedH", "NotUsedJ", "NotUsedK",
});
static_assert(std::size(kExportOrder) == std::size(kFields) + 1);

// The keys of a fileecho area block: its record-start key and every key its
// export writes. The processor's key table lists them here too, so such a key
// in this section counts as known (the record is marked changed) although it
// is reported and not stored.
constexpr std::string_view kFileechoAreaKeys[] = {
    "Tag",          "Desc",          "Dest",           "Group",         "Use FDB",
    "Use FBBS",     "Keep #",        "Use aka",        "Template",      "LongDesc",
    "Banner",       "Max days",      "Max size",       "Max file",      "Inc cost",
    "Unit cost",    "Unit size",     "Div cost",       "Add %",         "Convert",
    "Convert all",  "Convert inc",   "Comp unknown",   "Pass through",  "Allow replace",
    "Announce",     "Add FILE_ID",   "Virus scan",     "Dupe check",    "Visible",
    "Tiny SB",      "No touch",      "Security",       "Send original", "Add pic specs",
    "Update magic", "Touch AV",      "Level",          "Distribution",  "Hatching",
    "Return Channel", "Export System", "Extra",
};

bool isFileechoAreaKey(const ini::IniReader& r) {
    for (std::string_view k : kFileechoAreaKeys)
        if (r.keyIs(k)) return true;
    return false;
}

SectionRead readFileechoOptions(RunState& s, ini::IniReader& r) {
    // One reader for the whole section: each reserved block is filled from
    // its first byte over as many lines as it takes.
    ini::FieldReader fields(kFields, s.log, s);
    bool changed = false;
    for (; !r.atHeader(); r.next()) {
        // The empty key is the first of the processor's key table: known,
        // and nothing to store.
        if (r.keyIs("")) {
            changed = true;
            continue;
        }
        const Field* f = fields.find(r);
        if (!f) {
            if (isFileechoAreaKey(r)) changed = true;
            s.log.badKey(r);
            continue;
        }
        changed = true;
        fields.store(*f, r, s.setup.at(0));
    }
    return changed;
}

}  // namespace

extern constexpr Section kFileechoOptionsSection{
    .name = "Fileecho options",
    .exporting = "Exporting Fileecho area configuration...",
    .importing = "Importing Fileecho area configuration...",
    .fields = kFields,
    .order = kExportOrder,
    .read = readFileechoOptions,
};

}  // namespace setup
