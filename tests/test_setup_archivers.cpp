// The archiver sections (a reader bound to the order of the lines), the
// external-program sections with the platform's shared extra bytes, and
// [External program options].
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "setup/sections.hpp"

using fixture::ArchiverEntry;
using fixture::Bytes;
using fixture::ToolRun;
using fixture::SetupBuilder;
using setup::Platform;

namespace {

// These prefixes are part of a key's spelling, not decoration: "Switches" without its prefix is
// not taken for the switches key. They are written as raw bytes, so the encoding of this source
// file has no effect on them.
const std::string kTee = "\xC3\xC4";
const std::string kCorner = "\xC0\xC4";

// The fields run in the order compression program, switches, banner, decompression program,
// switches, TIC arc, signature, offset, extension. Each value differs from what the cases write,
// so a field that should have stayed alone is told apart from one that was filled.
const ArchiverEntry kOld = {"OLDPACK", "-old", "OLD BANNER", "OLDUNPACK", "-xold", "OLDTIC",
                            "OLDSIG",  7,      "OLD"};

}  // namespace

// Which field a line fills depends on the line before it; a line that no
// step takes is logged and passed over.
TEST(ArchiverReader, LinesBoundToTheirPosition) {
    // A want entry spells out the whole archiver entry, so the fields a case doesn't touch repeat
    // kOld. Some values change on the way in: "zip" is stored as "ZIP", and an offset of 70000
    // keeps its low 16 bits, 70000 - 65536 = 4464. The logged count is the number of lines
    // refused; in the banner case both the Banner after the decompression program and the TIC arc
    // after the compression program are refused, which gives 2.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        ArchiverEntry want;
        unsigned logged;
    } cases[] = {
        {"export order",
         {"Compression program=\"PKZIP.EXE\"", kTee + "Switches=\"-ex\"",
          kCorner + "Banner=\"PKZIP (R)\"", "Decompression program=\"PKUNZIP.EXE\"",
          kTee + "Switches=\"-o\"", kCorner + "TIC arc=zip", "Signature=\"504B0304\"",
          kCorner + "Offset=0", "Extension=zip"},
         {"PKZIP.EXE", "-ex", "PKZIP (R)", "PKUNZIP.EXE", "-o", "ZIP", "504B0304", 0, "ZIP"},
         0},
        {"programs only: switches and banner keep their values",
         {"Compression program=\"ARJ.EXE\"", "Decompression program=\"ARJ.EXE\""},
         {"ARJ.EXE", "-old", "OLD BANNER", "ARJ.EXE", "-xold", "OLDTIC", "OLDSIG", 7, "OLD"},
         0},
        {"banner right after the program",
         {"Compression program=\"A\"", kCorner + "Banner=\"B\""},
         {"A", "-old", "B", "OLDUNPACK", "-xold", "OLDTIC", "OLDSIG", 7, "OLD"},
         0},
        {"switches after the signature are nobody's",
         {"Signature=\"60EA\"", kTee + "Switches=\"-x\""},
         {"OLDPACK", "-old", "OLD BANNER", "OLDUNPACK", "-xold", "OLDTIC", "60EA", 7, "OLD"},
         1},
        {"switches with no program before them",
         {kTee + "Switches=\"-x\"", "Extension=arj"},
         {"OLDPACK", "-old", "OLD BANNER", "OLDUNPACK", "-xold", "OLDTIC", "OLDSIG", 7, "ARJ"},
         1},
        {"banner only in the compression steps, TIC arc only in the decompression steps",
         {"Decompression program=\"U\"", kCorner + "Banner=\"B\"", "Compression program=\"P\"",
          kCorner + "TIC arc=\"t\""},
         {"P", "-old", "OLD BANNER", "U", "-xold", "OLDTIC", "OLDSIG", 7, "OLD"},
         2},
        {"a second pass takes the extension",
         {"Extension=lzh", "Compression program=\"LHA\"", kCorner + "Offset=70000"},
         {"LHA", "-old", "OLD BANNER", "OLDUNPACK", "-xold", "OLDTIC", "OLDSIG", 4464, "LZH"},
         0},
        {"letter case ignored, prefix bytes not",
         {"COMPRESSION PROGRAM=\"P\"", kTee + "SWITCHES=\"-x\"", "Switches=\"-plain\""},
         {"P", "-x", "OLD BANNER", "OLDUNPACK", "-xold", "OLDTIC", "OLDSIG", 7, "OLD"},
         1},
        {"unknown keys only", {"Packer=\"x\"", "Unpacker"}, kOld, 2},
    };
    // Each case gets its own record and its own ToolRun, so log lines and stored fields cannot
    // carry over from the case before.
    for (const auto& c : cases) {
        Bytes base = SetupBuilder().archiver(Platform::Os2, 4, kOld).bytes();
        ToolRun s(base);
        std::string text = "[ZIP (OS/2)]\n";
        for (const auto& l : c.lines) text += l + "\n";
        // A following header bounds the section, so the reader has to stop at another section and
        // not just at the end of the text.
        text += "[SQZ (OS/2)]\n";
        // Index 4 of the OS/2 table is the ZIP section and must agree with the slot 4 given to the
        // builder above and below; otherwise the lines would land in another entry than the one
        // compared.
        ASSERT_TRUE(s.read(text, "ZIP", [](setup::RunState& st, ini::IniReader& r) { setup::kArchiverOs2Sections[4].importFrom(st, r); }, ini::Variant::Os2))
            << c.name;
        // The expected record starts from the same base and the comparison covers the whole
        // record, so a write into a neighbouring entry fails the case too.
        Bytes want = SetupBuilder(base).archiver(Platform::Os2, 4, c.want).bytes();
        EXPECT_EQ(fixture::firstDifference(s.record(), want), "") << c.name;
        EXPECT_EQ(s.logLines().size(), c.logged) << c.name;
    }
}

TEST(ArchiverReader, UnknownKeyAloneLeavesRecordUnchanged) {
    ToolRun s(SetupBuilder().bytes());
    ASSERT_TRUE(
        s.read("[ARC (DOS)]\nPacker=x\n", "ARC", [](setup::RunState& st, ini::IniReader& r) { setup::kArchiverDosSections[0].importFrom(st, r); }, ini::Variant::Dos));
    EXPECT_FALSE(s.state.setupChanged);
    EXPECT_EQ(s.logLines(), std::vector<std::string>{"ERROR: Bad key: Packer , in line 2"});
}

// Program names have room for 60 characters but are imported with at most
// 12, SCAN's switches with at most 50: the characters beyond that stay.
TEST(ImportCapacity, SmallerThanTheField) {
    // The offsets are written out as numbers, so the test doesn't lean on the field tables it
    // checks. The DOS block starts at 1524 and the OS/2 block at 4660; an archiver entry takes 240
    // bytes, so slot 9 lies at 2160, and the external programs follow the ten entries at 2400. A
    // program name takes 61 bytes, its length and 60 characters, which puts SCAN's switches at 190
    // + 61 = 251.
    struct Case {
        // Slots below 10 are archiver entries; 10 to 13 stand for SCAN, EAC, GUS and Editor. That
        // is the order of the section table, not of the record, where GUS comes first at 2400.
        const char* section;
        ini::Variant variant;
        int slot;
        std::string line;
        std::size_t offset, cap;
    } cases[] = {
        {"ARJ", ini::Variant::Dos, 1, "Compression program", 1524 + 240, 12},
        {"ARJ", ini::Variant::Dos, 1, "Decompression program", 1524 + 240 + 61, 12},
        {"10", ini::Variant::Os2, 9, "Decompression program", 4660 + 2160 + 61, 12},
        {"SCAN", ini::Variant::Dos, 10, "Program", 1524 + 2400 + 190, 12},
        {"SCAN", ini::Variant::Os2, 10, kCorner + "Switches", 4660 + 2400 + 251, 50},
        {"EAC", ini::Variant::Dos, 11, "Program", 1524 + 2400 + 380, 12},
        {"GUS", ini::Variant::Os2, 12, "Program", 4660 + 2400, 12},
        {"Editor", ini::Variant::Dos, 13, "Program", 1524 + 2400 + 570, 60},
    };
    // Longer than the largest capacity of the cases, 60, so each of them is cut.
    const std::string value(80, 'x');
    for (const auto& c : cases) {
        // Over noise, the bytes behind the cut hold recognisable values; in a blank record,
        // clearing them by mistake could go unnoticed.
        Bytes noisy = SetupBuilder().noise(99).bytes();
        ToolRun s(noisy);
        std::string text =
            ini::headerText(c.section, c.variant) + "\n" + c.line + "=\"" + value + "\"\n";
        // One reader serves both kinds of section: the slot picks the table, and 10 is taken off
        // to index the external programs.
        auto reader = [&](setup::RunState& st, ini::IniReader& r) {
            bool dos = c.variant == ini::Variant::Dos;
            if (c.slot < 10) (dos ? setup::kArchiverDosSections : setup::kArchiverOs2Sections)[c.slot].importFrom(st, r);
            else (dos ? setup::kExternalProgramDosSections : setup::kExternalProgramOs2Sections)[c.slot - 10].importFrom(st, r);
        };
        ASSERT_TRUE(s.read(text, c.section, reader, c.variant)) << c.section << " " << c.line;
        Bytes want = noisy;
        // The first byte of a field is its length and the text starts one byte later. For ARJ's
        // compression program, byte 1764 becomes 12 and 1765 to 1776 become 'x', while 1777
        // onwards must keep the noise.
        want[c.offset] = static_cast<std::uint8_t>(c.cap);
        for (std::size_t i = 1; i <= c.cap; ++i) want[c.offset + i] = 'x';
        EXPECT_EQ(fixture::firstDifference(s.record(), want), "") << c.section << " " << c.line;
    }
}

TEST(ExternalProgramReader, ProgramsSwitchesAndSilentKeys) {
    Bytes base = SetupBuilder()
                     .externalProgram(Platform::Dos, "SCAN", "OLDSCAN", "/old")
                     .externalProgram(Platform::Dos, "EAC", "OLDEAC", "-old")
                     .externalProgram(Platform::Dos, "Editor", "OLDEDIT")
                     .bytes();
    // In the EAC case "Switches" lacks its prefix, so it is passed over like "Colour" and "-old"
    // stays. The flag changed follows the known keys, not the stored bytes: the editor's switches
    // line leaves the record as it was and still marks it changed, an unknown key does not.
    struct Case {
        const char* section;
        int slot;
        const char* body;
        const char* program;
        const char* switches;
        bool changed;
    } cases[] = {
        {"SCAN", 10, "program=\"scan.exe\"\n\xC0\xC4switches=\"/nomem /sub\"\n", "scan.exe",
         "/nomem /sub", true},
        {"EAC", 11, "Program=\"EAC.EXE\"\nColour=blue\nSwitches=\"-x\"\n", "EAC.EXE", "-old", true},
        // The editor has no switches: the key is known, nothing is stored.
        {"Editor", 13, "\xC0\xC4Switches=\"-x\"\n", "OLDEDIT", nullptr, true},
        {"Editor", 13, "Colour=blue\n", "OLDEDIT", nullptr, false},
    };
    for (const auto& c : cases) {
        ToolRun s(base);
        std::string text = std::string("[") + c.section + " (DOS)]\n" + c.body;
        ASSERT_TRUE(
            s.read(text, c.section, [&](setup::RunState& st, ini::IniReader& r) {
                setup::kExternalProgramDosSections[c.slot - 10].importFrom(st, r);
            }, ini::Variant::Dos));
        // A null switches pointer marks the editor, which has none; it becomes an empty text here
        // because the builder is given a string.
        Bytes want =
            SetupBuilder(base)
                .externalProgram(Platform::Dos, c.section, c.program, c.switches ? c.switches : "")
                .bytes();
        EXPECT_EQ(fixture::firstDifference(s.record(), want), "") << c.body;
        // This differs from the archiver sections, where an unknown key is logged.
        EXPECT_TRUE(s.logLines().empty()) << "these sections pass over unknown keys: " << c.body;
        EXPECT_EQ(s.state.setupChanged, c.changed) << c.body;
    }
}

// The 105 extra bytes belong to the platform: "Extra" lines under any of its
// four sections fill them, each section reading from the first byte.
TEST(ExternalProgramReader, ExtraBytes) {
    // The extra bytes close the DOS block: 1524 + 2400 + 631 = 4555, and 105 bytes further is
    // 4660, where the OS/2 block begins. One byte too many would therefore damage the first OS/2
    // archiver entry.
    const std::size_t kExtra = 1524 + 2400 + 631;
    // 64 digits make 32 bytes. Four such lines offer 128 bytes: three fill 96, the fourth adds the
    // last 9, and the rest is dropped without a log entry.
    std::string ff32(64, 'F');
    // With "Extra=01ZZ02" the 01 is stored, ZZ is logged and 02 is not reached. The later
    // "Extra=03" is then ignored silently, hence one log entry and not two.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::pair<std::size_t, std::uint8_t>> stored;  // position, byte
        unsigned logged;
        std::size_t ff = 0;  // leading bytes that become FF
    } cases[] = {
        {"two lines go on where the first ended",
         {"Extra=0102", "Extra=03"},
         {{0, 1}, {1, 2}, {2, 3}},
         0},
        {"lower-case digits", {"extra=0a0b"}, {{0, 10}, {1, 11}}, 0},
        {"a bad pair ends the filling of this reading", {"Extra=01ZZ02", "Extra=03"}, {{0, 1}}, 1},
        {"an odd digit at the end is a bad pair", {"Extra=010"}, {{0, 1}}, 1},
        {"nothing past the 105th byte",
         {"Extra=" + ff32, "Extra=" + ff32, "Extra=" + ff32, "Extra=" + ff32},
         {},
         0,
         105},
    };
    for (const auto& c : cases) {
        // The noise makes both an overrun and a byte cleared after a bad pair visible.
        Bytes base = SetupBuilder().noise(5).bytes();
        ToolRun s(base);
        std::string text = "[GUS (DOS)]\n";
        for (const auto& l : c.lines) text += l + "\n";
        ASSERT_TRUE(
            s.read(text, "GUS", [](setup::RunState& st, ini::IniReader& r) {
                // Index 2 of the external-program table is GUS, matching the header in the text.
                setup::kExternalProgramDosSections[2].importFrom(st, r);
            }, ini::Variant::Dos));
        Bytes want = base;
        for (std::size_t i = 0; i < c.ff; ++i) want[kExtra + i] = 0xFF;
        for (auto [pos, byte] : c.stored) want[kExtra + pos] = byte;
        EXPECT_EQ(fixture::firstDifference(s.record(), want), "") << c.name;
        EXPECT_EQ(s.logLines().size(), c.logged) << c.name;
        EXPECT_FALSE(s.state.setupChanged)
            << "extra bytes alone do not mark the record: " << c.name;
    }
}

// SCAN stores 01 02, then Editor begins again at the first byte and stores AA over the 01. The 02
// stays, so starting again doesn't clear what an earlier section filled.
TEST(ExternalProgramReader, EverySectionStartsTheExtraBytesAgain) {
    Bytes base = SetupBuilder().bytes();
    ToolRun s(base);
    ASSERT_TRUE(s.import("[SCAN (OS/2)]\nExtra=0102\n[Editor (OS/2)]\nExtra=AA\n"));
    Bytes want = base;
    want[4660 + 2400 + 631] = 0xAA;
    want[4660 + 2400 + 632] = 0x02;
    EXPECT_EQ(fixture::firstDifference(s.record(), want), "");
    EXPECT_FALSE(s.state.setupChanged);
    // The bytes are changed in the record in memory, but an import that ends with setupChanged
    // unset writes no setup file.
    EXPECT_FALSE(s.dir.exists("SETUP.ORV")) << "nothing marked the record changed";
}

// Each case goes both ways from one record: the stored number is exported and its text compared,
// then another text is imported over it.
TEST(ExternalProgramOptions, ValuesAndTheirConversions) {
    // Errorlevels are cut to 16 bits, read as signed and then clamped to 0 to 255: 300 gives 255,
    // 65537 gives 1, and 65535 counts as -1 and gives 0. Files to scan is not clamped, so 258
    // wraps to 258 - 256 = 2. A swapping method without a text of its own, such as 7, is written
    // as its bare number and survives the round trip.
    struct Case {
        const char* key;
        std::int64_t stored;
        const char* written;  // the value after "="
        const char* read;     // the value imported
        std::int64_t after;
    } cases[] = {
        {"Redirect output", 1, "Yes", "Yes", 1},
        {"Redirect output", 2, "No", "No", 0},  // only 1 redirects
        {"Redirect output", 0, "No", "yes", 1},
        {"No virus errorlevel", 7, "7", "300", 255},
        {"No virus errorlevel", 7, "7", "-5", 0},
        {"(EAC) virus errorlevel", 0, "0", "65537", 1},  // the low 16 bits
        {"(EAC) error errorlevel", 255, "255", "65535", 0},
        {"Swapping method", 3, "(3) XMS/EMS/DISK", "(2) DISK", 2},  // the number counts
        {"Swapping method", 7, "(7) ", "(7) ", 7},
        {"Files to scan", 1, "(1) .*", "(258)", 2},  // no range check, low 8 bits
        {"Files to scan", 0, "(0) .EXE, .COM, .OVR", ".*", 0},
    };
    for (const auto& c : cases) {
        Bytes base = SetupBuilder().option(c.key, c.stored).bytes();
        ToolRun s(base);
        std::string text = s.write(setup::exportOf<setup::kExternalProgramOptionsSection>);
        // The line ends on both sides make this a match of the whole line, so the trailing blank
        // of "(7) " counts and a longer value cannot pass.
        EXPECT_NE(text.find(std::string("\r\n") + c.key + "=" + c.written + "\r\n"),
                  std::string::npos)
            << c.key << " " << c.stored << " in\n"
            << text;
        ASSERT_TRUE(s.read(std::string("[External program options]\n") + c.key + "=" + c.read + "\n", "External program options", setup::importOf<setup::kExternalProgramOptionsSection>, ini::Variant::Plain));
        EXPECT_EQ(
            fixture::firstDifference(s.record(), SetupBuilder(base).option(c.key, c.after).bytes()),
            "")
            << c.key << "=" << c.read;
        // The mark is set even where the imported value equals the stored one, as with swapping
        // method 7.
        EXPECT_TRUE(s.state.setupChanged);
    }
    // "Redirect" is only the start of "Redirect output": a shortened key is not accepted, and this
    // section logs it.
    ToolRun s(SetupBuilder().bytes());
    ASSERT_TRUE(s.read("[External program options]\nRedirect=Yes\n", "External program options", setup::importOf<setup::kExternalProgramOptionsSection>, ini::Variant::Plain));
    EXPECT_EQ(s.logLines(), std::vector<std::string>{"ERROR: Bad key: Redirect , in line 2"});
    EXPECT_FALSE(s.state.setupChanged);
}

// Switches texts that make the line longer than 125 characters come back
// whole, up to the 127 characters the string codec works on: with the
// opening quote, 126 of the switches; the closing quote beyond it is lost.
TEST(ExternalProgramReader, LongSwitchesLines) {
    // The lengths lie on both sides of the two limits: 126 is the longest text that returns whole,
    // 127 and 128 come back as 126.
    for (std::size_t length : {97u, 98u, 125u, 126u, 127u, 128u}) {
        std::string sw;
        // A running alphabet shows a character lost or doubled in the middle, which a text of one
        // repeated letter would hide.
        for (std::size_t i = 0; i < length; ++i) sw += static_cast<char>('a' + i % 26);
        Bytes base = SetupBuilder().externalProgram(Platform::Dos, "EAC", "EAC.EXE", sw).bytes();
        for (int width : {0, 25}) {
            SCOPED_TRACE(testing::Message() << length << " characters, width " << width);
            ToolRun s(base, width);
            std::string text = s.write(setup::exportOf<setup::kExternalProgramsDosSection>);
            ASSERT_TRUE(s.import(text));
            // For texts of up to 126 characters substr changes nothing, so the same expectation
            // serves the whole and the cut lengths.
            Bytes want = SetupBuilder(base)
                             .externalProgram(Platform::Dos, "EAC", "EAC.EXE", sw.substr(0, 126))
                             .bytes();
            EXPECT_EQ(fixture::firstDifference(s.record(), want), "");
            // Losing the closing quote must not be reported as an error in the file.
            EXPECT_TRUE(s.logLines().empty());
        }
    }
}

// All twenty archiver sections, the eight external-program sections and
// the options, over a noisy record with random texts: everything comes back
// but for the conversions of the import (capacities, yes/no, clamps).
TEST(ArchiverSections, ExportThenImportKeepsTheRecord) {
    auto entry = setup::tables::archiverEntry();
    auto external = setup::tables::externalPrograms();
    auto options = setup::tables::externalProgramOptions();
    // Fixed seeds make the noise and the texts the same on each run, so a failure can be repeated
    // from the seed and width in its message.
    for (std::uint32_t seed : {3u, 11u, 2024u}) {
        for (int width : {0, 25}) {
            Bytes record = SetupBuilder().noise(seed).bytes();
            // One generator runs on through both platforms, so the entries get different texts and
            // a mix-up between two slots shows.
            fixture::Xorshift textSeed(seed + 17);
            for (Platform p : {Platform::Dos, Platform::Os2}) {
                for (int e = 0; e < setup::kArchiverEntries; ++e)
                    fixture::fillStrings(record, entry, setup::archiverEntry(p, e), textSeed);
                // Short enough for one INI line, so only the capacities cut.
                fixture::fillStrings(record, external, setup::externalBlock(p), textSeed, 90);
            }
            ToolRun s(record, width);
            // The five exports are joined and imported as one file, so the sections must also find
            // their own places among each other, DOS beside OS/2.
            std::string text = s.write(setup::exportOf<setup::kArchiversDosSection>) +
                               s.write(setup::exportOf<setup::kArchiversOs2Section>) +
                               s.write(setup::exportOf<setup::kExternalProgramsDosSection>) +
                               s.write(setup::exportOf<setup::kExternalProgramsOs2Section>) +
                               s.write(setup::exportOf<setup::kExternalProgramOptionsSection>);
            ASSERT_TRUE(s.import(text));
            // The expectation starts as the exported record and then passes through the conversion
            // of each field. Bytes that belong to no field of these tables must come back as the
            // noise they were.
            Bytes want = record;
            for (Platform p : {Platform::Dos, Platform::Os2}) {
                for (int e = 0; e < setup::kArchiverEntries; ++e)
                    for (const ini::Field& f : entry)
                        fixture::exportImport(f, want, setup::archiverEntry(p, e));
                for (const ini::Field& f : external)
                    fixture::exportImport(f, want, setup::externalBlock(p));
            }
            // The option fields are placed from the start of the record, so their base is 0; the
            // entry and program fields are relative to their block.
            for (const ini::Field& f : options) fixture::exportImport(f, want, 0);
            EXPECT_EQ(fixture::firstDifference(s.record(), want), "")
                << "seed " << seed << " width " << width;
            // The message is built only if the check fails, so front() is not called on an empty
            // log.
            EXPECT_TRUE(s.logLines().empty()) << s.logLines().front();
        }
    }
}
