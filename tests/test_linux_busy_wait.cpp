// A busy directory: the message says whose mark it is and advises removing
// it only when its maker can be gone; WAIT:<seconds> looks again every half
// second until the mark goes or the time is up.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "fixture.hpp"
#include "programs.hpp"
#include "shell/startup.hpp"

using namespace shell;
using fixture::SetupBuilder;
using fixture::TempDir;

namespace {

// Stands in for the time that passes: each pause is counted, and what
// another process would do meanwhile happens in it.
struct CountedPause final : platform::Pause {
    int pauses = 0;
    std::function<void(int)> meanwhile;  // told the number of the pause, from 1
    void wait(std::chrono::milliseconds time) override {
        EXPECT_EQ(time, std::chrono::milliseconds(500));
        ++pauses;
        if (meanwhile) meanwhile(pauses);
    }
};

struct WaitRun {
    TempDir cwd, proc, sem;
    platform::RecordingConsole console;
    platform::LinuxHostProbe probe;
    CountedPause pause;
    Services services{platform::realFileSystem(), console, probe, nullptr, nullptr, pause};

    int operator()(std::vector<std::string> args, setup::Build build = setup::Build::Dos) {
        ::setenv("ZUTRA_SEM32_DIR", sem.path().c_str(), 1);
        Environment env{std::move(args), std::nullopt, cwd.path().substr(0, cwd.path().size() - 1), false};
        int code = runProgram(env, services, build);
        ::unsetenv("ZUTRA_SEM32_DIR");
        return code;
    }
};

// The mark of a ZUTRA run with the given process id on this boot.
std::string zutraMark(pid_t pid) {
    FILE* f = std::fopen("/proc/sys/kernel/random/boot_id", "r");
    char id[64] = {};
    if (f) {
        if (!std::fgets(id, sizeof id, f)) id[0] = 0;
        std::fclose(f);
    }
    std::string b(id);
    while (!b.empty() && b.back() == '\n') b.pop_back();
    return "ZUTRA busy mark\npid " + std::to_string(pid) + "\nboot " + b + "\n";
}

// A process id that no process has: a child that has ended and been
// waited for.
pid_t goneProcess() {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

}  // namespace

TEST(BusyWait, TheMessageSaysWhoseMarkItIs) {
    const pid_t gone = goneProcess();
    struct Case {
        const char* what;
        std::string mark;
        std::string first;  // the message's first line
        bool advisesRemoving;
    } cases[] = {
        {"the processor's", "", "Orvane is busy.  Wait till it is finished before running ZUTRA.", true},
        {"a ZUTRA run at work", zutraMark(::getpid()),
         "Another ZUTRA run (process " + std::to_string(::getpid()) + ") is at work on this directory.", false},
        {"a ZUTRA run that is gone", zutraMark(gone), "The busy mark ", true},
        {"a ZUTRA run of an earlier boot", "ZUTRA busy mark\npid 1\nboot not-this-one\n", "The busy mark ", true},
    };
    for (const auto& c : cases) {
        for (const char* mode : {"EXPORT:", "CHECK:"}) {
            SCOPED_TRACE(std::string(c.what) + " " + mode);
            WaitRun run;
            SetupBuilder().writeTo(run.proc);
            run.proc.write("ORVANE.BSY", c.mark);
            EXPECT_EQ(run({mode + run.proc.path()}), kExitFailed);
            const std::string& said = run.console.diagnostics;
            EXPECT_TRUE(said.starts_with(c.first)) << said;
            EXPECT_NE(said.find(run.proc.file("ORVANE.BSY")), std::string::npos) << said;
            EXPECT_EQ(said.find("remove it") != std::string::npos, c.advisesRemoving) << said;
            EXPECT_EQ(run.proc.readText("ORVANE.BSY"), c.mark) << "never touched";
            EXPECT_EQ(run.pause.pauses, 0) << "without WAIT: no run waits";
        }
    }
}

TEST(BusyWait, WaitLooksEveryHalfSecondUntilTheMarkGoes) {
    struct Case {
        const char* mode;
        const char* wait;
        int removedAt;  // the pause in which the mark goes; 0: it stays
        int code;
        int pauses;
    } cases[] = {
        {"EXPORT:", "WAIT:2", 3, kExitOk, 3},
        {"IMPORT:", "wait:5", 1, kExitLogged, 1},  // the INI file has a bad key
        {"CHECK:", "WAIT:2", 4, kExitLogged, 4},
        {"PLAN:", "WAIT:1", 0, kExitFailed, 2},
        {"EXPORT:", "WAIT:2", 0, kExitFailed, 4},
        {"IMPORT:", "WAIT:0", 0, kExitFailed, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.wait + " removed at " + std::to_string(c.removedAt));
        WaitRun run;
        SetupBuilder().processorDefaults().writeTo(run.proc);
        run.proc.write("ORVANE.INI", fixture::crlf("[Global options]\nColour=blue\n"));
        run.proc.write("ORVANE.BSY", "");
        run.pause.meanwhile = [&](int n) {
            if (n == c.removedAt) ::unlink(run.proc.file("ORVANE.BSY").c_str());
        };
        EXPECT_EQ(run({c.wait, c.mode + run.proc.path()}), c.code) << run.console.messages;
        EXPECT_EQ(run.pause.pauses, c.pauses);
        const bool busy = run.console.diagnostics.find("Orvane is busy.") != std::string::npos;
        EXPECT_EQ(busy, c.removedAt == 0) << run.console.messages;
        EXPECT_EQ(run.proc.exists("ORVANE.BSY"), c.removedAt == 0) << "a run that went on leaves no mark";
        const bool said = run.console.messages.find("The busy mark is there: waiting up to ") != std::string::npos;
        EXPECT_EQ(said, c.pauses > 0) << run.console.messages;
    }
}

TEST(BusyWait, Zutra2WaitsForTheSystemWideLockWithoutHoldingItsMark) {
    WaitRun run;
    SetupBuilder().writeTo(run.proc);
    ::setenv("ZUTRA_SEM32_DIR", run.sem.path().c_str(), 1);
    auto other = std::make_unique<platform::NamedLock>();
    ASSERT_EQ(other->take(), platform::NamedLock::Result::Taken);
    run.pause.meanwhile = [&](int n) {
        // While it waits, its own mark is not in the way of others.
        EXPECT_FALSE(run.proc.exists("ORVANE.BSY"));
        if (n == 2) other.reset();
    };
    EXPECT_EQ(run({"WAIT:3", "EXPORT:" + run.proc.path()}, setup::Build::Os2), kExitOk) << run.console.messages;
    EXPECT_EQ(run.pause.pauses, 2);
    EXPECT_NE(run.console.messages.find("The system-wide lock is held: waiting up to 3 seconds"), std::string::npos)
        << run.console.messages;
    EXPECT_TRUE(run.proc.exists("ORVANE.INI"));
}

TEST(BusyWait, AWaitThatIsNoNumberOfSecondsIsRefused) {
    for (const char* wait : {"WAIT:", "WAIT:x", "WAIT:-1", "WAIT:1.5", "WAIT:86401", "WAIT:999999"}) {
        SCOPED_TRACE(wait);
        WaitRun run;
        SetupBuilder().writeTo(run.proc);
        EXPECT_EQ(run({wait, "EXPORT:" + run.proc.path()}), kExitFailed);
        EXPECT_NE(run.console.messages.find("WAIT: takes a number of seconds from 0 to 86400"), std::string::npos)
            << run.console.messages;
        EXPECT_FALSE(run.proc.exists("ORVANE.INI"));
        EXPECT_FALSE(run.proc.exists("ORVANE.BSY"));
    }
    EXPECT_EQ(waitTime("86400"), 86400u);
    EXPECT_EQ(waitTime("0"), 0u);
}

// The built program, waiting for real: a cron job started while the
// processor runs goes on once the processor has removed its mark.
TEST(BusyWait, TheProgramGoesOnWhenTheMarkIsRemovedWhileItWaits) {
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        SCOPED_TRACE(bin);
        fixture::ProgramDirs d;
        SetupBuilder().writeTo(d.proc);
        d.proc.write("ORVANE.BSY", "");
        std::thread processor([&] {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            ::unlink(d.proc.file("ORVANE.BSY").c_str());
        });
        auto r = d.run(bin, {"WAIT:20", "EXPORT:" + d.proc.path()});
        processor.join();
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("waiting up to 20 seconds"), std::string::npos) << r.output;
        EXPECT_TRUE(d.proc.exists("ORVANE.INI"));
        EXPECT_FALSE(d.proc.exists("ORVANE.BSY"));

        // A mark that stays: the busy message after the time is up.
        d.proc.write("ORVANE.BSY", "");
        auto stays = d.run(bin, {"QUIET", "WAIT:1", "CHECK:" + d.proc.path()});
        EXPECT_EQ(stays.exitCode, 1) << stays.output;
        EXPECT_EQ(stays.output.find("Orvane is busy."), 0u) << stays.output;
    }
}
