// The record-file machinery: the table of files, index order, the export walk
// over odd files, the import pass and the rebuild, and what is left on disk
// when any step of a rebuild fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "records/framework.hpp"
#include "records/sections.hpp"
#include "fixture.hpp"

using namespace fixture;
using records::RecordFile;

namespace {

// Drives the record-file code from configuration text to bytes on disk and back. A test builds
// setup bytes, hands them to a ToolRun with its own directory, and then runs an import through
// readBody or an export through write. Results are checked in the raw record and index files, the
// log, the status lines and the failed flag. The fault tests also name an operation and the
// occurrence of it that is to fail, so one step at a time can break. Record sizes follow from the
// setup, so the byte offsets used here hold only for the number of systems that the test passes to
// setupWith.
constexpr std::size_t kArea0 = 240;  // a fileecho record with N = 0

// The argument is N, the number of systems each fileecho area has room for. It fixes the record
// size at 240 + 9 * N bytes, so 0 gives 240 and 3 gives 267.
SetupBuilder setupWith(std::uint8_t systems) {
    SetupBuilder b;
    b.numberOfSystems(systems).address(0, "2:280/1").address(1, "2:280/1.5");
    return b;
}

// Tags of the exported areas, in export order.
std::vector<std::string> tagsOf(const std::string& ini) {
    std::vector<std::string> tags;
    std::size_t p = 0;
    while ((p = ini.find("Tag=\"", p)) != std::string::npos) {
        // Skips the five characters of the match, so p stands on the first character of the tag.
        // An empty tag has its closing quote right there and is returned as an empty string, which
        // keeps the list in step with the exported areas.
        p += 5;
        tags.push_back(ini.substr(p, ini.find('"', p) - p));
    }
    return tags;
}

// Every file of the directory but the log, with its bytes.
std::map<std::string, Bytes> filesOf(const TempDir& d) {
    // Keyed by name, so comparing two of these maps finds a missing file, a surplus file and
    // changed bytes in one step. The journal stays in the map, and a caller that allows it must
    // erase it first.
    std::map<std::string, Bytes> m;
    for (const auto& n : d.list())
        if (n != "ZUTRA.LOG") m[n] = d.read(n);
    return m;
}

}  // namespace

// Checks the table's offsets against each other, so a wrong number in a description shows up here
// before it makes a reader run over the end of a record or an entry.
TEST(RecordTable, EntriesAndKeysLieInsideTheirRecords) {
    std::set<std::string_view> names;
    for (const RecordFile* f : records::recordFiles()) {
        SCOPED_TRACE(std::string(f->name));
        EXPECT_TRUE(names.insert(f->name).second) << "two files of one name";
        const std::size_t rec = records::maxRecordSize(*f);
        std::size_t parts = 0;
        for (const auto& p : f->entry) {
            // A part is copied out of the record, so its offset counts from the start of the
            // record. The sort keys below count from the start of the index entry instead.
            EXPECT_LE(p.from + p.size, rec);
            parts += p.size;
        }
        // For fileecho areas the parts fill 42 bytes and the two-byte record number follows at
        // offset 42, which gives the 44-byte entry used in the tests below.
        EXPECT_EQ(parts + 2, f->entrySize) << "parts and the record number make the entry";
        for (const auto& k : f->order) {
            // A text key is a length byte followed by its room, hence the extra 1. The key must
            // end before the record number, so the limit is the sum of the parts and not the entry
            // size.
            if (k.how == records::Compare::Text) { EXPECT_LE(k.at + 1u + k.room, parts); }
            if (k.how == records::Compare::Byte) { EXPECT_LT(k.at, parts); }
            if (k.how == records::Compare::AddressText) { EXPECT_LE(k.at + 8u, parts); }
        }
        // A negative offset marks a file without a group byte in its entry, so the sign is tested
        // before the cast to an unsigned type.
        if (f->groupsAt >= 0) { EXPECT_LT(static_cast<std::size_t>(f->groupsAt), parts); }
        EXPECT_LT(f->leaveOutAt, rec);
        EXPECT_LT(f->keyAt, rec);
        // Offset 0 means that the file has no list of systems. A slot count of 0 is checked as 255
        // slots of 9 bytes, the largest list allowed for here; from offset 240 that ends at 2535.
        if (f->systems.at) {
            std::size_t slots = f->systems.slots ? f->systems.slots : 255;
            EXPECT_LE(f->systems.at + 9 * slots, rec);
        }
        // Extras with an empty key are exempt from the bounds check.
        for (const auto& x : f->extras)
            if (!x.key.empty()) { EXPECT_LE(x.at + x.size, rec); }
        EXPECT_FALSE(f->exporting.empty());
        EXPECT_FALSE(f->importing.empty());
        EXPECT_FALSE(f->indexing.empty());
    }
    // Adding or removing a record file means changing this count too.
    EXPECT_EQ(names.size(), 9u);
}

TEST(IndexOrder, TextBytewiseCaseSensitivePrefixFirstStable) {
    // Tags in file order, and the record numbers in the order wanted.
    struct Case {
        std::vector<std::string> tags;
        std::vector<int> want;
    } cases[] = {
        {{"a", "Z"}, {1, 0}},                  // upper-case Z (5Ah) before a (61h)
        {{"ABC", "AB", "A"}, {2, 1, 0}},       // a prefix first
        {{"B", "A", "B", "A"}, {1, 3, 0, 2}},  // equal tags in file order
        {{"\x84", "z"}, {1, 0}},               // unsigned bytes: 84h after z
        {{"", "A"}, {1}},                      // an empty tag has no entry
    };
    for (const auto& c : cases) {
        // A fresh directory for each case, so no index or backup of the case before can affect the
        // result.
        ToolRun run(setupWith(0).bytes());
        std::string body;
        for (const auto& t : c.tags) body += "Tag=\"" + t + "\"\n";
        run.readBody(body, setup::importOf<records::kFileEchoSection>);
        Bytes idx = run.dir.read("FAREAS.IDX");
        std::vector<int> got;
        // The last two bytes of an entry hold the position of its record in FAREAS.ORV. Reading
        // them in index order gives the permutation that the sort produced.
        for (std::size_t i = 0; i + 44 <= idx.size(); i += 44) got.push_back(ini::get16(&idx[i + 42]));
        EXPECT_EQ(got, c.want) << c.tags.front() << " ...";
        // Sorting and leaving out touch the index only. The case with an empty tag still has two
        // records, 480 bytes, beside a single index entry.
        EXPECT_EQ(run.dir.read("FAREAS.ORV").size(), c.tags.size() * kArea0);
    }
}

TEST(IndexOrder, SortByGroupsOrdersGroupByGroupThenByTag) {
    const std::string body = "Tag=\"B\"\nGroup=1\nTag=\"A\"\nGroup=2\nTag=\"C\"\nGroup=1\n";
    for (bool grouped : {false, true}) {
        ToolRun run(SetupBuilder(setupWith(0)).sortByGroups(grouped).bytes());
        run.readBody(body, setup::importOf<records::kFileEchoSection>);
        // The export follows the index, so the order of the tags in its text shows the index order
        // without decoding entries. B and C share group 1 and A has group 2, so grouping moves A
        // from first to last.
        std::string ini = run.write(setup::exportOf<records::kFileEchoSection>);
        EXPECT_EQ(tagsOf(ini), grouped ? (std::vector<std::string>{"B", "C", "A"})
                                       : (std::vector<std::string>{"A", "B", "C"}));
    }
}

TEST(IndexOrder, LargeFilesSortLikeTheInsertionTheProcessorUses) {
    // The processor inserts each entry before the first greater one; a stable
    // sort must give the same order, here on many equal and prefix keys.
    std::vector<std::uint8_t> entries;
    std::vector<std::string> keys;
    // A fixed seed makes the same 3000 keys on every run, so a failure can be repeated.
    std::uint32_t x = 12345;
    for (int i = 0; i < 3000; ++i) {
        x = x * 1103515245u + 12345u;
        // One to three copies of one letter out of A, B and C: at most nine different keys for
        // 3000 entries. Ties are therefore frequent, and AA against AAA tests the prefix rule.
        std::string k(1 + (x >> 16) % 3, static_cast<char>('A' + (x >> 20) % 3));
        keys.push_back(k);
        std::uint8_t e[44] = {};
        e[0] = static_cast<std::uint8_t>(k.size());
        std::memcpy(e + 1, k.data(), k.size());
        // Group numbers 0 to 3 at offset 41, the last byte before the record number. The ungrouped
        // round must ignore them.
        e[41] = static_cast<std::uint8_t>((x >> 8) % 4);
        ini::put16(e + 42, static_cast<std::uint16_t>(i));
        entries.insert(entries.end(), e, e + 44);
    }
    for (bool grouped : {false, true}) {
        std::vector<int> list;  // the processor's sorted insertion
        for (int i = 0; i < static_cast<int>(keys.size()); ++i) {
            // Strictly greater, so a new entry passes its equals and lands behind them. With >=
            // equal keys would come out in reverse file order and the comparison with a stable
            // sort would fail.
            auto greater = [&](int j) {
                // The group decides only where it differs. Within one group the comparison falls
                // through to the key.
                if (grouped && entries[j * 44 + 41] != entries[i * 44 + 41])
                    return entries[j * 44 + 41] > entries[i * 44 + 41];
                // std::string compares its characters as unsigned bytes and puts a prefix first,
                // the same order the index needs.
                return keys[j] > keys[i];
            };
            list.insert(std::find_if(list.begin(), list.end(), greater), i);
        }
        // The result lists positions in the unsorted array, which is why it can be compared
        // directly with the list of loop indexes built above.
        auto order = records::sortEntries(records::kFileEchoFile, entries.data(), keys.size(), grouped);
        EXPECT_EQ(std::vector<int>(order.begin(), order.end()), list) << grouped;
    }
}

TEST(ExportWalk, OddIndexEntriesAndMissingFiles) {
    RecordBuilder b(kFileEchoLayout, kArea0);
    b.add().set("Tag", "FIRST").add().set("Tag", "SECOND");
    // Entry 2 points past the end of FAREAS.ORV; the index ends with half an entry.
    Bytes idx = fileEchoIndex(b, {1, 2, 0});
    idx.insert(idx.end(), 20, 0x41);
    {
        ToolRun run(setupWith(0).bytes());
        b.writeTo(run.dir, "FAREAS", idx);
        EXPECT_EQ(tagsOf(run.write(setup::exportOf<records::kFileEchoSection>)),
                  (std::vector<std::string>{"SECOND", "", "FIRST"}));
    }
    {
        // Half of record 1 exists: the rest reads as zero bytes.
        ToolRun run(setupWith(0).bytes());
        Bytes orv = b.data();
        orv.resize(kArea0 + 3);
        run.dir.write("FAREAS.ORV", orv);
        run.dir.write("FAREAS.IDX", fileEchoIndex(b, {1}));
        EXPECT_EQ(tagsOf(run.write(setup::exportOf<records::kFileEchoSection>)), (std::vector<std::string>{"SE"}));
    }
    for (const char* missing : {"FAREAS.ORV", "FAREAS.IDX"}) {
        ToolRun run(setupWith(0).bytes());
        b.writeTo(run.dir, "FAREAS", fileEchoIndex(b, {0, 1}));
        ::unlink(run.dir.file(missing).c_str());
        EXPECT_EQ(run.write(setup::exportOf<records::kFileEchoSection>), "[File echo]\r\n") << missing;
        EXPECT_FALSE(run.state.report.failed);
    }
}

TEST(ImportPass, RejectedRecordsKeysBeforeTheFirstRecordAndLeftOutRecords) {
    ToolRun run(setupWith(0).bytes());
    run.readBody("Colour=blue\n"       // before any record: logged, rejects nothing
                   "Desc=\"lost\"\n"     // cleared by the first Tag
                   "Tag=\"ONE\"\n"
                   "Tag=\"TWO\"\n"
                   "Hue=red\n"           // rejects TWO
                   "Tag=\"\"\n"          // written, not indexed
                   "Tag=\"FOUR\"\n"
                   "Shade=dark\n", setup::importOf<records::kFileEchoSection>);      // rejects the last record too
    EXPECT_EQ(run.logText(),
              "ERROR: Bad key: Colour , in line 1\n"
              "ERROR: Bad key: Hue , in line 5\n"
              "SERIOUS ERROR: Record not written! -> TWO\n"
              "ERROR: Bad key: Shade , in line 8\n"
              "SERIOUS ERROR: Record not written! -> FOUR\n");
    Bytes orv = run.dir.read("FAREAS.ORV");
    ASSERT_EQ(orv.size(), 2 * kArea0);
    EXPECT_EQ(orv[0], 3);
    EXPECT_EQ(orv[55], 0) << "the Desc before the first Tag has no effect";
    EXPECT_EQ(orv[kArea0], 0) << "the empty tag is written";
    // Sequence numbers count every Tag: ONE 0, the empty tag 2.
    EXPECT_EQ(ini::get16(&orv[183]), 0);
    EXPECT_EQ(ini::get16(&orv[kArea0 + 183]), 2);
    Bytes idx = run.dir.read("FAREAS.IDX");
    ASSERT_EQ(idx.size(), 44u);
    EXPECT_EQ(ini::get16(&idx[42]), 0);
    EXPECT_FALSE(run.state.report.failed);
}

TEST(ImportPass, SectionWithoutRecordsGivesEmptyFilesAndKeepsBackups) {
    ToolRun run(setupWith(0).bytes());
    RecordBuilder b(kFileEchoLayout, kArea0);
    b.add().set("Tag", "OLD");
    b.writeTo(run.dir, "FAREAS", fileEchoIndex(b, {0}));
    run.dir.write("FAREAS.TMP", "left over");
    // The import stops at the next section header and returns that line, so the caller can go on
    // with it.
    EXPECT_EQ(run.readBody("[Next]\n", setup::importOf<records::kFileEchoSection>), "[Next]");
    EXPECT_TRUE(run.dir.read("FAREAS.ORV").empty());
    EXPECT_TRUE(run.dir.read("FAREAS.IDX").empty());
    // The old pair moves to the backup names even though the new files are empty, so an empty
    // section does not destroy the only copy of the areas.
    EXPECT_EQ(run.dir.read("FAREAS.BRV"), b.data());
    EXPECT_EQ(run.dir.read("FAREAS.BDX"), fileEchoIndex(b, {0}));
    EXPECT_FALSE(run.dir.exists("FAREAS.TMP"));
    EXPECT_EQ(run.console.statuses,
              (std::vector<std::string>{"Importing Fileecho configurations...", "Indexing/sorting..."}));
}

// Names are changed by their extension, and here the path has a dot of its own. Only the dot of
// the file name may count, or the backups would end up under a different path.
TEST(ImportPass, DirectoryWithADotKeepsBackupNames) {
    TempDir outer;
    std::string dir = outer.file("ORVANE.V5") + "/";
    ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
    {
        ToolRun run(setupWith(0).bytes());
        run.state.dir = dir;
        run.readBody("Tag=\"A\"\n", setup::importOf<records::kFileEchoSection>);
        // The directory was new, so the first import found no old pair. This second one has files
        // to back up and brings BRV and BDX into being.
        run.readBody("Tag=\"B\"\n", setup::importOf<records::kFileEchoSection>);
    }
    for (const char* n : {"FAREAS.ORV", "FAREAS.IDX", "FAREAS.BRV", "FAREAS.BDX"}) {
        // Each file is deleted after its check because rmdir succeeds only on an empty directory.
        EXPECT_EQ(::access((dir + n).c_str(), F_OK), 0) << n;
        ::unlink((dir + n).c_str());
    }
    ::rmdir(dir.c_str());
}

// The record number in an index entry has 16 bits, so a file can have the records 0 to 65535. Tags
// T65536 and T65537 are the first two beyond that and must be refused, not wrapped to 0 and 1.
TEST(ImportPass, RecordsPastTheLastRecordNumberAreNotWritten) {
    ToolRun run(setupWith(0).bytes());
    std::string body;
    body.reserve(12 * 65540);
    for (int i = 0; i < 65538; ++i) body += "Tag=\"T" + std::to_string(i) + "\"\n";
    run.readBody(body, setup::importOf<records::kFileEchoSection>);
    EXPECT_EQ(run.dir.read("FAREAS.ORV").size(), 65536 * kArea0);
    Bytes idx = run.dir.read("FAREAS.IDX");
    ASSERT_EQ(idx.size(), 65536 * 44u);
    // A set drops duplicates. 65536 entries giving 65536 different 16-bit values means that no
    // number is missing or used twice.
    std::set<int> numbers;
    for (std::size_t i = 0; i < idx.size(); i += 44) numbers.insert(ini::get16(&idx[i + 42]));
    EXPECT_EQ(numbers.size(), 65536u) << "every record number once, none wrapped";
    EXPECT_EQ(run.logText(),
              "SERIOUS ERROR: Record not written! -> T65536\n"
              "SERIOUS ERROR: Record not written! -> T65537\n");
}

TEST(ExportSystems, FlagLettersMasksSlotsAndCompaction) {
    // N = 3: at most three systems per area; empty entries are not written,
    // so the list moves to the front.
    ToolRun run(setupWith(3).bytes());
    // The flags are six positions. The X in the second system is a seventh character: it is
    // logged, yet the system is stored with flags 0 and the area is still written.
    run.readBody("Tag=\"A\"\n"
                   "Export System=2:280/2 SRPNPM\n"
                   "Export System=2:280/3 ------X\n"
                   "Export System=2:280/4.7 S\n"
                   "Export System=2:280/5 SRPHPM\n"  // a fourth: ignored, not parsed
                   "Tag=\"B\"\n"
                   "Export System=2:280/6 ---C--\n", setup::importOf<records::kFileEchoSection>);
    Bytes orv = run.dir.read("FAREAS.ORV");
    ASSERT_EQ(orv.size(), 2 * 267u);
    auto entry = [&](std::size_t rec, int slot) {
        // A slot has 8 bytes of address followed by one byte of flags. Slot 2 of record 1 thus
        // starts at 267 + 240 + 18 = 525.
        const std::uint8_t* e = &orv[rec * 267 + 240 + 9 * slot];
        return std::make_pair(ini::formatAddress(ini::getAddress(e)), int{e[8]});
    };
    EXPECT_EQ(entry(0, 0), std::make_pair(std::string("2:280/2"), 0x9F));
    EXPECT_EQ(entry(0, 1), std::make_pair(std::string("2:280/3"), 0x00));
    EXPECT_EQ(entry(0, 2), std::make_pair(std::string("2:280/4.7"), 0x01));
    EXPECT_EQ(entry(1, 0), std::make_pair(std::string("2:280/6"), 0x40)) << "slot 0 of the next area";
    EXPECT_EQ(run.logText(), "ERROR: Bad key: Export System , in line 3\n") << "one surplus letter";

    ToolRun out(setupWith(3).bytes());
    RecordBuilder b(kFileEchoLayout, 267);
    // Slot 1 is left empty on purpose between two used ones. The export must step over it and not
    // take it for the end of the list.
    b.add().set("Tag", "A").system(240, 0, "2:280/2", 0x20).system(240, 2, "2:280/9", 0x84);
    b.writeTo(out.dir, "FAREAS", fileEchoIndex(b, {0}));
    std::string ini = out.write(setup::exportOf<records::kFileEchoSection>);
    // The fourth position stands for one choice: 0x20 gives H, while 0x84 has none of the bits
    // behind N, H and C and gives S.
    EXPECT_NE(ini.find("Export System=2:280/2 ---H--\r\nExport System=2:280/9 ---SPM\r\n"), std::string::npos);
}

TEST(ExtraBytes, BlockPerRecordAndBadPairs) {
    ToolRun run(setupWith(0).bytes());
    run.readBody("Tag=\"A\"\n"
                   "Extra=0102030405060708090A0B0C0D0EFF\n"  // 15 pairs: the last ignored
                   "Tag=\"B\"\n"
                   "Extra=G1\n"                              // bad first pair: nothing stored
                   "Extra=0102\n"                            // the block stays closed
                   "Tag=\"C\"\n"
                   "Extra=0A0B\n"
                   "Extra=0C\n", setup::importOf<records::kFileEchoSection>);                            // a second line goes on
    Bytes orv = run.dir.read("FAREAS.ORV");
    ASSERT_EQ(orv.size(), 3 * kArea0);
    // The block is the 14 bytes from 226 to 239, directly before the list of systems. The
    // fifteenth pair, FF, would fall on offset 240.
    EXPECT_EQ(Bytes(&orv[226], &orv[240]), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    // One bad pair closes the block for the rest of the record, so the valid 0102 after it is
    // dropped without a log line of its own. The next Tag opens the block again, as C shows.
    EXPECT_EQ(Bytes(&orv[kArea0 + 226], &orv[kArea0 + 240]), Bytes(14, 0));
    EXPECT_EQ(Bytes(&orv[2 * kArea0 + 226], &orv[2 * kArea0 + 229]), (Bytes{10, 11, 12}));
    EXPECT_EQ(run.logText(), "ERROR: Bad key: Extra , in line 4\n") << "logged, area still written";
}

TEST(AkaReferences, MatchingAndPlainStyles) {
    SetupBuilder sb = setupWith(0);
    // No empty entries: an unparsable value reads as 0:0/0, which would be
    // equal to an empty entry.
    for (int k = 2; k < 40; ++k) sb.address(k, "4:4/" + std::to_string(k));
    sb.address(40, "3:33/3");
    ToolRun run(sb.bytes());
    struct Case {
        const char* value;
        std::uint8_t fileecho, plain;
    } cases[] = {
        {"", 255, 0},
        {"Aka Matching", 255, 0},
        {"aka MATCHING", 255, 0},
        {"2:280/1", 0, 0},
        {"2:280/1.5", 1, 1},
        {"3:33/3", 40, 0},  // AKA 40: matching style only
        {"9:9/9", 255, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(records::readAkaFileEcho(run.state, c.value), c.fileecho) << c.value;
        // The plain style has no value for "not found": an unknown address and the main address
        // both give 0. The matching style keeps them apart as 255 and 0.
        EXPECT_EQ(records::readAkaPlain(run.state, c.value), c.plain) << c.value;
    }
    struct Out {
        std::uint8_t value;
        const char* matching;
        const char* plain;
    } outs[] = {
        {255, "Use aka=Aka Matching\r\n", "Use aka=\r\n"},
        {1, "Use aka=2:280/1.5\r\n", "Use aka=2:280/1.5\r\n"},
        {39, "Use aka=\r\n", "Use aka=\r\n"},   // an empty entry
        {41, "Use aka=\r\n", "Use aka=\r\n"},   // beyond the list
    };
    // This setup leaves entry 39 empty, which the first run filled, so the writers can be checked
    // on a number whose address is missing.
    ToolRun sparse(setupWith(0).bytes());
    for (const auto& o : outs) {
        ini::IniWriter w(nullptr, 0);
        records::writeAkaMatchingRef(w, "Use aka", sparse.state, o.value);
        EXPECT_EQ(w.text(), o.matching) << int{o.value};
        ini::IniWriter p(nullptr, 0);
        records::writeAkaPlainRef(p, "Use aka", sparse.state, o.value);
        EXPECT_EQ(p.text(), o.plain) << int{o.value};
    }
}

TEST(Archivers, LabelsAndTheListTheHostSelects) {
    SetupBuilder sb;
    // The stored value is one higher than the list position, since 0 stands for None. Position 6
    // answers to value 7 and position 9 to value 10. The flag picks the list, and UC2 goes into
    // the DOS list only, so value 10 is empty under Os2Dos.
    sb.archiverExtension(false, 6, "RAR").archiverExtension(true, 6, "7Z").archiverExtension(false, 9, "UC2");
    ToolRun run(sb.bytes());
    struct Case {
        platform::Host host;
        std::uint8_t v;
        const char* want;
    } cases[] = {
        {platform::Host::Dos, 0, "None"},       {platform::Host::Dos, 6, "SQZ"},
        {platform::Host::Dos, 7, "RAR"},        {platform::Host::Dos, 10, "UC2"},
        {platform::Host::Os2Dos, 7, "7Z"},      {platform::Host::Windows386, 7, "7Z"},
        {platform::Host::Os2Dos, 10, ""},       {platform::Host::Dos, 11, ""},
    };
    for (const auto& c : cases) {
        // The host is looked up at each call, so one run can serve all cases by changing it in the
        // state.
        run.state.host = c.host;
        EXPECT_EQ(records::archiverLabel(run.state, c.v), c.want) << int{c.v};
    }
}

// Every write, flush, rename, link and create of one import fails in turn.
// Afterwards the directory holds the old files unchanged, or, when the
// failure came after the new ones were in place, the new ones (and the
// journal, when it could not be removed); never a temporary, never a mixed
// pair.
TEST(RebuildFaults, EveryFailureLeavesACompletePair) {
    RecordBuilder old(kFileEchoLayout, kArea0);
    old.add().set("Tag", "OLD1").add().set("Tag", "OLD2");
    const Bytes oldIdx = fileEchoIndex(old, {0, 1});
    std::string body;
    for (int i = 0; i < 400; ++i) body += "Tag=\"NEW" + std::to_string(i) + "\"\nDesc=\"x\"\n";

    // The files of a clean import, for comparison.
    std::map<std::string, Bytes> clean;
    int counts = 0;
    {
        ToolRun run(setupWith(0).bytes(), "none", 0);  // counts the calls, fails none
        old.writeTo(run.dir, "FAREAS", oldIdx);
        run.readBody(body, setup::importOf<records::kFileEchoSection>);
        clean = filesOf(run.dir);
        for (const char* op : {"create", "write", "finish", "commit", "duplicate", "rename", "remove"})
            counts += run.faults->calls(op);
    }
    ASSERT_EQ(clean.size(), 4u);
    ASSERT_GT(counts, 8);

    int failures = 0;
    for (const char* op : {"create", "write", "finish", "commit", "duplicate", "rename", "remove"}) {
        for (int nth = 1;; ++nth) {
            ToolRun run(setupWith(0).bytes(), op, nth);
            old.writeTo(run.dir, "FAREAS", oldIdx);
            run.dir.write("FAREAS.BRV", "older backup");
            run.readBody(body, setup::importOf<records::kFileEchoSection>);
            if (run.faults->calls(op) < nth) break;  // this op has no n-th call
            SCOPED_TRACE(std::string(op) + " " + std::to_string(nth));
            auto files = filesOf(run.dir);
            if (!run.state.report.failed) {
                // Only a failed delete of a left-over NAME.TMP may go unnoticed.
                EXPECT_EQ(files, clean);
                continue;
            }
            ++failures;
            if (files.erase("ZUTRA.JRN")) {
                // The journal that could not be removed lists a set that is
                // wholly in place: the files are the new ones.
                EXPECT_EQ(files, clean);
                continue;
            }
            EXPECT_EQ(files.at("FAREAS.ORV"), old.data());
            EXPECT_EQ(files.at("FAREAS.IDX"), oldIdx);
            for (const auto& [name, bytes] : files)
                EXPECT_TRUE(name.rfind("FAREAS.", 0) == 0 && name.size() == 10) << "left behind: " << name;
            EXPECT_NE(run.logText().find("SERIOUS ERROR: Record not written! -> " + run.dir.file("FAREAS.ORV")),
                      std::string::npos);
        }
    }
    EXPECT_GT(failures, 6);
}

TEST(RebuildFaults, TmpThatCannotBeCreatedStillChecksTheSection) {
    ToolRun run(setupWith(0).bytes(), "create", 1);
    RecordBuilder old(kFileEchoLayout, kArea0);
    old.add().set("Tag", "OLD");
    old.writeTo(run.dir, "FAREAS", fileEchoIndex(old, {0}));
    run.readBody("Tag=\"A\"\nHue=red\nTag=\"B\"\n", setup::importOf<records::kFileEchoSection>);
    // NAME.TMP is made when the first record that differs from the file on
    // disk goes out: here at the end of the section.
    EXPECT_EQ(run.logText(), "ERROR: Bad key: Hue , in line 2\n"
                             "SERIOUS ERROR: Record not written! -> A\n"
                             "SERIOUS ERROR: Record not written! -> " + run.dir.file("FAREAS.ORV") + "\n");
    EXPECT_EQ(run.dir.read("FAREAS.ORV"), old.data());
    EXPECT_FALSE(run.dir.exists("FAREAS.BRV"));
    EXPECT_TRUE(run.state.report.failed);
}

TEST(ExportWalk, FilesThatExistButCannotBeReadFailTheRun) {
    RecordBuilder b(kFileEchoLayout, kArea0);
    b.add().set("Tag", "A");
    // The first open (FAREAS.ORV) or the second (FAREAS.IDX) fails.
    for (int nth : {1, 2}) {
        ToolRun run(setupWith(0).bytes(), "open", nth);
        b.writeTo(run.dir, "FAREAS", fileEchoIndex(b, {0}));
        EXPECT_EQ(run.write(setup::exportOf<records::kFileEchoSection>), "[File echo]\r\n");
        EXPECT_TRUE(run.state.report.failed) << nth;
        EXPECT_NE(run.console.messages.find(nth == 1 ? "FAREAS.ORV" : "FAREAS.IDX"), std::string::npos);
    }
}

TEST(ExportSystems, FlagMaskOfTheFile) {
    // The same list reader serves every file; magic filenames keep only the
    // routing flavour of a system.
    struct Case {
        const RecordFile* file;
        std::size_t at;
        std::uint8_t want;
    } cases[] = {
        {&records::kFileEchoFile, 240, 0x9F},
        {&records::kGroupFile, 240, 0x9F},
        {&records::kMagicFile, 261, 0x10},
        {&records::kReportFile, 298, 0x9F},
    };
    for (const auto& c : cases) {
        ToolRun run(setupWith(1).bytes());
        {
            StringFile in(crlf("Export System=2:280/1 SRPNPM\n"));
            ini::IniReader r(in, nullptr);
            r.next();
            // Drives the pass by hand to see the record before it is written. startRecord must
            // come first to give readShared a cleared record, and finish puts it on disk for the
            // size check below.
            records::ImportPass pass(run.state, *c.file);
            pass.startRecord();
            EXPECT_TRUE(pass.readShared(r));
            EXPECT_EQ(pass.record()[c.at + 8], c.want) << c.file->name;
            // The node number lies at offset 4 of the address, after zone and net. 2:280/1 must
            // give 1 there; 280 would mean that the fields are shifted.
            EXPECT_EQ(ini::get16(pass.record() + c.at + 4), 1) << c.file->name;
            pass.finish();
        }
        EXPECT_EQ(run.dir.read(std::string(c.file->name) + ".ORV").size(),
                  records::recordSize(*c.file, run.state));
    }
}

// A rebuild compares what it writes with the file on disk as it goes: a
// pair that would come out the same is left alone, and a file that differs
// anywhere (past the first 64 KiB piece, or only in its length) is written
// whole, the part that matched copied from the old file.
TEST(Rebuild, APairThatWouldNotChangeIsLeftAlone) {
    auto areas = [](int count, int renamed) {
        std::string body;
        for (int i = 0; i < count; ++i)
            body += "Tag=\"T" + std::to_string(i == renamed ? 9000 + i : 1000 + i) + "\"\nKeep #=" +
                    std::to_string(i % 90) + "\n";
        return body;
    };
    auto imported = [](const std::string& body) {
        ToolRun run;
        run.readBody(body, setup::importOf<records::kFileEchoSection>);
        return std::pair{run.dir.read("FAREAS.ORV"), run.dir.read("FAREAS.IDX")};
    };
    const std::string old = areas(600, -1);  // 600 records of 240 bytes: three pieces
    const auto before = imported(old);
    ASSERT_GT(before.first.size(), std::size_t{2} << 16);
    struct Case {
        const char* what;
        std::string body;
        bool changes;
    } cases[] = {
        {"the same records", old, false},
        {"the last record renamed", areas(600, 599), true},
        {"the first record renamed", areas(600, 0), true},
        {"one record fewer at the end", areas(599, -1), true},
        {"one record more", areas(601, -1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolRun run;
        run.dir.write("FAREAS.ORV", before.first);
        run.dir.write("FAREAS.IDX", before.second);
        run.readBody(c.body, setup::importOf<records::kFileEchoSection>);
        const auto want = imported(c.body);
        EXPECT_EQ(run.dir.read("FAREAS.ORV"), want.first);
        EXPECT_EQ(run.dir.read("FAREAS.IDX"), want.second);
        EXPECT_EQ(run.dir.exists("FAREAS.BRV"), c.changes);
        EXPECT_EQ(run.state.report.unchanged, c.changes ? std::vector<std::string>{} : std::vector<std::string>{"FAREAS"});
        EXPECT_FALSE(run.dir.exists("FAREAS.TMP"));
    }
}

TEST(ExportWalk, OneNameFoundThroughTheIndexAsAWalkOfAllFindsIt) {
    // Tags that differ in letter case only, that begin with one another,
    // one cut short by a zero byte, one that fills its room; the export
    // of a name must hold the records a walk over all of them holds under
    // that name, in the same order, and, where the index is sorted, only
    // the records whose tag begins with the name.
    RecordBuilder b(kFileEchoLayout, kArea0);
    for (const char* tag : {"ab", "AB", "Ab", "ABC", "abd", "A", "B", "ZZ", "ab", "_ab"}) b.add().set("Tag", tag);
    b.add().raw(0, {4, 'A', 'B', 0, 'Q'});
    const std::string full(40, 'x');
    b.add().set("Tag", full);
    std::vector<int> all(b.count());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
    const Bytes fileOrder = fileEchoIndex(b, all);
    const Bytes sorted = records::buildIndex(records::kFileEchoFile, fileOrder.data(), all.size(), false);

    auto named = [](const std::vector<std::string>& tags, const std::string& name) {
        std::vector<std::string> out;
        for (const std::string& t : tags)
            if (ini::equalsNoCase(t, name)) out.push_back(t);
        return out;
    };
    struct Case {
        std::string name;
        std::size_t written;  // records the sorted index hands on
    } cases[] = {
        {"ab", 7},   {"AB", 7}, {"aB", 7},   {"abc", 1}, {"ABD", 1}, {"a", 8},
        {"zz", 1},   {"q", 0},  {"_AB", 1},  {full, 1},  {"xX", 1},  {"", 12},
    };
    for (const bool inOrder : {true, false}) {
        const Bytes& index = inOrder ? sorted : fileOrder;
        ToolRun run(setupWith(0).bytes());
        b.writeTo(run.dir, "FAREAS", index);
        const std::vector<std::string> everything = tagsOf(run.write(setup::exportOf<records::kFileEchoSection>));
        for (const Case& c : cases) {
            run.state.recordsNamed = {c.name};
            const std::vector<std::string> got = tagsOf(run.write(setup::exportOf<records::kFileEchoSection>));
            run.state.recordsNamed.clear();
            EXPECT_EQ(named(got, c.name), named(everything, c.name)) << c.name;
            EXPECT_EQ(got.size(), inOrder ? c.written : everything.size()) << c.name;
        }
    }
}
