// Many copies of both programs started at the same moment. The copy that
// wins the busy mark is held inside its run (its log is a FIFO that nobody
// reads yet), so every other copy really runs while it holds the mark; only
// when all of them have ended is the winner let go.
#include <gtest/gtest.h>

#include <iostream>
#include <sys/stat.h>

#include "fixture.hpp"
#include "programs.hpp"
#include "test_reliability_harness.hpp"
#include "test_reliability_processes.hpp"

using namespace fixture;
using namespace fixture::reliability;

namespace {

// What a zutra2 is told when another zutra2 holds the system-wide lock.
const std::string kLockHeld = "Another zutra2 run holds the system-wide lock on ";
// What a run is told when another ZUTRA run holds the directory's mark.
std::string zutraAtWork(pid_t pid) {
    return "Another ZUTRA run (process " + std::to_string(pid) + ") is at work on this directory.\n";
}

Bytes setupRecord() {
    return SetupBuilder().processorDefaults().address(0, "2:280/1").origin(1, "Concurrent").bytes();
}

// A processor directory whose import logs at once: the first key of its
// INI file is one no section knows. With the log in the run's current
// directory a FIFO (LogHold), the import waits there, holding its busy
// mark, until the test lets it go.
void holdingDirectory(const TempDir& d) {
    d.write("SETUP.ORV", setupRecord());
    writeAllRecordFiles(d, 0, 2, "AREA", 5);
    d.write("ORVANE.INI", crlf("[Global options]\nColour=blue\n"));
}

// ZUTRA.LOG of a current directory as a FIFO that nobody reads until
// release(), which opens it for reading and keeps it open.
class LogHold {
public:
    explicit LogHold(const TempDir& cwd) : path_(cwd.file("ZUTRA.LOG")) {
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    }
    ~LogHold() {
        if (fd_ >= 0) ::close(fd_);
    }
    void release() { fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

private:
    std::string path_;
    int fd_ = -1;
};

std::string withoutSlash(const std::string& p) { return p.substr(0, p.size() - 1); }

}  // namespace

TEST(ReliabilityConcurrency, OfManyCopiesOnOneDirectoryExactlyOneRuns) {
    constexpr int kRounds = 5, kCopies = 24;  // half zutra, half zutra2
    int started = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir proc, cwd, sem;
        holdingDirectory(proc);
        LogHold hold(cwd);
        Copies copies(withoutSlash(sem.path()), withoutSlash(cwd.path()));
        for (int i = 0; i < kCopies; ++i)
            copies.start(i % 2 ? ZUTRA2_BIN : ZUTRA_BIN, {"IMPORT:" + proc.path()});
        copies.go();
        started += kCopies;

        // Every copy but the winner ends while the winner holds the mark.
        ASSERT_EQ(copies.waitFor(kCopies - 1), static_cast<std::size_t>(kCopies - 1));
        EXPECT_TRUE(proc.exists("ORVANE.BSY"));
        std::size_t winner = kCopies;
        for (std::size_t i = 0; i < kCopies; ++i)
            if (!copies[i].done) winner = i;
        ASSERT_LT(winner, static_cast<std::size_t>(kCopies));
        for (std::size_t i = 0; i < kCopies; ++i) {
            auto& c = copies[i];
            if (i == winner) continue;
            EXPECT_EQ(c.exitCode(), 1) << c.output;
            // The winner's mark, named as the mark of a run that is at work.
            EXPECT_EQ(c.output.find(zutraAtWork(copies[winner].pid)), 0u) << c.output;
            EXPECT_EQ(c.output.find("remove it"), std::string::npos) << "no advice to remove a live mark: " << c.output;
            EXPECT_EQ(c.output.find("confirmed"), std::string::npos) << c.output;
        }

        hold.release();
        ASSERT_EQ(copies.waitAll(), static_cast<std::size_t>(kCopies));
        EXPECT_EQ(copies[winner].exitCode(), 2) << copies[winner].output;
        EXPECT_NE(copies[winner].output.find("Orvane directory confirmed...\n"), std::string::npos);
        EXPECT_FALSE(proc.exists("ORVANE.BSY")) << "no busy mark is left behind";
    }
    std::cout << "[ reliability ] " << started << " copies started at once, " << kCopies
              << " at a time on one directory: one ran each time, the others were told it is busy\n";
}

// The OS/2 build's lock has one name for the whole system: of many zutra2
// copies on as many directories, one runs; the others remove the marks
// they made in their own directories. The DOS build does not take the lock.
TEST(ReliabilityConcurrency, TheSystemWideLockLetsOneZutra2RunAnywhere) {
    constexpr int kCopies = 12;
    TempDir cwd, sem;
    LogHold hold(cwd);
    std::vector<std::unique_ptr<TempDir>> dirs;
    Copies copies(withoutSlash(sem.path()), withoutSlash(cwd.path()));
    for (int i = 0; i < kCopies; ++i) {
        dirs.push_back(std::make_unique<TempDir>());
        holdingDirectory(*dirs.back());
        copies.start(ZUTRA2_BIN, {"IMPORT:" + dirs.back()->path()});
    }
    copies.go();
    ASSERT_EQ(copies.waitFor(kCopies - 1), static_cast<std::size_t>(kCopies - 1));
    std::size_t winner = kCopies;
    for (std::size_t i = 0; i < kCopies; ++i) {
        auto& c = copies[i];
        if (!c.done) {
            winner = i;
            EXPECT_TRUE(dirs[i]->exists("ORVANE.BSY"));
            continue;
        }
        EXPECT_EQ(c.exitCode(), 1);
        EXPECT_EQ(c.output.find(kLockHeld), 0u) << c.output;
        EXPECT_FALSE(dirs[i]->exists("ORVANE.BSY")) << "its own mark is removed";
    }
    ASSERT_LT(winner, static_cast<std::size_t>(kCopies));

    // Meanwhile the DOS build runs on another directory.
    TempDir other;
    SetupBuilder().writeTo(other);
    Copies dos(withoutSlash(sem.path()), withoutSlash(cwd.path()));
    dos.start(ZUTRA_BIN, {"EXPORT:" + other.path()});
    dos.go();
    ASSERT_EQ(dos.waitAll(), 1u);
    EXPECT_EQ(dos[0].exitCode(), 0) << dos[0].output;

    hold.release();
    ASSERT_EQ(copies.waitAll(), static_cast<std::size_t>(kCopies));
    EXPECT_EQ(copies[winner].exitCode(), 2) << copies[winner].output;
    EXPECT_FALSE(dirs[winner]->exists("ORVANE.BSY"));
}

// A run that is killed outright cannot remove its busy mark: the file stays
// and keeps every later run out, as it keeps the processor out, and the
// busy message says that the run that left it is gone. The OS/2 build's
// lock dies with the process.
TEST(ReliabilityConcurrency, AKilledRunLeavesItsMarkButNotItsLock) {
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        SCOPED_TRACE(bin);
        TempDir proc, cwd, sem;
        holdingDirectory(proc);
        LogHold hold(cwd);
        Copies held(withoutSlash(sem.path()), withoutSlash(cwd.path()));
        held.start(bin, {"IMPORT:" + proc.path()});
        held.go();
        // The mark is made, then its lines are written: a kill in between
        // would leave a mark that names no run.
        ASSERT_TRUE(eventually([&] {
            return proc.exists("ORVANE.BSY") && proc.readText("ORVANE.BSY").find("boot ") != std::string::npos;
        }));
        if (std::string(bin) == ZUTRA2_BIN) {
            // The lock is held: a zutra2 anywhere else is busy too.
            TempDir elsewhere;
            SetupBuilder().writeTo(elsewhere);
            auto r = runProgram(ZUTRA2_BIN, {"EXPORT:" + elsewhere.path()}, cwd.path(), sem.path());
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.output.find(kLockHeld), 0u) << r.output;
        }
        // The holder may still be on its way to the log; either way it is
        // inside its run.
        ::kill(held[0].pid, SIGKILL);
        ASSERT_EQ(held.waitAll(), 1u);
        EXPECT_EQ(held[0].signal(), SIGKILL);
        EXPECT_TRUE(proc.exists("ORVANE.BSY")) << "the killed run's mark stays";

        auto blocked = runProgram(bin, {"EXPORT:" + proc.path()}, cwd.path(), sem.path());
        EXPECT_EQ(blocked.exitCode, 1);
        EXPECT_EQ(blocked.output.find("The busy mark " + proc.file("ORVANE.BSY") + " is still there.\n"), 0u)
            << blocked.output;
        EXPECT_NE(blocked.output.find("It was left by a ZUTRA run (process " +
                                      std::to_string(held[0].pid) + ") that no longer exists"),
                  std::string::npos)
            << blocked.output;
        EXPECT_TRUE(proc.exists("ORVANE.BSY")) << "a mark this run did not make is never removed";
        EXPECT_EQ(proc.readText("ORVANE.INI"), crlf("[Global options]\nColour=blue\n"));

        // Elsewhere the same build runs at once: no lock outlives its holder.
        TempDir elsewhere;
        SetupBuilder().writeTo(elsewhere);
        auto free = runProgram(bin, {"EXPORT:" + elsewhere.path()}, cwd.path(), sem.path());
        EXPECT_EQ(free.exitCode, 0) << free.output;

        // Once the sysop removes the stale mark, the directory is usable again.
        ::unlink(proc.file("ORVANE.BSY").c_str());
        auto again = runProgram(bin, {"EXPORT:" + proc.path()}, cwd.path(), sem.path());
        EXPECT_EQ(again.exitCode, 0) << again.output;
        EXPECT_FALSE(proc.exists("ORVANE.BSY"));
    }
}

namespace {

// The real files, changed by "another process" the moment the run has read
// SETUP.ORV for the first time: a new SETUP.ORV renamed over it (an import
// beside the run), the same file rewritten in place, or the busy mark made
// (the processor starting).
class ChangedWhileRead final : public platform::ForwardingFs {
public:
    enum class Change { Replaced, Rewritten, Marked };
    ChangedWhileRead(const TempDir& d, Change c) : ForwardingFs(platform::realFileSystem()), d_(d), change_(c) {}
    std::unique_ptr<platform::InFile> openRead(const std::string& path) override {
        auto in = ForwardingFs::openRead(path);
        after(path);
        return in;
    }
    std::optional<std::vector<std::uint8_t>> readHead(const std::string& path, std::size_t max) override {
        auto head = ForwardingFs::readHead(path, max);
        after(path);
        return head;
    }

private:
    void after(const std::string& path) {
        if (!done_ && path == d_.file("SETUP.ORV")) {
            done_ = true;
            Bytes setup = d_.read("SETUP.ORV");
            setup[15122] ^= 1;
            if (change_ == Change::Replaced) {
                d_.write("SETUP.NEW", setup);
                ::rename(d_.file("SETUP.NEW").c_str(), d_.file("SETUP.ORV").c_str());
            } else if (change_ == Change::Rewritten) {
                // In place, one byte longer: inode and time may stay, the size does not.
                setup.push_back(0);
                std::FILE* f = std::fopen(d_.file("SETUP.ORV").c_str(), "r+b");
                std::fwrite(setup.data(), 1, setup.size(), f);
                std::fclose(f);
            } else {
                d_.write("ORVANE.BSY", "the processor");
            }
        }
    }

    const TempDir& d_;
    Change change_;
    bool done_ = false;
};

}  // namespace

// A run that reads without the busy mark may read while another changes the
// files: at its end it finds out, says so and fails, instead of reporting a
// state that never existed.
TEST(ReliabilityConcurrency, AReadOnlyRunFindsFilesChangedWhileItRead) {
    using Change = ChangedWhileRead::Change;
    const char* const modes[] = {"CHECK:", "PLAN:", "VERIFY:"};
    struct Case {
        Change change;
        const char* says;
    } cases[] = {
        {Change::Replaced, "SETUP.ORV changed while this run read it"},
        {Change::Rewritten, "SETUP.ORV changed while this run read it"},
        {Change::Marked, "ORVANE.BSY appeared while this run read the directory"},
    };
    for (const char* mode : modes) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(mode) + " " + c.says);
            TempDir proc, cwd;
            prepareFullImport(proc, false);
            ChangedWhileRead fs(proc, c.change);
            Outcome o = runUnattended(fs, mode + proc.path(), cwd);
            EXPECT_EQ(o.code, shell::kExitFailed) << o.messages;
            EXPECT_NE(o.messages.find(c.says), std::string::npos) << o.messages;
        }
        // Nothing changed: the run ends as it always did.
        TempDir proc, cwd;
        prepareFullImport(proc, false);
        Outcome o = runUnattended(platform::realFileSystem(), mode + proc.path(), cwd);
        EXPECT_NE(o.code, shell::kExitFailed) << mode << o.messages;
        EXPECT_EQ(o.messages.find("while this run read"), std::string::npos) << o.messages;
    }
    // GET: too.
    TempDir proc, cwd;
    prepareFullImport(proc, false);
    ChangedWhileRead fs(proc, Change::Replaced);
    Outcome o = runUnattended(fs, {"GET:" + proc.path(), "Global options/Days to keep on hold"}, cwd);
    EXPECT_EQ(o.code, shell::kExitFailed) << o.messages;
    EXPECT_NE(o.messages.find("SETUP.ORV changed while this run read it"), std::string::npos) << o.messages;
}
