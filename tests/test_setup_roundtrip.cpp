// Export followed by import of the unchanged INI file keeps SETUP.ORV byte
// for byte, apart from the conversions the sections make on purpose. Random
// records (fixed seeds) go through the built program; the expected record is
// the original with exactly those conversions applied.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "fixture.hpp"
#include "ini/bytes.hpp"
#include "ini/codecs.hpp"
#include "programs.hpp"
#include "setup/block_map.hpp"
#include "setup/record.hpp"
#include "setup_roundtrip.hpp"
#include "engine/catalogue.hpp"

using fixture::Bytes;
using fixture::SetupBuilder;
using fixture::TempDir;
namespace off = setup::off;


// The walk keeps next as the first offset not yet covered, so a row must start exactly there: a
// gap and an overlap both fail. The last offset is inclusive, hence last + 1 for the row that
// follows.
TEST(SetupBlockMap, EveryByteHasOneRow) {
    std::size_t next = 0;
    for (const auto& b : setup::blockMap()) {
        ASSERT_EQ(b.first, next) << b.content;
        ASSERT_GE(b.last, b.first) << b.content;
        next = b.last + 1;
    }
    // Closes the far end: the rows must stop at the record size, neither short of it nor past it.
    EXPECT_EQ(next, setup::kSetupSize);
    EXPECT_EQ(setup::blockAt(17104).content, "address list (41 node addresses)");
    EXPECT_EQ(setup::blockAt(17883).content, "request processor settings");
}

TEST(SetupRoundTrip, ExportThenImportKeepsTheRecord) {
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
        TempDir cwd, proc, sem;
        Bytes original = fixture::travellingRecord(seed);
        for (bool pretty : {false, true}) {
            // The record is put back before each pass, because the import of the pass before may
            // have rewritten it with its conversions applied.
            proc.write("SETUP.ORV", original);
            std::vector<std::string> args{"EXPORT:" + proc.path()};
            // PRETTY goes to the export alone; the import has to read both layouts without being
            // told which one it gets.
            if (pretty) args.push_back("PRETTY");
            auto ex = fixture::runProgram(ZUTRA_BIN, args, cwd.path(), sem.path());
            ASSERT_EQ(ex.exitCode, 0) << ex.output;
            auto im = fixture::runProgram(ZUTRA_BIN, {"IMPORT:" + proc.path()}, cwd.path(), sem.path());
            ASSERT_EQ(im.exitCode, 0) << "seed " << seed << "\n" << im.output << fixture::logEntries(cwd.readText("ZUTRA.LOG"));
            Bytes got = proc.read("SETUP.ORV");
            Bytes want = fixture::expectedAfterRoundTrip(original);
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                const auto& block = setup::blockAt(i);
                // An offset may belong to no section, so owner can be null and the message below
                // guards its name.
                const setup::Section* owner = engine::ownerOf(i);
                // The int casts make the bytes print as numbers instead of characters.
                ASSERT_EQ(int(got[i]), int(want[i]))
                    << "seed " << seed << (pretty ? " PRETTY" : "") << ": offset " << i << " in "
                    << block.content << " [" << (owner ? owner->name : "") << "], " << i - block.first
                    << " bytes into the block; original " << int(original[i]);
            }
        }
    }
}
