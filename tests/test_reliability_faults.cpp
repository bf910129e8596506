// A whole import (SETUP.ORV and every record file of the table) against
// every way the disk can let it down: each change the import makes fails in
// turn, and the program is killed before each of them. After every case the
// processor finds each of its files complete, old or new, and no temporary
// in its place; a failed run says so in the log, on the console and in its
// exit code; a killed run leaves its busy mark, and once that is gone the
// import runs again and ends as a clean one does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "fixture.hpp"
#include "shell/drivers.hpp"
#include "test_reliability_harness.hpp"
#include "test_reliability_processes.hpp"

using namespace fixture;
using namespace fixture::reliability;

namespace {

const char* const kOps[] = {"exclusive", "open",      "create", "write",  "finish", "commit",
                            "sync",      "rename",    "duplicate", "remove", "append"};

// The directory before the import, the INI file that changes every file the
// program has a section for, and the directory after a clean import.
struct FullImport {
    Files before, clean;
    Outcome cleanRun;
    std::map<std::string, int> calls;  // operations of a clean import, by kind
    int changes = 0;                   // changes to the disk of a clean import
};

// Runs the program with `args` on `proc` (see Writes below) on fs; the log
// lies in its own folder, so `proc` holds only what the processor sees.
Outcome runOn(platform::FileSystem& fs, const std::vector<std::string>& args, const TempDir& cwd) {
    // Log entries that cannot be written go to the error stream instead;
    // here they would only be noise.
    testing::internal::CaptureStderr();
    Outcome o = runUnattended(fs, args, cwd);
    testing::internal::GetCapturedStderr();
    return o;
}

Outcome importInto(platform::FileSystem& fs, const TempDir& proc) {
    TempDir cwd;
    return runOn(fs, {"IMPORT:" + proc.path()}, cwd);
}

// The runs whose sets are cut short: a whole import, and the smallest set
// that still holds two renames that belong together, one record file's
// data and index, as the import of a single record section and SET: on
// one record make it.
enum class Writes { Everything, OneRecordSection, SetOneRecord };

std::vector<std::string> argsOf(Writes w, const TempDir& proc) {
    if (w == Writes::SetOneRecord) return {"SET:" + proc.path(), "File echo/OLD1/Group=7"};
    return {"IMPORT:" + proc.path()};
}

void prepare(Writes w, const TempDir& proc) {
    prepareFullImport(proc);
    if (w == Writes::OneRecordSection) {
        // Only the hatch section of the full import's text.
        std::string ini = proc.readText("ORVANE.INI");
        const auto from = ini.find("[Hatch]");
        const auto to = ini.find("\r\n;", from);
        if (from == std::string::npos || to == std::string::npos) throw std::runtime_error("no [Hatch] section");
        proc.write("ORVANE.INI", ini.substr(from, to + 2 - from));
    }
}

const FullImport& importOf(Writes w) {
    static std::map<Writes, FullImport> made;
    if (auto it = made.find(w); it != made.end()) return it->second;
    FullImport f;
    TempDir proc, cwd;
    prepare(w, proc);
    f.before = proc.files();

    FaultyFs counting("none", 0);
    f.cleanRun = runOn(counting, argsOf(w, proc), cwd);
    f.clean = proc.files();
    for (const char* op : kOps) f.calls[op] = counting.calls(op);
    f.changes = counting.changes();
    return made.emplace(w, std::move(f)).first->second;
}

const FullImport& fullImport() { return importOf(Writes::Everything); }

bool isBackupOf(const std::string& name, std::string& original) {
    for (const auto& p : processorFiles()) {
        if (platform::backupName(p) == name) {
            original = p;
            return true;
        }
    }
    return false;
}

// What a crash may leave besides the processor's files: the busy mark, the
// journal of the renames under way and the temporaries (NAME.TMP, SETUP.TMP,
// a new index or journal under its file name with a unique suffix); none of
// them is a name the processor reads.
bool isFixedTemporary(const std::string& name) {
    if (name == "SETUP.TMP") return true;
    for (const records::RecordFile* f : records::recordFiles())
        if (name == std::string(f->name) + ".TMP") return true;
    return false;
}

bool isLeftOver(const std::string& name) {
    if (name == "ORVANE.BSY" || name == "SETUP.TMP" || name.rfind("ZUTRA.JRN", 0) == 0) return true;
    // The text SET: imports, beside the processor's files.
    const std::string setText = "ORVANE.INI" + std::string(platform::kTemporaryMark);
    if (name.size() == setText.size() + 6 && name.rfind(setText, 0) == 0) return true;
    // The base an import writes after its files are in place.
    const std::string baseText = "ORVANE.INI.BASE" + std::string(platform::kTemporaryMark);
    if (name.size() == baseText.size() + 6 && name.rfind(baseText, 0) == 0) return true;
    for (const records::RecordFile* f : records::recordFiles()) {
        std::string base(f->name);
        if (name == base + ".TMP" || name.rfind(base + ".IDX.", 0) == 0) return true;
    }
    return false;
}

// Every processor file is its complete old or new version, every backup a
// complete older file, and nothing else lies there (after a crash: only the
// left-overs above). Returns the names that are not as after a clean import.
std::vector<std::string> checkFiles(const Files& files, const FullImport& fx, bool crashed) {
    std::vector<std::string> differ;
    auto version = [](const Files& m, const std::string& n) -> const Bytes* {
        auto it = m.find(n);
        return it == m.end() ? nullptr : &it->second;
    };
    for (const auto& n : processorFiles()) {
        const Bytes* got = version(files, n);
        const Bytes* old = version(fx.before, n);
        const Bytes* fresh = version(fx.clean, n);
        bool asOld = got ? old && *got == *old : !old;
        bool asNew = got ? fresh && *got == *fresh : !fresh;
        // Without its fileecho areas, the new setup record keeps the old
        // "Number of systems".
        if (n == "SETUP.ORV" && got && !asOld && !asNew) {
            Bytes keptNumber = *fresh;
            keptNumber[setup::off::kNumberOfSystems] = (*old)[setup::off::kNumberOfSystems];
            asOld = *got == keptNumber;
        }
        EXPECT_TRUE(asOld || asNew) << n << " is neither its old nor its new version";
        if (!asNew) differ.push_back(n);
    }
    for (const auto& [name, bytes] : files) {
        std::string original;
        if (isBackupOf(name, original)) {
            const Bytes* older = version(fx.before, name);
            const Bytes* old = version(fx.before, original);
            EXPECT_TRUE((older && bytes == *older) || (old && bytes == *old))
                << name << " is not a complete earlier version of " << original;
            continue;
        }
        if (name == "ORVANE.INI") {
            EXPECT_EQ(bytes, fx.before.at(name));
            continue;
        }
        if (name == "ORVANE.INI.BASE") {
            // The base a finished import keeps (written whole or not at all).
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 13)), "ZUTRA base 2\n");
            continue;
        }
        bool known = fx.before.count(name) > 0;
        EXPECT_TRUE(known || (crashed && isLeftOver(name))) << "left behind: " << name;
    }
    return differ;
}

}  // namespace

TEST(ReliabilityFaults, TheCleanImportChangesEveryFileItHasASectionFor) {
    const FullImport& fx = fullImport();
    // Values a record file clamps on import may be logged (exit code 2);
    // nothing may fail.
    ASSERT_NE(fx.cleanRun.code, shell::kExitFailed) << fx.cleanRun.messages << fx.cleanRun.log;
    EXPECT_NE(fx.clean.at("SETUP.ORV"), fx.before.at("SETUP.ORV"));
    EXPECT_EQ(fx.clean.at("SETUP.BRV"), fx.before.at("SETUP.ORV"));
    std::string ini(fx.before.at("ORVANE.INI").begin(), fx.before.at("ORVANE.INI").end());
    int rebuilt = 0;
    for (const records::RecordFile* f : records::recordFiles()) {
        if (ini.find(std::string("[").append(f->section) + "]") == std::string::npos) continue;
        std::string orv = std::string(f->name) + ".ORV";
        EXPECT_NE(fx.clean.at(orv), fx.before.at(orv)) << orv;
        EXPECT_EQ(fx.clean.at(platform::backupName(orv)), fx.before.at(orv)) << orv;
        ++rebuilt;
    }
    EXPECT_GE(rebuilt, 2) << "fileecho areas and groups at least";
    EXPECT_EQ(notWhole(fx.before), "");
    EXPECT_EQ(notWhole(fx.clean), "");
    EXPECT_NE(fx.clean.at("SETUP.ORV")[setup::off::kNumberOfSystems],
              fx.before.at("SETUP.ORV")[setup::off::kNumberOfSystems]);
    EXPECT_GT(fx.changes, 20);
}

// The processor files a clean import changes, in processorFiles() order.
std::vector<std::string> changing(const FullImport& fx) {
    std::vector<std::string> out;
    for (const auto& n : processorFiles()) {
        auto a = fx.before.find(n), b = fx.clean.find(n);
        if ((a == fx.before.end()) != (b == fx.clean.end()) || (a != fx.before.end() && a->second != b->second))
            out.push_back(n);
    }
    return out;
}

// Each operation of the import fails once, the n-th of its kind, for every n
// the clean import reaches.
TEST(ReliabilityFaults, EveryFailingOperationKeepsTheFilesCompleteAndIsReported) {
    const FullImport& fx = fullImport();
    int points = 0, reported = 0;
    for (const char* op : kOps) {
        for (int nth = 1; nth <= fx.calls.at(op); ++nth) {
            SCOPED_TRACE(std::string(op) + " #" + std::to_string(nth));
            TempDir proc;
            proc.restore(fx.before);
            FaultyFs fs(op, nth);
            Outcome o = importInto(fs, proc);
            ++points;
            Files files = proc.files();
            if (files.erase("ORVANE.BSY")) {
                // The run's own mark could not be removed: it must say so,
                // or the processor stays out without anyone knowing why.
                EXPECT_EQ(o.code, shell::kExitFailed);
                EXPECT_NE(o.messages.find("Could not remove " + proc.file("ORVANE.BSY")), std::string::npos)
                    << o.messages;
            }
            if (files.erase("ZUTRA.JRN")) {
                // Every file is in place, but the journal could not go.
                EXPECT_EQ(o.code, shell::kExitFailed);
                EXPECT_NE(o.messages.find("Could not remove " + proc.file("ZUTRA.JRN")), std::string::npos)
                    << o.messages;
            }
            auto differ = checkFiles(files, fx, false);
            EXPECT_EQ(notWhole(files), "") << "the files the processor reads belong together";
            // The run's files go into place as one set or not at all.
            EXPECT_TRUE(differ.empty() || differ == changing(fx)) << differ[0] << " alone kept its old version";
            if (differ.empty()) continue;
            ++reported;
            EXPECT_EQ(o.code, shell::kExitFailed) << differ[0] << " kept its old version";
            EXPECT_NE(o.messages.find("Could not "), std::string::npos) << o.messages;
            // An INI file that cannot be opened, or a busy mark that cannot
            // be made, changes nothing and has nothing to log; every other
            // failure names what was not written.
            if (o.messages.find("Could not open") == std::string::npos &&
                o.messages.find("Could not create the busy mark") == std::string::npos) {
                EXPECT_NE(o.log.find("SERIOUS ERROR: Record not written! -> "), std::string::npos) << o.log;
            }
        }
    }
    std::cout << "[ reliability ] " << points << " failing operations over a full import ("
              << reported << " of them stop a file from being replaced); nothing lost\n";
    EXPECT_GT(points, fx.changes);
    EXPECT_GT(reported, 10);
}

// The program dies before each of its changes to the disk in turn; then the
// sysop removes its busy mark and runs the program once more. Whatever that
// run is, it first finishes the renames the killed one had journaled and
// clears away its temporaries: the directory is whole again, old or new as a
// set, before anything reads it. A set of two files (one record file) has
// its window between two renames as much as a whole import has many.
TEST(ReliabilityFaults, AKillAtAnyPointIsFinishedByTheNextRun) {
    auto processorOnly = [](const Files& files) {
        Files out;
        for (const auto& n : processorFiles())
            if (files.count(n)) out[n] = files.at(n);
        return out;
    };
    const struct {
        const char* what;
        Writes writes;
        std::size_t filesChanged;  // processor files a clean run replaces; 0: not counted
    } cases[] = {
        {"a full import", Writes::Everything, 0},
        {"the import of one record section", Writes::OneRecordSection, 2},
        {"SET: on one record", Writes::SetOneRecord, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FullImport& fx = importOf(c.writes);
        ASSERT_NE(fx.cleanRun.code, shell::kExitFailed) << fx.cleanRun.messages;
        const Files processorBefore = processorOnly(fx.before), processorClean = processorOnly(fx.clean);
        if (c.filesChanged) {
            std::size_t changed = 0;
            for (const auto& [name, bytes] : processorClean) changed += processorBefore.at(name) != bytes;
            ASSERT_EQ(changed, c.filesChanged) << "the set this case is about";
        }

        int points = 0, windows = 0, finished = 0;
        for (int change = 1; change <= fx.changes; ++change) {
            SCOPED_TRACE("killed before change " + std::to_string(change));
            TempDir proc, cwd;
            proc.restore(fx.before);
            Files atCrash;
            FaultyFs fs(FaultyFs::CrashAt{change, [&] { atCrash = proc.files(); }});
            runOn(fs, argsOf(c.writes, proc), cwd);
            ASSERT_TRUE(fs.crashed());
            ++points;
            checkFiles(atCrash, fx, true);
            // Files that belong together (NAME.ORV and NAME.IDX; SETUP.ORV and
            // the fileecho areas when "Number of systems" changes) are renamed
            // only while the journal lists them.
            if (std::string file = notWhole(atCrash); !file.empty()) {
                EXPECT_TRUE(atCrash.count("ZUTRA.JRN")) << file << " is mismatched and no journal says so";
                ++windows;
            }

            // The killed run's busy mark keeps every later run out.
            proc.restore(atCrash);
            if (atCrash.count("ORVANE.BSY")) {
                Outcome busy = runUnattended(platform::realFileSystem(), "EXPORT:" + proc.path(), cwd);
                EXPECT_EQ(busy.code, shell::kExitFailed);
                // The crashed run was this process: its mark names a run at work.
                EXPECT_NE(busy.messages.find("Another ZUTRA run (process " + std::to_string(::getpid()) + ")"),
                          std::string::npos)
                    << busy.messages;
                EXPECT_TRUE(proc.exists("ORVANE.BSY"));
                ::unlink(proc.file("ORVANE.BSY").c_str());
            }
            const bool journaled = atCrash.count("ZUTRA.JRN") > 0;
            Outcome next = runUnattended(platform::realFileSystem(), "EXPORT:" + proc.path(), cwd);
            EXPECT_EQ(next.code, shell::kExitOk) << next.messages;
            Files after = proc.files();
            EXPECT_EQ(notWhole(after), "") << "the files the processor reads belong together";
            const Files now = processorOnly(after);
            EXPECT_TRUE(now == processorClean || (!journaled && now == processorBefore))
                << "the set is wholly old or wholly new";
            // A fixed temporary (SETUP.TMP, NAME.TMP) stays until the next import
            // creates it again: a name the processor may use itself is removed
            // by nothing else.
            for (const auto& [name, bytes] : after)
                EXPECT_TRUE(name == "ORVANE.INI" || isFixedTemporary(name) || !isLeftOver(name))
                    << "left behind: " << name;
            if (journaled) {
                ++finished;
                EXPECT_NE(next.messages.find("Finished the interrupted import"), std::string::npos)
                    << next.messages;
                EXPECT_NE(next.log.find("Finished the interrupted import"), std::string::npos);
            }

            // And the run, repeated, ends as a clean one (SET: finds its value
            // already in place when the journal put it there).
            proc.restore(atCrash);
            ::unlink(proc.file("ORVANE.BSY").c_str());
            Outcome again = runOn(platform::realFileSystem(), argsOf(c.writes, proc), cwd);
            if (c.writes != Writes::SetOneRecord || !journaled) {
                EXPECT_EQ(again.code, fx.cleanRun.code) << again.messages;
            }
            EXPECT_TRUE(processorOnly(proc.files()) == processorClean) << "the repeated run ends as a clean one";
            for (const auto& [name, bytes] : proc.files())
                EXPECT_TRUE(name == "ORVANE.INI" || !isLeftOver(name)) << "left behind by the repeated run: " << name;
        }
        std::cout << "[ reliability ] " << c.what << ": " << points
                  << " crash points, each followed by one more run; "
                  << "nothing lost, nothing mismatched, no temporary left (" << windows
                  << " of them between renames that belong together, " << finished
                  << " finished from the journal)\n";
        EXPECT_GT(windows, 0);
        EXPECT_GT(finished, 0);
    }
}

// SETUP.ORV's "Number of systems" sizes every fileecho area record, so a new
// number goes to disk only with the areas rebuilt for it (a blocked setup
// write-back drops areas rebuilt for a number SETUP.ORV does not get). A new
// number without the areas keeps the other edits of the run: the record is
// written with the number on disk, and the line that set it is logged last.
TEST(ReliabilityFaults, NumberOfSystemsAndTheFileechoAreasChangeTogether) {
    const std::string fileEcho = "[File echo]\nTag=\"NEW\"\n";
    const std::string moreSystems = "[Fileecho options]\nNumber of systems=3\n";
    const std::string otherEdit = "[Fileecho options]\nSpaces to indent=7\nnumber OF systems  =3\nHue=red\n";
    const std::string foreignAka = "[AKA matching]\nAka Match 1=2:280 9:9/9\n";
    struct Case {
        const char* what;
        std::string ini;
        bool setupWritten, areasRebuilt;
        std::uint8_t systems;  // "Number of systems" of SETUP.ORV afterwards
        std::string message;
        std::vector<std::string> log;  // a piece of each line, in order; empty: nothing logged
    } cases[] = {
        {"areas and number together", moreSystems + fileEcho, true, true, 3, "", {}},
        {"a blocked write-back keeps both", foreignAka + moreSystems + fileEcho, false, false, kSystems,
         "are left as they were: their new records are made for a \"Number of systems\" that SETUP.ORV "
         "does not hold, as it was not written.",
         {"SERIOUS ERROR: Record not written! -> AKA matching",
          "SERIOUS ERROR: Record not written! -> Main configuration",
          "/FAREAS.ORV"}},
        {"the number without the areas keeps the other edits", otherEdit, true, false, kSystems,
         "SETUP.ORV keeps its \"Number of systems\": the new one would not fit the records of ",
         {"ERROR: Bad key: Hue , in line 4", "ERROR: Bad key: number OF systems , in line 3"}},
        {"the number alone changes nothing", moreSystems, false, false, kSystems,
         "SETUP.ORV keeps its \"Number of systems\"", {"ERROR: Bad key: Number of systems , in line 2"}},
        {"the areas alone", fileEcho, false, true, kSystems, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir proc, cwd;
        setupWith("Systems").writeTo(proc);
        writeAllRecordFiles(proc, kSystems, 2, "OLD", 1);
        proc.write("ORVANE.INI", crlf(c.ini));
        const Files before = proc.files();
        Outcome o = runUnattended(platform::realFileSystem(), "IMPORT:" + proc.path(), cwd);
        Files after = proc.files();
        EXPECT_EQ(notWhole(after), "");
        EXPECT_EQ(after.at("SETUP.ORV") != before.at("SETUP.ORV"), c.setupWritten);
        EXPECT_EQ(after.at("SETUP.ORV")[setup::off::kNumberOfSystems], c.systems);
        if (c.ini == otherEdit) {
            constexpr std::size_t kSpacesToIndent = 15455;
            EXPECT_EQ(after.at("SETUP.ORV")[kSpacesToIndent], 7) << "the other edit of the run is kept";
        }
        EXPECT_EQ(after.at("FAREAS.ORV") != before.at("FAREAS.ORV"), c.areasRebuilt);
        EXPECT_EQ(o.code, c.log.empty() ? shell::kExitOk : shell::kExitLogged) << o.messages;
        if (!c.message.empty()) {
            EXPECT_NE(o.messages.find(c.message), std::string::npos) << o.messages;
        }
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < o.log.size();) {
            auto end = o.log.find("\r\n", at);
            lines.push_back(o.log.substr(at, end - at));
            at = end + 2;
        }
        ASSERT_EQ(lines.size(), c.log.size()) << o.log;
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_NE(lines[i].find(c.log[i]), std::string::npos) << lines[i];
        EXPECT_FALSE(after.count("FAREAS.TMP"));
    }
}

// An interactive run exports after such an import: it reads the fileecho
// areas by the number they were made for.
TEST(ReliabilityFaults, AnExportAfterABlockedImportReadsTheAreasAsTheyAre) {
    TempDir proc;
    setupWith("Systems").writeTo(proc);
    writeAllRecordFiles(proc, kSystems, 2, "OLD", 1);
    proc.write("ORVANE.INI", crlf("[AKA matching]\nAka Match 1=2:280 9:9/9\n"
                                  "[Fileecho options]\nNumber of systems=3\n[File echo]\nTag=\"NEW\"\n"));
    platform::RecordingConsole console;
    ini::Log log(platform::realFileSystem(), proc.file("ZUTRA.LOG"));
    setup::RunState s(platform::realFileSystem(), console, log);
    s.dir = proc.path();
    Bytes record = proc.read("SETUP.ORV");
    std::copy(record.begin(), record.end(), s.setup.bytes.begin());
    ASSERT_TRUE(engine::importDriver(s, proc.file("ORVANE.INI")));
    EXPECT_EQ(s.setup.bytes[setup::off::kNumberOfSystems], kSystems);
    ASSERT_TRUE(engine::exportDriver(s, 1u << 2, proc.file("EXPORT.INI")));
    std::string ini = proc.readText("EXPORT.INI");
    EXPECT_NE(ini.find("Tag=\"OLD0\""), std::string::npos) << ini;
    EXPECT_NE(ini.find("Tag=\"OLD1\""), std::string::npos);
}

namespace {

// After a run that may have failed anywhere: the processor's files are the
// old set or the new set, whole, and no marked temporary is left.
void expectOneSet(const TempDir& proc, const FullImport& fx, int code, const std::string& output) {
    SCOPED_TRACE("the run's output ends: " + output.substr(output.size() > 1500 ? output.size() - 1500 : 0));
    Files files = proc.files();
    files.erase("ORVANE.BSY");
    const auto differ = checkFiles(files, fx, false);
    EXPECT_TRUE(differ.empty() || differ == changing(fx)) << differ[0] << " alone kept its old version\n" << output;
    if (!differ.empty()) {
        EXPECT_EQ(code, shell::kExitFailed) << output;
    }
    for (const auto& [name, bytes] : files)
        EXPECT_EQ(name.find(platform::kTemporaryMark), std::string::npos) << name << " left behind";
}

}  // namespace

// With few file descriptors (ulimit -n), some files of the run cannot be
// opened: every limit from the three standard streams up to one that lets
// the whole import through leaves the old set or the new one.
TEST(ReliabilityFaults, AFileDescriptorLimitLeavesOneWholeSet) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers' runtime fails first when descriptors run out";
    const FullImport& fx = fullImport();
    int failed = 0, limit = 3;
    for (bool whole = false; !whole && limit < 64; ++limit) {
        SCOPED_TRACE("ulimit -n " + std::to_string(limit));
        TempDir proc, cwd, sem;
        proc.restore(fx.before);
        const rlim_t n = static_cast<rlim_t>(limit);
        Spawned r = spawn(ZUTRA_BIN, {"IMPORT:" + proc.path()}, cwd.path(), sem.path(), [n] {
            rlimit rl{n, n};
            ::setrlimit(RLIMIT_NOFILE, &rl);
        });
        EXPECT_EQ(r.signal, 0);
        if (r.code == 127) continue;  // too few even to load the program's libraries
        expectOneSet(proc, fx, r.code, r.output);
        whole = r.code != shell::kExitFailed;
        if (!whole) ++failed;
    }
    std::cout << "[ reliability ] ulimit -n 3 to " << limit - 1 << ": " << failed
              << " failed imports, each left the old set whole\n";
    EXPECT_GT(failed, 0);
}

// A full file system: a real one of 4 MiB (tmpfs, mounted for the test),
// filled up to leave less room each time than the import needs, in steps
// of 4 KiB from none at all to enough.
TEST(ReliabilityFaults, AFullFileSystemLeavesOneWholeSet) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
    const FullImport& fx = fullImport();
    TempDir mnt;
    if (std::system(("mount -t tmpfs -o size=4m zutra-test " + mnt.path() + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no tmpfs could be mounted here";
    struct Unmount {
        std::string at;
        ~Unmount() { (void)std::system(("umount " + at).c_str()); }
    } unmount{mnt.path()};
    std::uint64_t total = 0;
    for (const auto& [name, bytes] : fx.clean) total += bytes.size();
    int failed = 0, runs = 0;
    for (std::uint64_t room = 0;; room += 4096, ++runs) {
        SCOPED_TRACE(std::to_string(room) + " bytes free");
        (void)std::system(("rm -rf " + mnt.path() + "*").c_str());
        const std::string dir = mnt.path() + "orvane/";
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        for (const auto& [name, bytes] : fx.before) {
            std::FILE* f = std::fopen((dir + name).c_str(), "wb");
            ASSERT_TRUE(f);
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        // The filler takes all but `room` bytes.
        {
            struct statvfs sv {};
            ASSERT_EQ(::statvfs(mnt.path().c_str(), &sv), 0);
            const std::uint64_t avail = std::uint64_t{sv.f_bavail} * sv.f_bsize;
            ASSERT_GT(avail, room);
            int fd = ::open((mnt.path() + "filler").c_str(), O_WRONLY | O_CREAT, 0600);
            ASSERT_GE(fd, 0);
            std::vector<char> zeros(65536, 'f');
            for (std::uint64_t left = avail - room; left > 0;) {
                const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
                const ssize_t w = ::write(fd, zeros.data(), k);
                if (w <= 0) break;
                left -= static_cast<std::uint64_t>(w);
            }
            ::close(fd);
        }
        TempDir cwd, sem;
        Spawned r = spawn(ZUTRA_BIN, {"IMPORT:" + dir}, cwd.path(), sem.path());
        EXPECT_EQ(r.signal, 0);
        {
            // The directory as the checks read it, copied off the full file system.
            TempDir copy;
            (void)std::system(("cp -a " + dir + ". " + copy.path()).c_str());
            expectOneSet(copy, fx, r.code, r.output);
        }
        if (r.code != shell::kExitFailed) break;
        ++failed;
        ASSERT_LT(room, total * 4) << "the import never got through";
    }
    std::cout << "[ reliability ] a full file system, 0 to " << runs * 4 << " KiB free in 4 KiB steps: " << failed
              << " failed imports, each left the old set whole\n";
    EXPECT_GT(failed, 0);
}
