// LIST: against the export and GET:: its lines are the export's values in
// the export's order, and each path it prints, given to GET:, prints the
// value beside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "directory_roundtrip.hpp"
#include "fixture.hpp"
#include "platform/host.hpp"
#include "programs.hpp"
#include "shell/startup.hpp"

using namespace fixture;

namespace {

// The program run in this process (thousands of GET: runs are too many
// for child processes), its standard output and standard error apart.
struct InProcess {
    TempDir cwd, sem;
    StreamsResult operator()(const std::vector<std::string>& args) {
        // zutra2's system-wide lock in a folder of this run's own: other
        // tests running at the same time take the real one.
        ::setenv("ZUTRA_SEM32_DIR", sem.path().c_str(), 1);
        platform::RecordingConsole out, err;
        platform::LinuxHostProbe probe;
        shell::Services sv{platform::realFileSystem(), out, probe, nullptr, &err};
        shell::Environment env{args, std::nullopt, cwd.path().substr(0, cwd.path().size() - 1), false};
        StreamsResult r;
        r.exitCode = shell::runProgram(env, sv, setup::Build::Os2);
        r.out = out.messages;
        r.err = err.messages;
        ::unsetenv("ZUTRA_SEM32_DIR");
        return r;
    }
};

// A LIST: line split at its first "=" that no backslash escapes.
std::pair<std::string, std::string> pathAndValue(const std::string& line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\') ++i;
        else if (line[i] == '=') return {line.substr(0, i), line.substr(i + 1)};
    }
    ADD_FAILURE() << "no \"=\" in " << line;
    return {line, ""};
}

// The values of the exported text's key lines, in order, from the sections
// an import reads (not the information header, not the [File area ...]
// blocks); keyless lines ([Exclude files]) have an empty value.
std::vector<std::string> exportedValues(const std::string& ini) {
    std::vector<std::string> values;
    bool read = false;
    for (std::string line : linesOf(ini)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            read = line != "[ORVANE.INI INFO]" && !line.starts_with("[File area ");
            continue;
        }
        if (!read) continue;
        std::size_t eq = line.find('=');
        values.push_back(eq == std::string::npos ? "" : line.substr(eq + 1));
    }
    return values;
}

// Every line of LIST: is a value of the export, in its order, and GET: of
// its path prints it (among the values of a key that repeats). check:
// which lines to read back.
void expectListMatchesExportAndGet(const TempDir& proc, const std::function<bool(std::size_t)>& check) {
    InProcess run;
    auto listed = run({"LIST:" + proc.path()});
    ASSERT_EQ(listed.exitCode, shell::kExitOk) << listed.err;
    auto exported = run({"QUIET", "EXPORT:" + proc.path(), "INI:" + run.cwd.file("ORVANE.INI")});
    // Only records no index entry names (the generated directory has some)
    // are said on standard error; the export then ends with 2.
    for (const std::string& l : linesOf(listed.err))
        EXPECT_TRUE(l.ends_with(" not exported; an import of this file removes them.")) << l;
    ASSERT_EQ(exported.exitCode, listed.err.empty() ? shell::kExitOk : shell::kExitLogged) << exported.err;
    const std::vector<std::string> lines = linesOf(listed.out);
    const std::vector<std::string> values = exportedValues(run.cwd.readText("ORVANE.INI"));
    ASSERT_EQ(lines.size(), values.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto [path, value] = pathAndValue(lines[i]);
        ASSERT_EQ(value, values[i]) << lines[i];
        if (!check(i)) continue;
        auto got = run({"GET:" + proc.path(), path});
        ASSERT_EQ(got.exitCode, shell::kExitOk) << lines[i] << ": " << got.err;
        auto printed = linesOf(got.out);
        EXPECT_NE(std::find(printed.begin(), printed.end(), value), printed.end()) << lines[i] << "\n" << got.out;
    }
}

}  // namespace

TEST(LinuxList, ExampleDirectoryIsTheExportsValuesEachReadBackByGet) {
    TempDir proc;
    proc.restore(exampleFiles());
    expectListMatchesExportAndGet(proc, [](std::size_t) { return true; });

    InProcess run;
    auto r = run({"LIST:" + proc.path()});
    for (const char* line : {"Global options/Days to keep on hold=14\n", "File echo/ARTWORK/Keep #=10\n",
                             "File echo/ARTWORK/Export System=2:280/5 SR-S--\n", "Network addresses/Aka 3=46:1/0\n",
                             "Node manager system/2:280\\/20/Sysop=\"Marleen de Boer\"\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    EXPECT_EQ(proc.files(), exampleFiles()) << "LIST: changes nothing";
    EXPECT_FALSE(run.cwd.exists("ZUTRA.LOG"));
}

TEST(LinuxList, GeneratedDirectoryIsTheExportsValues) {
    // Hundreds of records in every record file, names with "/" (node
    // addresses) and every kind of value; GET: reads back every line of
    // the setup record and of every 37th record line.
    TempDir proc;
    generatedDirectory(7).writeTo(proc);
    expectListMatchesExportAndGet(proc, [](std::size_t i) { return i < 1200 || i % 37 == 0; });
}

TEST(LinuxList, PathNamesASectionARecordOrAKey) {
    TempDir proc;
    proc.restore(exampleFiles());
    InProcess run;
    // A tag with the three characters a path part escapes.
    ASSERT_EQ(run({"SET:" + proc.path(), "File echo/FSX_NODE/Tag=\"FSX/NO=DE\\\""}).exitCode, shell::kExitOk);
    struct Case {
        std::string path;
        int code;
        std::string out;  // the first line
        std::size_t lines;
    } cases[] = {
        {"Origin lines", 0, "Origin lines/Origin 1=\"The Example Hub * Utrecht\"", 3},
        {"Hatch/FSX_NODE", 0, "Hatch/FSX_NODE/Name=\"FSX_NODE\"", 8},
        {"hatch/fsx_node/days", 0, "Hatch/FSX_NODE/Days=-----F-", 1},
        {"Network addresses/Aka 03", 0, "Network addresses/Aka 3=46:1/0", 1},
        {"File echo/FSX\\/NO\\=DE\\\\/Keep #", 0, "File echo/FSX\\/NO\\=DE\\\\/Keep #=0", 1},
        {"Magic filename/NODEDIFF.*/Export System", 0, "Magic filename/NODEDIFF.*/Export System=2:280/5 ---H--", 1},
        {"Hatch/NO_SUCH", 1, "", 0},
        {"Global options/No such key", 1, "", 0},
        {"No such section", 1, "", 0},
        {"File area     1", 1, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = run({"LIST:" + proc.path(), c.path});
        EXPECT_EQ(r.exitCode, c.code) << r.err;
        auto lines = linesOf(r.out);
        EXPECT_EQ(lines.size(), c.lines) << r.out;
        if (!lines.empty()) {
            EXPECT_EQ(lines.front(), c.out);
        }
        EXPECT_EQ(r.err.empty(), c.code == 0) << r.err;
        // Each line's path is one GET: reads.
        for (const std::string& l : lines) {
            auto [path, value] = pathAndValue(l);
            auto got = run({"GET:" + proc.path(), path});
            EXPECT_NE(got.out.find(value + "\n"), std::string::npos) << l;
        }
    }
    // SET: takes the same path: its assignment splits at the first "="
    // that no backslash escapes.
    auto set = run({"SET:" + proc.path(), "File echo/FSX\\/NO\\=DE\\\\/Keep #=5"});
    EXPECT_EQ(set.exitCode, shell::kExitOk) << set.err;
    EXPECT_EQ(run({"GET:" + proc.path(), "File echo/FSX\\/NO\\=DE\\\\/Keep #"}).out, "5\n");
    auto two = run({"LIST:" + proc.path(), "Hatch", "Origin lines"});
    EXPECT_EQ(two.exitCode, shell::kExitFailed);
    EXPECT_NE(two.err.find("LIST: takes one path or none"), std::string::npos) << two.err;
}

TEST(LinuxList, RefusedWhileTheProcessorIsBusy) {
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        ProgramDirs d;
        d.proc.restore(exampleFiles());
        d.proc.write("ORVANE.BSY", "");
        auto r = runWithStreams(bin, {"LIST:" + d.proc.path()}, d.cwd.path(), d.sem.path());
        EXPECT_EQ(r.exitCode, 1) << bin;
        EXPECT_NE(r.err.find("Orvane is busy."), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(d.proc.exists("ORVANE.BSY"));
    }
}
