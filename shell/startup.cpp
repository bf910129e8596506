#include "shell/startup.hpp"

#include <cstring>

#include "ini/text.hpp"
#include "platform/busy.hpp"
#include "platform/paths.hpp"
#include "shell/drivers.hpp"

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
constexpr const char* kNeedsTerminal =
    "ZUTRA needs a terminal for its interactive screens.\n"
    "Run it unattended instead:\n"
    "  zutra EXPORT:<directory>   export the configuration to <directory>/ORVANE.INI\n"
    "  zutra IMPORT:<directory>   import <directory>/ORVANE.INI into the configuration\n"
    "  PRETTY                     align the keys of an export in a 25-character column\n";

// The steps between taking the busy mark and the end: load the setup
// record, apply the version gate, run the driver.
int loadAndRun(setup::RunState& s, Services& sv) {
    std::string setupPath = s.path("SETUP.ORV");
    auto size = sv.fs.size(setupPath);
    auto head = size ? sv.fs.readHead(setupPath, setup::kSetupSize) : std::nullopt;
    if (!head) {
        sv.console.message("Could not find Orvane configuration files. Aborting.\n");
        sv.console.message("This is where I looked for SETUP.ORV: " + s.dir + "\n");
        return kExitFailed;
    }
    sv.console.message("Orvane directory confirmed...\n");
    if (head->size() < setup::kSetupSize) {
        sv.console.message("SETUP.ORV is " + std::to_string(head->size()) +
                           " bytes long, but a setup record of this version has " +
                           std::to_string(setup::kSetupSize) + " bytes. Aborting.\n");
        return kExitFailed;
    }
    std::memcpy(s.setup.bytes.data(), head->data(), setup::kSetupSize);

    bool versionOk = ini::get16(s.setup.at(setup::off::kVersion)) == 5 && s.setup.build() == 20;
    if (!versionOk) {
        // Unattended runs refuse; the interactive warning dialog belongs to
        // the screens, which are not part of this build yet.
        sv.console.message("Incorrect version of SETUP.ORV.  Aborting.\n");
        return kExitFailed;
    }

    s.areaHead.fill(0);
    if (auto area = sv.fs.readHead(s.path("FILEAREA.ORV"), s.areaHead.size()))
        std::memcpy(s.areaHead.data(), area->data(), area->size());

    std::string iniPath = s.path("ORVANE.INI");
    if (s.mode == RunMode::Export) {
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
    ini::Log log(sv.fs, withSeparator(env.cwd) + "ZUTRA.LOG");
    setup::RunState s(sv.fs, sv.console, log);
    s.mode = cl.mode;
    s.keyWidth = cl.keyWidth;
    s.build = build;

    if (s.mode == RunMode::Interactive) {
        sv.console.message(kNeedsTerminal);
        return kExitFailed;
    }
    if (build == setup::Build::Dos) s.host = platform::detectHost(sv.probe.ask());

    // ORVANE.EXE is only tested for: can it be opened for reading.
    bool exe = sv.fs.openRead(withSeparator(env.cwd) + "ORVANE.EXE") != nullptr;
    s.dir = *chooseDirectory(env.orvane, exe, env.cwd, cl);

    int code = kExitFailed;
    if (s.dir.size() > kMaxDirectory) {
        sv.console.message("The processor directory " + s.dir + " is " +
                           std::to_string(s.dir.size()) + " characters long; at most " +
                           std::to_string(kMaxDirectory) +
                           " (with the trailing separator) are possible. Aborting.\n");
    } else {
        platform::BusyMark busy(sv.fs, s.path("ORVANE.BSY"));
        platform::NamedLock lock;
        if (busy.take() == platform::BusyMark::Result::Busy ||
            (build == setup::Build::Os2 && !lock.take())) {
            sv.console.message(kBusy);
        } else {
            code = loadAndRun(s, sv);
        }
        // Leaving this block removes this run's own busy mark and lock; a
        // mark that this run did not create is never touched.
    }
    if (build == setup::Build::Dos)
        sv.console.message(std::string("OS: ") + platform::hostName(s.host) + "\n");
    return code;
}

}  // namespace shell
