// Everything that lies beyond a fixed limit of the formats is refused or
// reported in words, never written past a buffer: the directory, the size of
// SETUP.ORV, long lines, keys, key numbers and headers of the INI file, and
// record files whose length is no whole number of records.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fixture.hpp"
#include "setup/record.hpp"
#include "test_reliability_harness.hpp"

using namespace fixture;
using namespace fixture::reliability;

namespace {

std::string lines(const std::string& lf) { return crlf(lf); }

}  // namespace

TEST(ReliabilityLimits, DirectoriesBeyond79CharactersAreRefused) {
    TempDir base, cwd;
    // Folders whose path, with the trailing separator, is 79 and 80 long.
    for (std::size_t length : {79u, 80u}) {
        std::string sub(length - base.path().size() - 1, 'd');
        std::string dir = base.path() + sub;
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        base.write(sub + "/SETUP.ORV", SetupBuilder().processorDefaults().bytes());
        for (auto build : {setup::Build::Dos, setup::Build::Os2}) {
            SCOPED_TRACE(std::to_string(length) + (build == setup::Build::Dos ? " zutra" : " zutra2"));
            TempDir sem;
            ::setenv("ZUTRA_SEM32_DIR", sem.path().c_str(), 1);
            Outcome o = runUnattended(platform::realFileSystem(), "EXPORT:" + dir, cwd, build);
            ::unsetenv("ZUTRA_SEM32_DIR");
            if (length == 79) {
                EXPECT_EQ(o.code, shell::kExitOk) << o.messages;
            } else {
                EXPECT_EQ(o.code, shell::kExitFailed);
                EXPECT_NE(o.messages.find("The processor directory " + dir + "/ is 80 characters long; at most 79"),
                          std::string::npos)
                    << o.messages;
                EXPECT_EQ(::access((dir + "/ORVANE.BSY").c_str(), F_OK), -1) << "nothing is made there";
                EXPECT_EQ(::access((dir + "/ORVANE.INI").c_str(), F_OK), -1);
            }
        }
        ::unlink((dir + "/ORVANE.INI").c_str());
        ::unlink((dir + "/SETUP.ORV").c_str());
        ::rmdir(dir.c_str());
    }
}

// Only a file of exactly one record is a setup record of this version. A
// longer one is refused like a shorter one: an import would write back
// 17884 bytes and cut off the rest.
TEST(ReliabilityLimits, SetupRecordOfAnyOtherSizeIsRefused) {
    struct Case {
        std::size_t size;
        int code;
    } cases[] = {{0, 1}, {17883, 1}, {17884, 0}, {17885, 1}, {40000, 1}};
    for (const auto& c : cases) {
        for (const char* mode : {"EXPORT:", "IMPORT:"}) {
            SCOPED_TRACE(std::to_string(c.size) + " " + mode);
            TempDir proc, cwd;
            Bytes setup = SetupBuilder().processorDefaults().bytes();
            setup.resize(c.size, 0x5A);
            proc.write("SETUP.ORV", setup);
            proc.write("ORVANE.INI", lines("[Origin lines]\nOrigin 1=\"changed\"\n"));
            Outcome o = runUnattended(platform::realFileSystem(), mode + proc.path(), cwd);
            EXPECT_EQ(o.code, c.code) << o.messages;
            if (c.code == 0) continue;
            EXPECT_NE(o.messages.find("SETUP.ORV is " + std::to_string(c.size) +
                                      " bytes long, but a setup record of this version has 17884 bytes. Aborting.\n"),
                      std::string::npos)
                << o.messages;
            EXPECT_EQ(proc.read("SETUP.ORV"), setup);
            EXPECT_FALSE(proc.exists("SETUP.BRV"));
            EXPECT_FALSE(proc.exists("ORVANE.BSY"));
        }
    }
}

// Lines of the INI file of any length, and keys, key numbers and headers
// beyond 49 characters: a long line is one line, whose value the field's
// room cuts; a key or header beyond 49 is logged or no section.
TEST(ReliabilityLimits, OverlongLinesKeysAndHeadersOfTheIniFile) {
    // "Origin 1=\"" and 115 characters make 125.
    const std::string x114(114, 'x'), x115(115, 'x'), k50(50, 'k'), k200(200, 'k'), digits60(60, '7');
    const std::string x60(60, 'x');
    const std::string longHeader = "[" + std::string(60, 'H') + "]";
    struct Case {
        const char* what;
        std::string section;  // the lines after "[Origin lines]"
        std::string log;      // expected ZUTRA.LOG, LF line ends
        std::string origin1, origin2;
    } cases[] = {
        {"a line of 125 characters", "Origin 1=\"" + x114 + "\"\n", "", x60, ""},
        {"a longer line is one line", "Origin 1=\"" + x115 + "abcdef\"\nOrigin 2=\"next\"\n", "", x60, "next"},
        {"also where its rest would read as a key", "Origin 1=\"" + x115 + "aOrigin 2=\"tail\"\n", "", x60, ""},
        {"a value over 127 characters", "Origin 2=\"" + std::string(200, 'v') + "\"\n", "", "",
         std::string(60, 'v')},
        {"a key of 50 characters", k50 + "=1\nOrigin 2=\"after\"\n", "ERROR: Bad key: " + k50 + " , in line 2\n", "",
         "after"},
        {"a key of 200 characters is one bad key", k200 + "=1\nOrigin 2=\"after\"\n",
         "ERROR: Bad key: " + k200 + " , in line 2\n", "", "after"},
        {"a key number of 60 digits", "Origin " + digits60 + "=\"x\"\n",
         "ERROR: Bad key: Origin " + digits60 + ", in line 2\n", "", ""},
        {"a header of 60 characters ends the section and is no section", longHeader + "\nOrigin 2=\"unread\"\n", "",
         "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir proc, cwd;
        SetupBuilder().processorDefaults().writeTo(proc);
        proc.write("ORVANE.INI", lines("[Origin lines]\n" + c.section + "[Months]\nJan=\"Jan\"\n"));
        Outcome o = runUnattended(platform::realFileSystem(), "IMPORT:" + proc.path(), cwd);
        EXPECT_EQ(o.code, c.log.empty() ? shell::kExitOk : shell::kExitLogged) << o.messages;
        EXPECT_EQ(o.log, crlf(c.log));
        Bytes setup = proc.read("SETUP.ORV");
        ASSERT_EQ(setup.size(), setup::kSetupSize);
        auto origin = [&](int n) {
            const std::uint8_t* p = &setup[setup::off::kOriginLines + (setup::kOriginRoom + 1) * (n - 1)];
            return std::string(p + 1, p + 1 + p[0]);
        };
        EXPECT_EQ(origin(1), c.origin1);
        EXPECT_EQ(origin(2), c.origin2);
    }
}

// NAME.ORV and NAME.IDX of any length export; a part at the end that is no
// whole record or index entry is named on the console. An index entry
// there is not read; a record there is exported as far as it goes, filled
// up with zero bytes.
TEST(ReliabilityLimits, RecordFilesOfNoWholeNumberOfRecordsAreNamed) {
    TempDir proc, cwd;
    setupWith("Limits").writeTo(proc);
    writeAllRecordFiles(proc, kSystems, 2, "AREA", 9);
    for (const records::RecordFile* f : records::recordFiles()) {
        std::string name(f->name);
        Bytes orv = proc.read(name + ".ORV"), idx = proc.read(name + ".IDX");
        orv.insert(orv.end(), 7, 0x41);
        idx.insert(idx.end(), 3, 0x00);  // a piece of an entry naming record 0
        proc.write(name + ".ORV", orv);
        proc.write(name + ".IDX", idx);
    }
    Outcome o = runUnattended(platform::realFileSystem(), "EXPORT:" + proc.path(), cwd);
    EXPECT_EQ(o.code, shell::kExitOk) << o.messages;
    std::string ini = proc.readText("ORVANE.INI");
    int exported = 0;
    for (const records::RecordFile* f : records::recordFiles()) {
        if (ini.find(std::string("[").append(f->section) + "]") == std::string::npos) continue;
        ++exported;
        std::string name(f->name);
        std::size_t size = recordSizeFor(*f, kSystems);
        EXPECT_NE(o.messages.find(proc.file(name + ".ORV") + " is " + std::to_string(2 * size + 7) +
                                  " bytes long, not a whole number of " + std::to_string(size) +
                                  "-byte records; its last 7 bytes are only part of one.\n"),
                  std::string::npos)
            << o.messages;
        EXPECT_NE(o.messages.find(proc.file(name + ".IDX") + " is " + std::to_string(2 * f->entrySize + 3) +
                                  " bytes long, not a whole number of " + std::to_string(f->entrySize) +
                                  "-byte index entries; its last 3 bytes are only part of one.\n"),
                  std::string::npos)
            << o.messages;
    }
    EXPECT_GE(exported, 2);
    // Each file's two records, and no third.
    EXPECT_NE(ini.find("Tag=\"AREA1\""), std::string::npos);
    EXPECT_EQ(ini.find("Tag=\"AREA2\""), std::string::npos);
}
