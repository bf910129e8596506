// Everything that lies beyond a fixed limit of the formats is refused or
// reported in words, never written past a buffer: the directory, the size of
// SETUP.ORV, long lines, keys, key numbers and headers of the INI file, and
// record files whose length is no whole number of records.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>

#include "fixture.hpp"
#include "records/fileareas.hpp"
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

namespace {

// Runs a built program in cwd with a limit of its address space (0: none);
// its peak resident memory in KiB comes back with the exit code.
struct Measured {
    int code = -1;
    int signal = 0;
    long peakKiB = 0;
    std::string output;
};
Measured measure(const std::string& bin, const std::vector<std::string>& args, const std::string& cwd,
                 rlim_t addressSpace) {
    TempDir out, sem;
    const std::string capture = out.file("output");
    pid_t pid = ::fork();
    if (pid == 0) {
        int fd = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::setenv("ZUTRA_SEM32_DIR", sem.path().c_str(), 1);
        ::unsetenv("ORVANE");
        if (addressSpace) {
            rlimit rl{addressSpace, addressSpace};
            ::setrlimit(RLIMIT_AS, &rl);
        }
        std::vector<char*> argv{const_cast<char*>(bin.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(bin.c_str(), argv.data());
        ::_exit(127);
    }
    Measured m;
    int status = 0;
    rusage use {};
    ::wait4(pid, &status, 0, &use);
    if (WIFEXITED(status)) m.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) m.signal = WTERMSIG(status);
    m.peakKiB = use.ru_maxrss;
    m.output = out.readText("output");
    return m;
}

}  // namespace

// An INI file of one line of a gibibyte (a sparse file: zero bytes, which
// end the line's text as in a C string) is read in bounded memory: every
// mode that reads it stays under 64 MiB, under an address-space limit of
// 512 MiB, and imports the lines around it as ever.
TEST(ReliabilityLimits, AGibibyteLineIsReadInBoundedMemory) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory is no measure of the program's";
    TempDir proc;
    prepareFullImport(proc, false);
    const std::string head = lines("[Global options]\nDays to keep on hold=321\nComment=");
    const std::string tail = lines("\n[Months]\nJan=\"Jan\"\n");
    const std::uint64_t hole = std::uint64_t{1} << 30;
    {
        int fd = ::open(proc.file("ORVANE.INI").c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(head.size() + hole)),
                  static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }
    for (const char* mode : {"CHECK:", "PLAN:", "IMPORT:"}) {
        SCOPED_TRACE(mode);
        TempDir cwd;
        Measured m = measure(ZUTRA_BIN, {mode + proc.path()}, cwd.path(), rlim_t{512} << 20);
        EXPECT_EQ(m.signal, 0);
        EXPECT_NE(m.code, 1) << m.output.substr(0, 2000);
        EXPECT_LT(m.peakKiB, 64 * 1024) << "peak resident memory";
        EXPECT_NE(m.output.find("1 line is longer than 32768 bytes; only the first 32768 bytes of each were read"),
                  std::string::npos)
            << m.output.substr(0, 2000);
        std::cout << "[ reliability ] " << mode << " of a 1 GiB line: peak " << m.peakKiB / 1024 << " MiB\n";
    }
    const Bytes setup = proc.read("SETUP.ORV");
    EXPECT_EQ(setup[15122] | setup[15123] << 8, 321) << "the key before the line was imported";
}

// A sparse FILEAREA.ORV of 70,000 areas: no area past the 65,536th can be
// named, so the export writes the first 65,536 and names the rest once.
TEST(ReliabilityLimits, AnExportWritesAtMost65536FileAreas) {
    TempDir proc, cwd;
    prepareFullImport(proc, false);
    const std::uint64_t size = 512 + std::uint64_t{70000} * records::kAreaRecordSize;
    proc.write("FILEAREA.ORV", Bytes(512, 0));
    ASSERT_EQ(::truncate(proc.file("FILEAREA.ORV").c_str(), static_cast<off_t>(size)), 0);
    Outcome o = runUnattended(platform::realFileSystem(), "EXPORT:" + proc.path(), cwd);
    EXPECT_EQ(o.code, shell::kExitOk) << o.messages.substr(0, 2000);
    const std::string ini = proc.readText("ORVANE.INI");
    std::size_t sections = 0;
    for (std::size_t at = 0; (at = ini.find("\r\n[File area ", at)) != std::string::npos; ++at) ++sections;
    EXPECT_EQ(sections, 65536u);
    const std::string note = proc.file("FILEAREA.ORV") + " holds 70000 areas; only the first 65536 are exported.";
    const std::size_t at = o.messages.find(note);
    EXPECT_NE(at, std::string::npos) << o.messages.substr(0, 2000);
    EXPECT_EQ(o.messages.find(note, at + 1), std::string::npos) << "named once";
}
