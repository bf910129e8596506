#include "shell/startup.hpp"

#include <algorithm>
#include <cstring>

#include "ini/text.hpp"
#include "platform/busy.hpp"
#include "platform/paths.hpp"
#include "shell/drivers.hpp"
#include "shell/screens.hpp"

namespace shell {

using setup::RunMode;

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        std::string_view a = *it;
        if (ini::equalsNoCase(a, "PRETTY")) {
            cl.keyWidth = 25;
        } else if (ini::startsWithNoCase(a, "EXPORT:")) {
            cl.mode = RunMode::Export;
            cl.dir = std::string(a.substr(7));
        } else if (ini::startsWithNoCase(a, "IMPORT:")) {
            cl.mode = RunMode::Import;
            cl.dir = std::string(a.substr(7));
        }
    }
    return cl;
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

namespace {

constexpr const char* kBusy = "Orvane is busy.  Wait till it is finished before running ZUTRA.\n";
constexpr const char* kUnattendedUse =
    "Run it unattended instead:\n"
    "  zutra EXPORT:<directory>   export the configuration to <directory>/ORVANE.INI\n"
    "  zutra IMPORT:<directory>   import <directory>/ORVANE.INI into the configuration\n"
    "  PRETTY                     align the keys of an export in a 25-character column\n";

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

// The steps between taking the busy mark and the end: load the setup
// record, apply the version gate, run the menu or the driver. ui: the
// screens, when the run has them (always for an interactive run).
int loadAndRun(setup::RunState& s, Screens* ui) {
    std::string setupPath = s.path("SETUP.ORV");
    auto size = s.fs.size(setupPath);
    // One byte more than a record: a longer file shows as such.
    auto head = size ? s.fs.readHead(setupPath, setup::kSetupSize + 1) : std::nullopt;
    if (!head) {
        s.console.message("Could not find Orvane configuration files. Aborting.\n");
        s.console.message("This is where I looked for SETUP.ORV: " + s.dir + "\n");
        return kExitFailed;
    }
    s.console.message("Orvane directory confirmed...\n");
    if (head->size() != setup::kSetupSize) {
        // A longer file is no record of this version either, and writing
        // the record back would cut off what follows it.
        std::uint64_t length = head->size() > setup::kSetupSize ? std::max<std::uint64_t>(*size, head->size())
                                                                : head->size();
        s.console.message("SETUP.ORV is " + std::to_string(length) +
                          " bytes long, but a setup record of this version has " +
                          std::to_string(setup::kSetupSize) + " bytes. Aborting.\n");
        return kExitFailed;
    }
    std::memcpy(s.setup.bytes.data(), head->data(), setup::kSetupSize);

    bool versionOk = ini::get16(s.setup.at(setup::off::kVersion)) == 5 && s.setup.build() == 20;
    if (!versionOk) {
        if (s.mode != RunMode::Interactive) {
            s.console.message("Incorrect version of SETUP.ORV.  Aborting.\n");
            return kExitFailed;
        }
        // The warning names the version and the build alike, so it comes
        // up when either differs; the user decides.
        if (warningDialog(*ui) == WarningChoice::Abort) return kExitFailed;
    }

    s.areaHead.fill(0);
    if (auto area = s.fs.readHead(s.path("FILEAREA.ORV"), s.areaHead.size()))
        std::memcpy(s.areaHead.data(), area->data(), area->size());

    std::string iniPath = s.path("ORVANE.INI");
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
            exportFromCheckList(s, *ui);
        } else {
            importDriver(s, iniPath);
        }
        con.restore(con.whole(), whole);
        con.setMessageMode(Mode::Teletype);
    } else if (s.mode == RunMode::Export) {
        // The check list of an unattended export receives F2 (select all)
        // and Enter: every category.
        exportDriver(s, kAllCategories, iniPath);
    } else {
        importDriver(s, iniPath);
    }
    if (s.failed) return kExitFailed;
    return s.log.entries() > 0 ? kExitLogged : kExitOk;
}

}  // namespace

int runProgram(const Environment& env, Services& sv, setup::Build build) {
    CommandLine cl = parseCommandLine(env.args);
    bool interactive = cl.mode == RunMode::Interactive;

    // An interactive run needs the screen; an unattended run uses it when
    // there is a terminal that can hold the frame, and plain lines otherwise.
    platform::ScreenConsole* screen = nullptr;
    if (env.terminal && sv.screen) {
        auto opened = sv.screen->open(kMinColumns, kMinRows);
        if (opened.result == platform::ScreenConsole::Opened::Yes) {
            screen = sv.screen;
        } else if (interactive) {
            sv.console.message(opened.result == platform::ScreenConsole::Opened::TooSmall
                                   ? tooSmallText(opened.width, opened.height)
                                   : unknownTerminal());
            return kExitFailed;
        }
    } else if (interactive) {
        sv.console.message(needsTerminal());
        return kExitFailed;
    }
    ScreenCloser closer{screen};
    platform::Console& console = screen ? static_cast<platform::Console&>(*screen) : sv.console;

    ini::Log log(sv.fs, withSeparator(env.cwd) + "ZUTRA.LOG");
    setup::RunState s(sv.fs, console, log);
    s.mode = cl.mode;
    s.keyWidth = cl.keyWidth;
    s.build = build;
    if (build == setup::Build::Dos) s.host = platform::detectHost(sv.probe.ask());

    std::optional<Screens> ui;
    if (screen) {
        setStartupColours(s.setup);
        screen->clear(platform::ScreenConsole::kUserAttribute);
        ui.emplace(*screen, s.setup, env.cwd);
    }

    // ORVANE.EXE is only tested for: can it be opened for reading.
    bool exe = sv.fs.openRead(withSeparator(env.cwd) + "ORVANE.EXE") != nullptr;
    std::optional<std::string> dir = chooseDirectory(env.orvane, exe, env.cwd, cl);
    if (!dir) {
        // Only an interactive run gets here: it asks.
        if (auto typed = promptPath(*ui, " ORVANE directory ", "")) dir = withSeparator(*typed);
    }

    // Esc at the directory prompt ends the run at once: nothing was done.
    int code = kExitOk;
    if (dir) {
        s.dir = *dir;
        code = kExitFailed;
        if (screen) screen->moveCursor(1, 5);
        if (s.dir.size() > kMaxDirectory) {
            s.console.message("The processor directory " + s.dir + " is " + std::to_string(s.dir.size()) +
                              " characters long; at most " + std::to_string(kMaxDirectory) +
                              " (with the trailing separator) are possible. Aborting.\n");
        } else {
            platform::BusyMark busy(sv.fs, s.path("ORVANE.BSY"));
            platform::NamedLock lock;
            if (busy.take() == platform::BusyMark::Result::Busy ||
                (build == setup::Build::Os2 && !lock.take())) {
                s.console.message(kBusy);
            } else {
                code = loadAndRun(s, ui ? &*ui : nullptr);
            }
            // This run's own mark goes; a mark that this run did not create
            // is never touched. Leaving the block drops the lock.
            if (!busy.release()) {
                s.console.message("Could not remove " + s.path("ORVANE.BSY") +
                                  "; Orvane will not run until it is removed.\n");
                code = kExitFailed;
            }
        }
    }
    if (screen) screen->moveCursor(1, 10);
    if (build == setup::Build::Dos)
        s.console.message(std::string("OS: ") + platform::hostName(s.host) + "\n");
    if (screen) screen->setCursorShape(platform::CursorShape::Normal);
    return code;
}

}  // namespace shell
