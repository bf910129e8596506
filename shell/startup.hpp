#pragma once
// The program's entry: command line, processor directory, busy mark, setup
// record, version gate, then the unattended driver (or the screens).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/busy.hpp"
#include "platform/console.hpp"
#include "platform/editor.hpp"
#include "platform/fs.hpp"
#include "platform/host.hpp"
#include "platform/pause.hpp"
#include "setup/run_state.hpp"
#include "shell/words.hpp"

namespace shell {

// The processor directory: $ORVANE, else the current directory when
// ORVANE.EXE is there, else the directory from the command line; always
// ending in the separator. nullopt for an interactive run that would have
// to ask.
std::optional<std::string> chooseDirectory(const std::optional<std::string>& orvaneEnv,
                                           bool exeInCurrentDir, const std::string& cwd,
                                           const CommandLine& cl);

// One line when $ORVANE or ORVANE.EXE decided the directory although the
// command line named another one; nullopt when there is nothing to say.
std::optional<std::string> directoryNote(const std::optional<std::string>& orvaneEnv,
                                         bool exeInCurrentDir, const std::string& cwd,
                                         const CommandLine& cl);

// The refusal when $ORVANE and the directory on the command line are both
// given and name different directories (`same` compares two of them once
// links are followed; relative paths start in cwd): the sysop meant one of
// them, and working silently in the other would import or export the wrong
// configuration. nullopt when there is nothing to refuse.
std::optional<std::string> directoryConflict(const std::optional<std::string>& orvaneEnv, const std::string& cwd,
                                             const CommandLine& cl,
                                             bool (*same)(const std::string&, const std::string&));

// What was found in the way of a run: the busy mark in the processor
// directory, or (zutra2) the system-wide lock held by another copy.
struct BusyFound {
    enum class By { Mark, Lock } by = By::Mark;
    std::string path;    // the mark, or the lock's file
    platform::MarkMaker maker{};  // who made the mark
};
// The busy message: whose mark or lock it is (the processor's own first
// line when it is the processor's), and what the sysop can do about it:
// wait, or remove a mark whose maker is gone.
std::string busyMessage(const BusyFound& found);

// Longest processor directory, trailing separator included.
inline constexpr std::size_t kMaxDirectory = 79;

// What start-up takes from the outside world.
struct Environment {
    std::vector<std::string> args;       // without the program name
    std::optional<std::string> orvane;   // $ORVANE
    std::string cwd;                     // current directory, without trailing separator
    bool terminal = false;               // standard input and output are a terminal
    platform::LocaleText text{};         // the locale's character set
    unsigned threads = 1;                // see threadsFor()
};

// How many threads a run may use: ZUTRA_THREADS when it is a number from 1
// to 64 (1: everything on one, as a run always did), else the processors
// the program may run on, at most 8. The one place that decides it.
unsigned threadsFor(const char* setting, unsigned processors);

struct Services {
    platform::FileSystem& fs;
    platform::Console& console;  // plain output, when no screen is used
    platform::HostProbe& probe;
    // The full screen on the terminal, opened when the run uses it: always
    // for an interactive run, and for an unattended run on a terminal large
    // enough for the frame. Null: no screen can be had.
    platform::ScreenConsole* screen = nullptr;
    // Standard error: the diagnostics of runs whose standard output carries
    // their result (GET:, SET:, an export to INI:-). Null: `console`.
    platform::Console* errors = nullptr;
    // How a run that waits for a busy mark passes the time (WAIT:).
    platform::Pause& pause = platform::realPause();
    // EDIT:: the sysop's editor and the answers typed to its question.
    // Null: EDIT: cannot run.
    platform::Editor* editor = nullptr;
    platform::LineInput* input = nullptr;
};

int runProgram(const Environment& env, Services& services, setup::Build build);

// The processor directory a run works in, chosen as runProgram chooses it;
// nullopt when it would have to be asked for.
std::optional<std::string> processorDirectory(const Environment& env, Services& sv, const CommandLine& cl);

// The run of EXPORT:, IMPORT: and the interactive menu: on the screens when
// the run has them, else in plain lines; ends with the result line.
int runConversion(setup::RunState& s, const ModeRun& r);

// For a run that holds the busy mark, before it reads any processor file:
// finishes the renames an interrupted import's journal lists (said on the
// console and in the log), then removes the temporaries killed runs left.
// False when the directory cannot be made whole: the run must stop.
bool finishInterruptedRun(setup::RunState& s);
// For a run that only reads, without the mark (CHECK:, VERIFY: and the like):
// the line that reports a pending journal; empty when there is none.
std::string pendingJournalNote(platform::FileSystem& fs, const std::string& dir);

}  // namespace shell
