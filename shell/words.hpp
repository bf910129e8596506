#pragma once
// The words of the command line, declared once. Each mode word (EXPORT:,
// CHECK:, GET:, ...) and each other word (PRETTY, ONLY:, --help, ...) is one
// row of kWords: what it takes, what it sets, and for a mode whether it
// holds the busy mark, whether it changes processor files, which words it
// accepts, its usage line, its exit codes and the function that runs it.
// The parser, the checks of the scripting words, the dispatch and --help
// all read the rows; tests/test_words.cpp holds the README's and the
// manual page's lists of words and exit codes to them.
//
// Adding a word is one row in shell/words.cpp (an exit code new to every
// mode is also an entry of kExitMeanings there):
//   - a flag (FORCE): `.text = "FORCE"`, `.apply` setting its member of
//     CommandLine, `.help` for --help, and its name in the `.accepts` of the
//     modes it goes with;
//   - a word with a value (WAIT:): the same, its text ending in ':'; the
//     value after the colon is `apply`'s second argument; `.refusedElsewhere`
//     with a `.refusal` when a mode that does not accept it must refuse it;
//   - a mode (EDIT:): `.mode = {...}` as well, with the function that runs
//     it (declared in the mode's own header, defined in its own file).
// Other spellings of a word go in `.aliases`. Words beginning with "-" are
// matched in their letter case, every other word in any letter case.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.hpp"
#include "platform/fs.hpp"
#include "setup/run_state.hpp"

namespace shell {

class LogEcho;
struct Environment;
struct Services;
class OnlyCategoriesFs;
class Screens;

// The runs that leave the processor directory as it is: CHECK: imports
// without writing, VERIFY: proves that a round trip loses nothing, PLAN:
// imports without writing and tells what the import would change.
enum class DryRun : std::uint8_t { None, Check, Verify, Plan };

struct Word;

struct CommandLine {
    setup::RunMode mode = setup::RunMode::Interactive;
    int keyWidth = 0;
    std::string dir;  // the text after the mode word
    // CHECK: is an unattended import and VERIFY: an unattended export as far
    // as the run mode goes (directory, version gate), but neither writes.
    DryRun dry = DryRun::None;
    bool quiet = false;    // QUIET or -q: only errors are printed
    bool all = false;      // ALL: VERIFY: prints every difference, not the first of each kind
    bool force = false;    // FORCE: SET: stores values the import would not store as typed
    // The scripting words: ONLY:<list> (the categories of an export),
    // INI:<path> (the INI file instead of <dir>/ORVANE.INI; "-" the
    // standard streams), GET: and SET: with their operands, the arguments
    // after the mode argument that are no word of the command line.
    std::optional<std::string> only{};
    std::optional<std::string> ini{};
    // WAIT:<seconds>: as given, and the seconds a run waits for a busy mark
    // to go (0 when the text is no number of seconds, which is refused).
    std::optional<std::string> wait{};
    unsigned waitSeconds = 0;
    enum class Script : std::uint8_t { None, Get, Set, List } script = Script::None;
    std::vector<std::string> operands{};
    bool help = false;     // --help or -h
    bool version = false;  // --version
    // The leftmost word that begins with "-" and is no option of ours: the
    // run is refused with the usage, so that a mistyped or foreign option
    // (--dry-run, -n) never lets a real import run.
    std::string unknownOption = {};
    // The refusal of the leftmost argument that is no word and no operand of
    // the mode (a typing error such as PRETY, or EXPORT /dir without its
    // colon), with the nearest word; empty when there is none. Such a run
    // is refused before anything is read or written: a mistyped word must
    // not let a run go on without it.
    std::string unknownWord = {};
    bool utf8 = false;     // UTF8: exports are written in UTF-8
    // The row of the mode word that decided; the interactive row when none.
    const Word* modeWord = nullptr;
    // The rows of the other words given, in the order of the command line
    // (each once).
    std::vector<const Word*> given{};
};

// What a mode's run gets besides the run state.
struct ModeRun {
    bool quiet = false;
    bool all = false;  // ALL
    bool force = false;  // FORCE
    platform::FileSystem* real = nullptr;  // runs without the mark: the processor directory's own files
    platform::OverlayFs* layer = nullptr;  // runs without the mark: where their writes go
    LogEcho* echo = nullptr;               // runs without the mark: the log, shown as well
    std::string iniPath{};                 // INI:<path>, else ORVANE.INI in the processor directory
    std::uint32_t selection = 0;           // the categories of ONLY: (all without it)
    const std::vector<std::string>* operands = nullptr;  // the arguments after the mode word
    platform::Console* out = nullptr;                    // where a scripted run prints its result
    Screens* ui = nullptr;                               // the screens, when the run has them
};

// Exit codes: 0 finished with nothing logged; 1 stopped or failed (busy, no
// setup record, wrong version, a file error); 2 finished, but this run
// logged bad keys or records that were not written; 3 (PLAN: only) nothing
// was logged, but an import would change the configuration.
enum Exit : int { kExitOk = 0, kExitFailed = 1, kExitLogged = 2, kExitChanges = 3 };

// A set of exit codes, one bit each.
constexpr std::uint8_t exits(std::initializer_list<int> codes) {
    std::uint8_t m = 0;
    for (int c : codes) m = static_cast<std::uint8_t>(m | (1u << c));
    return m;
}

// What an exit code means for one mode in particular, said in --help after
// what it means for every run (kExitMeanings in words.cpp); `aside`: in
// parentheses, as what a dry run finds.
struct ExitNote {
    int code = 0;
    std::string_view text{};
    bool aside = false;
};

// What ONLY: means to a mode that accepts it.
enum class OnlyMeans : std::uint8_t { Nothing, ExportCategories, ReadSections };

struct ModeTraits {
    setup::RunMode runMode = setup::RunMode::Interactive;  // directory and version gate as this mode
    DryRun dry = DryRun::None;
    CommandLine::Script script = CommandLine::Script::None;
    // Holds ORVANE.BSY (and zutra2's lock) while it runs; a run that does
    // not reads the directory through a layer in memory and writes nothing.
    bool holdsBusyMark = false;
    // May change the processor's files, so it fails closed when no busy
    // mark or lock can be had (EXPORT: only writes the INI file).
    bool changesFiles = false;
    // Its standard output is its result: diagnostics go to standard error,
    // and it shows no progress.
    bool resultOnStdout = false;
    OnlyMeans only = OnlyMeans::Nothing;
    // The words it goes with, by their text, separated by blanks.
    std::string_view accepts{};
    // What follows the directory on its usage line (" <path>"), and how
    // many operands it takes; the message when their number is wrong.
    std::string_view operandUsage{};
    std::size_t minOperands = 0, maxOperands = 0;
    std::string_view operandError{};
    std::uint8_t exitCodes = 0;  // exits({...})
    std::span<const ExitNote> exitNotes{};  // of codes among exitCodes
    // Runs it once the setup record is loaded and the version gate passed.
    int (*run)(setup::RunState& s, const ModeRun& r) = nullptr;
    // A mode that reads no processor directory itself (KEYS:, and EDIT:,
    // which runs other modes in turn) runs by this alone, right after the
    // command line is checked. Its value is named `valueName`.
    int (*alone)(const CommandLine& cl, const Environment& env, Services& sv, setup::Build build) = nullptr;
    std::string_view valueName = "<directory>";
    // What it prints on standard output is its result (the dry runs, GET:):
    // when that cannot be written, the run failed. Other runs print progress
    // there, and their own outcome decides (`zutra IMPORT:dir | head -1`
    // still imports).
    bool outputIsResult = false;
};

struct Word {
    std::string_view text{};  // "EXPORT:", "PRETTY", "--help"; a text ending in ':' takes a value
    std::span<const std::string_view> aliases{};  // other spellings ("-q")
    // What the word sets; `value` is the text after the colon.
    void (*apply)(CommandLine& cl, std::string_view value) = nullptr;
    std::string_view valueName{};  // of a word with a value that is no mode: "ONLY:<list>"
    // --help: the lines of the description beside the word's name; the
    // scripting words are listed apart.
    std::string_view help{};
    bool scripting = false;
    // Its line in what a run without a terminal says ("Run it unattended
    // instead:"), and the line's place there, from 1; 0: not there.
    std::string_view brief{};
    int briefPlace = 0;
    // Given with a mode that does not accept it, the run is refused with
    // `refusal`, whose "{}" becomes the accepting modes ("EXPORT:, CHECK:
    // and PLAN:"), before anything is read or written.
    bool refusedElsewhere = false;
    std::string_view refusal{};
    // Whether the value given holds together: the refusal, or empty.
    std::string (*check)(const CommandLine& cl) = nullptr;
    std::optional<ModeTraits> mode{};

    bool isMode() const { return mode.has_value(); }
    bool takesValue() const { return !text.empty() && text.back() == ':'; }
    // The name column of --help: "EXPORT:<directory>", "ONLY:<list>", "QUIET, -q".
    std::string helpName() const;
    // A mode's usage line, without the program's name: "[PRETTY] [QUIET] IMPORT:<directory>".
    std::string usage() const;
    // Whether this mode accepts the word of that text.
    bool accepts(std::string_view word) const;
};

// Every word, in the order --help lists them; the interactive run (no mode
// word) is the last row, with an empty text.
std::span<const Word> words();
const Word& interactiveWord();
// The row of a word's text ("ONLY:"); null when there is none.
const Word* findWord(std::string_view text);

// Arguments are examined from the last to the first, so when several mode
// arguments are given the leftmost one decides. An argument that is no word
// is an operand of GET:, SET: or LIST: when it follows the mode word, and
// refused otherwise (see unknownOption and unknownWord).
CommandLine parseCommandLine(const std::vector<std::string>& args);

// What the refusal of an argument that is no word says: the nearest word
// ("PRETY: unknown word; did you mean PRETTY?"), the word with its colon
// for a word typed without it and the argument after it ("EXPORT /srv/fido:
// did you mean EXPORT:/srv/fido?"; `next` is that argument, null when there
// is none). No line end.
std::string unknownWordText(std::string_view arg, const std::string* next);

// The refusal of a word given with a mode that does not take it, or of the
// wrong number of operands; empty when the command line holds together.
std::string refusalOf(const CommandLine& cl);

// Whether what the run prints on standard output is its result: the
// modes whose row says so, an export to INI:-, --help and --version.
bool printsItsResult(const CommandLine& cl);

// The seconds of WAIT:<seconds>: a whole number up to kMostWait; nullopt
// for any other text.
inline constexpr unsigned kMostWait = 86400;
std::optional<unsigned> waitTime(std::string_view text);

// The texts of --help and --version.
std::string usageText(setup::Build build);
// What a run that cannot show the screens says after why: the words to
// run it unattended with.
std::string unattendedText();
// The modes that run the menu's own conversion unattended, each with its
// value: "EXPORT:<directory> or IMPORT:<directory>".
std::string unattendedConversions();
// The modes that finish the journal a killed run left, before they read
// anything: those that hold the busy mark ("EXPORT:, IMPORT: or SET:").
std::string journalFinishers();
std::string versionText(setup::Build build);

}  // namespace shell
