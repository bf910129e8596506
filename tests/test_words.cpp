// The table of command-line words against what the README and the manual
// page tell the user: the modes with their usage lines, every word, and the
// exit codes. A row added without its documentation (or documentation of a
// word that is gone) fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "records/framework.hpp"
#include "shell/words.hpp"

using namespace shell;

namespace {

std::string readDoc(const std::string& name) {
    std::ifstream in(std::string(ZUTRA_EXAMPLE) + "/../../" + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The text from the line `start` to the next line that begins with `end`.
std::string part(const std::string& text, const std::string& start, const std::string& end) {
    std::size_t a = text.find("\n" + start);
    if (a == std::string::npos) return {};
    std::size_t b = text.find("\n" + end, a + 1);
    return text.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::vector<const Word*> modeWords() {
    std::vector<const Word*> m;
    for (const Word& w : words())
        if (w.isMode() && !w.text.empty()) m.push_back(&w);
    return m;
}

// Every spelling of every word.
std::set<std::string> spellings() {
    std::set<std::string> all;
    for (const Word& w : words()) {
        if (w.text.empty()) continue;
        all.emplace(w.text);
        for (std::string_view a : w.aliases) all.emplace(a);
    }
    return all;
}

std::set<int> codesOf(std::uint8_t mask) {
    std::set<int> c;
    for (int i = 0; i < 8; ++i)
        if (mask & (1u << i)) c.insert(i);
    return c;
}

}  // namespace

TEST(Words, TheTableHoldsTogether) {
    for (const Word& w : words()) {
        if (!w.isMode()) continue;
        ASSERT_TRUE(w.mode->run || w.mode->alone) << w.text;
        EXPECT_NE(w.mode->exitCodes & exits({0, 1}), 0) << w.text;
        // Every word a mode names is a row, and no mode takes another mode.
        std::istringstream accepted{std::string(w.mode->accepts)};
        for (std::string a; accepted >> a;) {
            const Word* named = findWord(a);
            ASSERT_NE(named, nullptr) << w.text << " accepts " << a;
            EXPECT_FALSE(named->isMode()) << w.text << " accepts " << a;
        }
        // A mode that writes processor files holds the mark while it does.
        EXPECT_TRUE(!w.mode->changesFiles || w.mode->holdsBusyMark) << w.text;
    }
    for (const Word& w : words())
        EXPECT_TRUE(!w.refusedElsewhere || w.refusal.find("{}") != std::string_view::npos) << w.text;
}

TEST(Words, TheReadmeListsEveryModeAndWord) {
    const std::string readme = readDoc("README.md");
    const std::string section = part(readme, "## Command line", "## ");
    ASSERT_FALSE(section.empty());
    // Its synopsis is the table's usage lines, mode for mode.
    std::set<std::string> synopsis;
    for (const std::string& l : lines(part(section, "```", "```")))
        if (l.find(":<directory>") != std::string::npos || l.find(":[<") != std::string::npos) synopsis.insert(l);
    std::set<std::string> usage;
    for (const Word* m : modeWords()) usage.insert("zutra " + m->usage());
    EXPECT_EQ(synopsis, usage);
    for (const std::string& s : spellings()) EXPECT_NE(section.find("`" + s), std::string::npos) << s;
}

TEST(Words, TheManualPageListsEveryModeAndWord) {
    const std::string page = readDoc("zutra.1");
    // SYNOPSIS: one block per mode, its words in brackets as on the usage line.
    std::string synopsis = part(page, ".SH SYNOPSIS", ".SH ");
    std::map<std::string, std::set<std::string>> blocks;  // mode word -> its bracketed words
    std::string current;
    std::set<std::string> bracketed;
    for (const std::string& l : lines(synopsis)) {
        if (l.starts_with(".RB [ ")) bracketed.insert(l.substr(6, l.find(' ', 6) - 6));
        if (l.starts_with(".BI ")) current = l.substr(4, l.find(':') - 3);
        if (l == ".br" || l.starts_with(".PP")) {
            if (!current.empty()) blocks[current] = bracketed;
            current.clear();
            bracketed.clear();
        }
    }
    std::map<std::string, std::set<std::string>> want;
    for (const Word* m : modeWords()) {
        std::set<std::string> flags;
        for (const Word& w : words())
            if (!w.isMode() && !w.takesValue() && m->accepts(w.text)) flags.emplace(w.text);
        want[std::string(m->text)] = flags;
    }
    EXPECT_EQ(blocks, want);

    // OPTIONS: one item per word, its spellings on the item's first line.
    std::set<std::string> items;
    std::vector<std::string> opts = lines(part(page, ".SH OPTIONS", ".SH "));
    for (std::size_t i = 0; i + 1 < opts.size(); ++i) {
        if (opts[i] != ".TP") continue;
        std::istringstream head(opts[i + 1]);
        std::string macro, word;
        head >> macro;
        bool afterComma = false;
        for (int n = 0; head >> word; ++n) {
            // ".BR QUIET \", \" \\-q": the words outside the quotes; after
            // the ", " between two spellings, each is a word.
            if (word.starts_with("\"")) {
                afterComma = word == "\"";
                continue;
            }
            std::string plain;
            for (std::size_t k = 0; k < word.size(); ++k)
                if (word[k] != '\\') plain += word[k];
            if (n == 0 || plain.starts_with("-") || afterComma) items.insert(plain);
            afterComma = false;
        }
    }
    EXPECT_EQ(items, spellings());
}

// Every exit code a mode can end with has its row in both documents; a code
// the interactive run never ends with belongs to the modes that have it,
// and its rows name them.
TEST(Words, ExitCodesAreDocumentedForTheModesThatHaveThem) {
    const std::string table = part(readDoc("README.md"), "## Exit codes", "## ");
    const std::string status = part(readDoc("zutra.1"), ".SH EXIT STATUS", ".SH ");
    std::map<int, std::vector<std::string>> byCode;
    for (const Word* m : modeWords())
        for (int c : codesOf(m->mode->exitCodes)) byCode[c].emplace_back(m->text);
    std::set<int> inReadme, inPage;
    for (const std::string& l : lines(table))
        if (l.size() > 3 && l[0] == '|' && std::isdigit(static_cast<unsigned char>(l[2]))) inReadme.insert(l[2] - '0');
    std::vector<std::string> page = lines(status);
    for (std::size_t i = 0; i + 1 < page.size(); ++i)
        if (page[i] == ".TP" && page[i + 1].starts_with(".B ")) inPage.insert(std::stoi(page[i + 1].substr(3)));
    std::set<int> used;
    for (const auto& [c, modes] : byCode) used.insert(c);
    EXPECT_EQ(inReadme, used);
    EXPECT_EQ(inPage, used);
    for (const auto& [c, modes] : byCode) {
        if (interactiveWord().mode->exitCodes & (1u << c)) continue;
        std::string row = part(table, "| " + std::to_string(c) + " |", "|");
        std::string item = part(status, ".B " + std::to_string(c), ".TP");
        for (const std::string& m : modes) {
            EXPECT_NE(row.find("`" + m), std::string::npos) << c << " " << m;
            EXPECT_NE(item.find(m.substr(0, m.size() - 1)), std::string::npos) << c << " " << m;
        }
    }
}

// And the other way: a mode that a row of the README's exit codes names
// ends with that code.
TEST(Words, ModesEndWithTheExitCodesTheReadmeNamesThemFor) {
    const std::string table = part(readDoc("README.md"), "## Exit codes", "## ");
    for (const std::string& l : lines(table)) {
        if (l.size() < 4 || l[0] != '|' || !std::isdigit(static_cast<unsigned char>(l[2]))) continue;
        const int code = l[2] - '0';
        for (const Word* m : modeWords()) {
            std::string quoted(1, '`');
            quoted.append(m->text).push_back('`');  // by append: GCC 12's -Wrestrict misreads "`" + string at -O3
            const bool named = l.find(quoted) != std::string::npos;
            EXPECT_TRUE(!named || (m->mode->exitCodes & (1u << code)) != 0) << m->text << " ends with " << code;
        }
    }
}

// The checks that run before anything is read: each scripting word only
// with the modes that accept it, and each mode's number of operands.
TEST(Words, RefusalsComeFromTheRows) {
    struct Case {
        std::vector<std::string> args;
        std::string refusal;  // empty: accepted
    } cases[] = {
        {{"ONLY:nodes", "EXPORT:/d"}, ""},
        {{"IMPORT:/d", "ONLY:nodes"}, "ONLY: goes with EXPORT:, CHECK:, PLAN: and EDIT:.\n"},
        {{"PRETTY", "ONLY:3"}, "ONLY: goes with EXPORT:, CHECK:, PLAN: and EDIT:.\n"},
        {{"PLAN:/d", "only:99"}, "ONLY:"},  // the category check's own message
        {{"VERIFY:/d", "INI:x.ini"},
         "INI: names the INI file of EXPORT:, IMPORT:, CHECK: and PLAN:; this run reads or writes none.\n"},
        {{"CHECK:/d", "INI:"}, "INI: needs a file name, or - for the standard streams.\n"},
        {{"GET:/d"}, "GET: takes one path: GET:<directory> \"section/key\".\n"},
        {{"GET:/d", "a/b", "c/d"}, "GET: takes one path: GET:<directory> \"section/key\".\n"},
        {{"GET:/d", "a/b"}, ""},
        {{"SET:/d"}, "SET: takes one or more of \"section/key=value\".\n"},
        {{"SET:/d", "a/b=1", "c/d=2"}, ""},
        // Operands stand after the mode word; what stands before it is ignored.
        {{"a/b", "GET:/d"}, "GET: takes one path: GET:<directory> \"section/key\".\n"},
    };
    for (const auto& c : cases) {
        std::string got = refusalOf(parseCommandLine(c.args));
        if (c.refusal.empty() || c.refusal.back() == '\n') EXPECT_EQ(got, c.refusal) << c.args[0];
        else EXPECT_TRUE(got.find(c.refusal) != std::string::npos && !got.empty()) << c.args[0] << ": " << got;
    }
}

// Aliases and letter case: options that begin with "-" only as written.
TEST(Words, SpellingsAndLetterCase) {
    EXPECT_TRUE(parseCommandLine({"-q"}).quiet);
    EXPECT_TRUE(parseCommandLine({"quiet"}).quiet);
    EXPECT_EQ(parseCommandLine({"-Q"}).unknownOption, "-Q");
    EXPECT_EQ(parseCommandLine({"--HELP"}).unknownOption, "--HELP");
    EXPECT_TRUE(parseCommandLine({"-h"}).help);
    EXPECT_EQ(parseCommandLine({"get:/d", "x"}).modeWord, findWord("GET:"));
    EXPECT_EQ(parseCommandLine({"x"}).modeWord, &interactiveWord());
}

// --help's exit codes come from the rows: each code some mode ends with,
// once, with what each mode's notes say of it under that code (a dry run's
// in parentheses), in lines that fit the terminal.
TEST(Words, HelpTellsEachExitCodeWithTheModesNotes) {
    const std::vector<std::string> block = lines(part(usageText(setup::Build::Dos), "Exit codes:", "\n"));
    ASSERT_FALSE(block.empty());
    std::map<int, std::string> told;  // each code's entry, its lines joined
    int code = -1;
    for (std::size_t i = 1; i < block.size(); ++i) {
        const std::string& l = block[i];
        EXPECT_LE(l.size(), 78u) << l;
        if (l.size() > 5 && l.starts_with("  ") && std::isdigit(static_cast<unsigned char>(l[2]))) {
            code = l[2] - '0';
            EXPECT_EQ(told.count(code), 0u) << code;
            told[code] = l.substr(5);
        } else {
            ASSERT_TRUE(l.starts_with("     ") && code >= 0) << l;
            told[code].append(" ").append(l.substr(5));
        }
    }
    std::set<int> used, listed;
    for (const Word* m : modeWords())
        for (int c : codesOf(m->mode->exitCodes)) used.insert(c);
    for (int c : codesOf(interactiveWord().mode->exitCodes)) used.insert(c);
    for (const auto& [c, text] : told) listed.insert(c);
    EXPECT_EQ(listed, used);
    for (const Word* m : modeWords()) {
        for (const ExitNote& n : m->mode->exitNotes) {
            EXPECT_NE(m->mode->exitCodes & (1u << n.code), 0) << m->text << " has a note for " << n.code;
            const std::string said = std::string(m->text) + " " + std::string(n.text);
            const std::string& entry = told[n.code];
            const std::size_t at = entry.find(said);
            ASSERT_NE(at, std::string::npos) << n.code << ": " << said << "\n" << entry;
            const std::size_t open = entry.find(" (");
            // What stands before the parentheses of the dry runs' findings
            // is no aside; the parentheses close at the end.
            EXPECT_EQ(n.aside, open != std::string::npos && at > open && entry.ends_with(")")) << said;
        }
    }
}

// The text of a run that has no terminal for the screens: the rows that
// have a line there, each once, in the order of their places.
TEST(Words, TheUnattendedLinesComeFromTheRows) {
    std::vector<const Word*> rows;
    for (const Word& w : words())
        if (w.briefPlace > 0) rows.push_back(&w);
    std::sort(rows.begin(), rows.end(), [](const Word* a, const Word* b) { return a->briefPlace < b->briefPlace; });
    const std::vector<std::string> text = lines(unattendedText());
    ASSERT_EQ(text.size(), rows.size() + 1);
    EXPECT_EQ(text[0], "Run it unattended instead:");
    std::set<int> places;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Word& w = *rows[i];
        EXPECT_TRUE(places.insert(w.briefPlace).second) << w.text << ": two rows at one place";
        const std::string name = w.isMode() ? std::string(w.text) + std::string(w.mode->valueName) : std::string(w.text);
        EXPECT_TRUE(text[i + 1].starts_with(w.isMode() || w.text.starts_with("--") ? "  zutra " + name : "  " + name))
            << text[i + 1];
        EXPECT_TRUE(text[i + 1].ends_with(std::string(w.brief))) << text[i + 1];
        // The descriptions stand in one column.
        EXPECT_EQ(text[i + 1].find(w.brief), 29u) << text[i + 1];
    }
}

// --help's files: the record files are those of the table, and the INI
// file is named for the modes that accept INI:.
TEST(Words, HelpNamesTheRecordFilesAndTheModesOfTheIniFile) {
    const std::string help = usageText(setup::Build::Dos);
    std::string entry = part(help, "  NAME.ORV, NAME.IDX", "  FILEAREA.ORV");
    ASSERT_FALSE(entry.empty());
    entry = entry.substr(entry.find("the record files ") + 17);
    entry = entry.substr(0, entry.find(';'));
    std::set<std::string> named;
    for (std::string& l : lines(entry)) {
        std::istringstream in(l);
        for (std::string w; in >> w;) named.insert(w.back() == ',' ? w.substr(0, w.size() - 1) : w);
    }
    std::set<std::string> table;
    for (const records::RecordFile* f : records::recordFiles()) table.emplace(f->name);
    EXPECT_EQ(named, table);

    const std::string ini = part(help, "  ORVANE.INI   ", "  ORVANE.INI.BASE");
    for (const Word* m : modeWords())
        EXPECT_EQ(ini.find(m->text) != std::string::npos, m->accepts("INI:")) << m->text << "\n" << ini;
}

// A terminal too small for the screens sends the sysop to the unattended
// conversions: each of them is a command line the no-terminal text offers
// too, and no mode that only looks (a dry run, GET:) is among them.
TEST(Words, TheTooSmallTextNamesTheConversionsTheNoTerminalTextOffers) {
    const std::string conversions = unattendedConversions();
    const std::string offered = unattendedText();
    std::size_t named = 0;
    for (const Word* m : modeWords()) {
        const std::string call = std::string(m->text) + std::string(m->mode->valueName);
        if (conversions.find(call) == std::string::npos) continue;
        ++named;
        EXPECT_NE(offered.find("  zutra " + call + " "), std::string::npos) << call << "\n" << offered;
        EXPECT_EQ(m->mode->dry, DryRun::None) << call;
        EXPECT_TRUE(m->mode->holdsBusyMark) << call;
    }
    EXPECT_GE(named, 2u) << conversions;
}
