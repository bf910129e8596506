// Node manager: the defaults in the setup record, node records that start
// from them, the mail-flag keys, amounts, billing days and the index by the
// text of the address.
#include <gtest/gtest.h>

#include <fstream>

#include "directory_roundtrip.hpp"
#include "ini/codecs.hpp"
#include "programs.hpp"
#include "records/framework.hpp"
#include "records/sections.hpp"
#include "setup/block_map.hpp"
#include "engine/catalogue.hpp"
#include "fixture.hpp"

using namespace fixture;

namespace {

// The last 44 bytes, from 344 on, are the "Extra" block: 344 + 44 = 388.
constexpr std::size_t kNodeSize = 388;

SetupBuilder nodeSetup() {
    SetupBuilder b;
    // Entries 39 and 40 straddle the limit of "Use Aka": 39 is the last one a node can name, 40
    // the first it cannot. The UseAka test depends on these positions.
    b.clearAddresses().address(0, "2:280/1").address(1, "2:280/1.5").address(39, "2:280/39");
    b.address(40, "21:1/100").archiverExtension(false, 6, "RAR").archiverExtension(true, 6, "7Z");
    // Defaults: groups 2 and 9, crash attaches, normal TIC files, ARJ, TIC
    // packing, and every switch on.
    b.groupSet(14895, {2, 9}).u8(14885, 2).u8(14886, 1).u8(14887, 1).u8(14890, 2).u8(14893, 1);
    for (std::size_t at : {14888u, 14889u, 14891u, 14892u, 14894u}) b.u8(at, 1);
    Bytes extra(44);
    // The product is cut to a byte, 0x11 * 16 = 0x110 giving 0x10. All 44 values differ, so a
    // shifted or partial copy would show.
    for (std::size_t i = 0; i < extra.size(); ++i) extra[i] = static_cast<std::uint8_t>(0x11 * i);
    b.raw(14927, extra);
    return b;
}

// Three systems whose index lists them in text order; each field holds a
// value of its own, some beyond their label tables.
RecordBuilder goldenNodes() {
    RecordBuilder b(kNodeLayout, kNodeSize);
    // This record must come back without a single changed byte, which is why it holds the awkward
    // cases: quotes inside a text, a group number of 200, negative amounts and raw bytes at the
    // end.
    b.add()
        .set("System", "2:280/1")
        .set("Sysop", "Joe \"Bofh\" Sysop")
        .set("Fileecho password", "FEPW")
        .numbers("Authorized groups", {1, 3, 4, 5, 200})
        .set("Reserved", 7)
        .set("Inactive", 1)
        .set("Notify new fileechos", 1)
        .set("File attach status", 5)
        .set("Other mail status", 9)
        .set("TIC file mode", 2)
        .set("Use Aka", 1)
        .set("Compression type", 7)
        .set("Forward requests", 1)
        .set("AreaMgr password", "AMPW")
        .set("Packing mode", 2)
        .set("Route via", "2:280/100")
        .set("Billing", 1)
        .numbers("Bill groups", {0})
        .amount("Credit", 12.5)
        .amount("Warn level", -100.25)
        .amount("Stop level", -9999999)
        .set("Send bill", 3)
        .set("Send on", 15)
        .amount("Add %", 2.5)
        .set("Holding directory", "c:\\hold\\joe")
        .amount("Membership fee", 30)
        .set("PKT Password", "PKTPW")
        .set("Internet Address", "joe@example.org")
        .set("Send", 3)
        .set("Act as GateWay", 2)
        .set("Encode FREQs", 1)
        .set("Mail flags", 3)
        .raw(344, {0x00, 0x01, 0xAB, 0xFF});
    // "Send bill" 12 can be stored and exported, but the import refuses it. That makes this record
    // one of the two that do not come back as they were.
    b.add()
        .set("System", "10:1/1.5")
        .set("Use Aka", 255)
        .set("Compression type", 0)
        .set("Send bill", 12)
        .set("Mail flags", 2)
        .set("Billing", 2)
        .set("Copy other files", 1)
        .set("Send .TIC with Freq", 1);
    b.add().set("System", "2:28/5").set("Use Aka", 45).set("Compression type", 11).set("Mail flags", 1);
    return b;
}

// The node records' section of an export, after its header line.
std::string systemSection(const std::string& text) {
    std::size_t at = text.find("[Node manager system]\r\n");
    // The header and its line end are 23 characters, 21 + 2. The text must contain the header, as
    // the result of find is not tested.
    return lf(text.substr(at + 23));
}

// One node block: "System" and the lines given.
std::string node(const std::string& system, const std::string& lines = "") {
    // An empty system gives the line "System=", which still opens a record. The caller's lines
    // have to bring their own line ends.
    return "System=" + system + "\n" + lines;
}

Bytes recordAt(const Bytes& orv, std::size_t n) {
    // A file too short for record n gives an empty result. Callers therefore assert the size
    // before they index into the record.
    if (orv.size() < (n + 1) * kNodeSize) return {};
    return Bytes(orv.begin() + static_cast<std::ptrdiff_t>(n * kNodeSize),
                 orv.begin() + static_cast<std::ptrdiff_t>((n + 1) * kNodeSize));
}

// An entry is ten bytes, eight of address and a 16-bit record number, shown for example as "2:28/5
// #1". The number refers to the position in the data file, not in the index.
std::vector<std::string> indexTexts(const Bytes& idx) {
    std::vector<std::string> v;
    for (std::size_t i = 0; i + 10 <= idx.size(); i += 10)
        v.push_back(ini::formatAddress(ini::getAddress(&idx[i])) + " #" + std::to_string(ini::get16(&idx[i + 8])));
    return v;
}

}  // namespace

TEST(NodeExport, GoldenText) {
    for (int width : {0, 25}) {
        ToolRun run(nodeSetup().bytes());
        RecordBuilder b = goldenNodes();
        // Order by the text of the address: "10:1/1.5", "2:28/5", "2:280/1". By number, zone 10
        // would come last.
        b.writeTo(run.dir, "NODEFILE", nodeIndex(b, {1, 2, 0}));
        // Both sections go through one writer into one text, so the golden file starts with the
        // defaults. The import test has to cut them off with systemSection first.
        std::string text = run.write([](setup::RunState& s, ini::IniWriter& w) {
                setup::exportOf<records::kNodeDefaultsSection>(s, w);
                setup::exportOf<records::kNodeSection>(s, w);
            }, width);
        EXPECT_EQ(text, fixture::goldenText(width ? "nodes-pretty.ini" : "nodes.ini"));
        EXPECT_EQ(run.console.statuses,
                  (std::vector<std::string>{"Exporting Nodes configuration..."}));
    }
}

TEST(NodeImport, GoldenTextComesBackByteForByte) {
    ToolRun run(nodeSetup().bytes());
    EXPECT_EQ(run.readBody(systemSection(fixture::goldenText("nodes.ini")), setup::importOf<records::kNodeSection>), "[");
    // Exported in index order. Two values that the processor may store but
    // an import refuses: "Send bill" 12 comes back as 0 with a log line (of
    // the 39th line of the section), and the "Use Aka" beyond the address
    // list, written without an address, as 255.
    EXPECT_EQ(run.logText(), "ERROR: Bad key: Send bill , in line 39\n");
    RecordBuilder b = goldenNodes();
    Bytes want;
    // The expected file is put together in index order, because the import writes the records as
    // the text lists them.
    for (int n : {1, 2, 0}) {
        Bytes r = b.record(static_cast<std::size_t>(n));
        want.insert(want.end(), r.begin(), r.end());
    }
    // The first record here is builder record 1, and 193 is its "Send bill": 12 becomes 0.
    want[193] = 0;
    // "Use Aka" of the second record, builder record 2, at 388 + 105: 45 becomes 255.
    want[kNodeSize + 105] = 255;
    EXPECT_EQ(run.dir.read("NODEFILE.ORV"), want);
    EXPECT_EQ(indexTexts(run.dir.read("NODEFILE.IDX")),
              (std::vector<std::string>{"10:1/1.5 #0", "2:28/5 #1", "2:280/1 #2"}));
    EXPECT_EQ(run.console.statuses,
              (std::vector<std::string>{"Importing Node manager configurations...", "Indexing/sorting..."}));
}

TEST(NodeImport, IndexByAddressTextLeavesOutZoneZero) {
    ToolRun run(nodeSetup().bytes());
    // Six records, numbered 0 to 5. Number 2 has an empty address and number 5 has zone 0; these
    // two must be missing from the index, while the two equal addresses must both stay in it.
    run.readBody(node("2:28/5", "Sysop=\"first\"\n") + node("2:280/1") + node("") +
                                           node("10:1/1") + node("2:28/5", "Sysop=\"second\"\n") +
                                           node("0:5/5"), setup::importOf<records::kNodeSection>);
    Bytes orv = run.dir.read("NODEFILE.ORV");
    ASSERT_EQ(orv.size(), 6 * kNodeSize) << "records without a zone stay in the data file";
    // By text: "10:1/1.0" < "2:28/5.0" < "2:280/1.0"; equal addresses in
    // file order; the records after the empty ones keep their numbers.
    EXPECT_EQ(indexTexts(run.dir.read("NODEFILE.IDX")),
              (std::vector<std::string>{"10:1/1 #3", "2:28/5 #0", "2:28/5 #4", "2:280/1 #1"}));
    // The export goes by the index, so what the index leaves out is gone from the next INI file
    // even though its bytes are still in the data file.
    std::string text = run.write(setup::exportOf<records::kNodeSection>);
    EXPECT_LT(text.find("Sysop=\"first\""), text.find("Sysop=\"second\""));
    EXPECT_EQ(text.find("System=\r\n"), std::string::npos) << "not exported again";
}

TEST(NodeImport, MailFlagKeys) {
    // The literal is split after \xC3 because a hex escape takes in every hex digit that follows,
    // and the C of "Crash" is one.
    const std::string crash = "\xC3" "Crash mail", hold = "\xC0" "Hold mail";
    struct Case {
        std::string lines;
        int flags;
    } cases[] = {
        {crash + "=Yes\n", 2},
        {crash + "=yes\n", 2},       // any case for crash mail
        {crash + "=YES\n", 2},
        {hold + "=Yes\n", 1},
        {hold + "=yes\n", 0},        // exactly "Yes" for hold mail
        {hold + "=YES\n", 0},
        {"\xC3" "CRASH MAIL=Yes\n\xC0" "hold MAIL=Yes\n", 3},  // the keys themselves in any case
        {crash + "=Yes\n" + crash + "=No\n", 2},              // neither key clears its bit
        {"Crash mail=Yes\n", -1},    // without the branch byte it is no key
    };
    for (const auto& c : cases) {
        ToolRun run(nodeSetup().bytes());
        run.readBody(node("2:280/1", c.lines), setup::importOf<records::kNodeSection>);
        Bytes rec = recordAt(run.dir.read("NODEFILE.ORV"), 0);
        ASSERT_EQ(rec.size(), kNodeSize) << c.lines;
        EXPECT_EQ(rec[343], c.flags < 0 ? 0 : c.flags) << c.lines;
        EXPECT_EQ(run.logText(), c.flags < 0 ? "ERROR: Bad key: Crash mail , in line 2\n" : "") << c.lines;
    }
}

// "Stop level", "Warn level" and "Membership fee" are held within 9999999 either side of zero,
// "Credit" between 0 and 9999999, "Add %" between 0 and 5000. Text that is no number counts as 0.
TEST(NodeImport, AmountsAreLimited) {
    struct Case {
        const char* line;
        const char* written;
    } cases[] = {
        {"Stop level=150000000", "Stop level=9999999.00"},
        {"Warn level=-12345678.9", "Warn level=-9999999.00"},
        {"Warn level=-1234.5", "Warn level=-1234.50"},
        {"Add %=7500", "Add %=5000.00"},
        {"Add %=-0.5", "Add %=0.00"},
        {"Credit=-1", "Credit=0.00"},
        {"Credit=12345678", "Credit=9999999.00"},
        {"Credit=abc", "Credit=0.00"},
        {"Membership fee=-42.25", "Membership fee=-42.25"},
        {"Membership fee=-1e9", "Membership fee=-9999999.00"},
    };
    for (const auto& c : cases) {
        ToolRun run(nodeSetup().bytes());
        run.readBody(node("2:280/1", std::string(c.line) + "\n"), setup::importOf<records::kNodeSection>);
        // The amount is checked through a new export, which keeps the test free of how it is
        // stored and covers the two decimals as well.
        EXPECT_NE(run.write(setup::exportOf<records::kNodeSection>).find(std::string(c.written) + "\r\n"), std::string::npos)
            << c.line;
        // Unlike a bad "Send bill", a limited or unreadable amount leaves no trace in the log.
        EXPECT_EQ(run.logText(), "") << c.line;
    }
}

// Both values are cut to their low byte first and then treated differently. "Send on" is quietly
// lowered to 28, so 300 becomes 44 and then 28. "Send bill" is refused with a log line and left at
// 0, so -1 becomes 255 and fails, while 259 becomes 3 and passes.
TEST(NodeImport, SendOnAndSendBill) {
    struct Case {
        const char* lines;
        int sendOn, sendBill;
        bool logged;
    } cases[] = {
        {"Billing=(1) Yes\nSend on=0\n", 1, 0, false},   // a billed node: day 1 at the earliest
        {"Send on=0\nBilling=(1) Yes\n", 0, 0, false},   // only when billing came first
        {"Billing=(2) Membership\nSend on=0\n", 0, 0, false},
        {"Send on=35\n", 28, 0, false},
        {"Send on=300\n", 28, 0, false},  // low byte 44
        {"Send on=257\n", 1, 0, false},   // low byte 1
        {"Send on=-1\n", 28, 0, false},   // low byte 255
        {"Send bill=(3) Yearly\n", 0, 3, false},
        {"Send bill=(7)\n", 0, 0, true},
        {"Send bill=(259)\n", 0, 3, false},  // cut to its low byte first
        {"Send bill=(256)\n", 0, 0, false},
        {"Send bill=(-1)\n", 0, 0, true},
    };
    for (const auto& c : cases) {
        ToolRun run(nodeSetup().bytes());
        run.readBody(node("2:280/1", c.lines), setup::importOf<records::kNodeSection>);
        Bytes rec = recordAt(run.dir.read("NODEFILE.ORV"), 0);
        ASSERT_EQ(rec.size(), kNodeSize) << c.lines;
        EXPECT_EQ(rec[194], c.sendOn) << c.lines;
        EXPECT_EQ(rec[193], c.sendBill) << c.lines;
        // Just the presence of the message is compared, since the "Send bill" line need not be at
        // a fixed place in the block.
        EXPECT_EQ(run.logText().find("ERROR: Bad key: Send bill") != std::string::npos, c.logged) << c.lines;
    }
}

// Byte 105 holds a position in the setup's address list, or 255 for no fixed address. The whole
// address has to match: "2:280/1" is entry 0 and "2:280/1.5", which differs by its point alone, is
// entry 1. An address that cannot be used is logged and also ends up as 255.
TEST(NodeImport, UseAka) {
    struct Case {
        const char* value;
        int want;
        bool logged;
    } cases[] = {
        {"", 255, false},
        {"setup/aka matching", 255, false},
        {"SETUP/AKA MATCHING", 255, false},
        {"0:0/0", 255, false},
        {"2:280/1", 0, false},
        {"2:280/1.5", 1, false},
        {"2:280/39", 39, false},
        {"21:1/100", 255, true},  // AKA 40 is not among the first 40 entries
        {"9:9/9", 255, true},
    };
    for (const auto& c : cases) {
        ToolRun run(nodeSetup().bytes());
        run.readBody(node("2:1/1", std::string("Use Aka=") + c.value + "\n"), setup::importOf<records::kNodeSection>);
        Bytes rec = recordAt(run.dir.read("NODEFILE.ORV"), 0);
        ASSERT_EQ(rec.size(), kNodeSize) << c.value;
        EXPECT_EQ(rec[105], c.want) << c.value;
        EXPECT_EQ(run.logText(), c.logged ? "ERROR: Bad key: Use Aka , in line 2\n" : "") << c.value;
    }
}

TEST(NodeImport, RecordsStartFromTheDefaults) {
    ToolRun run(nodeSetup().bytes());
    // Keys before the first "System" are lost; "Extra" of the defaults is
    // not taken over; a value in the block replaces its default.
    run.readBody("Sysop=\"lost\"\n" + node("2:280/1", "Packing mode=(0) No packing\n") +
                                           node("2:280/2", "Extra=" + std::string(100, 'A') + "\n"), setup::importOf<records::kNodeSection>);
    Bytes orv = run.dir.read("NODEFILE.ORV");
    ASSERT_EQ(orv.size(), 2 * kNodeSize);
    RecordBuilder want(kNodeLayout, kNodeSize);
    for (const char* system : {"2:280/1", "2:280/2"}) {
        want.add().set("System", system).numbers("Authorized groups", {2, 9});
        want.set("File attach status", 2).set("Other mail status", 1).set("TIC file mode", 1);
        want.set("Compression type", 2).set("Packing mode", 1);
        // These five are the switches that nodeSetup turns on one by one in the setup record.
        for (const char* yes : {"Include template file", "Send notify list", "Forward requests",
                                "Allow Auto-add", "Remote maintenance"})
            want.set(yes, 1);
    }
    // First record: its own packing mode. Second: the first 44 of 50 pairs.
    Bytes expect = want.data();
    // The first record named its own packing mode, so the default 1 set above gives way to 0. Its
    // "Extra" bytes stay zero in the expectation although the defaults hold a pattern there.
    expect[133] = 0;
    std::fill(expect.begin() + kNodeSize + 344, expect.begin() + 2 * kNodeSize, 0xAA);
    EXPECT_EQ(orv, expect);
    EXPECT_EQ(run.logText(), "");
}

TEST(NodeImport, DefaultsOfTheSameFileApplyWhereverTheyStand) {
    // The import driver reads the defaults before the node records, so a
    // defaults section after them in the file still applies to them.
    ToolRun s(nodeSetup().bytes());
    ASSERT_TRUE(s.import(crlf("[Node manager system]\n" + node("2:280/1") +
                              "\n[Node manager defaults]\nPacking mode=(2)\nAuthorized groups=7\n"
                              "Allow Auto-add=No\nCompression type=(9) \n")));
    Bytes rec = recordAt(s.dir.read("NODEFILE.ORV"), 0);
    ASSERT_EQ(rec.size(), kNodeSize);
    EXPECT_EQ(rec[133], 2);
    // Groups are bits counted from the lowest: group 7 is 1 << 7 = 0x80 in the first byte. The
    // list replaces the loaded groups 2 and 9; had they been kept, this byte would be 0x84.
    EXPECT_EQ(rec[65], 0x80) << "group 7 alone";
    // Group 9 would be bit 1 of this second byte.
    EXPECT_EQ(rec[65 + 1], 0);
    EXPECT_EQ(rec[110], 0);
    EXPECT_EQ(rec[108], 9);
    EXPECT_EQ(rec[102], 2) << "a default the section does not name is the loaded one";
    Bytes setupOrv = s.dir.read("SETUP.ORV");
    ASSERT_EQ(setupOrv.size(), setup::kSetupSize) << "the changed defaults are written back";
    // The packing mode reaches two places, the node record built from the defaults and the
    // defaults in the setup record itself.
    EXPECT_EQ(setupOrv[14893], 2);
}

TEST(NodeDefaults, ReaderRules) {
    SetupBuilder b = nodeSetup();
    ToolRun s(b.bytes());
    std::string extra = "Extra=" + std::string(100, '1') + "\n";
    ASSERT_TRUE(s.read(crlf("[Node manager defaults]\nremote MAINTENANCE=no\nTIC file mode=(300) x\n"
                            "Colour=blue\n" + extra + "Extra=22\n"), "Node manager defaults", setup::importOf<records::kNodeDefaultsSection>, ini::Variant::Plain));
    Bytes got = s.record();
    EXPECT_EQ(got[14894], 0);
    EXPECT_EQ(got[14887], 300 & 0xFF) << "the low byte, no range test";
    // 50 pairs fill the 44 bytes; the next line finds the block full.
    EXPECT_TRUE(std::all_of(got.begin() + 14927, got.begin() + 14971, [](std::uint8_t x) { return x == 0x11; }));
    // 14927 + 44 = 14971 is the first byte after the block, where six surplus bytes would land if
    // the limit were missing.
    EXPECT_EQ(got[14971], b.bytes()[14971]) << "nothing beyond the block";
    EXPECT_TRUE(s.state.setupChanged);
    EXPECT_EQ(s.logLines(), std::vector<std::string>{"ERROR: Bad key: Colour , in line 4"});

    ToolRun bad(b.bytes());
    ASSERT_TRUE(bad.read(crlf("[Node manager defaults]\nExtra=AAXX\nExtra=BB\n"), "Node manager defaults", setup::importOf<records::kNodeDefaultsSection>, ini::Variant::Plain));
    // Pairs are stored as they are read, so the good AA stays even though XX after it is refused.
    EXPECT_EQ(bad.record()[14927], 0xAA);
    EXPECT_EQ(bad.record()[14928], b.bytes()[14928]) << "a bad pair closes the block for the section";
    // One message is enough: "Extra=BB" in the next line finds the block closed and is skipped
    // without a second one.
    EXPECT_EQ(bad.logLines(), std::vector<std::string>{"ERROR: Bad key: Extra , in line 2"});
}

TEST(NodeDefaults, TableOwnsItsBlockOfTheSetupRecord) {
    std::vector<int> owners(setup::kSetupSize, 0);
    for (const ini::Field& f : records::tables::nodeDefaults()) {
        // A text field takes one byte more than its width, for the length byte in front.
        std::size_t size = f.codec == ini::Codec::String ? f.width + 1u : f.width;
        for (std::size_t i = 0; i < size; ++i) ++owners[f.offset + i];
    }
    const setup::Block& block = setup::blockAt(14885);
    EXPECT_EQ(block.content, "node manager defaults");
    for (std::size_t i = 0; i < setup::kSetupSize; ++i) {
        const bool inBlock = i >= block.first && i <= block.last;
        // A count of 1 inside the block rules out both gaps and overlapping fields, and 0
        // elsewhere shows that no field reaches into a neighbouring block. A new field has to keep
        // both true.
        EXPECT_EQ(owners[i], inBlock ? 1 : 0) << "offset " << i;
        if (inBlock) {
            // The catalogue keeps its own idea of who owns an offset, and it has to agree with the
            // field table.
            EXPECT_EQ(engine::ownerOf(i), &records::kNodeDefaultsSection) << "offset " << i;
        }
    }
}

TEST(NodeImport, RecordsPastTheLastRecordNumberAreLoggedByAddress) {
    ToolRun run(nodeSetup().bytes());
    std::string body;
    body.reserve(20 * 65540);
    // Two more than a 16-bit record number can count. Numbers 0 to 65535 fit, so the last two
    // systems, 65536 and 65537, are turned away with their addresses 1:65/536 and 1:65/537. The
    // addresses are all different, so a log line points to one system.
    for (int i = 0; i < 65538; ++i)
        body += "System=1:" + std::to_string(i / 1000) + "/" + std::to_string(i % 1000) + "\n";
    run.readBody(body, setup::importOf<records::kNodeSection>);
    // Refused records must not reach the data file either: it stops at 65536 records, in step with
    // the index.
    EXPECT_EQ(run.dir.read("NODEFILE.ORV").size(), 65536 * kNodeSize);
    EXPECT_EQ(run.dir.read("NODEFILE.IDX").size(), 65536 * 10u);
    EXPECT_EQ(run.logText(),
              "SERIOUS ERROR: Record not written! -> 1:65/536\n"
              "SERIOUS ERROR: Record not written! -> 1:65/537\n");
}


TEST(NodePrograms, ExportThenImportRebuildsTheFilesByteForByte) {
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        for (bool pretty : {false, true}) {
            SCOPED_TRACE(std::string(bin) + (pretty ? " PRETTY" : ""));
            TempDir cwd, proc, sem;
            SetupBuilder setup = nodeSetup();
            setup.processorDefaults().address(7, "3:7/7.7");
            setup.writeTo(proc);
            RecordBuilder b = randomNodes(pretty ? 17 : 5, 300);
            // As the import sorts its index by address text, comparing with this index at the end
            // relies on randomNodes giving its records in that order.
            Bytes idx = nodeIndex(b, identity(b.count()));
            b.writeTo(proc, "NODEFILE", idx);
            std::vector<std::string> args{"EXPORT:" + proc.path()};
            if (pretty) args.push_back("PRETTY");
            auto e = runProgram(bin, args, cwd.path(), sem.path());
            ASSERT_EQ(e.exitCode, 0) << e.output;
            auto i = runProgram(bin, {"IMPORT:" + proc.path()}, cwd.path(), sem.path());
            // The log is looked for in the working directory, apart from the data directory, and
            // is added to the failure message if there is one.
            ASSERT_EQ(i.exitCode, 0) << i.output << (cwd.exists("ZUTRA.LOG") ? fixture::logEntries(cwd.readText("ZUTRA.LOG")) : "");
            Bytes orv = proc.read("NODEFILE.ORV");
            ASSERT_EQ(orv.size(), b.data().size());
            for (std::size_t k = 0; k < orv.size(); ++k)
                ASSERT_EQ(orv[k], b.data()[k]) << "NODEFILE record " << k / kNodeSize << " byte " << k % kNodeSize;
            EXPECT_EQ(proc.read("NODEFILE.IDX"), idx);
            EXPECT_FALSE(proc.exists("NODEFILE.BRV")) << "a file the import would not change is left alone";
            // The export writes the defaults into the same INI file, so the import reads them back
            // too and must arrive at the identical setup record.
            EXPECT_EQ(proc.read("SETUP.ORV"), setup.bytes()) << "the defaults travel too";
        }
    }
}
