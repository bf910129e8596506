// The built programs, run unattended in a temporary processor directory.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "fixture.hpp"
#include "platform/busy.hpp"
#include "platform/fs.hpp"
#include "platform/signals.hpp"
#include "programs.hpp"
#include "setup_roundtrip.hpp"
#include "golden_fixtures.hpp"
#include "setup/record.hpp"
#include "engine/catalogue.hpp"

using fixture::crlf;
using fixture::SetupBuilder;
using fixture::TempDir;

namespace {

// The readable network identity of the golden files.
SetupBuilder& networkFields(SetupBuilder& b) {
    // The fields are emptied first because over a noisy record they hold random values. The
    // builder's indexes differ from the numbers in the text: address(10) is exported as "Aka 10",
    // origin(5) as "Origin  5", but domain(1) as "Domain  2".
    b.clearAddresses().clearAkaMatching().clearDomains().clearOrigins();
    b.fake("2:280/9999").address(0, "2:280/1").address(1, "2:280/1.5").address(2, "21:1/100");
    b.address(10, "2:2800/0");
    b.akaMatch(0, 2, 280, 1).akaMatch(2, 21, 1, 2);
    b.domain(0, 2, "fidonet").domain(1, 21, "fsxnet");
    b.origin(1, "ZUTRA test system").origin(5, "  spaced  ");
    return b;
}

// The same over a noisy record: every other byte is pseudo-random, so an
// import that touches a byte it should not shows.
SetupBuilder networkFixture(std::uint32_t seed = 7) {
    SetupBuilder b;
    // The noise has to come before the fields, which are then written over it. A fixed seed gives
    // the same record on each run.
    b.noise(seed);
    return networkFields(b);
}

// The block of one section: its header line up to and including the empty
// line that ends it.
std::string block(const std::string& text, const std::string& name) {
    auto p = text.find("[" + name + "]\r\n");
    // A missing section gives an empty string, so a comparison with the expected text fails
    // instead of reading from a wrong place.
    if (p == std::string::npos) return "";
    auto e = text.find("\r\n\r\n", p);
    // The 4 takes in both line ends. In "[A]\r\nK=1\r\n\r\n" p is 0 and e is 8, so 12 characters
    // are returned. A section that ends with the text, without an empty line, is taken to the end.
    return text.substr(p, e == std::string::npos ? std::string::npos : e + 4 - p);
}

using Program = fixture::ProgramDirs;

}  // namespace

TEST(Programs, ExportWritesHeaderCategoriesAndNetworkSections) {
    for (bool pretty : {false, true}) {
        Program p;
        networkFixture().writeTo(p.proc);
        std::vector<std::string> args{"EXPORT:" + p.proc.path()};
        if (pretty) args.insert(args.begin(), "PRETTY");
        auto r = p.run(ZUTRA_BIN, args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::string ini = p.proc.readText("ORVANE.INI");
        std::string w = pretty ? "                  " : "";
        // Position 0, not just present: nothing may come before the header.
        EXPECT_EQ(ini.find(crlf("[ORVANE.INI INFO]\nVersion" + w + "=5.00 build 20\n")), 0u);
        std::size_t at = 0;
        for (const auto& c : engine::categories()) {
            // Each search starts where the previous label was found, so this checks the order of
            // the categories as well as their presence.
            at = ini.find(crlf(";[" + std::string(c.label) + "]\n"), at);
            ASSERT_NE(at, std::string::npos) << c.label;
        }
        std::string want = fixture::goldenText(pretty ? "network-pretty.ini" : "network.ini");
        std::string got;
        for (const char* s : {"Network addresses", "AKA matching", "Domain names", "Origin lines"})
            got += block(ini, s);
        EXPECT_EQ(got, want);
        // The run must leave no busy mark behind once it is done.
        EXPECT_FALSE(p.proc.exists("ORVANE.BSY"));
        EXPECT_NE(r.output.find("Exporting Network Addresses..."), std::string::npos);
        EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << "plain output, no escape codes";
    }
}

TEST(Programs, ImportChangesExactlyTheEditedFields) {
    Program p;
    // The other sections hold values that travel unchanged, so the record
    // after the import is the original with the edits and the documented
    // conversions, and nothing else.
    fixture::Bytes original = fixture::withTravellingSections(networkFixture(11).bytes(), 11);
    p.proc.write("SETUP.ORV", original);
    ASSERT_EQ(p.run(ZUTRA_BIN, {"EXPORT:" + p.proc.path()}).exitCode, 0);
    std::string ini = p.proc.readText("ORVANE.INI");

    // Replaces the first match only. Text that is not found fails the test, so a changed export
    // format can't turn an edit into nothing unnoticed.
    auto replace = [&](const std::string& from, const std::string& to) {
        auto pos = ini.find(from);
        ASSERT_NE(pos, std::string::npos) << from;
        ini.replace(pos, from.size(), to);
    };
    // The unknown key goes in directly after a known one, inside the same section, to show that
    // the lines and sections around it are still imported.
    replace("Origin  5=\"  spaced  \"\r\n", "Origin  5=\"edited\"\r\nColour=blue\r\n");
    replace("Domain  2=Zone 21 \"fsxnet\"\r\n", "Domain  2=Zone 22 \"othernet\"\r\n");
    replace("Aka 10=2:2800/0\r\n", "Aka 10=2:2800/0\r\nAka 11=2:2800/1.9\r\n");
    p.proc.write("ORVANE.INI", ini);

    auto r = p.run(ZUTRA_BIN, {"IMPORT:" + p.proc.path()});
    EXPECT_EQ(r.exitCode, 2) << "finished, but a bad key was logged\n" << r.output;

    fixture::Bytes expect = fixture::expectedAfterRoundTrip(original);
    SetupBuilder edits;
    // The whole expected record is loaded at offset 0 and the edits are laid over it, so every
    // byte outside them keeps its round-trip value.
    edits.raw(0, expect).origin(5, "edited").domain(1, 22, "othernet").address(11, "2:2800/1.9");
    expect = edits.bytes();
    // The string codec clears the rest of an imported string's room.
    auto clearRest = [&](std::size_t off, std::size_t room) {
        // The byte at off holds the length and the text follows it. For "edited" in a room of 60,
        // the length is 6 and bytes off+7 to off+60 become zero.
        for (std::size_t i = off + 1 + expect[off]; i <= off + room; ++i) expect[i] = 0;
    };
    // Origin 5 is the fifth slot, so 4 slots are skipped, each of 61 bytes: a length byte and 60
    // of text.
    clearRest(setup::off::kOriginLines + 61 * 4, 60);
    // Domain 2 is the second entry of 28 bytes. Its string starts 2 bytes into the entry and has
    // room for 25.
    clearRest(setup::off::kDomains + 28 + 2, 25);

    auto got = p.proc.read("SETUP.ORV");
    ASSERT_EQ(got.size(), setup::kSetupSize);
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expect[i]) << "first difference at offset " << i;
    // The backup holds the record from before the import, without even the round-trip conversions.
    EXPECT_EQ(p.proc.read("SETUP.BRV"), original);
    EXPECT_FALSE(p.proc.exists("SETUP.TMP"));
    // "Colour=blue" is line 28 of the exported file once the edit added it.
    std::size_t line = 1;
    for (std::size_t i = 0; i < ini.find("Colour=blue"); ++i) line += ini[i] == '\n';
    EXPECT_EQ(p.log(), "ERROR: Bad key: Colour , in line " + std::to_string(line) + "\r\n");
}

// The match names 2:280/77, which is neither in the imported address section nor among the
// record's own addresses. The origin line is valid by itself, yet it must not reach the record
// either: one refused section holds back the whole write.
TEST(Programs, ForeignAkaAddressBlocksTheWriteBack) {
    Program p;
    networkFixture().writeTo(p.proc);
    p.proc.write("ORVANE.INI",
                 "[Network addresses]\r\nMain=2:280/1\r\n\r\n"
                 "[AKA matching]\r\nAka Match 1=2:280 2:280/77\r\n\r\n"
                 "[Origin lines]\r\nOrigin 1=\"would change\"\r\n");
    auto before = p.proc.read("SETUP.ORV");
    auto r = p.run(ZUTRA_BIN, {"IMPORT:" + p.proc.path()});
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_EQ(p.proc.read("SETUP.ORV"), before);
    // No backup either, so the refusal comes before any file is replaced.
    EXPECT_FALSE(p.proc.exists("SETUP.BRV"));
    EXPECT_EQ(p.log(), crlf("SERIOUS ERROR: Record not written! -> AKA matching\n"
                            "SERIOUS ERROR: Record not written! -> Main configuration              \n"));
}

TEST(Programs, TheTwoBuildsDifferOnlyWhereTheyShould) {
    Program p;
    networkFixture().writeTo(p.proc);
    auto dos = p.run(ZUTRA_BIN, {"EXPORT:" + p.proc.path()});
    // Read before the second run, which exports to the same file name.
    std::string dosIni = p.proc.readText("ORVANE.INI");
    auto os2 = p.run(ZUTRA2_BIN, {"EXPORT:" + p.proc.path()});
    EXPECT_EQ(dos.exitCode, 0);
    EXPECT_EQ(os2.exitCode, 0);
    EXPECT_NE(dos.output.find("OS: DOS\n"), std::string::npos);
    EXPECT_EQ(os2.output.find("OS:"), std::string::npos);
    EXPECT_EQ(p.proc.readText("ORVANE.INI"), dosIni) << "both builds write identical files";
}

TEST(Programs, BusyAndMissingConfiguration) {
    Program p;
    // An empty file is enough: its presence marks the directory as busy.
    p.proc.write("ORVANE.BSY", "");
    auto busy = p.run(ZUTRA_BIN, {"IMPORT:" + p.proc.path()});
    EXPECT_EQ(busy.exitCode, 1);
    EXPECT_NE(busy.output.find("Orvane is busy."), std::string::npos);
    // The mark belongs to someone else, so the refused run must leave it in place.
    EXPECT_TRUE(p.proc.exists("ORVANE.BSY"));

    Program q;
    auto none = q.run(ZUTRA2_BIN, {"EXPORT:" + q.proc.path()});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.output.find("This is where I looked for SETUP.ORV: " + q.proc.path()),
              std::string::npos);

    Program r;
    auto interactive = r.run(ZUTRA_BIN, {});
    EXPECT_EQ(interactive.exitCode, 1);
    EXPECT_NE(interactive.output.find("needs a terminal"), std::string::npos);
}

// The signal ends the child without running the destructor of its BusyMark, so the mark can only
// disappear through the installed handlers. The parent looks at the directory after the child is
// gone.
TEST(Programs, TerminationSignalRemovesOwnBusyMark) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        TempDir d;
        std::string mark = d.file("ORVANE.BSY");
        pid_t pid = ::fork();
        if (pid == 0) {
            platform::installTerminationHandlers();
            platform::BusyMark busy(platform::realFileSystem(), mark);
            // Exit code 3 makes WIFSIGNALED false in the parent, so a mark that was never created
            // can't pass for one that was removed.
            if (busy.take() != platform::BusyMark::Result::Created) ::_exit(3);
            ::raise(sig);
            ::_exit(4);  // not reached: the signal ends the process
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << sig;
        // The child must die of the signal itself, not exit normally after cleaning up, so that
        // whoever started it can see the cause.
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_FALSE(d.exists("ORVANE.BSY")) << sig;
    }
}

// The same fields as networkFixture, but without the noise beneath them.
fixture::Bytes fixture::golden::network() {
    SetupBuilder b;
    return networkFields(b).bytes();
}
