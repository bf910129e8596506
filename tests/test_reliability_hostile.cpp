// Shared and damaged systems: links planted where the program creates its
// files, processor files that are links, modes and owners the processor
// depends on, FIFOs and devices in place of files, a closed output pipe, a
// file size limit, a directory where no busy mark can be made, a lock that
// cannot be opened, temporaries and journals that killed runs left, and INI
// files without a single section.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "fixture.hpp"
#include "platform/busy.hpp"
#include "platform/commit.hpp"
#include "programs.hpp"
#include "shell/words.hpp"
#include "test_reliability_harness.hpp"
#include "test_reliability_processes.hpp"

using namespace fixture;
using namespace fixture::reliability;

namespace {

std::vector<std::string> listing(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    return names;
}

bool isLink(const TempDir& d, const std::string& name) {
    struct stat st {};
    return ::lstat(d.file(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

struct stat statOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

// A processor directory whose ORVANE.INI changes SETUP.ORV and every record
// file ("Number of systems" stays, so each file may also be imported alone).
void prepare(const TempDir& proc) { prepareFullImport(proc, false); }

// The names of this program's temporaries in the folder: NAME.TMP, a
// marked name after a file's own (FAREAS.IDX.zutra-Ab12Cd), the journal.
std::vector<std::string> temporaries(const TempDir& d) {
    std::vector<std::string> found;
    auto endsWith = [](const std::string& n, std::string_view tail) {
        return n.size() >= tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0;
    };
    for (const auto& n : d.list()) {
        if (endsWith(n, ".TMP") || n.find(platform::kTemporaryMark) != std::string::npos || n == "ZUTRA.JRN")
            found.push_back(n);
    }
    return found;
}

}  // namespace

// A link planted under a name the import creates (a fixed temporary, a
// backup, the journal) is replaced, never written through: the file it
// points to stays as it was.
TEST(ReliabilityHostile, PlantedLinksAreNeverFollowed) {
    for (const char* planted : {"SETUP.TMP", "FAREAS.TMP", "GRPFILE.TMP", "SETUP.BRV", "FAREAS.BDX"}) {
        SCOPED_TRACE(planted);
        TempDir proc, cwd, outside;
        prepare(proc);
        outside.write("victim", "do not touch");
        ::unlink(proc.file(planted).c_str());
        ASSERT_EQ(::symlink(outside.file("victim").c_str(), proc.file(planted).c_str()), 0);
        Outcome o = runUnattended(platform::realFileSystem(), "IMPORT:" + proc.path(), cwd);
        EXPECT_NE(o.code, shell::kExitFailed) << o.messages;
        EXPECT_EQ(outside.readText("victim"), "do not touch");
        EXPECT_FALSE(isLink(proc, planted));
        for (const char* n : {"SETUP.ORV", "FAREAS.ORV", "FAREAS.IDX", "SETUP.BRV", "FAREAS.BDX"})
            EXPECT_FALSE(isLink(proc, n)) << n;
        EXPECT_EQ(notWhole(proc.files()), "");
        EXPECT_TRUE(temporaries(proc).empty()) << temporaries(proc).front();
    }
}

// A processor file or the INI file that is a link stays a link; the new
// content replaces the file it leads to, and the backup, beside the link,
// is a regular file with the old content.
TEST(ReliabilityHostile, LinkedFilesAreWrittenThroughTheirLinks) {
    struct Case {
        const char* name;
        const char* mode;
        const char* backup;  // nullptr: an export keeps none
        bool relative;       // a link "files/real" into a folder of the processor directory
    } cases[] = {
        {"ORVANE.INI", "EXPORT:", nullptr, false},
        {"SETUP.ORV", "IMPORT:", "SETUP.BRV", false},
        {"FAREAS.ORV", "IMPORT:", "FAREAS.BRV", false},
        {"GRPFILE.IDX", "IMPORT:", "GRPFILE.BDX", false},
        // Relative links lead on from the link's folder, never from the
        // folder the program was started in (another one here).
        {"ORVANE.INI", "EXPORT:", nullptr, true},
        {"SETUP.ORV", "IMPORT:", "SETUP.BRV", true},
        {"FAREAS.ORV", "IMPORT:", "FAREAS.BRV", true},
        {"GRPFILE.IDX", "IMPORT:", "GRPFILE.BDX", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.relative ? " (relative link)" : ""));
        TempDir proc, cwd, outside;
        prepare(proc);
        const Bytes old = proc.read(c.name);
        const std::string folder = c.relative ? proc.file("files") : outside.path();
        if (c.relative) {
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        }
        const std::string real = folder + "/real";
        {
            std::ofstream(real, std::ios::binary).write(reinterpret_cast<const char*>(old.data()),
                                                        static_cast<std::streamsize>(old.size()));
        }
        ::unlink(proc.file(c.name).c_str());
        const std::string target = c.relative ? "files/real" : real;
        ASSERT_EQ(::symlink(target.c_str(), proc.file(c.name).c_str()), 0);
        Outcome o = runUnattended(platform::realFileSystem(), c.mode + proc.path(), cwd);
        EXPECT_NE(o.code, shell::kExitFailed) << o.messages;
        EXPECT_TRUE(isLink(proc, c.name)) << "the link stays a link";
        std::ifstream in(real, std::ios::binary);
        const Bytes now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(now != old) << "its file has the new content";
        if (c.backup) {
            EXPECT_FALSE(isLink(proc, c.backup));
            EXPECT_EQ(proc.read(c.backup), old);
        }
        EXPECT_EQ(listing(folder), std::vector<std::string>{"real"}) << "no temporary beside the file";
        EXPECT_TRUE(temporaries(proc).empty()) << temporaries(proc).front();
        EXPECT_TRUE(cwd.list().empty() || cwd.list() == std::vector<std::string>{"ZUTRA.LOG"})
            << "nothing made in the folder the program was started in";
    }
}

// Every rewritten file keeps its mode, owner and group (the processor runs
// as its own user and must still write its files); a new file takes those
// of SETUP.ORV.
TEST(ReliabilityHostile, ReplacedFilesKeepModeOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "owners can be given away only by the superuser";
    struct Case {
        const char* name;
        mode_t mode;
        uid_t uid;
        gid_t gid;
        const char* run;
    } cases[] = {
        {"SETUP.ORV", 0600, 0, 0, "IMPORT:"},
        {"NODEFILE.ORV", 0444, 0, 0, "IMPORT:"},
        {"GRPFILE.ORV", 0660, kNobody, kNogroup, "IMPORT:"},
        {"FAREAS.IDX", 0640, kNobody, 0, "IMPORT:"},
        {"ORVANE.INI", 0600, kNobody, kNogroup, "EXPORT:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir proc, cwd;
        prepare(proc);
        ASSERT_EQ(::chown(proc.file(c.name).c_str(), c.uid, c.gid), 0);
        ASSERT_EQ(::chmod(proc.file(c.name).c_str(), c.mode), 0);
        const Bytes old = proc.read(c.name);
        Outcome o = runUnattended(platform::realFileSystem(), c.run + proc.path(), cwd);
        EXPECT_NE(o.code, shell::kExitFailed) << o.messages;
        ASSERT_NE(proc.read(c.name), old) << "the file was rewritten";
        struct stat st = statOf(proc.file(c.name));
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, c.uid);
        EXPECT_EQ(st.st_gid, c.gid);
        EXPECT_EQ(o.messages.find("Could not keep the owner"), std::string::npos) << o.messages;
    }

    // A record file new to the directory: SETUP.ORV's mode and owner.
    TempDir proc, cwd;
    prepare(proc);
    ::unlink(proc.file("HATCH.ORV").c_str());
    ::unlink(proc.file("HATCH.IDX").c_str());
    ASSERT_EQ(::chown(proc.file("SETUP.ORV").c_str(), kNobody, kNogroup), 0);
    ASSERT_EQ(::chmod(proc.file("SETUP.ORV").c_str(), 0640), 0);
    Outcome o = runUnattended(platform::realFileSystem(), "IMPORT:" + proc.path(), cwd);
    EXPECT_NE(o.code, shell::kExitFailed) << o.messages;
    for (const char* n : {"HATCH.ORV", "HATCH.IDX"}) {
        struct stat st = statOf(proc.file(n));
        EXPECT_EQ(st.st_mode & 07777, 0640u) << n;
        EXPECT_EQ(st.st_uid, kNobody) << n;
    }
}

// A user who cannot give files away keeps their modes, and is told once
// that the owner could not be kept.
TEST(ReliabilityHostile, AnOwnerThatCannotBeKeptIsToldOnce) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs another user's files";
    TempDir proc, cwd, sem;
    prepare(proc);
    for (const std::string& n : proc.list()) {
        ASSERT_EQ(::chown(proc.file(n).c_str(), 1234, 1234), 0);
        ASSERT_EQ(::chmod(proc.file(n).c_str(), 0666), 0);
    }
    for (const TempDir* d : {&proc, &cwd, &sem}) ::chmod(d->path().c_str(), 0777);
    Spawned r = spawn(forNobody(ZUTRA_BIN), {"IMPORT:" + proc.path()}, cwd.path(), sem.path(), becomeNobody);
    EXPECT_NE(r.code, 1) << r.output;
    std::size_t first = r.output.find("Could not keep the owner of ");
    EXPECT_NE(first, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Could not keep the owner of ", first + 1), std::string::npos) << "once";
    struct stat st = statOf(proc.file("SETUP.ORV"));
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(notWhole(proc.files()), "");
}

// A FIFO or a device where a file belongs is refused at once: the run says
// so and ends with exit code 1, without waiting and without endless output.
TEST(ReliabilityHostile, SpecialFilesAreRefused) {
    struct Case {
        const char* name;
        bool fifo;  // else a link to /dev/zero
        const char* mode;
    } cases[] = {
        {"SETUP.ORV", true, "EXPORT:"},   {"FILEAREA.ORV", true, "EXPORT:"}, {"FAREAS.IDX", true, "EXPORT:"},
        {"ORVANE.INI", true, "IMPORT:"},  {"HATCH.IDX", false, "EXPORT:"},   {"HATCH.ORV", false, "EXPORT:"},
        {"SETUP.ORV", false, "IMPORT:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.fifo ? " FIFO " : " /dev/zero ") + c.mode);
        ProgramDirs d;
        prepare(d.proc);
        FileAreaBuilder().add("Files").writeTo(d.proc);
        ::unlink(d.proc.file(c.name).c_str());
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(d.proc.file(c.name).c_str(), 0600), 0);
        } else {
            ASSERT_EQ(::symlink("/dev/zero", d.proc.file(c.name).c_str()), 0);
        }
        Spawned r = spawn(ZUTRA_BIN, {c.mode + d.proc.path()}, d.cwd.path(), d.sem.path());
        EXPECT_EQ(r.signal, 0) << "the run must end by itself";
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_LT(r.output.size(), 20000u);
        EXPECT_FALSE(d.proc.exists("ORVANE.BSY"));
    }
}

// An index longer than any index can be is read up to its 65,536th entry,
// and the rest is named once.
TEST(ReliabilityHostile, AnIndexIsReadUpToItsLastPossibleEntry) {
    ProgramDirs d;
    prepare(d.proc);
    const records::RecordFile& f = records::kNewFilesFile;
    Bytes idx = d.proc.read("NEWFILES.IDX");
    const Bytes one(idx.begin(), idx.begin() + f.entrySize);
    idx.clear();
    for (int i = 0; i < 70000; ++i) idx.insert(idx.end(), one.begin(), one.end());
    d.proc.write("NEWFILES.IDX", idx);
    auto r = d.runOn(ZUTRA_BIN, "EXPORT:");
    // Every entry names the first record: the others are not exported.
    EXPECT_EQ(r.exitCode, 2) << r.output.substr(0, 2000);
    EXPECT_NE(r.output.find("NEWFILES.ORV: 1 record is not in NEWFILES.IDX and is not exported"), std::string::npos)
        << r.output.substr(0, 2000);
    const std::string note = "holds more than 65536 index entries; only the first 65536 are exported.";
    std::size_t at = r.output.find(note);
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(r.output.find(note, at + 1), std::string::npos) << "named once";
}

// A closed output pipe (zutra IMPORT:dir | head -1) and a file size limit
// (ulimit -f) end no run by a signal: the failing write is a write error,
// the run cleans up (no busy mark, no temporary). A file that could not be
// written fails the run; progress lines that nobody reads do not: the
// import that put its files into place ends as it would have.
TEST(ReliabilityHostile, BrokenPipeAndFileSizeLimitAreWriteErrors) {
    struct Case {
        const char* what;
        bool closedStdout;
        rlim_t sizeLimit;  // 0: none
        bool filesNew;     // the import still puts its files into place
        int code;
    } cases[] = {
        {"SIGPIPE", true, 0, true, 0},
        {"SIGXFSZ", false, 16384, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDirs d;
        prepare(d.proc);
        const Files before = d.proc.files();
        rlim_t limit = c.sizeLimit;
        Spawned r = spawn(
            ZUTRA_BIN, {"IMPORT:" + d.proc.path()}, d.cwd.path(), d.sem.path(),
            [limit] {
                if (limit) {
                    rlimit rl{limit, limit};
                    ::setrlimit(RLIMIT_FSIZE, &rl);
                }
            },
            c.closedStdout);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.code, c.code) << r.output;
        Files after = d.proc.files();
        EXPECT_FALSE(after.count("ORVANE.BSY"));
        EXPECT_TRUE(temporaries(d.proc).empty()) << temporaries(d.proc).front();
        EXPECT_EQ(notWhole(after), "");
        EXPECT_EQ(after.at("SETUP.ORV") != before.at("SETUP.ORV"), c.filesNew);
        if (!c.filesNew) {
            EXPECT_NE(r.output.find("Could not write"), std::string::npos) << r.output;
        }
    }
}

// Standard output that nobody reads: a run whose output is its result has
// failed; a run that only printed progress there ends as what it did ends.
TEST(ReliabilityHostile, AClosedPipeFailsARunOnlyWhenItsOutputIsItsResult) {
    struct Case {
        std::vector<std::string> args;  // after the mode word and the directory
        const char* mode;
        int code;
        bool setupChanges;
    } cases[] = {
        {{"Global options/Days to keep on hold"}, "GET:", 1, false},
        {{"Global options"}, "LIST:", 1, false},
        {{}, "PLAN:", 1, false},
        {{}, "VERIFY:", 1, false},
        {{"Global options/Days to keep on hold=21"}, "SET:", 0, true},
        {{}, "EXPORT:", 0, false},
        {{}, "KEYS:", 1, false},  // reads no directory: the word alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ProgramDirs d;
        prepare(d.proc);
        std::vector<std::string> args{std::string(c.mode) == "KEYS:" ? c.mode : c.mode + d.proc.path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Files before = d.proc.files();
        Spawned r = spawn(ZUTRA_BIN, args, d.cwd.path(), d.sem.path(), {}, true);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.code, c.code) << r.output;
        EXPECT_FALSE(d.proc.exists("ORVANE.BSY"));
        EXPECT_EQ(d.proc.files().at("SETUP.ORV") != before.at("SETUP.ORV"), c.setupChanges);
    }
}

// An export to standard output (INI:-) that cannot be written, to a pipe
// whose reader has gone or to a full device, is a failed run: exit code 1,
// the reason on standard error, no mark or temporary left, no file made.
TEST(ReliabilityHostile, AnExportToStandardOutputThatCannotBeWrittenFails) {
    struct Case {
        const char* what;
        bool closedStdout;  // else /dev/full
        bool quiet;
    } cases[] = {
        {"a closed pipe", true, false},
        {"a closed pipe, QUIET", true, true},
        {"a full device", false, false},
        {"a full device, QUIET", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramDirs d;
        prepare(d.proc);
        ::unlink(d.proc.file("ORVANE.INI").c_str());
        const Files before = d.proc.files();
        std::vector<std::string> args{"EXPORT:" + d.proc.path(), "INI:-"};
        if (c.quiet) args.push_back("QUIET");
        const bool full = !c.closedStdout;
        Spawned r = spawn(
            ZUTRA_BIN, args, d.cwd.path(), d.sem.path(),
            [full] {
                if (!full) return;
                int fd = ::open("/dev/full", O_WRONLY);
                if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(124);
            },
            c.closedStdout);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_NE(r.output.find("Could not write"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Export finished"), std::string::npos) << r.output;
        EXPECT_TRUE(d.proc.files() == before) << "nothing made or left in the processor directory";
    }
}

// The verdict on a busy mark that is there: gone only when it is a mark
// this program made and the run it names cannot be at work any more (its
// process does not exist, or the system was started again since). A live
// run's mark called gone would have the sysop remove it while that run
// writes; so would a guess about a mark that names no run or is not ours.
TEST(ReliabilityHostile, ABusyMarkIsCalledGoneOnlyWhenItsRunIsGone) {
    // A process that has ended and been reaped: its number names no process.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string live = std::to_string(::getpid()), dead = std::to_string(child);
    std::string thisBoot;
    {
        std::ifstream in("/proc/sys/kernel/random/boot_id");
        std::getline(in, thisBoot);
    }
    ASSERT_FALSE(thisBoot.empty());
    const std::string otherBoot = "00000000-1111-2222-3333-444444444444";
    const std::string ours = "ZUTRA busy mark\n";
    auto mark = [&](const std::string& pid, const std::string& boot) {
        return ours + "pid " + pid + "\n" + (boot.empty() ? "" : "boot " + boot + "\n");
    };
    const struct Case {
        const char* what;
        std::string content;
        bool gone;
        bool asNobody = false;  // checked by another user than the live run's
    } cases[] = {
        {"a live run, this boot", mark(live, thisBoot), false},
        {"a live run, no boot line", mark(live, ""), false},
        {"a live run of another user", mark(live, thisBoot), false, true},
        {"an ended run, this boot", mark(dead, thisBoot), true},
        {"an ended run, no boot line", mark(dead, ""), true},
        {"a live process number of another boot", mark(live, otherBoot), true},
        {"an ended run of another boot", mark(dead, otherBoot), true},
        {"the processor's empty mark", "", false},
        {"a mark without the signature", "pid " + dead + "\nboot " + thisBoot + "\n", false},
        {"the signature with no process number", ours + "boot " + thisBoot + "\n", false},
        {"the signature with process number 0", mark("0", otherBoot), false},
        {"the signature cut short", ours.substr(0, 8) + "\npid " + dead + "\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asNobody && ::geteuid() != 0) continue;
        TempDir proc, cwd, sem;
        SetupBuilder().writeTo(proc);
        proc.write("ORVANE.BSY", c.content);
        for (const TempDir* d : {&proc, &cwd, &sem}) ::chmod(d->path().c_str(), 0777);
        for (const std::string& n : proc.list()) ::chmod(proc.file(n).c_str(), 0644);
        Spawned r = c.asNobody ? spawn(forNobody(ZUTRA_BIN), {"EXPORT:" + proc.path()}, cwd.path(), sem.path(),
                                       becomeNobody)
                               : spawn(ZUTRA_BIN, {"EXPORT:" + proc.path()}, cwd.path(), sem.path());
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_NE(r.output.find(proc.file("ORVANE.BSY")), std::string::npos) << r.output;
        const bool calledGone = r.output.find("no longer exists") != std::string::npos;
        EXPECT_EQ(calledGone, c.gone) << r.output;
        EXPECT_EQ(proc.readText("ORVANE.BSY"), c.content) << "a mark this run did not make stays as it is";
    }
}

// Where no busy mark can be made, a run that may change the processor's
// files refuses to start and says why; an export goes on without a mark.
// zutra2's lock that cannot be opened is reported as that, not as "busy".
TEST(ReliabilityHostile, BusyMarkAndLockFailClosed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a directory this user cannot write";
    struct Case {
        const char* what;
        const char* bin;
        const char* mode;
        bool readOnlyDir;
        const char* lockDir;  // relative to the sem folder; nullptr: the sem folder itself
        int code;  // -1: any but 1
        const char* message;
    } cases[] = {
        {"import, read-only directory", ZUTRA_BIN, "IMPORT:", true, nullptr, 1,
         "Could not create the busy mark "},
        {"export, read-only directory", ZUTRA_BIN, "EXPORT:", true, nullptr, 0, "This export runs without a busy mark."},
        {"check, read-only directory", ZUTRA_BIN, "CHECK:", true, nullptr, -1, ""},
        {"import, no lock folder", ZUTRA2_BIN, "IMPORT:", false, "missing", 1,
         "cannot be opened: No such file or directory. Aborting."},
        {"export, no lock folder", ZUTRA2_BIN, "EXPORT:", false, "missing", 0, "This export runs without it."},
        {"import, lock is a link", ZUTRA2_BIN, "IMPORT:", false, "link", 1, "cannot be opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir proc, cwd, sem, elsewhere;
        prepare(proc);
        // The export writes ORVANE.INI through a link into a folder it may write.
        std::string ini = proc.readText("ORVANE.INI");
        elsewhere.write("ORVANE.INI", ini);
        ::unlink(proc.file("ORVANE.INI").c_str());
        ASSERT_EQ(::symlink(elsewhere.file("ORVANE.INI").c_str(), proc.file("ORVANE.INI").c_str()), 0);
        for (const TempDir* t : {&cwd, &sem, &elsewhere}) ::chmod(t->path().c_str(), 0777);
        ::chmod(elsewhere.file("ORVANE.INI").c_str(), 0666);
        ::chmod(proc.path().c_str(), c.readOnlyDir ? 0755 : 0777);
        for (const auto& n : proc.list()) ::chmod(proc.file(n).c_str(), c.readOnlyDir ? 0644 : 0666);
        std::string semDir = sem.path();
        if (c.lockDir && std::string(c.lockDir) == "missing") semDir += "missing";
        if (c.lockDir && std::string(c.lockDir) == "link") {
            ASSERT_EQ(::symlink(elsewhere.file("ORVANE.INI").c_str(), sem.file("SEM32.ORVANE.BSY").c_str()), 0);
        }
        auto processorFiles = [&] {
            Files f = proc.files();
            f.erase("ORVANE.INI");       // the link's file, elsewhere
            f.erase("ORVANE.INI.BASE");  // what the export wrote to it
            return f;
        };
        const Files before = processorFiles();
        Spawned r = spawn(forNobody(c.bin), {c.mode + proc.path()}, cwd.path(), semDir, becomeNobody);
        if (c.code < 0) {
            EXPECT_NE(r.code, 1) << r.output;
        } else {
            EXPECT_EQ(r.code, c.code) << r.output;
        }
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("busy."), std::string::npos) << r.output;
        EXPECT_TRUE(processorFiles() == before) << "no processor file changed";
        EXPECT_FALSE(proc.exists("ORVANE.BSY"));
        EXPECT_EQ(elsewhere.readText("ORVANE.INI") != ini, std::string(c.mode) == "EXPORT:" && c.code == 0);
    }
}

// The system-wide lock has one place for every user and environment.
TEST(ReliabilityHostile, TheLockIgnoresTmpdir) {
    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    auto restore = [](const char* name, const std::optional<std::string>& v) {
        if (v) ::setenv(name, v->c_str(), 1);
        else ::unsetenv(name);
    };
    const auto sem = saved("ZUTRA_SEM32_DIR"), tmp = saved("TMPDIR");
    ::unsetenv("ZUTRA_SEM32_DIR");
    ::setenv("TMPDIR", "/nonexistent-tmpdir", 1);
    std::string path = platform::NamedLock::lockPath();
    restore("ZUTRA_SEM32_DIR", sem);
    restore("TMPDIR", tmp);
    EXPECT_TRUE(path == "/run/lock/SEM32.ORVANE.BSY" || path == "/var/lock/SEM32.ORVANE.BSY" ||
                path == "/tmp/SEM32.ORVANE.BSY")
        << path;
}

// What killed runs leave: a run that holds the busy mark finishes the
// renames a journal lists, then removes the temporaries of this program's
// naming (never another file); a dry run only reports the journal.
TEST(ReliabilityHostile, KilledRunsAreFinishedAndTheirTemporariesRemoved) {
    TempDir proc, cwd;
    prepare(proc);
    // A killed import: the new FAREAS pair complete under its temporary
    // names, the data file already renamed, the journal listing both.
    TempDir donor, donorCwd;
    donor.restore(proc.files());
    runUnattended(platform::realFileSystem(), "IMPORT:" + donor.path(), donorCwd);
    const Bytes newOrv = donor.read("FAREAS.ORV"), newIdx = donor.read("FAREAS.IDX");
    proc.write("FAREAS.ORV", newOrv);
    proc.write("FAREAS.IDX.zutra-Ab12Cd", newIdx);
    // The journal names the files of its own folder by their names alone.
    proc.write("ZUTRA.JRN", "ZUTRA journal\nFAREAS.TMP\nFAREAS.ORV\nFAREAS.IDX.zutra-Ab12Cd\nFAREAS.IDX\n.\n");
    const std::vector<std::string> leftovers = {"ORVANE.INI.zutra-x1Y2z3", "NODEFILE.IDX.zutra-q9W8e7",
                                                "SETUP.BRV.zutra-Cp0001", "ZUTRA.JRN.zutra-QwErTy",
                                                "FAREAS.ORV.zutra-putbak"};
    // Names a sysop or the processor chose, however much they look like
    // ours; the fixed temporaries are removed only by the import that
    // creates them again.
    const std::vector<std::string> others = {
        "NOTES.TMP",          "FAREAS.IDX.keep",      "FAREAS.IDX.ABCDEFG",     "README",
        "ORVANE.INI.240101",  "ORVANE.INI.monday",    "SETUP.ORV.backup",       "FAREAS.ORV.240101",
        "FAREAS.IDX.orig01",  "NODEFILE.ORV.before",  "setup.tmp",              "SETUP.TMP",
        "GRPFILE.TMP",        "FAREAS.IDX.zutra-abc", "FAREAS.IDX.zutra-abcdefg", "OTHER.ORV.zutra-Ab12Cd",
        "SETUP.ORV.cpy",      "SETUP.BRV.cpy",        "FAREAS.ORV.ZUTRA0"};
    for (const auto& n : leftovers) proc.write(n, "left behind");
    for (const auto& n : others) proc.write(n, "the sysop's");
    EXPECT_NE(notWhole(proc.files()), "") << "FAREAS.ORV new beside FAREAS.IDX old";

    // A marked name that is a link or a folder is nobody's temporary.
    TempDir outside;
    outside.write("victim", "do not touch");
    ASSERT_EQ(::symlink(outside.file("victim").c_str(), proc.file("HATCH.IDX.zutra-Lnk001").c_str()), 0);
    ASSERT_EQ(::mkdir(proc.file("HATCH.ORV.zutra-Dir001").c_str(), 0755), 0);
    const auto before = entries(proc.path());
    Outcome check = runUnattended(platform::realFileSystem(), "CHECK:" + proc.path(), cwd);
    EXPECT_NE(check.messages.find(proc.file("ZUTRA.JRN") + " lists 2 files of an interrupted import"),
              std::string::npos)
        << check.messages;
    EXPECT_TRUE(entries(proc.path()) == before) << "a dry run changes nothing";

    Outcome o = runUnattended(platform::realFileSystem(), "EXPORT:" + proc.path(), cwd);
    EXPECT_EQ(o.code, shell::kExitOk) << o.messages;
    const std::string finished = "Finished the interrupted import that " + proc.file("ZUTRA.JRN") +
                                 " listed: 1 of its 2 files put in place now.";
    EXPECT_NE(o.messages.find(finished), std::string::npos) << o.messages;
    EXPECT_NE(o.log.find(finished + "\r\n"), std::string::npos) << o.log;
    EXPECT_EQ(proc.read("FAREAS.IDX"), newIdx);
    for (const auto& n : leftovers) EXPECT_FALSE(proc.exists(n)) << n;
    for (const auto& n : others) EXPECT_EQ(proc.readText(n), "the sysop's") << n;
    EXPECT_TRUE(isLink(proc, "HATCH.IDX.zutra-Lnk001"));
    EXPECT_EQ(outside.readText("victim"), "do not touch");
    EXPECT_TRUE(proc.exists("HATCH.ORV.zutra-Dir001"));
    ::unlink(proc.file("HATCH.IDX.zutra-Lnk001").c_str());
    ::rmdir(proc.file("HATCH.ORV.zutra-Dir001").c_str());
    EXPECT_EQ(notWhole(proc.files()), "");
    EXPECT_FALSE(proc.exists("ZUTRA.JRN"));
}

// --help's ZUTRA.JRN entry names the runs that finish a killed import; each
// of them does, whatever else it goes on to do (an IMPORT: without an INI
// file fails after it).
TEST(ReliabilityHostile, EveryRunTheHelpNamesFinishesAJournal) {
    const std::string help = shell::usageText(setup::Build::Dos);
    std::string entry = help.substr(help.find("  ZUTRA.JRN"));
    entry = entry.substr(0, entry.find("In the current directory:"));
    entry = entry.substr(entry.find("finished by the next ") + 21);
    std::vector<std::string> named;
    for (const shell::Word& w : shell::words())
        if (w.isMode() && !w.text.empty() && entry.find(w.text) != std::string::npos) named.emplace_back(w.text);
    ASSERT_FALSE(named.empty()) << entry;
    for (const std::string& mode : named) {
        SCOPED_TRACE(mode);
        TempDir proc, cwd;
        prepare(proc);
        TempDir donor, donorCwd;
        donor.restore(proc.files());
        runUnattended(platform::realFileSystem(), "IMPORT:" + donor.path(), donorCwd);
        const Bytes newIdx = donor.read("FAREAS.IDX");
        proc.write("FAREAS.ORV", donor.read("FAREAS.ORV"));
        proc.write("FAREAS.IDX.zutra-Ab12Cd", newIdx);
        proc.write("ZUTRA.JRN", "ZUTRA journal\nFAREAS.TMP\nFAREAS.ORV\nFAREAS.IDX.zutra-Ab12Cd\nFAREAS.IDX\n.\n");
        std::vector<std::string> args{mode + proc.path()};
        if (const shell::Word* w = shell::findWord(mode); w->mode->minOperands > 0)
            args.emplace_back("Global options/Days to keep on hold=21");
        Outcome o = runUnattended(platform::realFileSystem(), args, cwd);
        EXPECT_NE(o.messages.find("Finished the interrupted import that " + proc.file("ZUTRA.JRN")), std::string::npos)
            << o.messages;
        EXPECT_FALSE(proc.exists("ZUTRA.JRN"));
        EXPECT_EQ(proc.read("FAREAS.IDX"), newIdx);
    }
}

// A journal this program did not write, or one that could move anything but
// a temporary of ours over a processor file of the directory, is left alone
// and stops the run: nothing is renamed, inside the directory or out.
TEST(ReliabilityHostile, AForeignJournalIsLeftAlone) {
    struct Case {
        const char* what;
        std::string text;  // {out}: the outside folder, {sub}: a linked subfolder
        const char* plant = nullptr;  // a link planted at this name, to {out}unit.socket
    } cases[] = {
        {"not a journal", "hello\n"},
        {"cut short", "ZUTRA journal\nFAREAS.TMP\nFAREAS.ORV\n"},
        {"whole paths", "ZUTRA journal\n{out}unit.socket\n{out}unit\n.\n"},
        {"up and out", "ZUTRA journal\n../{outname}/unit.socket\n../{outname}/unit\n.\n"},
        {"a linked subfolder", "ZUTRA journal\nsub/FAREAS.TMP\nsub/FAREAS.ORV\n.\n"},
        {"the folder itself", "ZUTRA journal\nFAREAS.TMP\n.\n.\n"},
        {"no processor file", "ZUTRA journal\nNOTES.TXT.zutra-Ab12Cd\nNOTES.TXT\n.\n"},
        {"not our temporary", "ZUTRA journal\nFAREAS.OLD\nFAREAS.ORV\n.\n"},
        {"another file's temporary", "ZUTRA journal\nGRPFILE.TMP\nFAREAS.ORV\n.\n"},
        {"a temporary that is a link", "ZUTRA journal\nFAREAS.TMP\nFAREAS.ORV\n.\n", "FAREAS.TMP"},
        {"a journal that is a link", "", "ZUTRA.JRN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir proc, cwd, out;
        prepare(proc);
        out.write("unit.socket", "fido's");
        out.write("unit", "the sysop's");
        ASSERT_EQ(::symlink(out.path().c_str(), proc.file("sub").c_str()), 0);
        out.write("FAREAS.TMP", "fido's");
        std::string outName = out.path();
        outName.pop_back();
        outName = outName.substr(outName.rfind('/') + 1);
        std::string text = c.text;
        auto fill = [&](const std::string& key, const std::string& with) {
            for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), with);
        };
        fill("{out}", out.path());
        fill("{outname}", outName);
        if (c.plant) {
            ::unlink(proc.file(c.plant).c_str());
            out.write("unit.socket", "ZUTRA journal\nFAREAS.TMP\nFAREAS.ORV\n.\n");
            ASSERT_EQ(::symlink(out.file("unit.socket").c_str(), proc.file(c.plant).c_str()), 0);
        }
        if (!text.empty()) proc.write("ZUTRA.JRN", text);
        // As root, the directory and all in it belong to another user, who
        // wrote the journal.
        if (::geteuid() == 0) {
            for (const std::string& n : proc.list()) ASSERT_EQ(::lchown(proc.file(n).c_str(), kNobody, kNogroup), 0);
            ASSERT_EQ(::chown(proc.path().c_str(), kNobody, kNogroup), 0);
        }
        const auto before = entries(proc.path()), outBefore = entries(out.path());
        Outcome o = runUnattended(platform::realFileSystem(), "EXPORT:" + proc.path(), cwd);
        EXPECT_EQ(o.code, shell::kExitFailed);
        EXPECT_NE(o.messages.find("is not a journal that ZUTRA wrote; it is left alone."), std::string::npos)
            << o.messages;
        EXPECT_TRUE(entries(proc.path()) == before);
        EXPECT_TRUE(entries(out.path()) == outBefore) << "nothing outside moved";
    }
}

// An import that finds no section at all is no clean import.
TEST(ReliabilityHostile, AnImportThatFindsNoSectionSaysSo) {
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"CR line ends", "[Global options]\rDays to keep on hold=33\r"},
        {"binary", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\0", 12)},
        {"unknown sections only", "[Colours]\r\nSky=blue\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* mode : {"IMPORT:", "CHECK:"}) {
            TempDir proc, cwd;
            prepare(proc);
            proc.write("ORVANE.INI", c.text);
            const Files before = proc.files();
            Outcome o = runUnattended(platform::realFileSystem(), mode + proc.path(), cwd);
            EXPECT_EQ(o.code, shell::kExitLogged) << mode << o.messages;
            EXPECT_NE(o.messages.find(proc.file("ORVANE.INI") + " holds no section that ZUTRA knows; nothing was imported."),
                      std::string::npos)
                << o.messages;
            EXPECT_TRUE(proc.files() == before);
        }
    }
}

// A linked file on another file system cannot be hard-linked as its backup:
// the backup is a copy, made through a marked temporary created
// exclusively; a link planted under the name older versions used for that
// copy is neither followed nor removed.
TEST(ReliabilityHostile, ABackupAcrossFileSystemsIsACopyMadeExclusively) {
    char templ[] = "/dev/shm/zutra-test-XXXXXX";
    if (!::mkdtemp(templ)) GTEST_SKIP() << "no /dev/shm";
    const std::string other = std::string(templ) + "/";
    struct Cleanup {
        std::string dir;
        ~Cleanup() {
            if (DIR* d = ::opendir(dir.c_str())) {
                while (const dirent* e = ::readdir(d))
                    if (e->d_name[0] != '.') ::unlink((dir + e->d_name).c_str());
                ::closedir(d);
            }
            ::rmdir(dir.c_str());
        }
    } cleanup{other};
    struct stat a = statOf("/dev/shm"), b = statOf("/tmp");
    if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm and /tmp are one file system";

    TempDir proc, cwd, outside;
    prepare(proc);
    const Bytes old = proc.read("SETUP.ORV");
    {
        std::FILE* f = std::fopen((other + "setup").c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(old.data(), 1, old.size(), f);
        std::fclose(f);
    }
    ::chmod((other + "setup").c_str(), 0600);
    ::unlink(proc.file("SETUP.ORV").c_str());
    ASSERT_EQ(::symlink((other + "setup").c_str(), proc.file("SETUP.ORV").c_str()), 0);
    outside.write("victim", "do not touch");
    ASSERT_EQ(::symlink(outside.file("victim").c_str(), proc.file("SETUP.BRV.cpy").c_str()), 0);
    Outcome o = runUnattended(platform::realFileSystem(), "IMPORT:" + proc.path(), cwd);
    EXPECT_NE(o.code, shell::kExitFailed) << o.messages;
    EXPECT_EQ(outside.readText("victim"), "do not touch");
    EXPECT_FALSE(isLink(proc, "SETUP.BRV"));
    EXPECT_EQ(proc.read("SETUP.BRV"), old);
    EXPECT_EQ(statOf(proc.file("SETUP.BRV")).st_mode & 07777, 0600u) << "the copy keeps the mode";
    EXPECT_TRUE(isLink(proc, "SETUP.ORV"));
    EXPECT_NE(proc.read("SETUP.ORV"), old);
    EXPECT_TRUE(isLink(proc, "SETUP.BRV.cpy"));
    EXPECT_TRUE(temporaries(proc).empty()) << temporaries(proc).front();
}

// A link that another process keeps planting under a fixed temporary name is
// never written through: each attempt either wins the name for a file of its
// own or gives up with a message.
TEST(ReliabilityHostile, ANameThatKeepsComingBackIsNeverFollowed) {
    TempDir proc, outside;
    outside.write("victim", "do not touch");
    proc.write("SETUP.ORV", "old");
    std::atomic<bool> stop{false};
    std::thread planter([&] {
        const std::string link = proc.file("SETUP.TMP"), victim = outside.file("victim");
        while (!stop) (void)::symlink(victim.c_str(), link.c_str());
    });
    platform::FileSystem& fs = platform::realFileSystem();
    int created = 0, refused = 0;
    for (int i = 0; i < 300; ++i) {
        auto out = fs.createVia(proc.file("SETUP.TMP"), proc.file("SETUP.ORV"));
        if (!out) {
            ++refused;
            EXPECT_FALSE(fs.lastError().empty());
            continue;
        }
        ++created;
        ASSERT_TRUE(out->write("new", 3));
        EXPECT_FALSE(isLink(proc, "SETUP.TMP")) << "the temporary is a file of its own";
    }
    stop = true;
    planter.join();
    EXPECT_EQ(outside.readText("victim"), "do not touch");
    EXPECT_EQ(created + refused, 300);
}
