// CHECK:dir, the dry run of an import: the whole import runs, but on a copy
// of the files in memory; standard output gets what the log gets, and no
// file of the processor directory changes, not even its time stamps.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <sstream>
#include <sys/stat.h>

#include "fixture.hpp"
#include "programs.hpp"
#include "shell/startup.hpp"

using namespace fixture;

namespace {

// A processor directory with two fileecho areas and an INI file that has a
// bad key in a section that goes on, one in a section that blocks the setup
// write-back, a record rejected in the middle of its section and one at the
// very end of the file.
struct Directory {
    TempDir cwd, proc, sem;
    Directory() {
        SetupBuilder().processorDefaults().numberOfSystems(1).writeTo(proc);
        RecordBuilder a(kFileEchoLayout, 249);
        a.add().set("Tag", "ALPHA").add().set("Tag", "BETA").set("Sequence", 1);
        a.writeTo(proc, "FAREAS", fileEchoIndex(a, {0, 1}));
        proc.write("ORVANE.INI", crlf("[Pathnames]\n"
                                      "Bogus path=/x\n"
                                      "[Global options]\n"
                                      "Days to keep on hold=14\n"
                                      "Colour=blue\n"
                                      "; a comment line counts too\n"
                                      "[File echo]\n"
                                      "Tag=ALPHA\n"
                                      "Bogus=1\n"
                                      "Tag=BETA\n"
                                      "Tag=GAMMA\n"
                                      "Nope=2\n"));
    }
    ProgramResult run(const char* bin, const std::string& what) {
        return fixture::runProgram(bin, {what + proc.path()}, cwd.path(), sem.path());
    }
};

}  // namespace

TEST(LinuxCheck, ReportsWhatAnImportLogsAndChangesNothing) {
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        SCOPED_TRACE(bin);
        Directory dry, real;
        backdate(dry.proc);
        const Snapshot before = snapshot(dry.proc);

        auto check = dry.run(bin, "CHECK:");
        EXPECT_EQ(check.exitCode, 2) << check.output;
        EXPECT_EQ(snapshot(dry.proc), before) << check.output;

        auto import = real.run(bin, "IMPORT:");
        ASSERT_EQ(import.exitCode, 2) << import.output;
        const auto logged = linesOf(fixture::logEntries(real.cwd.readText("ZUTRA.LOG")));
        ASSERT_EQ(logged, (std::vector<std::string>{
                              "ERROR: Bad key: Bogus path , in line 2",
                              "ERROR: Bad key: Colour , in line 5",
                              "ERROR: Bad key: Bogus , in line 9",
                              "SERIOUS ERROR: Record not written! -> ALPHA",
                              "ERROR: Bad key: Nope , in line 12",
                              "SERIOUS ERROR: Record not written! -> GAMMA",
                              "SERIOUS ERROR: Record not written! -> Main configuration              ",
                          }));

        // Standard output: the same entries, in the same order, after the
        // line they name as compilers write it; records with the line
        // before which they end.
        const std::string ini = dry.proc.file("ORVANE.INI");
        std::vector<std::string> shown;
        for (const auto& l : linesOf(check.output))
            if (l.find("ERROR: ") != std::string::npos) shown.push_back(l);
        EXPECT_EQ(shown, (std::vector<std::string>{
                             ini + ":2: " + logged[0],
                             ini + ":5: " + logged[1],
                             ini + ":9: " + logged[2],
                             ini + ":10: " + logged[3] + " (the record ends before line 10)",
                             ini + ":12: " + logged[4],
                             logged[5] + " (the record ends at the end of the file)",
                             logged[6],
                         }))
            << check.output;
        // A dry run shows what an import would log and leaves the log alone.
        EXPECT_FALSE(dry.cwd.exists("ZUTRA.LOG"));
        EXPECT_NE(
            check.output.find(": 7 log entries (see above); an import would write FAREAS.BDX FAREAS.BRV "
                              "FAREAS.IDX FAREAS.ORV. Nothing was changed.\n"),
            std::string::npos)
            << check.output;
    }
}

namespace {

struct Started {
    TempDir cwd, proc;
    platform::RecordingConsole console;
    platform::LinuxHostProbe probe;
    shell::Services services{platform::realFileSystem(), console, probe};

    int operator()(std::vector<std::string> args) {
        shell::Environment env{std::move(args), std::nullopt, cwd.path().substr(0, cwd.path().size() - 1),
                               false};
        return shell::runProgram(env, services, setup::Build::Dos);
    }
};

}  // namespace

TEST(LinuxCheck, CleanFileAndQuiet) {
    Started run;
    SetupBuilder().processorDefaults().writeTo(run.proc);
    ASSERT_EQ(run({"EXPORT:" + run.proc.path()}), shell::kExitOk);
    backdate(run.proc);
    const Snapshot before = snapshot(run.proc);

    run.console.messages.clear();
    EXPECT_EQ(run({"CHECK:" + run.proc.path()}), shell::kExitOk);
    EXPECT_EQ(run.console.messages, "Orvane directory confirmed...\n" + run.proc.file("ORVANE.INI") +
                                        " is clean; an import would write ALLFILES.IDX ALLFILES.ORV AREAS.IDX "
                                        "AREAS.ORV FAREAS.IDX FAREAS.ORV GRPFILE.IDX GRPFILE.ORV HATCH.IDX "
                                        "HATCH.ORV MGICFILE.IDX MGICFILE.ORV NEWFILES.IDX NEWFILES.ORV "
                                        "NODEFILE.IDX NODEFILE.ORV REPORTS.IDX REPORTS.ORV. Nothing was "
                                        "changed.\nOS: DOS\n");
    run.console.messages.clear();
    EXPECT_EQ(run({"CHECK:" + run.proc.path(), "QUIET"}), shell::kExitOk);
    EXPECT_EQ(run.console.messages, "");
    EXPECT_EQ(snapshot(run.proc), before);
    EXPECT_FALSE(run.cwd.exists("ZUTRA.LOG"));
}

TEST(LinuxCheck, StopsWhereAnImportStops) {
    struct Case {
        const char* what;
        bool setup, ini, busy;
        const char* message;
    } cases[] = {
        {"no INI file", true, false, false, "Could not open "},
        {"busy", true, true, true, "Orvane is busy."},
        {"no setup record", false, true, false, "Could not find Orvane configuration files."},
    };
    for (const auto& c : cases) {
        Started run;
        if (c.setup) SetupBuilder().processorDefaults().writeTo(run.proc);
        if (c.ini) run.proc.write("ORVANE.INI", crlf("[Global options]\nColour=blue\n"));
        if (c.busy) run.proc.write("ORVANE.BSY", "");
        backdate(run.proc);
        const Snapshot before = snapshot(run.proc);
        EXPECT_EQ(run({"CHECK:" + run.proc.path()}), shell::kExitFailed) << c.what;
        EXPECT_NE(run.console.messages.find(c.message), std::string::npos) << c.what << run.console.messages;
        EXPECT_EQ(snapshot(run.proc), before) << c.what;
        EXPECT_FALSE(run.cwd.exists("ZUTRA.LOG")) << c.what;
    }
}

// Records that begin with the same record-start value (in any letter case)
// are both imported, but no path of GET:, SET: or LIST: tells them apart:
// each after the first is a warning on its line. A value another file's
// records have, and a section the import does not read (a second header),
// are no such warning.
TEST(LinuxCheck, WarnsOfRecordsThatNoPathTellsApart) {
    Started run;
    SetupBuilder().processorDefaults().writeTo(run.proc);
    run.proc.write("ORVANE.INI", crlf("[File echo]\n"
                                      "Tag=\"ALPHA\"\n"
                                      "Tag=\"BETA\"\n"
                                      "Tag=\"alpha\"\n"
                                      "[Hatch]\n"
                                      "Name=\"ALPHA\"\n"
                                      "Name=\"BETA\"\n"
                                      "[Allfiles list]\n"
                                      "Tag=\"LIST\"\n"
                                      "Tag=\"LIST\"\n"
                                      "Tag=\"OTHER\"\n"
                                      "[File echo]\n"
                                      "Tag=\"BETA\"\n"));
    backdate(run.proc);
    const Snapshot before = snapshot(run.proc);
    EXPECT_EQ(run({"CHECK:" + run.proc.path()}), shell::kExitLogged);
    const std::string ini = run.proc.file("ORVANE.INI");
    std::vector<std::string> warnings;
    for (const auto& l : linesOf(run.console.messages))
        if (l.find("warning: ") != std::string::npos) warnings.push_back(l);
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            ini + ":4: warning: \"Tag=\"alpha\"\" starts a record of [File echo] as line 2 does: no "
                                  "path of GET:, SET: or LIST: tells the two apart",
                            ini + ":10: warning: \"Tag=\"LIST\"\" starts a record of [Allfiles list] as line 9 does: "
                                  "no path of GET:, SET: or LIST: tells the two apart",
                        }))
        << run.console.messages;
    EXPECT_NE(run.console.messages.find(": 2 records named as another (see above)"), std::string::npos)
        << run.console.messages;
    EXPECT_EQ(snapshot(run.proc), before);
}
