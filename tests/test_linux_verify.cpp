// VERIFY:dir, the round-trip proof: export, import into a copy in memory,
// compare every binary file, and tell each difference as a conversion the
// tool makes on purpose or not. The directory itself never changes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <map>
#include <sstream>
#include <sys/stat.h>

#include "fixture.hpp"
#include "ini/bytes.hpp"
#include "programs.hpp"
#include "setup/record.hpp"
#include "setup_roundtrip.hpp"
#include "shell/startup.hpp"
#include "shell/verify.hpp"

using namespace fixture;

namespace {

constexpr int kSystems = 2;
constexpr std::size_t kAreaSize = 240 + 9 * kSystems;
constexpr std::size_t kInbound = 184;       // string[60] of [Pathnames]
constexpr std::size_t kDaysOnHold = 15122;  // u16 of [Global options], 0-365

// A processor directory whose every file travels through a round trip
// byte for byte.
struct CleanDirectory {
    TempDir cwd, proc, sem;
    SetupBuilder setup;
    RecordBuilder areas{kFileEchoLayout, kAreaSize};
    RecordBuilder groups{kGroupLayout, 2561};

    // firstArea: changes to the first area after its fields are set.
    explicit CleanDirectory(const std::function<void(RecordBuilder&)>& firstArea = {}) {
        setup.processorDefaults().numberOfSystems(kSystems).address(0, "2:280/1").address(1, "2:280/1.5");
        setup.pathname("Inbound", "/in/").option("Days to keep on hold", 14);
        areas.add().set("Tag", "ALPHA").set("Desc", "Short").set("Max days", 30).set("Use aka", 1);
        areas.system(240, 0, "2:280/5", 0x01);
        if (firstArea) firstArea(areas);
        areas.add().set("Tag", "BETA").set("Sequence", 1).set("Use aka", 0);
        groups.add().set("Group", 1).set("Name", "Nodelists").set("Mask", "NL*").set("Use aka", 0);
        groups.add().set("Group", 2).set("Name", "Games").set("Use aka", 255);
    }
    void write() {
        setup.writeTo(proc);
        areas.writeTo(proc, "FAREAS", fileEchoIndex(areas, {0, 1}));
        groups.writeTo(proc, "GRPFILE", groupIndex(groups, {0, 1}));
    }
    ProgramResult run(const char* bin, std::vector<std::string> more = {}) {
        more.insert(more.begin(), "VERIFY:" + proc.path());
        return fixture::runProgram(bin, more, cwd.path(), sem.path());
    }
};

}  // namespace

TEST(LinuxVerify, GeneratedDirectoryComesBackIdentical) {
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        SCOPED_TRACE(bin);
        CleanDirectory d;
        d.write();
        backdate(d.proc);
        auto before = snapshot(d.proc);
        auto r = d.run(bin);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        for (const char* line : {"SETUP.ORV: identical", "FAREAS.ORV: identical", "FAREAS.IDX: identical",
                                 "GRPFILE.ORV: identical", "GRPFILE.IDX: identical",
                                 "VERIFY: every difference is one the tool makes on purpose."})
            EXPECT_NE(r.output.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << r.output;
        EXPECT_EQ(snapshot(d.proc), before);
        EXPECT_FALSE(d.cwd.exists("ZUTRA.LOG"));
    }
}

TEST(LinuxVerify, ClampsAndBytesAfterAStringAreIntended) {
    // Garbage after the end of a setup string and of an area's "Desc"; a
    // value beyond the range the import takes in both files.
    Bytes garbage(52);
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(0x41 + i % 26);
    CleanDirectory d([&](RecordBuilder& area) {
        area.set("Max days", 2000).raw(54 + 1 + 5, Bytes(garbage.begin(), garbage.begin() + 50));
    });
    d.setup.raw(kInbound + 1 + 4, garbage);
    d.setup.u16(kDaysOnHold, 400);
    d.write();
    auto r = d.run(ZUTRA_BIN);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::string> want = {
        "SETUP.ORV [Pathnames] Inbound (offset 189-240): 41 42 43 44 45 46 47 48 49 4A 4B 4C ... -> 00 00 00 "
        "00 00 "
        "00 00 00 00 00 00 00 ...: intended, bytes after the end of the text, which the INI file does not "
        "carry",
        "SETUP.ORV [Global options] Days to keep on hold: 400 -> 365: intended, brought into the range the "
        "import "
        "takes (at most 365)",
        "FAREAS.ORV record 0 \"ALPHA\" Desc (offset 60-109): 41 42 43 44 45 46 47 48 49 4A 4B 4C ... -> 00 "
        "00 00 "
        "00 00 00 00 00 00 00 00 00 ...: intended, bytes after the end of the text, which the INI file does "
        "not carry",
        "FAREAS.ORV record 0 \"ALPHA\" Max days: 2000 -> 1825: intended, brought into the range the import "
        "takes "
        "(at most 1825)",
        "FAREAS.IDX: identical",
        "GRPFILE.ORV: identical",
    };
    for (const auto& line : want)
        EXPECT_NE(r.output.find(line + "\n"), std::string::npos) << line << "\n" << r.output;
    EXPECT_EQ(r.output.find("NOT intended"), std::string::npos) << r.output;
}

TEST(LinuxVerify, ForcedDifferencesAreNotIntended) {
    // The copy after a round trip is tampered with: each change is one no
    // conversion explains.
    CleanDirectory d;
    d.write();
    platform::OverlayFs copy(&platform::realFileSystem());
    Bytes setup = d.setup.bytes();
    setup[0] ^= 0x5A;                     // a byte the tool passes through
    setup[kInbound + 2] = 'o';            // "/in/" -> "/on/"
    ini::put16(&setup[kDaysOnHold], 15);  // 14 -> 15, well inside its range
    copy.put(d.proc.file("SETUP.ORV"), setup);
    Bytes areas = d.areas.data();
    ini::put16(&areas[217], 31);  // "Max days" 30 -> 31
    copy.put(d.proc.file("FAREAS.ORV"), areas);
    Bytes index = fileEchoIndex(d.areas, {1, 0});  // out of order for its data file
    copy.put(d.proc.file("FAREAS.IDX"), index);
    copy.put(d.proc.file("GRPFILE.ORV"), d.groups.record(0));  // a group lost
    copy.put(d.proc.file("GRPFILE.IDX"), groupIndex(d.groups, {0}));

    platform::RecordingConsole console;
    ini::Log log(platform::realFileSystem(), d.cwd.file("ZUTRA.LOG"));
    setup::RunState like(platform::realFileSystem(), console, log);
    like.dir = d.proc.path();
    std::vector<std::string> found;
    for (const auto& c : shell::compareRoundTrip(like, platform::realFileSystem(), copy))
        for (const auto& diff : c.differences) found.push_back(shell::describe(diff));

    const std::vector<std::string> want = {
        "SETUP.ORV (not exported) (offset 0): 00 -> 5A: NOT intended, the tool never changes these bytes",
        "SETUP.ORV [Pathnames] Inbound: \"/in/\" -> \"/on/\": NOT intended, the import does not give back "
        "the "
        "value the export wrote",
        "SETUP.ORV [Global options] Days to keep on hold: 14 -> 15: NOT intended, the import does not give "
        "back "
        "the value the export wrote",
        "FAREAS.ORV record 0 \"ALPHA\" Max days: 30 -> 31: NOT intended, the import does not give back the "
        "value "
        "the export wrote",
        "FAREAS.IDX: NOT intended, the new index does not list the records of the new data file in index "
        "order",
        "GRPFILE.ORV: NOT intended, the copy holds 1 records, the original's index names 2",
        "GRPFILE.ORV: NOT intended, record 1 is not in the copy",
    };
    std::string all;
    for (const auto& f : found) all += f + "\n";
    for (const auto& line : want)
        EXPECT_NE(std::find(found.begin(), found.end(), line), found.end()) << line << "\nfound:\n" << all;
}

// A change of letter case is intended only where the import itself
// upper-cases the field; "Inbound" keeps its case as typed.
TEST(LinuxVerify, ACaseChangeTheImportDoesNotMakeIsNotIntended) {
    struct Case {
        const char* inbound;
        const char* line;
    };
    const Case cases[] = {
        {"/In/", "SETUP.ORV [Pathnames] Inbound: \"/in/\" -> \"/In/\": NOT intended, the import does not give "
                 "back the value the export wrote"},
        {"/IN/", "SETUP.ORV [Pathnames] Inbound: \"/in/\" -> \"/IN/\": NOT intended, the import does not give "
                 "back the value the export wrote"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inbound);
        CleanDirectory d;
        d.write();
        platform::OverlayFs copy(&platform::realFileSystem());
        copy.put(d.proc.file("SETUP.ORV"), SetupBuilder(d.setup.bytes()).pathname("Inbound", c.inbound).bytes());

        platform::RecordingConsole console;
        ini::Log log(platform::realFileSystem(), d.cwd.file("ZUTRA.LOG"));
        setup::RunState like(platform::realFileSystem(), console, log);
        like.dir = d.proc.path();
        std::vector<std::string> found;
        for (const auto& f : shell::compareRoundTrip(like, platform::realFileSystem(), copy))
            for (const auto& diff : f.differences) found.push_back(shell::describe(diff));
        EXPECT_EQ(found, std::vector<std::string>{c.line});
    }
}

TEST(LinuxVerify, AnImportThatLogsIsNotIntended) {
    // Settings whose 0 the import refuses: it logs them and takes its
    // defaults, so the round trip does not give the record back.
    CleanDirectory d;
    d.setup = SetupBuilder();
    d.write();
    backdate(d.proc);
    auto before = snapshot(d.proc);
    auto r = d.run(ZUTRA_BIN);
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find("Import of the exported text: ERROR: Bad key: Resend retry , in line "),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("differences are not intended.\n"), std::string::npos) << r.output;
    EXPECT_EQ(snapshot(d.proc), before);
    EXPECT_FALSE(d.cwd.exists("ZUTRA.LOG"));  // what it would log is shown, not logged

    // QUIET: the log entries and what is not intended, nothing else.
    auto q = d.run(ZUTRA_BIN, {"QUIET"});
    EXPECT_EQ(q.exitCode, 2);
    for (const auto& l : linesOf(q.output))
        EXPECT_TRUE(l.starts_with("Import of the exported text: ") ||
                    l.find(": NOT intended, ") != std::string::npos ||
                    l.find(", not a whole number of ") != std::string::npos)  // an export's own warning
            << l;
}

// The count of the last line and the exit code take in every entry the
// import of the exported text logs and every difference that is not
// intended, and nothing else; QUIET prints the same entries and ends alike.
TEST(LinuxVerify, TheCountAndTheExitCodeTakeEveryLoggedEntryAndEveryDifferenceNotIntended) {
    struct Case {
        const char* what;
        std::function<void(CleanDirectory&)> edit;
        bool logs;         // the import of the exported text logs entries
        bool notIntended;  // differences that are not intended
    };
    auto node = [](CleanDirectory& d, const char* field, int value) {
        RecordBuilder nodes(kNodeLayout, 388);
        nodes.add().set("System", "2:280/5").set(field, value);
        nodes.add().set("System", "2:280/6");
        nodes.writeTo(d.proc, "NODEFILE", nodeIndex(nodes, {0, 1}));
    };
    const Case cases[] = {
        {"a clean directory", [](CleanDirectory&) {}, false, false},
        {"intended conversions only",
         [](CleanDirectory& d) {
             d.setup.u16(kDaysOnHold, 400);
             d.setup.writeTo(d.proc);
         },
         false, false},
        {"a setup record whose zeros the import refuses",
         [](CleanDirectory& d) { SetupBuilder().writeTo(d.proc); }, true, true},
        {"a node that sends its bill by way 7", [&](CleanDirectory& d) { node(d, "Send bill", 7); }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CleanDirectory d;
        d.write();
        c.edit(d);
        for (bool quiet : {false, true}) {
            SCOPED_TRACE(quiet ? "QUIET" : "");
            auto r = quiet ? d.run(ZUTRA_BIN, {"QUIET"}) : d.run(ZUTRA_BIN);
            std::size_t logged = 0, notIntended = 0;
            std::optional<std::size_t> counted;
            for (const auto& l : linesOf(r.output)) {
                logged += l.starts_with("Import of the exported text: ");
                notIntended += l.find(": NOT intended, ") != std::string::npos;
                if (l.starts_with("VERIFY: ") &&
                    (l.ends_with(" differences are not intended.") || l.ends_with(" difference is not intended.")))
                    counted = std::stoul(l.substr(8));
            }
            EXPECT_EQ(logged > 0, c.logs) << r.output;
            EXPECT_EQ(notIntended > 0, c.notIntended) << r.output;
            const bool clean = logged + notIntended == 0;
            EXPECT_EQ(r.exitCode, clean ? 0 : 2) << r.output;
            if (quiet) {
                EXPECT_FALSE(counted) << "QUIET prints no count";
            } else if (clean) {
                EXPECT_NE(r.output.find("VERIFY: every difference is one the tool makes on purpose.\n"),
                          std::string::npos)
                    << r.output;
            } else {
                ASSERT_TRUE(counted) << r.output;
                EXPECT_EQ(*counted, logged + notIntended) << r.output;
            }
        }
    }
}

// Many records with differences of the same kinds: the first three of each
// kind in a file are printed in full and the others counted per kind;
// records whose INI text stays the same are counted once three have been
// told, and records whose text changes in the same keys are told by those
// values alone once three have been told in full. The count of what is not
// intended and the exit code take in every one; ALL prints them all.
TEST(LinuxVerify, TheFirstDifferencesOfEachKindAreShownAndTheOthersCounted) {
    constexpr int kAreas = 8;
    struct Case {
        const char* what;
        std::function<void(RecordBuilder&, int)> area;  // the k-th area's fields after its tag
        std::vector<const char*> nodeFields;            // a field set to 7 in each of kAreas nodes
        int exitCode;
        std::vector<std::string> counts;  // the count lines, in order
        std::size_t notIntended;          // the last line's count; 0: every difference intended
    };
    const std::string clamp = "intended, brought into the range the import takes (at most 1825)";
    const Case cases[] = {
        {"sequence numbers the import sets itself",
         [](RecordBuilder& a, int k) { a.set("Sequence", 1000 + k); },
         {},
         0,
         {"FAREAS.ORV: 5 more records differ only in bytes no key reaches: intended, the INI text is the same "
          "for both"},
         0},
        {"values brought into range, and sequence numbers",
         [](RecordBuilder& a, int k) { a.set("Sequence", 1000 + k).set("Max days", 2000 + k); },
         {},
         0,
         {"FAREAS.ORV: 5 more \"Max days\" differences of this kind: " + clamp,
          "FAREAS.ORV: 5 more records are told by the values that change alone (counted above); where else "
          "their bytes differ, no key reaches: intended"},
         0},
        {"two keys brought into range, in turn",
         [](RecordBuilder& a, int k) { a.set(k % 2 ? "Keep #" : "Max days", k % 2 ? 120 : 2000); },
         {},
         0,
         {"FAREAS.ORV: 1 more \"Max days\" difference of this kind: " + clamp,
          "FAREAS.ORV: 1 more \"Keep #\" difference of this kind: intended, brought into the range the import "
          "takes (at most 99)",
          "FAREAS.ORV: 2 more records are told by the values that change alone (counted above); where else "
          "their bytes differ, no key reaches: intended"},
         0},
        {"a value the import does not give back, in every node",
         [](RecordBuilder&, int) {},
         {"Send bill"},
         2,
         {"NODEFILE.ORV: 5 more \"Send bill\" differences of this kind: NOT intended, the import does not give "
          "back the value the export wrote",
          "NODEFILE.ORV: 5 more records are told by the values that change alone (counted above); where else "
          "their bytes differ, no key reaches: intended"},
         2 * kAreas},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CleanDirectory d;
        d.write();
        RecordBuilder areas(kFileEchoLayout, kAreaSize);
        std::vector<int> order;
        for (int k = 0; k < kAreas; ++k) {
            // The sequence number an import gives it, unless the case says otherwise.
            areas.add().set("Tag", "AREA" + std::to_string(k)).set("Use aka", 0).set("Sequence", k);
            c.area(areas, k);
            order.push_back(k);
        }
        areas.writeTo(d.proc, "FAREAS", fileEchoIndex(areas, order));
        if (!c.nodeFields.empty()) {
            RecordBuilder nodes(kNodeLayout, 388);
            for (int k = 0; k < kAreas; ++k) {
                nodes.add().set("System", "2:280/" + std::to_string(10 + k));
                for (const char* field : c.nodeFields) nodes.set(field, 7);
            }
            nodes.writeTo(d.proc, "NODEFILE", nodeIndex(nodes, order));
        }
        auto counts = [](const std::string& output) {
            std::vector<std::string> out;
            for (const auto& l : linesOf(output))
                if (l.find(" more ") != std::string::npos && l.find(": ") < l.find(" more ")) out.push_back(l);
            return out;
        };
        auto differences = [](const std::string& output) {
            std::size_t n = 0;
            for (const auto& l : linesOf(output)) n += l.find(" record ") != std::string::npos;
            return n;
        };
        const std::string last = c.notIntended
                                     ? "VERIFY: " + std::to_string(c.notIntended) + " differences are not intended."
                                     : "VERIFY: every difference is one the tool makes on purpose.";

        auto r = d.run(ZUTRA_BIN);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_EQ(counts(r.output), c.counts) << r.output;
        EXPECT_NE(r.output.find("ALL prints every one.\n" + last + "\n"), std::string::npos) << r.output;

        auto all = d.run(ZUTRA_BIN, {"ALL"});
        EXPECT_EQ(all.exitCode, c.exitCode);
        EXPECT_TRUE(counts(all.output).empty()) << all.output;
        EXPECT_NE(all.output.find("\n" + last + "\n"), std::string::npos) << all.output;
        EXPECT_EQ(all.output.find("ALL prints"), std::string::npos);
        // Every difference the short report counts stands in the full one;
        // where it counts records, their differences in bytes only are not.
        std::size_t more = 0;
        bool records = false;
        for (const std::string& l : c.counts) {
            if (l.find(" records ") != std::string::npos) records = true;
            else more += std::stoul(l.substr(l.find(": ") + 2));
        }
        if (records) {
            EXPECT_GE(differences(all.output), differences(r.output) + more);
        } else {
            EXPECT_EQ(differences(all.output), differences(r.output) + more);
        }

        // QUIET: only what is not intended, counted alike, and the same exit code.
        auto q = d.run(ZUTRA_BIN, {"QUIET"});
        EXPECT_EQ(q.exitCode, c.exitCode);
        std::vector<std::string> notIntendedCounts;
        for (const std::string& l : c.counts)
            if (l.find("NOT intended") != std::string::npos) notIntendedCounts.push_back(l);
        EXPECT_EQ(counts(q.output), notIntendedCounts) << q.output;
    }
}

TEST(LinuxVerify, EverySetupSectionOnNoisyRecords) {
    // Records in which every exported field holds a value that travels and
    // every other byte is noise: all that changes is what the sections
    // convert on purpose (string tails, packed lists, empty addresses,
    // cleared unused bytes).
    for (std::uint32_t seed : {2u, 5u}) {
        TempDir cwd, proc;
        const Bytes original = travellingRecord(seed);
        ASSERT_NE(original, expectedAfterRoundTrip(original));
        proc.write("SETUP.ORV", original);
        platform::RecordingConsole console;
        platform::LinuxHostProbe probe;
        shell::Services sv{platform::realFileSystem(), console, probe};
        shell::Environment env{
            {"VERIFY:" + proc.path()}, std::nullopt, cwd.path().substr(0, cwd.path().size() - 1), false};
        EXPECT_EQ(shell::runProgram(env, sv, setup::Build::Dos), shell::kExitOk) << "seed " << seed;
        EXPECT_EQ(console.messages.find("SETUP.ORV: identical"), std::string::npos);
        EXPECT_NE(console.messages.find("bytes after the end of the text"), std::string::npos);
        EXPECT_NE(console.messages.find("[AKA matching] Aka Match"), std::string::npos);
        for (const auto& l : linesOf(console.messages))
            EXPECT_EQ(l.find("NOT intended"), std::string::npos) << "seed " << seed << ": " << l;
        EXPECT_EQ(proc.read("SETUP.ORV"), original);
    }
}

TEST(LinuxVerify, LowerCaseDirectory) {
    CleanDirectory d;
    d.write();
    for (const char* n : {"SETUP.ORV", "FAREAS.ORV", "FAREAS.IDX", "GRPFILE.ORV", "GRPFILE.IDX"}) {
        std::string lower = n;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ASSERT_EQ(::rename(d.proc.file(n).c_str(), d.proc.file(lower).c_str()), 0);
    }
    auto r = d.run(ZUTRA_BIN);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* line : {"setup.orv: identical\n", "fareas.orv: identical\n", "grpfile.idx: identical\n"})
        EXPECT_NE(r.output.find(line), std::string::npos) << r.output;
}

TEST(LinuxVerify, RecordFileConversionsAreIntended) {
    // What the rebuild of a record file does on purpose: the export-system
    // list is compacted, bytes no key carries are cleared, the sequence
    // number is counted anew, the data file follows the index order; a
    // record that no index entry names is not exported, which is a loss.
    CleanDirectory d([](RecordBuilder& area) {
        area.system(240, 0, "0:0/0", 0).system(240, 1, "2:280/6", 0x02);  // slot 0 empty, slot 1 filled
        area.raw(177, Bytes(6, 0xA5)).set("Sequence", 1000);
    });
    d.areas.add().set("Tag", "ORPHAN").set("Sequence", 2);
    d.setup.writeTo(d.proc);
    // BETA first: the index is not in tag order; ORPHAN has no entry.
    d.areas.writeTo(d.proc, "FAREAS", fileEchoIndex(d.areas, {1, 0}));
    d.groups.writeTo(d.proc, "GRPFILE", groupIndex(d.groups, {0, 1}));
    auto r = d.run(ZUTRA_BIN);
    // The one difference that is not intended: a record lost.
    EXPECT_EQ(r.exitCode, 2) << r.output;
    const std::string lost =
        "FAREAS.ORV: NOT intended, record 2 is not in FAREAS.IDX and is not exported; an import of the export "
        "removes it";
    EXPECT_NE(r.output.find(lost), std::string::npos) << r.output;
    for (const char* part : {
             "FAREAS.ORV: intended, 2 records move: the new file holds them in index order",
             "FAREAS.ORV record 0 \"ALPHA\" Export System (offset 240-257): 00 00 00 00 00 00 00 00 00 02 00 "
             "18 ... "
             "-> 02 00 18 01 06 00 00 00 02 00 00 00 ...: intended, the export-system list is compacted",
             "FAREAS.ORV record 0 \"ALPHA\" (no key) (offset 177-184): A5 A5 A5 A5 A5 A5 E8 03 -> 00 00 00 "
             "00 00 00 01 "
             "00: intended, no key carries these bytes; the import sets them itself",
             "FAREAS.ORV record 1 \"BETA\" (no key) (offset 183): 01 -> 00: intended, no key carries these "
             "bytes; the "
             "import clears them",
             "FAREAS.IDX: intended, 2 entries name new record numbers",
         })
        EXPECT_NE(r.output.find(part), std::string::npos) << part << "\n" << r.output;
    EXPECT_EQ(r.output.find("NOT intended"), r.output.rfind("NOT intended")) << r.output;
}
