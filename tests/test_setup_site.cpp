// [Site information], [Pathnames], [Filenames]: the key rules that differ
// between the three, and their round trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "fixture.hpp"
#include "golden_fixtures.hpp"
#include "setup/sections.hpp"
#include "shell/drivers.hpp"

using fixture::Bytes;
using fixture::ToolRun;
using fixture::SetupBuilder;

namespace {

constexpr const char* kSiteKeys[] = {"BBS name", "Phone 1", "Phone 2",  "Phone 3",
                                     "Location", "SysOp",   "Max baud", "Flags"};

// One input line and its expected effect. The flag changed is kept apart from key because the two
// can differ: a line such as "Phone 4" stores nothing and still marks the record as changed.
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
    // Every field starts as "?", so a value that is emptied, or written to the wrong field, shows
    // up in the comparison.
    for (const char* k : kSiteKeys) base.siteString(k, "?");
    // The stored text shows what each field does to its value. Phone numbers and flags end up in
    // capitals, quoted or not, while names and the location keep their case. Max baud drops what
    // follows the digits: 28800bps is stored as 28800.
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
        // A fresh run for each case, so the log lines and the state flags counted below come from
        // this one line.
        ToolRun s(base.bytes());
        ASSERT_TRUE(s.read(std::string("[Site information]\n") + c.line + "\n", "Site information", setup::importOf<setup::kSiteInformationSection>, ini::Variant::Plain));
        SetupBuilder want(base.bytes());
        // With a null key the wanted record is the untouched base, so a stray write anywhere in
        // the record fails the case.
        if (c.key) want.siteString(c.key, c.stored);
        EXPECT_EQ(fixture::firstDifference(s.record(), want.bytes()), "") << c.line;
        EXPECT_EQ(s.logLines().size(), c.logged) << c.line;
        EXPECT_EQ(s.state.setupChanged, c.changed) << c.line;
        // Holds for the misspelt keys too: in this section a bad key is logged but does not stop
        // the record from being written. [Pathnames] differs on this point.
        EXPECT_FALSE(s.state.setupBlocked) << c.line;
    }
}

TEST(Pathnames, LetterCaseIgnoredButAnUnknownKeyBlocks) {
    SetupBuilder base;
    base.pathname("Inbound", "?").pathname("Tmp path", "?");
    // In the first case the INI text is Inbound="c:\fido\in\" once the C++ escapes are resolved.
    // The stored path keeps its last backslash, so a backslash before the closing quote is plain
    // text and does not escape the quote.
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
        ToolRun s(base.bytes());
        // The read succeeds even for an unknown key; the refusal shows in setupBlocked and not in
        // the return value.
        ASSERT_TRUE(s.read(std::string("[Pathnames]\n") + c.line + "\n", "Pathnames", setup::importOf<setup::kPathnamesSection>, ini::Variant::Plain));
        SetupBuilder want(base.bytes());
        if (c.key) want.pathname(c.key, c.stored);
        EXPECT_EQ(fixture::firstDifference(s.record(), want.bytes()), "") << c.line;
        // A blocking key leaves exactly one log line, an accepted one leaves none, so the flag
        // blocked also gives the expected count.
        EXPECT_EQ(s.logLines().size(), c.blocked ? 1u : 0u) << c.line;
        EXPECT_EQ(s.state.setupBlocked, c.blocked) << c.line;
        // Only a line that stored something marks the record as changed; the unknown key blocks
        // without setting this flag.
        EXPECT_EQ(s.state.setupChanged, c.key != nullptr) << c.line;
    }
}

TEST(Pathnames, MisspeltKeyKeepsSetupFileAsItWas) {
    Bytes original = SetupBuilder().pathname("Inbound", "c:\\old").bytes();
    ToolRun s(original);
    // The record has to be on disk as well as in memory, since the test is about whether the
    // import replaces the file.
    s.dir.write("SETUP.ORV", original);
    // The import as a whole still reports success although the main record is held back, so a
    // caller cannot tell from the result alone.
    ASSERT_TRUE(s.import("[Pathnames]\nInbnd=\"c:\\new\"\nInbound=\"c:\\new\"\n"));
    EXPECT_EQ(s.dir.read("SETUP.ORV"), original);
    // Neither a temporary file nor a backup may be left behind when the record is not written.
    EXPECT_FALSE(s.dir.exists("SETUP.TMP"));
    EXPECT_FALSE(s.dir.exists("SETUP.BRV"));
    EXPECT_EQ(s.logLines(),
              (std::vector<std::string>{
                  "ERROR: Bad key: Inbnd , in line 2",
                  "SERIOUS ERROR: Record not written! -> Main configuration              ",
              }));
    // The rest of the section is still read: a later export shows it.
    EXPECT_EQ(
        fixture::firstDifference(s.record(), SetupBuilder().pathname("Inbound", "c:\\new").bytes()),
        "");
}

TEST(Filenames, UnknownKeyIsLoggedWithoutBlocking) {
    Bytes original = SetupBuilder().filename("Alias", "old").bytes();
    ToolRun s(original);
    s.dir.write("SETUP.ORV", original);
    ASSERT_TRUE(
        s.import("[Filenames]\nLogfile=\"x\"\nalias=\"Sysop\"\nSemaphore-Echomail=\"e.sem\"\n"));
    // Starting from the original bytes makes this check cover the rest of the record too: the two
    // named fields may differ, nothing else. The lower-case alias line is accepted as "Alias".
    Bytes want = SetupBuilder(original)
                     .filename("Alias", "Sysop")
                     .filename("Semaphore-Echomail", "e.sem")
                     .bytes();
    EXPECT_EQ(fixture::firstDifference(s.dir.read("SETUP.ORV"), want), "");
    // A record that is written leaves its former content in SETUP.BRV.
    EXPECT_EQ(s.dir.read("SETUP.BRV"), original);
    EXPECT_EQ(s.logLines(), std::vector<std::string>{"ERROR: Bad key: Logfile , in line 2"});
}

// Every field of the three sections, filled with random text over a noisy
// record, comes back as it was; nothing else in the record moves.
TEST(StringSections, ExportThenImportKeepsTheRecord) {
    // The same tables drive both the filling of the record and the expected result, so a field
    // added to one of them is covered without a change here.
    const std::span<const ini::Field> tables[] = {
        setup::tables::siteInformation(), setup::tables::pathnames(), setup::tables::filenames()};
    for (std::uint32_t seed : {1u, 7u, 1234u}) {
        // Key width 0 is the plain layout and 25 the one PRETTY selects.
        for (int width : {0, 25}) {
            Bytes record = SetupBuilder().noise(seed).bytes();
            // The text generator gets a seed of its own, derived from the noise seed: 7 gives 7 *
            // 31 + 5 = 222. One generator serves the three tables in turn.
            fixture::Xorshift textSeed(seed * 31 + 5);
            for (auto t : tables) fixture::fillStrings(record, t, 0, textSeed);
            ToolRun s(record, width);
            std::string text = s.write(setup::exportOf<setup::kSiteInformationSection>) +
                               s.write(setup::exportOf<setup::kPathnamesSection>) + s.write(setup::exportOf<setup::kFilenamesSection>);
            ASSERT_TRUE(s.import(text));
            Bytes want = record;
            // The expected record is not simply the original: each field is put through its own
            // export and import conversion first.
            for (auto t : tables)
                for (const ini::Field& f : t) fixture::exportImport(f, want, 0);
            EXPECT_EQ(fixture::firstDifference(s.record(), want), "")
                << "seed " << seed << " width " << width;
            EXPECT_TRUE(s.logLines().empty());
            // The flag is set even though the text came straight from this record; reading known
            // keys is enough.
            EXPECT_TRUE(s.state.setupChanged);
        }
    }
}

// The string, archiver and option sections of a small fixture, exactly as
// the export writes them (with and without PRETTY), in export order.
namespace {

// Builds the record behind the golden files. A change to any value here needs both golden files to
// change with it, and siteArchiverOptions hands the same record to other users.
Bytes goldenFixture() {
    using fixture::ArchiverEntry;
    using setup::Platform;
    SetupBuilder b;
    // The values aim at edges of the export. The DOS archiver slots leave gaps at 3 and 5, some
    // archivers have an empty text, priorities and the UTC offset go below zero, and the invoice
    // number 4000000000 is above the signed 32-bit limit of 2147483647.
    b.siteString("BBS name", "The Quiet Board")
        .siteString("Phone 1", "49-30-1234567")
        .siteString("Location", "Berlin, Germany")
        .siteString("SysOp", "Jo Sysop")
        .siteString("Max baud", "33600")
        .siteString("Flags", "CM,XA,V34")
        .pathname("WC! BBS Path", "C:\\WC\\")
        .pathname("Inbound", "C:\\FIDO\\IN\\")
        .pathname("Outbound", "C:\\FIDO\\OUT\\")
        .pathname("Tmp path", "C:\\TMP\\")
        .pathname("Old bills", "C:\\BILLS\\OLD\\")
        .filename("Alias", "Files")
        .filename("Log file", "C:\\ORV\\ORVANE.LOG")
        .filename("Semaphore-Echomail", "C:\\FIDO\\ECHO.SEM")
        .archiver(Platform::Dos, 1,
                  ArchiverEntry{"ARJ.EXE", "a -e -y", "ARJ 2", "ARJ.EXE", "e -y", "ARJ", "60EA", 0,
                                "ARJ"})
        .archiver(
            Platform::Dos, 2,
            ArchiverEntry{"LHA.EXE", "a /m", "", "LHA.EXE", "e /m", "LZH", "2D6C68", 2, "LZH"})
        .archiver(Platform::Dos, 4,
                  ArchiverEntry{"PKZIP.EXE", "-ex", "PKZIP (R)", "PKUNZIP.EXE", "-o", "ZIP",
                                "504B0304", 0, "ZIP"})
        .archiver(Platform::Dos, 6,
                  ArchiverEntry{"RAR.EXE", "a -y", "RAR 2", "RAR.EXE", "e -y", "RAR", "526172211A",
                                0, "RAR"})
        .archiver(
            Platform::Os2, 4,
            ArchiverEntry{"ZIP.EXE", "-j", "", "UNZIP.EXE", "-o", "ZIP", "504B0304", 0, "ZIP"})
        .externalProgram(Platform::Dos, "SCAN", "SCAN.EXE", "/nomem /sub")
        .externalProgram(Platform::Dos, "Editor", "Q.EXE")
        .externalProgram(Platform::Os2, "EAC", "EAC2.EXE", "-v")
        .externalProgram(Platform::Os2, "Editor", "EPM.EXE")
        .option("Swapping method", 3)
        .option("Redirect output", 2)  // not 1: no redirection
        .option("Files to scan", 1)
        .option("(EAC) virus errorlevel", 1)
        .option("(EAC) error errorlevel", 2)
        .option("Log style", 4)
        .option("Mailer mode", 9)  // no label for 9
        .option("Date format", 2)
        .option("MSG compatibility", 1)
        .option("Process local requests", 1)
        .option("Max age of requests", 30)
        .option("ORVANE priority", -5)
        .option("RP priority", 10)
        .option("Keep exported messages", 7)
        .option("Days to keep on hold", 14)
        .option("Size of stat file", 512)
        .option("UTC offset", -5)
        .option("Max Msg Size", 16)
        .option("Next invoice number", 4000000000)
        .option("Speech friendly", 1)
        .option("Add tear and origin", 1)
        .logBits(0x80000000u | (1u << 12) | (1u << 10) | 2u | 1u);  // bit 10: "Dummy option"
    // Each byte holds its own index, 0 to 104, so a lost or shifted byte is visible at once. Only
    // the DOS side gets such extra data.
    Bytes extra(105);
    for (std::size_t i = 0; i < extra.size(); ++i) extra[i] = static_cast<std::uint8_t>(i);
    b.externalExtra(Platform::Dos, extra);
    return b.bytes();
}

// A file that cannot be opened yields a short text naming it, which then fails the comparison and
// appears in the message. The file is opened in binary mode so that line ends are compared as they
// are stored.
std::string readGolden(const std::string& name) {
    fixture::Bytes b;
    std::FILE* f = std::fopen((std::string(ZUTRA_GOLDEN) + "/" + name).c_str(), "rb");
    if (!f) return "(missing " + name + ")";
    // An int, because EOF must stay distinct from the byte 0xFF.
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<std::uint8_t>(c));
    std::fclose(f);
    return std::string(b.begin(), b.end());
}

using Writer = void (*)(setup::RunState&, ini::IniWriter&);
// The order is part of the test: the golden text is these sections joined in this order, and the
// search in the main category only moves forward through them.
constexpr Writer kWriters[] = {
    setup::exportOf<setup::kSiteInformationSection>,     setup::exportOf<setup::kPathnamesSection>,
    setup::exportOf<setup::kFilenamesSection>,           setup::exportOf<setup::kArchiversDosSection>,
    setup::exportOf<setup::kArchiversOs2Section>,        setup::exportOf<setup::kExternalProgramsDosSection>,
    setup::exportOf<setup::kExternalProgramsOs2Section>, setup::exportOf<setup::kExternalProgramOptionsSection>,
    setup::exportOf<setup::kGlobalOptionsSection>,       setup::exportOf<setup::kLogOptionsSection>,
};

}  // namespace

TEST(SetupSectionsGolden, ExportByteForByte) {
    struct Case {
        int width;
        const char* file;
    } cases[] = {{0, "setup-strings-archivers-options.ini"},
                 {25, "setup-strings-archivers-options-pretty.ini"}};
    for (const auto& c : cases) {
        ToolRun s(goldenFixture(), c.width);
        std::string text;
        for (const auto& writer : kWriters) text += s.write(writer);
        std::string want = readGolden(c.file);
        EXPECT_EQ(text, want) << c.file;
        // Two long texts are hard to compare by eye, so a mismatch is also located. The line is
        // one more than the newlines in want before byte i: with "a\nbX" against "a\nbY", i is 3,
        // one newline precedes it, and the line is 2. If one text is the start of the other, i is
        // the length of the shorter.
        if (text != want) {
            std::size_t i = 0;
            while (i < text.size() && i < want.size() && text[i] == want[i]) ++i;
            ADD_FAILURE() << c.file << ": first difference at byte " << i << ", line "
                          << std::count(want.begin(), want.begin() + static_cast<long>(i), '\n') +
                                 1;
        }
    }
}

// The main configuration category carries each of these sections whole, in
// export order, whatever other sections stand between them.
TEST(SetupSectionsGolden, MainCategoryCarriesEachSection) {
    ToolRun s(goldenFixture(), 25);
    ASSERT_TRUE(engine::exportDriver(s.state, 1, s.dir.file("ORVANE.INI")));
    std::string file = s.dir.readText("ORVANE.INI");
    // Each search begins where the section before ended, which enforces the order and rules out
    // overlap: a section of 50 bytes found at 200 makes the next search start at 250.
    std::size_t last = 0;
    for (const auto& writer : kWriters) {
        // Written from the same state and key width as the full export, so the texts must match
        // exactly.
        std::string section = s.write(writer);
        std::size_t at = file.find(section, last);
        ASSERT_NE(at, std::string::npos) << section.substr(0, 40);
        last = at + section.size();
    }
}

// goldenFixture has internal linkage; this function makes the record available outside this file.
fixture::Bytes fixture::golden::siteArchiverOptions() { return goldenFixture(); }
