// FILEAREA.ORV: the BBS file area list's own export, the header the run
// keeps, the number of areas from the file size and names by position.
#include <gtest/gtest.h>

#include "directory_roundtrip.hpp"
#include "programs.hpp"
#include "records/fileareas.hpp"
#include "records/sections.hpp"
#include "fixture.hpp"

using namespace fixture;

namespace {

// Checks what is made of a FILEAREA.ORV: the exported sections, the count and names an AreaList
// gives, and the Filearea lines that area sets are written to and read from. A builder lays the
// file down in the directory of a ToolRun, which must happen before an AreaList is made or an
// export started on run.state, as both look for it there. The count comes from the file size and
// the names from the records, so a file that cannot be read still has a count. The last two tests
// run the built programs in directories of their own.
FileAreaBuilder goldenAreas() {
    FileAreaBuilder b(5);
    b.add("Nodelists \"weekly\"", "C:\\FILES\\NODES\\", "C:\\FILES\\NODES\\FILES.BBS", 7, 0x00);
    b.add("CD-ROM Shareware", "E:\\SHARE\\", "", 12345, 0x01);
    // Only bits 0 and 1 of the flags mean anything.
    b.add("", "D:\\UP\\", "D:\\LISTS\\UP.BBS", 65535, 0xFE);
    // Half a record at the end is no area.
    b.tail(100);
    return b;
}

}  // namespace

TEST(FileAreaExport, GoldenText) {
    for (int width : {0, 25}) {
        ToolRun run;
        goldenAreas().writeTo(run.dir);
        EXPECT_EQ(run.write(setup::exportOf<records::kFileAreasSection>, width),
                  goldenText(width ? "fileareas-pretty.ini" : "fileareas.ini"));
        EXPECT_EQ(run.console.statuses, std::vector<std::string>{"Exporting BBS file areas..."});
        EXPECT_FALSE(run.state.report.failed);
    }
}

TEST(FileAreaList, FileShapes) {
    // The BBS type byte is 5 wherever the file has one.
    struct Case {
        const char* what;
        long size;  // -1: no file
        // The bytes after the 512 of the header divided by 230, rounded down: 512 + 460 + 100
        // leaves 560, which makes 2 areas.
        std::uint64_t records;
        // The first header byte as readAreaHead leaves it. The files of 100 and 511 bytes also
        // begin with 5 but give 0, since a header cut short is not used in part.
        std::uint8_t bbsType;
    } cases[] = {
        {"missing", -1, 0, 0},
        {"empty", 0, 0, 0},
        {"shorter than its header", 100, 0, 0},
        {"one byte short of its header", 511, 0, 0},
        {"the header alone", 512, 0, 5},
        {"a record one byte short", 512 + 229, 0, 5},
        {"one record", 512 + 230, 1, 5},
        {"two records and a piece", 512 + 460 + 100, 2, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ToolRun run;
        if (c.size >= 0) {
            // Three areas make 512 + 690 = 1202 bytes, more than the largest case of 1072, so
            // resize cuts and does not pad with zeros.
            Bytes b = FileAreaBuilder(5).upTo(3).bytes();
            b.resize(static_cast<std::size_t>(c.size));
            run.dir.write("FILEAREA.ORV", b);
        }
        // Filled with EEh first, so that the zeros expected below prove readAreaHead clears the
        // old header even without a file.
        run.state.areaHead.fill(0xEE);
        records::readAreaHead(run.state);
        EXPECT_EQ(run.state.areaHead[0], c.bbsType);
        EXPECT_EQ(run.state.areaHead[1], 0);
        records::AreaList areas(run.state, "Test");
        EXPECT_EQ(areas.records(), c.records);
        std::string ini = run.write(setup::exportOf<records::kFileAreasSection>);
        std::size_t sections = 0;
        for (std::size_t p = 0; (p = ini.find("[File area", p)) != std::string::npos; ++p) ++sections;
        EXPECT_EQ(sections, c.records);
        if (c.records == 0) { EXPECT_EQ(ini, ""); }
        EXPECT_FALSE(run.state.report.failed);
    }
}

// Positions start at 1. Position 0 and those past the list give an empty name, as does area 3,
// whose own name is empty, so the name alone does not tell whether an area exists.
TEST(FileAreaList, NamesByPosition) {
    ToolRun run;
    // The 229 bytes at the end are one short of a fifth record, so position 5 has no area.
    FileAreaBuilder(0).add("First").add("Second \"two\"").add("").add("Fourth").tail(229).writeTo(run.dir);
    records::AreaList areas(run.state, "Test");
    EXPECT_EQ(areas.positions(), 4u);
    struct Case {
        std::uint32_t n;
        const char* name;
    } cases[] = {{0, ""}, {1, "First"}, {2, "Second \"two\""}, {3, ""}, {4, "Fourth"}, {5, ""},
                 {64000, ""}, {65535, ""}};
    for (const auto& c : cases) EXPECT_EQ(areas.name(c.n), c.name) << c.n;
    // Asked again, in any order.
    EXPECT_EQ(areas.name(4), "Fourth");
    EXPECT_EQ(areas.name(1), "First");
}

TEST(FileAreaList, AreaSetsEndAtTheLastAreaAndAt64000) {
    // A hub's list longer than an area set: 64001 areas, all exported in
    // their own sections, but sets name positions up to 64000 only.
    ToolRun run;
    FileAreaBuilder b(0);
    b.upTo(64001).writeTo(run.dir);
    records::AreaList areas(run.state, "Test");
    EXPECT_EQ(areas.records(), 64001u);
    // records() counts what the file holds, while positions() stops at 64000, the highest area a
    // set has a bit for.
    EXPECT_EQ(areas.positions(), 64000u);
    EXPECT_EQ(areas.name(64000), "Area 64000");
    EXPECT_EQ(areas.name(64001), "");

    // Every bit is set, so the list alone decides where the lines stop.
    Bytes all(records::kAreaSetSize, 0xFF);
    ini::IniWriter w(nullptr, 0);
    records::writeAreaSet(w, areas, all.data(), ";{End}");
    const std::string& text = w.text();
    EXPECT_EQ(text.find(";{Begin file areas}\r\nFilearea=(1) Area 1\r\nFilearea=(2) Area 2\r\n"), 0u);
    EXPECT_NE(text.find("\r\nFilearea=(64000) Area 64000\r\n;{End}\r\n"), std::string::npos);
    std::size_t lines = 0;
    for (std::size_t p = 0; (p = text.find("Filearea=", p)) != std::string::npos; ++p) ++lines;
    EXPECT_EQ(lines, 64000u);

    std::string ini = run.write(setup::exportOf<records::kFileAreasSection>);
    EXPECT_NE(ini.find("[File area 64001]\r\nName=Area 64001\r\n"), std::string::npos);
}

TEST(FileAreaList, SetBitsAndTheirOrder) {
    ToolRun run;
    FileAreaBuilder(0).upTo(20).writeTo(run.dir);
    records::AreaList areas(run.state, "Test");
    Bytes set(records::kAreaSetSize, 0);
    struct Case {
        const char* value;
        bool taken;
    } cases[] = {
        {"(9) Area 9", true}, {"(1)", true},      {"(20) another name", true}, {"(9) again", true},
        {"(0)", false},       {"(64001)", false}, {"(-3)", false},             {"12", false},
        {"(64000) x", true},  {"", false},
    };
    // Only the number in parentheses counts: "(20) another name" sets area 20 whatever its real
    // name, and a second (9) is taken though its bit is already set. Refused values leave the set
    // as it was, which the comparison below shows with exactly four areas.
    for (const auto& c : cases) EXPECT_EQ(records::addToAreaSet(c.value, set.data()), c.taken) << c.value;
    EXPECT_EQ(set, areaSet({1, 9, 20, 64000}));
    ini::IniWriter w(nullptr, 0);
    records::writeAreaSet(w, areas, set.data(), ";{End file areas}");
    // Area 64000 lies beyond the list: not written.
    EXPECT_EQ(w.text(), crlf(";{Begin file areas}\nFilearea=(1) Area 1\nFilearea=(9) Area 9\n"
                             "Filearea=(20) Area 20\n;{End file areas}\n"));
}

TEST(FileAreaList, SetBitsAcrossWordsAndAShortLastByte) {
    // 67 areas: the set's ninth byte holds areas 65 to 72, of which 68 and
    // beyond name no area; 64 and 65 lie on either side of the first eight
    // bytes, 8 and 9 on either side of the first byte.
    ToolRun run;
    FileAreaBuilder(0).upTo(67).writeTo(run.dir);
    records::AreaList areas(run.state, "Test");
    ini::IniWriter w(nullptr, 0);
    // Area n has its bit in byte (n - 1) / 8, counted from 0: 72 gives byte 8, shared with 65 and
    // 67, and 73 gives byte 9. The writer must therefore stop inside byte 8 and not only at its
    // end.
    const Bytes set = areaSet({8, 9, 64, 65, 67, 68, 72, 73});
    records::writeAreaSet(w, areas, set.data(), ";{End}");
    EXPECT_EQ(w.text(), crlf(";{Begin file areas}\nFilearea=(8) Area 8\nFilearea=(9) Area 9\n"
                             "Filearea=(64) Area 64\nFilearea=(65) Area 65\nFilearea=(67) Area 67\n;{End}\n"));
}

TEST(FileAreaList, FileThatCannotBeReadFailsTheRun) {
    {
        // The arguments make the first open fail. The file does exist, so this is an error, unlike
        // a missing file, which exports as no areas without failing the run.
        ToolRun run(SetupBuilder().bytes(), "open", 1);
        goldenAreas().writeTo(run.dir);
        EXPECT_EQ(run.write(setup::exportOf<records::kFileAreasSection>), "");
        EXPECT_TRUE(run.state.report.failed);
        EXPECT_NE(run.console.messages.find("FILEAREA.ORV"), std::string::npos);
    }
    {
        // The areas still count, so area sets keep them; their names are
        // not known.
        ToolRun run(SetupBuilder().bytes(), "open", 1);
        goldenAreas().writeTo(run.dir);
        records::AreaList areas(run.state, "Allfiles list");
        // Three whole records by size; the 100 bytes behind them do not count.
        EXPECT_EQ(areas.positions(), 3u);
        EXPECT_EQ(areas.name(1), "");
        EXPECT_TRUE(run.state.report.failed);
        EXPECT_NE(run.console.messages.find("[Allfiles list]"), std::string::npos);
    }
}

// ---- Through the built programs ----

namespace {

// Used for the area list and for the random records alike. Areas past the end of the list are not
// exported, so a set that named one could not come back byte for byte.
constexpr std::uint32_t kProgramAreas = 700;

SetupBuilder programSetup() {
    SetupBuilder b;
    b.processorDefaults().clearAddresses();
    // AKA k gets 2:280/(k + 1), up to 2:280/41 for AKA 40. No two are alike, so an address in the
    // text leads back to one AKA.
    for (int k = 0; k <= 40; ++k) b.address(k, "2:280/" + std::to_string(k + 1));
    b.clearOrigins().origin(1, "First origin").origin(20, "Last origin");
    return b;
}

using Program = fixture::ProgramDirs;

}  // namespace

TEST(FileAreaPrograms, ExportThenImportRebuildsAreasNewFilesAndAllFilesByteForByte) {
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        SCOPED_TRACE(bin);
        Program p;
        programSetup().writeTo(p.proc);
        FileAreaBuilder(5).upTo(kProgramAreas).tail(17).writeTo(p.proc);
        struct File {
            const char* name;
            RecordBuilder records;
            Bytes index;
        };
        RecordBuilder f = randomFileFinds(11, kProgramAreas), a = randomAllFiles(12, kProgramAreas),
                      n = randomNewFiles(13, kProgramAreas);
        // Each index lists its records in file order. The export follows the index and the import
        // writes records as they come, so each returns to its old place.
        File files[] = {{"AREAS", f, fileFindIndex(f, identity(f.count()))},
                        {"ALLFILES", a, allFilesIndex(a, identity(a.count()))},
                        {"NEWFILES", n, newFilesIndex(n, identity(n.count()))}};
        for (const File& file : files) file.records.writeTo(p.proc, file.name, file.index);
        const Bytes fileAreas = p.proc.read("FILEAREA.ORV");

        auto e = p.runOn(bin, "EXPORT:");
        ASSERT_EQ(e.exitCode, 0) << e.output;
        std::string ini = p.proc.readText("ORVANE.INI");
        EXPECT_NE(ini.find("BBS type=ProBoard\r\n"), std::string::npos);
        // The number is right-aligned in five places: 700 has two more spaces before it than 64001
        // would.
        EXPECT_NE(ini.find("[File area   700]\r\nName=Area 700\r\n"), std::string::npos);
        auto i = p.runOn(bin, "IMPORT:");
        ASSERT_EQ(i.exitCode, 0) << i.output << p.log();
        EXPECT_EQ(p.log(), "");
        for (const File& file : files) {
            const std::string name = file.name;
            const RecordBuilder& b = file.records;
            Bytes orv = p.proc.read(name + ".ORV");
            ASSERT_EQ(orv.size(), b.data().size()) << name;
            for (std::size_t r = 0; r < b.count(); ++r)
                for (std::size_t k = 0; k < b.recordSize(); ++k)
                    ASSERT_EQ(orv[r * b.recordSize() + k], b.data()[r * b.recordSize() + k])
                        << name << " record " << r << " byte " << k;
            EXPECT_EQ(p.proc.read(name + ".IDX"), file.index) << name;
            // The import would not change the pair: it is left alone.
            EXPECT_FALSE(p.proc.exists(name + ".BRV")) << name;
            EXPECT_FALSE(p.proc.exists(name + ".BDX")) << name;
            EXPECT_FALSE(p.proc.exists(name + ".TMP")) << name;
        }
        EXPECT_EQ(p.proc.read("FILEAREA.ORV"), fileAreas) << "never written";
    }
}

TEST(FileAreaPrograms, ShortListGivesTheBbsTypeOfAnAllZeroHeader) {
    Program p;
    programSetup().writeTo(p.proc);
    Bytes head(100, 0);
    // In a whole header this 5 would give ProBoard. With 100 of 512 bytes the header counts as
    // zeros, and the name of type 0 is exported instead.
    head[0] = 5;
    p.proc.write("FILEAREA.ORV", head);
    auto e = p.runOn(ZUTRA_BIN, "EXPORT:");
    ASSERT_EQ(e.exitCode, 0) << e.output;
    std::string ini = p.proc.readText("ORVANE.INI");
    EXPECT_NE(ini.find("BBS type=RemoteAccess 1.11\r\n"), std::string::npos);
    EXPECT_NE(ini.find(";[BBS file areas                  ]\r\n"), std::string::npos);
    EXPECT_EQ(ini.find("[File area"), std::string::npos);
}
