// What a sysop on Linux expects beyond the DOS-style command line: --help,
// --version, QUIET, and an install into a prefix with the manual page.
#include <gtest/gtest.h>

#include <cstring>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "fixture.hpp"
#include "programs.hpp"
#include "shell/startup.hpp"

using namespace shell;
using fixture::SetupBuilder;
using fixture::TempDir;
using setup::RunMode;

namespace {

// Only one trailing separator goes, and the root keeps its own: "/tmp/x/" becomes "/tmp/x", while
// "/" stays "/" because of the size test. An empty string passes through, since the size is tested
// before back() is called.
std::string withoutSlash(std::string p) {
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// Runs the program inside the test process, with the real file system but a recorded console. Each
// object brings its own empty current directory (cwd) and directory to work on (proc), so a test
// can list both afterwards and see what a run left behind.
struct Started {
    TempDir cwd, proc;
    platform::RecordingConsole console;
    platform::LinuxHostProbe probe;
    // Built from console and probe, so it must be declared after them: members are initialised in
    // the order of their declaration. Runs write to this very console, which is why tests read
    // their output from it.
    Services services{platform::realFileSystem(), console, probe};

    int operator()(std::vector<std::string> args, setup::Build build = setup::Build::Dos) {
        // The directory ends in a slash, and substr drops that last character before it is handed
        // over as the current directory. The nullopt stands for ORVANE not being set, so the
        // directory in args is the one that counts here.
        Environment env{std::move(args), std::nullopt, cwd.path().substr(0, cwd.path().size() - 1), false};
        return runProgram(env, services, build);
    }
};

// Whether the 64-bit ELF program at path still has its symbol table
// (.symtab), which strip removes; nullopt if it is no such program.
std::optional<bool> hasSymbolTable(const std::string& path) {
    // A file that cannot be opened gives an empty string, which the size test below turns into
    // nullopt; a missing program is thus never reported as a stripped one.
    std::ifstream in(path, std::ios::binary);
    const std::string elf{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Elf64_Ehdr eh;
    if (elf.size() < sizeof eh) return std::nullopt;
    // The header is copied out rather than read through a cast pointer, because the string's bytes
    // carry no promise of the alignment that Elf64_Ehdr needs. The size test before it keeps the
    // copy within the string.
    std::memcpy(&eh, elf.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return std::nullopt;
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh;
        // Section header i lies i entries after the start of the table. The step is the entry size
        // the file states, not sizeof sh: with a table at 1000 and entries of 64 bytes, header 2
        // is at 1128.
        const std::size_t at = eh.e_shoff + std::size_t{i} * eh.e_shentsize;
        // A table that runs past the end of the file gives nullopt, not false, so a truncated
        // program does not pass for a stripped one.
        if (at + sizeof sh > elf.size()) return std::nullopt;
        std::memcpy(&sh, elf.data() + at, sizeof sh);
        // The type is compared, not the name, so the string table need not be read. The dynamic
        // symbols have a type of their own, SHT_DYNSYM; they stay after strip and do not count
        // here.
        if (sh.sh_type == SHT_SYMTAB) return true;
    }
    return false;
}

}  // namespace

TEST(LinuxCommandLine, NewArgumentsInTheOldOrder) {
    // What one command line must parse to. A dry run is not a mode of its own: CHECK: is Import
    // with DryRun::Check and VERIFY: is Export with DryRun::Verify. The help and version flags
    // stand beside the mode, so "EXPORT:/b -h" still carries Export and /b, and it is left to the
    // run to let help win.
    struct Case {
        std::vector<std::string> args;
        RunMode mode;
        DryRun dry;
        std::string dir;
        bool quiet, help, version;
    } cases[] = {
        {{"check:/fido"}, RunMode::Import, DryRun::Check, "/fido", false, false, false},
        {{"VERIFY:/fido"}, RunMode::Export, DryRun::Verify, "/fido", false, false, false},
        // The leftmost mode argument decides, dry or not.
        {{"CHECK:/a", "IMPORT:/b"}, RunMode::Import, DryRun::Check, "/a", false, false, false},
        {{"IMPORT:/b", "VERIFY:/a"}, RunMode::Import, DryRun::None, "/b", false, false, false},
        {{"EXPORT:/b", "quiet"}, RunMode::Export, DryRun::None, "/b", true, false, false},
        {{"-q", "IMPORT:/b"}, RunMode::Import, DryRun::None, "/b", true, false, false},
        {{"--help"}, RunMode::Interactive, DryRun::None, "", false, true, false},
        {{"EXPORT:/b", "-h"}, RunMode::Export, DryRun::None, "/b", false, true, false},
        {{"--version"}, RunMode::Interactive, DryRun::None, "", false, false, true},
    };
    for (const auto& c : cases) {
        CommandLine cl = parseCommandLine(c.args);
        std::string what = c.args[0];
        EXPECT_EQ(cl.mode, c.mode) << what;
        EXPECT_EQ(cl.dry, c.dry) << what;
        EXPECT_EQ(cl.dir, c.dir) << what;
        EXPECT_EQ(cl.quiet, c.quiet) << what;
        EXPECT_EQ(cl.help, c.help) << what;
        EXPECT_EQ(cl.version, c.version) << what;
        // Both refusal fields must stay empty for arguments that are all understood; an error in
        // either would make the run stop.
        EXPECT_EQ(cl.unknownOption, "") << what;
        EXPECT_EQ(cl.unknownWord, "") << what;
    }
}

TEST(LinuxCommandLine, ArgumentsThatAreNoWordAreRefusedWithTheNearestWord) {
    struct Case {
        std::vector<std::string> args;
        std::string refusal;  // of the leftmost argument that is no word
    } cases[] = {
        // Typing errors of a letter or two, in any letter case.
        {{"PRETY", "EXPORT:/b"}, "PRETY: unknown word; did you mean PRETTY?"},
        {{"QUITE", "IMPORT:/b"}, "QUITE: unknown word; did you mean QUIET?"},
        {{"utf9", "EXPORT:/b"}, "utf9: unknown word; did you mean UTF8?"},
        // Two letters off a long word still suggest it; in a short one they
        // are too many to guess from.
        {{"PRITTI", "EXPORT:/b"}, "PRITTI: unknown word; did you mean PRETTY?"},
        {{"UFT9", "EXPORT:/b"}, "UFT9: unknown word; --help lists every word"},
        {{"PRTTI", "EXPORT:/b"}, "PRTTI: unknown word; did you mean PRETTY?"},
        {{"x", "EXPORT:/b"}, "x: unknown word; --help lists every word"},
        {{"EXPROT:/b"}, "EXPROT:/b: unknown word; did you mean EXPORT:/b?"},
        {{"ONLI:nodes", "EXPORT:/b"}, "ONLI:nodes: unknown word; did you mean ONLY:nodes?"},
        // A word that takes a value, without its colon: the argument after
        // it is what it was meant to take.
        {{"EXPORT", "/srv/fido"}, "EXPORT /srv/fido: did you mean EXPORT:/srv/fido?"},
        {{"check", "/srv/fido", "QUIET"}, "check /srv/fido: did you mean CHECK:/srv/fido?"},
        {{"ONLY", "fileecho", "EXPORT:/b"}, "ONLY fileecho: did you mean ONLY:fileecho?"},
        {{"EXPORT:/b", "wait"}, "wait: unknown word; did you mean WAIT:<seconds>?"},
        {{"IMPORT", "PRETTY"}, "IMPORT: unknown word; did you mean IMPORT:<directory>?"},
        // Nothing near: the refusal alone.
        {{"junk", "EXPORT:/b"}, "junk: unknown word; --help lists every word"},
        {{"CHECK:/b", "/srv/fido"}, "/srv/fido: unknown word; --help lists every word"},
        // The leftmost decides, as for options.
        {{"QUIETLY", "EXPORT", "q"}, "QUIETLY: unknown word; did you mean QUIET?"},
        // A path before GET: is none of its operands.
        {{"Global options/Days", "GET:/b"}, "Global options/Days: unknown word; --help lists every word"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // The whole sentence is compared, without a line end; refusalOf below returns its text
        // with one.
        EXPECT_EQ(parseCommandLine(c.args).unknownWord, c.refusal);
    }

    // The operands of GET:, SET: and LIST: are no words to refuse.
    for (const std::vector<std::string>& ok : std::vector<std::vector<std::string>>{
             {"GET:/b", "Global options/Days to keep on hold"},
             {"SET:/b", "Global options/Days to keep on hold=21", "File echo/ARTWORK/Keep #=9"},
             {"LIST:/b", "Site information"}}) {
        CommandLine cl = parseCommandLine(ok);
        EXPECT_EQ(cl.unknownWord, "") << ok[1];
        // Everything after the leading word must arrive as an operand: the SET: line has three
        // arguments and so two operands, the other two lines one each.
        EXPECT_EQ(cl.operands.size(), ok.size() - 1) << ok[1];
    }

    // LIST: takes one path at most.
    EXPECT_EQ(refusalOf(parseCommandLine({"LIST:/b", "Site information", "Global options"})),
              "LIST: takes one path or none: LIST:<directory> [\"section\"].\n");

    // The run stops before it touches anything, on standard error.
    for (auto build : {setup::Build::Dos, setup::Build::Os2}) {
        Started run;
        SetupBuilder().writeTo(run.proc);
        // With an INI file in place an import would have something to read, so a run that wrongly
        // went on would show in the directory.
        run.proc.write("ORVANE.INI", fixture::crlf("[Network addresses]\nMain=2:280/9\n"));
        const auto before = run.proc.files();
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"IMPORT:" + run.proc.path(), "PRETY"},
              std::vector<std::string>{"IMPORT", run.proc.path()}}) {
            // One Started serves both command lines, so the console is emptied in between;
            // otherwise the second check could be met by the first run's refusal.
            run.console = {};
            EXPECT_EQ(run(args, build), kExitFailed);
            // messages records everything printed and diagnostics only what went to standard
            // error. When the two are equal, nothing reached standard output.
            EXPECT_EQ(run.console.messages, run.console.diagnostics);
            EXPECT_NE(run.console.diagnostics.find("did you mean"), std::string::npos) << run.console.diagnostics;
            EXPECT_EQ(run.proc.files(), before);
            EXPECT_FALSE(run.cwd.exists("ZUTRA.LOG"));
        }
    }
}

TEST(LinuxCommandLine, HelpListsTheScriptingWordsApart) {
    const std::string help = usageText(setup::Build::Dos);
    const std::size_t scripting = help.find("\nScripting:\n");
    ASSERT_NE(scripting, std::string::npos) << help;
    for (const char* word : {"  EXPORT:<directory>", "  PLAN:<directory>", "  WAIT:<seconds>", "  UTF8, UTF-8"}) {
        // This also fails when the word is missing altogether: find then returns npos, the largest
        // value there is, which is not less than scripting.
        const std::size_t at = help.find(word);
        EXPECT_LT(at, scripting) << word;
    }
    for (const char* word : {"  ONLY:<list>", "  INI:<path>", "  GET:<directory>", "  SET:<directory>",
                             "  LIST:<directory>", "  KEYS:"}) {
        // The search starts at the heading, so a mention of the word further up does not count.
        const std::size_t at = help.find(word, scripting);
        EXPECT_NE(at, std::string::npos) << word;
    }
    // No line ends in a blank.
    std::size_t start = 0;
    // Each turn takes the text up to the next line end and moves start just past it. The line may
    // be empty, hence the test before back() below.
    for (std::size_t nl; (nl = help.find('\n', start)) != std::string::npos; start = nl + 1) {
        const std::string line = help.substr(start, nl - start);
        EXPECT_FALSE(!line.empty() && line.back() == ' ') << "\"" << line << "\"";
    }
}

TEST(LinuxCommandLine, WordsThatLookLikeOptionsAreRefused) {
    // Options are matched exactly and in lower case: -Q and --HELP are refused although -q and
    // --help exist, and so is a lone "-". An unknown option is reported even when --help stands
    // beside it.
    struct Case {
        std::vector<std::string> args;
        std::string unknown;  // the one the refusal names: the leftmost
    } cases[] = {
        {{"--dry-run", "IMPORT:/b"}, "--dry-run"},
        {{"IMPORT:/b", "-n"}, "-n"},
        {{"-Q"}, "-Q"},
        {{"--HELP"}, "--HELP"},
        {{"-help"}, "-help"},
        {{"--versions"}, "--versions"},
        {{"-"}, "-"},
        {{"-x", "--help", "-y"}, "-x"},
    };
    for (const auto& c : cases) EXPECT_EQ(parseCommandLine(c.args).unknownOption, c.unknown) << c.args[0];

    // The run stops before it touches anything: no busy mark, no log, no
    // import; the usage goes to standard error.
    for (auto build : {setup::Build::Dos, setup::Build::Os2}) {
        Started run;
        SetupBuilder().writeTo(run.proc);
        run.proc.write("ORVANE.INI", fixture::crlf("[Network addresses]\nMain=2:280/9\n"));
        EXPECT_EQ(run({"IMPORT:" + run.proc.path(), "--dry-run"}, build), kExitFailed);
        const std::string me = build == setup::Build::Os2 ? "zutra2" : "zutra";
        EXPECT_TRUE(run.console.diagnostics.starts_with(me + ": unknown option --dry-run\nUsage: " + me + " "))
            << run.console.diagnostics;
        EXPECT_EQ(run.console.messages, run.console.diagnostics);
        // Exactly the two files written above: neither a busy mark nor a backup of the setup has
        // joined them.
        EXPECT_EQ(run.proc.list(), (std::vector<std::string>{"ORVANE.INI", "SETUP.ORV"}));
        EXPECT_TRUE(run.cwd.list().empty());
    }
}

TEST(LinuxCommandLine, TheDirectoryActuallyUsedIsNamed) {
    CommandLine exportB;
    exportB.mode = RunMode::Export;
    exportB.dir = "/b";
    CommandLine exportA = exportB;
    exportA.dir = "/a/";
    // An empty dir on the command line is the root, and the note prints it as "/".
    CommandLine exportRoot = exportB;
    exportRoot.dir = "";
    CommandLine interactive;
    // env is the value of ORVANE, and exe says whether ORVANE.EXE is in the current directory. The
    // second row sets both, and the note names ORVANE, so the variable goes before the program
    // file. No note is due when the directory used is the one named.
    struct Case {
        std::optional<std::string> env;
        bool exe;
        CommandLine cl;
        std::optional<std::string> note;
    } cases[] = {
        {"/a", false, exportB, "ORVANE is set: working in /a, not /b\n"},
        {"/a", true, exportB, "ORVANE is set: working in /a, not /b\n"},
        {std::nullopt, true, exportB, "ORVANE.EXE is in the current directory: working in /cwd, not /b\n"},
        {"/a", false, exportRoot, "ORVANE is set: working in /a, not /\n"},
        // The same directory, with or without the separator: nothing to say.
        {"/a", false, exportA, std::nullopt},
        {std::nullopt, false, exportB, std::nullopt},
        // An interactive run names no directory on its command line.
        {"/a", false, interactive, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(directoryNote(c.env, c.exe, "/cwd", c.cl), c.note) << c.env.value_or("-") << " " << c.cl.dir;

    // A whole run: the note goes to standard error, before the run's own lines.
    Started run;
    SetupBuilder().writeTo(run.proc);
    // An empty file will do: it is the presence of ORVANE.EXE that makes the current directory the
    // one used. The setup written next to it lets the export succeed there although /nonexistent
    // was named.
    run.cwd.write("ORVANE.EXE", "");
    SetupBuilder().writeTo(run.cwd);
    Environment env{{"EXPORT:/nonexistent"}, std::nullopt, withoutSlash(run.cwd.path()), false};
    EXPECT_EQ(runProgram(env, run.services, setup::Build::Dos), kExitOk);
    const std::string note = "ORVANE.EXE is in the current directory: working in " + withoutSlash(run.cwd.path()) +
                             ", not /nonexistent\n";
    EXPECT_TRUE(run.console.messages.starts_with(note + "Orvane directory confirmed...\n")) << run.console.messages;
    EXPECT_EQ(run.console.diagnostics, note);
}

TEST(LinuxCommandLine, OrvaneAndAnotherDirectoryOnTheCommandLineAreRefused) {
    // Two paths are the same here if they differ by at most one trailing slash, so "/b/" matches
    // "/b" and an empty path matches "/". Passing the comparison in lets the table use made-up
    // directories that need not exist.
    auto same = [](const std::string& a, const std::string& b) { return a == b || a + "/" == b || a == b + "/"; };
    CommandLine exportB;
    exportB.mode = RunMode::Export;
    exportB.dir = "/b";
    CommandLine relative = exportB;
    relative.dir = "orvane";
    CommandLine none = exportB;
    none.dir = "";
    struct Case {
        std::optional<std::string> env;
        CommandLine cl;
        bool refused;
    } cases[] = {
        {"/a", exportB, true},
        {"", exportB, true},                  // ORVANE set to nothing is set all the same: the root
        {"", CommandLine{RunMode::Export, 0, "/cwd"}, true},  // not the current directory
        {"", CommandLine{RunMode::Export, 0, "/"}, false},
        {"/b/", exportB, false},              // the same directory
        {"/cwd/orvane", relative, false},     // a relative directory starts in the current one
        {"/a", none, false},                  // only ORVANE gives one
        {std::nullopt, exportB, false},       // only the command line gives one
        {"/a", CommandLine{}, false},         // an interactive run names none
    };
    for (const auto& c : cases) {
        // The unary plus turns the lambda, which captures nothing, into a plain function pointer.
        auto got = directoryConflict(c.env, "/cwd", c.cl, +same);
        EXPECT_EQ(got.has_value(), c.refused) << c.env.value_or("-") << " " << c.cl.dir;
    }
    // The refusal names both directories, since the user has to decide which of them was meant;
    // the table above checks only whether there is one.
    EXPECT_EQ(directoryConflict("/a", "/cwd", exportB, +same),
              "ORVANE is set to /a, but the command line names /b: two different directories. Unset ORVANE, or "
              "name the same directory. Nothing was read or written.\n");
}

TEST(LinuxCommandLine, HelpAndVersionTouchNothing) {
    for (auto build : {setup::Build::Dos, setup::Build::Os2}) {
        const std::string me = build == setup::Build::Os2 ? "zutra2" : "zutra";
        Started help;
        SetupBuilder().writeTo(help.proc);
        // The export named here would succeed if it ran, so the listing below proves that --help
        // goes first and does not just accompany it.
        EXPECT_EQ(help({"EXPORT:" + help.proc.path(), "--help"}, build), kExitOk);
        const std::string& text = help.console.messages;
        EXPECT_TRUE(text.starts_with("Usage: " + me + " [PRETTY] [UTF8] [QUIET] EXPORT:<directory>\n")) << text;
        for (const char* must :
             {"IMPORT:<directory>", "CHECK:<directory>", "VERIFY:<directory>", "PRETTY", "UTF8", "$ORVANE",
              "ORVANE.EXE", "SETUP.ORV", "SETUP.BRV", "NAME.TMP", "FILEAREA.ORV", "ORVANE.BSY", "ORVANE.INI",
              "ZUTRA.LOG", "Exit codes:", "\n  0  ", "\n  1  ", "\n  2  "})
            EXPECT_NE(text.find(must), std::string::npos) << me << ": " << must;
        // The export on the same command line did not run.
        EXPECT_EQ(help.proc.list(), std::vector<std::string>{"SETUP.ORV"});
        EXPECT_FALSE(help.cwd.exists("ZUTRA.LOG"));

        Started version;
        EXPECT_EQ(version({"--version"}, build), kExitOk);
        // The literals around ZUTRA_VERSION are joined at compile time, before the + is applied,
        // so the macro has to be a string literal.
        EXPECT_EQ(version.console.messages,
                  me + " " ZUTRA_VERSION " (ORVANE INI)\nfor ORVANE setup version 5.00 build 20\n");
    }
}

TEST(LinuxCommandLine, QuietPrintsOnlyErrors) {
    Started quiet;
    SetupBuilder().writeTo(quiet.proc);
    // A successful run prints nothing under QUIET, so the INI file is checked as well: silence
    // alone would also fit a run that did nothing.
    EXPECT_EQ(quiet({"QUIET", "EXPORT:" + quiet.proc.path()}), kExitOk);
    EXPECT_EQ(quiet.console.messages, "");
    EXPECT_TRUE(quiet.proc.exists("ORVANE.INI"));

    Started busy;
    SetupBuilder().writeTo(busy.proc);
    busy.proc.write("ORVANE.BSY", "");
    // The short form -q must not swallow a failure: the busy message still appears, and all of it
    // on standard error.
    EXPECT_EQ(busy({"-q", "IMPORT:" + busy.proc.path()}), kExitFailed);
    EXPECT_TRUE(busy.console.messages.starts_with("Orvane is busy.  Wait till it is finished before running ZUTRA.\n"))
        << busy.console.messages;
    EXPECT_EQ(busy.console.diagnostics, busy.console.messages);

    Started missing;
    // Nothing was written to this directory, so there is no setup to find, and the message about
    // it must get through -q too.
    EXPECT_EQ(missing({"-q", "IMPORT:" + missing.proc.path()}), kExitFailed);
    EXPECT_NE(missing.console.messages.find("Could not find Orvane configuration files."), std::string::npos);
}

TEST(LinuxCommandLine, BuiltProgramsAnswerHelpAndVersion) {
    TempDir cwd, sem;
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        // This is the fixture's runProgram, which starts the built binary as a process of its own;
        // shell::runProgram, used by Started, stays inside the test.
        auto help = fixture::runProgram(bin, {"-h"}, cwd.path(), sem.path());
        EXPECT_EQ(help.exitCode, 0) << bin;
        EXPECT_NE(help.output.find("Usage: "), std::string::npos) << help.output;
        auto version = fixture::runProgram(bin, {"--version"}, cwd.path(), sem.path());
        EXPECT_EQ(version.exitCode, 0) << bin;
        EXPECT_NE(version.output.find("5.00 build 20"), std::string::npos) << version.output;
    }
    EXPECT_TRUE(cwd.list().empty());
}

// Failures and refusals on standard error, what the run does on standard
// output: a cron job that throws the progress away still mails the problem.
TEST(LinuxCommandLine, BuiltProgramsSplitProblemsFromProgress) {
    TempDir proc, cwd, out;
    SetupBuilder().writeTo(proc);
    auto run = [&](const std::string& args) {
        // ORVANE is removed from the environment because a value from the tester's own shell would
        // clash with the directory named here and be refused. Standard input is /dev/null, so no
        // terminal can be found there. Both output files are truncated by each call and hold the
        // latest run only.
        std::string cmd = "cd '" + cwd.path() + "' && env -u ORVANE '" + ZUTRA_BIN + "' " + args + " >'" +
                          out.file("stdout") + "' 2>'" + out.file("stderr") + "' </dev/null";
        // system returns a wait status, not the exit code itself, so the checks below compare it
        // with zero and nothing else.
        return std::system(cmd.c_str());
    };
    run("EXPORT:" + proc.path());
    EXPECT_EQ(out.readText("stderr"), "");
    const std::string progress = out.readText("stdout");
    EXPECT_TRUE(progress.starts_with("Orvane directory confirmed...\n")) << progress;
    EXPECT_TRUE(progress.ends_with(" bytes\nOS: DOS\n")) << progress;
    EXPECT_NE(progress.find("\nExport finished: " + proc.file("ORVANE.INI")), std::string::npos) << progress;

    proc.write("ORVANE.BSY", "");
    EXPECT_NE(run("IMPORT:" + proc.path()), 0);
    EXPECT_TRUE(out.readText("stderr").starts_with("Orvane is busy.")) << out.readText("stderr");
    // The closing OS line goes to standard output even when the import is refused as busy.
    EXPECT_EQ(out.readText("stdout"), "OS: DOS\n");

    // ORVANE.BSY is still in place, yet the complaint is about the option: arguments are checked
    // before the directory is looked at.
    EXPECT_NE(run("--dry-run IMPORT:" + proc.path()), 0);
    EXPECT_TRUE(out.readText("stderr").starts_with("zutra: unknown option --dry-run\nUsage: ")) << out.readText("stderr");
    EXPECT_EQ(out.readText("stdout"), "");

    // Without arguments the program runs interactively, which it cannot do with its input and
    // output redirected.
    EXPECT_NE(run(""), 0);
    EXPECT_TRUE(out.readText("stderr").starts_with("ZUTRA needs a terminal")) << out.readText("stderr");
    EXPECT_EQ(out.readText("stdout"), "");
}

TEST(LinuxInstall, IntoAPrefixWithTheManualPage) {
    TempDir prefix, cwd, sem;
    auto install = fixture::runProgram(ZUTRA_CMAKE, {"--install", ZUTRA_BUILD_DIR, "--prefix", prefix.path()},
                                       cwd.path(), sem.path());
    // Everything below reads the installed files, so the test ends here if the install failed.
    ASSERT_EQ(install.exitCode, 0) << install.output;
    // The built program has its symbols (so the check below can see them);
    // the installed copies are stripped.
    EXPECT_EQ(hasSymbolTable(ZUTRA_BIN), true);
    for (const char* name : {"zutra", "zutra2"}) {
        const std::string bin = prefix.file("bin/") + name;
        struct stat st {};
        ASSERT_EQ(::stat(bin.c_str(), &st), 0) << bin;
        EXPECT_TRUE(st.st_mode & S_IXUSR) << bin;
        // A nullopt is not equal to false, so an installed file that is no 64-bit ELF program
        // fails here too; only one that was read and has no symbol table passes.
        EXPECT_EQ(hasSymbolTable(bin), false) << bin;
        auto version = fixture::runProgram(bin, {"--version"}, cwd.path(), sem.path());
        EXPECT_EQ(version.exitCode, 0) << version.output;
        // Each program must report the name it was installed under, which would expose a mix-up of
        // the two binaries.
        EXPECT_TRUE(version.output.starts_with(std::string(name) + " " ZUTRA_VERSION)) << version.output;
    }
    const std::string page = prefix.readText("share/man/man1/zutra.1");
    EXPECT_TRUE(page.starts_with(".TH ZUTRA 1 \"\" \"zutra " ZUTRA_VERSION "\"")) << page.substr(0, 80);
    for (const char* must :
         {"zutra, zutra2", "CHECK:", "VERIFY:", "QUIET", "ORVANE", ".SH EXIT STATUS", ".SH FILES"})
        EXPECT_NE(page.find(must), std::string::npos) << must;
    // The second page is a single .so request that pulls in the first, so there is one text to
    // maintain. Its path is relative to the top of the manual tree, not to man1.
    EXPECT_EQ(prefix.readText("share/man/man1/zutra2.1"), ".so man1/zutra.1\n");
    EXPECT_TRUE(prefix.readText("share/man/man5/zutra-ini.5").starts_with(".\\\" Made from the field tables"));
    // The bash completion under both programs' names, and zsh's.
    for (const char* name : {"zutra", "zutra2"})
        EXPECT_NE(prefix.readText(std::string("share/bash-completion/completions/") + name).find("complete -F _zutra"),
                  std::string::npos)
            << name;
    // zsh looks for #compdef on the first line of a completion file, so the text must begin with
    // it.
    EXPECT_TRUE(prefix.readText("share/zsh/site-functions/_zutra").starts_with("#compdef zutra zutra2"));
    // Where groff is at hand, the pages must format without a warning.
    if (::access("/usr/bin/groff", X_OK) == 0) {
        for (const char* page : {"share/man/man1/zutra.1", "share/man/man5/zutra-ini.5"}) {
            auto lint = fixture::runProgram("/usr/bin/groff", {"-man", "-Tutf8", "-ww", "-z", prefix.file(page)},
                                            cwd.path(), sem.path());
            EXPECT_EQ(lint.exitCode, 0) << page;
            // With -z groff formats the page but prints none of it, so what is left in the output
            // is warnings. They need a check of their own because a warning does not make groff
            // fail.
            EXPECT_EQ(lint.output, "") << page;
        }
    }
}
