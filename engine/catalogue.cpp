/*
 * Holds the fixed order in which configuration sections are exported and imported, and answers
 * lookups over those lists. The export list groups sections into categories; the import list is
 * flat and names the parts of a family one by one where the export list names the single section
 * that writes them all. On first use both are turned into rows with names, slots and a table
 * giving the owner of each setup byte, which is then shared by all callers. Searches by name,
 * record file or category walk the constant lists directly. Sections are compared by address, so a
 * copy of a descriptor would not be found.
 */
#include "engine/catalogue.hpp"

#include <array>
#include <vector>

#include "ini/text.hpp"
#include "records/sections.hpp"
#include "setup/record.hpp"
#include "setup/sections.hpp"

// The headers declare the sections that other code and the tests name too.
// A section that only the catalogue names is declared here, beside the
// lists, as `namespace setup { extern const Section kNameSection; }`:
// its definition, `extern constexpr`, needs no other declaration.

namespace engine {
namespace {

// ---- Export order: the twelve categories, each its sections in turn ----

constexpr const Section* kMain[] = {
    &setup::kNetworkAddressesSection,
    &setup::kSiteInformationSection,
    &setup::kAkaMatchingSection,
    &setup::kDomainNamesSection,
    &setup::kUplinkManagerSection,
    &setup::kUplinkOptionsSection,
    &setup::kPathnamesSection,
    &setup::kFilenamesSection,
    &setup::kOriginLinesSection,
    &setup::kArchiversDosSection,
    &setup::kArchiversOs2Section,
    &setup::kExternalProgramsDosSection,
    &setup::kExternalProgramsOs2Section,
    &setup::kExternalProgramOptionsSection,
    &setup::kGlobalOptionsSection,
    &setup::kLogOptionsSection,
    &setup::kAreaManagerOptionsSection,
    &setup::kRecognitionStringsSection,
    &setup::kInternetSection,
    &setup::kMonthsSection,
    &setup::kDaysSection,
    &setup::kExcludeFilesSection,
    &setup::kFileechoOptionsSection,
};
constexpr const Section* kFileFind[] = {&records::kFileFindSection};
constexpr const Section* kFileEcho[] = {&records::kFileEchoSection};
constexpr const Section* kHatch[] = {&records::kHatchSection};
constexpr const Section* kMagic[] = {&records::kMagicSection};
constexpr const Section* kGroup[] = {&records::kGroupSection};
constexpr const Section* kReport[] = {&records::kReportSection};
constexpr const Section* kNewFile[] = {&records::kNewFilesSection};
constexpr const Section* kAllFile[] = {&records::kAllFilesSection};
constexpr const Section* kRequest[] = {&setup::kRequestProcessorSection};
// The defaults come first here as well as in the import list.
constexpr const Section* kNode[] = {&records::kNodeDefaultsSection, &records::kNodeSection};
constexpr const Section* kFileArea[] = {&records::kFileAreasSection};

// A category before its rows are made. The span only views one of the arrays above, which have
// static storage.
struct Listed {
    std::string_view label;
    std::span<const Section* const> sections;
};
// A row's position is its category number: categoryOf returns it and Rows::categories is indexed
// by it, so moving a row renumbers the categories.
constexpr Listed kCategoryTable[] = {
    {"Main configuration              ", kMain},
    {"FileFind areas                  ", kFileFind},
    {"Fileecho areas                  ", kFileEcho},
    {"Hatch configuration             ", kHatch},
    {"Magic filenames                 ", kMagic},
    {"Groups configuration            ", kGroup},
    {"New file reports                ", kReport},
    {"BBS New file directories        ", kNewFile},
    {"ALLFILES lists                  ", kAllFile},
    {"Request processor configuration ", kRequest},
    {"Nodes configuration             ", kNode},
    {"BBS file areas                  ", kFileArea},
};
// The constructor of Rows writes one element of a kCategories-sized array per row: an extra row
// would write past its end, a missing one would leave an empty category.
static_assert(std::size(kCategoryTable) == kCategories, "one row per category of the check list");

// ---- Import order: the searches, one after the other ----

// The parts of a family, one search each, in slot order.
#define PARTS4(a) &(a)[0], &(a)[1], &(a)[2], &(a)[3]
#define PARTS10(a) PARTS4(a), &(a)[4], &(a)[5], &(a)[6], &(a)[7], &(a)[8], &(a)[9]

// sectionOf reads this list too, so a record section left out here is also not found by its file.
constexpr const Section* kImport[] = {
    &setup::kNetworkAddressesSection,
    &setup::kAkaMatchingSection,
    &setup::kOriginLinesSection,
    &setup::kDomainNamesSection,
    PARTS10(setup::kArchiverDosSections),
    PARTS10(setup::kArchiverOs2Sections),
    &setup::kSiteInformationSection,
    &setup::kUplinkManagerSection,
    &setup::kUplinkOptionsSection,
    &setup::kPathnamesSection,
    &setup::kFilenamesSection,
    PARTS4(setup::kExternalProgramDosSections),
    PARTS4(setup::kExternalProgramOs2Sections),
    &setup::kExternalProgramOptionsSection,
    &setup::kGlobalOptionsSection,
    &setup::kLogOptionsSection,
    &setup::kAreaManagerOptionsSection,
    &setup::kRecognitionStringsSection,
    &setup::kInternetSection,
    &setup::kMonthsSection,
    &setup::kDaysSection,
    &setup::kExcludeFilesSection,
    &setup::kFileechoOptionsSection,
    &records::kFileFindSection,
    &records::kFileEchoSection,
    &records::kHatchSection,
    &records::kMagicSection,
    &records::kGroupSection,
    &records::kReportSection,
    &records::kNewFilesSection,
    &records::kAllFilesSection,
    &setup::kRequestProcessorSection,
    // Before the node records, which start from the defaults.
    &records::kNodeDefaultsSection,
    &records::kNodeSection,
};
#undef PARTS4
#undef PARTS10

// The slot of an archiver (0-9) or external program (10-13) among the
// sections of its family; 0 for any other section.
int slotOf(const Section* s) {
    // DOS and OS/2 families share the same numbers, so a slot identifies a part only together with
    // its section. The third OS/2 external program has i = 2 and gets 10 + 2 = 12.
    struct Family {
        const Section& writer;
        int first;
    } const families[] = {{setup::kArchiversDosSection, 0}, {setup::kArchiversOs2Section, 0},
                          {setup::kExternalProgramsDosSection, 10}, {setup::kExternalProgramsOs2Section, 10}};
    for (const Family& f : families)
        for (std::size_t i = 0; i < f.writer.parts.size(); ++i)
            if (&f.writer.parts[i] == s) return f.first + static_cast<int>(i);
    // The first archiver has slot 0 as well, so 0 alone does not mean "no slot".
    return 0;
}

// The rows with names, made once from the descriptors.
struct Rows {
    // Must not grow once the constructor is done: reallocation would leave the spans in
    // `categories` dangling. A copy of Rows would still point into the original's rows.
    std::vector<WriterRow> writers;
    std::array<Category, kCategories> categories{};
    std::vector<ImportRow> searches;
    // One entry per byte of the setup record, indexed by offset; null where no listed section
    // claims the byte.
    std::vector<const Section*> owners;

    Rows() {
        // The exact total is counted first, so no push_back below reallocates.
        std::size_t total = 0;
        for (const Listed& c : kCategoryTable) total += c.sections.size();
        writers.reserve(total);  // the categories' spans point into it
        for (std::size_t c = 0; c < std::size(kCategoryTable); ++c) {
            const Listed& l = kCategoryTable[c];
            std::size_t first = writers.size();
            for (const Section* s : l.sections) writers.push_back({s->name, {s}, s});
            // With 23 main sections and nine single-section categories before it, the node
            // category starts at row 32 and spans rows 32 and 33.
            categories[c] = {l.label, l.sections, std::span(writers).subspan(first, l.sections.size())};
        }
        for (const Section* s : kImport) searches.push_back({s->name, s->variant, {s}, slotOf(s), s});
        // Where two sections name one byte the first listed keeps it;
        // tests/test_catalogue.cpp checks that none does.
        owners.assign(setup::kSetupSize, nullptr);
        // Ranges include their last byte: 10 to 12 claims three bytes. The size check drops
        // whatever lies beyond the setup record. Because the export list is walked, a family's
        // bytes belong to its writing section, not to a part.
        for (const Listed& c : kCategoryTable)
            for (const Section* s : c.sections)
                for (const setup::ByteRange& r : s->ownedBytes())
                    for (std::size_t i = r.first; i <= r.last && i < owners.size(); ++i)
                        if (!owners[i]) owners[i] = s;
    }
};

// Built on the first call, which C++ makes safe between threads; the spans handed out below stay
// valid until the program exits.
const Rows& rows() {
    static const Rows r;
    return r;
}

// Looks one level deep: parts of a part are not searched.
bool holds(const Section& writer, const Section& s) {
    if (&writer == &s) return true;
    for (const Section& part : writer.parts)
        if (&part == &s) return true;
    return false;
}

}  // namespace

std::span<const Category> categories() { return rows().categories; }
std::span<const ImportRow> importSearches() { return rows().searches; }

// The variant must match as well as the name, since sections may differ in that alone. A writing
// section is tried before its own parts, and the first match in export order wins.
const Section* findSection(std::string_view name, ini::Variant variant) {
    auto matches = [&](const Section& s) { return s.variant == variant && ini::equalsNoCase(s.name, name); };
    for (const Listed& c : kCategoryTable) {
        for (const Section* s : c.sections) {
            if (matches(*s)) return s;
            for (const Section& part : s->parts)
                if (matches(part)) return &part;
        }
    }
    return nullptr;
}

// A section without a record file has no address equal to &f and is passed over.
const Section* sectionOf(const records::RecordFile& f) {
    for (const Section* s : kImport)
        if (s->file == &f) return s;
    return nullptr;
}

// The offset is checked before the table is indexed, so null means either past the record or a
// byte nobody claims.
const Section* ownerOf(std::size_t offset) {
    return offset < setup::kSetupSize ? rows().owners[offset] : nullptr;
}

// A single archiver is found through the section that writes its family and gives 0, the main
// category. A section in no category gives -1, which must not be used as an index.
int categoryOf(const Section& section) {
    for (std::size_t c = 0; c < std::size(kCategoryTable); ++c)
        for (const Section* s : kCategoryTable[c].sections)
            if (holds(*s, section)) return static_cast<int>(c);
    return -1;
}

}  // namespace engine
