// Start-up: the command line, where the processor directory comes from, the
// busy protocol, the setup record's gate and the host environment.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fixture.hpp"
#include "platform/busy.hpp"
#include "shell/startup.hpp"

using namespace shell;
using fixture::SetupBuilder;
using fixture::TempDir;
using setup::RunMode;

// Because later words are examined first, an earlier one overrides them: IMPORT:DIRA before
// EXPORT:DIRB gives an import from DIRA. Letter case does not matter, but the word must match in
// full, so PRETTYX and an EXPORT without its colon have no effect, and unknown words are passed
// over. PRETTY sets the key width to 25.
TEST(CommandLine, ExaminedLastToFirst) {
    struct Case {
        std::vector<std::string> args;
        RunMode mode;
        int width;
        std::string dir;
    } cases[] = {
        {{"pretty"}, RunMode::Interactive, 25, ""},
        {{"PRETTYX"}, RunMode::Interactive, 0, ""},
        {{"export:D:\\X"}, RunMode::Export, 0, "D:\\X"},
        {{"EXPORT"}, RunMode::Interactive, 0, ""},
        {{"IMPORT:DIRA", "EXPORT:DIRB"}, RunMode::Import, 0, "DIRA"},
        {{"Import:/fido", "Pretty", "junk"}, RunMode::Import, 25, "/fido"},
        {{"EXPORT:"}, RunMode::Export, 0, ""},
    };
    for (const auto& c : cases) {
        CommandLine cl = parseCommandLine(c.args);
        EXPECT_EQ(cl.mode, c.mode) << c.args[0];
        EXPECT_EQ(cl.keyWidth, c.width) << c.args[0];
        EXPECT_EQ(cl.dir, c.dir) << c.args[0];
    }
}

// The order is the environment, then ORVANE.EXE in the current directory, then the command line. A
// result ends in a separator, which is added when absent; an empty directory on the command line
// therefore becomes "/". No value means that none of the three sources gave a directory.
TEST(ProcessorDirectory, Precedence) {
    CommandLine exportB{RunMode::Export, 0, "/dirb"};
    CommandLine interactive{};
    struct Case {
        std::optional<std::string> env;
        // Whether ORVANE.EXE is in the current directory; the function is told this and needs no
        // real file.
        bool exe;
        CommandLine cl;
        std::optional<std::string> want;
    } cases[] = {
        {"/fido", true, exportB, "/fido/"},     // the environment wins
        {"/fido/", false, exportB, "/fido/"},   // an ending separator stays single
        {std::nullopt, true, exportB, "/cwd/"}, // ORVANE.EXE in the current directory
        {std::nullopt, false, exportB, "/dirb/"},
        {std::nullopt, false, CommandLine{RunMode::Import, 0, ""}, "/"},
        {std::nullopt, false, interactive, std::nullopt},  // would have to ask
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseDirectory(c.env, c.exe, "/cwd", c.cl), c.want) << c.cl.dir;
}

TEST(HostDetection, Precedence) {
    using platform::Host;
    // Rows where more than one host could match fix the order of the checks. The first answer has
    // its boundary between 9, which is still DOS, and 10, which is OS/2. The DESQview row and the
    // standard Windows row share a second answer of 0x0000 and differ in the last, 0x01 against
    // 0xFF.
    struct Case {
        platform::HostAnswers a;
        Host want;
    } cases[] = {
        {{5, 0x4680, 0x00, 0xFF}, Host::Dos},
        {{20, 0x0000, 0x03, 0x00}, Host::Os2Dos},      // OS/2 beats everything
        {{5, 0x0000, 0x03, 0x01}, Host::DesqView},     // then DESQview
        {{5, 0x4680, 0x03, 0xFF}, Host::Windows386},   // enhanced mode
        {{5, 0x0000, 0x00, 0xFF}, Host::WindowsStd},
        {{5, 0x4680, 0x80, 0xFF}, Host::Dos},          // 00h, 01h, 80h, FFh are no Windows
        {{5, 0x4680, 0x01, 0xFF}, Host::Dos},
        {{5, 0x4680, 0xFF, 0xFF}, Host::Dos},
        {{9, 0x4680, 0x00, 0xFF}, Host::Dos},
        {{10, 0x4680, 0x00, 0xFF}, Host::Os2Dos},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::detectHost(c.a), c.want);
    // The probe used on Linux has to give answers that come out as DOS, because the messages
    // expected in the start-up tests end in "OS: DOS".
    EXPECT_EQ(platform::detectHost(platform::LinuxHostProbe().ask()), Host::Dos);
    EXPECT_STREQ(platform::hostName(Host::Windows386), "Windows 386");
}

namespace {

// One start-up in two temporary directories, one as current directory and one for the processor.
// The members are initialised in the order they are declared, so console and probe must stay above
// services, which is built from them. An object can be run several times; the console then keeps
// adding to its messages until a test clears them.
struct StartRun {
    TempDir cwd, proc;
    platform::RecordingConsole console;
    platform::LinuxHostProbe probe;
    Services services{platform::realFileSystem(), console, probe};

    int operator()(std::vector<std::string> args, setup::Build build = setup::Build::Dos,
                   std::optional<std::string> orvane = std::nullopt) {
        // TempDir paths end in a separator, while the current directory is passed without one, so
        // the last character is cut off.
        Environment env{std::move(args), std::move(orvane), cwd.path().substr(0, cwd.path().size() - 1), false};
        return runProgram(env, services, build);
    }
    std::string exportArg() const { return "EXPORT:" + proc.path(); }
};

}  // namespace

TEST(StartUp, ForeignBusyMarkIsKept) {
    StartRun run;
    SetupBuilder().writeTo(run.proc);
    // The mark is there before the run starts, so it counts as one that Orvane made, even though
    // the file is empty.
    run.proc.write("ORVANE.BSY", "");
    EXPECT_EQ(run({run.exportArg()}), kExitFailed);
    const std::string busy = "Orvane is busy.  Wait till it is finished before running ZUTRA.\n"
                             "The busy mark is " + run.proc.file("ORVANE.BSY") + "; Orvane made it.\n"
                             "If Orvane is not running, a run of it that crashed left the mark behind: "
                             "remove it by hand.\n"
                             "WAIT:<seconds> waits up to that long for it to go.\n";
    // The list of messages holds both output streams, diagnostics only what went to standard
    // error. No "directory confirmed" line appears, so the run stops at the mark before it gets
    // that far.
    EXPECT_EQ(run.console.messages, busy + "OS: DOS\n");
    EXPECT_EQ(run.console.diagnostics, busy) << "the busy message goes to standard error, the OS line does not";
    // A run may remove only a mark it made itself; deleting this one would let a second program in
    // while Orvane is still working.
    EXPECT_TRUE(run.proc.exists("ORVANE.BSY"));
    EXPECT_FALSE(run.proc.exists("ORVANE.INI"));
}

TEST(StartUp, OwnBusyMarkIsRemoved) {
    StartRun run;
    SetupBuilder().writeTo(run.proc);
    EXPECT_EQ(run({run.exportArg()}), kExitOk);
    // The run's own mark must be gone once it ends, or the next start would find the directory
    // busy.
    EXPECT_FALSE(run.proc.exists("ORVANE.BSY"));
    EXPECT_TRUE(run.proc.exists("ORVANE.INI"));
    // The size in the message is checked against the file on disk, read back after the run.
    EXPECT_EQ(run.console.messages, "Orvane directory confirmed...\nExport finished: " + run.proc.file("ORVANE.INI") +
                                        ", " + std::to_string(run.proc.read("ORVANE.INI").size()) +
                                        " bytes\nOS: DOS\n");
    EXPECT_EQ(run.console.diagnostics, "");
}

TEST(StartUp, Os2BuildHoldsTheSystemWideLock) {
    // The lock file goes into a directory of its own, so a lock held elsewhere on the machine
    // cannot affect the result.
    TempDir semDir;
    ::setenv("ZUTRA_SEM32_DIR", semDir.path().c_str(), 1);
    StartRun run;
    SetupBuilder().writeTo(run.proc);
    {
        // The inner block sets how long the lock is held: it is released when other goes out of
        // scope, and the run after the block can then succeed.
        platform::NamedLock other;  // another copy holds the name
        // Without the lock in hand the refusal expected next would prove nothing, hence the hard
        // stop.
        ASSERT_EQ(other.take(), platform::NamedLock::Result::Taken);
        EXPECT_EQ(run({run.exportArg()}, setup::Build::Os2), kExitFailed);
        EXPECT_EQ(run.console.messages,
                  "Another zutra2 run holds the system-wide lock on " + semDir.file("SEM32.ORVANE.BSY") + ".\n"
                  "The system releases the lock when that run ends, however it ends.\n"
                  "WAIT:<seconds> waits up to that long for it to go.\n")
            << "the OS/2 build writes no OS line";
        // This build makes its flag file as well as taking the lock, so a run refused by the lock
        // still has to clean up the file.
        EXPECT_FALSE(run.proc.exists("ORVANE.BSY")) << "its own flag file is removed";
    }
    // The console still holds the text of the refused run, which would spoil the check on how the
    // messages start.
    run.console.messages.clear();
    EXPECT_EQ(run({run.exportArg()}, setup::Build::Os2), kExitOk);
    EXPECT_TRUE(run.console.messages.starts_with("Orvane directory confirmed...\nExport finished: "))
        << run.console.messages;
    ::unsetenv("ZUTRA_SEM32_DIR");
}

// Three gates are tried in turn: the file must exist, have the right length and carry the right
// version. The "directory confirmed" line appears in every case but the first, so it depends on
// the file being found and not on its content.
TEST(StartUp, SetupRecordGate) {
    struct Case {
        const char* what;
        // No value means that SETUP.ORV is not written at all. In the last row 0x0105 carries the
        // 5 in its low byte and the 1 in its high byte.
        std::optional<fixture::Bytes> setup;
        std::string messages;
    } cases[] = {
        {"missing", std::nullopt,
         "Could not find Orvane configuration files. Aborting.\n"
         "This is where I looked for SETUP.ORV: %DIR%\nOS: DOS\n"},
        {"short", fixture::Bytes(1000, 0),
         "Orvane directory confirmed...\n"
         "SETUP.ORV is 1000 bytes long, but a setup record of this version has 17884 bytes. "
         "Aborting.\nOS: DOS\n"},
        {"build 21", SetupBuilder().version(5, 21).bytes(),
         "Orvane directory confirmed...\nIncorrect version of SETUP.ORV.  Aborting.\nOS: DOS\n"},
        {"version 5.01", SetupBuilder().version(0x0105, 20).bytes(),
         "Orvane directory confirmed...\nIncorrect version of SETUP.ORV.  Aborting.\nOS: DOS\n"},
    };
    for (const auto& c : cases) {
        StartRun run;
        if (c.setup) run.proc.write("SETUP.ORV", *c.setup);
        EXPECT_EQ(run({run.exportArg()}), kExitFailed) << c.what;
        std::string want = c.messages;
        // The directory is not known until the run object exists, so the table holds the five
        // characters %DIR% and the real path replaces them here.
        if (auto p = want.find("%DIR%"); p != std::string::npos) want.replace(p, 5, run.proc.path());
        EXPECT_EQ(run.console.messages, want) << c.what;
        EXPECT_FALSE(run.proc.exists("ORVANE.INI")) << c.what;
        // A refusal after the directory was confirmed must also leave no busy mark behind.
        EXPECT_FALSE(run.proc.exists("ORVANE.BSY")) << c.what;
    }
}

TEST(StartUp, DirectoryFromEnvironmentAndExe) {
    StartRun run;
    SetupBuilder().writeTo(run.proc);
    // $ORVANE alone names the directory; with the same one on the command
    // line as well, nothing changes.
    EXPECT_EQ(run({"EXPORT:"}, setup::Build::Dos, run.proc.path().substr(0, run.proc.path().size() - 1)), kExitOk);
    // An empty directory after EXPORT: would mean "/", so finding the INI file here proves that
    // the environment was used.
    EXPECT_TRUE(run.proc.exists("ORVANE.INI"));
    EXPECT_EQ(run({"EXPORT:" + run.proc.path()}, setup::Build::Dos, run.proc.path().substr(0, run.proc.path().size() - 1)),
              kExitOk);
    // ORVANE.EXE in the current directory makes it the processor directory.
    StartRun here;
    SetupBuilder().writeTo(here.cwd);
    // What matters is that a file of this name exists; two bytes are enough.
    here.cwd.write("ORVANE.EXE", "MZ");
    // The directory on the command line does not exist, so the run can succeed only if the current
    // directory takes precedence over it.
    EXPECT_EQ(here({"EXPORT:/nonexistent"}), kExitOk);
    EXPECT_TRUE(here.cwd.exists("ORVANE.INI"));
}

TEST(StartUp, RefusesWhatDoesNotFit) {
    StartRun run;
    // The slash and 80 letters make 81 characters, and the separator added at the end makes the 82
    // that the message reports. The limit of 79 thus applies to the completed path.
    std::string longDir = "/" + std::string(80, 'd');
    EXPECT_EQ(run({"EXPORT:" + longDir}), kExitFailed);
    EXPECT_NE(run.console.messages.find("is 82 characters long; at most 79"), std::string::npos)
        << run.console.messages;

    StartRun noTerminal;
    // PRETTY sets the key width but picks no mode, so the run stays interactive and cannot go on
    // without a terminal.
    EXPECT_EQ(noTerminal({"PRETTY"}), kExitFailed);
    const std::string& why = noTerminal.console.diagnostics;
    EXPECT_NE(why.find("needs a terminal"), std::string::npos);
    // Every way to run it without one.
    for (const char* word : {"EXPORT:", "IMPORT:", "CHECK:", "PLAN:", "VERIFY:", "PRETTY", "QUIET", "--help"})
        EXPECT_NE(why.find(word), std::string::npos) << word;
    // The two texts being equal also shows that no OS line follows this refusal.
    EXPECT_EQ(noTerminal.console.messages, why) << "all of it goes to standard error";
}

// An unattended run ends with one line that says how it went, before the
// OS line; QUIET keeps it off.
TEST(StartUp, UnattendedRunsEndWithTheirResult) {
    StartRun run;
    // The example is copied into the temporary directory, since the imports below may rewrite the
    // record files. Binary mode keeps the bytes as they are.
    for (const auto& e : std::filesystem::directory_iterator(ZUTRA_EXAMPLE)) {
        std::ifstream in(e.path(), std::ios::binary);
        run.proc.write(e.path().filename().string(), fixture::Bytes(std::istreambuf_iterator<char>(in), {}));
    }
    // The log is kept in the current directory, not in the processor directory.
    const std::string log = run.cwd.file("ZUTRA.LOG");
    EXPECT_EQ(run({run.exportArg()}), kExitOk);
    // Built after the run, because the size is not known before the file exists.
    std::string exported = "Export finished: " + run.proc.file("ORVANE.INI") + ", " +
                           std::to_string(run.proc.read("ORVANE.INI").size()) + " bytes\n";
    EXPECT_TRUE(run.console.messages.ends_with(exported + "OS: DOS\n")) << run.console.messages;

    // Everything comes back as it is: SETUP.ORV and the nine record files,
    // in the order the import read them, are left alone.
    run.console.messages.clear();
    // The INI file is the one just exported, so nothing differs and no record file needs to be
    // written.
    EXPECT_EQ(run({"IMPORT:" + run.proc.path()}), kExitOk);
    EXPECT_TRUE(run.console.messages.ends_with(
        "Import finished: no change, SETUP.ORV and 9 record files (AREAS, FAREAS, HATCH, MGICFILE, GRPFILE, "
        "REPORTS, NEWFILES, ALLFILES, NODEFILE) unchanged; 0 entries in " + log + "\nOS: DOS\n"))
        << run.console.messages;

    // The cases share one directory and run in order, so each starts from the files the one before
    // left. The expected counts are 2, 1 and 0 although the same log is named each time: the
    // number covers the current import only.
    struct Case {
        const char* what;
        std::string ini;  // empty: no INI file
        std::vector<std::string> extra;
        std::string last;  // the line before OS:, or "" for none
    } cases[] = {
        {"two bad keys", "[Network addresses]\r\nMain=2:280/1\r\nColour=3\r\nShade=4\r\n", {},
         "Import finished: SETUP.ORV rebuilt; 2 entries in " + log + "\n"},
        {"only a bad key: nothing to write back", "[Pathnames]\r\nColour=3\r\n", {},
         "Import finished: nothing rebuilt; 1 entry in " + log + "\n"},
        {"no INI file", "", {}, "Import failed: nothing rebuilt; 0 entries in " + log + "\n"},
        {"QUIET", "[Network addresses]\r\nColour=3\r\n", {"QUIET"}, ""},
    };
    for (const Case& c : cases) {
        run.console.messages.clear();
        // Takes away the INI file of the case before; otherwise the case without one would read an
        // old file.
        std::filesystem::remove(run.proc.file("ORVANE.INI"));
        if (!c.ini.empty()) run.proc.write("ORVANE.INI", c.ini);
        std::vector<std::string> args = c.extra;
        args.push_back("IMPORT:" + run.proc.path());
        run(args);
        // QUIET drops the OS line along with the result line, so want is empty for that case and
        // the ends_with check passes on any text.
        std::string want = c.last + (c.extra.empty() ? "OS: DOS\n" : "");
        EXPECT_TRUE(run.console.messages.ends_with(want)) << c.what << ": " << run.console.messages;
        // This is the check that counts for QUIET: no result line may appear anywhere in the
        // messages.
        if (c.last.empty()) {
            EXPECT_EQ(run.console.messages.find("Import "), std::string::npos) << c.what;
        }
    }
}

// A file that cannot be written is named with the reason the system gave.
TEST(StartUp, AFailedWriteSaysWhy) {
    StartRun run;
    for (const auto& e : std::filesystem::directory_iterator(ZUTRA_EXAMPLE)) {
        std::ifstream in(e.path(), std::ios::binary);
        run.proc.write(e.path().filename().string(), fixture::Bytes(std::istreambuf_iterator<char>(in), {}));
    }
    // The INI file must come from a good export, so that the edit below is the single difference
    // the import finds.
    ASSERT_EQ(run({run.exportArg()}), kExitOk);
    // An edit of a hatch entry, so that the import must write the hatch file.
    std::string ini = run.proc.readText("ORVANE.INI");
    const std::string weekly = "Desc=\"fsxnet nodelist, weekly\"";
    // If the example no longer had this text, find would give npos and the replace after it would
    // throw.
    ASSERT_NE(ini.find(weekly), std::string::npos);
    ini.replace(ini.find(weekly), weekly.size(), "Desc=\"fsxnet nodelist, daily\"");
    run.proc.write("ORVANE.INI", ini);
    // The hatch file's temporary cannot be made: a folder holds its name.
    std::filesystem::create_directory(run.proc.file("HATCH.TMP"));
    run.console.messages.clear();
    EXPECT_EQ(run({"IMPORT:" + run.proc.path()}), kExitFailed);
    // The message names the temporary file, the system's reason and both files of the pair, data
    // and index, that keep their old content.
    EXPECT_NE(run.console.diagnostics.find("Could not write " + run.proc.file("HATCH.TMP") + ": Is a directory; " +
                                           run.proc.file("HATCH.ORV") + " and " + run.proc.file("HATCH.IDX") +
                                           " are left as they were.\n"),
              std::string::npos)
        << run.console.diagnostics;
    // The files of one run stand together: none of the others goes into place.
    EXPECT_NE(run.console.diagnostics.find("every file of this import is left as it was."), std::string::npos)
        << run.console.diagnostics;
    // The count is 8, against 9 in an import without edits: the hatch file is reported separately
    // as the one that failed.
    EXPECT_NE(run.console.messages.find("Import failed: nothing rebuilt, SETUP.ORV and 8 record files"),
              std::string::npos)
        << run.console.messages;
}

// A setting counts if it is a plain whole number from 1 to 64. Others, such as 0, 65, "2x", " 2"
// or one too large for the type, are treated as if unset. The number of processors then decides,
// held between 1 and 8: 0 gives 1, 6 gives 6, 200 gives 8. The limit of 8 does not apply to a
// valid setting, so "12" gives 12.
TEST(StartUp, ThreadsFromTheSettingOrTheProcessors) {
    struct Case {
        const char* setting;
        unsigned processors, threads;
    } cases[] = {
        {nullptr, 6, 6}, {"", 6, 6},    {"1", 6, 1},    {"3", 1, 3},   {"64", 6, 64}, {"65", 6, 6},
        {"0", 6, 6},     {"-2", 6, 6},  {"2x", 6, 6},   {" 2", 6, 6},  {nullptr, 0, 1}, {nullptr, 200, 8},
        {"99999999999999999999", 4, 4}, {"12", 200, 12}, {nullptr, 8, 8}, {nullptr, 9, 8},
    };
    // An unset value is a null pointer, which must not be streamed as text, so the message prints
    // "(unset)" in its place.
    for (const Case& c : cases)
        EXPECT_EQ(shell::threadsFor(c.setting, c.processors), c.threads)
            << (c.setting ? c.setting : "(unset)") << " with " << c.processors;
}
