#include "shell/startup.hpp"

#include <algorithm>
#include <cstring>

#include "ini/text.hpp"
#include "platform/busy.hpp"
#include "platform/commit.hpp"
#include "platform/paths.hpp"
#include "records/fileareas.hpp"
#include "records/framework.hpp"
#include "shell/check.hpp"
#include "shell/drivers.hpp"
#include "shell/plan.hpp"
#include "shell/screens.hpp"
#include "shell/script.hpp"
#include "shell/verify.hpp"

#ifndef ZUTRA_VERSION
#define ZUTRA_VERSION "0.0.0"
#endif

namespace shell {

using setup::RunMode;

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    // The mode arguments: the run mode they select and whether it is a dry run.
    struct ModeArg {
        std::string_view prefix;
        RunMode mode;
        DryRun dry;
        CommandLine::Script script = CommandLine::Script::None;
    };
    static constexpr ModeArg kModes[] = {
        {"EXPORT:", RunMode::Export, DryRun::None},
        {"IMPORT:", RunMode::Import, DryRun::None},
        {"CHECK:", RunMode::Import, DryRun::Check},
        {"VERIFY:", RunMode::Export, DryRun::Verify},
        {"PLAN:", RunMode::Import, DryRun::Plan},
        // GET: reads like an unattended export, SET: changes like an import.
        {"GET:", RunMode::Export, DryRun::None, CommandLine::Script::Get},
        {"SET:", RunMode::Import, DryRun::None, CommandLine::Script::Set},
        {"LIST:", RunMode::Export, DryRun::None, CommandLine::Script::List},
    };
    CommandLine cl;
    // The arguments that are no word, by position: the operands of GET: and
    // SET: are those after the mode argument.
    std::vector<std::size_t> others;
    std::size_t modeAt = args.size();
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        std::string_view a = *it;
        const std::size_t at = static_cast<std::size_t>(args.rend() - it) - 1;
        if (ini::equalsNoCase(a, "PRETTY")) {
            cl.keyWidth = 25;
            continue;
        }
        if (ini::equalsNoCase(a, "UTF8")) {
            cl.utf8 = true;
            continue;
        }
        auto m = std::find_if(std::begin(kModes), std::end(kModes),
                              [&](const ModeArg& k) { return ini::startsWithNoCase(a, k.prefix); });
        if (m != std::end(kModes)) {
            cl.mode = m->mode;
            cl.dry = m->dry;
            cl.script = m->script;
            cl.dir = std::string(a.substr(m->prefix.size()));
            modeAt = at;
        } else if (ini::startsWithNoCase(a, "ONLY:")) {
            cl.only = std::string(a.substr(5));
        } else if (ini::startsWithNoCase(a, "INI:")) {
            cl.ini = std::string(a.substr(4));
        } else if (ini::equalsNoCase(a, "QUIET") || a == "-q") {
            cl.quiet = true;
        } else if (a == "--help" || a == "-h") {
            cl.help = true;
        } else if (a == "--version") {
            cl.version = true;
        } else if (a.starts_with("-")) {
            cl.unknownOption = std::string(a);
        } else {
            others.push_back(at);
        }
    }
    for (auto it = others.rbegin(); it != others.rend(); ++it)
        if (*it > modeAt && cl.script != CommandLine::Script::None) cl.operands.push_back(args[*it]);
    return cl;
}

std::string usageText(setup::Build build) {
    const std::string me = build == setup::Build::Os2 ? "zutra2" : "zutra";
    std::string t;
    t += "Usage: " + me + " [PRETTY] [UTF8] [QUIET] EXPORT:<directory>\n";
    t += "       " + me + " [PRETTY] [QUIET] IMPORT:<directory>\n";
    t += "       " + me + " [QUIET] CHECK:<directory>\n";
    t += "       " + me + " [UTF8] [QUIET] VERIFY:<directory>\n";
    t += "       " + me + " [QUIET] PLAN:<directory>\n";
    t += "       " + me + " GET:<directory> <path>\n";
    t += "       " + me + " SET:<directory> <path>=<value> ...\n";
    t += "       " + me + " LIST:<directory> [<path>]\n";
    t += "       " + me + "            the full-screen menu (needs a terminal)\n";
    t += "       " + me + " --help | -h | --version\n";
    t += "\n"
         "Converts the configuration of the ORVANE file-echo processor (setup version\n"
         "5.00 build 20) into one editable INI file, ORVANE.INI, and back.\n"
         "\n"
         "  EXPORT:<directory>  write every category to <directory>/ORVANE.INI\n"
         "  IMPORT:<directory>  read <directory>/ORVANE.INI and rebuild the binary files;\n"
         "                      the previous ones are kept as backups (*.BRV, *.BDX)\n"
         "  CHECK:<directory>   the whole import of <directory>/ORVANE.INI, but without\n"
         "                      changing any file: prints every bad key and every record\n"
         "                      that would not be written, with its line number\n"
         "  VERIFY:<directory>  export, import the text into a copy in memory and compare\n"
         "                      every binary file with the original; prints \"identical\"\n"
         "                      or each difference, and whether the tool makes it on purpose\n"
         "  PLAN:<directory>    the whole import of <directory>/ORVANE.INI without changing\n"
         "                      any file, then what it would change, key by key:\n"
         "                      \"SETUP.ORV [Global options] Days to keep on hold: 14 -> 21\"\n"
         "  PRETTY              align the keys of an export in a 25-character column\n"
         "  UTF8                write the export in UTF-8 (for the editors and git of a\n"
         "                      UTF-8 system) with the header line Encoding=UTF-8; an\n"
         "                      import reads a file with that line as UTF-8, any other\n"
         "                      file as code page 437, whatever the command line says\n"
         "  QUIET, -q           print only errors (no progress lines, no screen)\n"
         "  --help, -h          this text\n"
         "  --version           the version of the tool and of the setup it supports\n"
         "\n"
         "Scripting:\n"
         "  ONLY:<list>         with EXPORT:, only these categories, by number (1-12) or\n"
         "                      by the start of their name, any letter case:\n"
         "                      ONLY:fileecho,nodes or ONLY:3,11; with CHECK: and\n"
         "                      PLAN:, only their sections are read and reported\n"
         "  INI:<path>          the INI file of EXPORT:, IMPORT:, CHECK: or PLAN: instead\n"
         "                      of <directory>/ORVANE.INI (a relative path starts in\n"
         "                      the current directory); INI:- is standard output\n"
         "                      (export) or standard input (import)\n"
         "  GET:<directory> <path>  print values as the export writes them after \"=\",\n"
         "                      one a line: \"Global options/Days to keep on hold\" (a key),\n"
         "                      \"File echo/ARTWORK/Max days\" (a key of a record named by\n"
         "                      its first key: the tag, the node address; \\/ is a \"/\"),\n"
         "                      \"Hatch/NODEDIFF\" (a record), \"Origin lines\" (a section)\n"
         "  SET:<directory> <path>=<value> ...  change existing keys and import the\n"
         "                      sections they are in; prints each change; a key that is\n"
         "                      not there or a value the import refuses changes nothing\n"
         "  LIST:<directory> [<path>]  print every value (or those under <path>) as one\n"
         "                      line path=value each, in export order, with GET:'s paths:\n"
         "                      \"File echo/ARTWORK/Keep #=10\"; for grep and diff\n"
         "\n"
         "Arguments are examined from the last to the first: when several of EXPORT:,\n"
         "IMPORT:, CHECK:, VERIFY:, PLAN:, GET:, SET:, LIST: are given, the leftmost\n"
         "decides. Other arguments are ignored (after GET:, SET: and LIST:, they are its\n"
         "path or values).\n"
         "A word beginning with \"-\" that is none of the above is refused (exit code 1).\n"
         "Failures go to standard error, progress and the result line to standard output.\n"
         "\n"
         "The processor directory is $ORVANE when it is set; else the current directory\n"
         "when it holds ORVANE.EXE; else the directory after the colon. When $ORVANE and\n"
         "the directory after the colon are different directories, nothing is done.\n"
         "\n"
         "Files in the processor directory (found in any letter case):\n"
         "  SETUP.ORV         the setup record; written back by an import through\n"
         "                    SETUP.TMP, the previous one kept as SETUP.BRV\n"
         "  NAME.ORV, NAME.IDX  the record files FAREAS, GRPFILE, AREAS, NODEFILE, HATCH,\n"
         "                    MGICFILE, REPORTS, NEWFILES, ALLFILES; rebuilt by an import\n"
         "                    through NAME.TMP, the previous ones kept as NAME.BRV, NAME.BDX\n"
         "  FILEAREA.ORV      the BBS file areas; only read\n"
         "  ORVANE.BSY        the busy mark: while it exists, " + me + " does not run\n"
         "  ORVANE.INI        the INI file of EXPORT:, IMPORT:, CHECK: and PLAN:\n"
         "                    (unless INI: names another)\n"
         "  ZUTRA.JRN         the journal of an import's renames; one a killed run left is\n"
         "                    finished by the next IMPORT: or EXPORT:\n"
         "In the current directory:\n"
         "  ZUTRA.LOG         every bad key and every record not written, appended\n";
    if (build == setup::Build::Os2)
        t += "System-wide lock: SEM32.ORVANE.BSY in /run/lock, else /var/lock, else /tmp\n"
             "($ZUTRA_SEM32_DIR for tests).\n";
    t += "\n"
         "Exit codes:\n"
         "  0  finished, nothing logged (CHECK: the file is clean; VERIFY: every\n"
         "     difference is one the tool makes on purpose)\n"
         "  1  stopped or failed: busy, no setup record, wrong version, a file that\n"
         "     could not be read or written; GET: found nothing; SET: changed nothing\n"
         "  2  finished, but bad keys or records not written were logged, or the INI\n"
         "     file held no section (VERIFY: a difference that is not intended)\n"
         "  3  PLAN: nothing was logged, but an import would change the configuration\n"
         "     (0: it would change nothing)\n";
    return t;
}

std::string versionText(setup::Build build) {
    return std::string(build == setup::Build::Os2 ? "zutra2" : "zutra") + " " ZUTRA_VERSION
           " (ORVANE INI)\nfor ORVANE setup version 5.00 build 20\n";
}

namespace {
std::string withSeparator(std::string dir) {
    if (dir.empty() || dir.back() != platform::kSeparator) dir += platform::kSeparator;
    return dir;
}
}  // namespace

std::optional<std::string> chooseDirectory(const std::optional<std::string>& orvaneEnv,
                                           bool exeInCurrentDir, const std::string& cwd,
                                           const CommandLine& cl) {
    if (orvaneEnv) return withSeparator(*orvaneEnv);
    if (exeInCurrentDir) return withSeparator(cwd);
    if (cl.mode == RunMode::Interactive) return std::nullopt;
    return withSeparator(cl.dir);
}

std::optional<std::string> directoryNote(const std::optional<std::string>& orvaneEnv,
                                         bool exeInCurrentDir, const std::string& cwd,
                                         const CommandLine& cl) {
    if (cl.mode == RunMode::Interactive || (!orvaneEnv && !exeInCurrentDir)) return std::nullopt;
    std::string used = orvaneEnv ? *orvaneEnv : cwd;
    if (withSeparator(used) == withSeparator(cl.dir)) return std::nullopt;
    std::string named = cl.dir.empty() ? std::string(1, platform::kSeparator) : cl.dir;
    return std::string(orvaneEnv ? "ORVANE is set" : "ORVANE.EXE is in the current directory") +
           ": working in " + used + ", not " + named + "\n";
}

std::optional<std::string> directoryConflict(const std::optional<std::string>& orvaneEnv, const std::string& cwd,
                                             const CommandLine& cl,
                                             bool (*same)(const std::string&, const std::string&)) {
    if (cl.mode == RunMode::Interactive || !orvaneEnv || cl.dir.empty()) return std::nullopt;
    auto from = [&](const std::string& d) {
        return !d.empty() && d.front() == platform::kSeparator ? d : withSeparator(cwd) + d;
    };
    if (same(from(*orvaneEnv), from(cl.dir))) return std::nullopt;
    return "ORVANE is set to " + (orvaneEnv->empty() ? std::string("nothing") : *orvaneEnv) +
           ", but the command line names " + cl.dir +
           ": two different directories. Unset ORVANE, or name the same directory. Nothing was read or "
           "written.\n";
}

std::string busyMessage(const BusyFound& found) {
    std::string t = "Orvane is busy.  Wait till it is finished before running ZUTRA.\n";
    if (found.by == BusyFound::By::Mark) {
        t += "The busy mark is " + found.path + ".\n";
        if (!found.detail.empty()) t += found.detail + "\n";
        t += "If neither Orvane nor ZUTRA is running, a run that crashed left it behind: remove it by hand.\n";
    } else {
        t += "Another zutra2 holds the system-wide lock on " + found.path + ".\n";
        if (!found.detail.empty()) t += found.detail + "\n";
        t += "The system releases the lock when that run ends, however it ends.\n";
    }
    return t;
}

namespace {

constexpr const char* kUnattendedUse =
    "Run it unattended instead:\n"
    "  zutra EXPORT:<directory>   export the configuration to <directory>/ORVANE.INI\n"
    "  zutra IMPORT:<directory>   import <directory>/ORVANE.INI into the configuration\n"
    "  zutra CHECK:<directory>    the whole import, changing no file; prints what it finds\n"
    "  zutra PLAN:<directory>     what an import would do to each file, changing none\n"
    "  zutra VERIFY:<directory>   prove that an export and an import lose nothing\n"
    "  PRETTY                     align the keys of an export in a 25-character column\n"
    "  QUIET                      print only errors\n"
    "  zutra --help               every word of the command line\n";

std::string unknownOptionText(const std::string& option, setup::Build build) {
    return std::string(build == setup::Build::Os2 ? "zutra2" : "zutra") + ": unknown option " + option + "\n" +
           usageText(build);
}

std::string needsTerminal() {
    return std::string("ZUTRA needs a terminal for its interactive screens.\n") + kUnattendedUse;
}
std::string unknownTerminal() {
    return std::string("ZUTRA cannot drive this terminal for its screens (see the TERM variable).\n") +
           kUnattendedUse;
}

std::string tooSmallText(int width, int height) {
    return "The terminal has " + std::to_string(width) + " columns and " + std::to_string(height) +
           " rows; the screens of ZUTRA need at least " + std::to_string(kMinColumns) + " columns and " +
           std::to_string(kMinRows) +
           " rows.\n"
           "Make the terminal larger, or run ZUTRA unattended (EXPORT:<directory> or "
           "IMPORT:<directory>).\n";
}

// Gives the terminal back on every way out of the run.
struct ScreenCloser {
    platform::ScreenConsole* screen;
    ~ScreenCloser() {
        if (screen) screen->close();
    }
};

// Progress texts dropped, messages passed on: the console of QUIET runs and
// of the dry runs, whose output is what they find.
class FindingsConsole final : public platform::Console {
public:
    explicit FindingsConsole(platform::Console& out) : out_(out) {}
    void setTextColour(std::uint8_t) override {}
    void status(std::string_view) override {}
    void message(std::string_view text) override { out_.message(text); }
    void diagnostic(std::string_view text) override { out_.diagnostic(text); }

private:
    platform::Console& out_;
};

std::string markNotCreated(const platform::BusyMark& busy) {
    return "Could not create the busy mark " + busy.path() + (busy.reason().empty() ? "" : ": " + busy.reason()) + ".";
}

std::string lockNotOpened(const platform::NamedLock& lock) {
    return "The system-wide lock " + platform::NamedLock::lockPath() + " cannot be opened" +
           (lock.reason().empty() ? "" : ": " + lock.reason()) + ".";
}

// The files of the processor directory a run may replace (and a journal
// may name). The list follows from the record-file table alone: made once.
const std::vector<std::string>& replacedFiles() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n{"SETUP.ORV", "ORVANE.INI"};
        for (const records::RecordFile* f : records::recordFiles()) {
            n.push_back(std::string(f->name) + ".ORV");
            n.push_back(std::string(f->name) + ".IDX");
        }
        return n;
    }();
    return names;
}

// What a run does besides the run mode.
struct RunOptions {
    DryRun dry = DryRun::None;
    bool quiet = false;
    platform::FileSystem* real = nullptr;  // the dry runs: the processor directory's own files
    platform::OverlayFs* layer = nullptr;  // the dry runs: where their writes go
    LogEcho* echo = nullptr;               // the dry runs: the log, shown as well
    std::optional<std::string> iniPath;    // INI:<path>; else ORVANE.INI in the processor directory
    std::uint32_t selection = kAllCategories;  // the categories of an unattended export (ONLY:)
    CommandLine::Script script = CommandLine::Script::None;
    const std::vector<std::string>* operands = nullptr;  // of GET: and SET:
    platform::Console* out = nullptr;                    // where GET: and SET: print their result
    OnlyCategoriesFs* only = nullptr;                    // CHECK: and PLAN: with ONLY:
};

// The one plain line with which an unattended export or import ends. A
// failed export has said what went wrong and writes nothing more; an import
// says what it rebuilt even when it failed on the way.
void sayResult(setup::RunState& s, const std::string& iniPath) {
    if (s.mode == RunMode::Export) {
        if (!s.failed) s.console.message(exportResult(s, iniPath) + "\n");
    } else {
        s.console.message(importResult(s, 0, true) + "\n");
    }
}

// The steps between taking the busy mark and the end: load the setup
// record, apply the version gate, run the menu or the driver. ui: the
// screens, when the run has them (always for an interactive run).
int loadAndRun(setup::RunState& s, Screens* ui, const RunOptions& opt) {
    std::string setupPath = s.path("SETUP.ORV");
    auto size = s.fs.size(setupPath);
    // One byte more than a record: a longer file shows as such.
    auto head = size ? s.fs.readHead(setupPath, setup::kSetupSize + 1) : std::nullopt;
    if (!head) {
        std::string why = s.fs.lastError();
        s.console.diagnostic("Could not find Orvane configuration files. Aborting.\n");
        s.console.diagnostic("This is where I looked for SETUP.ORV: " + s.dir + "\n");
        // A file that is there but cannot be read: say why (no rights, ...).
        if (!why.empty() && s.fs.exists(setupPath)) s.console.diagnostic(setupPath + ": " + why + "\n");
        return kExitFailed;
    }
    if (!opt.quiet) s.console.message("Orvane directory confirmed...\n");
    if (head->size() != setup::kSetupSize) {
        // A longer file is no record of this version either, and writing
        // the record back would cut off what follows it.
        std::uint64_t length = head->size() > setup::kSetupSize ? std::max<std::uint64_t>(*size, head->size())
                                                                : head->size();
        s.console.diagnostic("SETUP.ORV is " + std::to_string(length) +
                          " bytes long, but a setup record of this version has " +
                          std::to_string(setup::kSetupSize) + " bytes. Aborting.\n");
        return kExitFailed;
    }
    std::memcpy(s.setup.bytes.data(), head->data(), setup::kSetupSize);

    bool versionOk = ini::get16(s.setup.at(setup::off::kVersion)) == 5 && s.setup.build() == 20;
    if (!versionOk) {
        if (s.mode != RunMode::Interactive) {
            s.console.diagnostic("Incorrect version of SETUP.ORV.  Aborting.\n");
            return kExitFailed;
        }
        // The warning names the version and the build alike, so it comes
        // up when either differs; the user decides.
        if (warningDialog(*ui) == WarningChoice::Abort) return kExitFailed;
    }

    records::readAreaHead(s);

    std::string iniPath = opt.iniPath ? *opt.iniPath : s.path("ORVANE.INI");
    if (opt.only) opt.only->restrict(iniPath);
    if (opt.script == CommandLine::Script::Get) return getValues(s, *opt.out, opt.operands->front());
    if (opt.script == CommandLine::Script::Set) return setValues(s, *opt.out, *opt.operands);
    if (opt.script == CommandLine::Script::List)
        return listValues(s, *opt.out, opt.operands->empty() ? std::string_view() : opt.operands->front());
    if (opt.dry == DryRun::Check) return checkImport(s, *opt.layer, *opt.echo, iniPath, opt.quiet);
    if (opt.dry == DryRun::Verify) return verifyRoundTrip(s, *opt.layer, *opt.real, *opt.echo, opt.quiet);
    if (opt.dry == DryRun::Plan) return planImport(s, *opt.layer, *opt.real, *opt.echo, iniPath, opt.quiet);
    if (ui) {
        platform::ScreenConsole& con = ui->con();
        con.setCursorShape(platform::CursorShape::Hidden);
        ui->drawHeader();
        // The screen as it is now (the header and the messages so far) comes
        // back when the run is over.
        std::vector<platform::Cell> whole = con.save(con.whole());
        ui->drawBackground();
        using Mode = platform::ScreenConsole::MessageMode;
        con.setMessageMode(s.mode == RunMode::Interactive ? Mode::StatusLinePause : Mode::StatusLine);
        if (s.mode == RunMode::Interactive) {
            mainMenu(*ui, [&](MenuChoice c) {
                if (c == MenuChoice::Export) exportFromCheckList(s, *ui);
                if (c == MenuChoice::Import) importFromPrompt(s, *ui);
            });
        } else if (s.mode == RunMode::Export) {
            // Every category: F2 and Enter, as always; ONLY: marks its own.
            std::vector<int> keys;
            if (opt.selection != kAllCategories) keys = checkListKeys(opt.selection);
            exportFromCheckList(s, *ui, keys, iniPath);
        } else {
            importDriver(s, iniPath);
        }
        // An unattended run ends with its result: on the status line while
        // the frame is up, and as a line once the terminal is given back.
        if (s.mode != RunMode::Interactive && !opt.quiet) sayResult(s, iniPath);
        con.restore(con.whole(), whole);
        con.setMessageMode(Mode::Teletype);
    } else if (s.mode == RunMode::Export) {
        // The check list of an unattended export receives F2 (select all)
        // and Enter: every category.
        exportDriver(s, opt.selection, iniPath);
        if (!opt.quiet) sayResult(s, iniPath);
    } else {
        importDriver(s, iniPath);
        if (!opt.quiet) sayResult(s, iniPath);
    }
    if (s.failed) return kExitFailed;
    return s.log.entries() > 0 || s.nothingImported ? kExitLogged : kExitOk;
}

}  // namespace

bool finishInterruptedRun(setup::RunState& s) {
    platform::RollForward r = platform::finishJournal(s.fs, s.dir, replacedFiles());
    if (r.found) {
        if (r.ok) s.console.message(r.message + "\n");
        else s.console.diagnostic(r.message + "\n");
        s.log.note(r.message);
        if (!r.ok) return false;
    }
    platform::removeLeftovers(s.fs, s.dir, replacedFiles());
    return true;
}

std::string pendingJournalNote(platform::FileSystem& fs, const std::string& dir) {
    auto j = platform::pendingJournal(fs, dir, replacedFiles());
    if (!j) return {};
    if (!j->readable) return j->path + " is there, but it is not a journal that ZUTRA wrote.\n";
    return j->path + " lists " + std::to_string(j->moves.size()) +
           " files of an interrupted import that are not all in place yet; the next IMPORT: or EXPORT: "
           "finishes it. This run changes nothing and reads the files as they are.\n";
}

// A run that reads the directory without the busy mark may have read it
// while the processor or an import changed it: at its end the mark must
// still be absent and every file it read still the one it read, or what it
// reported may be a state the directory never had.
bool stillAsRead(setup::RunState& s, platform::FileSystem& fs, const std::string& mark) {
    std::string why;
    if (fs.kind(mark) != platform::EntryKind::None) why = mark + " appeared while this run read the directory";
    for (const std::string& path : fs.changedSinceRead())
        why += (why.empty() ? "" : "; ") + path + " changed while this run read it";
    if (why.empty()) return true;
    s.console.diagnostic(why + ". What this run reported may mix two states of the files; run it again.\n");
    return false;
}

int runProgram(const Environment& env, Services& sv, setup::Build build) {
    CommandLine cl = parseCommandLine(env.args);
    if (!cl.unknownOption.empty()) {
        sv.console.diagnostic(unknownOptionText(cl.unknownOption, build));
        return kExitFailed;
    }
    if (cl.help) {
        sv.console.message(usageText(build));
        return kExitOk;
    }
    if (cl.version) {
        sv.console.message(versionText(build));
        return kExitOk;
    }
    bool interactive = cl.mode == RunMode::Interactive;
    using Script = CommandLine::Script;
    platform::Console& errors = sv.errors ? *sv.errors : sv.console;
    // The scripting words, checked before anything is done.
    std::uint32_t selection = kAllCategories;
    if (cl.only) {
        const bool report = cl.dry == DryRun::Check || cl.dry == DryRun::Plan;
        if ((cl.mode != RunMode::Export || cl.dry != DryRun::None || cl.script != Script::None) && !report) {
            errors.message("ONLY: goes with EXPORT:, CHECK: and PLAN:.\n");
            return kExitFailed;
        }
        std::string why;
        auto chosen = categoriesNamed(*cl.only, why);
        if (!chosen) {
            errors.message(why);
            return kExitFailed;
        }
        selection = *chosen;
    }
    if (cl.ini && (cl.dry == DryRun::Verify || cl.script != Script::None || interactive)) {
        errors.message("INI: names the INI file of EXPORT:, IMPORT: and CHECK:; this run reads or writes none.\n");
        return kExitFailed;
    }
    if (cl.ini && cl.ini->empty()) {
        errors.message("INI: needs a file name, or - for the standard streams.\n");
        return kExitFailed;
    }
    if ((cl.script == Script::Get && cl.operands.size() != 1) || (cl.script == Script::Set && cl.operands.empty()) ||
        (cl.script == Script::List && cl.operands.size() > 1)) {
        errors.message(cl.script == Script::Get   ? "GET: takes one path: GET:<directory> \"section/key\".\n"
                       : cl.script == Script::Set ? "SET: takes one or more of \"section/key=value\".\n"
                                                  : "LIST: takes one path or none: LIST:<directory> [\"section\"].\n");
        return kExitFailed;
    }
    if (auto conflict = directoryConflict(env.orvane, env.cwd, cl, platform::sameDirectory)) {
        errors.diagnostic(*conflict);
        return kExitFailed;
    }
    const bool streams = cl.ini && *cl.ini == platform::kStandardStreams;
    // Runs whose standard output is their result: diagnostics go to
    // standard error, and GET: and SET: show no progress.
    const bool scripted = cl.script != Script::None;
    const bool resultOnStdout = scripted || (streams && cl.mode == RunMode::Export);
    const bool quiet = cl.quiet || scripted;
    // GET: and LIST: change nothing: no busy mark, like the dry runs.
    bool dry = cl.dry != DryRun::None || cl.script == Script::Get || cl.script == Script::List;
    std::optional<platform::StandardStreamsFs> standard;
    if (streams) standard.emplace(sv.fs, 0, 1);
    platform::FileSystem& unrestricted = standard ? static_cast<platform::FileSystem&>(*standard) : sv.fs;
    // CHECK: and PLAN: with ONLY: read the INI file without the sections of
    // the other categories.
    std::optional<OnlyCategoriesFs> only;
    if (cl.only && dry) only.emplace(unrestricted, selection);
    platform::FileSystem& base = only ? static_cast<platform::FileSystem&>(*only) : unrestricted;

    // An interactive run needs the screen; an unattended run uses it when
    // there is a terminal that can hold the frame, and plain lines otherwise.
    // QUIET runs and dry runs print plain lines only.
    bool wantScreen = interactive || (!quiet && !dry && !streams);
    platform::ScreenConsole* screen = nullptr;
    if (wantScreen && env.terminal && sv.screen) {
        auto opened = sv.screen->open(kMinColumns, kMinRows);
        if (opened.result == platform::ScreenConsole::Opened::Yes) {
            screen = sv.screen;
        } else if (interactive) {
            sv.console.diagnostic(opened.result == platform::ScreenConsole::Opened::TooSmall
                                      ? tooSmallText(opened.width, opened.height)
                                      : unknownTerminal());
            return kExitFailed;
        }
    } else if (interactive) {
        sv.console.diagnostic(needsTerminal());
        return kExitFailed;
    }
    ScreenCloser closer{screen};
    platform::Console& plain = resultOnStdout ? errors : sv.console;
    FindingsConsole findings(plain);
    platform::Console& console = screen                  ? static_cast<platform::Console&>(*screen)
                                 : (quiet || dry) ? static_cast<platform::Console&>(findings)
                                                  : plain;

    // A dry run works through a layer in memory over the real files; its log
    // entries are shown as well as logged.
    const std::string logPath = withSeparator(env.cwd) + "ZUTRA.LOG";
    platform::OverlayFs layer(&base);
    LogEcho echo(console);
    ini::Log log(base, logPath);
    if (dry) log.watch(&echo);
    setup::RunState s(dry ? static_cast<platform::FileSystem&>(layer) : base, console, log);
    s.mode = cl.mode;
    s.keyWidth = cl.keyWidth;
    s.utf8 = cl.utf8;
    s.build = build;
    if (build == setup::Build::Dos) s.host = platform::detectHost(sv.probe.ask());
    RunOptions opt{cl.dry,     quiet,      &base,        &layer,     &echo, cl.ini, selection,
                   cl.script, &cl.operands, &sv.console, only ? &*only : nullptr};

    std::optional<Screens> ui;
    if (screen) {
        setStartupColours(s.setup);
        screen->clear(platform::ScreenConsole::kUserAttribute);
        ui.emplace(*screen, s.setup, env.cwd);
    }

    // ORVANE.EXE is only tested for: can it be opened for reading.
    bool exe = sv.fs.openRead(platform::processorFile(sv.fs, withSeparator(env.cwd), "ORVANE.EXE")) != nullptr;
    std::optional<std::string> dir = chooseDirectory(env.orvane, exe, env.cwd, cl);
    if (!dir) {
        // Only an interactive run gets here: it asks.
        if (auto typed = promptPath(*ui, kDirectoryPrompt)) dir = withSeparator(*typed);
    }

    // Esc at the directory prompt ends the run at once: nothing was done.
    int code = kExitOk;
    // The directory's files are reached through one descriptor of it from
    // here on, and links in it are followed only where its owner may lead.
    std::optional<platform::DirectoryScope> entered;
    if (dir) {
        s.dir = *dir;
        entered.emplace(sv.fs, s.dir);
        code = kExitFailed;
        if (screen) screen->moveCursor(1, 5);
        if (auto note = directoryNote(env.orvane, exe, env.cwd, cl)) s.console.diagnostic(*note);
        if (s.dir.size() > kMaxDirectory) {
            s.console.diagnostic("The processor directory " + s.dir + " is " + std::to_string(s.dir.size()) +
                              " characters long; at most " + std::to_string(kMaxDirectory) +
                              " (with the trailing separator) are possible. Aborting.\n");
        } else if (dry) {
            // A dry run creates no busy mark (it writes nothing), but it does
            // not read files that the processor may be rewriting.
            if (std::string mark = s.path("ORVANE.BSY"); s.fs.exists(mark)) {
                s.console.diagnostic(
                    busyMessage({BusyFound::By::Mark, mark, platform::BusyMark(sv.fs, mark).leftBehind()}));
            } else {
                s.console.message(pendingJournalNote(sv.fs, s.dir));
                code = loadAndRun(s, nullptr, opt);
                if (!stillAsRead(s, sv.fs, mark)) code = kExitFailed;
            }
        } else {
            platform::BusyMark busy(sv.fs, s.path("ORVANE.BSY"));
            platform::NamedLock lock;
            using Mark = platform::BusyMark::Result;
            using Lock = platform::NamedLock::Result;
            // EXPORT: changes no processor file: a directory where no mark
            // can be made (a read-only snapshot) stays exportable. Every run
            // that may import fails closed.
            const bool readOnly = s.mode == RunMode::Export;
            const Mark mark = busy.take();
            const Lock locked = mark == Mark::Busy || build != setup::Build::Os2 ? Lock::Taken : lock.take();
            if (mark == Mark::Busy) {
                s.console.diagnostic(busyMessage({BusyFound::By::Mark, busy.path(), busy.leftBehind()}));
            } else if (locked == Lock::Busy) {
                s.console.diagnostic(busyMessage({BusyFound::By::Lock, platform::NamedLock::lockPath(), ""}));
            } else if (!readOnly && mark == Mark::NotCreated) {
                s.console.diagnostic(markNotCreated(busy) + " ZUTRA changes no file of the processor without it. Aborting.\n");
            } else if (!readOnly && locked == Lock::NotOpened) {
                s.console.diagnostic(lockNotOpened(lock) + " Aborting.\n");
            } else {
                if (mark == Mark::NotCreated)
                    s.console.diagnostic(markNotCreated(busy) + " This export runs without a busy mark.\n");
                if (locked == Lock::NotOpened)
                    s.console.diagnostic(lockNotOpened(lock) + " This export runs without it.\n");
                if (!busy.created() || finishInterruptedRun(s)) code = loadAndRun(s, ui ? &*ui : nullptr, opt);
            }
            // This run's own mark goes; a mark that this run did not create
            // is never touched. Leaving the block drops the lock.
            if (!busy.release()) {
                std::string why = s.fs.lastError();
                s.console.diagnostic("Could not remove " + s.path("ORVANE.BSY") + (why.empty() ? "" : ": " + why) +
                                     "; Orvane will not run until it is removed.\n");
                code = kExitFailed;
            }
        }
    }
    if (screen) screen->moveCursor(1, 10);
    if (build == setup::Build::Dos && !quiet)
        s.console.message(std::string("OS: ") + platform::hostName(s.host) + "\n");
    if (screen) screen->setCursorShape(platform::CursorShape::Normal);
    return code;
}

}  // namespace shell
