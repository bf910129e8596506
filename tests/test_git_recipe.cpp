// The README's recipe for keeping ORVANE.INI in git, run as the README
// writes it: in a fresh repository, two exports committed, and `git diff`
// between them must show the changed keys as text under their section or
// record, for a code page 437 export (through iconv) and a UTF8 export.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "programs.hpp"

using namespace fixture;

namespace {

// The shell blocks of the README's "Keeping ORVANE.INI in git", in order.
std::vector<std::string> recipeBlocks() {
    // The README lies two folders above the example directory.
    std::ifstream in(std::string(ZUTRA_EXAMPLE) + "/../../README.md");
    std::vector<std::string> blocks;
    bool inSection = false, inBlock = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("#")) inSection = line == "### Keeping ORVANE.INI in git";
        if (!inSection) continue;
        if (line == "```sh") {
            inBlock = true;
            blocks.emplace_back();
        } else if (line == "```") {
            inBlock = false;
        } else if (inBlock) {
            blocks.back() += line + "\n";
        }
    }
    return blocks;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

}  // namespace

TEST(GitRecipe, DiffShowsTheChangedKeysUnderTheirSectionOrRecord) {
    const std::vector<std::string> blocks = recipeBlocks();
    ASSERT_EQ(blocks.size(), 2u) << "the attributes and xfuncname, then the textconv";
    ASSERT_EQ(::system("git --version >/dev/null 2>&1"), 0) << "git is needed: scripts/install-deps";

    for (bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "UTF8" : "code page 437");
        ProgramDirs d;
        TempDir repo, home;
        const std::vector<std::string> env = {"HOME=" + home.path(), "GIT_CONFIG_NOSYSTEM=1",
                                              "GIT_AUTHOR_NAME=t", "GIT_AUTHOR_EMAIL=t@example.org",
                                              "GIT_COMMITTER_NAME=t", "GIT_COMMITTER_EMAIL=t@example.org"};
        auto sh = [&](const std::string& script) {
            ProgramResult r = runProgram("/bin/sh", {"-c", "set -e\n" + script}, repo.path(), d.sem.path(), env);
            EXPECT_EQ(r.exitCode, 0) << script << r.output;
            return r.output;
        };
        // The textconv is for code page 437 files only.
        sh("git init -q .\n" + blocks[0] + (utf8 ? "" : blocks[1]));

        for (const auto& e : std::filesystem::directory_iterator(ZUTRA_EXAMPLE)) {
            std::ifstream f(e.path(), std::ios::binary);
            d.proc.write(e.path().filename().string(), Bytes(std::istreambuf_iterator<char>(f), {}));
        }
        auto exportAndCommit = [&](const char* message) {
            std::vector<std::string> args{"EXPORT:" + d.proc.path()};
            if (utf8) args.push_back("UTF8");
            ASSERT_EQ(d.run(ZUTRA_BIN, args).exitCode, 0);
            repo.write("ORVANE.INI", d.proc.read("ORVANE.INI"));
            sh(std::string("git add -A\ngit commit -q -m '") + message + "'\n");
        };
        exportAndCommit("first");

        // A changed name in a setup section, a changed value in a record.
        std::string ini = d.proc.readText("ORVANE.INI");
        ini = replaced(ini, "SysOp=\"Jan de Vries\"", utf8 ? "SysOp=\"J\xC3\xBCrgen\"" : "SysOp=\"J\x81rgen\"");
        ini = replaced(ini, "Max days=90\r\n", "Max days=91\r\n");
        d.proc.write("ORVANE.INI", ini);
        ProgramResult imported = d.runOn(ZUTRA_BIN, "IMPORT:");
        ASSERT_EQ(imported.exitCode, 0) << imported.output << d.log();
        exportAndCommit("second");

        const std::string diff = sh("git diff HEAD~1 HEAD\n");
        EXPECT_EQ(diff.find("Binary files"), std::string::npos) << diff;
        // Either way the diff shows UTF-8: through iconv, or as it is.
        EXPECT_NE(diff.find(" @@ [Site information]\n"), std::string::npos) << diff;
        EXPECT_NE(diff.find("\n-SysOp=\"Jan de Vries\"\r\n+SysOp=\"J\xC3\xBCrgen\"\r\n"), std::string::npos) << diff;
        EXPECT_NE(diff.find(" @@ Tag=\"ARTWORK\"\n"), std::string::npos) << diff;
        EXPECT_NE(diff.find("\n-Max days=90\r\n+Max days=91\r\n"), std::string::npos) << diff;
    }
}
