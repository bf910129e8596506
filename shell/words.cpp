/*
 * Turns the command line into a CommandLine and writes the texts that explain it, both from one
 * constant table with a row per word. parseCommandLine finds the row an argument spells and lets
 * the row's function store its effect, keeping pointers to the matched rows. refusalOf goes
 * through the same table to judge the finished result, so it has to run after parsing. A mode's
 * row also carries the function that performs it, reached through the small adapters ahead of the
 * table. The help, usage and unattended texts walk the rows too, so a new row shows up in them,
 * and row order decides both matching and printing.
 */
#include "shell/words.hpp"

#include <algorithm>

#include "ini/text.hpp"
#include "shell/check.hpp"
#include "shell/edit.hpp"
#include "shell/keys.hpp"
#include "shell/plan.hpp"
#include "shell/script.hpp"
#include "shell/startup.hpp"
#include "shell/verify.hpp"

#ifndef ZUTRA_VERSION
// Used when the build passes no version. Whatever the build defines must be a quoted string
// literal, since versionText joins it to its neighbours by placing the literals side by side.
#define ZUTRA_VERSION "0.0.0"
#endif

namespace shell {


using setup::RunMode;
using Script = CommandLine::Script;

namespace {

// How each mode runs, once the setup record is loaded.
int runCheck(setup::RunState& s, const ModeRun& r) { return checkImport(s, *r.layer, *r.echo, r.iniPath, r.quiet); }
// Like the other dry-run adapters, dereferences the overlay and the echo without a test: whoever
// fills the ModeRun must have set layer, real and echo before a VERIFY: or PLAN: row's function is
// called.
int runVerify(setup::RunState& s, const ModeRun& r) {
    return verifyRoundTrip(s, *r.layer, *r.real, *r.echo, r.quiet, r.all);
}
int runPlan(setup::RunState& s, const ModeRun& r) {
    return planImport(s, *r.layer, *r.real, *r.echo, r.iniPath, r.quiet);
}
// front() on an empty list would be undefined; the row's minOperands of 1, enforced by refusalOf,
// is what guarantees a path here.
int runGet(setup::RunState& s, const ModeRun& r) { return getValues(s, *r.out, r.operands->front()); }
int runSet(setup::RunState& s, const ModeRun& r) { return setValues(s, *r.out, *r.operands, r.force); }
// No operand becomes an empty path, which stands for the whole configuration. Otherwise the view
// points into the operand string itself, so the operands must outlive the call.
int runList(setup::RunState& s, const ModeRun& r) {
    return listValues(s, *r.out, r.operands->empty() ? std::string_view() : r.operands->front());
}

// KEYS: prints the key reference; what follows its colon names a section
// or a key.
int runKeys(const CommandLine& cl, const Environment& env, Services& sv, setup::Build) {
    // For this mode cl.dir holds a section or key name, not a directory, because setMode stores
    // whatever follows the colon. When keysText returns no text, the reason to print is taken from
    // why.
    std::string why;
    auto text = keysText(cl.dir, env.text, why);
    if (!text) {
        (sv.errors ? *sv.errors : sv.console).diagnostic(why);
        return kExitFailed;
    }
    sv.console.message(*text);
    return kExitOk;
}

// A mode word sets the run mode and the directory.
template <RunMode M, DryRun D, Script S = Script::None>
void setMode(CommandLine& cl, std::string_view dir) {
    // All four fields are written, even those that get their default, because several mode words
    // may be applied one after another. With "EXPORT:/a CHECK:/b", CHECK: is applied first and
    // sets Import, Check and /b; EXPORT: then replaces them with Export, None and /a, and nothing
    // of CHECK: is left behind.
    cl.mode = M;
    cl.dry = D;
    cl.script = S;
    cl.dir = std::string(dir);
}

// The check functions return an empty string for a good value and the refusal otherwise. They
// dereference their optional without a test, which holds because refusalOf calls them just for
// words in cl.given, whose apply function has already filled it.
std::string checkOnly(const CommandLine& cl) {
    std::string why;
    return categoriesNamed(*cl.only, why) ? std::string() : why;
}
// Parses the original text again instead of looking at waitSeconds, since a bad value was stored
// there as 0 and could not be told from a real WAIT:0.
std::string checkWait(const CommandLine& cl) {
    return waitTime(*cl.wait) ? std::string()
                              : "WAIT: takes a number of seconds from 0 to " + std::to_string(kMostWait) +
                                    ": WAIT:30.\n";
}
// Refuses just the bare "INI:". A file that does not exist is not noticed here, as nothing is
// opened.
std::string checkIni(const CommandLine& cl) {
    return cl.ini->empty() ? "INI: needs a file name, or - for the standard streams.\n" : "";
}

// Spellings that begin with "-" are compared letter for letter by spelledAs, so "-q" is QUIET but
// "-Q" is an unknown option.
constexpr std::string_view kQuietAliases[] = {"-q"};
// The name of the character set as iconv and the INI file's header write it.
constexpr std::string_view kUtf8Aliases[] = {"UTF-8"};
constexpr std::string_view kHelpAliases[] = {"-h"};

// What each exit code means for every mode that ends with it, by code; the
// modes' own notes (ExitNote) follow it in --help. Empty: only the notes of
// the modes that end with it say what it means.
constexpr std::string_view kExitMeanings[] = {
    "finished, nothing logged",
    "stopped or failed: busy, no setup record, wrong version, a file that could not be read or written, an "
    "argument that is no word",
    "finished, but bad keys or records not written were logged, or the INI file held no section",
    "",
};
// A note without the third value is an addition to the general meaning: exitCodesText appends it
// after a semicolon, with the mode's word in front.
constexpr ExitNote kExportExits[] = {{2, "records no index entry names were not exported"}};
// The third value, true, marks an aside. exitCodesText gathers the asides of a code from all modes
// into one pair of parentheses at the end of its text.
constexpr ExitNote kCheckExits[] = {{0, "the file is clean", true},
                                    {2, "a value is not stored as typed", true}};
constexpr ExitNote kVerifyExits[] = {{0, "every difference is one the tool makes on purpose", true},
                                     {2, "a difference that is not intended", true}};
// The general meaning of code 3 is empty, so this note becomes the whole explanation and starts
// without a semicolon. A mode that gains such a code must bring a note, or --help would print the
// bare number.
constexpr ExitNote kPlanExits[] = {
    {3, "nothing was logged, but an import would change the configuration (0: it would change nothing)"}};
constexpr ExitNote kGetExits[] = {{1, "found nothing"}};
constexpr ExitNote kSetExits[] = {{1, "refused a path or a value (nothing was changed)"}};

// One row per word, in the order of --help. A mode's usage line shows the
// flags it accepts in this order.
const Word kWords[] = {
    {.text = "EXPORT:",
     .apply = setMode<RunMode::Export, DryRun::None>,
     .help = "write every category to <directory>/ORVANE.INI",
     .brief = "export the configuration to <directory>/ORVANE.INI",
     .briefPlace = 1,
     .mode = ModeTraits{.runMode = RunMode::Export,
                        .holdsBusyMark = true,
                        .only = OnlyMeans::ExportCategories,
                        .accepts = "PRETTY UTF8 QUIET ONLY: INI:",
                        .exitCodes = exits({0, 1, 2}),
                        .exitNotes = kExportExits,
                        .run = runConversion}},
    {.text = "IMPORT:",
     .apply = setMode<RunMode::Import, DryRun::None>,
     .help = "read <directory>/ORVANE.INI and rebuild the binary files;\n"
             "the previous ones are kept as backups (*.BRV, *.BDX)",
     .brief = "import <directory>/ORVANE.INI into the configuration",
     .briefPlace = 2,
     .mode = ModeTraits{.runMode = RunMode::Import,
                        .holdsBusyMark = true,
                        .changesFiles = true,
                        .accepts = "PRETTY QUIET INI:",
                        .exitCodes = exits({0, 1, 2}),
                        .run = runConversion}},
    {.text = "CHECK:",
     .apply = setMode<RunMode::Import, DryRun::Check>,
     .help = "the whole import of <directory>/ORVANE.INI, but without\n"
             "changing any file: prints every bad key, every record\n"
             "that would not be written and every value that would not\n"
             "be stored as typed, with its line number",
     .brief = "the whole import, changing no file; prints what it finds",
     .briefPlace = 3,
     .mode = ModeTraits{.runMode = RunMode::Import,
                        .dry = DryRun::Check,
                        .only = OnlyMeans::ReadSections,
                        .accepts = "QUIET ONLY: INI:",
                        .exitCodes = exits({0, 1, 2}),
                        .exitNotes = kCheckExits,
                        .run = runCheck,
                        .outputIsResult = true}},
    {.text = "VERIFY:",
     .apply = setMode<RunMode::Export, DryRun::Verify>,
     .help = "export, import the text into a copy in memory and compare\n"
             "every binary file with the original; prints \"identical\"\n"
             "or its differences, and whether the tool makes them on\n"
             "purpose: the first of each kind in full, then how many more",
     .brief = "prove that an export and an import lose nothing",
     .briefPlace = 5,
     .mode = ModeTraits{.runMode = RunMode::Export,
                        .dry = DryRun::Verify,
                        .accepts = "UTF8 QUIET ALL",
                        .exitCodes = exits({0, 1, 2}),
                        .exitNotes = kVerifyExits,
                        .run = runVerify,
                        .outputIsResult = true}},
    {.text = "PLAN:",
     .apply = setMode<RunMode::Import, DryRun::Plan>,
     .help = "the whole import of <directory>/ORVANE.INI without changing\n"
             "any file, then what it would change, key by key:\n"
             "\"SETUP.ORV [Global options] Days to keep on hold: 14 -> 21\"",
     .brief = "what an import would do to each file, changing none",
     .briefPlace = 4,
     .mode = ModeTraits{.runMode = RunMode::Import,
                        .dry = DryRun::Plan,
                        .only = OnlyMeans::ReadSections,
                        .accepts = "QUIET ONLY: INI:",
                        .exitCodes = exits({0, 1, 2, 3}),
                        .exitNotes = kPlanExits,
                        .run = runPlan,
                        .outputIsResult = true}},
    {.text = "PRETTY",
     .apply = [](CommandLine& cl, std::string_view) { cl.keyWidth = 25; },
     .help = "align the keys of an export in a 25-character column",
     .brief = "align the keys of an export in a 25-character column",
     .briefPlace = 6},
    {.text = "UTF8",
     .aliases = kUtf8Aliases,
     .apply = [](CommandLine& cl, std::string_view) { cl.utf8 = true; },
     .help = "write the export in UTF-8 (for the editors and git of a\n"
             "UTF-8 system) with the header line Encoding=UTF-8; an\n"
             "import reads a file with that line as UTF-8, any other\n"
             "file as code page 437, whatever the command line says"},
    {.text = "QUIET",
     .aliases = kQuietAliases,
     .apply = [](CommandLine& cl, std::string_view) { cl.quiet = true; },
     .help = "print only errors (no progress lines, no screen)",
     .brief = "print only errors",
     .briefPlace = 7},
    {.text = "FORCE",
     .apply = [](CommandLine& cl, std::string_view) { cl.force = true; },
     .help = "with SET:, store a value the import would not store as\n"
             "typed (a number out of range, a text too long) as the\n"
             "import stores it, instead of refusing it",
     .scripting = true,
     .refusedElsewhere = true,
     .refusal = "FORCE goes with {}.\n"},
    {.text = "ALL",
     .apply = [](CommandLine& cl, std::string_view) { cl.all = true; },
     .help = "with VERIFY:, every difference in full, not only the\n"
             "first of each kind"},
    // Goes with every mode: no mode lists it.
    {.text = "WAIT:",
     .apply =
         [](CommandLine& cl, std::string_view v) {
             // Keeps the text as well as the number: "WAIT:abc" is stored as "abc" with 0 seconds,
             // and checkWait later refuses it from the text. Parsing itself reports nothing.
             cl.wait = std::string(v);
             cl.waitSeconds = waitTime(v).value_or(0);
         },
     .valueName = "seconds",
     .help = "with any mode: while the busy mark (or zutra2's lock) is\n"
             "there, look again every half second, up to that long\n"
             "(0-86400), then go on or give the busy message",
     .check = checkWait},
    {.text = "--help",
     .aliases = kHelpAliases,
     .apply = [](CommandLine& cl, std::string_view) { cl.help = true; },
     .help = "this text",
     .brief = "every word of the command line",
     .briefPlace = 8},
    {.text = "--version",
     .apply = [](CommandLine& cl, std::string_view) { cl.version = true; },
     .help = "the version of the tool and of the setup it supports"},
    {.text = "ONLY:",
     .apply = [](CommandLine& cl, std::string_view v) { cl.only = std::string(v); },
     .valueName = "list",
     .help = "with EXPORT:, only these categories, by number (1-12) or\n"
             "by the start of their name, any letter case:\n"
             "ONLY:fileecho,nodes or ONLY:3,11; with CHECK: and\n"
             "PLAN:, only their sections are read and reported",
     .scripting = true,
     .refusedElsewhere = true,
     .refusal = "ONLY: goes with {}.\n",
     .check = checkOnly},
    {.text = "INI:",
     .apply = [](CommandLine& cl, std::string_view v) { cl.ini = std::string(v); },
     .valueName = "path",
     .help = "the INI file of EXPORT:, IMPORT:, CHECK: or PLAN: instead\n"
             "of <directory>/ORVANE.INI (a relative path starts in\n"
             "the current directory); INI:- is standard output\n"
             "(export) or standard input (import)",
     .scripting = true,
     .refusedElsewhere = true,
     .refusal = "INI: names the INI file of {}; this run reads or writes none.\n",
     .check = checkIni},
    {.text = "GET:",
     .apply = setMode<RunMode::Export, DryRun::None, Script::Get>,
     .help = "print values as the export writes them after \"=\",\n"
             "one a line: \"Global options/Days to keep on hold\" (a key),\n"
             "\"File echo/ARTWORK/Max days\" (a key of a record named by\n"
             "its first key: the tag, the node address; \\/ is a \"/\"),\n"
             "\"Hatch/NODEDIFF\" (a record), \"Origin lines\" (a section)",
     .scripting = true,
     // GET: reads like an unattended export and changes nothing.
     .mode = ModeTraits{.runMode = RunMode::Export,
                        .script = Script::Get,
                        .resultOnStdout = true,
                        .operandUsage = " <path>",
                        .minOperands = 1,
                        .maxOperands = 1,
                        .operandError = "GET: takes one path: GET:<directory> \"section/key\".\n",
                        .exitCodes = exits({0, 1}),
                        .exitNotes = kGetExits,
                        .run = runGet,
                        .outputIsResult = true}},
    {.text = "SET:",
     .apply = setMode<RunMode::Import, DryRun::None, Script::Set>,
     .help = "change keys and import the sections they\n"
             "are in; prints each change; a path to no key, or a value\n"
             "the import refuses or (without FORCE) would not store as\n"
             "typed, changes nothing",
     .scripting = true,
     // SET: changes like an import.
     .mode = ModeTraits{.runMode = RunMode::Import,
                        .script = Script::Set,
                        .holdsBusyMark = true,
                        .changesFiles = true,
                        .resultOnStdout = true,
                        .accepts = "FORCE",
                        .operandUsage = " <path>=<value> ...",
                        .minOperands = 1,
                        .maxOperands = SIZE_MAX,
                        .operandError = "SET: takes one or more of \"section/key=value\".\n",
                        .exitCodes = exits({0, 1, 2}),
                        .exitNotes = kSetExits,
                        .run = runSet}},
    {.text = "LIST:",
     .apply = setMode<RunMode::Export, DryRun::None, Script::List>,
     .help = "print every value (or those under <path>) as one\n"
             "line path=value each, in export order, with GET:'s paths:\n"
             "\"File echo/ARTWORK/Keep #=10\"; for grep and diff",
     .scripting = true,
     // LIST: reads like GET: and changes nothing.
     .mode = ModeTraits{.runMode = RunMode::Export,
                        .script = Script::List,
                        .resultOnStdout = true,
                        .operandUsage = " [<path>]",
                        .minOperands = 0,
                        .maxOperands = 1,
                        .operandError = "LIST: takes one path or none: LIST:<directory> [\"section\"].\n",
                        .exitCodes = exits({0, 1}),
                        .run = runList,
                        .outputIsResult = true}},
    {.text = "EDIT:",
     .apply = setMode<RunMode::Export, DryRun::None>,
     .help = "export to a new private file in <directory>, open $VISUAL\n"
             "(else $EDITOR, editor, vi, nano) on it, show what PLAN: says\n"
             "of the edited file and ask whether to import it",
     .mode = ModeTraits{.runMode = RunMode::Export,
                        .accepts = "UTF8 ONLY:",
                        .exitCodes = exits({0, 1, 2}),
                        .alone = editConfiguration}},
    {.text = "KEYS:",
     .apply = setMode<RunMode::Export, DryRun::None>,
     .help = "every key of the INI file (or of one section, or one\n"
             "key): its kind, range or room, labels, whether the import\n"
             "upper-cases it, whether it repeats, what it means; the\n"
             "same as the manual page zutra-ini(5); reads no directory",
     .scripting = true,
     .mode = ModeTraits{.runMode = RunMode::Export,
                        .resultOnStdout = true,
                        .exitCodes = exits({0, 1}),
                        .alone = runKeys,
                        .valueName = "[<section>[/<key>]]",
                        .outputIsResult = true}},
    // No mode word: the full-screen menu.
    {.text = "",
     .help = "the full-screen menu (needs a terminal)",
     .mode = ModeTraits{.holdsBusyMark = true,
                        .changesFiles = true,
                        .accepts = "PRETTY UTF8 QUIET",
                        .exitCodes = exits({0, 1, 2}),
                        .run = runConversion}},
};

// Tells whether an argument spells this row. A word that takes a value matches on its beginning,
// so "export:/orvane" is EXPORT:, while a plain word must match whole, so "QUIETLY" is not QUIET.
// The caller takes the first row that matches, so no value word may be the beginning of a later
// one.
bool spelledAs(const Word& w, std::string_view arg) {
    auto same = [&](std::string_view spelling) {
        // Options beginning with "-" keep their letter case.
        if (spelling.starts_with("-")) return arg == spelling;
        if (w.takesValue()) return ini::startsWithNoCase(arg, spelling);
        return ini::equalsNoCase(arg, spelling);
    };
    // The interactive row has an empty text; without this line an empty argument would match it
    // and count as a mode word.
    if (w.text.empty()) return false;
    return same(w.text) || std::any_of(w.aliases.begin(), w.aliases.end(), same);
}

// "EXPORT:, CHECK: and PLAN:"; with `last` " or ", "EXPORT: or IMPORT:".
std::string listed(const std::vector<std::string_view>& names, std::string_view last = " and ") {
    // The last separator replaces the comma instead of following it: three names give "A, B and
    // C", two give "A and B", one stands alone, and an empty list gives an empty string.
    std::string t;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) t += i + 1 == names.size() ? last : ", ";
        t += names[i];
    }
    return t;
}

// Words joined by blanks, broken before a word that would pass the column
// `width`; the first line starts with `first`, every other with `next`.
std::string wrapped(std::string_view text, std::string_view first = {}, std::string_view next = {},
                    std::size_t width = 80) {
    std::string out, line(first);
    // Distinguishes a line that holds just its prefix from one with words. Without it a word
    // longer than the width would push out an empty line first; as it is, such a word gets a line
    // of its own and runs past the column.
    bool empty = true;  // the line holds no word yet
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view w = text.substr(at, end - at);
        // The 1 is the blank that would go in front of the word. The prefix counts toward the
        // width, as line starts out holding it.
        if (!empty && line.size() + 1 + w.size() > width) {
            out += line + "\n";
            line = next;
            empty = true;
        }
        if (!empty) line += ' ';
        line += w;
        empty = false;
        // After the last word this lies one past the end of the text, which ends the loop without
        // another substr.
        at = end + 1;
    }
    // The line being built is still pending here and is added even when the text was empty, so the
    // result has at least the first prefix and a line break.
    return out + line + "\n";
}

// The exit codes of --help: each code some mode ends with, what it means
// for every run, then what it means for the modes that say more, in the
// order of their rows; the dry runs' findings in parentheses.
std::string exitCodesText() {
    // A set of codes in eight bits, bit n for exit code n: {0, 1, 2} is binary 111. The union over
    // the modes keeps codes that no mode uses out of the help.
    std::uint8_t used = 0;
    for (const Word& w : kWords)
        if (w.isMode()) used = static_cast<std::uint8_t>(used | w.mode->exitCodes);
    std::string t = "Exit codes:\n";
    for (int code = 0; code < 8; ++code) {
        if (!((used >> code) & 1)) continue;
        // A code beyond the end of kExitMeanings starts with an empty text rather than reading
        // past the array; its notes then say everything.
        std::string text(static_cast<std::size_t>(code) < std::size(kExitMeanings) ? kExitMeanings[code] : "");
        std::string asides;
        for (const Word& w : kWords) {
            if (!w.isMode()) continue;
            for (const ExitNote& n : w.mode->exitNotes) {
                if (n.code != code) continue;
                std::string& to = n.aside ? asides : text;
                // For code 2 the text becomes "finished, but bad keys ...; EXPORT: records no
                // index entry names were not exported", and the asides become "CHECK: a value is
                // not stored as typed; VERIFY: a difference that is not intended". The separator
                // is left out while the target is still empty.
                to += (to.empty() ? "" : "; ") + std::string(w.text) + " " + std::string(n.text);
            }
        }
        if (!asides.empty()) text += " (" + asides + ")";
        const std::string number = "  " + std::to_string(code) + "  ";
        // The number takes five columns ("  2  "), and following lines are indented by the same
        // five blanks so that the text forms a column.
        t += wrapped(text, number, std::string(number.size(), ' '), 78);
    }
    return t;
}

// One word's entry in --help: its name in a column of 20, then its lines.
std::string helpEntry(const Word& w) {
    std::string name = w.helpName();
    // Two blanks, the name padded to 18, two blanks: the help text starts at column 22. A longer
    // name is not cut; its first help line just starts further right, still two blanks after it.
    std::string t = "  " + name + std::string(name.size() < 18 ? 18 - name.size() : 0, ' ') + "  ";
    std::string_view help = w.help;
    for (bool first = true;; first = false) {
        std::size_t nl = help.find('\n');
        // 22 is 2 + 18 + 2 from the line that places the name; change them together or the
        // following lines lose their column.
        if (!first) t += std::string(22, ' ');
        // On the last line nl is npos, and substr then takes all that is left. The break comes
        // after the append so that this line is not lost.
        t += std::string(help.substr(0, nl)) + "\n";
        if (nl == std::string_view::npos) break;
        help.remove_prefix(nl + 1);
    }
    return t;
}

}  // namespace

// Accepts plain digits and nothing else: a sign, a blank, a decimal point or an empty text gives
// nullopt. WAIT:'s row and checkWait both use it, so the number stored and the number checked
// follow the same rule.
std::optional<unsigned> waitTime(std::string_view text) {
    unsigned n = 0;
    // Five digits give at most 99999, so n cannot overflow before the comparison with kMostWait.
    // Leading zeros count as digits: "00030" is 30, but "000030" is refused.
    if (text.empty() || text.size() > 5) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // For "30": 0 * 10 + 3 = 3, then 3 * 10 + 0 = 30.
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > kMostWait) return std::nullopt;
    return n;
}

// The span and the pointers taken from it refer to a constant table of static duration, so they
// stay valid for the whole run and rows can be compared by address.
std::span<const Word> words() { return kWords; }
// Finds the row without a word by its place: it must stay the last one in kWords, and new words go
// above it.
const Word& interactiveWord() { return kWords[std::size(kWords) - 1]; }

// Looks a row up by its exact text, with letter case and colon, and ignores aliases. It is meant
// for names written in the code; arguments go through spelledAs. An empty text gives null rather
// than the interactive row.
const Word* findWord(std::string_view text) {
    for (const Word& w : kWords)
        if (w.text == text && !text.empty()) return &w;
    return nullptr;
}

// Builds the left column of --help. A mode shows its value and operands, as in
// "KEYS:[<section>[/<key>]]"; another word with a value puts the name in angle brackets, as in
// "WAIT:<seconds>"; a plain word lists its aliases, as in "QUIET, -q". Modes are tested first
// because their value name is printed without added brackets.
std::string Word::helpName() const {
    std::string n(text);
    if (mode) return n + std::string(mode->valueName) + std::string(mode->operandUsage);
    if (takesValue()) return n + "<" + std::string(valueName) + ">";
    for (std::string_view a : aliases) n += ", " + std::string(a);
    return n;
}

// Must be called on a mode's row, since mode is dereferenced without a test. For EXPORT: the line
// begins "[PRETTY] [UTF8] [QUIET] EXPORT:"; ONLY: and INI: are accepted as well but left out
// because they take a value. The order comes from kWords, not from the accepts list.
std::string Word::usage() const {
    std::string u;
    for (const Word& w : kWords)
        if (!w.isMode() && !w.takesValue() && accepts(w.text)) {
            u += '[';
            u += w.text;
            u += "] ";
        }
    u += text;
    if (!text.empty()) u += mode->valueName;
    u += mode->operandUsage;
    return u;
}

// Searches the blank-separated accepts list for a whole entry, in exact spelling: "INI" does not
// match "INI:". Rows that are no mode answer false, which lets callers ask any row without testing
// it first.
bool Word::accepts(std::string_view word) const {
    if (!mode) return false;
    std::string_view list = mode->accepts;
    while (!list.empty()) {
        std::size_t end = std::min(list.find(' '), list.size());
        if (list.substr(0, end) == word) return true;
        // After the last entry end + 1 would pass the end of the list, and remove_prefix is
        // undefined there; the limit makes the list empty and ends the loop.
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return false;
}

namespace {

// The number of single-character edits (insert, delete, replace, swap of
// two neighbours) that make a into b, letters compared in any case.
std::size_t editDistance(std::string_view a, std::string_view b) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    // d[i][j] is the distance between the first i letters of a and the first j of b. The first row
    // and column are the cost of building from, or deleting down to, an empty string; the answer
    // ends up in the last corner.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = up(a[i - 1]) == up(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Counts two swapped neighbours as one edit instead of two, so "EXPROT:" is 1 away
            // from "EXPORT:". Both indexes must be above 1, as the step goes back two rows and two
            // columns.
            if (i > 1 && j > 1 && up(a[i - 1]) == up(b[j - 2]) && up(a[i - 2]) == up(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

// Writes the message for an argument that is neither word nor option, without a line break. next
// is the argument after it, or null when there is none or when it is itself a word. A forgotten
// colon is tried first, since its answer is certain; the nearest spelling is a guess.
std::string unknownWordText(std::string_view arg, const std::string* next) {
    const std::size_t colon = arg.find(':');
    // Just the part up to and including the colon is compared, so a long path does not count as
    // typing errors: "EXPROT:/orvane" splits into "EXPROT:" and "/orvane".
    const std::string_view head = arg.substr(0, colon == std::string_view::npos ? arg.size() : colon + 1);
    const std::string_view rest = colon == std::string_view::npos ? std::string_view() : arg.substr(colon + 1);
    // A word that takes a value, typed without its colon.
    if (colon == std::string_view::npos) {
        for (const Word& w : kWords) {
            // The text without its last character is the word without its colon, which relies on
            // each word that takes a value ending in one. "EXPORT /orvane" is then answered with
            // "did you mean EXPORT:/orvane?".
            if (!w.takesValue() || !ini::equalsNoCase(arg, w.text.substr(0, w.text.size() - 1))) continue;
            if (next) return std::string(arg) + " " + *next + ": did you mean " + std::string(w.text) + *next + "?";
            return std::string(arg) + ": unknown word; did you mean " + w.helpName() + "?";
        }
    }
    // The nearest spelling of the same kind (with a colon or without),
    // where few enough letters differ for it to be a typing error.
    const Word* best = nullptr;
    std::string_view bestSpelling;
    // The limit is exclusive: up to four characters, colon included, allow one edit, and longer
    // ones two. A wider limit for short words would suggest unrelated ones, as few letters
    // separate them.
    std::size_t bestDistance = head.size() <= 4 ? 2 : 3;
    for (const Word& w : kWords) {
        if (w.text.empty() || w.text.starts_with("-") || w.takesValue() != (colon != std::string_view::npos))
            continue;
        auto consider = [&](std::string_view spelling) {
            if (spelling.starts_with("-")) return;
            const std::size_t d = editDistance(head, spelling);
            // Strictly smaller, so on a tie the earlier row stays. For "UTF-9" the spelling UTF8
            // is taken at distance 2, then its alias UTF-8 replaces it at distance 1, which is why
            // the spelling is remembered beside the row.
            if (d < bestDistance) {
                best = &w;
                bestSpelling = spelling;
                bestDistance = d;
            }
        };
        consider(w.text);
        for (std::string_view a : w.aliases) consider(a);
    }
    if (!best) return std::string(arg) + ": unknown word; --help lists every word";
    // What followed the colon is put back behind the corrected word, so the suggestion can be
    // typed as it stands.
    return std::string(arg) + ": unknown word; did you mean " + std::string(bestSpelling) + std::string(rest) + "?";
}

// Applies the arguments from last to first and reports no error itself: unknown arguments are left
// in unknownOption and unknownWord, and bad values wait for refusalOf. Without a mode word the
// interactive row stays in modeWord, so that pointer is not null afterwards.
CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    cl.modeWord = &interactiveWord();
    // The arguments that are no word, by position: the operands of GET: and
    // SET: are those after the mode argument.
    std::vector<std::size_t> others;
    // One past the end means no mode word was seen; no position is greater, so no argument can
    // then become an operand.
    std::size_t modeAt = args.size();
    // The decrement happens in the condition, so the body sees size - 1 down to 0 and an empty
    // list is skipped. Since a later call overwrites an earlier one, the leftmost of several modes
    // or values wins.
    for (std::size_t at = args.size(); at-- > 0;) {
        std::string_view a = args[at];
        auto w = std::find_if(std::begin(kWords), std::end(kWords), [&](const Word& k) { return spelledAs(k, a); });
        if (w != std::end(kWords)) {
            // Cuts by the length of the row's text, not of the spelling that matched. This fits
            // because no row that takes a value has aliases; one of another length would cut the
            // value in the wrong place.
            std::string_view value = w->takesValue() ? a.substr(w->text.size()) : std::string_view();
            w->apply(cl, value);
            if (w->isMode()) {
                cl.modeWord = &*w;
                modeAt = at;
            } else if (std::find(cl.given.begin(), cl.given.end(), &*w) == cl.given.end()) {
                // Inserting at the front turns the backward scan into command-line order. A word
                // given twice is listed once, though its function ran both times. Mode words are
                // not entered here.
                cl.given.insert(cl.given.begin(), &*w);
            }
        } else if (a.starts_with("-")) {
            // Overwritten by each one found, so the leftmost is kept. This comes before the
            // operands, so an argument starting with "-" does not become an operand even after
            // GET: or SET:.
            cl.unknownOption = std::string(a);
        } else {
            others.push_back(at);
        }
    }
    // The positions were gathered from right to left; going through them backwards restores the
    // order typed. This waits until the scan is over because modeAt is not final until the
    // leftmost mode has been seen.
    for (auto it = others.rbegin(); it != others.rend(); ++it) {
        // With "x GET:/orvane a/b" the mode is at 1: "a/b" at 2 is an operand, while "x" at 0 is
        // an unknown word. After a mode that takes no operands, a stray argument is an unknown
        // word wherever it stands.
        if (*it > modeAt && cl.modeWord->mode->maxOperands > 0) {
            cl.operands.push_back(args[*it]);
        } else if (cl.unknownWord.empty()) {
            // The argument after it, unless that is a word of its own: the
            // value a word typed without its colon was meant to take.
            const std::size_t at = *it;
            // Tests the bound before args[at + 1] is read. A following argument that is a word
            // keeps its own meaning and must not be quoted as the forgotten value.
            const bool nextFree = at + 1 < args.size() &&
                                  std::none_of(std::begin(kWords), std::end(kWords),
                                               [&](const Word& k) { return spelledAs(k, args[at + 1]); });
            cl.unknownWord = unknownWordText(args[at], nextFree ? &args[at + 1] : nullptr);
        }
    }
    return cl;
}

// Returns the first refusal, or an empty string when the words, their values and the operands fit
// together. Words are examined in table order, not in the order typed, so of two mistakes the one
// with the earlier row is named. unknownWord and unknownOption are not looked at here.
std::string refusalOf(const CommandLine& cl) {
    const Word& mode = *cl.modeWord;
    for (const Word& w : kWords) {
        if (std::find(cl.given.begin(), cl.given.end(), &w) == cl.given.end()) continue;
        // Just the rows marked refusedElsewhere are refused with a mode that does not list them;
        // PRETTY or QUIET given to such a mode passes without a word.
        if (w.refusedElsewhere && !mode.accepts(w.text)) {
            std::vector<std::string_view> modes;
            for (const Word& m : kWords)
                if (m.accepts(w.text)) modes.push_back(m.text);
            std::string t(w.refusal);
            std::size_t at = t.find("{}");
            // Fills the list of accepting modes into the "{}" of the row's text: "ONLY: goes with
            // EXPORT:, CHECK:, PLAN: and EDIT:." A row marked refusedElsewhere must have that
            // placeholder, because replace throws when find returned npos.
            return t.replace(at, 2, listed(modes));
        }
        if (w.check)
            if (std::string why = w.check(cl); !why.empty()) return why;
    }
    const ModeTraits& m = *mode.mode;
    // Catches too few as well as too many: "GET:/orvane" without a path and one with two paths
    // both get the row's operandError. The mode functions rely on this count.
    if (cl.operands.size() < m.minOperands || cl.operands.size() > m.maxOperands) return std::string(m.operandError);
    return {};
}

// True when standard output carries the answer itself: the help and version texts, the modes
// marked outputIsResult, and an export whose INI name is the one for the standard streams. An
// import from that name reads standard input, so it does not count.
bool printsItsResult(const CommandLine& cl) {
    if (cl.help || cl.version || cl.modeWord->mode->outputIsResult) return true;
    return cl.mode == RunMode::Export && cl.ini && *cl.ini == platform::kStandardStreams;
}

std::string usageText(setup::Build build) {
    const std::string me = build == setup::Build::Os2 ? "zutra2" : "zutra";
    std::string t;
    std::string lead = "Usage: ";
    for (const Word& w : kWords) {
        if (!w.isMode()) continue;
        // The interactive run has no word: its line says what it is.
        std::string line = w.text.empty() ? std::string(11, ' ') + std::string(w.help) : w.usage();
        t += lead + me + " " + line + "\n";
        // Seven blanks, as wide as "Usage: ", so the later command lines stand under the first
        // one.
        lead = "       ";
    }
    // Collects the options that form a command line of their own, with their aliases: "--help | -h
    // | --version". The test for two dashes looks at a row's own text, so "-q" does not bring
    // QUIET in here.
    std::vector<std::string_view> options;
    for (const Word& w : kWords)
        if (w.text.starts_with("--")) {
            options.push_back(w.text);
            options.insert(options.end(), w.aliases.begin(), w.aliases.end());
        }
    std::string joined;
    for (std::string_view o : options) joined += (joined.empty() ? "" : " | ") + std::string(o);
    t += lead + me + " " + joined + "\n";
    t += "\n"
         "Converts the configuration of the ORVANE file-echo processor (setup version\n"
         "5.00 build 20) into one editable INI file, ORVANE.INI, and back.\n"
         "\n";
    // The named rows are split by their scripting flag into this list and the one under
    // "Scripting:", so each appears once. The interactive row has no name and was covered by the
    // usage lines.
    for (const Word& w : kWords)
        if (!w.scripting && !w.text.empty()) t += helpEntry(w);
    t += "\nScripting:\n";
    for (const Word& w : kWords)
        if (w.scripting) t += helpEntry(w);
    std::vector<std::string_view> modes, withOperands;
    for (const Word& w : kWords)
        if (w.isMode() && !w.text.empty()) {
            modes.push_back(w.text);
            if (w.mode->maxOperands > 0) withOperands.push_back(w.text);
        }
    std::string several;
    for (std::string_view m : modes) several += (several.empty() ? "" : ", ") + std::string(m);
    t += "\n" + wrapped("Arguments are examined from the last to the first: when several of " + several +
                        " are given, the leftmost decides. After " + listed(withOperands) +
                        ", the arguments that are no word are its path or values; any other "
                        "argument that is no word is refused, with the nearest word (\"PRETY: unknown "
                        "word; did you mean PRETTY?\"), before anything is read or written (exit code 1).");
    t += "A word beginning with \"-\" that is none of the above is refused with this text.\n"
         "Failures go to standard error, progress and the result line to standard output.\n";
    t += "\n"
         "The processor directory is $ORVANE when it is set; else the current directory\n"
         "when it holds ORVANE.EXE; else the directory after the colon. When $ORVANE and\n"
         "the directory after the colon are different directories, nothing is done.\n"
         "$ZUTRA_THREADS (1 to 64) is how many threads a run may use; 1 keeps all of\n"
         "the work on one; without it, as many as the processors it may run on, at\n"
         "most 8.\n"
         "\n"
         "Files in the processor directory (found in any letter case):\n"
         "  SETUP.ORV         the setup record; written back by an import through\n"
         "                    SETUP.TMP, the previous one kept as SETUP.BRV\n";
    // The record files in the order --help has always named them, which is
    // not the table's (tests/test_words.cpp holds the names to the table).
    t += "  NAME.ORV, NAME.IDX  the record files FAREAS, GRPFILE, AREAS, NODEFILE, HATCH,\n"
         "                    MGICFILE, REPORTS, NEWFILES, ALLFILES; rebuilt by an import\n"
         "                    through NAME.TMP, the previous ones kept as NAME.BRV, NAME.BDX\n";
    // 20 blanks, the width of the quoted file-name prefixes below, so that wrapped lines continue
    // under the description.
    const std::string column(20, ' ');
    std::vector<std::string_view> withIni;
    for (const Word& w : kWords)
        if (w.accepts("INI:")) withIni.push_back(w.text);
    t += "  FILEAREA.ORV      the BBS file areas; only read\n"
         "  ORVANE.BSY        the busy mark: while it exists, " + me + " does not run\n"
         "                    (WAIT: waits for it to go)\n";
    t += wrapped("the INI file of " + listed(withIni), "  ORVANE.INI        ", column);
    t += column + "(unless INI: names another)\n";
    t += "  ORVANE.INI.BASE   beside the INI file: what its export wrote; an import after\n"
         "                    the processor changed the files keeps those changes and\n"
         "                    refuses values both sides changed (\"kept: ...\" lines)\n"
         "  ORVANE.BNI        an INI file with edits never imported, kept by the export\n"
         "                    that replaced it\n";
    t += wrapped("the journal of an import's renames; one a killed run left is finished by the next " +
                     journalFinishers(),
                 "  ZUTRA.JRN         ", column);
    t += "In the current directory:\n"
         "  ZUTRA.LOG         every bad key and every record not written, appended by\n"
         "                    imports and SET: (the dry runs print them instead)\n";
    if (build == setup::Build::Os2)
        t += "System-wide lock: SEM32.ORVANE.BSY in /run/lock, else /var/lock, else /tmp\n"
             "($ZUTRA_SEM32_DIR for tests).\n";
    t += "\n" + exitCodesText();
    return t;
}

// Names the modes that take the busy mark, as these finish an interrupted import's renames. With
// the present rows this is "EXPORT:, IMPORT: or SET:"; the interactive run holds the mark as well
// but has no word to print.
std::string journalFinishers() {
    std::vector<std::string_view> modes;
    for (const Word& w : kWords)
        if (w.isMode() && !w.text.empty() && w.mode->holdsBusyMark) modes.push_back(w.text);
    return listed(modes, " or ");
}

// Picks the modes by the function that runs them, so EXPORT: and IMPORT: are named and the dry
// runs are not. The strings are kept in a vector because listed takes views, which need their text
// alive until it returns.
std::string unattendedConversions() {
    std::vector<std::string> named;
    for (const Word& w : kWords)
        if (w.isMode() && !w.text.empty() && w.mode->run == runConversion)
            named.push_back(std::string(w.text) + std::string(w.mode->valueName));
    return listed(std::vector<std::string_view>(named.begin(), named.end()), " or ");
}

std::string unattendedText() {
    std::vector<const Word*> listed;
    // A place of 0 or less leaves a word out of this short list. The local vector hides the
    // function of the same name within this body.
    for (const Word& w : kWords)
        if (w.briefPlace > 0) listed.push_back(&w);
    // Gives the order of briefPlace instead of the table's: PLAN: with 4 comes before VERIFY: with
    // 5, though its row is later. std::sort does not keep the order of equals, so each place
    // should be given once.
    std::sort(listed.begin(), listed.end(), [](const Word* a, const Word* b) { return a->briefPlace < b->briefPlace; });
    std::string t = "Run it unattended instead:\n";
    for (const Word* w : listed) {
        // A mode and an option of its own ("--help") are a command line.
        std::string name = w->isMode() || w->text.starts_with("--") ? "zutra " + std::string(w->text) : std::string(w->text);
        if (w->isMode()) name += w->mode->valueName;
        // Pads the name to 27 columns; one that is as long or longer still gets a single blank, so
        // it does not run into its description.
        t += "  " + name + std::string(name.size() < 27 ? 27 - name.size() : 1, ' ') + std::string(w->brief) + "\n";
    }
    return t;
}

std::string versionText(setup::Build build) {
    // The supported setup version is written out here and again in usageText; both must change
    // together.
    return std::string(build == setup::Build::Os2 ? "zutra2" : "zutra") + " " ZUTRA_VERSION
           " (ORVANE INI)\nfor ORVANE setup version 5.00 build 20\n";
}

}  // namespace shell
