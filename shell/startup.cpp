#include "shell/startup.hpp"

#include <algorithm>

#include "ini/text.hpp"
#include "platform/busy.hpp"
#include "platform/commit.hpp"
#include "platform/paths.hpp"
#include "records/fileareas.hpp"
#include "records/framework.hpp"
#include "engine/directory.hpp"
#include "shell/check.hpp"
#include "shell/drivers.hpp"
#include "shell/plan.hpp"
#include "shell/screens.hpp"
#include "shell/script.hpp"
#include "shell/verify.hpp"

namespace shell {

using engine::counted;
using engine::exportDriver;
using engine::ExportResult;
using engine::exportResult;
using engine::importDriver;
using engine::ImportResult;
using engine::importResult;

using setup::RunMode;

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
    // As the run would take them: an empty ORVANE is the root, as the
    // directory it gives; a relative path starts in cwd.
    auto from = [&](const std::string& d) {
        if (d.empty()) return std::string(1, platform::kSeparator);
        return d.front() == platform::kSeparator ? d : withSeparator(cwd) + d;
    };
    if (same(from(*orvaneEnv), from(cl.dir))) return std::nullopt;
    return "ORVANE is set to " + (orvaneEnv->empty() ? std::string("nothing") : *orvaneEnv) +
           ", but the command line names " + cl.dir +
           ": two different directories. Unset ORVANE, or name the same directory. Nothing was read or "
           "written.\n";
}

std::string busyMessage(const BusyFound& found) {
    using Who = platform::MarkMaker::Who;
    constexpr const char* kWait = "WAIT:<seconds> waits up to that long for it to go.\n";
    // The lock is only ever held by another zutra2, never by the processor.
    if (found.by == BusyFound::By::Lock)
        return "Another zutra2 run holds the system-wide lock on " + found.path + ".\n"
               "The system releases the lock when that run ends, however it ends.\n" + kWait;
    switch (found.maker.who) {
    case Who::Zutra:
        return "Another ZUTRA run" + (found.maker.pid.empty() ? "" : " (process " + found.maker.pid + ")") +
               " is at work on this directory.\n"
               "Its busy mark is " + found.path + "; that run removes it when it ends.\n" + kWait;
    case Who::ZutraGone:
        return "The busy mark " + found.path + " is still there.\n"
               "It was left by a ZUTRA run (process " + found.maker.pid +
               ") that no longer exists: remove it and run ZUTRA once, which finishes that run's work.\n";
    case Who::Processor: break;
    }
    // The processor's own mark says nothing about its run: only the sysop
    // can tell whether it is still at work.
    return "Orvane is busy.  Wait till it is finished before running ZUTRA.\n"
           "The busy mark is " + found.path + "; Orvane made it.\n"
           "If Orvane is not running, a run of it that crashed left the mark behind: remove it by hand.\n" +
           std::string(kWait);
}

namespace {

std::string unknownOptionText(const std::string& option, setup::Build build) {
    return std::string(build == setup::Build::Os2 ? "zutra2" : "zutra") + ": unknown option " + option + "\n" +
           usageText(build);
}

std::string needsTerminal() {
    return "ZUTRA needs a terminal for its interactive screens.\n" + unattendedText();
}
std::string unknownTerminal() {
    return "ZUTRA cannot drive this terminal for its screens (see the TERM variable).\n" + unattendedText();
}

std::string tooSmallText(int width, int height) {
    return "The terminal has " + std::to_string(width) + " columns and " + std::to_string(height) +
           " rows; the screens of ZUTRA need at least " + std::to_string(kMinColumns) + " columns and " +
           std::to_string(kMinRows) +
           " rows.\n"
           "Make the terminal larger, or run ZUTRA unattended (" +
           unattendedConversions() + ").\n";
}

// Why a directory typed at the prompt cannot be the processor directory
// (typed as it was, dir with the separator), or nothing when it can. The
// 60 cells of the field never reach the longest directory possible.
std::optional<std::string> unusableDirectory(platform::FileSystem& fs, const std::string& typed,
                                             const std::string& dir) {
    static_assert(kPromptRoom + 1 <= kMaxDirectory);
    if (!fs.list(dir)) {
        std::string why = fs.lastError();
        return "Could not open " + typed + (why.empty() ? "" : ": " + why) + ".";
    }
    if (!fs.exists(platform::processorFile(fs, dir, "SETUP.ORV")))
        return "No SETUP.ORV in " + typed + "; it is not the directory of Orvane.";
    return std::nullopt;
}

// The directory prompt of an interactive run: asks until it has a
// directory that holds a setup record, or the user presses Esc. A typo is
// said on the status line until a key; then the prompt comes back with the
// text as it was typed.
std::optional<std::string> askDirectory(platform::FileSystem& fs, Screens& ui) {
    using Mode = platform::ScreenConsole::MessageMode;
    std::string text;
    for (;;) {
        if (prompt(ui, kDirectoryPrompt, text) != 0) return std::nullopt;
        std::string typed = platform::cp437ToUtf8(text), dir = withSeparator(typed);
        auto why = unusableDirectory(fs, typed, dir);
        if (!why) return dir;
        platform::ScreenConsole& con = ui.con();
        platform::ScreenConsole::Painter before = con.statusPainter();
        con.setTextColour(ui.colour(colour::kStatus));
        con.setMessageMode(Mode::StatusLinePause);
        con.diagnostic(*why + "\n");
        con.setMessageMode(Mode::Teletype);
        con.paintStatus(before);
    }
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

// What the exports and imports of a run came to (an interactive one may
// make several): the run's exit code, and the one plain line with which an
// unattended export or import ends.
struct Conversions {
    bool failed = false, logged = false;
    std::string line;

    void add(const ExportResult& r, const std::string& iniPath) {
        failed = failed || r.failed();
        logged = logged || r.unexported > 0;
        // A failed export has said what went wrong and writes nothing more.
        line = r.failed() ? std::string() : exportResult(r, iniPath) + "\n";
    }
    // An import says what it rebuilt even when it failed on the way.
    void add(const ImportResult& r, const ini::Log& log) {
        failed = failed || r.failed();
        logged = logged || r.nothingImported;
        line = importResult(r, log, true) + "\n";
    }
    void say(platform::Console& console) const {
        if (!line.empty()) console.message(line);
    }
};

// The steps between taking the busy mark and the end: load the setup
// record, apply the version gate, run the menu or the driver. ui: the
// screens, when the run has them (always for an interactive run).
int loadAndRun(setup::RunState& s, const Word& mode, ModeRun opt, const std::optional<std::string>& ini,
               OnlyCategoriesFs* only) {
    using Outcome = engine::SetupLoad::Outcome;
    Screens* ui = opt.ui;
    const engine::SetupLoad load = engine::loadSetup(s);
    if (load.outcome == Outcome::Missing) {
        s.console.diagnostic("Could not find Orvane configuration files. Aborting.\n");
        s.console.diagnostic("This is where I looked for SETUP.ORV: " + s.dir + "\n");
        if (!load.why.empty()) s.console.diagnostic(s.path("SETUP.ORV") + ": " + load.why + "\n");
        return kExitFailed;
    }
    if (!opt.quiet) s.console.message("Orvane directory confirmed...\n");
    if (load.outcome == Outcome::WrongSize) {
        s.console.diagnostic("SETUP.ORV is " + std::to_string(load.length) +
                          " bytes long, but a setup record of this version has " +
                          std::to_string(setup::kSetupSize) + " bytes. Aborting.\n");
        return kExitFailed;
    }
    if (load.outcome == Outcome::WrongVersion) {
        if (s.mode != RunMode::Interactive) {
            s.console.diagnostic("Incorrect version of SETUP.ORV.  Aborting.\n");
            return kExitFailed;
        }
        // The warning names the version and the build alike, so it comes
        // up when either differs; the user decides.
        if (warningDialog(*ui) == WarningChoice::Abort) return kExitFailed;
    }

    records::readAreaHead(s);

    opt.iniPath = ini ? *ini : s.path("ORVANE.INI");
    if (only) only->restrict(opt.iniPath);
    return mode.mode->run(s, opt);
}

}  // namespace

int runConversion(setup::RunState& s, const ModeRun& opt) {
    Screens* ui = opt.ui;
    const std::string& iniPath = opt.iniPath;
    Conversions done;
    if (ui) {
        platform::ScreenConsole& con = ui->con();
        con.setCursorShape(platform::CursorShape::Hidden);
        ui->drawHeader();
        // The screen as it is now (the header and the messages so far) comes
        // back when the run is over.
        const platform::Rect screen = con.whole();
        std::vector<platform::Cell> whole = con.save(screen);
        ui->drawBackground();
        using Mode = platform::ScreenConsole::MessageMode;
        con.setMessageMode(s.mode == RunMode::Interactive ? Mode::StatusLinePause : Mode::StatusLine);
        if (s.mode == RunMode::Interactive) {
            mainMenu(*ui, [&](MenuChoice c) {
                if (c == MenuChoice::Export) done.add(exportFromCheckList(s, *ui), iniPath);
                if (c == MenuChoice::Import) done.add(importFromPrompt(s, *ui), s.log);
            });
        } else if (s.mode == RunMode::Export) {
            // Every category: F2 and Enter, as always; ONLY: marks its own.
            std::vector<int> keys;
            if (opt.selection != kAllCategories) keys = checkListKeys(opt.selection);
            done.add(exportFromCheckList(s, *ui, keys, iniPath), iniPath);
        } else {
            done.add(importDriver(s, iniPath), s.log);
        }
        // An unattended run ends with its result: on the status line while
        // the frame is up, and as a line once the terminal is given back.
        if (s.mode != RunMode::Interactive && !opt.quiet) done.say(s.console);
        ui->takeDownBackground(screen, whole);
        con.setMessageMode(Mode::Teletype);
    } else if (s.mode == RunMode::Export) {
        // The check list of an unattended export receives F2 (select all)
        // and Enter: every category.
        done.add(exportDriver(s, opt.selection, iniPath), iniPath);
        if (!opt.quiet) done.say(s.console);
    } else {
        done.add(importDriver(s, iniPath), s.log);
        if (!opt.quiet) done.say(s.console);
    }
    if (done.failed) return kExitFailed;
    return s.log.entries() > 0 || done.logged ? kExitLogged : kExitOk;
}

bool finishInterruptedRun(setup::RunState& s) {
    const platform::RollForward r = engine::finishInterruptedRun(s);
    if (r.found) {
        if (r.ok) s.console.message(r.message + "\n");
        else s.console.diagnostic(r.message + "\n");
    }
    return r.ok;
}

std::string pendingJournalNote(platform::FileSystem& fs, const std::string& dir) {
    auto j = platform::pendingJournal(fs, dir, engine::replacedFiles());
    if (!j) return {};
    if (!j->readable) return j->path + " is there, but it is not a journal that ZUTRA wrote.\n";
    return j->path + " lists " + counted(j->moves.size(), "file", "files") + " of an interrupted import that " +
           (j->moves.size() == 1 ? "is not in place yet" : "are not all in place yet") +
           "; the next " + journalFinishers() +
           " finishes it. This run changes nothing and reads the files as they are.\n";
}

unsigned threadsFor(const char* setting, unsigned processors) {
    constexpr unsigned kMost = 64;
    // Unasked, no more than this: an export's categories gain little from
    // more, and each thread costs a megabyte or two.
    constexpr unsigned kUnasked = 8;
    if (setting && *setting) {
        unsigned n = 0;
        const char* p = setting;
        for (; *p >= '0' && *p <= '9' && n <= kMost; ++p) n = n * 10 + static_cast<unsigned>(*p - '0');
        if (*p == '\0' && n >= 1 && n <= kMost) return n;
    }
    return std::clamp(processors, 1u, kUnasked);
}

namespace {
// ORVANE.EXE is only tested for: can it be opened for reading.
bool exeInCurrentDirectory(const Environment& env, Services& sv) {
    return sv.fs.openRead(platform::processorFile(sv.fs, withSeparator(env.cwd), "ORVANE.EXE")) != nullptr;
}
}  // namespace

std::optional<std::string> processorDirectory(const Environment& env, Services& sv, const CommandLine& cl) {
    return chooseDirectory(env.orvane, exeInCurrentDirectory(env, sv), env.cwd, cl);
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
    if (!cl.unknownWord.empty()) {
        sv.console.diagnostic(cl.unknownWord + "\n");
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
    const Word& mode = *cl.modeWord;
    const ModeTraits& traits = *mode.mode;
    bool interactive = cl.mode == RunMode::Interactive;
    platform::Console& errors = sv.errors ? *sv.errors : sv.console;
    // The scripting words, checked before anything is done.
    if (std::string why = refusalOf(cl); !why.empty()) {
        errors.message(why);
        return kExitFailed;
    }
    if (traits.alone) return traits.alone(cl, env, sv, build);
    if (auto conflict = directoryConflict(env.orvane, env.cwd, cl, platform::sameDirectory)) {
        errors.diagnostic(*conflict);
        return kExitFailed;
    }
    std::uint32_t selection = kAllCategories;
    if (cl.only) {
        std::string why;
        selection = *categoriesNamed(*cl.only, why);
    }
    // The paths and values of GET:, SET: and LIST: are typed in the
    // locale's character set; the configuration holds code page 437.
    for (std::string& operand : cl.operands) {
        std::string fault;
        auto cp437 = env.text.typed(operand, &fault);
        if (!cp437) {
            errors.message(std::string(mode.text) + " \"" + operand + "\": " + fault +
                           (fault.starts_with("<") ? " is not UTF-8" : " has no code page 437 form") +
                           ". Nothing was read or changed.\n");
            return kExitFailed;
        }
        operand = std::move(*cp437);
    }
    const bool streams = cl.ini && *cl.ini == platform::kStandardStreams;
    // Runs whose standard output is their result: diagnostics go to
    // standard error, and they show no progress.
    const bool scripted = traits.resultOnStdout;
    const bool resultOnStdout = scripted || (streams && cl.mode == RunMode::Export);
    const bool quiet = cl.quiet || scripted;
    // Runs without the busy mark change nothing.
    bool dry = !traits.holdsBusyMark;
    std::optional<platform::StandardStreamsFs> standard;
    if (streams) standard.emplace(sv.fs, 0, 1);
    platform::FileSystem& unrestricted = standard ? static_cast<platform::FileSystem&>(*standard) : sv.fs;
    // CHECK: and PLAN: with ONLY: read the INI file without the sections of
    // the other categories.
    std::optional<OnlyCategoriesFs> only;
    if (cl.only && traits.only == OnlyMeans::ReadSections) only.emplace(unrestricted, selection);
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
    LogEcho echo(console, env.text);
    ini::Log log(base, logPath);
    if (dry) {
        log.watch(&echo);
        log.keepFileUnchanged();
    }
    setup::RunState s(dry ? static_cast<platform::FileSystem&>(layer) : base, console, log);
    s.mode = cl.mode;
    s.keyWidth = cl.keyWidth;
    s.utf8 = cl.utf8;
    s.text = env.text;
    // The base of the INI file: the exports and imports of the sysop keep
    // it, CHECK: and PLAN: show the merge with it; VERIFY:, GET:, SET: and
    // LIST: leave it alone (SET: changes the files, as the processor does).
    s.readsBase = !scripted && (cl.dry == DryRun::None || cl.dry == DryRun::Check || cl.dry == DryRun::Plan);
    s.writesBase = !scripted && cl.dry == DryRun::None;
    // A dry run works on a layer in memory, and the standard streams stand
    // in for files in memory too: both are for one thread.
    s.threads = dry || streams ? 1 : env.threads;
    s.build = build;
    if (build == setup::Build::Dos) s.host = platform::detectHost(sv.probe.ask());
    ModeRun opt{.quiet = quiet,
                .all = cl.all,
                .force = cl.force,
                .real = &base,
                .layer = &layer,
                .echo = &echo,
                .selection = selection,
                .operands = &cl.operands,
                .out = &sv.console};

    std::optional<Screens> ui;
    if (screen) {
        setStartupColours(s.setup);
        screen->clear(platform::ScreenConsole::kUserAttribute);
        ui.emplace(*screen, s.setup, env.cwd);
    }

    const bool exe = exeInCurrentDirectory(env, sv);
    std::optional<std::string> dir = chooseDirectory(env.orvane, exe, env.cwd, cl);
    if (!dir) {
        // Only an interactive run gets here: it asks.
        dir = askDirectory(s.fs, *ui);
    }

    // WAIT:<seconds>: the run looks for the busy mark (and zutra2's lock)
    // every half second until it can go on or the time is up.
    constexpr std::chrono::milliseconds kWaitTurn{500};
    const unsigned waitTurns = cl.waitSeconds * 2;
    auto sayWaiting = [&](bool lock) {
        if (!quiet)
            s.console.message(std::string(lock ? "The system-wide lock is held" : "The busy mark is there") +
                              ": waiting up to " + counted(cl.waitSeconds, "second", "seconds") +
                              " for it to go...\n");
    };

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
            bool there = s.fs.exists(s.path("ORVANE.BSY"));
            for (unsigned turn = 0; there && turn < waitTurns; ++turn) {
                if (turn == 0) sayWaiting(false);
                sv.pause.wait(kWaitTurn);
                there = s.fs.exists(s.path("ORVANE.BSY"));
            }
            if (std::string mark = s.path("ORVANE.BSY"); there) {
                s.console.diagnostic(
                    busyMessage({BusyFound::By::Mark, mark, platform::BusyMark(sv.fs, mark).maker()}));
            } else {
                s.console.message(pendingJournalNote(sv.fs, s.dir));
                code = loadAndRun(s, mode, opt, cl.ini, only ? &*only : nullptr);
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
            const bool readOnly = !traits.changesFiles;
            Mark mark = Mark::Busy;
            Lock locked = Lock::Busy;
            for (unsigned turn = 0;; ++turn) {
                mark = busy.take();
                locked = mark == Mark::Busy || build != setup::Build::Os2 ? Lock::Taken : lock.take();
                if ((mark != Mark::Busy && locked != Lock::Busy) || turn == waitTurns) break;
                // Nothing of this run's stays in the way while it waits:
                // its own mark goes until the lock is free too.
                if (!busy.release()) break;
                if (turn == 0) sayWaiting(mark != Mark::Busy);
                sv.pause.wait(kWaitTurn);
            }
            if (mark == Mark::Busy) {
                s.console.diagnostic(busyMessage({BusyFound::By::Mark, busy.path(), busy.maker()}));
            } else if (locked == Lock::Busy) {
                s.console.diagnostic(busyMessage({BusyFound::By::Lock, platform::NamedLock::lockPath()}));
            } else if (!readOnly && mark == Mark::NotCreated) {
                s.console.diagnostic(markNotCreated(busy) + " ZUTRA changes no file of the processor without it. Aborting.\n");
            } else if (!readOnly && locked == Lock::NotOpened) {
                s.console.diagnostic(lockNotOpened(lock) + " Aborting.\n");
            } else {
                if (mark == Mark::NotCreated)
                    s.console.diagnostic(markNotCreated(busy) + " This export runs without a busy mark.\n");
                if (locked == Lock::NotOpened)
                    s.console.diagnostic(lockNotOpened(lock) + " This export runs without it.\n");
                if (!busy.created() || finishInterruptedRun(s)) {
                    opt.ui = ui ? &*ui : nullptr;
                    code = loadAndRun(s, mode, opt, cl.ini, only ? &*only : nullptr);
                }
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
