// Processor files in any letter case: folders copied from DOS or OS/2 hold
// setup.orv as often as SETUP.ORV. Files are found whatever their case, and
// what the tool creates follows the case of the data file it belongs to.
// Also the file system in memory that the dry runs work through.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.hpp"
#include "platform/fs.hpp"
#include "platform/paths.hpp"
#include "programs.hpp"
#include "setup/record.hpp"

using namespace fixture;

namespace {

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

TEST(LinuxFileNames, FoundInAnyCaseCreatedInTheDataFilesCase) {
    struct Case {
        std::vector<std::string> present;
        const char* name;
        const char* want;
    } cases[] = {
        {{"SETUP.ORV"}, "SETUP.ORV", "SETUP.ORV"},
        {{"setup.orv"}, "SETUP.ORV", "setup.orv"},
        {{"Setup.Orv"}, "SETUP.ORV", "Setup.Orv"},
        {{"setup.orv", "SETUP.ORV"}, "SETUP.ORV", "SETUP.ORV"},  // the exact name first
        {{"setup.orv", "Setup.orv"}, "SETUP.ORV", "Setup.orv"},  // else the first in byte order
        {{"orvane.bsy"}, "ORVANE.BSY", "orvane.bsy"},
        // Not there: the case of the family's data file.
        {{"setup.orv"}, "SETUP.TMP", "setup.tmp"},
        {{"Fareas.Orv"}, "FAREAS.IDX", "Fareas.Idx"},
        {{"FAREAS.orv"}, "FAREAS.TMP", "FAREAS.tmp"},
        {{"fareas.ORV"}, "FAREAS.BDX", "fareas.BDX"},
        // No data file of that family: upper case.
        {{"setup.orv"}, "FAREAS.TMP", "FAREAS.TMP"},
        {{"fareas.idx"}, "FAREAS.TMP", "FAREAS.TMP"},
        {{}, "ORVANE.INI", "ORVANE.INI"},
    };
    auto& fs = platform::realFileSystem();
    for (const auto& c : cases) {
        TempDir dir;
        for (const auto& n : c.present) dir.write(n, "x");
        EXPECT_EQ(platform::processorFile(fs, dir.path(), c.name), dir.file(c.want)) << c.name;
    }
    EXPECT_EQ(platform::processorFile(fs, "/no/such/folder/", "SETUP.ORV"), "/no/such/folder/SETUP.ORV");
}

TEST(LinuxFileNames, BackupsFollowTheLetterTheyReplace) {
    struct Case {
        const char* path;
        const char* want;
    } cases[] = {
        {"/d/SETUP.ORV", "/d/SETUP.BRV"},   {"/d/setup.orv", "/d/setup.brv"},
        {"/d/Fareas.Idx", "/d/Fareas.Bdx"}, {"/d/X.7ZZ", "/d/X.BZZ"},
        {"/d.x/FAREAS", "/d.x/FAREAS"},  // a dot in the folder is no extension
    };
    for (const auto& c : cases) EXPECT_EQ(platform::backupName(c.path), c.want) << c.path;

    // An older backup under another case is the same backup: one remains.
    TempDir dir;
    dir.write("setup.orv", "new");
    dir.write("SETUP.BRV", "older");
    ASSERT_TRUE(platform::backupFile(platform::realFileSystem(), dir.file("setup.orv")));
    EXPECT_EQ(sorted(dir.list()), (std::vector<std::string>{"setup.brv", "setup.orv"}));
    EXPECT_EQ(dir.readText("setup.brv"), "new");
}

TEST(LinuxFileNames, MemoryLayerNeverTouchesTheBase) {
    TempDir dir;
    dir.write("A.ORV", "base a");
    dir.write("B.ORV", "base b");
    platform::OverlayFs layer(&platform::realFileSystem());
    {
        auto out = layer.createVia(dir.file("A.TMP"), dir.file("A.ORV"));
        ASSERT_TRUE(out && out->write("new a", 5));
        EXPECT_TRUE(layer.exists(dir.file("A.TMP")));
        ASSERT_TRUE(out->commit());
    }
    {
        // Not committed: the temporary goes with it.
        auto out = layer.createReplacing(dir.file("C.ORV"));
        ASSERT_TRUE(out && out->write("c", 1));
    }
    ASSERT_TRUE(layer.duplicate(dir.file("B.ORV"), dir.file("B.BRV")));
    ASSERT_TRUE(layer.rename(dir.file("B.ORV"), dir.file("b.orv")));
    ASSERT_TRUE(layer.append(dir.file("LOG"), "one"));
    // The log grows in place, but a reader keeps what it opened.
    auto reader = layer.openRead(dir.file("LOG"));
    ASSERT_TRUE(layer.append(dir.file("LOG"), " two"));
    char seen[16] = {};
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->read(seen, sizeof seen), 3);
    EXPECT_STREQ(seen, "one");
    layer.put(dir.file("sub/IN.SUB"), {});  // not a name of the folder itself
    EXPECT_EQ(layer.createExclusive(dir.file("LOG")), 0);
    EXPECT_FALSE(layer.remove(dir.file("NONE")));

    auto text = [&](const std::string& name) {
        auto b = layer.contents(dir.file(name));
        return b ? std::string(b->begin(), b->end()) : std::string("(none)");
    };
    EXPECT_EQ(text("A.ORV"), "new a");
    EXPECT_EQ(text("B.BRV"), "base b");
    EXPECT_EQ(text("b.orv"), "base b");
    EXPECT_EQ(text("B.ORV"), "(none)");
    EXPECT_EQ(text("LOG"), "one two");
    EXPECT_EQ(sorted(*layer.list(dir.path())), (std::vector<std::string>{"A.ORV", "B.BRV", "LOG", "b.orv"}));
    EXPECT_EQ(layer.changed(),
              (std::vector<std::string>{dir.file("A.ORV"), dir.file("B.BRV"), dir.file("B.ORV"),
                                        dir.file("LOG"), dir.file("b.orv"), dir.file("sub/IN.SUB")}));
    // The resolver sees the layer's folder.
    EXPECT_EQ(platform::processorFile(layer, dir.path(), "B.ORV"), dir.file("b.orv"));

    // The folder itself is as it was.
    EXPECT_EQ(sorted(dir.list()), (std::vector<std::string>{"A.ORV", "B.ORV"}));
    EXPECT_EQ(dir.readText("A.ORV"), "base a");
    EXPECT_EQ(dir.readText("B.ORV"), "base b");
}

namespace {

constexpr int kSystems = 2;

// A lower-case processor directory as copied from DOS: setup, two fileecho
// areas, one group.
struct LowerCaseDir {
    TempDir cwd, proc, sem;
    Bytes setup, areas, areaIndex, groups, groupIndex;

    LowerCaseDir() {
        SetupBuilder s;
        s.processorDefaults().numberOfSystems(kSystems).address(0, "2:280/1");
        setup = s.bytes();
        RecordBuilder a(kFileEchoLayout, 240 + 9 * kSystems);
        a.add().set("Tag", "ALPHA").set("Desc", "First area").set("Max days", 30).set("Use aka", 0);
        a.system(240, 0, "2:280/5", 0x01);
        a.add().set("Tag", "BETA").set("Desc", "Second").set("Sequence", 1).set("Use aka", 0);
        areas = a.data();
        areaIndex = fileEchoIndex(a, {0, 1});
        RecordBuilder g(kGroupLayout, 2561);
        g.add().set("Group", 1).set("Name", "Nodelists").set("Mask", "NL*").set("Use aka", 0);
        groups = g.data();
        groupIndex = fixture::groupIndex(g, {0});
        proc.write("setup.orv", setup);
        proc.write("fareas.orv", areas);
        proc.write("fareas.idx", areaIndex);
        proc.write("grpfile.orv", groups);
        proc.write("grpfile.idx", groupIndex);
        proc.write("filearea.orv", Bytes(512, 0));
    }
    ProgramResult run(const std::string& what) {
        return fixture::runProgram(ZUTRA_BIN, {what + proc.path()}, cwd.path(), sem.path());
    }
};

}  // namespace

TEST(LinuxFileNames, LowerCaseDirectoryRoundTrip) {
    LowerCaseDir d;
    auto ex = d.run("EXPORT:");
    ASSERT_EQ(ex.exitCode, 0) << ex.output;
    // The export found the lower-case files; the INI file is the tool's own
    // and has no data file to follow, so it is upper case.
    std::string ini = d.proc.readText("ORVANE.INI");
    EXPECT_NE(ini.find("Tag=\"ALPHA\""), std::string::npos);
    EXPECT_NE(ini.find("Name=\"Nodelists\""), std::string::npos);
    EXPECT_NE(ini.find("Main=2:280/1"), std::string::npos);

    auto im = d.run("IMPORT:");
    ASSERT_EQ(im.exitCode, 0) << im.output << (d.cwd.exists("ZUTRA.LOG") ? fixture::logEntries(d.cwd.readText("ZUTRA.LOG")) : "");
    // The files the import would not change are left alone, without a
    // backup; the new ones, of sections without a data file, are upper case.
    EXPECT_EQ(sorted(d.proc.list()),
              (std::vector<std::string>{"ALLFILES.IDX", "ALLFILES.ORV", "AREAS.IDX", "AREAS.ORV",
                                        "HATCH.IDX", "HATCH.ORV", "MGICFILE.IDX", "MGICFILE.ORV",
                                        "NEWFILES.IDX", "NEWFILES.ORV", "NODEFILE.IDX", "NODEFILE.ORV",
                                        "ORVANE.INI", "ORVANE.INI.BASE", "REPORTS.IDX", "REPORTS.ORV", "fareas.idx",
                                        "fareas.orv", "filearea.orv", "grpfile.idx", "grpfile.orv", "setup.orv"}));
    EXPECT_EQ(d.proc.read("setup.orv"), d.setup);
    EXPECT_EQ(d.proc.read("fareas.orv"), d.areas);
    EXPECT_EQ(d.proc.read("fareas.idx"), d.areaIndex);
    EXPECT_EQ(d.proc.read("grpfile.orv"), d.groups);
    EXPECT_EQ(d.proc.read("grpfile.idx"), d.groupIndex);

    // A changed file keeps its backup in the directory's case.
    std::string edited = d.proc.readText("ORVANE.INI");
    const std::string alpha = "Tag=\"ALPHA\"";
    edited.replace(edited.find(alpha), alpha.size(), "Tag=\"ALPHA2\"");
    d.proc.write("ORVANE.INI", edited);
    ASSERT_EQ(d.run("IMPORT:").exitCode, 0);
    EXPECT_EQ(d.proc.read("fareas.brv"), d.areas);
    EXPECT_EQ(d.proc.read("fareas.bdx"), d.areaIndex);
    EXPECT_FALSE(d.proc.exists("setup.brv"));
}

TEST(LinuxFileNames, LowerCaseBusyMarkAndIniFile) {
    {
        LowerCaseDir d;
        d.proc.write("orvane.bsy", "");
        auto r = d.run("EXPORT:");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.output.find("Orvane is busy."), std::string::npos) << r.output;
        EXPECT_TRUE(d.proc.exists("orvane.bsy"));
        EXPECT_FALSE(d.proc.exists("ORVANE.INI"));
    }
    {
        // An orvane.ini of the directory is the one both directions use.
        LowerCaseDir d;
        d.proc.write("orvane.ini", "old");
        ASSERT_EQ(d.run("EXPORT:").exitCode, 0);
        EXPECT_FALSE(d.proc.exists("ORVANE.INI"));
        std::string ini = d.proc.readText("orvane.ini");
        auto at = ini.find("Desc=\"Second\"");
        ASSERT_NE(at, std::string::npos);
        ini.replace(at, 13, "Desc=\"Changed\"");
        d.proc.write("orvane.ini", ini);
        ASSERT_EQ(d.run("IMPORT:").exitCode, 0);
        Bytes areas = d.proc.read("fareas.orv");
        EXPECT_EQ(
            std::string(areas.begin() + 240 + 9 * kSystems + 55, areas.begin() + 240 + 9 * kSystems + 62),
            "Changed");
    }
}
