// The catalogue's two lists checked against each other and against the
// descriptors they point at: what the export writes, the import must find.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "records/framework.hpp"
#include "records/sections.hpp"
#include "setup/sections.hpp"
#include "shell/catalogue.hpp"

namespace {

using setup::Section;

// Every section the export writes a header for, in export order: the
// listed sections, except families, whose parts carry the headers.
std::vector<const Section*> withHeaders() {
    std::vector<const Section*> out;
    for (const shell::Category& c : shell::categories()) {
        for (const Section* s : c.sections) {
            if (s->parts.empty()) out.push_back(s);
            for (const Section& part : s->parts) out.push_back(&part);
        }
    }
    return out;
}

std::size_t searchAt(const Section& s) {
    auto searches = shell::importSearches();
    auto it = std::find_if(searches.begin(), searches.end(),
                           [&](const shell::ImportRow& row) { return row.section == &s; });
    return static_cast<std::size_t>(it - searches.begin());
}

// The header as the reader matches it: in any letter case.
std::string folded(const Section& s) {
    std::string h = ini::headerText(s.name, s.variant);
    for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return h;
}

TEST(Catalogue, EverySectionTheExportWritesIsSearchedForOnce) {
    std::map<const Section*, int> searched;
    for (const shell::ImportRow& row : shell::importSearches()) ++searched[row.section];
    for (const Section* s : withHeaders()) {
        if (s->exportOnly) {
            EXPECT_FALSE(s->imports()) << s->name;
            EXPECT_EQ(searched.count(s), 0u) << s->name;
            continue;
        }
        EXPECT_TRUE(s->imports()) << s->name << " has no reader";
        EXPECT_EQ(searched[s], 1) << s->name;
    }
    // Nothing is searched for that no export writes.
    for (const auto& [s, n] : searched) EXPECT_GE(shell::categoryOf(*s), 0) << s->name;
    // A family is written by its own writer and read only through its parts.
    for (const shell::Category& c : shell::categories()) {
        for (const Section* s : c.sections) {
            EXPECT_TRUE(s->exports()) << s->name << " has no writer";
            if (!s->parts.empty()) {
                EXPECT_FALSE(s->imports()) << s->name;
            }
        }
    }
}

TEST(Catalogue, HeadersAreUnique) {
    std::set<std::string> seen;
    for (const Section* s : withHeaders()) EXPECT_TRUE(seen.insert(folded(*s)).second) << folded(*s);
}

TEST(Catalogue, EveryRecordFileHasOneSection) {
    std::set<const Section*> seen;
    for (const records::RecordFile* f : records::recordFiles()) {
        const Section* s = shell::sectionOf(*f);
        ASSERT_NE(s, nullptr) << f->name;
        EXPECT_EQ(s->file, f) << f->name;
        EXPECT_EQ(s->name, f->section) << f->name;
        EXPECT_GE(shell::categoryOf(*s), 0) << f->name;
        EXPECT_TRUE(seen.insert(s).second) << f->name;
    }
}

// A family's writer writes the headers of its parts, in their order.
TEST(Catalogue, FamiliesWriteTheHeadersOfTheirParts) {
    for (const shell::Category& c : shell::categories()) {
        for (const Section* s : c.sections) {
            if (s->parts.empty()) continue;
            fixture::ToolRun run;
            ini::IniWriter w(nullptr, 0);
            s->exportTo(run.state, w);
            std::vector<std::string> headers, want;
            std::string text = w.text();
            for (std::size_t at = 0; at < text.size();) {
                std::size_t end = text.find("\r\n", at);
                if (text[at] == '[') headers.push_back(text.substr(at, end - at));
                at = end + 2;
            }
            for (const Section& part : s->parts) want.push_back(ini::headerText(part.name, part.variant));
            EXPECT_EQ(headers, want) << s->name;
        }
    }
}

// Record sections are sized by "Number of systems" and sorted by "Sort by
// groups" of [Fileecho options], and name addresses of [Network
// addresses]; node records start from the node manager defaults.
TEST(Catalogue, ImportReadsWhatOtherSectionsDependOnFirst) {
    for (const records::RecordFile* f : records::recordFiles()) {
        const std::size_t at = searchAt(*shell::sectionOf(*f));
        EXPECT_LT(searchAt(setup::kFileechoOptionsSection), at) << f->name;
        EXPECT_LT(searchAt(setup::kNetworkAddressesSection), at) << f->name;
    }
    EXPECT_LT(searchAt(records::kNodeDefaultsSection), searchAt(records::kNodeSection));
}

TEST(Catalogue, FindsSectionsByHeader) {
    struct Case {
        std::string_view name;
        ini::Variant variant;
        const Section* want;
        int category;
        int slot;
    } const cases[] = {
        {"arj", ini::Variant::Dos, &setup::kArchiverDosSections[1], 0, 1},
        {"10", ini::Variant::Os2, &setup::kArchiverOs2Sections[9], 0, 9},
        {"GUS", ini::Variant::Os2, &setup::kExternalProgramOs2Sections[2], 0, 12},
        {"global OPTIONS", ini::Variant::Plain, &setup::kGlobalOptionsSection, 0, 0},
        {"File echo", ini::Variant::Plain, &records::kFileEchoSection, 2, 0},
        {"Node manager system", ini::Variant::Plain, &records::kNodeSection, 10, 0},
        {"Request processor", ini::Variant::Plain, &setup::kRequestProcessorSection, 9, 0},
        {"File area", ini::Variant::Plain, &records::kFileAreasSection, 11, 0},
        {"ARJ", ini::Variant::Plain, nullptr, -1, 0},
        {"archivers (DOS)", ini::Variant::Dos, nullptr, -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell::findSection(c.name, c.variant), c.want) << c.name;
        if (!c.want) continue;
        EXPECT_EQ(shell::categoryOf(*c.want), c.category) << c.name;
        if (c.want->exportOnly) continue;
        EXPECT_EQ(shell::importSearches()[searchAt(*c.want)].slot, c.slot) << c.name;
    }
}

}  // namespace
