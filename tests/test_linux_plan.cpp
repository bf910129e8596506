// PLAN:dir through the built programs: the import runs on a copy in memory,
// the processor directory stays as it is to the byte and the time stamp,
// and what is printed is what the real import of the same file then does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "fixture.hpp"
#include "programs.hpp"

using namespace fixture;

namespace {

// The lines PLAN: prints for single changes: "FILE [Section] ...".
std::vector<std::string> changeLines(const std::string& output) {
    std::vector<std::string> out;
    for (const std::string& l : linesOf(output)) {
        auto sp = l.find(' ');
        // The first word must be the bare file name, with a blank and a bracket behind it.
        // "FAREAS.ORV: unchanged" is left out because its first word ends in a colon, and a notice
        // such as "ORVANE.INI:1213: [Global options] is not read" because its first word ends in a
        // line number and a colon.
        if (sp != std::string::npos && l.compare(sp, 2, " [") == 0 && l.substr(0, sp).ends_with(".ORV"))
            out.push_back(l);
    }
    return out;
}

// ---- edits of the exported text (CR LF lines) ----

using Edit = std::function<void(std::string&)>;

// The first line `from` at or after the line `after` (empty: the top)
// becomes `to`; every line of `to` ends in CR LF.
Edit replace(std::string after, std::string from, std::string to) {
    // The strings are captured by copy, since the edit runs after the arguments are gone. A failed
    // ASSERT leaves only this lambda: the text then stays as it was and the calling test goes on.
    return [=](std::string& ini) {
        // A line is looked up together with the CR LF on both sides, so only a whole line matches.
        // The very first line of the text has none in front of it and cannot be found this way.
        std::size_t at = after.empty() ? 0 : ini.find("\r\n" + after + "\r\n");
        ASSERT_NE(at, std::string::npos) << after;
        // The search starts at the CR LF in front of the earlier line, not behind that line,
        // because the CR LF that ends it is also the one that must stand before the wanted line
        // when the two are neighbours.
        at = ini.find("\r\n" + from + "\r\n", at);
        ASSERT_NE(at, std::string::npos) << from;
        // The leading CR LF is kept and the one that ends the line is replaced with it. For
        // "Files=20" that is 8 + 2 bytes taken out and "Files=30" with a new CR LF put in.
        ini.replace(at + 2, from.size() + 2, crlf(to + "\n"));
    };
}
// The line is replaced by itself and the new text. A text that ends in a line feed of its own gets
// a second one here, which gives the empty line that closes a new record.
Edit insertAfter(std::string line, std::string text) { return replace("", line, line + "\n" + text); }
// The text goes in right behind the last byte, so a header in it is a line of its own only because
// the export ends with a line end.
Edit append(std::string text) {
    return [=](std::string& ini) { ini += crlf(text); };
}
// Removes the lines from `first` up to and with the next empty line.
Edit removeRecord(std::string first) {
    return [=](std::string& ini) {
        std::size_t at = ini.find("\r\n" + first + "\r\n");
        ASSERT_NE(at, std::string::npos) << first;
        std::size_t end = ini.find("\r\n\r\n", at + 2);
        // The count comes to end - at, so the erased part starts with the record's first line and
        // ends with the CR LF of its last one.
        ini.erase(at + 2, end - at - 2 + 2);
    };
}

// 64 hex digits, which is 32 bytes: the value of one full Extra line.
const std::string kZeros32(64, '0');

// The exit code is the one of PLAN:, 0 for no change, 3 for changes and 2 as soon as something was
// logged. An empty list of changes is a claim too: no change line may be printed then.
struct Case {
    const char* what;
    std::vector<Edit> edits;
    int exitCode;
    std::vector<std::string> changes;  // every change line, in order
    std::vector<std::string> also{};   // further lines that must be printed ("INI" stands for the file's path)
};

// The example directory with its own export.
struct Exported {
    ProgramDirs dirs;
    std::string ini;  // the export, before any edit
    explicit Exported(const char* bin) {
        // A copy, because the tests edit, remove and import over these files, and the example
        // directory must stay fit for the next case.
        for (const auto& e : std::filesystem::directory_iterator(ZUTRA_EXAMPLE))
            std::filesystem::copy_file(e.path(), dirs.proc.file(e.path().filename().string()));
        auto r = dirs.runOn(bin, "EXPORT:");
        // Fatal assertions cannot be used in a constructor, so a failed export is only recorded
        // here and the test runs on.
        EXPECT_EQ(r.exitCode, 0) << r.output;
        ini = dirs.proc.readText("ORVANE.INI");
    }
};

// "INI:" at the start of an expected line stands for the file's path.
std::string replaced(const std::string& line, const std::string& ini) {
    // Only three characters are cut, so the colon stays: "INI:369: ERROR" becomes the path
    // followed by ":369: ERROR".
    return line.starts_with("INI:") ? ini + line.substr(3) : line;
}

}  // namespace

TEST(LinuxPlan, TellsWhatAnImportWouldChangeAndChangesNothing) {
    const Case cases[] = {
        {"nothing edited", {}, 0, {}, {"PLAN: no change; nothing was logged. Nothing was changed.", "SETUP.ORV: unchanged",
                                      "FAREAS.ORV: unchanged", "NODEFILE.ORV: unchanged"}},
        {"a flat key",
         {replace("[Global options]", "Days to keep on hold=14", "Days to keep on hold=21")},
         3,
         {"SETUP.ORV [Global options] Days to keep on hold: 14 -> 21"},
         {"PLAN: 1 value and 1 file would change; nothing was logged. Nothing was changed.",
          "FAREAS.ORV: unchanged"}},
        {"a numbered key",
         {replace("[AKA matching]", "Aka Match  2=46:1 46:1/0", "Aka Match  2=2:280 2:280/1")},
         3,
         {"SETUP.ORV [AKA matching] Aka Match  2: 46:1 46:1/0 -> 2:280 2:280/1"}},
        {"a clamped value",
         {replace("Tag=\"ARTWORK\"", "Max days=90", "Max days=9999")},
         3,
         {"FAREAS.ORV [File echo] ARTWORK: Max days: 90 -> 1825 (written 9999)"}},
        // An enumeration given by its number alone is stored as typed.
        {"an enumeration by its number",
         {replace("[Global options]", "Log style=(4) BinkleyTerm", "Log style=(2)")},
         3,
         {"SETUP.ORV [Global options] Log style: (4) BinkleyTerm -> (2) RemoteAccess"}},
        // "(written ...)" only where the import does not keep the text as
        // the line gives it, whether the line has quotes or not; of a long
        // text the first 60 characters, and its length.
        {"a text typed without quotes",
         {replace("Tag=\"ARTWORK\"", "Desc=\"Pictures and drawings\"", "Desc=Drawings")},
         3,
         {"FAREAS.ORV [File echo] ARTWORK: Desc: \"Pictures and drawings\" -> \"Drawings\""}},
        {"a text with quotes of its own",
         {replace("[Node manager system]", "Sysop=\"fsxnet file hub\"", "Sysop=\"\"fsx\" hub\"")},
         3,
         {"NODEFILE.ORV [Node manager system] 21:1/100: Sysop: \"fsxnet file hub\" -> \"\"fsx\" hub\""}},
        {"a text cut by the import, typed in quotes",
         {replace("[Hatch]", "Desc=\"fsxnet nodelist, weekly\"", "Desc=\"" + std::string(90, 'y') + "\"")},
         3,
         {"HATCH.ORV [Hatch] FSX_NODE: Desc: \"fsxnet nodelist, weekly\" -> \"" + std::string(80, 'y') +
          "\" (written \"" + std::string(59, 'y') + "... (92 characters))"}},
        {"a text cut by the import, typed without quotes",
         {replace("[Hatch]", "Desc=\"fsxnet nodelist, weekly\"", "Desc=" + std::string(90, 'y'))},
         3,
         {"HATCH.ORV [Hatch] FSX_NODE: Desc: \"fsxnet nodelist, weekly\" -> \"" + std::string(80, 'y') +
          "\" (written " + std::string(60, 'y') + "... (90 characters))"}},
        {"a record key in every record file",
         {replace("[Filefind message area]", "Files=20", "Files=30"),
          replace("Tag=\"ARTWORK\"", "Desc=\"Pictures and drawings\"", "Desc=\"Drawings\""),
          replace("[Hatch]", "Desc=\"fsxnet nodelist, weekly\"", "Desc=\"fsxnet nodelist, daily\""),
          replace("[Magic filename]", "Keep #=5", "Keep #=7"),
          replace("[Group]", "Name=\"fsxnet\"", "Name=\"fsxNet\""),
          replace("[New file report]", "Name=\"/srv/fido/msg/fsx_file\"", "Name=\"/srv/fido/msg/fsx_new\""),
          replace("[BBS new file report]", "Desc=\"New uploads\"", "Desc=\"Fresh uploads\""),
          replace("[Allfiles list]", "Age=0", "Age=7"),
          replace("[Node manager system]", "Sysop=\"fsxnet file hub\"", "Sysop=\"fsxNet file hub\"")},
         3,
         {"FAREAS.ORV [File echo] ARTWORK: Desc: \"Pictures and drawings\" -> \"Drawings\"",
          "GRPFILE.ORV [Group] fsxnet: Name: \"fsxnet\" -> \"fsxNet\"",
          "AREAS.ORV [Filefind message area] FidoNet file search: Files: 20 -> 30",
          "HATCH.ORV [Hatch] FSX_NODE: Desc: \"fsxnet nodelist, weekly\" -> \"fsxnet nodelist, daily\"",
          "MGICFILE.ORV [Magic filename] *.JPG: Keep #: 5 -> 7",
          "REPORTS.ORV [New file report] 1: Name: \"/srv/fido/msg/fsx_file\" -> \"/srv/fido/msg/fsx_new\"",
          "NEWFILES.ORV [BBS new file report] 1: Desc: \"New uploads\" -> \"Fresh uploads\"",
          "NODEFILE.ORV [Node manager system] 21:1/100: Sysop: \"fsxnet file hub\" -> \"fsxNet file hub\"",
          "ALLFILES.ORV [Allfiles list] ALLFILES: Age: 0 -> 7"},
         {"PLAN: 9 values and 9 files would change; nothing was logged. Nothing was changed."}},
        {"a record added",
         {insertAfter("[File echo]", "Tag=\"NEWAREA\"\nDesc=\"Brand new\"\n")},
         3,
         {"FAREAS.ORV [File echo] NEWAREA: added"}},
        {"a record removed", {removeRecord("Tag=\"ARTWORK\"")}, 3, {"FAREAS.ORV [File echo] ARTWORK: removed"}},
        {"a record renamed",
         {replace("[File echo]", "Tag=\"ARTWORK\"", "Tag=\"PICTURES\"")},
         3,
         {"FAREAS.ORV [File echo] ARTWORK: removed", "FAREAS.ORV [File echo] PICTURES: added"}},
        {"a hex block",
         {replace("[Filefind message area]", "Extra=" + kZeros32, "Extra=01" + kZeros32.substr(2))},
         3,
         {"AREAS.ORV [Filefind message area] FidoNet file search: Extra (1 of 4): " + kZeros32 + " -> 01" +
          kZeros32.substr(2)}},
        {"an edit in a BBS file area",
         {replace("[File area     1]", "Name=Uploads", "Name=Downloads")},
         0,
         {},
         {"INI:1192: [File area     1] and 2 more [File area] sections are not read: the BBS file areas are only "
          "exported, for reading",
          "PLAN: no change; nothing was logged. Nothing was changed."}},
        {"a section given twice",
         {append("[Global options]\nDays to keep on hold=99\n")},
         0,
         {},
         {"INI:1213: [Global options] is not read: an import reads only the first section of this name"}},
        {"a bad key",
         {insertAfter("[Global options]", "Colour=blue")},
         2,
         {},
         {"INI:369: ERROR: Bad key: Colour , in line 369",
          "PLAN: no change; 1 log entry (see above). Nothing was changed."}},
    };
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(bin) + ": " + c.what);
            Exported dir(bin);
            // The edits work on a copy, because the unedited export is needed again below to
            // compare with the one made after the import.
            std::string ini = dir.ini;
            for (const Edit& e : c.edits) e(ini);
            dir.dirs.proc.write("ORVANE.INI", ini);
            // The order matters: the INI file is written first, so that it gets the old time stamp
            // too, and the snapshot comes last. A file rewritten with the same bytes then still
            // shows by its new time.
            backdate(dir.dirs.proc);
            const Snapshot before = snapshot(dir.dirs.proc);

            auto plan = dir.dirs.runOn(bin, "PLAN:");
            EXPECT_EQ(plan.exitCode, c.exitCode) << plan.output;
            // The whole list is compared, so a change line too many, one missing or two in another
            // order all fail.
            EXPECT_EQ(changeLines(plan.output), c.changes) << plan.output;
            const auto printed = linesOf(plan.output);
            for (const std::string& line : c.also) {
                const std::string want = replaced(line, dir.dirs.proc.file("ORVANE.INI"));
                EXPECT_NE(std::find(printed.begin(), printed.end(), want), printed.end()) << want << "\n"
                                                                                           << plan.output;
            }
            // This has to come before the import below, which does change the directory.
            EXPECT_EQ(snapshot(dir.dirs.proc), before) << plan.output;

            // The real import of the same file: every file PLAN: named as
            // unchanged keeps its bytes, every other one changes, and the
            // export afterwards differs from the first one in the values
            // named, and only in them.
            auto import = dir.dirs.runOn(bin, "IMPORT:");
            // An import that changed files ends with 0, since the code 3 belongs to PLAN: alone; a
            // logged entry gives 2 in both.
            EXPECT_EQ(import.exitCode, c.exitCode == 3 ? 0 : c.exitCode) << import.output;
            std::set<std::string> unchanged;
            // The ending cut off is 11 characters long, so "FAREAS.ORV: unchanged" with its 21
            // leaves the 10 of the file name.
            for (const std::string& l : printed)
                if (l.ends_with(": unchanged")) unchanged.insert(l.substr(0, l.size() - 11));
            for (const auto& [name, file] : before.files) {
                if (!name.ends_with(".ORV") || name == "FILEAREA.ORV") continue;
                const bool same = dir.dirs.proc.read(name) == file.first;
                // This works in both directions: a file named as unchanged that the import altered
                // fails, and so does one that kept its bytes without being named.
                EXPECT_EQ(same, unchanged.count(name) > 0) << name << "\n" << plan.output;
            }
            auto again = dir.dirs.runOn(bin, "EXPORT:");
            ASSERT_EQ(again.exitCode, 0) << again.output;
            // Multisets, because many lines of an export occur more than once, and a change to one
            // of several equal lines must still be seen.
            std::multiset<std::string> gone, come;
            for (const std::string& l : linesOf(dir.ini)) gone.insert(l);
            for (const std::string& l : linesOf(dir.dirs.proc.readText("ORVANE.INI"))) {
                auto it = gone.find(l);
                // Erasing by iterator takes out a single copy, while erasing by value would drop
                // all equal lines. After the loop the first set holds the lines that vanished and
                // the second those that are new.
                if (it != gone.end()) gone.erase(it);
                else come.insert(l);
            }
            std::multiset<std::string> wantGone, wantCome;
            for (const std::string& l : c.changes) {
                // "FILE [Section] RECORD: KEY: OLD -> NEW" or "...: added|removed".
                if (l.ends_with(": added") || l.ends_with(": removed")) continue;
                // The change line is taken apart to get the two INI lines it speaks of.
                // "FAREAS.ORV [File echo] ARTWORK: Max days: 90 -> 1825 (written 9999)" loses the
                // file and section here, then the record name and the written part, and ends as
                // "Max days=90" gone and "Max days=1825" come.
                std::string rest = l.substr(l.find("] ") + 2);
                std::size_t arrow = rest.find(" -> ");
                // The search runs backwards from the arrow, so colons in the record name do no
                // harm; an old value must not hold a colon followed by a blank.
                std::size_t colon = rest.rfind(": ", arrow);
                std::string key = rest.substr(0, colon);
                // A key of the setup record has no record name in front and is kept whole.
                key = key.substr(key.rfind(": ") == std::string::npos ? 0 : key.rfind(": ") + 2);
                // The place among repeated keys is PLAN:'s own addition: "Extra (1 of 4)" is plain
                // "Extra" in the INI file.
                if (auto of = key.find(" of "); of != std::string::npos) key.resize(key.rfind(" (", of));
                std::string after = rest.substr(arrow + 4);
                if (auto w = after.find(" (written "); w != std::string::npos) after.resize(w);
                wantGone.insert(key + "=" + rest.substr(colon + 2, arrow - colon - 2));
                wantCome.insert(key + "=" + after);
            }
            const bool records = std::any_of(c.changes.begin(), c.changes.end(), [](const std::string& l) {
                return l.ends_with(": added") || l.ends_with(": removed");
            });
            // For single values the vanished and the new lines must be exactly the ones worked out
            // above. A record that comes or goes takes all its lines with it, which the change
            // line does not list, so there only its first line is looked for.
            if (!records) {
                EXPECT_EQ(gone, wantGone) << plan.output;
                EXPECT_EQ(come, wantCome) << plan.output;
            } else {
                for (const std::string& l : c.changes) {
                    // "FAREAS.ORV [File echo] NEWAREA: added" gives Tag="NEWAREA". This fits file
                    // echoes only, so a case that adds or removes another kind of record needs its
                    // own start key here.
                    const std::string tag = "Tag=\"" + l.substr(l.find("] ") + 2, l.rfind(": ") - l.find("] ") - 2) + "\"";
                    EXPECT_EQ((l.ends_with(": added") ? come : gone).count(tag), 1u) << l;
                }
            }
        }
    }
}

TEST(LinuxPlan, QuietTellsOnlyChangesAndProblems) {
    Exported dir(ZUTRA_BIN);
    std::string ini = dir.ini;
    for (const Edit& e : {replace("[Global options]", "Days to keep on hold=14", "Days to keep on hold=21"),
                          insertAfter("[Global options]", "Colour=blue"),
                          append("[Global options]\nDays to keep on hold=99\n")})
        e(ini);
    dir.dirs.proc.write("ORVANE.INI", ini);
    const std::string path = dir.dirs.proc.file("ORVANE.INI");
    auto quiet = dir.dirs.run(ZUTRA_BIN, {"QUIET", "PLAN:" + dir.dirs.proc.path()});
    // There is a change and a logged entry, and the entry decides the code: 2, not 3.
    EXPECT_EQ(quiet.exitCode, 2);
    // The full output is compared, so neither the lines for unchanged files nor the closing PLAN:
    // line may appear.
    EXPECT_EQ(linesOf(quiet.output),
              (std::vector<std::string>{
                  path + ":369: ERROR: Bad key: Colour , in line 369",
                  "SETUP.ORV [Global options] Days to keep on hold: 14 -> 21",
                  path + ":1214: [Global options] is not read: an import reads only the first section of this name",
              }));

    // Without the INI file the run fails and says why.
    dir.dirs.proc.write("ORVANE.INI", "");
    std::filesystem::remove(path);
    auto none = dir.dirs.runOn(ZUTRA_BIN, "PLAN:");
    // A run that could not start its work ends with 1, apart from the codes 0, 2 and 3 of a
    // finished plan.
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.output.find("Could not open " + path), std::string::npos) << none.output;
}

TEST(LinuxPlan, BytesNoKeyShowsAreOneLineForTheirFile) {
    // A byte after the end of the first area's description: no line of the
    // INI file shows it, and the import clears it.
    Exported dir(ZUTRA_BIN);
    Bytes areas = dir.dirs.proc.read("FAREAS.ORV");
    // This comes to 104: the text starts at 55, behind the length byte, and its fiftieth and last
    // place is 55 + 49.
    constexpr std::size_t kDescRoomEnd = 54 + 1 + 49;  // the description: length byte at 54, room 50
    ASSERT_LT(kDescRoomEnd, areas.size());
    areas[kDescRoomEnd] = 'X';
    dir.dirs.proc.write("FAREAS.ORV", areas);
    auto plan = dir.dirs.runOn(ZUTRA_BIN, "PLAN:");
    // The code is 3 although no change line is printed, because the file's bytes would still
    // differ after an import.
    EXPECT_EQ(plan.exitCode, 3) << plan.output;
    EXPECT_EQ(changeLines(plan.output), std::vector<std::string>{}) << plan.output;
    const auto printed = linesOf(plan.output);
    EXPECT_NE(std::find(printed.begin(), printed.end(),
                        "FAREAS.ORV: changes only where no INI key reaches (bytes the import clears or sets itself)"),
              printed.end())
        << plan.output;
    EXPECT_NE(std::find(printed.begin(), printed.end(), "PLAN: 1 file would change; nothing was logged. Nothing was changed."),
              printed.end())
        << plan.output;
}

TEST(LinuxPlan, ARecordFileTheImportMakesHasEveryRecordAdded) {
    Exported dir(ZUTRA_BIN);
    // The INI file was exported before the removal, so it still lists the three areas that the
    // import then builds from nothing.
    std::filesystem::remove(dir.dirs.proc.file("FAREAS.ORV"));
    std::filesystem::remove(dir.dirs.proc.file("FAREAS.IDX"));
    auto plan = dir.dirs.runOn(ZUTRA_BIN, "PLAN:");
    EXPECT_EQ(plan.exitCode, 3) << plan.output;
    // In index order: the tags sorted.
    EXPECT_EQ(changeLines(plan.output), (std::vector<std::string>{"FAREAS.ORV [File echo] ARTWORK: added",
                                                                  "FAREAS.ORV [File echo] FSX_NODE: added",
                                                                  "FAREAS.ORV [File echo] NODEDIFF: added"}))
        << plan.output;
    // The line feeds on both sides make this a whole line of the output.
    EXPECT_NE(plan.output.find("\nFAREAS.ORV: made anew\n"), std::string::npos) << plan.output;
}

// Sections passed over by mistake are named up to the twentieth; the rest
// are counted in one line, so a file of millions of them costs no memory.
TEST(LinuxPlan, SectionsPassedOverPastTheTwentiethAreCounted) {
    Exported dir(ZUTRA_BIN);
    // Exactly at the limit, one past it for the singular wording, and far past it. One directory
    // serves all three rounds, since PLAN: leaves it alone and the INI file is written anew from
    // the same export.
    for (int extra : {20, 21, 1000}) {
        SCOPED_TRACE(extra);
        std::string ini = dir.ini;
        // The number makes each name a different one, so these sections are passed over as unknown
        // and not as repeated.
        for (int i = 0; i < extra; ++i) ini += crlf("[Colours " + std::to_string(i) + "]\nSky=blue\n");
        dir.dirs.proc.write("ORVANE.INI", ini);
        const std::string path = dir.dirs.proc.file("ORVANE.INI");
        auto r = dir.dirs.run(ZUTRA_BIN, {"QUIET", "PLAN:" + dir.dirs.proc.path()});
        std::size_t named = 0;
        for (const std::string& l : linesOf(r.output))
            if (l.ends_with("is not read: no section of an import has this name")) ++named;
        EXPECT_EQ(named, 20u) << r.output;
        // For 21 sections this is "1 more section", for 1000 it is "980 more sections". For 20 it
        // would be "0 more sections", which must not be printed.
        const std::string more = path + ": " + std::to_string(extra - 20) +
                                 (extra == 21 ? " more section of an unknown or repeated name is not read"
                                              : " more sections of an unknown or repeated name are not read");
        EXPECT_EQ(r.output.find(more) != std::string::npos, extra > 20) << r.output;
    }
}
