// SIGINT, SIGTERM and SIGHUP in the middle of an import: the files already
// replaced stay new, the one under way stays old, its temporaries and the
// busy mark go.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fixture.hpp"
#include "platform/fs.hpp"
#include "platform/signals.hpp"
#include "test_reliability_harness.hpp"
#include "test_reliability_processes.hpp"

using namespace fixture;
using namespace fixture::reliability;

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Runs body in a child process with the program's handlers installed;
// returns the signal that ended it (0 when it exited).
template <class F>
int inChild(F body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        platform::installTerminationHandlers();
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

}  // namespace

TEST(ReliabilitySignals, ATemporaryUnderWayIsRemoved) {
    for (int sig : kSignals) {
        TempDir d;
        int got = inChild([&] {
            auto out = platform::realFileSystem().createVia(d.file("FAREAS.TMP"), d.file("FAREAS.ORV"));
            auto idx = platform::realFileSystem().createReplacing(d.file("FAREAS.IDX"));
            if (!out || !idx || !out->write("data", 4) || !idx->write("index", 5)) ::_exit(3);
            ::raise(sig);
        });
        EXPECT_EQ(got, sig);
        EXPECT_TRUE(d.list().empty()) << d.list().front();
    }
}

TEST(ReliabilitySignals, TheTwoRenamesOfAPairAreNotCutApart) {
    for (int sig : kSignals) {
        TempDir d;
        int got = inChild([&] {
            platform::DeferTermination hold;
            ::raise(sig);
            // Still running: the signal waits for the end of the hold.
            d.write("SECOND.RENAME", "done");
        });
        EXPECT_EQ(got, sig);
        EXPECT_TRUE(d.exists("SECOND.RENAME"));
    }
}

// The import is held in its [Group] section: the first key there is one the
// section does not know, and the log it goes to is a FIFO that nobody reads.
// By then the record files whose sections come before [Group] in the import
// order are rebuilt, complete, under their temporary names; they go into
// place only with the rest of the run's files, at its end. A signal now
// leaves every file as it was, and no temporary.
TEST(ReliabilitySignals, AnImportEndedBySignalLeavesEveryFileCompleteAndNoMark) {
    for (int sig : kSignals) {
        SCOPED_TRACE(sig);
        TempDir proc, cwd, sem;
        prepareFullImport(proc, false);
        std::string ini = proc.readText("ORVANE.INI");
        auto at = ini.find("[Group]\r\n");
        ASSERT_NE(at, std::string::npos);
        ini.insert(at + 9, "Colour=blue\r\n");
        proc.write("ORVANE.INI", ini);
        const Files before = proc.files();

        ASSERT_EQ(::mkfifo(cwd.file("ZUTRA.LOG").c_str(), 0600), 0);
        Copies run(sem.path(), cwd.path());
        run.start(ZUTRA_BIN, {"IMPORT:" + proc.path()});
        run.go();
        // FAREAS.TMP: the fileecho areas, read before [Group], are complete.
        ASSERT_TRUE(eventually([&] { return proc.exists("FAREAS.TMP"); }));
        ::kill(run[0].pid, sig);
        ASSERT_EQ(run.waitAll(), 1u);
        EXPECT_EQ(run[0].signal(), sig) << run[0].output;

        Files after = proc.files();
        EXPECT_FALSE(after.count("ORVANE.BSY"));
        EXPECT_TRUE(after == before) << "every file as it was, nothing left behind";
    }
}
