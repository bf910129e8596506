// The property the whole tool must keep: an unattended export followed by an
// unattended import of the unchanged INI file gives back every binary file
// of a processor directory byte for byte, apart from the conversions an
// export and an import make on purpose. Whole generated directories (fixed
// seeds) go through both built programs, with and without PRETTY.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "directory_roundtrip.hpp"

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
