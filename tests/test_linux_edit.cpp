// EDIT: through the built programs, with EDITOR set to small scripts that
// stand in for the sysop's editor and standard input answering the
// question: what is applied, what is kept, what is left in the directory.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "fixture.hpp"
#include "programs.hpp"

using namespace fixture;

namespace {

// A copy of the example directory, and a folder for the editor scripts
// and what they leave for the test to see.
struct Editing : ProgramDirs {
    TempDir tools;
    Editing() { proc.restore(exampleFiles()); }
    // The editor: a shell script of these lines; "$1" is the file.
    std::string editor(const std::string& body) {
        const std::string path = tools.file("editor.sh");
        tools.write("editor.sh", "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }
    StreamsResult edit(const char* bin, const std::string& editorBody, const std::string& answers,
                       std::vector<std::string> args = {}, std::vector<std::string> env = {}) {
        args.push_back("EDIT:" + proc.path());
        env.push_back("EDITOR=" + editor(editorBody));
        env.push_back("VISUAL=");
        env.push_back("TOOLS=" + tools.path());
        return runWithStreams(bin, args, cwd.path(), sem.path(), answers, env);
    }
    std::string get(const std::string& path) {
        return runWithStreams(ZUTRA_BIN, {"GET:" + proc.path(), path}, cwd.path(), sem.path()).out;
    }
    // The processor's files, each with its bytes and time (the folder's own
    // time changes with the edit file, which comes and goes).
    std::map<std::string, std::pair<Bytes, long long>> processorFiles() {
        auto files = snapshot(proc).files;
        std::erase_if(files, [](const auto& f) { return f.first.starts_with("ORVANE.EDIT."); });
        return files;
    }
    // The files EDIT: left in the processor directory, without the base
    // that goes with each (see engine/merge.hpp).
    std::vector<std::string> editFiles() {
        std::vector<std::string> out;
        for (const std::string& n : proc.list())
            if (n.starts_with("ORVANE.EDIT.") && !n.ends_with(".BASE")) out.push_back(n);
        return out;
    }
    std::vector<std::string> allEditFiles() {
        std::vector<std::string> out;
        for (const std::string& n : proc.list())
            if (n.starts_with("ORVANE.EDIT.")) out.push_back(n);
        return out;
    }
};

const char* const kBins[] = {ZUTRA_BIN, ZUTRA2_BIN};

// Editor script lines: a value changed, a key no section knows added.
const std::string kLongerHold = "sed -i 's/^Days to keep on hold=14/Days to keep on hold=21/' \"$1\"";
const std::string kBadKey = "sed -i 's/^\\[Global options\\]/&\\r\\nColour=1/' \"$1\"";
const std::string kNoBadKey = "sed -i '/^Colour=1/d' \"$1\"";

}  // namespace

TEST(LinuxEdit, AnsweredYesTheEditIsImportedAndTheFileRemoved) {
    for (const char* bin : kBins) {
        SCOPED_TRACE(bin);
        Editing e;
        auto r = e.edit(bin, kLongerHold, "y\n");
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        // What PLAN: says, the question, then the import's result line.
        const std::size_t change = r.out.find("SETUP.ORV [Global options] Days to keep on hold: 14 -> 21\n");
        const std::size_t question = r.out.find("Apply these changes? [y]es, [e]dit again, [n]o: ");
        const std::size_t result = r.out.find("Import finished: SETUP.ORV");
        EXPECT_NE(change, std::string::npos) << r.out;
        EXPECT_LT(change, question);
        EXPECT_LT(question, result);
        EXPECT_NE(result, std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Importing Global options"), std::string::npos) << "no progress lines";
        EXPECT_EQ(e.get("Global options/Days to keep on hold"), "21\n");
        EXPECT_EQ(e.allEditFiles(), std::vector<std::string>{});
        EXPECT_FALSE(e.proc.exists("ORVANE.BSY"));
    }
}

TEST(LinuxEdit, WithoutAnEditNothingIsTouched) {
    // The editor leaves the file as it was; or changes a comment only,
    // which the import would not see.
    for (const std::string& script : {std::string("true"), std::string("sed -i 's/^;{Cost}/;{Costs}/' \"$1\"")}) {
        SCOPED_TRACE(script);
        Editing e;
        backdate(e.proc);
        const auto before = e.processorFiles();
        auto r = e.edit(ZUTRA_BIN, script, "");
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(script == "true" ? "No change.\n" : "No change to the configuration.\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("Apply these changes?"), std::string::npos);
        EXPECT_TRUE(e.processorFiles() == before);
        EXPECT_EQ(e.allEditFiles(), std::vector<std::string>{});
        EXPECT_FALSE(e.cwd.exists("ZUTRA.LOG"));
    }
}

TEST(LinuxEdit, AnsweredNoNothingChangesAndTheEditedFileIsKeptAndNamed) {
    struct Case {
        std::string what, answers;
    } cases[] = {
        {"n", "n\n"},
        {"no after an answer that is none of the three", "maybe\nno\n"},
        {"the end of the input", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Editing e;
        backdate(e.proc);
        const auto before = e.processorFiles();
        auto r = e.edit(ZUTRA_BIN, kLongerHold + "\n" + kBadKey, c.answers);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        // The question names the log entry PLAN: showed.
        EXPECT_NE(r.out.find(": ERROR: Bad key: Colour , in line "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Apply these changes? The import will log the entries above, as IMPORT: would. "
                             "[y]es, [e]dit again, [n]o: "),
                  std::string::npos)
            << r.out;
        // Read from a pipe, each answer is written after its question.
        if (!c.answers.empty()) {
            EXPECT_NE(r.out.find("[n]o: " + c.answers.substr(0, c.answers.find('\n') + 1)), std::string::npos) << r.out;
        }
        EXPECT_TRUE(e.processorFiles() == before) << "no processor file changed";
        auto kept = e.editFiles();
        ASSERT_EQ(kept.size(), 1u);
        // Its base stays with it: a later import of it merges.
        auto all = e.allEditFiles();
        std::sort(all.begin(), all.end());
        EXPECT_EQ(all, (std::vector<std::string>{kept[0], kept[0] + ".BASE"}));
        const std::string path = e.proc.file(kept[0]);
        EXPECT_NE(r.out.find("Nothing was changed. Your edits are kept in " + path + ": import it with IMPORT:" +
                             e.proc.path() + " INI:" + path + "\n"),
                  std::string::npos)
            << r.out;
        // Both hold the whole configuration: only this user may read them.
        for (const std::string& f : {path, path + ".BASE"}) {
            struct stat st {};
            ASSERT_EQ(::stat(f.c_str(), &st), 0) << f;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
        }
        const std::string text = e.proc.readText(kept[0]);
        EXPECT_NE(text.find("\r\nColour=1\r\n"), std::string::npos);
        EXPECT_NE(text.find("\r\nDays to keep on hold=21\r\n"), std::string::npos);
        EXPECT_EQ(e.get("Global options/Days to keep on hold"), "14\n");
    }
}

TEST(LinuxEdit, EditAgainThenYes) {
    // The first turn adds a bad key; asked, the sysop edits again and takes
    // it out; the second turn's PLAN: is clean and is applied.
    Editing e;
    auto r = e.edit(ZUTRA_BIN,
                    "n=$(cat \"$TOOLS/turns\" 2>/dev/null || echo 0); echo $((n + 1)) > \"$TOOLS/turns\"\n"
                    "if [ $n = 0 ]; then " + kLongerHold + "; " + kBadKey + "; else " + kNoBadKey + "; fi",
                    "e\ny\n");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(e.tools.readText("turns"), "2\n");
    const std::size_t again = r.out.find("[y]es, [e]dit again, [n]o: ");
    ASSERT_NE(again, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Apply these changes? [y]es, [e]dit again, [n]o: ", again + 1), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Import finished:"), std::string::npos) << r.out;
    EXPECT_EQ(e.get("Global options/Days to keep on hold"), "21\n");
    EXPECT_EQ(e.allEditFiles(), std::vector<std::string>{});
    // The import logged nothing: the bad key was gone by then.
    EXPECT_FALSE(e.cwd.exists("ZUTRA.LOG") && e.cwd.readText("ZUTRA.LOG").find("Colour") != std::string::npos);
}

TEST(LinuxEdit, TheExportIsUtf8ForAUtf8LocaleOrUtf8AndHoldsOnlyTheChosenCategories) {
    struct Case {
        std::vector<std::string> args, env;
        bool utf8;
        bool onlyHatch;
    } cases[] = {
        {{}, {"LC_ALL=C"}, false, false},
        {{}, {"LC_ALL=C.UTF-8"}, true, false},
        {{"UTF8"}, {"LC_ALL=C"}, true, false},
        {{"ONLY:hatch"}, {"LC_ALL=C"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env[0] + (c.args.empty() ? "" : " " + c.args[0]));
        Editing e;
        auto r = e.edit(ZUTRA_BIN, "cp \"$1\" \"$TOOLS/seen.ini\"", "", c.args, c.env);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        const std::string seen = e.tools.readText("seen.ini");
        EXPECT_EQ(seen.find("\r\nEncoding=UTF-8\r\n") != std::string::npos, c.utf8);
        EXPECT_EQ(seen.find("\r\n[Global options]\r\n") == std::string::npos, c.onlyHatch);
        EXPECT_NE(seen.find("\r\n[Hatch]\r\n"), std::string::npos);
    }
}

TEST(LinuxEdit, RefusedWhileTheProcessorIsBusyBeforeTheEditorOpens) {
    Editing e;
    e.proc.write("ORVANE.BSY", "");
    auto r = e.edit(ZUTRA_BIN, "touch \"$TOOLS/opened\"", "y\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Orvane is busy."), std::string::npos) << r.err;
    EXPECT_FALSE(e.tools.exists("opened"));
    EXPECT_EQ(e.allEditFiles(), std::vector<std::string>{});
    EXPECT_TRUE(e.proc.exists("ORVANE.BSY"));
}

TEST(LinuxEdit, AnEditorThatFailsOrIsMissingChangesNothing) {
    struct Case {
        std::string what, editor;  // the editor script's lines; empty: no editor at all
        std::string err;
        bool kept;
    } cases[] = {
        {"no editor", "", "EDIT: found no editor: set VISUAL or EDITOR, or install editor, vi or nano.\n", false},
        {"an editor that fails", "exit 3", "EDIT: the editor ended with status 3. Nothing was changed.\n", false},
        // What it wrote before it failed may be worth keeping.
        {"an editor that fails after an edit", kLongerHold + "\nexit 3", "Your edits are kept in ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Editing e;
        backdate(e.proc);
        const auto before = e.processorFiles();
        StreamsResult r;
        if (c.editor.empty()) {
            r = runWithStreams(ZUTRA_BIN, {"EDIT:" + e.proc.path()}, e.cwd.path(), e.sem.path(), "y\n",
                               {"EDITOR=", "VISUAL=", "PATH=/nonexistent"});
        } else {
            r = e.edit(ZUTRA_BIN, c.editor, "y\n");
        }
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_TRUE(e.processorFiles() == before);
        EXPECT_EQ(e.editFiles().size(), c.kept ? 1u : 0u);
    }
}

TEST(LinuxEdit, CtrlCAndCtrlBackslashWhileTheEditorIsOpenAreTheEditorsAlone) {
    // The terminal sends them to every process in front; the editor answers
    // them (and goes on), the program waiting for it must not end. The
    // script finds the program above the shell that runs it.
    const std::string signal =
        "p=$PPID; [ \"$(cat /proc/$p/comm)\" = sh ] && p=$(cut -d' ' -f4 /proc/$p/stat)\n"
        "kill -INT $p; kill -QUIT $p; sleep 0.2\n";
    Editing e;
    auto r = e.edit(ZUTRA_BIN, signal + kLongerHold, "y\n");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(e.get("Global options/Days to keep on hold"), "21\n");
    EXPECT_EQ(e.editFiles(), std::vector<std::string>{});
}

TEST(LinuxEdit, WhatTheProcessorChangesWhileTheEditorIsOpenIsKept) {
    // The editor script first changes another record the way the processor
    // would (SET: stands in for it), then makes the sysop's edit.
    const std::string processor = "\"$ZUTRA\" SET:\"$PROC\" 'File echo/NODEDIFF/Keep #=5' >/dev/null || exit 9";
    struct Case {
        std::string what, edit;
        int code;
        std::string artwork, nodediff;  // "Keep #" of the two areas afterwards
    } cases[] = {
        {"another record", "sed -i '0,/^Keep #=10/s//Keep #=15/' \"$1\"", 0, "15\n", "5\n"},
        // The same key on both sides: refused, nothing of the edit imported.
        {"the same key", "sed -i 's/^Keep #=-1/Keep #=7/' \"$1\"", 1, "10\n", "5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Editing e;
        auto r = e.edit(ZUTRA_BIN, processor + "\n" + c.edit, "y\n", {},
                        {std::string("ZUTRA=") + ZUTRA_BIN, "PROC=" + e.proc.path()});
        EXPECT_EQ(r.exitCode, c.code) << r.out << r.err;
        EXPECT_EQ(e.get("File echo/ARTWORK/Keep #"), c.artwork);
        EXPECT_EQ(e.get("File echo/NODEDIFF/Keep #"), c.nodediff);
        EXPECT_EQ(e.editFiles().size(), c.code == 0 ? 0u : 1u);
    }
}

TEST(LinuxEdit, WithoutVisualOrEditorTheFirstOfEditorViNanoInThePath) {
    // vi and nano stand in a folder late in PATH: vi, which comes first, is run.
    Editing e;
    for (const char* name : {"vi", "nano"}) {
        e.tools.write(name, std::string("#!/bin/sh\necho ") + name + " > \"$TOOLS/ran\"\n");
        ::chmod(e.tools.file(name).c_str(), 0755);
    }
    auto r = runWithStreams(ZUTRA_BIN, {"EDIT:" + e.proc.path()}, e.cwd.path(), e.sem.path(), "",
                            {"EDITOR=", "VISUAL=", "TOOLS=" + e.tools.path(),
                             "PATH=/nonexistent:" + e.tools.path().substr(0, e.tools.path().size() - 1)});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(e.tools.readText("ran"), "vi\n");
    EXPECT_NE(r.out.find("No change.\n"), std::string::npos) << r.out;
}

TEST(LinuxEdit, AFileThatCannotBeImportedIsNeverAppliedOnYes) {
    // The editor marks the file as UTF-8 and adds a byte that is no UTF-8:
    // PLAN: fails, and the question offers no [y]es; a "y" is asked again.
    Editing e;
    const auto before = e.processorFiles();
    auto r = e.edit(ZUTRA_BIN,
                    "sed -i 's/^\\(BBS type=.*\\)\\r$/\\1\\r\\nEncoding=UTF-8\\r/' \"$1\"\n"
                    "printf '[Site information]\\r\\nSysOp=\"\\377\"\\r\\n' >> \"$1\"",
                    "y\nn\n");
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const std::string question = "The edited file cannot be imported as it is (see above). [e]dit again, [n]o: ";
    std::size_t first = r.out.find(question);
    ASSERT_NE(first, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(question, first + question.size()), std::string::npos) << "asked again after \"y\"\n" << r.out;
    EXPECT_TRUE(e.processorFiles() == before) << "no processor file changed";
}
