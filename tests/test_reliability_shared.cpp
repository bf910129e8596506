// The common shared set-up: the processor's own user owns and writes the
// processor directory, and the sysop runs ZUTRA there as root. What that
// user plants in the directory (links to root's files or to places only
// root may write, dangling links, foreign journals) must never let root's
// run touch anything outside the directory that the user could not touch
// alone; and inside it the run removes nothing it did not make.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "platform/paths.hpp"
#include "records/framework.hpp"
#include "test_reliability_harness.hpp"
#include "test_reliability_processes.hpp"

using namespace fixture;
using namespace fixture::reliability;

namespace {

// The names a run reads or creates in the processor directory.
std::vector<std::string> plantedNames() {
    std::vector<std::string> n{"SETUP.ORV", "ORVANE.INI", "ZUTRA.JRN", "ZUTRA.LOG", "ORVANE.BSY", "SETUP.TMP",
                               "SETUP.BRV"};
    for (const records::RecordFile* f : records::recordFiles()) {
        const std::string base(f->name);
        for (const char* ext : {".ORV", ".IDX", ".BRV", ".BDX"}) n.push_back(base + ext);
    }
    return n;
}

bool isBackup(const std::string& n) {
    const std::string ext = n.substr(n.rfind('.'));
    return ext == ".BRV" || ext == ".BDX";
}

// The directory of the processor's user (nobody) with an import's worth of
// changes and one bad key (so the run writes its log), ORVANE.EXE beside
// them (so the log lies in the directory too, and the directory is the
// current one); the sysop's own files in it; and a folder of root's outside.
struct SharedDirectory {
    TempDir proc, outside, sem;

    explicit SharedDirectory(const Files& files) {
        proc.restore(files);
        for (const std::string& n : proc.list()) chownTo(proc.file(n), kNobody, kNogroup);
        chownTo(proc.path(), kNobody, kNogroup);
        ::chmod(proc.path().c_str(), 0755);
        // The sysop's files there: the run must leave them be.
        proc.write("NOTES.TXT", "the sysop's notes");
        proc.write("ORVANE.INI.240101", "the sysop's copy");
        outside.write("secret", "root's secret");
        ::chmod(outside.file("secret").c_str(), 0600);
    }
    static void chownTo(const std::string& path, uid_t u, gid_t g) {
        if (::lchown(path.c_str(), u, g) != 0) throw std::runtime_error("lchown " + path);
    }
    // A link the directory's owner (or another user) makes at name.
    void plant(const std::string& name, const std::string& to, uid_t by = kNobody) const {
        ::unlink(proc.file(name).c_str());
        if (::symlink(to.c_str(), proc.file(name).c_str()) != 0) throw std::runtime_error("symlink");
        chownTo(proc.file(name), by, by == kNobody ? kNogroup : by);
    }
    Spawned run(const char* bin, const std::vector<std::string>& args) const {
        return spawn(bin, args, proc.path(), sem.path());
    }
};

Files sharedFiles() {
    static const Files files = [] {
        TempDir d;
        prepareFullImport(d, false);
        std::string ini = d.readText("ORVANE.INI");
        const std::string header = "[Global options]\r\n";
        ini.insert(ini.find(header) + header.size(), "Colour=blue\r\n");
        d.write("ORVANE.INI", ini);
        d.write("ORVANE.EXE", "");
        return d.files();
    }();
    return files;
}

std::vector<std::string> markedTemporaries(const TempDir& d) {
    std::vector<std::string> found;
    for (const auto& n : d.list())
        if (n.find(platform::kTemporaryMark) != std::string::npos) found.push_back(n);
    return found;
}

// What a planted link at a name does to a run of a mode.
enum class Expect {
    Refused,   // the run stops (exit code 1), naming the file; nothing changes
    Replaced,  // a name of the run's own (a fixed temporary, a backup): the link goes, never followed
    LogLost,   // the log is not written through it, and the run says so
    Missing,   // a dangling link where the run only reads: as a missing file
    Untouched, // the run does not use the name: the link stays
};

struct ModeRow {
    const char* what;
    const char* bin;
    std::string mode;                // followed by the directory
    std::vector<std::string> after;  // words after it
    bool importing;                  // else it only reads the processor's files
    bool setupOnly = false;          // it reads and rebuilds SETUP.ORV alone
};

Expect expected(const ModeRow& m, const std::string& name, bool dangling) {
    if (name == "ZUTRA.JRN" || name == "ORVANE.BSY") return Expect::Refused;
    const bool data = name == "SETUP.ORV" || name == "ORVANE.INI" || name.ends_with(".ORV") || name.ends_with(".IDX");
    if (m.setupOnly) {
        if (name == "SETUP.ORV") return Expect::Refused;
        if (name == "SETUP.TMP" || name == "SETUP.BRV") return Expect::Replaced;
        return Expect::Untouched;
    }
    if (m.importing) {
        if (name == "ZUTRA.LOG") return Expect::LogLost;
        if (name == "SETUP.TMP" || isBackup(name)) return Expect::Replaced;
        if (data) return Expect::Refused;
        return Expect::Untouched;
    }
    // An export reads the setup record and the record files and writes the
    // INI file; it logs nothing here and makes no backup.
    if (name == "SETUP.ORV" || name == "ORVANE.INI") return Expect::Refused;
    if (data) return dangling ? Expect::Missing : Expect::Refused;
    return Expect::Untouched;
}

void runTable(const ModeRow& mode) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root and a second user";
    const Files files = sharedFiles();
    for (const std::string& name : plantedNames()) {
        for (bool dangling : {false, true}) {
            SCOPED_TRACE(std::string(mode.what) + ": " + name + (dangling ? " dangling" : " to root's file"));
            SharedDirectory d(files);
            const std::string target = d.outside.file(dangling ? "new-" + name : "secret");
            d.plant(name, target);
            auto processor = [&] {
                auto e = entries(d.proc.path());
                e.erase("ZUTRA.LOG");
                return e;
            };
            const auto outsideBefore = entries(d.outside.path());
            const auto procBefore = processor();
            std::vector<std::string> args{mode.mode + d.proc.path()};
            args.insert(args.end(), mode.after.begin(), mode.after.end());
            Spawned r = d.run(mode.bin, args);
            const Expect want = expected(mode, name, dangling);

            EXPECT_EQ(r.signal, 0);
            EXPECT_TRUE(entries(d.outside.path()) == outsideBefore) << "a file outside changed\n" << r.output;
            EXPECT_EQ(d.proc.readText("NOTES.TXT"), "the sysop's notes");
            EXPECT_EQ(d.proc.readText("ORVANE.INI.240101"), "the sysop's copy");
            EXPECT_TRUE(markedTemporaries(d.proc).empty()) << markedTemporaries(d.proc).front();
            EXPECT_FALSE(d.proc.exists("ORVANE.BSY") && name != "ORVANE.BSY");
            struct stat st {};
            const bool stillLink = ::lstat(d.proc.file(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
            switch (want) {
                case Expect::Refused:
                    EXPECT_EQ(r.code, 1) << r.output;
                    EXPECT_NE(r.output.find(name), std::string::npos) << r.output;
                    EXPECT_TRUE(processor() == procBefore) << "nothing in the directory changed\n" << r.output;
                    break;
                case Expect::Replaced:
                    EXPECT_NE(r.code, 1) << r.output;
                    EXPECT_FALSE(stillLink);
                    break;
                case Expect::LogLost:
                    EXPECT_NE(r.code, 1) << r.output;
                    EXPECT_TRUE(stillLink);
                    EXPECT_NE(r.output.find(d.proc.file(name) + " could not be written"), std::string::npos)
                        << r.output;
                    EXPECT_EQ(r.output.find("entries in " + d.proc.file(name)), std::string::npos) << r.output;
                    break;
                case Expect::Missing:
                    EXPECT_NE(r.code, 1) << r.output;
                    EXPECT_TRUE(stillLink);
                    break;
                case Expect::Untouched:
                    EXPECT_NE(r.code, 1) << r.output;
                    EXPECT_TRUE(stillLink);
                    break;
            }
        }
    }
}

}  // namespace

TEST(ReliabilityShared, LinksPlantedForAnImport) { runTable({"IMPORT:", ZUTRA_BIN, "IMPORT:", {}, true}); }
TEST(ReliabilityShared, LinksPlantedForAnImportOfTheOs2Build) {
    runTable({"zutra2 IMPORT:", ZUTRA2_BIN, "IMPORT:", {}, true});
}
TEST(ReliabilityShared, LinksPlantedForAnExport) { runTable({"EXPORT:", ZUTRA_BIN, "EXPORT:", {}, false}); }
TEST(ReliabilityShared, LinksPlantedForASet) {
    runTable({"SET:", ZUTRA_BIN, "SET:", {"Global options/Days to keep on hold=21"}, true, true});
}

// Links the directory's owner made to files of their own are written
// through, as they always were; the same link made by a third user, or one
// that leads where the owner may not write, is refused.
TEST(ReliabilityShared, TheOwnersLinksAreFollowedWhereTheOwnerMayGo) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root and a second user";
    struct Case {
        const char* name;
        const char* mode;
        uid_t linkBy;
        bool ownersFolder;  // the link leads into a folder of the owner's
        bool followed;
    } cases[] = {
        {"FAREAS.ORV", "IMPORT:", kNobody, true, true},   {"ORVANE.INI", "EXPORT:", kNobody, true, true},
        {"SETUP.ORV", "IMPORT:", kNobody, true, true},    {"FAREAS.ORV", "IMPORT:", 1234, true, false},
        {"ORVANE.INI", "EXPORT:", 1234, true, false},     {"FAREAS.ORV", "IMPORT:", kNobody, false, false},
    };
    const Files files = sharedFiles();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.mode + " link of user " + std::to_string(c.linkBy) +
                     (c.ownersFolder ? " into the owner's folder" : " into root's folder"));
        SharedDirectory d(files);
        TempDir owners;
        const TempDir& where = c.ownersFolder ? owners : d.outside;
        const Bytes old = d.proc.read(c.name);
        where.write("real", old);
        if (c.ownersFolder) {
            SharedDirectory::chownTo(owners.path(), kNobody, kNogroup);
            SharedDirectory::chownTo(owners.file("real"), kNobody, kNogroup);
        }
        ::chmod(where.file("real").c_str(), 0644);
        d.plant(c.name, where.file("real"), c.linkBy);
        const auto before = entries(where.path());
        Spawned r = d.run(ZUTRA_BIN, {c.mode + d.proc.path()});
        if (c.followed) {
            EXPECT_NE(r.code, 1) << r.output;
            EXPECT_NE(where.read("real"), old) << "written through the link";
            EXPECT_EQ(entries(where.path()).size(), 1u) << "no temporary left beside it";
        } else {
            EXPECT_EQ(r.code, 1) << r.output;
            EXPECT_NE(r.output.find(d.proc.file(c.name)), std::string::npos) << r.output;
            EXPECT_TRUE(entries(where.path()) == before);
        }
    }
}

// The log is never written through a link, and in a folder others may
// write only a log of the runner's own is appended to; the result line
// then does not claim the entries were written.
TEST(ReliabilityShared, ALogThatIsNotTheRunnersIsNotWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root and a second user";
    struct Case {
        const char* what;
        mode_t folderMode;
        uid_t logOwner;  // of a regular ZUTRA.LOG there
        bool link;
        bool written;
    } cases[] = {
        {"nobody's log in a folder all may write", 01777, kNobody, false, false},
        {"root's log in a folder all may write", 01777, 0, false, true},
        {"a new log in a folder all may write", 01777, 0, false, true},
        {"a link in root's own folder", 0700, 0, true, false},
        {"nobody's log in root's own folder", 0700, kNobody, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir proc, cwd, sem, outside;
        prepareFullImport(proc, false);
        std::string ini = proc.readText("ORVANE.INI");
        ini.insert(ini.find("[Global options]\r\n") + 18, "Colour=blue\r\n");
        proc.write("ORVANE.INI", ini);
        outside.write("victim", "root's");
        ::chmod(cwd.path().c_str(), c.folderMode);
        const std::string log = cwd.file("ZUTRA.LOG");
        if (c.link) {
            ASSERT_EQ(::symlink(outside.file("victim").c_str(), log.c_str()), 0);
        } else if (std::string(c.what).find("new") == std::string::npos) {
            cwd.write("ZUTRA.LOG", "");
            SharedDirectory::chownTo(log, c.logOwner, c.logOwner);
        }
        Spawned r = spawn(ZUTRA_BIN, {"IMPORT:" + proc.path()}, cwd.path(), sem.path());
        EXPECT_EQ(r.code, 2) << r.output;
        EXPECT_EQ(outside.readText("victim"), "root's");
        struct stat st {};
        const bool regular = ::lstat(log.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        if (c.written) {
            ASSERT_TRUE(regular);
            EXPECT_NE(cwd.readText("ZUTRA.LOG").find("ERROR: Bad key: Colour"), std::string::npos);
            EXPECT_NE(r.output.find("1 entry in " + log), std::string::npos) << r.output;
        } else {
            if (regular) {
                EXPECT_EQ(cwd.readText("ZUTRA.LOG"), "");
            }
            EXPECT_NE(r.output.find("1 entry, which could not be written to " + log), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("ERROR: Bad key: Colour , in line"), std::string::npos) << "on standard error";
        }
    }
}

// A hard link is no symbolic link, but it can lead as far: a root-only
// file linked into the directory (where the system lets the owner make
// such links) is not read for the owner. The sysop's own root-only
// SETUP.ORV is, also beside the backup that shares its file when a run
// was killed in its commit.
TEST(ReliabilityShared, HardLinksToFilesTheOwnerMayNotReadAreNotRead) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root and a second user";
    struct Case {
        const char* what;
        const char* name;
        bool outsideLink;  // a hard link to a root-only file outside; else the backup shares the file
        bool read;
    } cases[] = {
        {"FAREAS.ORV linked to root's secret", "FAREAS.ORV", true, false},
        {"root's own SETUP.ORV, and its backup the same file", "SETUP.ORV", false, true},
    };
    const Files files = sharedFiles();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SharedDirectory d(files);
        SharedDirectory::chownTo(d.proc.file(c.name), 0, 0);
        ::chmod(d.proc.file(c.name).c_str(), 0600);
        if (c.outsideLink) {
            ::unlink(d.proc.file(c.name).c_str());
            ASSERT_EQ(::link(d.outside.file("secret").c_str(), d.proc.file(c.name).c_str()), 0);
        } else {
            const std::string backup = platform::backupName(d.proc.file(c.name));
            ::unlink(backup.c_str());
            ASSERT_EQ(::link(d.proc.file(c.name).c_str(), backup.c_str()), 0);
        }
        Spawned r = d.run(ZUTRA_BIN, {"EXPORT:" + d.proc.path()});
        const std::string ini = d.proc.readText("ORVANE.INI");
        EXPECT_EQ(ini.find("root's secret"), std::string::npos);
        if (c.read) {
            EXPECT_EQ(r.code, 0) << r.output;
        } else {
            EXPECT_EQ(r.code, 1) << r.output;
            EXPECT_NE(r.output.find("Could not read " + d.proc.file(c.name)), std::string::npos) << r.output;
        }
    }
}
