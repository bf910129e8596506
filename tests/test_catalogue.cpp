// The catalogue's two lists checked against each other and against the
// descriptors they point at: what the export writes, the import must find.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fixture.hpp"
#include "programs.hpp"
#include "records/framework.hpp"
#include "records/sections.hpp"
#include "setup/block_map.hpp"
#include "setup/sections.hpp"
#include "engine/catalogue.hpp"
#include "engine/workbench.hpp"

namespace {

using setup::Section;

// Every section the export writes a header for, in export order: the
// listed sections, except families, whose parts carry the headers.
std::vector<const Section*> withHeaders() {
    std::vector<const Section*> out;
    for (const engine::Category& c : engine::categories()) {
        for (const Section* s : c.sections) {
            if (s->parts.empty()) out.push_back(s);
            for (const Section& part : s->parts) out.push_back(&part);
        }
    }
    return out;
}

std::size_t searchAt(const Section& s) {
    auto searches = engine::importSearches();
    auto it = std::find_if(searches.begin(), searches.end(),
                           [&](const engine::ImportRow& row) { return row.section == &s; });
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
    for (const engine::ImportRow& row : engine::importSearches()) ++searched[row.section];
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
    for (const auto& [s, n] : searched) EXPECT_GE(engine::categoryOf(*s), 0) << s->name;
    // A family is written by its own writer and read only through its parts.
    for (const engine::Category& c : engine::categories()) {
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
        const Section* s = engine::sectionOf(*f);
        ASSERT_NE(s, nullptr) << f->name;
        EXPECT_EQ(s->file, f) << f->name;
        EXPECT_EQ(s->name, f->section) << f->name;
        EXPECT_GE(engine::categoryOf(*s), 0) << f->name;
        EXPECT_TRUE(seen.insert(s).second) << f->name;
    }
}

// A family's writer writes the headers of its parts, in their order.
TEST(Catalogue, FamiliesWriteTheHeadersOfTheirParts) {
    for (const engine::Category& c : engine::categories()) {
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
        const std::size_t at = searchAt(*engine::sectionOf(*f));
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
        EXPECT_EQ(engine::findSection(c.name, c.variant), c.want) << c.name;
        if (!c.want) continue;
        EXPECT_EQ(engine::categoryOf(*c.want), c.category) << c.name;
        if (c.want->exportOnly) continue;
        EXPECT_EQ(engine::importSearches()[searchAt(*c.want)].slot, c.slot) << c.name;
    }
}

}  // namespace

// ---- Who owns which byte of the setup record ----

namespace {

using fixture::Bytes;
using setup::ByteRange;

// The bytes of the setup record that no section writes or shows, as the
// record's own layout has them: the rows never exported, the processor's
// own bytes within the internet and the request processor blocks, and what
// only the screens read (the version word and build byte, the colours).
constexpr ByteRange kPassedThrough[] = {
    {0, 0},         {1130, 1154},   {1315, 1375},   {1469, 1523},   {8045, 8048},
    {9441, 9443},   {9444, 9468},   {14609, 14609}, {14884, 14884}, {15114, 15114},
    {15116, 15117}, {15456, 15459}, {15795, 15820}, {15821, 15835}, {17865, 17867},
};
// [Filenames] owns "Alias"; [Request processor] writes it too, as the alias
// of unlisted requests.
constexpr ByteRange kAlias = {550, 610};

bool within(const ByteRange& r, std::size_t i) { return i >= r.first && i <= r.last; }

// The listed sections that may own bytes of the setup record.
std::vector<const Section*> setupSections() {
    std::vector<const Section*> out;
    for (const engine::Category& c : engine::categories())
        for (const Section* s : c.sections)
            if (!s->file && !s->exportOnly) out.push_back(s);
    return out;
}

// The listed section that writes s: s itself, or the family it is part of.
const Section* listedOf(const Section& s) {
    for (const Section* listed : setupSections()) {
        if (listed == &s) return listed;
        for (const Section& part : listed->parts)
            if (&part == &s) return listed;
    }
    return nullptr;
}

std::string nameOf(const Section* s) {
    if (!s) return "no section";
    // Appends rather than `"[" + name`: GCC 12 at -O3 wrongly reports an
    // overlapping copy (-Wrestrict) for the prepend.
    std::string out = "[";
    out += s->name;
    out += ']';
    return out;
}

TEST(SetupBytes, EachHasOneOwnerExceptThosePassedThrough) {
    std::vector<std::vector<const Section*>> owners(setup::kSetupSize);
    for (const Section* s : setupSections()) {
        for (const ByteRange& r : s->ownedBytes()) {
            ASSERT_LE(r.first, r.last) << s->name;
            ASSERT_LT(r.last, setup::kSetupSize) << s->name;
            for (std::size_t i = r.first; i <= r.last; ++i)
                if (owners[i].empty() || owners[i].back() != s) owners[i].push_back(s);
        }
    }
    // Sections of record files own no byte of it.
    for (const engine::Category& c : engine::categories())
        for (const Section* s : c.sections)
            if (s->file) {
                EXPECT_TRUE(s->ownedBytes().empty()) << s->name;
            }

    for (std::size_t i = 0; i < setup::kSetupSize; ++i) {
        const bool passed = std::any_of(std::begin(kPassedThrough), std::end(kPassedThrough),
                                        [&](const ByteRange& r) { return within(r, i); });
        std::string all;
        for (const Section* s : owners[i]) all += nameOf(s) + " ";
        EXPECT_EQ(owners[i].size(), passed ? 0u : 1u) << "offset " << i << ": " << all;
        EXPECT_EQ(engine::ownerOf(i), owners[i].empty() ? nullptr : owners[i][0]) << "offset " << i;
    }
    EXPECT_EQ(engine::ownerOf(setup::kSetupSize), nullptr);
}

// Each search's reader, run over a record on the whole export of another
// one (and on its header alone, for the sections that clear what they
// fill), changes only bytes that the section it belongs to owns. Every
// byte it writes differs from one of the two records it runs over, which
// differ in every byte.
TEST(SetupBytes, AnImportWritesOnlyTheBytesOfItsSection) {
    const Bytes a = fixture::SetupBuilder().noise(7).bytes();
    Bytes flipped = a;
    for (auto& b : flipped) b = static_cast<std::uint8_t>(~b);
    // The same, with the addresses of `a`, so that texts naming them find them.
    Bytes sameAddresses = flipped;
    std::copy_n(a.begin() + setup::off::kAddressList, 8 * setup::kAddresses,
                sameAddresses.begin() + setup::off::kAddressList);

    std::string text;
    {
        fixture::ToolRun run(a);
        for (const engine::SectionWriter& w : engine::setupWriters()) text += run.write(w);
    }
    for (const engine::ImportRow& row : engine::importSearches()) {
        if (row.section->file) continue;
        const Section* owner = listedOf(*row.section);
        ASSERT_NE(owner, nullptr) << row.name;
        const std::string header = ini::headerText(row.name, row.variant) + "\r\n";
        std::size_t changed = 0;
        for (const std::string* in : {&std::as_const(text), &header}) {
            for (const Bytes* base : {&a, &std::as_const(flipped), &std::as_const(sameAddresses)}) {
                fixture::ToolRun run(*base);
                ASSERT_TRUE(run.read(*in, row.name, row.read, row.variant)) << row.name;
                const Bytes& got = run.record();
                for (std::size_t i = 0; i < setup::kSetupSize; ++i) {
                    if (got[i] == (*base)[i]) continue;
                    ++changed;
                    if (owner == &setup::kRequestProcessorSection && within(kAlias, i)) continue;
                    EXPECT_EQ(engine::ownerOf(i), owner)
                        << "[" << row.name << "] changes offset " << i << ", owned by " << nameOf(engine::ownerOf(i));
                }
            }
        }
        EXPECT_GT(changed, 0u) << "[" << row.name << "] changed nothing";
    }
}

// Bytes that a section's export shows although another section owns them:
// values it names by their text.
struct Named {
    std::string_view section;
    ByteRange bytes;
};
constexpr Named kNamedElsewhere[] = {
    {"AKA matching", {17104, 17431}},           // the address each match selects
    {"Uplink manager", {17104, 17431}},         // each uplink's origin address
    {"Request processor", kAlias},              // the alias of unlisted requests
    {"Node manager defaults", {1524, 3923}},    // the archivers of the compression
    {"Node manager defaults", {4660, 7059}},    // type, by their extensions
};

bool mayShow(const Section& s, std::size_t i) {
    if (engine::ownerOf(i) == &s) return true;
    return std::any_of(std::begin(kNamedElsewhere), std::end(kNamedElsewhere),
                       [&](const Named& n) { return n.section == s.name && within(n.bytes, i); });
}

// Each section's export, over a record with bytes changed, changes only
// where its section owns them or holds a value it names: a byte that no
// section owns never reaches the INI file. Owned bytes are changed sixteen
// of one owner at a time, and one at a time where the text of another
// section changes; the others one at a time.
TEST(SetupBytes, AnExportShowsOnlyTheBytesOfItsSection) {
    const auto& writers = engine::setupWriters();
    for (std::uint32_t seed : {7u, 8u}) {
        fixture::ToolRun run(fixture::SetupBuilder().noise(seed).bytes());
        auto& bytes = run.state.setup.bytes;
        std::vector<std::string> before;
        for (const engine::SectionWriter& w : writers) before.push_back(run.write(w));
        auto shows = [&](std::size_t k, std::size_t first, std::size_t last) {
            for (std::size_t i = first; i <= last; ++i) bytes[i] ^= 0xFF;
            const bool changed = run.write(writers[k]) != before[k];
            for (std::size_t i = first; i <= last; ++i) bytes[i] ^= 0xFF;
            return changed;
        };
        for (std::size_t first = 0; first < setup::kSetupSize;) {
            const Section* owner = engine::ownerOf(first);
            std::size_t last = first;
            while (owner && last + 1 < setup::kSetupSize && last - first < 15 && engine::ownerOf(last + 1) == owner)
                ++last;
            for (std::size_t k = 0; k < writers.size(); ++k) {
                const Section& s = *writers[k].section;
                if (&s == owner || !shows(k, first, last)) continue;
                for (std::size_t i = first; i <= last; ++i)
                    EXPECT_FALSE(!mayShow(s, i) && shows(k, i, i))
                        << nameOf(&s) << " shows offset " << i << ", owned by " << nameOf(owner) << "; seed " << seed;
            }
            first = last + 1;
        }
    }
}

}  // namespace

// The block map's texts against the sections: a block it calls "not
// exported" holds no byte that a section writes.
TEST(Catalogue, TheBlockMapSaysWhichBytesAreNotExported) {
    for (const setup::Block& b : setup::blockMap()) {
        if (b.content != "not exported") continue;
        for (std::size_t i = b.first; i <= b.last; ++i) {
            const Section* owner = engine::ownerOf(i);
            EXPECT_EQ(owner, nullptr) << "byte " << i << " of \"not exported\" " << b.first << "-" << b.last
                                      << " is written by [" << (owner ? owner->name : "") << "]";
        }
    }
}

// The block map's texts against the sections' field tables: a row whose
// bytes are exactly one key's names that key, and a key that a row names
// (its text is a list of items) lies in that row, so that a key moved or
// renamed in its table cannot leave the map describing it elsewhere.
TEST(Catalogue, TheBlockMapNamesTheKeysOfItsRows) {
    struct Placed {
        std::string key;
        std::size_t first, last;
    };
    std::vector<Placed> keys;
    for (const engine::Category& c : engine::categories())
        for (const Section* s : c.sections) {
            if (s->file) continue;
            for (const ini::Field& f : s->fields) {
                const unsigned slots = f.slots > 0 ? f.slots : 1u;
                for (unsigned n = 0; n < slots; ++n) {
                    const setup::ByteRange r = setup::bytesOf(f, f.stride * n);
                    keys.push_back({std::string(f.key), r.first, r.last});
                }
            }
        }
    ASSERT_FALSE(keys.empty());
    unsigned named = 0, exact = 0;
    for (const setup::Block& b : setup::blockMap()) {
        const std::string text(b.content);
        // A row that is one key's bytes and nothing else.
        for (const Placed& k : keys) {
            if (k.first != b.first || k.last != b.last) continue;
            ++exact;
            // The map's prose begins in lower case ("fake address" for
            // [Fake]): the key is looked for in either letter case.
            auto lower = [](std::string t) {
                for (char& c : t)
                    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                return t;
            };
            EXPECT_NE(lower(text).find(lower(k.key)), std::string::npos)
                << "bytes " << b.first << "-" << b.last << " are [" << k.key << "], the map says \"" << text << "\"";
        }
        // Each item of the row's list that is a key of a table lies in the row.
        std::size_t from = 0;
        while (from <= text.size()) {
            std::size_t comma = text.find(", ", from);
            const std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            from = comma == std::string::npos ? text.size() + 1 : comma + 2;
            bool isKey = false, inRow = false;
            for (const Placed& k : keys) {
                if (k.key != item) continue;
                isKey = true;
                if (k.first >= b.first && k.last <= b.last) inRow = true;
            }
            if (!isKey) continue;
            ++named;
            EXPECT_TRUE(inRow) << "the row " << b.first << "-" << b.last << " names [" << item
                               << "], which its table puts elsewhere";
        }
    }
    // The map does name keys both ways: the test is not passing on nothing.
    EXPECT_GT(exact, 10u);
    EXPECT_GT(named, 20u);
}

// "Setup changed" is the section driver's: every setup section's import
// marks the record changed when it reads a key of its own (its own export
// of the example's record), and an empty section only where the section
// stands for a whole list (AKA matching, the exclude list), which it then
// clears.
TEST(Catalogue, EverySetupSectionMarksTheRecordChangedByItsKeys) {
    const fixture::Bytes setupBytes = fixture::exampleFiles().at("SETUP.ORV");
    // The export of every setup section, families whole.
    fixture::ToolRun out(setupBytes);
    std::string text;
    for (const engine::Category& c : engine::categories())
        for (const Section* listed : c.sections)
            if (!listed->file) text += out.write([&](setup::RunState& st, ini::IniWriter& w) { listed->exportTo(st, w); });
    unsigned sections = 0;
    for (const Section* s : withHeaders()) {
        if (s->file || !s->imports()) continue;
        ++sections;
        const bool wholeList = s == &setup::kAkaMatchingSection || s == &setup::kExcludeFilesSection;
        {
            fixture::ToolRun run(setupBytes);
            run.readBody("", [&](setup::RunState& st, ini::IniReader& r) { s->importFrom(st, r); });
            EXPECT_EQ(run.state.setupChanged, wholeList) << "empty [" << s->name << "]";
        }
        // The section's own lines, as the export writes them: the example
        // fills every section with at least one key.
        fixture::ToolRun in(setupBytes);
        ASSERT_TRUE(in.read(text, s->name, [&](setup::RunState& st, ini::IniReader& r) { s->importFrom(st, r); },
                            s->variant))
            << s->name;
        EXPECT_TRUE(in.state.setupChanged) << "[" << s->name << "] with its own keys";
    }
    EXPECT_GT(sections, 30u);
}
