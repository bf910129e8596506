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
// some), an import with a bad key in its file and an import again (which
// replaces the first import's backups) leave the same files, the same INI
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
            // Records no index entry names are not exported, and the
            // export says so with exit code 2.
            ASSERT_EQ(run("EXPORT:").exitCode, 2);
            std::string ini = dirs.proc.readText("ORVANE.INI");
            const std::size_t at = ini.find("[File echo]\r\n");
            ASSERT_NE(at, std::string::npos);
            ini.insert(at + 13, "No such key=1\r\n");
            dirs.proc.write("ORVANE.INI", ini);
            EXPECT_EQ(run("IMPORT:").exitCode, 2);
            EXPECT_EQ(run("IMPORT:").exitCode, 2);
            // A base names its own directory.
            for (const std::string& n : dirs.proc.list())
                if (!n.ends_with(".BASE")) files[threads][n] = dirs.proc.read(n);
            logs[threads] = dirs.log();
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
        std::string warned;
        for (std::size_t at = 0; (at = c.output.find(": warning: ", at)) != std::string::npos; ++at)
            if (warned.size() < 3000) warned += c.output.substr(at, c.output.find('\n', at) - at) + "\n";
        EXPECT_EQ(warned, "");
        EXPECT_EQ(c.output.find("not stored as typed"), std::string::npos);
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
