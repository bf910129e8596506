// Magic filenames: what each action type writes, the two record-start keys,
// the routing-only export systems and the "Keep #" clamp of this file.
#include <gtest/gtest.h>

#include <fstream>

#include <algorithm>

#include "directory_roundtrip.hpp"
#include "ini/codecs.hpp"
#include "records/sections.hpp"
#include "fixture.hpp"

using namespace fixture;

namespace {

// The record size is fixed whatever "Number of systems" says: 261 bytes ahead of the export
// systems, then 255 slots of nine bytes, 261 + 255 * 9 = 2556.
constexpr std::size_t kMagicSize = 2556;
// Offset of the first export-system slot. A slot is an eight-byte address followed by a flag byte,
// so the flags of slot 1 lie at 261 + 9 + 8 = 278.
constexpr std::size_t kSystems = 261;

// One record of each kind of line; the index lists them by key text.
RecordBuilder goldenMagic() {
    RecordBuilder b(kMagicLayout, kMagicSize);
    b.add()  // 0
        .set("Type", 3)
        .set("Key", "nodediff.*")
        .set("From area", "NODES")
        .system(kSystems, 0, "2:280/2", 0x10)
        .system(kSystems, 1, "2:280/3.1", 0x9F)  // as the processor may store it
        .system(kSystems, 2, "3:3/3", 0x20);     // beyond "Number of systems"
    b.add()  // 1
        .set("Type", 15)
        .set("Key", "PassWord")
        .set("From area", "FILESRV")
        .set("Command", "serve.exe %1")
        .set("Directory", "c:\\srv");
    // The area set here has to vanish on the way through the text, while the system entry has to
    // survive: the import test clears bytes 14 to 54 of this record and nothing else.
    b.add()  // 2
        .set("Type", 11)
        .set("Key", "*.PKT")
        .set("From area", "NOT WRITTEN")
        .set("Directory", "c:\\pickup")
        .system(kSystems, 0, "1:1/1", 0x20);
    b.add().set("Type", 9).set("Key", "LIST*.*").set("From area", "LISTS").set("Keep #", -1);  // 3
    b.add().set("Type", 10).set("Key", "hatch.me").set("From area", "H").set("Days", 0x41);     // 4
    b.add()  // 5
        .set("Type", 2)
        .set("Key", "run.me")
        .set("From area", "X")
        .set("Command", "do it")
        .set("New task", 5);
    // The two raw bytes at 221 must come back although the type is unknown. The import test clears
    // just the directory in what it expects of this record.
    b.add()  // 6: a type this tool does not know
        .set("Type", 20)
        .set("Key", "odd")
        .set("From area", "ODD")
        .set("Directory", "not written")
        .raw(221, {0x01, 0x02});
    b.add().set("Type", 0).set("Key", "none").set("From area", "ANY").raw(221, {0xFF});  // 7
    b.add().set("Type", 1).set("Key", "adopt").set("From area", "SRC").set("To area", "TARGET");  // 8
    return b;
}
// Position in the index to number in goldenMagic: entry 0 is record 2 ("*.PKT"), entry 5 is record
// 0 ("nodediff.*"). Keys compare by character code, so capitals come before small letters and
// "PassWord" stands ahead of "adopt".
const std::vector<int> kGoldenOrder = {2, 3, 1, 8, 4, 0, 7, 6, 5};

// Turns an index into readable text such as "*.PKT (11) #0". An entry is 16 bytes: the key as a
// length byte and up to 12 characters, the type at 13 and the 16-bit record number at 14. An
// incomplete entry at the end is passed over.
std::vector<std::string> indexKeys(const Bytes& idx) {
    std::vector<std::string> v;
    for (std::size_t i = 0; i + 16 <= idx.size(); i += 16)
        v.push_back(std::string(ini::lpsText(&idx[i], 12)) + " (" + std::to_string(idx[i + 13]) + ") #" +
                    std::to_string(ini::get16(&idx[i + 14])));
    return v;
}

}  // namespace

TEST(MagicExport, GoldenText) {
    for (int width : {0, 25}) {
        ToolRun run(SetupBuilder().numberOfSystems(2).bytes());
        RecordBuilder b = goldenMagic();
        // The index order differs from the order in the data file, so the golden text also proves
        // that the export follows the index.
        b.writeTo(run.dir, "MGICFILE", magicIndex(b, kGoldenOrder));
        EXPECT_EQ(run.write(setup::exportOf<records::kMagicSection>, width),
                  fixture::goldenText(width ? "magic-pretty.ini" : "magic.ini"));
        EXPECT_EQ(run.console.statuses, std::vector<std::string>{"Exporting Magic names configuration..."});
    }
}

TEST(MagicImport, GoldenTextComesBack) {
    ToolRun run(SetupBuilder().numberOfSystems(2).bytes());
    // The first line is cut off because readBody takes the body of a section, without its header.
    std::string text = fixture::goldenText("magic.ini");
    EXPECT_EQ(run.readBody(lf(text.substr(text.find('\n') + 1)), setup::importOf<records::kMagicSection>), "[");
    EXPECT_EQ(run.logText(), "");
    // What comes back differs where a line was not written: the slot
    // beyond "Number of systems", the pick-up entry's area, the unknown
    // type's directory; stored flag bits other than routing are dropped.
    RecordBuilder b = goldenMagic();
    Bytes orv = run.dir.read("MGICFILE.ORV");
    ASSERT_EQ(orv.size(), kGoldenOrder.size() * kMagicSize);
    for (std::size_t i = 0; i < kGoldenOrder.size(); ++i) {
        // The import stores records in the order of the text, which is index order. Record i of
        // the new file is therefore compared with builder record kGoldenOrder[i], for example
        // record 0 of the file with builder record 2.
        Bytes want = b.record(static_cast<std::size_t>(kGoldenOrder[i]));
        switch (kGoldenOrder[i]) {
        case 0:
            // Flags of slot 1: of the stored 0x9F, just the routing bit 0x10 is left.
            want[kSystems + 9 + 8] = 0x10;
            // All nine bytes of slot 2, 279 to 287. The setup has two systems, so the export stops
            // after slot 1.
            std::fill(want.begin() + kSystems + 18, want.begin() + kSystems + 27, 0);
            break;
        // The area takes a length byte and 40 characters, 14 to 54, and both parts must be zero.
        case 2: std::fill(want.begin() + 14, want.begin() + 55, 0); break;
        case 6: std::fill(want.begin() + 96, want.begin() + 157, 0); break;
        }
        EXPECT_EQ(Bytes(orv.begin() + static_cast<std::ptrdiff_t>(i * kMagicSize),
                        orv.begin() + static_cast<std::ptrdiff_t>((i + 1) * kMagicSize)),
                  want)
            << "record " << i;
    }
    // Record numbers now run from 0 to 8 in step with the index, since the data file itself was
    // rewritten in that order.
    EXPECT_EQ(indexKeys(run.dir.read("MGICFILE.IDX")),
              (std::vector<std::string>{"*.PKT (11) #0", "LIST*.* (9) #1", "PassWord (15) #2", "adopt (1) #3",
                                        "hatch.me (10) #4", "nodediff.* (3) #5", "none (0) #6", "odd (20) #7",
                                        "run.me (2) #8"}));
    EXPECT_EQ(run.console.statuses,
              (std::vector<std::string>{"Importing Magic filename configurations...", "Indexing/sorting..."}));
}

// -1 is kept as a value of its own, other negative numbers become 0 and anything above 99 becomes
// 99.
TEST(MagicImport, KeepNumberClamp) {
    struct Case {
        const char* value;
        int want;
    } cases[] = {
        {"-1", -1}, {"-5", 0}, {"150", 99}, {"0", 0}, {"99", 99},
        {"255", 99},         // the whole number, not its low byte as for areas
        {"4294967295", -1},  // wraps to -1 at 32 bits
    };
    for (const auto& c : cases) {
        ToolRun run;
        run.readBody(std::string("File mask=\"a\"\nType=(9)\nKeep #=") + c.value + "\n", setup::importOf<records::kMagicSection>);
        Bytes orv = run.dir.read("MGICFILE.ORV");
        ASSERT_EQ(orv.size(), kMagicSize) << c.value;
        // The byte has to be read as signed: a stored 0xFF is the -1 of the table.
        EXPECT_EQ(static_cast<std::int8_t>(orv[218]), c.want) << c.value;
        // Exporting from the files just imported shows that the clamped value, not the typed one,
        // reaches the text.
        std::string text = run.write(setup::exportOf<records::kMagicSection>);
        EXPECT_NE(text.find("Keep #=" + std::to_string(c.want) + "\r\n"), std::string::npos) << c.value;
    }
}

TEST(MagicImport, RecordStartsSlotsAndCase) {
    ToolRun run(SetupBuilder().numberOfSystems(3).bytes());
    // "File mask" and "Password" each open a record, which makes five: Mixed.Case, SeCrEt, second,
    // one with an empty mask, and last. The stray "Type" opens none and is dropped without a log
    // line.
    run.readBody("Type=(3)\n"  // before any record: lost
                   "File mask=\"Mixed.Case\"\nFrom area=\"lower\"\nType=(3)\n"
                   "Export System=2:280/1 SRPCPM\nExport System=2:280/2 ---H--\n"
                   "Password=\"SeCrEt\"\nAlias=\"alias\"\nType=(15)\n"
                   "File mask=\"second\"\nType=(3)\nExport System=3:3/3 -----M\n"
                   "File mask=\"\"\nType=(1)\n"
                   "File mask=\"last\"\nType=(11)\nFrom area=\"kept\"\n", setup::importOf<records::kMagicSection>);
    EXPECT_EQ(run.logText(), "");
    Bytes orv = run.dir.read("MGICFILE.ORV");
    ASSERT_EQ(orv.size(), 5 * kMagicSize) << "a block with both record-start keys is two records";
    // Points straight into orv with no range check, so the size assertion above has to come first.
    auto rec = [&](std::size_t n) { return &orv[n * kMagicSize]; };
    EXPECT_EQ(ini::lpsText(rec(0) + 1, 12), "Mixed.Case") << "the mask keeps its case";
    EXPECT_EQ(ini::lpsText(rec(0) + 14, 40), "LOWER");
    EXPECT_EQ(rec(0)[kSystems + 8], 0x40) << "crash routing alone of SRPCPM";
    EXPECT_EQ(rec(0)[kSystems + 17], 0x20);
    EXPECT_EQ(ini::lpsText(rec(1) + 1, 12), "SeCrEt");
    EXPECT_EQ(ini::lpsText(rec(1) + 14, 40), "ALIAS");
    EXPECT_EQ(ini::get16(rec(1) + kSystems), 0) << "the password starts a record of its own";
    // Offset 4 of a slot is the node number. Had the slot counter carried on from the first
    // record, this entry would be in slot 2 and slot 0 would be empty.
    EXPECT_EQ(ini::get16(rec(2) + kSystems + 4), 3) << "the next record's systems start at slot 0";
    EXPECT_EQ(rec(2)[kSystems + 8], 0x00) << "M is no routing flag";
    EXPECT_EQ(ini::lpsText(rec(4) + 14, 40), "KEPT");

    // The keyless record is left out of the index; the routing-only flags are
    // written back with hyphens; the pick-up entry's area is not written.
    EXPECT_EQ(indexKeys(run.dir.read("MGICFILE.IDX")),
              (std::vector<std::string>{"Mixed.Case (3) #0", "SeCrEt (15) #1", "last (11) #4", "second (3) #2"}));
    std::string text = run.write(setup::exportOf<records::kMagicSection>);
    EXPECT_NE(text.find("Export System=2:280/1 ---C--\r\nExport System=2:280/2 ---H--\r\n"), std::string::npos);
    EXPECT_EQ(text.find("kept"), std::string::npos);
    EXPECT_EQ(text.find("KEPT"), std::string::npos);
}

namespace {

// Shared by the setup record and the random records. An entry past this count would not be
// exported, and the byte comparison would fail.
constexpr int kProgramSystems = 3;

}  // namespace

TEST(MagicPrograms, ExportThenImportRebuildsTheFilesByteForByte) {
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        for (bool pretty : {false, true}) {
            SCOPED_TRACE(std::string(bin) + (pretty ? " PRETTY" : ""));
            TempDir proc;
            SetupBuilder().processorDefaults().numberOfSystems(kProgramSystems).writeTo(proc);
            RecordBuilder b = randomMagic(pretty ? 8 : 9, 300, kProgramSystems);
            // The records are indexed in file order, but the import sorts its index by key. The
            // comparison with idx below thus relies on randomMagic giving its records in sorted
            // order.
            Bytes idx = magicIndex(b, identity(b.count()));
            b.writeTo(proc, "MGICFILE", idx);
            ASSERT_EQ(roundTrip(bin, proc, pretty), "");
            Bytes orv = proc.read("MGICFILE.ORV");
            ASSERT_EQ(orv.size(), b.data().size());
            // Compared byte by byte so that a failure names the place: offset 5126 is record 2,
            // byte 14.
            for (std::size_t k = 0; k < orv.size(); ++k)
                ASSERT_EQ(orv[k], b.data()[k]) << "MGICFILE record " << k / kMagicSize << " byte " << k % kMagicSize;
            EXPECT_EQ(proc.read("MGICFILE.IDX"), idx);
            EXPECT_FALSE(proc.exists("MGICFILE.BRV")) << "a file the import would not change is left alone";
        }
    }
}
