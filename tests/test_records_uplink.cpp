// The uplink manager sections of the setup record: the tree-drawing key
// prefixes, the table that an import replaces, and the option ranges.
#include <gtest/gtest.h>

#include "ini/codecs.hpp"
#include "setup/sections.hpp"
#include "fixture.hpp"

using namespace fixture;

namespace {

// The two uplinks have opposite option bits, 0x0005 and 0x000A, so each option is exported once in
// either state. Bit 0 is the '+' prefix, bit 1 "Unconditional", bit 2 "Direct" and bit 3 the
// FILEBONE.NA format. Entries 2 and 3 stay empty to show that the export skips gaps.
SetupBuilder uplinkSetup() {
    SetupBuilder b;
    b.noise(3).clearAddresses().address(0, "2:280/1").address(1, "2:280/1.5").address(40, "21:1/100");
    b.clearUplinks();
    b.uplink(1, "2:280/100", "AreaFix", "SECRET", 0x0005, "1..3,7", "FILEBONE.NA", 1);
    b.uplink(4, "1:1/1.1", "FileMgr", "", 0x000A, "", "areas.txt", 77);
    return b;
}

// Uplinks are counted from 1 here, as in the builder. The pointer leads into the setup held by the
// run, so it must not outlive that run.
const std::uint8_t* uplinkAt(const ToolRun& run, int k) {
    return run.state.setup.at(setup::off::kUplinks + setup::kUplinkEntry * (k - 1));
}

}  // namespace

TEST(UplinkManager, ExportWritesTreePrefixesAndSkipsEmptyEntries) {
    ToolRun run(uplinkSetup().bytes());
    // The prefixes are line-drawing characters of the DOS code page, given as raw bytes. The
    // literal is split before "Add" and "File" because A and F are hex digits and would be taken
    // into the escape; "Password" needs no split.
    EXPECT_EQ(lf(run.write(setup::exportOf<setup::kUplinkManagerSection>)),
              "[Uplink manager]\n"
              "Uplink system=2:280/100\n"
              "AreaFix program=\"AreaFix\"\n"
              "\xC3\xC4Password=\"SECRET\"\n"
              "\xC0\xC4" "Add '+' prefix=Yes\n"
              "Authorized groups=1..3,7\n"
              "Unconditional=No\n"
              "Areas filename=\"FILEBONE.NA\"\n"
              "\xC0\xC4" "File format=Tag file : <Area> <Description>\n"
              "Origin address=2:280/1.5\n"
              "Direct=Yes\n"
              "\n"
              "Uplink system=1:1/1.1\n"
              "AreaFix program=\"FileMgr\"\n"
              "\xC3\xC4Password=\"\"\n"
              "\xC0\xC4" "Add '+' prefix=No\n"
              "Authorized groups=\n"
              "Unconditional=Yes\n"
              "Areas filename=\"areas.txt\"\n"
              "\xC0\xC4" "File format=FILEBONE.NA format\n"
              "Origin address=\n"  // index 77 selects no address
              "Direct=No\n"
              "\n");
    EXPECT_EQ(run.console.statuses, std::vector<std::string>{"Exporting Uplinks..."});

    // With no uplinks only the header is left, without the blank line that otherwise closes each
    // entry.
    ToolRun none(SetupBuilder().clearUplinks().bytes());
    EXPECT_EQ(lf(none.write(setup::exportOf<setup::kUplinkManagerSection>)), "[Uplink manager]\n");
}

// The setup starts with uplinks 1 and 4 filled, so values left over from the old table would show
// up in the checks.
TEST(UplinkManager, ImportReplacesTheTable) {
    ToolRun run(uplinkSetup().bytes());
    // Each "Uplink system" line moves on to the next entry, and the keys after it go there. Keys
    // match in any case, and so do the format names.
    run.readBody("AreaFix program=\"early\"\n"  // before the first uplink: not stored
                   "Uplink system=2:280/200\n"
                   "AreaFix program=\"areafix\"\n"
                   "\xC3\xC4password=\"pw\"\n"
                   "\xC0\xC4" "ADD '+' PREFIX=yes\n"
                   "Authorized groups=5\n"
                   "Areas filename=\"List.Txt\"\n"
                   "\xC0\xC4" "File format=filebone.na FORMAT\n"
                   "Uplink system=2:280/300\n"
                   "\xC0\xC4" "File format=FILEBONE.NA formt\n"
                   "Origin address=21:1/100\n"  // entry 40 is not searched: 40 all the same
                   "Uplink system=2:280/400\n"
                   "Origin address=\n"
                   "Uplink system=2:280/500\n"
                   "Origin address=2:280/1.5\n", setup::importOf<setup::kUplinkManagerSection>);
    EXPECT_EQ(run.logText(), "");
    EXPECT_TRUE(run.state.setupChanged);
    EXPECT_FALSE(run.state.setupBlocked);
    // Layout of an entry as read below: address at 0, program at 8, password at 17, options at 34,
    // groups at 36, file name at 68 and origin index at 81. Texts have their length in the first
    // byte.
    const std::uint8_t* u1 = uplinkAt(run, 1);
    EXPECT_EQ(ini::formatAddress(ini::getAddress(u1)), "2:280/200");
    // Program and password are stored in capitals, while the file name further down keeps its
    // case.
    EXPECT_EQ(std::string(u1 + 9, u1 + 9 + u1[8]), "AREAFIX");
    EXPECT_EQ(std::string(u1 + 18, u1 + 18 + u1[17]), "PW");
    // Bits 0 and 3, from the prefix and the format. The old entry had "Direct" (bit 2) set and the
    // new text does not mention it, so the old options did not survive.
    EXPECT_EQ(ini::get16(u1 + 34), 0x0009);
    EXPECT_EQ(ini::formatNumberSet(u1 + 36), "5");
    EXPECT_EQ(std::string(u1 + 69, u1 + 69 + u1[68]), "List.Txt");
    EXPECT_EQ(ini::get16(uplinkAt(run, 2) + 34), 0) << "a misspelt format is the tag-file format";
    // For "Use Aka" in the reports the same address gives 0, so the two lookups must not be merged
    // without care.
    EXPECT_EQ(uplinkAt(run, 2)[81], 40);
    EXPECT_EQ(uplinkAt(run, 3)[81], 0) << "an empty origin keeps the main address";
    EXPECT_EQ(uplinkAt(run, 4)[81], 1);
    // The text holds four uplinks, so the remaining 16 of the 20 entries must be zero in all 82
    // bytes.
    for (int k = 5; k <= 20; ++k)
        EXPECT_EQ(Bytes(uplinkAt(run, k), uplinkAt(run, k) + 82), Bytes(82, 0)) << "uplink " << k;
}

// The table has room for 20 uplinks. After the 21st the rest of the section is passed over up to
// the next header, so even "Nonsense=1" is neither logged nor blocks the setup.
TEST(UplinkManager, TwentyFirstUplinkEndsTheSectionAndBadKeysBlock) {
    ToolRun run(uplinkSetup().bytes());
    std::string body;
    for (int k = 1; k <= 21; ++k) body += "Uplink system=2:280/" + std::to_string(k) + "\n";
    body += "AreaFix program=\"after\"\nNonsense=1\n[Next]\n";
    EXPECT_EQ(run.readBody(body, setup::importOf<setup::kUplinkManagerSection>), "[Next]");
    // The node number is the third 16-bit word of the address, at offset 4. Finding 20 there shows
    // that the 21st uplink did not overwrite the last entry.
    EXPECT_EQ(ini::get16(uplinkAt(run, 20) + 4), 20);
    EXPECT_EQ(uplinkAt(run, 20)[8], 0) << "lines after the 21st uplink are not stored";
    EXPECT_EQ(run.logText(), "");
    EXPECT_FALSE(run.state.setupBlocked);

    // In this section a misspelt key blocks the setup, unlike in [Uplink Options] below, where it
    // is only logged.
    ToolRun bad(uplinkSetup().bytes());
    bad.readBody("Uplink system=2:280/1\nPasword=\"x\"\n", setup::importOf<setup::kUplinkManagerSection>);
    EXPECT_EQ(bad.logText(), "ERROR: Bad key: Pasword , in line 2\n");
    EXPECT_TRUE(bad.state.setupBlocked);
}

TEST(UplinkOptions, RangesAndExport) {
    // The member "at" is the offset within the option bytes, and "want" is the byte stored there.
    struct Case {
        const char* line;
        std::size_t at;
        int want;
    } cases[] = {
        {"Re-request rate=0", 0, 30},    {"Re-request rate=45", 0, 30},
        {"Re-request rate=286", 0, 30},  {"Re-request rate=257", 0, 1},
        {"Re-request rate=5", 0, 5},     {"Re-request times=13", 1, 12},
        {"Re-request times=0", 1, 0},    {"Auto remove passthru=yes", 2, 1},
        {"Auto remove passthru=1", 2, 0}, {"Auto-add delay=0", 3, 30},
        {"Auto-add delay=30", 3, 30},
    };
    // Numbers are cut to a byte before the range is checked: 257 becomes 1 and is accepted, 286
    // becomes 30. A rate of 0 or 45 gives 30, times above 12 give 12, and a delay of 0 gives 30.
    // Only "yes" switches an option on; "1" does not.
    for (const auto& c : cases) {
        ToolRun run;
        run.readBody(std::string(c.line) + "\n", setup::importOf<setup::kUplinkOptionsSection>);
        EXPECT_EQ(run.state.setup.bytes[setup::off::kUplinkOptions + c.at], c.want) << c.line;
        // A known key marks the setup as changed even when its value was replaced by a default.
        EXPECT_TRUE(run.state.setupChanged);
    }
    ToolRun run;
    run.readBody("Re-request rte=3\n", setup::importOf<setup::kUplinkOptionsSection>);
    EXPECT_EQ(run.logText(), "ERROR: Bad key: Re-request rte , in line 1\n");
    EXPECT_FALSE(run.state.setupBlocked);
    EXPECT_FALSE(run.state.setupChanged);

    // The passthru byte is 2 on purpose: the export writes Yes for it, though an import stores 1.
    ToolRun out(SetupBuilder()
                      .u8(setup::off::kUplinkOptions, 7)
                      .u8(setup::off::kUplinkOptions + 1, 3)
                      .u8(setup::off::kUplinkOptions + 2, 2)
                      .u8(setup::off::kUplinkOptions + 3, 14).bytes());
    // Width 25 pads each key with blanks, so the equals signs line up in one column.
    EXPECT_EQ(lf(out.write(setup::exportOf<setup::kUplinkOptionsSection>, 25)),
              "[Uplink Options]\n"
              "Re-request rate          =7\n"
              "Re-request times         =3\n"
              "Auto remove passthru     =Yes\n"
              "Auto-add delay           =14\n\n");
}
