// [Site information], [Pathnames], [Filenames]: the key rules that differ
// between the three, and their round trip.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "setup/sections.hpp"

using fixture::Bytes;
using fixture::Session;
using fixture::SetupBuilder;

namespace {

constexpr const char* kSiteKeys[] = {"BBS name", "Phone 1", "Phone 2", "Phone 3",
                                     "Location", "SysOp",   "Max baud", "Flags"};

struct KeyCase {
    const char* line;
    const char* key;     // the field that changes; null: none
    const char* stored;  // what it holds afterwards
    unsigned logged;
    bool changed;
};

}  // namespace

TEST(SiteInformation, KeysAreKnownOnlyAsWritten) {
    SetupBuilder base;
    for (const char* k : kSiteKeys) base.siteString(k, "?");
    const KeyCase cases[] = {
        {"BBS name=\"The Board\"", "BBS name", "The Board", 0, true},
        {"bbs name=\"The Board\"", nullptr, nullptr, 1, false},
        {"BBS Name=\"The Board\"", nullptr, nullptr, 1, false},
        {"BBS name=\"\"", "BBS name", "", 0, true},
        {"SysOp=\"jo sysop\"", "SysOp", "jo sysop", 0, true},  // not upper-cased
        {"Location=\"Berlin, DE\"", "Location", "Berlin, DE", 0, true},
        {"Phone 2=+49-30-1234 ext", "Phone 2", "+49-30-1234 EXT", 0, true},
        {"Phone 3=\"x\"", "Phone 3", "X", 0, true},
        {"phone 1=\"1\"", nullptr, nullptr, 1, false},
        // A "Phone" line that names no number changes nothing and is not
        // reported, but the key was known.
        {"Phone 4=\"1\"", nullptr, nullptr, 0, true},
        {"Phone 0=\"1\"", nullptr, nullptr, 0, true},
        {"Phone=\"1\"", nullptr, nullptr, 0, true},
        {"Max baud=28800bps", "Max baud", "28800", 0, true},
        {"Flags=xa,v34,cm", "Flags", "XA,V34,CM", 0, true},
    };
    for (const auto& c : cases) {
        Session s(base.bytes());
        ASSERT_TRUE(s.read(std::string("[Site information]\n") + c.line + "\n", "Site information",
                           ini::Variant::Plain, setup::readSiteInformation));
        SetupBuilder want(base.bytes());
        if (c.key) want.siteString(c.key, c.stored);
        EXPECT_EQ(fixture::firstDifference(s.setup(), want.bytes()), "") << c.line;
        EXPECT_EQ(s.logLines().size(), c.logged) << c.line;
        EXPECT_EQ(s.state().setupChanged, c.changed) << c.line;
        EXPECT_FALSE(s.state().setupBlocked) << c.line;
    }
}

TEST(Pathnames, LetterCaseIgnoredButAnUnknownKeyBlocks) {
    SetupBuilder base;
    base.pathname("Inbound", "?").pathname("Tmp path", "?");
    struct Case {
        const char* line;
        const char* key;
        const char* stored;
        bool blocked;
    } cases[] = {
        {"Inbound=\"c:\\fido\\in\\\"", "Inbound", "c:\\fido\\in\\", false},
        {"inbound=\"c:\\in\"", "Inbound", "c:\\in", false},  // not upper-cased
        {"TMP PATH=\"d:\\tmp\"", "Tmp path", "d:\\tmp", false},
        {"Inbnd=\"c:\\in\"", nullptr, nullptr, true},
        {"Tmp path 2=\"d:\\tmp\"", "Tmp path", "d:\\tmp", false},  // the number is cut off
    };
    for (const auto& c : cases) {
        Session s(base.bytes());
        ASSERT_TRUE(s.read(std::string("[Pathnames]\n") + c.line + "\n", "Pathnames",
                           ini::Variant::Plain, setup::readPathnames));
        SetupBuilder want(base.bytes());
        if (c.key) want.pathname(c.key, c.stored);
        EXPECT_EQ(fixture::firstDifference(s.setup(), want.bytes()), "") << c.line;
        EXPECT_EQ(s.logLines().size(), c.blocked ? 1u : 0u) << c.line;
        EXPECT_EQ(s.state().setupBlocked, c.blocked) << c.line;
        EXPECT_EQ(s.state().setupChanged, c.key != nullptr) << c.line;
    }
}

TEST(Pathnames, MisspeltKeyKeepsSetupFileAsItWas) {
    Bytes original = SetupBuilder().pathname("Inbound", "c:\\old").bytes();
    Session s(original);
    s.dir.write("SETUP.ORV", original);
    ASSERT_TRUE(s.import("[Pathnames]\nInbnd=\"c:\\new\"\nInbound=\"c:\\new\"\n"));
    EXPECT_EQ(s.dir.read("SETUP.ORV"), original);
    EXPECT_FALSE(s.dir.exists("SETUP.TMP"));
    EXPECT_FALSE(s.dir.exists("SETUP.BRV"));
    EXPECT_EQ(s.logLines(), (std::vector<std::string>{
                                "ERROR: Bad key: Inbnd , in line 2",
                                "SERIOUS ERROR: Record not written! -> Main configuration              ",
                            }));
    // The rest of the section is still read: a later export shows it.
    EXPECT_EQ(fixture::firstDifference(s.setup(), SetupBuilder().pathname("Inbound", "c:\\new").bytes()),
              "");
}

TEST(Filenames, UnknownKeyIsLoggedWithoutBlocking) {
    Bytes original = SetupBuilder().filename("Alias", "old").bytes();
    Session s(original);
    s.dir.write("SETUP.ORV", original);
    ASSERT_TRUE(s.import("[Filenames]\nLogfile=\"x\"\nalias=\"Sysop\"\nSemaphore-Echomail=\"e.sem\"\n"));
    Bytes want =
        SetupBuilder(original).filename("Alias", "Sysop").filename("Semaphore-Echomail", "e.sem").bytes();
    EXPECT_EQ(fixture::firstDifference(s.dir.read("SETUP.ORV"), want), "");
    EXPECT_EQ(s.dir.read("SETUP.BRV"), original);
    EXPECT_EQ(s.logLines(), std::vector<std::string>{"ERROR: Bad key: Logfile , in line 2"});
}

// Every field of the three sections, filled with random text over a noisy
// record, comes back as it was; nothing else in the record moves.
TEST(StringSections, ExportThenImportKeepsTheRecord) {
    const std::span<const ini::Field> tables[] = {setup::tables::siteInformation(),
                                                  setup::tables::pathnames(),
                                                  setup::tables::filenames()};
    for (std::uint32_t seed : {1u, 7u, 1234u}) {
        for (int width : {0, 25}) {
            Bytes record = SetupBuilder().noise(seed).bytes();
            std::uint32_t textSeed = seed * 31 + 5;
            for (auto t : tables) fixture::fillStrings(record, t, 0, textSeed);
            Session s(record, width);
            std::string text = s.write(setup::writeSiteInformation) + s.write(setup::writePathnames) +
                               s.write(setup::writeFilenames);
            ASSERT_TRUE(s.import(text));
            Bytes want = record;
            for (auto t : tables)
                for (const ini::Field& f : t) fixture::exportImport(f, want.data());
            EXPECT_EQ(fixture::firstDifference(s.setup(), want), "") << "seed " << seed << " width " << width;
            EXPECT_TRUE(s.logLines().empty());
            EXPECT_TRUE(s.state().setupChanged);
        }
    }
}
