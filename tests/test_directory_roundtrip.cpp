// The property the whole tool must keep: an unattended export followed by an
// unattended import of the unchanged INI file gives back every binary file
// of a processor directory byte for byte, apart from the conversions an
// export and an import make on purpose. Whole generated directories (fixed
// seeds) go through both built programs, with and without PRETTY.
#include <gtest/gtest.h>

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
