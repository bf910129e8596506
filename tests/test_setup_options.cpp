// [Global options] and [Log options]: clamps, labels, export order and the
// log bit that is read but never written.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "setup/sections.hpp"

using fixture::Bytes;
using fixture::ToolRun;
using fixture::SetupBuilder;

namespace {

// The line the writer writes for the key, without its line end.
std::string lineOf(const std::string& text, const std::string& key) {
    // The search text begins with CRLF and ends with "=", so a key matches at the start of a line
    // and nowhere inside a longer key. A key on the very first line would be missed, which does no
    // harm because the section header stands there.
    auto at = text.find("\r\n" + key + "=");
    if (at == std::string::npos) return "(no line)";
    // Steps over the CRLF that was part of the match. If no CRLF follows, the second find gives
    // npos, the count becomes huge and substr stops at the end of the text.
    at += 2;
    return text.substr(at, text.find("\r\n", at) - at);
}

}  // namespace

// Each row tests both directions on one record: the stored value is exported and its line
// compared, then a different text is imported over the same record. Writing does not clamp,
// reading does. "RP priority" 0 goes out as "0", while "40" comes back in as 31.
TEST(GlobalOptions, WrittenAndReadBack) {
    struct Case {
        const char* key;
        // 64 bits wide because the column must hold negative numbers as well as 4000000000, which
        // is above the signed 32-bit maximum of 2147483647.
        std::int64_t stored;
        const char* written;
        const char* read;
        // What the field holds after the import, once the low bits are taken and the range
        // applied. For "Max age of requests", 65537 is cut to its low 16 bits, 1, and is in range,
        // while 256 survives the cut and is then clamped to 255.
        std::int64_t after;
    } cases[] = {
        {"RP priority", -5, "-5", "-5", -5},
        {"RP priority", 0, "0", "40", 31},
        {"ORVANE priority", 0, "0", "-32", -31},
        {"UTC offset", -5, "-5", "-13", -12},
        {"UTC offset", 3, "3", "65540", 4},  // the low 16 bits, taken as signed
        {"Days to keep on hold", 14, "14", "400", 365},
        {"Days to keep on hold", 14, "14", "70000", 365},  // 4464 in the low 16 bits
        {"Days to keep on hold", 14, "14", "65535", 0},    // -1 in the low 16 bits
        {"Size of stat file", 512, "512", "513", 512},
        {"Max age of requests", 30, "30", "65537", 1},  // byte fields too
        {"Max age of requests", 30, "30", "256", 255},
        {"Max Msg Size", 64, "64", "65", 64},
        {"Max Msg Size", 64, "64", "abc", 0},
        {"Next invoice number", 4000000000, "4000000000", "4000000000", 4000000000},
        {"Log style", 4, "(4) BinkleyTerm", "(4) BinkleyTerm", 4},
        {"Mailer mode", 4, "(4) McMail", "(1) BinkleyTerm", 1},  // same names, other numbers
        {"Mailer mode", 9, "(9) ", "(9) ", 9},                   // no label for 9
        {"Date format", 2, "(2) Military", "Military", 0},       // only the number counts
        {"MSG compatibility", 1, "(1) Opus", "(257) Opus", 1},   // low 8 bits, no range check
        {"Process local requests", 5, "Yes", "YES", 1},
        {"Replace extension", 1, "Yes", "Y", 0},
        {"Keep exported messages", 0, "No", "yes", 1},
        {"Disable auto clean up", 1, "Yes", "No", 0},
        {"Speech friendly", 1, "Yes", "True", 0},
        {"Add tear and origin", 0, "No", "Yes", 1},
    };
    for (const auto& c : cases) {
        Bytes base = SetupBuilder().option(c.key, c.stored).bytes();
        ToolRun s(base);
        std::string text = s.write(setup::exportOf<setup::kGlobalOptionsSection>);
        EXPECT_EQ(lineOf(text, c.key), std::string(c.key) + "=" + c.written);
        ASSERT_TRUE(s.read(std::string("[Global options]\n") + c.key + "=" + c.read + "\n", "Global options", setup::importOf<setup::kGlobalOptionsSection>, ini::Variant::Plain));
        // Compares the whole record with one built from the same base, so an import that spills
        // into a neighbouring field fails here as well as one that stores the wrong value.
        EXPECT_EQ(
            fixture::firstDifference(s.record(), SetupBuilder(base).option(c.key, c.after).bytes()),
            "")
            << c.key << "=" << c.read;
        // The flag means that a known key was read, not that a byte moved: "Log style" is 4 before
        // and after, yet it must be set. Clamped or unreadable values are taken silently, hence
        // the empty log.
        EXPECT_TRUE(s.state.setupChanged) << c.key;
        EXPECT_TRUE(s.logLines().empty()) << c.key;
    }
}

TEST(GlobalOptions, ExportOrderAndUnknownKeys) {
    ToolRun s(SetupBuilder().bytes());
    std::string text = s.write(setup::exportOf<setup::kGlobalOptionsSection>);
    // The last three switches are written in another order than the key
    // table holds them.
    auto speech = text.find("Speech friendly="), disable = text.find("Disable auto clean up="),
         tear = text.find("Add tear and origin=");
    // A missing key fails too. find then gives npos, the largest size, which cannot be less than
    // the next position. The last key has no successor to compare with, so the ends_with check
    // covers it, together with the blank line that closes the section.
    EXPECT_LT(text.find("Next invoice number="), speech);
    EXPECT_LT(speech, disable);
    EXPECT_LT(disable, tear);
    EXPECT_TRUE(text.ends_with("Add tear and origin=No\r\n\r\n"));

    // Read in key-table order, the same lines give the same record.
    ToolRun a(SetupBuilder().bytes()), b(SetupBuilder().bytes());
    // The two texts differ in the order of their first two switches. Import looks keys up by name,
    // so the order in which the export writes them may differ from the table without changing the
    // result.
    ASSERT_TRUE(a.read(fixture::crlf("[Global options]\n"
                                     "Speech friendly=Yes\n"
                                     "Disable auto clean up=Yes\n"
                                     "Add tear and origin=No\n"), "Global options", setup::importOf<setup::kGlobalOptionsSection>, ini::Variant::Plain));
    ASSERT_TRUE(b.read(fixture::crlf("[Global options]\n"
                                     "Disable auto clean up=Yes\n"
                                     "Speech friendly=Yes\n"
                                     "Add tear and origin=No\n"), "Global options", setup::importOf<setup::kGlobalOptionsSection>, ini::Variant::Plain));
    EXPECT_EQ(fixture::firstDifference(a.record(), b.record()), "");

    ToolRun u(SetupBuilder().bytes());
    ASSERT_TRUE(u.read("[Global options]\nLogstyle=(1)\n", "Global options", setup::importOf<setup::kGlobalOptionsSection>, ini::Variant::Plain));
    EXPECT_EQ(u.logLines(), std::vector<std::string>{"ERROR: Bad key: Logstyle , in line 2"});
    EXPECT_FALSE(u.state.setupChanged);
}

TEST(LogOptions, BitsOrderAndTheDummyOption) {
    // Bits 0, 11, 12, 31 and the unnamed bits 14 and 20, which no key touches.
    const std::uint32_t bits = 0x80000000u | (1u << 20) | (1u << 14) | (1u << 12) | (1u << 11) | 1u;
    // The unnamed bits are set beforehand so that an import which rebuilt the word from the known
    // keys alone would lose them and fail the comparisons below.
    ToolRun s(SetupBuilder().logBits(bits).bytes());
    std::string text = s.write(setup::exportOf<setup::kLogOptionsSection>);
    // Comparing the full text fixes the order of the keys and shows that bits 14 and 20 produce no
    // line. Of the bits set here, four give a "Yes": 0, 11, 12 and 31.
    EXPECT_EQ(text, fixture::crlf("[Log options]\n"
                                  "Inbound activity=Yes\n"
                                  "Outbound activity=No\n"
                                  "Maintenance activity=No\n"
                                  "Security violations=No\n"
                                  "AreaMgr activity=No\n"
                                  "Notify activity=No\n"
                                  "Move rcvd files=No\n"
                                  "Move bad TIC files=No\n"
                                  "FileFind rejected=No\n"
                                  "FileFind created=No\n"
                                  "New file reports=Yes\n"
                                  "External Hatch=Yes\n"
                                  "Path statements=No\n"
                                  "Debug=Yes\n"
                                  "\n"));
    struct Case {
        const char* line;
        // The complete 32-bit word expected after the line is read. "Outbound activity=Yes" adds
        // bit 1 and leaves the rest alone, and "Inbound activity=1" clears bit 0, because a value
        // other than yes counts as no.
        std::uint32_t after;
        unsigned logged;
    } cases[] = {
        {"Dummy option=Yes", bits | (1u << 10), 0},
        {"Debug=No", bits & ~0x80000000u, 0},
        {"debug=yes", bits, 0},
        {"Outbound activity=Yes", bits | 2u, 0},
        {"Inbound activity=1", bits & ~1u, 0},
        {"Move bad tic files=YES", bits | (1u << 7), 0},
        {"Hatch=Yes", bits, 1},
    };
    for (const auto& c : cases) {
        // A fresh record for each row keeps the bit changes from adding up. "Hatch=Yes" must not
        // be taken for "External Hatch": it is logged once and the word stays as it was.
        ToolRun r(SetupBuilder().logBits(bits).bytes());
        ASSERT_TRUE(r.read(std::string("[Log options]\n") + c.line + "\n", "Log options", setup::importOf<setup::kLogOptionsSection>, ini::Variant::Plain));
        EXPECT_EQ(fixture::firstDifference(r.record(), SetupBuilder().logBits(c.after).bytes()), "")
            << c.line;
        EXPECT_EQ(r.logLines().size(), c.logged) << c.line;
    }
    // The dummy bit is kept but not shown.
    ToolRun d(SetupBuilder().logBits(1u << 10).bytes());
    EXPECT_EQ(d.write(setup::exportOf<setup::kLogOptionsSection>).find("Dummy"), std::string::npos);
}

TEST(OptionSections, ExportThenImportKeepsTheRecord) {
    for (std::uint32_t seed : {2u, 19u, 777u}) {
        for (int width : {0, 25}) {
            // The same seed is used for both key widths, so the padded and the plain text have to
            // bring back the same record.
            Bytes record = SetupBuilder().noise(seed).bytes();
            ToolRun s(record, width);
            ASSERT_TRUE(
                s.import(s.write(setup::exportOf<setup::kGlobalOptionsSection>) + s.write(setup::exportOf<setup::kLogOptionsSection>)));
            // The expectation starts as a copy of the input, and each field of the two tables is
            // then put through fixture::exportImport. Bytes that no field owns therefore have to
            // come back untouched, while conversions a field makes are allowed for.
            Bytes want = record;
            for (auto t : {setup::tables::globalOptions(), setup::tables::logOptions()})
                for (const ini::Field& f : t) fixture::exportImport(f, want, 0);
            EXPECT_EQ(fixture::firstDifference(s.record(), want), "")
                << "seed " << seed << " width " << width;
            EXPECT_TRUE(s.logLines().empty());
        }
    }
}

// The field tables of these sections must lay their fields where the
// fixture's own record layout has them, each with its size, cover each of
// those bytes exactly once and reach nowhere else. (The log option keys
// share one 32-bit word, one bit each.)
TEST(FieldTables, OwnTheirBlockMapRowsExactly) {
    const auto& spans = fixture::setupFieldSpans();
    // Counts how many fields claim each byte of the record. The strings beside it collect the
    // names of the claimants, so that a failure can say which fields overlap.
    std::vector<int> owners(setup::kSetupSize, 0);
    std::vector<std::string> owner(setup::kSetupSize);
    // Checks one field against the fixture's layout and then marks its bytes as owned. The base is
    // added because some tables hold offsets relative to a block rather than to the record. A
    // wrong start or size is reported without stopping, so the bytes are still counted.
    auto own = [&](const ini::Field& f, std::size_t base, const std::string& where) {
        // A string field takes one byte more than its width, so a width of 10 claims 11 bytes.
        std::size_t size = f.codec == ini::Codec::String ? f.width + 1u : f.width;
        auto span = spans.find(base + f.offset);
        if (span == spans.end())
            ADD_FAILURE() << where << ": no field begins at " << base + f.offset;
        else
            EXPECT_EQ(size, span->second) << where << " at " << base + f.offset;
        for (std::size_t i = 0; i < size; ++i) {
            std::size_t at = base + f.offset + i;
            // Guards the two vectors against an index past their end. Inside a lambda this leaves
            // only the lambda, so the remaining fields are still examined.
            ASSERT_LT(at, setup::kSetupSize) << where;
            ++owners[at];
            owner[at] += where + " ";
        }
    };
    for (auto t :
         {setup::tables::siteInformation(), setup::tables::pathnames(), setup::tables::filenames(),
          setup::tables::externalProgramOptions(), setup::tables::globalOptions()})
        for (const ini::Field& f : t) own(f, 0, std::string(f.key));
    for (setup::Platform p : {setup::Platform::Dos, setup::Platform::Os2}) {
        // One table describes every archiver entry. The base from archiverEntry moves it to the
        // right platform and slot, so each slot claims its own bytes.
        for (int e = 0; e < setup::kArchiverEntries; ++e)
            for (const ini::Field& f : setup::tables::archiverEntry())
                own(f, setup::archiverEntry(p, e),
                    "archiver " + std::to_string(e) + " " + std::string(f.key));
        for (const ini::Field& f : setup::tables::externalPrograms())
            own(f, setup::externalBlock(p), "external " + std::string(f.key));
    }
    std::uint32_t bits = 0;
    for (const ini::Field& f : setup::tables::logOptions()) {
        EXPECT_EQ(f.offset, 14973u) << f.key;
        // The mask is tested before it is merged, so the second key to use a bit is the one that
        // gets named.
        EXPECT_EQ(bits & f.mask, 0u) << f.key << " shares a bit";
        bits |= f.mask;
    }
    // The shared word is claimed once, through the first key. Claiming it for each key would count
    // its bytes many times over and fail the exactly-once check below.
    own(setup::tables::logOptions()[0], 0, "log option bits");

    std::vector<bool> inRow(setup::kSetupSize, false);
    for (const auto& [first, size] : spans)
        for (std::size_t i = first; i < first + size; ++i) inRow[i] = true;
    // Checks both directions: a byte inside a row needs exactly one owner, so gaps and overlaps
    // fail, and a byte outside the rows must have none.
    for (std::size_t i = 0; i < setup::kSetupSize; ++i) {
        if (inRow[i])
            EXPECT_EQ(owners[i], 1) << "offset " << i << ": " << owner[i];
        else
            EXPECT_EQ(owners[i], 0)
                << "offset " << i << " lies outside these sections' rows: " << owner[i];
    }
}
