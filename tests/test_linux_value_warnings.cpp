// Values not stored as typed, through the built programs: CHECK: names each
// with its file and line and exits 2, PLAN: names them and counts them, the
// import counts them on its result line (pointing to CHECK:) and stores and
// logs what it always did; the spellings the import takes for the same
// value are quiet everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "fixture.hpp"
#include "programs.hpp"

using namespace fixture;

namespace {

// One edit of an exported ORVANE.INI and what the programs must say about it. section, from and to
// are complete lines without their line ends, because Edited searches for section and from
// literally. A section may be a bracketed heading or a Tag= line that picks out one area. A
// warning with an empty change means that the stored value ends up equal to the one already there.
struct Case {
    std::string section, from, to;
    std::string warning;  // empty: the line is stored as typed
    std::string change{};  // the PLAN: line of the changed value, if any
};

// The example directory with its own export, one line of it edited; the
// edited line's number.
struct Edited {
    ProgramDirs dirs;
    // Counted from 1; stays 0 when section or from was not found, after the failure has been
    // reported.
    std::uint32_t line = 0;
    Edited(const char* bin, const Case& c) {
        // A fresh copy for each case keeps an earlier case's IMPORT: from affecting the next one.
        for (const auto& e : std::filesystem::directory_iterator(ZUTRA_EXAMPLE))
            std::filesystem::copy_file(e.path(), dirs.proc.file(e.path().filename().string()));
        // The program under test writes the text that is edited next. The checks here are EXPECT_
        // because the ASSERT_ macros return from the function, which a constructor does not allow.
        EXPECT_EQ(dirs.runOn(bin, "EXPORT:").exitCode, 0);
        std::string ini = dirs.proc.readText("ORVANE.INI");
        // The line ends on both sides make this match a whole line, so a longer line that merely
        // contains the text is passed over.
        std::size_t at = ini.find("\r\n" + c.section + "\r\n");
        EXPECT_NE(at, std::string::npos) << c.section;
        // The search starts at the section's own leading line end, and the line end after the
        // section can serve as the one before from, so the very next line is found too. It takes
        // the first match after the section, which matters for keys that several sections share.
        // If the section was missing, at is npos and this search fails as well.
        at = ini.find("\r\n" + c.from + "\r\n", at);
        EXPECT_NE(at, std::string::npos) << c.from;
        if (at == std::string::npos) return;
        // The 2 skips the line end in front of the match. Only the text between the line ends is
        // replaced, so the number of lines stays the same.
        ini.replace(at + 2, c.from.size(), c.to);
        // Counts the line ends up to the start of the edited text, including the one just before
        // it. With "a\r\nb\r\n" and b edited, at is 1, the range holds one '\n' and the line is 2.
        line = static_cast<std::uint32_t>(std::count(ini.begin(), ini.begin() + static_cast<std::ptrdiff_t>(at) + 2, '\n')) + 1;
        dirs.proc.write("ORVANE.INI", ini);
    }
};

// Both tests run these rows, so each to must also split into a key and a value that SET: can take.
// In the SysOp row the warning counts 200 letters without the quotes, while the change line counts
// 202 with them and shows the first 60 characters as typed: the opening quote and 59 letters.
const Case kCases[] = {
    {"[Global options]", "Days to keep on hold=14", "Days to keep on hold=two weeks",
     "\"Days to keep on hold=two weeks\" is stored as 0 (a number from 0 to 365)",
     "SETUP.ORV [Global options] Days to keep on hold: 14 -> 0 (written two weeks)"},
    {"[Global options]", "Log style=(4) BinkleyTerm", "Log style=Squish",
     "\"Log style=Squish\" is not a label of Log style (FrontDoor, D'Bridge, RemoteAccess, SuperBBS, BinkleyTerm, "
     "Portal Of Power); stored as (0) FrontDoor",
     "SETUP.ORV [Global options] Log style: (4) BinkleyTerm -> (0) FrontDoor (written Squish)"},
    {"[Fileecho options]", "Keep original file date=No", "Keep original file date=true",
     "\"Keep original file date=true\" is stored as No (Yes or No)"},
    {"[Site information]", "SysOp=\"Jan de Vries\"", "SysOp=\"" + std::string(200, 'J') + "\"",
     "\"SysOp\" is 200 characters; the first 30 are stored",
     "SETUP.ORV [Site information] SysOp: \"Jan de Vries\" -> \"" + std::string(30, 'J') + "\" (written \"" +
         std::string(59, 'J') + "... (202 characters))"},
    {"Tag=\"ARTWORK\"", "Max days=90", "Max days=9999",
     "\"Max days=9999\" is stored as 1825 (a number from 0 to 1825)",
     "FAREAS.ORV [File echo] ARTWORK: Max days: 90 -> 1825 (written 9999)"},
    {"Tag=\"ARTWORK\"", "Use aka=2:280/1", "Use aka=9:9/9",
     "\"Use aka=9:9/9\" is not an address of the system; stored as Aka matching",
     "FAREAS.ORV [File echo] ARTWORK: Use aka: 2:280/1 -> Aka Matching (written 9:9/9)"},
    // The spellings the import takes for the value the line had.
    {"[Global options]", "Days to keep on hold=14", "Days to keep on hold=014", ""},
    {"[Global options]", "Log style=(4) BinkleyTerm", "Log style=(4)", ""},
    {"[Global options]", "Log style=(4) BinkleyTerm", "Log style=(4) binkleyterm", ""},
    {"[Fileecho options]", "Keep original file date=No", "Keep original file date=no", ""},
    {"[Site information]", "SysOp=\"Jan de Vries\"", "SysOp=   Jan de Vries  ", ""},
    {"Tag=\"ARTWORK\"", "Use aka=2:280/1", "Use aka=2:280/1.0", ""},
};
// A line longer than the reader keeps: its whole length is named.
const Case kLongLine{"[Hatch]", "Desc=\"fsxnet nodelist, weekly\"", "Desc=\"" + std::string(100000, 'y') + "\"",
                     "\"Desc\" is 100001 characters; the first 80 are stored",
                     "HATCH.ORV [Hatch] FSX_NODE: Desc: \"fsxnet nodelist, weekly\" -> \"" + std::string(80, 'y') +
                         "\" (written \"" + std::string(59, 'y') + "... (100002 characters))"};

// Sections with readers of their own.
const Case kOwnReaders[] = {
    {"[AKA matching]", "Aka Match  3=2:280 2:280/1", "Aka Match  3=2:280",
     "\"Aka Match  3=2:280\" is not stored (a zone:net, then an address of the system)",
     "SETUP.ORV [AKA matching] Aka Match  3: 2:280 2:280/1 -> (no line)"},
    {"[AKA matching]", "Aka Match  3=2:280 2:280/1", "Aka Match  3=:280 2:280/1",
     "\"Aka Match  3=:280 2:280/1\" is not stored (a zone:net, then an address of the system)",
     "SETUP.ORV [AKA matching] Aka Match  3: 2:280 2:280/1 -> (no line)"},
    {"[AKA matching]", "Aka Match  3=2:280 2:280/1", "Aka Match  3=2:280 2:280/1x",
     "\"Aka Match  3=2:280 2:280/1x\" is stored as 2:280 2:280/1 (a zone:net, then an address of the system)"},
    {"[ARC (DOS)]", "Compression program=\"\"", "Compression program=PKZIP25.EXE -add",
     "\"Compression program\" is 16 characters; the first 12 are stored",
     "SETUP.ORV [ARC (DOS)] Compression program: \"\" -> \"PKZIP25.EXE \" (written PKZIP25.EXE -add)"},
    {"[Uplink manager]", "Unconditional=No", "Unconditional=off",
     "\"Unconditional=off\" is stored as No (Yes or No)"},
    {"[Uplink manager]", "Origin address=21:4/100", "Origin address=9:9/9",
     "\"Origin address=9:9/9\" is not one of the system's first 40 addresses; stored as entry 40 (0:0/0)",
     "SETUP.ORV [Uplink manager] Origin address: 21:4/100 -> (empty) (written 9:9/9)"},
    {"[Uplink Options]", "Re-request rate=30", "Re-request rate=45",
     "\"Re-request rate=45\" is stored as 30 (a number from 1 to 30)"},
    {"[Origin lines]", "Origin  3=\"Agoranet file distribution\"", "Origin  3=\"" + std::string(70, 'o') + "\"",
     "\"Origin  3\" is 70 characters; the first 60 are stored",
     "SETUP.ORV [Origin lines] Origin  3: \"Agoranet file distribution\" -> \"" + std::string(60, 'o') +
         "\" (written \"" + std::string(59, 'o') + "... (72 characters))"},
    {"[Domain names]", "Domain  2=Zone 21 \"fsxnet\"", "Domain  2=Zones 21 \"fsxnet\"",
     "\"Domain  2=Zones 21 \"fsxnet\"\" is stored as Zone 21 \"fsxnet\""},
    {"[Domain names]", "Domain  2=Zone 21 \"fsxnet\"", "Domain  2=21 \"fsxnet\"",
     "\"Domain  2=21 \"fsxnet\"\" is not stored (Zone, its number, then the domain in quotes)"},
    {"[Domain names]", "Domain  2=Zone 21 \"fsxnet\"", "Domain  2=Zone 021 \"fsxnet\"", ""},
    {"[Uplink manager]", "Unconditional=No", "Unconditional=NO", ""},
    {"[AKA matching]", "Aka Match  3=2:280 2:280/1", "Aka Match  3=2:280   2:280/1.0", ""},
};

}  // namespace

TEST(LinuxValueWarnings, CheckPlanAndImportNameTheValuesNotStoredAsTyped) {
    // One list for the whole test: the shared rows, the overlong line and the sections with their
    // own readers. The latter two are used by this test only.
    std::vector<Case> cases(std::begin(kCases), std::end(kCases));
    cases.push_back(kLongLine);
    cases.insert(cases.end(), std::begin(kOwnReaders), std::end(kOwnReaders));
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        for (const Case& c : cases) {
            // Cut to 80 characters because one case has a line of more than 100000.
            SCOPED_TRACE(std::string(bin) + ": " + c.to.substr(0, 80));
            Edited e(bin, c);
            const std::string ini = e.dirs.proc.file("ORVANE.INI");
            // The exact text expected from both CHECK: and PLAN:, built once so that the two
            // cannot drift apart.
            const std::string named = ini + ":" + std::to_string(e.line) + ": warning: " + c.warning;

            // CHECK: and PLAN: run before IMPORT:, as the import stores the edited value and PLAN:
            // would then have no old value to show in its change line.
            const ProgramResult check = e.dirs.runOn(bin, "CHECK:");
            const ProgramResult quiet = e.dirs.run(bin, {"CHECK:" + e.dirs.proc.path(), "QUIET"});
            const ProgramResult plan = e.dirs.runOn(bin, "PLAN:");
            // Accepted spellings end here, without an import; only silence and a clean CHECK: are
            // asked of them.
            if (c.warning.empty()) {
                EXPECT_EQ(check.exitCode, 0) << check.output;
                EXPECT_NE(check.output.find(ini + " is clean;"), std::string::npos) << check.output;
                EXPECT_EQ(check.output.find("warning"), std::string::npos) << check.output;
                EXPECT_EQ(plan.output.find("warning"), std::string::npos) << plan.output;
                // A change line carries "(written ...)" when the stored value differs from the
                // typed one, so its absence shows that the spelling was taken as the same value.
                EXPECT_EQ(plan.output.find("(written"), std::string::npos) << plan.output;
                continue;
            }
            EXPECT_EQ(check.exitCode, 2) << check.output;
            EXPECT_NE(check.output.find(named + "\n"), std::string::npos) << check.output;
            // The count of 1 also proves that the rest of the exported file gives no warnings.
            EXPECT_NE(check.output.find(ini + ": 1 value not stored as typed (see above);"), std::string::npos)
                << check.output;
            // QUIET drops the last line, not the warning.
            EXPECT_EQ(quiet.exitCode, 2);
            // The warning must be the last line of the output, or all of it; the leading line end
            // keeps it from matching the tail of a longer line.
            EXPECT_TRUE(quiet.output.ends_with("\n" + named + "\n") || quiet.output == named + "\n") << quiet.output;

            // PLAN: exits by changes, not by warnings: "Unconditional=off" over a stored No gives
            // 0, while "Max days=9999" over 90 gives 3.
            EXPECT_EQ(plan.exitCode, c.change.empty() ? 0 : 3) << plan.output;
            EXPECT_NE(plan.output.find(named + "\n"), std::string::npos) << plan.output;
            EXPECT_NE(plan.output.find("; 1 value not stored as typed (see above). Nothing was changed."),
                      std::string::npos)
                << plan.output;
            if (!c.change.empty()) {
                EXPECT_NE(plan.output.find(c.change + "\n"), std::string::npos) << plan.output;
            }
            // The warning comes after the log entries and before the plan.
            EXPECT_LT(plan.output.find(named), plan.output.find(" [")) << plan.output;

            // The import stores what it always stored, logs nothing, and
            // counts the value on its result line.
            const ProgramResult import = e.dirs.runOn(bin, "IMPORT:");
            // A value not stored as typed does not make the import fail, unlike CHECK:, which
            // exits 2.
            EXPECT_EQ(import.exitCode, 0) << import.output;
            EXPECT_NE(import.output.find("ZUTRA.LOG; 1 value not stored as typed (CHECK: names them)\n"),
                      std::string::npos)
                << import.output;
            EXPECT_EQ(e.dirs.log(), "");
            EXPECT_EQ(import.output.find("warning"), std::string::npos) << import.output;
        }
    }
}

// SET: on the same table: a value with a warning changes no file and exits
// 1, with the warning; with FORCE it is stored as the import stores it, and
// the change line is PLAN:'s. A spelling the import takes for the value the
// key has already changes nothing and exits 0.
TEST(LinuxValueWarnings, SetRefusesWhatCheckWarnsOfUnlessForced) {
    const char* bin = ZUTRA_BIN;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.to.substr(0, 80));
        // Split at the first '='; the value keeps its quotes and blanks, so SET: gets it just as
        // the INI line has it.
        const std::string key = c.to.substr(0, c.to.find('=')), value = c.to.substr(c.to.find('=') + 1);
        std::string path;
        // "[Global options]" becomes "Global options/Days to keep on hold". For Tag="ARTWORK", 13
        // characters long, skipping 5 and keeping 13 - 6 = 7 leaves ARTWORK, giving "File
        // echo/ARTWORK/Max days".
        if (c.section.starts_with("[")) path = c.section.substr(1, c.section.size() - 2) + "/" + key;
        else path = "File echo/" + c.section.substr(5, c.section.size() - 6) + "/" + key;
        ProgramDirs d;
        for (const auto& e : std::filesystem::directory_iterator(ZUTRA_EXAMPLE))
            std::filesystem::copy_file(e.path(), d.proc.file(e.path().filename().string()));
        // Old file times make a rewrite visible even when it puts back the same bytes, which
        // comparing contents would miss.
        backdate(d.proc);
        const auto before = d.proc.files();

        const ProgramResult set = d.run(bin, {"SET:" + d.proc.path(), path + "=" + value});
        if (c.warning.empty()) {
            EXPECT_EQ(set.exitCode, 0) << set.output;
            EXPECT_NE(set.output.find("every value is as given already"), std::string::npos) << set.output;
        } else {
            EXPECT_EQ(set.exitCode, 1) << set.output;
            // SET: has no INI line to point to, so its own name stands where CHECK: puts the file
            // and line.
            EXPECT_NE(set.output.find("SET: warning: " + c.warning + "\n"), std::string::npos) << set.output;
            EXPECT_NE(set.output.find("Nothing was changed."), std::string::npos) << set.output;
        }
        EXPECT_TRUE(d.proc.files() == before) << "no file changed";
        // The backdated time in nanoseconds, 10^9 seconds times 10^9. This runs for refused values
        // and for accepted spellings alike.
        for (const std::string& name : d.proc.list())
            EXPECT_EQ(mtimeOf(d.proc.file(name)), 1000000000LL * 1000000000LL) << name;
        EXPECT_EQ(d.log(), "");
        if (c.warning.empty()) continue;

        // Runs in the same directory; before still describes it, because the first SET: was just
        // shown to have changed nothing.
        const ProgramResult forced = d.run(bin, {"FORCE", "SET:" + d.proc.path(), path + "=" + value});
        EXPECT_EQ(forced.exitCode, 0) << forced.output;
        EXPECT_EQ(forced.output.find("warning"), std::string::npos) << forced.output;
        // Without a change line the value stored is the one the key has.
        if (c.change.empty())
            EXPECT_NE(forced.output.find("every value is as given already"), std::string::npos) << forced.output;
        else
            EXPECT_NE(forced.output.find(c.change + "\n"), std::string::npos) << forced.output;
        // Files differ exactly when a change line is expected: forcing "Keep original file
        // date=true" stores the No that is there already and leaves them equal, while "Max
        // days=9999" stores 1825 over 90.
        EXPECT_EQ(d.proc.files() == before, c.change.empty());
    }
}
