// A whole import (SETUP.ORV and every record file of the table) against
// every way the disk can let it down: each change the import makes fails in
// turn, and the program is killed before each of them. After every case the
// processor finds each of its files complete, old or new, and no temporary
// in its place; a failed run says so in the log, on the console and in its
// exit code; a killed run leaves its busy mark, and once that is gone the
// import runs again and ends as a clean one does.
#include <gtest/gtest.h>

#include <iostream>

#include "fixture.hpp"
#include "shell/drivers.hpp"
#include "test_reliability_harness.hpp"

using namespace fixture;
using namespace fixture::reliability;

namespace {

// The directory before the import, the INI file that changes every file the
// program has a section for, and the directory after a clean import.
struct FullImport {
    Files before, clean;
    Outcome cleanRun;
    std::map<std::string, int> calls;  // operations of a clean import, by kind
    int changes = 0;                   // changes to the disk of a clean import
};

// Runs the import of the INI file in `proc` on fs; the log lies in its own
// folder, so `proc` holds only what the processor sees.
Outcome importInto(platform::FileSystem& fs, const TempDir& proc) {
    TempDir cwd;
    // Log entries that cannot be written go to the error stream instead;
    // here they would only be noise.
    testing::internal::CaptureStderr();
    Outcome o = runUnattended(fs, "IMPORT:" + proc.path(), cwd);
    testing::internal::GetCapturedStderr();
    return o;
}

const char* const kOps[] = {"exclusive", "open",   "create", "write", "finish",
                            "commit",    "rename", "duplicate", "remove", "append"};

const FullImport& fullImport() {
    static const FullImport fx = [] {
        FullImport f;
        TempDir proc;
        prepareFullImport(proc);
        f.before = proc.files();

        FaultyFs counting("none", 0);
        f.cleanRun = importInto(counting, proc);
        f.clean = proc.files();
        for (const char* op : kOps) f.calls[op] = counting.calls(op);
        f.changes = counting.changes();
        return f;
    }();
    return fx;
}

bool isBackupOf(const std::string& name, std::string& original) {
    for (const auto& p : processorFiles()) {
        if (platform::backupName(p) == name) {
            original = p;
            return true;
        }
    }
    return false;
}

// What a crash may leave besides the processor's files: the busy mark and
// the temporaries (NAME.TMP, SETUP.TMP and a new index under its file name
// with a unique suffix); none of them is a name the processor reads.
bool isLeftOver(const std::string& name) {
    if (name == "ORVANE.BSY" || name == "SETUP.TMP") return true;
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
            auto differ = checkFiles(files, fx, false);
            EXPECT_EQ(notWhole(files), "") << "the files the processor reads belong together";
            if (differ.empty()) continue;
            ++reported;
            EXPECT_EQ(o.code, shell::kExitFailed) << differ[0] << " kept its old version";
            EXPECT_NE(o.messages.find("Could not "), std::string::npos) << o.messages;
            // An INI file that cannot be opened changes nothing and has
            // nothing to log; every other failure names what was not written.
            if (o.messages.find("Could not open") == std::string::npos) {
                EXPECT_NE(o.log.find("SERIOUS ERROR: Record not written! -> "), std::string::npos) << o.log;
            }
        }
    }
    std::cout << "[ reliability ] " << points << " failing operations over a full import ("
              << reported << " of them stop a file from being replaced); nothing lost\n";
    EXPECT_GT(points, fx.changes);
    EXPECT_GT(reported, 10);
}

// The program dies before each of its changes to the disk in turn.
TEST(ReliabilityFaults, AKillAtAnyPointLeavesCompleteFilesAndTheImportCanBeRepeated) {
    const FullImport& fx = fullImport();
    Files processorClean;
    for (const auto& n : processorFiles())
        if (fx.clean.count(n)) processorClean[n] = fx.clean.at(n);

    int points = 0, windows = 0;
    for (int change = 1; change <= fx.changes; ++change) {
        SCOPED_TRACE("killed before change " + std::to_string(change));
        TempDir proc;
        proc.restore(fx.before);
        Files atCrash;
        FaultyFs fs(FaultyFs::CrashAt{change, [&] { atCrash = proc.files(); }});
        importInto(fs, proc);
        ASSERT_TRUE(fs.crashed());
        ++points;
        checkFiles(atCrash, fx, true);
        // Files that belong together go into place by renames one right
        // after the other: NAME.ORV and NAME.IDX, and SETUP.ORV and the
        // fileecho areas when "Number of systems" changes. Only a kill
        // between those renames (and the backups made right before them)
        // finds one new beside the other old.
        if (std::string file = notWhole(atCrash); !file.empty()) {
            const std::string& op = fs.crashedBefore();
            EXPECT_TRUE(op == "commit" || op == "duplicate" || op == "remove") << file << " before " << op;
            ++windows;
        }

        // What the sysop finds: the busy mark of the killed run (once it
        // had made one) keeps every later run out until it is removed.
        proc.restore(atCrash);
        TempDir cwd;
        if (atCrash.count("ORVANE.BSY")) {
            Outcome busy = runUnattended(platform::realFileSystem(), "IMPORT:" + proc.path(), cwd);
            EXPECT_EQ(busy.code, shell::kExitFailed);
            EXPECT_NE(busy.messages.find("Orvane is busy."), std::string::npos);
            EXPECT_TRUE(proc.exists("ORVANE.BSY"));
            ::unlink(proc.file("ORVANE.BSY").c_str());
        }
        Outcome again = runUnattended(platform::realFileSystem(), "IMPORT:" + proc.path(), cwd);
        EXPECT_EQ(again.code, fx.cleanRun.code) << again.messages;
        Files after = proc.files();
        Files processor;
        for (const auto& n : processorFiles())
            if (after.count(n)) processor[n] = after.at(n);
        EXPECT_TRUE(processor == processorClean) << "the repeated import ends as a clean one";
        for (const auto& [name, bytes] : after)
            EXPECT_TRUE(name.rfind(".IDX.", std::string::npos) != std::string::npos ||
                        name.find(".TMP") == std::string::npos)
                << "a temporary the repeated import should have replaced: " << name;
    }
    std::cout << "[ reliability ] " << points << " crash points over a full import; nothing lost ("
              << windows << " of them between the renames of two files that belong together)\n";
}

// SETUP.ORV's "Number of systems" sizes every fileecho area record, so the
// two go to disk together or not at all (a blocked setup write-back used to
// leave FAREAS.ORV rebuilt for a number SETUP.ORV did not hold, and a
// section-less number change the other way round).
TEST(ReliabilityFaults, NumberOfSystemsAndTheFileechoAreasChangeTogether) {
    const std::string fileEcho = "[File echo]\nTag=\"NEW\"\n";
    const std::string moreSystems = "[Fileecho options]\nNumber of systems=3\n";
    const std::string foreignAka = "[AKA matching]\nAka Match 1=2:280 9:9/9\n";
    struct Case {
        const char* what;
        std::string ini;
        bool setupWritten, areasRebuilt;
        std::string message;
    } cases[] = {
        {"areas and number together", moreSystems + fileEcho, true, true, ""},
        {"a blocked write-back keeps both", foreignAka + moreSystems + fileEcho, false, false,
         "are left as they were: their new records are made for a \"Number of systems\" that SETUP.ORV "
         "does not hold, as it was not written."},
        {"the number without the areas keeps both", moreSystems, false, false,
         "SETUP.ORV is left as it was: its new \"Number of systems\" would not fit the records of "},
        {"the areas alone", fileEcho, false, true, ""},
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
        EXPECT_EQ(after.at("FAREAS.ORV") != before.at("FAREAS.ORV"), c.areasRebuilt);
        EXPECT_EQ(o.code, c.setupWritten || c.message.empty() ? shell::kExitOk : shell::kExitLogged) << o.messages;
        if (!c.message.empty()) {
            EXPECT_NE(o.messages.find(c.message), std::string::npos) << o.messages;
            EXPECT_NE(o.log.find("SERIOUS ERROR: Record not written! -> Main configuration"), std::string::npos);
        }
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
    ASSERT_TRUE(shell::importDriver(s, proc.file("ORVANE.INI")));
    EXPECT_EQ(s.setup.bytes[setup::off::kNumberOfSystems], kSystems);
    ASSERT_TRUE(shell::exportDriver(s, 1u << 2, proc.file("EXPORT.INI")));
    std::string ini = proc.readText("EXPORT.INI");
    EXPECT_NE(ini.find("Tag=\"OLD0\""), std::string::npos) << ini;
    EXPECT_NE(ini.find("Tag=\"OLD1\""), std::string::npos);
}
