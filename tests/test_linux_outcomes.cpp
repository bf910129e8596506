// What a run reports about itself must be what happened: the dry runs leave
// ZUTRA.LOG alone, the export's result line counts the bytes it really
// wrote, and a file without a known section ends CHECK:, PLAN: and IMPORT:
// alike.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "programs.hpp"

using namespace fixture;

namespace {

// A setup record and an INI file with one bad key.
void prepareBadKey(const TempDir& proc) {
    SetupBuilder().processorDefaults().writeTo(proc);
    proc.write("ORVANE.INI", crlf("[Global options]\n"
                                  "Days to keep on hold=21\n"
                                  "Colour=blue\n"));
}

}  // namespace

TEST(LinuxOutcomes, DryRunsLeaveTheLogAsItWas) {
    // No run in this test produces this text itself, so a log that was emptied, made anew or added
    // to differs from it.
    const std::string old = "ERROR: Bad key: Earlier , in line 1\r\n";
    struct Case {
        std::vector<std::string> args;  // after the mode word and the directory
        const char* mode;
        int code;
        const char* shown;  // what stands on the output instead of in the log
    } cases[] = {
        {{}, "CHECK:", 2, ": 1 log entry (see above)"},
        {{}, "PLAN:", 2, "; 1 log entry (see above)"},
        {{}, "VERIFY:", 0, "SETUP.ORV: identical"},
        {{"Global options/Days to keep on hold"}, "GET:", 0, "0\n"},
        {{"Global options"}, "LIST:", 0, "Global options/Days to keep on hold=0\n"},
    };
    for (const auto& c : cases) {
        for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
            SCOPED_TRACE(std::string(c.mode) + " " + bin);
            // Directories of its own for each round, so that an entry logged by one mode cannot be
            // blamed on the next.
            ProgramDirs d;
            prepareBadKey(d.proc);
            d.cwd.write("ZUTRA.LOG", old);
            std::vector<std::string> args{c.mode + d.proc.path()};
            args.insert(args.end(), c.args.begin(), c.args.end());
            auto r = d.run(bin, args);
            EXPECT_EQ(r.exitCode, c.code) << r.output;
            EXPECT_NE(r.output.find(c.shown), std::string::npos) << r.output;
            EXPECT_EQ(d.log(), old);
        }
    }
    // The import itself logs, as always.
    ProgramDirs d;
    // The same input as for the dry runs: this shows that the key does get logged, so their
    // untouched log is not just a log with nothing to say.
    prepareBadKey(d.proc);
    d.cwd.write("ZUTRA.LOG", old);
    auto r = d.runOn(ZUTRA_BIN, "IMPORT:");
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_EQ(d.log(), old + "ERROR: Bad key: Colour , in line 3\r\n");
    // The log holds two lines by now, yet the count is 1: the result line counts the entries of
    // this run, not those in the file.
    EXPECT_NE(r.output.find("; 1 entry in "), std::string::npos) << r.output;
}

TEST(LinuxOutcomes, ExportCountsTheBytesItWrote) {
    struct Case {
        std::vector<std::string> words;
        bool toStdout;
    } cases[] = {
        {{}, false},
        {{"UTF8"}, false},
        {{"INI:-"}, true},
        {{"UTF8", "INI:-"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.empty() ? "plain" : c.words.back());
        ProgramDirs d;
        SetupBuilder().processorDefaults().writeTo(d.proc);
        std::vector<std::string> args = c.words;
        args.push_back("EXPORT:" + d.proc.path());
        // The two streams must be kept apart here: with INI:- the export takes the standard output
        // and the result line goes to standard error.
        auto r = runWithStreams(ZUTRA_BIN, args, d.cwd.path(), d.sem.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::size_t size = c.toStdout ? r.out.size() : d.proc.readText("ORVANE.INI").size();
        // Without a lower bound, an export that wrote nothing and reported 0 bytes would pass.
        ASSERT_GT(size, 1000u);
        const std::string where = c.toStdout ? "-" : d.proc.file("ORVANE.INI");
        const std::string said = c.toStdout ? r.err : r.out;
        // The text on both sides of the number pins all of its digits, so a reported 12345 does
        // not pass for 1234.
        EXPECT_NE(said.find("Export finished: " + where + ", " + std::to_string(size) + " bytes\n"),
                  std::string::npos)
            << said;
    }
}

TEST(LinuxOutcomes, AFileWithNoKnownSectionEndsEveryImportAlike) {
    // A std::string, because the binary text has a zero byte inside. Its length of 20 is six
    // leading bytes, thirteen characters and the literal's own terminator. In the last text a
    // section header stands behind a semicolon and must not count as one.
    struct Case {
        const char* what;
        std::string text;
    } files[] = {
        {"binary", std::string("\x01\x02\xff\xfe\x00\x10 no text here", 20)},
        {"empty", ""},
        {"only comments", crlf("; nothing\n;[Main configuration]\n")},
    };
    for (const auto& f : files) {
        for (const char* mode : {"IMPORT:", "CHECK:", "PLAN:"}) {
            SCOPED_TRACE(std::string(f.what) + " " + mode);
            ProgramDirs d;
            SetupBuilder().processorDefaults().writeTo(d.proc);
            d.proc.write("ORVANE.INI", f.text);
            auto r = d.runOn(ZUTRA_BIN, mode);
            EXPECT_EQ(r.exitCode, 2) << r.output;
            EXPECT_NE(r.output.find("holds no section that ZUTRA knows"), std::string::npos) << r.output;
            // A file of which nothing was read must not be reported as one without errors.
            EXPECT_EQ(r.output.find("is clean"), std::string::npos) << r.output;
        }
    }
}
