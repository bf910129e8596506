// The property the whole tool must keep: an unattended export followed by an
// unattended import of the unchanged INI file gives back every binary file
// of a processor directory byte for byte, apart from the conversions an
// export and an import make on purpose. Whole generated directories (fixed
// seeds) go through both built programs, with and without PRETTY.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "directory_roundtrip.hpp"
#include "engine/catalogue.hpp"
#include "engine/convert.hpp"
#include "platform/paths.hpp"
#include "programs.hpp"

using namespace fixture;

TEST(DirectoryRoundTrip, ExportThenImportKeepsEveryFile) {
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        const GeneratedDirectory d = generatedDirectory(seed);
        // The stored files carry what the round trip converts, or the
        // comparison would show nothing beyond the per-file round trips.
        for (const DirectoryFile& f : d.files) {
            if (f.name != "FILEAREA.ORV") {
                ASSERT_NE(f.original, f.expected) << f.name;
            }
        }
        for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
            for (bool pretty : {false, true}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", " + bin + (pretty ? " PRETTY" : "") + ", " +
                             std::to_string(d.systems) + " systems, " + std::to_string(d.areas) + " BBS file areas" +
                             (d.byGroups ? ", sorted by groups" : ""));
                TempDir proc;
                d.writeTo(proc);
                std::string log;
                ASSERT_EQ(roundTrip(bin, proc, pretty, &log), "");
                EXPECT_EQ(log, "") << "an exported file holds no key its import does not know";
                EXPECT_EQ(directoryDifference(d, proc), "");
            }
        }
    }
}

// The example directory of `make demo` holds readable records in every
// record file, stored as an import writes them: its round trip logs nothing
// and gives every file back unchanged, and the export shows each record
// file's section with its records.
TEST(ExampleDirectory, RoundTripKeepsEveryFile) {
    const std::string example = ZUTRA_EXAMPLE;
    std::vector<std::pair<std::string, Bytes>> files;
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(example)) {
        std::ifstream in(e.path(), std::ios::binary);
        files.emplace_back(e.path().filename().string(), Bytes(std::istreambuf_iterator<char>(in), {}));
    }
    ASSERT_EQ(files.size(), 20u) << "SETUP.ORV, FILEAREA.ORV and nine record files";
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        for (bool pretty : {false, true}) {
            SCOPED_TRACE(std::string(bin) + (pretty ? " PRETTY" : ""));
            TempDir proc;
            for (const auto& [name, bytes] : files) proc.write(name, bytes);
            std::string log;
            ASSERT_EQ(roundTrip(bin, proc, pretty, &log), "");
            EXPECT_EQ(log, "");
            for (const auto& [name, bytes] : files) EXPECT_EQ(proc.read(name), bytes) << name;
            const std::string ini = proc.readText("ORVANE.INI");
            for (const char* section : {"File echo", "Group", "Filefind message area", "Node manager defaults",
                                        "Node manager system", "Hatch", "Magic filename", "New file report",
                                        "BBS new file report", "Allfiles list", "File area     3"}) {
                auto at = ini.find("\r\n[" + std::string(section) + "]\r\n");
                ASSERT_NE(at, std::string::npos) << section;
                EXPECT_NE(ini.compare(at + std::strlen(section) + 6, 2, "\r\n"), 0) << section << " is empty";
            }
        }
    }
}

// ZUTRA_THREADS changes how a run does its work, never what it writes or
// says: over generated directories, an export (of every category, and of
// some), the import of the export of some, an import with a bad key in its
// file, an import again (which replaces the first import's backups) and
// one that cannot write a record file leave the same files, the same INI
// text and the same log, and print the same lines, with one thread as with
// many.
TEST(DirectoryRoundTrip, OneThreadAndManyWriteTheSameFilesAndLog) {
    for (std::uint32_t seed : {2u, 5u}) {
        const GeneratedDirectory d = generatedDirectory(seed);
        std::map<std::string, std::map<std::string, Bytes>> files;
        std::map<std::string, std::string> logs, said;
        for (const std::string threads : {"1", "6"}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", ZUTRA_THREADS=" + threads);
            ProgramDirs dirs;
            d.writeTo(dirs.proc);
            const std::vector<std::string> env = {"ZUTRA_THREADS=" + threads};
            auto run = [&](const std::string& mode, std::vector<std::string> more = {}) {
                more.insert(more.begin(), mode + dirs.proc.path());
                ProgramResult r = runProgram(ZUTRA_BIN, more, dirs.cwd.path(), dirs.sem.path(), env);
                // The folders are the runs' own: named alike.
                std::string out = r.output;
                for (const std::string& d : {dirs.proc.path(), dirs.cwd.path()})
                    for (std::size_t at; (at = out.find(d)) != std::string::npos;) out.replace(at, d.size(), "<dir>/");
                said[threads] += out;
                return r;
            };
            ASSERT_EQ(run("EXPORT:", {"ONLY:2,3,11", "INI:" + dirs.proc.path() + "SOME.INI"}).exitCode, 2);
            // The import of that file: three categories.
            EXPECT_EQ(run("IMPORT:", {"INI:" + dirs.proc.path() + "SOME.INI"}).exitCode, 0);
            // Records no index entry names are not exported, and the
            // export says so with exit code 2.
            ASSERT_EQ(run("EXPORT:").exitCode, 2);
            std::string ini = dirs.proc.readText("ORVANE.INI");
            const std::size_t at = ini.find("[File echo]\r\n");
            ASSERT_NE(at, std::string::npos);
            ini.insert(at + 13, "No such key=1\r\n");
            dirs.proc.write("ORVANE.INI", ini);
            // A record file's temporary that cannot be made (a folder has
            // its name): every file stays as it was.
            ASSERT_TRUE(std::filesystem::create_directory(dirs.proc.file("HATCH.TMP")));
            EXPECT_EQ(run("IMPORT:").exitCode, 1);
            std::filesystem::remove(dirs.proc.file("HATCH.TMP"));
            EXPECT_EQ(run("IMPORT:").exitCode, 2);
            EXPECT_EQ(run("IMPORT:").exitCode, 2);
            // A base names its own directory.
            for (const std::string& n : dirs.proc.list())
                if (!n.ends_with(".BASE")) files[threads][n] = dirs.proc.read(n);
            logs[threads] = dirs.log();
            for (std::size_t at; (at = logs[threads].find(dirs.proc.path())) != std::string::npos;)
                logs[threads].replace(at, dirs.proc.path().size(), "<dir>/");
            EXPECT_NE(logs[threads], "");
        }
        EXPECT_EQ(files["1"], files["6"]) << "seed " << seed;
        EXPECT_EQ(logs["1"], logs["6"]) << "seed " << seed;
        const auto [one, many] = std::mismatch(said["1"].begin(), said["1"].end(), said["6"].begin(), said["6"].end());
        EXPECT_TRUE(one == said["1"].end() && many == said["6"].end())
            << "seed " << seed << ": the runs' output differs from \""
            << said["1"].substr(static_cast<std::size_t>(one - said["1"].begin()), 200) << "\"";
    }
}

// What an export writes, an import stores as typed: CHECK: of an exported
// file names no value. The generated directories hold values outside what
// the import takes (a long archiver program, a clamped number) on purpose,
// and a first export shows them as they are: so they are exported once
// they have been through one import; the example directory, stored as an
// import writes it, at once. Every field of every section and record file,
// in both builds.
TEST(DirectoryRoundTrip, AnExportedFileHasNoValueNotStoredAsTyped) {
    auto check = [](const char* bin, const TempDir& proc, bool pretty) {
        TempDir cwd, sem;
        std::vector<std::string> args{"EXPORT:" + proc.path()};
        if (pretty) args.push_back("PRETTY");
        runProgram(bin, args, cwd.path(), sem.path());
        ASSERT_TRUE(proc.exists("ORVANE.INI"));
        const ProgramResult c = runProgram(bin, {"CHECK:" + proc.path()}, cwd.path(), sem.path());
        // Records that share a record-start key are named too (the
        // generated files hold such records); they are no value.
        std::string warned;
        for (std::size_t at = 0; (at = c.output.find(": warning: ", at)) != std::string::npos; ++at) {
            const std::string line = c.output.substr(at, c.output.find('\n', at) - at);
            if (line.find(" starts a record of [") == std::string::npos && warned.size() < 3000) warned += line + "\n";
        }
        EXPECT_EQ(warned, "");
    };
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        const GeneratedDirectory d = generatedDirectory(seed);
        for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
            for (bool pretty : {false, true}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", " + bin + (pretty ? " PRETTY" : ""));
                TempDir proc;
                d.writeTo(proc);
                ASSERT_EQ(roundTrip(bin, proc, pretty), "");
                check(bin, proc, pretty);
            }
        }
    }
    TempDir example;
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(ZUTRA_EXAMPLE)) {
        std::ifstream in(e.path(), std::ios::binary);
        example.write(e.path().filename().string(), Bytes(std::istreambuf_iterator<char>(in), {}));
    }
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        SCOPED_TRACE(std::string("the example directory, ") + bin);
        check(bin, example, false);
    }
}

namespace {

// A record file's temporary that cannot be written, whichever thread
// writes it.
class FullDisk final : public platform::ForwardingFs {
public:
    explicit FullDisk(std::string temp) : ForwardingFs(platform::realFileSystem()), temp_(std::move(temp)) {}
    std::unique_ptr<platform::OutFile> createVia(const std::string& temp, const std::string& target) override {
        auto out = ForwardingFs::createVia(temp, target);
        if (!out || platform::namePart(temp) != temp_) return out;
        return std::make_unique<Refusing>(std::move(out));
    }
    // With the name "scratch": a scratch file that takes no byte.
    std::unique_ptr<platform::ScratchFile> scratch(const std::string& folder) override {
        ++scratches;
        if (temp_ == "scratch") return std::make_unique<Full>();
        return ForwardingFs::scratch(folder);
    }
    int scratches = 0;  // made by the thread that makes the searches

private:
    class Refusing final : public platform::ForwardingOut {
    public:
        using ForwardingOut::ForwardingOut;
        bool write(const void*, std::size_t) override { return false; }
        std::string error() const override { return "No space left on device"; }
    };
    class Full final : public platform::ScratchFile {
    public:
        bool write(const void*, std::size_t) override { return false; }
        long readAt(std::uint64_t, void*, std::size_t) override { return 0; }
    };
    std::string temp_;
};

// The section of the INI text that begins with this header, up to the next
// header.
std::string sectionOf(const std::string& ini, const std::string& header) {
    const std::size_t from = ini.find("\r\n" + header + "\r\n");
    if (from == std::string::npos) throw std::runtime_error("no " + header);
    return ini.substr(from + 2, ini.find("\r\n[", from + 2) + 2 - (from + 2));
}

// The line after the header.
std::string firstLine(const std::string& ini, const std::string& header) {
    const std::size_t at = ini.find("\r\n" + header + "\r\n") + header.size() + 4;
    return ini.substr(at, ini.find("\r\n", at) - at);
}

std::string withLineAfter(std::string ini, const std::string& header, const std::string& line) {
    const std::size_t at = ini.find("\r\n" + header + "\r\n");
    if (at == std::string::npos) throw std::runtime_error("no " + header);
    return ini.insert(at + header.size() + 4, line + "\r\n");
}

}  // namespace

// The import reads its record sections on several threads, while the
// searches and the setup sections go on in one: whatever the file holds,
// the same files, log, console output and result as with one thread.
TEST(DirectoryRoundTrip, AnImportOnSeveralThreadsDoesWhatOneDoes) {
    const GeneratedDirectory d = generatedDirectory(3);
    std::string ini, utf8;
    for (bool inUtf8 : {false, true}) {
        ToolRun run(d.files[0].original);
        d.writeTo(run.dir);
        run.state.utf8 = inUtf8;
        ASSERT_TRUE(run.exportIni(engine::kAllCategories));
        (inUtf8 ? utf8 : ini) = run.dir.readText("ORVANE.INI");
    }
    const std::string bad = "No such key=1";
    std::string moved = ini;
    for (const char* header : {"[Network addresses]", "[Node manager defaults]"}) {
        const std::string section = sectionOf(moved, header);
        moved.erase(moved.find(section), section.size());
        moved = header == std::string("[Network addresses]") ? moved + section : section + moved;
    }
    // A copy of [Hatch] before [Network addresses], and a bad key in the one
    // in its place, where the section before it ends: the search finds it
    // there, so that one is read.
    std::string twice = withLineAfter(ini, "[Hatch]", bad);
    twice.insert(twice.find("[Network addresses]\r\n"), sectionOf(ini, "[Hatch]"));
    const struct {
        const char* what;
        std::string text;
        const char* fullTemp;  // a temporary that cannot be written
        const char* shows;     // in what the one-thread import says or logs
        int scratches = 0;     // files several threads read through a copy
    } cases[] = {
        {"bad keys in setup and record sections, before and after the record sections",
         withLineAfter(withLineAfter(withLineAfter(withLineAfter(ini, "[Network addresses]", bad), "[File echo]", bad),
                                     "[Hatch]", bad),
                       "[Request processor]", bad),
         nullptr, "ERROR: Bad key: No such key , in line 9\n"},
        {"values not stored as typed, in a setup section and in a record",
         withLineAfter(withLineAfter(ini, "[Global options]", "Log style=lots"), "[File echo]\r\n" + firstLine(ini, "[File echo]"),
                       "Group=lots"),
         nullptr, "\"Group=lots\" is stored as"},
        {"sections out of their order: the addresses after the records that name them, the node defaults first",
         moved, nullptr, "Searching....[Network addresses]"},
        {"a line longer than the reader keeps, in a record section",
         withLineAfter(ini, "[Group]", "Name=" + std::string(40000, 'x')), nullptr, "1 line is longer than"},
        {"two record sections alone, the later one first",
         sectionOf(ini, "[Node manager system]") + sectionOf(ini, "[Hatch]"), nullptr, "Searching....[Hatch]"},
        {"a record section twice", twice, nullptr, "ERROR: Bad key: No such key , in line "},
        {"a UTF-8 file, with a bad key in a record section", withLineAfter(utf8, "[Group]", bad), nullptr,
         "ERROR: Bad key: No such key , in line ", 1},
        {"a UTF-8 file whose copy cannot be written: read on one thread", withLineAfter(utf8, "[Group]", bad),
         "scratch", "ERROR: Bad key: No such key , in line ", 1},
        {"a record file's temporary that cannot be written", withLineAfter(ini, "[Magic filename]", bad), "HATCH.TMP",
         "Could not write <dir>/HATCH.TMP: No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        struct Outcome {
            std::map<std::string, Bytes> files;
            std::vector<std::string> statuses;
            std::string messages, diagnostics, log;
            engine::ImportResult::Failure failure;
            std::vector<std::string> rebuilt, unchanged;
            unsigned logged;
            std::vector<std::string> warnings;
            std::uint64_t notAsTyped;
            int scratches = 0;
            bool operator==(const Outcome&) const = default;
        };
        auto importWith = [&](unsigned threads) {
            FullDisk fs(c.fullTemp ? c.fullTemp : "");
            ToolRun run(fs, d.files[0].original);
            d.writeTo(run.dir);
            run.dir.write("ORVANE.INI", c.text);
            run.state.threads = threads;
            run.state.mode = setup::RunMode::Import;
            const engine::ImportResult r = engine::importDriver(run.state, run.iniPath());
            auto named = [&](std::string t) {
                for (std::size_t at; (at = t.find(run.dir.path())) != std::string::npos;)
                    t.replace(at, run.dir.path().size(), "<dir>/");
                return t;
            };
            Outcome o{run.dir.files(), {}, named(run.console.messages), named(run.console.diagnostics),
                      named(run.logText()), r.failure, r.rebuilt, r.unchanged, r.logged, {}, r.notAsTyped};
            for (const ini::ValueWarning& w : run.log.warnings().inFileOrder())
                o.warnings.push_back(std::to_string(w.line) + ": " + w.text);
            o.files.erase("ZUTRA.LOG");  // as `log`, with the folder named alike
            o.scratches = fs.scratches;
            for (const std::string& s : run.console.statuses) o.statuses.push_back(named(s));
            return o;
        };
        Outcome one = importWith(1), many = importWith(4);
        EXPECT_EQ(one.scratches, 0);
        EXPECT_EQ(many.scratches, c.scratches);
        one.scratches = many.scratches = 0;
        std::string said;
        for (const std::string& s : one.statuses) said += s + "\n";
        said += one.messages + one.log;
        for (const std::string& w : one.warnings) said += w + "\n";
        EXPECT_NE(said.find(c.shows), std::string::npos) << said.substr(0, 2000);
        for (const auto& [name, bytes] : one.files)
            EXPECT_TRUE(many.files.count(name) && many.files.at(name) == bytes) << name;
        EXPECT_EQ(many.files.size(), one.files.size());
        EXPECT_EQ(many.statuses, one.statuses);
        EXPECT_EQ(many.messages, one.messages);
        EXPECT_EQ(many.diagnostics, one.diagnostics);
        EXPECT_EQ(many.log, one.log);
        EXPECT_EQ(many.warnings, one.warnings);
        EXPECT_EQ(many.notAsTyped, one.notAsTyped);
        EXPECT_TRUE(many == one);
    }
}
