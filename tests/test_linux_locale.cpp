// The user's locale decides the character set of what ZUTRA prints and
// takes on the command line: in a UTF-8 locale the configuration's code
// page 437 text is shown and typed in UTF-8; in the C locale bytes pass as
// they are. The files keep their own rules whatever the locale.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fixture.hpp"
#include "programs.hpp"
#include "shell/startup.hpp"

using namespace fixture;

namespace {

const std::string kUtf8 = "LC_ALL=C.UTF-8", kBytes = "LC_ALL=C";

void copyExample(const TempDir& to) {
    for (const auto& e : std::filesystem::directory_iterator(ZUTRA_EXAMPLE)) {
        std::ifstream in(e.path(), std::ios::binary);
        to.write(e.path().filename().string(), Bytes(std::istreambuf_iterator<char>(in), {}));
    }
}

StreamsResult run(ProgramDirs& d, const std::vector<std::string>& args, const std::string& locale) {
    return runWithStreams(ZUTRA_BIN, args, d.cwd.path(), d.sem.path(), {}, {locale});
}

// The INI line of a key as a code page 437 export writes it.
std::string exportedLine(ProgramDirs& d, const std::string& key) {
    auto r = runWithStreams(ZUTRA_BIN, {"QUIET", "EXPORT:" + d.proc.path(), "INI:-"}, d.cwd.path(), d.sem.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::size_t at = r.out.find("\n" + key + "=");
    if (at == std::string::npos) return {};
    return r.out.substr(at + 1, r.out.find('\r', at) - at - 1);
}

}  // namespace

TEST(LinuxLocale, SetThenGetOfANameWithUmlauts) {
    const std::string typed = "J\xC3\xB6rg Wei\xC3\x9F";  // "Jörg Weiß" as a UTF-8 terminal sends it
    struct Case {
        const std::string& locale;
        std::string stored;  // the bytes the setup record gets, as the INI file shows them
    } cases[] = {
        // Code page 437: ö is 94h, ß is E1h.
        {kUtf8, "SysOp=\"J\x94rg Wei\xE1\""},
        // Bytes pass as they are: the processor shows them as two characters each.
        {kBytes, "SysOp=\"" + typed + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        ProgramDirs d;
        copyExample(d.proc);
        auto set = run(d, {"SET:" + d.proc.path(), "Site information/SysOp=\"" + typed + "\""}, c.locale);
        ASSERT_EQ(set.exitCode, 0) << set.err;
        EXPECT_EQ(set.out, "SETUP.ORV [Site information] SysOp: \"Jan de Vries\" -> \"" + typed + "\"\n");
        EXPECT_EQ(exportedLine(d, "SysOp"), c.stored);
        auto get = run(d, {"GET:" + d.proc.path(), "Site information/SysOp"}, c.locale);
        EXPECT_EQ(get.exitCode, 0) << get.err;
        EXPECT_EQ(get.out, "\"" + typed + "\"\n");
        auto list = run(d, {"LIST:" + d.proc.path(), "Site information"}, c.locale);
        EXPECT_NE(list.out.find("Site information/SysOp=\"" + typed + "\"\n"), std::string::npos) << list.out;
    }
}

TEST(LinuxLocale, ASetValueWithNoCodePage437FormIsRefused) {
    struct Case {
        std::string value;
        std::string fault, why;
    } cases[] = {
        {"\"Snow \xE2\x98\x83 man\"", "\xE2\x98\x83", " has no code page 437 form"},
        {"\"K\x94ln\"", "<94>", " is not UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ProgramDirs d;
        copyExample(d.proc);
        const auto before = d.proc.files();
        const std::string arg = "Site information/SysOp=" + c.value;
        auto r = run(d, {"SET:" + d.proc.path(), arg}, kUtf8);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "SET: \"" + arg + "\": " + c.fault + c.why + ". Nothing was read or changed.\n");
        EXPECT_EQ(d.proc.files(), before) << "nothing read or written";
        EXPECT_FALSE(d.cwd.exists("ZUTRA.LOG"));
    }
}

TEST(LinuxLocale, PlanOfATreeKeyIsShownInTheLocale) {
    struct Case {
        const std::string& locale;
        std::string key;  // "├Crash mail" in the locale's character set
    } cases[] = {
        {kUtf8, "\xE2\x94\x9C" "Crash mail"},
        {kBytes, "\xC3" "Crash mail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        ProgramDirs d;
        copyExample(d.proc);
        auto e = run(d, {"QUIET", "EXPORT:" + d.proc.path()}, c.locale);
        ASSERT_EQ(e.exitCode, 0) << e.err;
        std::string ini = d.proc.readText("ORVANE.INI");
        const std::string was = "\xC3" "Crash mail=No\r\n";
        const std::size_t at = ini.find(was);
        ASSERT_NE(at, std::string::npos);
        ini.replace(at, was.size(), "\xC3" "Crash mail=Yes\r\n");
        d.proc.write("ORVANE.INI", ini);
        auto plan = run(d, {"PLAN:" + d.proc.path()}, c.locale);
        EXPECT_EQ(plan.exitCode, 3) << plan.err;
        EXPECT_NE(plan.out.find("NODEFILE.ORV [Node manager system] "), std::string::npos) << plan.out;
        EXPECT_NE(plan.out.find(": " + c.key + ": No -> Yes\n"), std::string::npos) << plan.out;
    }
}

TEST(LinuxLocale, CheckShowsLogEntriesInTheLocaleAndTheLogKeepsCodePage437) {
    // A UTF-8 file whose tree key is unknown: the import reads it as code
    // page 437, the log gets those bytes, the terminal its UTF-8 form.
    struct Case {
        const std::string& locale;
        std::string shown;
    } cases[] = {
        {kUtf8, "ERROR: Bad key: \xE2\x94\x9C\xE2\x94\x80" "Colour , in line 7"},
        {kBytes, "ERROR: Bad key: \xC3\xC4" "Colour , in line 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        ProgramDirs d;
        SetupBuilder().processorDefaults().writeTo(d.proc);
        d.proc.write("ORVANE.INI", crlf("[ORVANE.INI INFO]\n"
                                        "Version=5.00 build 20\n"
                                        "Encoding=UTF-8\n"
                                        "\n"
                                        "[Global options]\n"
                                        "Days to keep on hold=14\n"
                                        "\xE2\x94\x9C\xE2\x94\x80" "Colour=blue\n"));
        auto check = run(d, {"CHECK:" + d.proc.path()}, c.locale);
        EXPECT_EQ(check.exitCode, 2) << check.err;
        EXPECT_NE(check.out.find(d.proc.file("ORVANE.INI") + ":7: " + c.shown + "\n"), std::string::npos)
            << check.out;
        auto import = run(d, {"IMPORT:" + d.proc.path()}, c.locale);
        EXPECT_EQ(import.exitCode, 2) << import.err;
        EXPECT_EQ(d.log(), "ERROR: Bad key: \xC3\xC4" "Colour , in line 7\r\n");
    }
}

TEST(LinuxLocale, TheUtf8CheckNamesEveryBadCharacterOfALine) {
    ProgramDirs d;
    SetupBuilder().processorDefaults().writeTo(d.proc);
    d.proc.write("ORVANE.INI", crlf("[ORVANE.INI INFO]\n"
                                    "Encoding=UTF-8\n"
                                    "[Site information]\n"
                                    "SysOp=\"\xE2\x98\x83 J\xC3\xBCrgen \xE2\x9C\x93 \xE2\x98\x83\"\n"
                                    "Location=\"K\x94ln \xE2\x9C\x93 \xFF\"\n"));
    auto r = d.runOn(ZUTRA_BIN, "IMPORT:");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(":4: \"SysOp=\"\xE2\x98\x83 J\xC3\xBCrgen \xE2\x9C\x93 \xE2\x98\x83\"\": "
                            "\xE2\x98\x83 and \xE2\x9C\x93 have no code page 437 form\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(":5: \"Location=\"K<94>ln \xE2\x9C\x93 <FF>\"\": \xE2\x9C\x93 has no code page 437 form; "
                            "<94> and <FF> are not UTF-8\n"),
              std::string::npos)
        << r.output;
}

// A record named in UTF-8 is found in its code page 437 form in any locale,
// through the sorted index as well as by a walk over every record.
TEST(LinuxLocale, ARecordNamedInUtf8IsFoundInAnyLocale) {
    ProgramDirs d;
    copyExample(d.proc);
    const std::string typed = "K\xC3\xB6ln";  // "Köln"; ö is 94h in code page 437
    auto set = run(d, {"SET:" + d.proc.path(), "File echo/FSX_NODE/Tag=\"" + typed + "\""}, kUtf8);
    ASSERT_EQ(set.exitCode, 0) << set.err;
    for (const std::string& locale : {kUtf8, kBytes}) {
        SCOPED_TRACE(locale);
        auto get = run(d, {"GET:" + d.proc.path(), "File echo/" + typed + "/Tag"}, locale);
        EXPECT_EQ(get.exitCode, 0) << get.err;
        auto list = run(d, {"LIST:" + d.proc.path(), "File echo/" + typed}, locale);
        EXPECT_EQ(list.exitCode, 0) << list.err;
        EXPECT_NE(list.out.find("/Keep #=0\n"), std::string::npos) << list.out;
    }
}
