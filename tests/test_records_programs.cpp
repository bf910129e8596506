// Record files through the built programs: an unattended export followed by
// an unattended import of the unchanged INI file rebuilds FAREAS and GRPFILE
// byte for byte, but for the conversions the format implies.
#include <gtest/gtest.h>

#include "directory_roundtrip.hpp"
#include "fixture.hpp"
#include "ini/codecs.hpp"
#include "programs.hpp"
#include "setup/record.hpp"

using namespace fixture;

namespace {

constexpr int kSystems = 4;
constexpr std::size_t kAreaSize = 240 + 9 * kSystems;
constexpr std::size_t kGroupSize = 2561;

SetupBuilder programSetup(bool sortByGroups) {
    SetupBuilder b;
    b.processorDefaults().numberOfSystems(kSystems).sortByGroups(sortByGroups);
    b.address(0, "2:280/1").address(1, "2:280/1.5").address(40, "21:1/100");
    b.uplink(1, "2:280/100", "AREAFIX", "PW", 1, "1..3", "LIST.NA", 0);
    b.archiverExtension(false, 6, "RAR").archiverExtension(true, 6, "7Z");
    return b;
}

using Program = fixture::ProgramDirs;

}  // namespace

TEST(RecordPrograms, ExportThenImportRebuildsTheFilesByteForByte) {
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        for (bool byGroups : {false, true}) {
            SCOPED_TRACE(std::string(bin) + (byGroups ? " sorted by groups" : " sorted by tag"));
            Program p;
            programSetup(byGroups).writeTo(p.proc);
            RecordBuilder a = randomFileEchoAreas(99, byGroups, kSystems);
            RecordBuilder g = randomGroups(7, kSystems);
            a.writeTo(p.proc, "FAREAS", fileEchoIndex(a, identity(a.count())));
            g.writeTo(p.proc, "GRPFILE", groupIndex(g, identity(g.count())));
            auto e = p.runOn(bin, "EXPORT:");
            ASSERT_EQ(e.exitCode, 0) << e.output;
            auto i = p.runOn(bin, "IMPORT:");
            ASSERT_EQ(i.exitCode, 0) << i.output << p.log();
            for (const char* name : {"FAREAS", "GRPFILE"}) {
                const RecordBuilder& b = std::string(name) == "FAREAS" ? a : g;
                Bytes orv = p.proc.read(std::string(name) + ".ORV");
                ASSERT_EQ(orv.size(), b.data().size()) << name;
                for (std::size_t r = 0; r < b.count(); ++r)
                    for (std::size_t k = 0; k < b.recordSize(); ++k)
                        ASSERT_EQ(orv[r * b.recordSize() + k], b.data()[r * b.recordSize() + k])
                            << name << " record " << r << " byte " << k;
                // The import would not change the pair: it is left alone.
                EXPECT_FALSE(p.proc.exists(std::string(name) + ".BDX")) << name;
                EXPECT_FALSE(p.proc.exists(std::string(name) + ".BRV")) << name;
                EXPECT_FALSE(p.proc.exists(std::string(name) + ".TMP"));
            }
        }
    }
}

TEST(RecordPrograms, StatedConversions) {
    // Bytes that no key carries are zero after the import, the sequence
    // number is the position again, export systems move to the front and
    // unused option bits are dropped; entries past the first N slots of a
    // group are not exported, so they are gone too.
    Program p;
    programSetup(false).writeTo(p.proc);
    RecordBuilder a = randomFileEchoAreas(5, false, kSystems);
    RecordBuilder want = a;
    Bytes orv = a.data();
    for (std::size_t r = 0; r < a.count(); ++r) {
        std::uint8_t* rec = &orv[r * kAreaSize];
        for (std::size_t k : {115u, 177u, 178u, 182u, 219u, 220u}) rec[k] = 0xA5;
        ini::put16(rec + 183, static_cast<std::uint16_t>(1000 + r));
        rec[212] |= 0x80;  // an unused bit of the second option word
        if (r == 3) {
            // Slots 0 and 2 of 4 filled, 1 empty.
            std::memset(rec + 240, 0, 36);
            ini::putAddress(rec + 240, {2, 280, 7, 0});
            ini::putAddress(rec + 258, {2, 280, 8, 0});
            rec[266] = 0x01;
        }
    }
    p.proc.write("FAREAS.ORV", orv);
    p.proc.write("FAREAS.IDX", fileEchoIndex(a, identity(a.count())));
    ASSERT_EQ(p.runOn(ZUTRA_BIN, "EXPORT:").exitCode, 0);
    ASSERT_EQ(p.runOn(ZUTRA_BIN, "IMPORT:").exitCode, 0) << p.log();
    Bytes got = p.proc.read("FAREAS.ORV");
    Bytes expect = want.data();
    ASSERT_GE(expect.size(), 4 * kAreaSize) << "record 3 is changed below";
    std::uint8_t* r3 = &expect[3 * kAreaSize];
    std::memset(r3 + 240, 0, 36);
    ini::putAddress(r3 + 240, {2, 280, 7, 0});
    ini::putAddress(r3 + 249, {2, 280, 8, 0});
    r3[257] = 0x01;
    ASSERT_EQ(got.size(), expect.size());
    for (std::size_t k = 0; k < got.size(); ++k)
        ASSERT_EQ(got[k], expect[k]) << "record " << k / kAreaSize << " byte " << k % kAreaSize;
}

TEST(RecordPrograms, NumberOfSystemsChangedInTheSameFile) {
    // [Fileecho options] is read before [File echo]: the areas are rebuilt
    // with the record size of the new "Number of systems".
    Program p;
    SetupBuilder s = programSetup(false);
    s.numberOfSystems(10).writeTo(p.proc);
    RecordBuilder a(kFileEchoLayout, 240 + 90);
    a.add().set("Tag", "A").system(240, 9, "2:280/10", 1).add().set("Tag", "B").set("Sequence", 1);
    a.writeTo(p.proc, "FAREAS", fileEchoIndex(a, {0, 1}));
    ASSERT_EQ(p.runOn(ZUTRA_BIN, "EXPORT:").exitCode, 0);
    std::string ini = p.proc.readText("ORVANE.INI");
    auto at = ini.find("Number of systems=10\r\n");
    ASSERT_NE(at, std::string::npos);
    ini.replace(at, 20, "Number of systems=20");
    p.proc.write("ORVANE.INI", ini);
    auto r = p.runOn(ZUTRA_BIN, "IMPORT:");
    ASSERT_EQ(r.exitCode, 0) << r.output << p.log();
    Bytes orv = p.proc.read("FAREAS.ORV");
    ASSERT_EQ(orv.size(), 2 * 420u);
    EXPECT_EQ(ini::formatAddress(ini::getAddress(&orv[240])), "2:280/10");
    EXPECT_EQ(orv[421], 'B');
    EXPECT_EQ(p.proc.read("SETUP.ORV")[setup::off::kNumberOfSystems], 20);
}
