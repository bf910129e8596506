// The shell completions: the bash function called as bash calls it (the
// words of the line as bash splits them, at blanks and at ":" and "="),
// with the helpers of the bash-completion package loaded as in a user's
// shell; and both scripts' word lists against the program's table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <unistd.h>

#include "fixture.hpp"
#include "programs.hpp"
#include "shell/words.hpp"

using namespace fixture;

namespace {

const std::string kSource = std::string(ZUTRA_EXAMPLE) + "/../../completion/";
constexpr const char* kBashCompletion = "/usr/share/bash-completion/bash_completion";

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A word for a bash script, in single quotes.
std::string quoted(const std::string& w) {
    std::string q = "'";
    for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// COMPREPLY after _zutra, called for the last of `words` (as bash split the
// line) with the line itself; one entry a line.
std::string complete(const std::vector<std::string>& words, const std::string& line, const std::string& cwd) {
    std::string script = "source " + std::string(kBashCompletion) + "\nsource " + quoted(kSource + "zutra.bash") +
                         "\nCOMP_WORDS=(";
    for (const std::string& w : words) script += quoted(w) + " ";
    script += ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) + "\nCOMP_LINE=" + quoted(line) +
              "\nCOMP_POINT=${#COMP_LINE}\n_zutra\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    TempDir sem;
    auto r = runProgram("/bin/bash", {"-c", script}, cwd, sem.path());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

// The words a script lists in a variable or array assignment `name=(...)` or `name='...'`.
std::set<std::string> listedIn(const std::string& text, const std::string& name) {
    std::smatch m;
    std::set<std::string> out;
    if (!std::regex_search(text, m, std::regex("\\b" + name + "=[('](.*)[)']"))) return out;
    std::istringstream in(m[1].str());
    for (std::string w; in >> w;) out.insert(w);
    return out;
}

}  // namespace

TEST(Completion, BashCompletesWordsDirectoriesCategoriesAndPaths) {
    if (::access(kBashCompletion, R_OK) != 0) GTEST_SKIP() << "bash-completion is not installed (scripts/install-deps test)";
    TempDir proc;
    for (const auto& e : std::filesystem::directory_iterator(ZUTRA_EXAMPLE))
        std::filesystem::copy_file(e.path(), proc.file(e.path().filename().string()));
    std::filesystem::create_directory(proc.file("inbound"));
    const std::string z = ZUTRA_BIN, d = proc.path().substr(0, proc.path().size() - 1);
    struct Case {
        std::vector<std::string> words;  // after the program's name, as bash splits them
        std::string line;                // after the program's name
        std::string reply;
    } cases[] = {
        {{"EXP"}, "EXP", "EXPORT:\n"},
        {{"exp"}, "exp", "EXPORT:\n"},
        {{"pr"}, "pr", "PRETTY\n"},
        {{"-"}, "-", "--help\n--version\n"},
        {{"--v"}, "--v", "--version\n"},
        // After a mode word, its directory (bash cut the word at ":").
        {{"EXPORT", ":", d + "/inb"}, "EXPORT:" + d + "/inb", d + "/inbound/\n"},
        {{"EXPORT", ":", d, "ONLY", ":", "main,no"}, "EXPORT:" + d + " ONLY:main,no", "main,nodes\n"},
        // Paths of the configuration, one level at a time.
        {{"GET", ":", d, "'File echo/A"}, "GET:" + d + " 'File echo/A", "'File echo/ARTWORK/\n"},
        {{"GET", ":", d, "File\\ e"}, "GET:" + d + " File\\ e", "File\\ echo/\n"},
        {{"LIST", ":", d, "'Global options/Days"}, "LIST:" + d + " 'Global options/Days",
         "'Global options/Days to keep on hold\n"},
        {{"SET", ":", d, "'File echo/ARTWORK/Keep"}, "SET:" + d + " 'File echo/ARTWORK/Keep",
         "'File echo/ARTWORK/Keep #=\n"},
        {{"GET", ":", d, "'Node manager system/2"}, "GET:" + d + " 'Node manager system/2",
         "'Node manager system/21:1\\/100/\n'Node manager system/2:280\\/20/\n'Node manager system/2:280\\/5/\n"},
        {{"KEYS", ":", "'Global options/Days"}, "KEYS:'Global options/Days", "'Global options/Days to keep on hold\n"},
        {{"KEYS", ":", "Hat"}, "KEYS:Hat", "Hatch/\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> words{z};
        words.insert(words.end(), c.words.begin(), c.words.end());
        std::string got = complete(words, z + " " + c.line, proc.path());
        // Sorted, so that the order of the program's lines does not matter.
        auto lines = linesOf(got);
        std::sort(lines.begin(), lines.end());
        std::string sorted;
        for (const auto& l : lines) sorted += l + "\n";
        EXPECT_EQ(sorted, c.reply);
    }
}

TEST(Completion, BothScriptsKnowEveryWordOfTheProgram) {
    std::set<std::string> words;
    for (const shell::Word& w : shell::words()) {
        if (w.text.empty()) continue;
        words.emplace(w.text);
    }
    const std::string bash = readFile(kSource + "zutra.bash"), zsh = readFile(kSource + "_zutra");
    EXPECT_EQ(listedIn(bash, "_zutra_words"), words);
    std::set<std::string> inZsh = listedIn(zsh, "modewords");
    for (const std::string& w : listedIn(zsh, "otherwords")) inZsh.insert(w);
    EXPECT_EQ(inZsh, words);
    if (::access("/usr/bin/zsh", X_OK) == 0) {
        TempDir cwd, sem;
        auto r = runProgram("/usr/bin/zsh", {"-n", kSource + "_zutra"}, cwd.path(), sem.path());
        EXPECT_EQ(r.exitCode, 0) << r.output;
    }
}
