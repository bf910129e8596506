// An export, edits, and the import of them, as a sysop works while the
// processor keeps changing its own files: through the built programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>

#include "fixture.hpp"
#include "platform/fingerprint.hpp"
#include "platform/paths.hpp"
#include "programs.hpp"

using namespace fixture;

namespace {

// The copy is flat: each entry keeps its bare file name. copy_file without options throws when the
// target already exists, so the receiving folder must not yet hold a file of the example's names.
void copyExample(const TempDir& to) {
    for (const auto& e : std::filesystem::directory_iterator(ZUTRA_EXAMPLE))
        std::filesystem::copy_file(e.path(), to.file(e.path().filename().string()));
}

// The lines of one section of an export, without its header and the empty
// line that ends it.
std::vector<std::string> sectionLines(const std::string& ini, const std::string& name) {
    // A header line switches the collecting on or off, so the result ends at the next header and
    // not at the first empty line: the records of a section such as [File echo], which empty lines
    // separate, come back as one run of lines. A missing section and an empty one both give an
    // empty vector.
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& l : linesOf(ini)) {
        if (!l.empty() && l.front() == '[') {
            in = l == "[" + name + "]";
            continue;
        }
        if (in && !l.empty()) out.push_back(l);
    }
    return out;
}

// The text with the lines of section `name` replaced by `lines`.
std::string withSection(const std::string& ini, const std::string& name, const std::vector<std::string>& lines) {
    const std::string head = "[" + name + "]\r\n";
    std::size_t at = ini.find(head);
    // EXPECT and not ASSERT, since an ASSERT returns without a value and this function has to
    // return a string.
    EXPECT_NE(at, std::string::npos) << name;
    // The search starts at the header itself, so that a section which is already empty is found by
    // the line end of its own header: `end` is then at + head.size() and nothing is cut. The + 2
    // keeps the last line end of the section inside the replaced part and leaves the empty line
    // after it in place. For a section of several records only the first, up to its empty line, is
    // replaced.
    std::size_t end = ini.find("\r\n\r\n", at) + 2;
    std::string body;
    for (const std::string& l : lines) body += l + "\r\n";
    return ini.substr(0, at + head.size()) + body + ini.substr(end);
}

}  // namespace

// Each mode gets one directory on its command line and another one in ORVANE. It must end with 1
// before it touches either: both snapshots stay equal and not even a log appears in the working
// directory.
TEST(LinuxWorkflow, OrvaneNamingAnotherDirectoryIsRefusedByEveryMode) {
    // The first string of a mode is completed with the directory's path; the strings after it,
    // such as the key of GET:, are passed on as arguments of their own.
    const std::vector<std::vector<std::string>> modes = {
        {"EXPORT:"}, {"IMPORT:"}, {"CHECK:"}, {"VERIFY:"}, {"PLAN:"},
        {"GET:", "Global options/Days to keep on hold"},
        {"SET:", "Global options/Days to keep on hold=21"},
    };
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        ProgramDirs d;
        TempDir other;
        copyExample(d.proc);
        copyExample(other);
        ASSERT_EQ(d.runOn(bin, "EXPORT:").exitCode, 0);
        // Both directories hold an INI file, so a mode that went on with the wrong one would find
        // something to work on and could not fail merely because the text is absent.
        std::filesystem::copy_file(d.proc.file("ORVANE.INI"), other.file("ORVANE.INI"));
        backdate(d.proc);
        backdate(other);
        const Snapshot mine = snapshot(d.proc), theirs = snapshot(other);
        for (const auto& mode : modes) {
            SCOPED_TRACE(std::string(bin) + " " + mode[0]);
            std::vector<std::string> args{mode[0] + d.proc.path()};
            args.insert(args.end(), mode.begin() + 1, mode.end());
            auto r = runProgram(bin, args, d.cwd.path(), d.sem.path(), {"ORVANE=" + other.path()});
            EXPECT_EQ(r.exitCode, 1) << r.output;
            // Comparing with a list of exactly one line also proves that nothing else was printed
            // before or after the refusal.
            EXPECT_EQ(linesOf(r.output), std::vector<std::string>{"ORVANE is set to " + other.path() +
                                                                  ", but the command line names " + d.proc.path() +
                                                                  ": two different directories. Unset ORVANE, or "
                                                                  "name the same directory. Nothing was read or "
                                                                  "written."});
            EXPECT_EQ(snapshot(d.proc), mine);
            EXPECT_EQ(snapshot(other), theirs);
            EXPECT_FALSE(d.cwd.exists("ZUTRA.LOG"));
        }
        // The same directory through a link, or ORVANE alone: the run goes on.
        const std::string link = d.cwd.file("link");
        // The link's path is a different string from the directory's own path. A comparison of the
        // two names as text would refuse this run; it passes only if both are recognised as the
        // same directory.
        std::filesystem::create_directory_symlink(d.proc.path(), link);
        auto same = runProgram(bin, {"PLAN:" + d.proc.path()}, d.cwd.path(), d.sem.path(), {"ORVANE=" + link});
        EXPECT_EQ(same.exitCode, 0) << same.output;
        auto alone = runProgram(bin, {"PLAN:"}, d.cwd.path(), d.sem.path(), {"ORVANE=" + d.proc.path()});
        EXPECT_EQ(alone.exitCode, 0) << alone.output;
    }
}

// Export, import and export again must give back just the lines that were imported. Going from
// three entries to two shows that the entry left over in the third place is cleared; otherwise the
// old last line would come back in the second export.
TEST(LinuxWorkflow, ADeletedLineDeletesItsAkaMatchOrExcludedFile) {
    struct Case {
        const char* section;
        std::vector<std::string> three;  // the lines first imported
        std::vector<std::string> two;    // the same with the middle one deleted
    } cases[] = {
        {"AKA matching",
         {"Aka Match  1=21:4 21:4/100", "Aka Match  2=46:1 46:1/0", "Aka Match  3=2:280 2:280/1"},
         {"Aka Match  1=21:4 21:4/100", "Aka Match  2=2:280 2:280/1"}},
        {"Exclude files", {"\"*.BAK\"", "\"FILES.BBS\"", "\"*.TMP\""}, {"\"*.BAK\"", "\"*.TMP\""}},
    };
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(bin) + " " + c.section);
            ProgramDirs d;
            copyExample(d.proc);
            ASSERT_EQ(d.runOn(bin, "EXPORT:").exitCode, 0);
            // The order matters: the two lines prove a deletion only once the three have been
            // imported into the same directory.
            for (const auto* lines : {&c.three, &c.two}) {
                d.proc.write("ORVANE.INI", withSection(d.proc.readText("ORVANE.INI"), c.section, *lines));
                auto im = d.runOn(bin, "IMPORT:");
                ASSERT_EQ(im.exitCode, 0) << im.output;
                auto ex = d.runOn(bin, "EXPORT:");
                ASSERT_EQ(ex.exitCode, 0) << ex.output;
                EXPECT_EQ(sectionLines(d.proc.readText("ORVANE.INI"), c.section), *lines);
            }
            // Every line deleted: the list is empty.
            d.proc.write("ORVANE.INI", withSection(d.proc.readText("ORVANE.INI"), c.section, {}));
            // With no lines left the section is only its header. The import has to take that as an
            // empty list and not as a section that says nothing about the old entries.
            ASSERT_EQ(d.runOn(bin, "IMPORT:").exitCode, 0);
            ASSERT_EQ(d.runOn(bin, "EXPORT:").exitCode, 0);
            EXPECT_EQ(sectionLines(d.proc.readText("ORVANE.INI"), c.section), std::vector<std::string>{});
        }
    }
}

// The example has three fileecho records. Each case makes the index name fewer of them, and every
// mode run here must then report the records that would be lost.
TEST(LinuxWorkflow, RecordsNoIndexEntryNamesAreNamedByEveryMode) {
    // FAREAS.IDX of the example: three entries of 44 bytes, each ending in
    // its record number.
    using Damage = std::function<void(Bytes&)>;
    struct Case {
        const char* what;
        Damage damage;  // null: no index at all
        int lost;
    } cases[] = {
        {"missing", nullptr, 3},
        {"empty", [](Bytes& idx) { idx.clear(); }, 3},
        {"short, with a piece of an entry", [](Bytes& idx) { idx.resize(44 + 20); }, 2},
        {"pointing past the end", [](Bytes& idx) { idx[128 + 2] = 0x00, idx[128 + 3] = 0x01; }, 1},
    };
    // Entry three fills bytes 88 to 131 and its record number bytes 128 to 131. The last damage
    // changes only the upper two of these, so the entry is still whole but names a record the data
    // file does not have, and one record is lost.
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(bin) + ": " + c.what);
            ProgramDirs d;
            copyExample(d.proc);
            ASSERT_EQ(d.runOn(bin, "EXPORT:").exitCode, 0);
            // An empty std::function stands for the case without an index, where the file is
            // removed and not rewritten.
            if (c.damage) {
                Bytes idx = d.proc.read("FAREAS.IDX");
                c.damage(idx);
                d.proc.write("FAREAS.IDX", idx);
            } else {
                std::filesystem::remove(d.proc.file("FAREAS.IDX"));
            }
            // The message changes verb and pronoun with the number: one record "is not exported"
            // and an import "removes it", while three "are not exported" and it "removes them".
            const std::string count = std::to_string(c.lost) + (c.lost == 1 ? " record is" : " records are");
            const std::string named = "FAREAS.ORV: " + count + " not in FAREAS.IDX and " +
                                      (c.lost == 1 ? "is not exported; an import of this file removes it."
                                                   : "are not exported; an import of this file removes them.");
            // The dry runs read the export made before the damage.
            auto check = d.runOn(bin, "CHECK:");
            EXPECT_NE(check.output.find("\n" + named + "\n"), std::string::npos) << check.output;
            auto plan = d.runOn(bin, "PLAN:");
            // The modes tell the loss by different exit codes: 3 from PLAN:, which has changes to
            // list, and 2 from VERIFY: and EXPORT:.
            EXPECT_EQ(plan.exitCode, 3) << plan.output;
            std::size_t removed = 0;
            // The plan has one line for each lost record, so the lines are counted and the names
            // left open, as they differ from case to case.
            for (const std::string& l : linesOf(plan.output)) removed += l.ends_with(": removed (not in FAREAS.IDX)");
            EXPECT_EQ(removed, static_cast<std::size_t>(c.lost)) << plan.output;
            auto verify = d.runOn(bin, "VERIFY:");
            EXPECT_EQ(verify.exitCode, 2) << verify.output;
            // The text stops at "record" because the number after it depends on which entries were
            // damaged.
            EXPECT_NE(verify.output.find("FAREAS.ORV: NOT intended, record"), std::string::npos) << verify.output;

            const Snapshot before = snapshot(d.proc);
            // The two output streams are read apart here: the warning has to open the error
            // stream, and the export still writes its INI file although it ends with 2.
            auto ex = runWithStreams(bin, {"EXPORT:" + d.proc.path()}, d.cwd.path(), d.sem.path());
            EXPECT_EQ(ex.exitCode, 2) << ex.out << ex.err;
            EXPECT_TRUE(ex.err.starts_with(named + "\n")) << ex.err;
            // The export itself shows what the processor sees (an entry
            // past the end as an all-zero record, without a tag).
            const std::string ini = d.proc.readText("ORVANE.INI");
            std::size_t tags = 0;
            // An area with an empty tag is not counted. With the entry past the end the section
            // still has three records, one of them with Tag="", so 3 - 1 = 2 tags are expected;
            // with no index there are none.
            for (const std::string& l : sectionLines(ini, "File echo")) tags += l.starts_with("Tag=") && l != "Tag=\"\"";
            EXPECT_EQ(tags, static_cast<std::size_t>(3 - c.lost));
            auto after = snapshot(d.proc);
            auto was = before;
            // The two files an export writes are taken out of copies of both snapshots; what
            // remains must be equal in names and contents.
            for (const char* written : {"ORVANE.INI", "ORVANE.INI.BASE"}) {
                after.files.erase(written);
                was.files.erase(written);
            }
            EXPECT_EQ(after.files, was.files) << "an export changes no processor file";
        }
    }
}

namespace {

// Inode and modification time of every file of a folder.
std::map<std::string, std::pair<ino_t, long long>> identities(const TempDir& dir) {
    // The inode shows a file that was replaced by another with the same bytes and the same time,
    // which a comparison of contents would miss. The time is joined into one number of
    // nanoseconds.
    std::map<std::string, std::pair<ino_t, long long>> out;
    for (const std::string& name : dir.list()) {
        struct stat st {};
        // A file that cannot be examined gets no entry, so a later look at its identity with at()
        // throws and the test fails.
        if (::stat(dir.file(name).c_str(), &st) == 0)
            out[name] = {st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
    }
    return out;
}

}  // namespace

// An import replaces only the files whose contents it changes. The others must keep their bytes,
// time and inode, and their backups must still be those of the earlier import.
TEST(LinuxWorkflow, AnImportLeavesAloneEveryFileItWouldNotChange) {
    const std::string records = "9 record files (AREAS, FAREAS, HATCH, MGICFILE, GRPFILE, REPORTS, NEWFILES, ALLFILES, NODEFILE)";
    struct Case {
        const char* what;
        std::string from, to;           // an edit of the export; empty: none
        std::vector<std::string> changed;  // the files the import replaces
        std::string outcome;            // what the result line and the log say of the files
    } cases[] = {
        {"unedited", "", "", {}, "no change, SETUP.ORV and " + records + " unchanged"},
        {"a setup key", "Days to keep on hold=14", "Days to keep on hold=21", {"SETUP.ORV"},
         "SETUP.ORV rebuilt, " + records + " unchanged"},
        {"a fileecho area", "Desc=\"Pictures and drawings\"", "Desc=\"Drawings\"", {"FAREAS.ORV", "FAREAS.IDX"},
         "1 record file (FAREAS) rebuilt, SETUP.ORV and 8 record files (AREAS, HATCH, MGICFILE, GRPFILE, "
         "REPORTS, NEWFILES, ALLFILES, NODEFILE) unchanged"},
    };
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(bin) + ": " + c.what);
            ProgramDirs d;
            copyExample(d.proc);
            // Backups of an earlier import, which must survive one that
            // changes nothing of theirs.
            for (const char* b : {"SETUP.BRV", "FAREAS.BRV", "FAREAS.BDX", "NODEFILE.BRV"})
                d.proc.write(b, std::string("an earlier backup: ") + b);
            ASSERT_EQ(d.runOn(bin, "EXPORT:").exitCode, 0);
            if (!c.from.empty()) {
                // Only the first place where `from` stands is replaced, and the ASSERT makes sure
                // there is one; without it a changed example would turn the case into an unedited
                // import.
                std::string ini = d.proc.readText("ORVANE.INI");
                ASSERT_NE(ini.find(c.from), std::string::npos);
                ini.replace(ini.find(c.from), c.from.size(), c.to);
                d.proc.write("ORVANE.INI", ini);
            }
            // This stands after the last write of the test itself and before both records of the
            // state, so that the differences found later come from the import alone.
            backdate(d.proc);
            const Snapshot before = snapshot(d.proc);
            const auto ids = identities(d.proc);

            auto im = d.runOn(bin, "IMPORT:");
            EXPECT_EQ(im.exitCode, 0) << im.output;
            EXPECT_NE(im.output.find("\nImport finished: " + c.outcome + "; 0 entries in "), std::string::npos)
                << im.output;
            // The log has to carry the same outcome as the screen, word for word, so both are
            // checked against one string.
            EXPECT_NE(d.cwd.readText("ZUTRA.LOG")
                          .find("Import of " + d.proc.file("ORVANE.INI") + ": " + c.outcome + "\r\n"),
                      std::string::npos)
                << d.cwd.readText("ZUTRA.LOG");
            const Snapshot after = snapshot(d.proc);
            const auto idsAfter = identities(d.proc);
            // The names of both snapshots are joined, so that a file which the import created or
            // removed is looked at too and fails the check that it neither came nor went.
            std::set<std::string> names;
            for (const auto& [name, file] : before.files) names.insert(name);
            for (const auto& [name, file] : after.files) names.insert(name);
            std::set<std::string> touched;  // the files replaced and their backups
            // For the fileecho case this gives FAREAS.ORV, FAREAS.IDX and the backup of each. The
            // earlier backups of SETUP and NODEFILE are not among them and must survive.
            for (const std::string& n : c.changed) touched.insert({n, platform::backupName(n)});
            // The base of the INI file then holds the fingerprints of the new files.
            if (!c.changed.empty()) touched.insert("ORVANE.INI.BASE");
            for (const std::string& name : names) {
                if (touched.count(name)) {
                    // A file that was not there before counts as new; one that was must have
                    // another inode or another time.
                    EXPECT_TRUE(!ids.count(name) || idsAfter.at(name) != ids.at(name)) << name << " is new";
                    continue;
                }
                ASSERT_TRUE(before.files.count(name) && after.files.count(name)) << name << " came or went";
                EXPECT_EQ(after.files.at(name), before.files.at(name)) << name << ": bytes and time";
                // A file rewritten with its own bytes and given its old time again would pass the
                // comparison before this one, but not this.
                EXPECT_EQ(idsAfter.at(name), ids.at(name)) << name << ": the same inode";
            }
        }
    }
}

namespace {

// The export of the example directory, and what a second text (the
// processor standing in) and the sysop's edits do to it.
struct Working {
    ProgramDirs d;
    const char* bin;
    // A constructor cannot use ASSERT, so a failed export is only recorded here and the test goes
    // on. After it the directory holds ORVANE.INI and its base, which the edits below are measured
    // against.
    explicit Working(const char* b) : bin(b) {
        copyExample(d.proc);
        auto r = d.runOn(bin, "EXPORT:");
        EXPECT_EQ(r.exitCode, 0) << r.output;
    }
    ProgramResult run(std::vector<std::string> args) { return d.run(bin, std::move(args)); }
    // The output comes back as printed, with its line end, which is why the tests compare with
    // "15\n". The exit code is not looked at.
    std::string get(const std::string& path) { return run({"GET:" + d.proc.path(), path}).output; }
    // The processor's own change, made through another INI file: exported,
    // edited, imported, as the processor's area manager would change its files.
    void processorEdits(const std::function<void(std::string&)>& edit) {
        // The second INI file lies in the working directory, so ORVANE.INI keeps the text of the
        // first export. To a later import the result looks like a change made by someone else.
        const std::string other = d.cwd.file("processor.ini");
        // A fresh export is taken each time, so the text already holds earlier changes to the
        // files, such as those of SET:, and importing it does not undo them.
        ASSERT_EQ(run({"QUIET", "EXPORT:" + d.proc.path(), "INI:" + other}).exitCode, 0);
        std::string text = d.cwd.readText("processor.ini");
        edit(text);
        d.cwd.write("processor.ini", text);
        auto r = run({"QUIET", "IMPORT:" + d.proc.path(), "INI:" + other});
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    // Only the text changes; nothing reaches the processor's files until the test runs an import.
    void sysopEdits(const std::function<void(std::string&)>& edit) {
        std::string text = d.proc.readText("ORVANE.INI");
        edit(text);
        d.proc.write("ORVANE.INI", text);
    }
};

// In the record that starts with `start`, the first line `from` becomes `to`.
std::function<void(std::string&)> inRecord(std::string start, std::string from, std::string to) {
    return [=](std::string& t) {
        // The line ends on both sides make it a match of whole lines: "Keep #=1" does not find
        // "Keep #=10". An ASSERT that fails in here leaves only this lambda, so the text stays
        // unedited and the test goes on to its own checks.
        std::size_t at = t.find("\r\n" + start + "\r\n");
        ASSERT_NE(at, std::string::npos) << start;
        // The search begins at the record but does not stop at its end, so `from` must be a line
        // the record really has. The line end after `start` also serves as the one before `from`,
        // so the very next line is found too.
        at = t.find("\r\n" + from + "\r\n", at);
        ASSERT_NE(at, std::string::npos) << from;
        t.replace(at + 2, from.size(), to);
    };
}
// Removes the record that starts with `start`, up to its empty line.
std::function<void(std::string&)> withoutRecord(std::string start) {
    return [=](std::string& t) {
        std::size_t at = t.find("\r\n" + start + "\r\n");
        ASSERT_NE(at, std::string::npos) << start;
        // The empty line goes as well. With the line end before the record at 100 and the one
        // before the empty line at 160, 160 + 2 - 100 = 62 characters are erased from 102 on, and
        // 164, the start of what follows, moves up.
        t.erase(at + 2, t.find("\r\n\r\n", at) + 2 - at);
    };
}

// Whole lines are compared, so a message that merely begins with the expected text does not count.
bool printed(const ProgramResult& r, const std::string& line) {
    const auto lines = linesOf(r.output);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

// Both sides change the same file but different areas: ARTWORK, FSX_NODE and NEWAREA after the
// export, NODEDIFF in the INI file. The import has to bring in the one and keep the others, and
// tell each one it kept.
TEST(LinuxWorkflow, ChangesMadeAfterTheExportAreKept) {
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        SCOPED_TRACE(bin);
        Working w(bin);
        // SET:, standing in for the processor, changes one area; the INI file
        // another; the processor adds an area and a downlink of a third.
        ASSERT_EQ(w.run({"SET:" + w.d.proc.path(), "File echo/ARTWORK/Keep #=15"}).exitCode, 0);
        // SET: has run before this, so the text exported here already has ARTWORK at 15. The
        // downlink is added by replacing one line with two, and 13 is the length of "[File echo]"
        // with its line end, which puts NEWAREA first in the section.
        w.processorEdits([](std::string& t) {
            inRecord("Tag=\"FSX_NODE\"", ";{Begin export systems}", ";{Begin export systems}\r\nExport System=2:280/7 ------")(t);
            t.insert(t.find("[File echo]\r\n") + 13, "Tag=\"NEWAREA\"\r\nDesc=\"Made by the area manager\"\r\n\r\n");
        });
        w.sysopEdits(inRecord("Tag=\"NODEDIFF\"", "Keep #=-1", "Keep #=30"));

        const std::vector<std::string> kept = {
            "kept: FAREAS.ORV [File echo] ARTWORK: Keep #: 10 -> 15 after the export",
            "kept: FAREAS.ORV [File echo] FSX_NODE: Export System 2:280/7 added after the export",
            "kept: FAREAS.ORV [File echo] NEWAREA: added after the export",
        };
        const Snapshot before = snapshot(w.d.proc);
        for (const char* dry : {"PLAN:", "CHECK:"}) {
            auto r = w.d.runOn(bin, dry);
            // 1 is the code of a refusal. The dry runs may end with another code to tell of
            // changes, so only the refusal is ruled out.
            EXPECT_NE(r.exitCode, 1) << r.output;
            for (const std::string& k : kept) EXPECT_TRUE(printed(r, k)) << dry << " " << k << "\n" << r.output;
            if (std::string(dry) == "PLAN:") {
                EXPECT_TRUE(printed(r, "FAREAS.ORV [File echo] NODEDIFF: Keep #: -1 -> 30")) << r.output;
            }
        }
        EXPECT_EQ(snapshot(w.d.proc), before);

        auto im = w.d.runOn(bin, "IMPORT:");
        EXPECT_EQ(im.exitCode, 0) << im.output;
        for (const std::string& k : kept) EXPECT_TRUE(printed(im, k)) << k << "\n" << im.output;
        EXPECT_EQ(w.get("File echo/ARTWORK/Keep #"), "15\n");
        EXPECT_EQ(w.get("File echo/NODEDIFF/Keep #"), "30\n");
        EXPECT_EQ(w.get("File echo/NEWAREA/Desc"), "\"Made by the area manager\"\n");
        // The space after the address matters: without it a downlink such as 2:280/70 would match
        // as well.
        EXPECT_NE(w.get("File echo/FSX_NODE").find("Export System=2:280/7 "), std::string::npos);

        // The same INI file imported again changes nothing more.
        auto again = w.d.runOn(bin, "IMPORT:");
        // The sysop never typed 15 for ARTWORK, so a second import that took the text at its word
        // would set the area back. It has to recognise the value as a later change once more.
        EXPECT_EQ(again.exitCode, 0) << again.output;
        EXPECT_NE(again.output.find("Import finished: no change, "), std::string::npos) << again.output;
        EXPECT_EQ(w.get("File echo/ARTWORK/Keep #"), "15\n");
    }
}

// Where both sides changed the same value, or one removed a record the other changed, there is no
// result that keeps both. All modes then end with 1, name the clash, and leave the files as they
// are.
TEST(LinuxWorkflow, ClashesAreRefusedWithNothingChanged) {
    struct Case {
        const char* what;
        std::function<void(Working&)> processor;
        std::function<void(std::string&)> sysop;
        std::string clash;
    } cases[] = {
        {"the same key, both sides",
         [](Working& w) { ASSERT_EQ(w.run({"SET:" + w.d.proc.path(), "File echo/ARTWORK/Keep #=15"}).exitCode, 0); },
         inRecord("Tag=\"ARTWORK\"", "Keep #=10", "Keep #=20"),
         "FAREAS.ORV [File echo] ARTWORK: Keep #: exported 10, now 15, in ORVANE.INI 20"},
        {"removed in the INI file, changed after the export",
         [](Working& w) { ASSERT_EQ(w.run({"SET:" + w.d.proc.path(), "File echo/ARTWORK/Keep #=15"}).exitCode, 0); },
         withoutRecord("Tag=\"ARTWORK\""), "FAREAS.ORV [File echo] ARTWORK: removed in ORVANE.INI, changed after the export"},
        {"removed after the export, changed in the INI file",
         [](Working& w) { w.processorEdits(withoutRecord("Tag=\"ARTWORK\"")); },
         inRecord("Tag=\"ARTWORK\"", "Keep #=10", "Keep #=20"),
         "FAREAS.ORV [File echo] ARTWORK: removed after the export, changed in ORVANE.INI"},
    };
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(bin) + ": " + c.what);
            Working w(bin);
            // The processor goes first and works through SET: or its own INI file, so the sysop's
            // edit is still only text in ORVANE.INI when the modes run.
            c.processor(w);
            w.sysopEdits(c.sysop);
            backdate(w.d.proc);
            const Snapshot before = snapshot(w.d.proc);
            // One directory serves all three modes, since none of them may change it. IMPORT:, the
            // one that could write, comes last.
            for (const char* mode : {"PLAN:", "CHECK:", "IMPORT:"}) {
                auto r = w.d.runOn(bin, mode);
                EXPECT_EQ(r.exitCode, 1) << mode << "\n" << r.output;
                EXPECT_TRUE(printed(r, c.clash)) << mode << "\n" << r.output;
                EXPECT_NE(r.output.find("Nothing was imported: ORVANE.INI and the files changed the same values"),
                          std::string::npos)
                    << r.output;
                // (The folder's time changes with the busy mark of IMPORT:.)
                EXPECT_EQ(snapshot(w.d.proc).files, before.files) << mode << ": nothing changed";
            }
        }
    }
}

// The base is what tells an old exported value from one the sysop wants. With it gone the 10 in
// the text counts as wanted and replaces the 15, and no "kept:" line is printed.
TEST(LinuxWorkflow, WithoutItsBaseAnImportIsAsItWas) {
    Working w(ZUTRA_BIN);
    ASSERT_EQ(w.run({"SET:" + w.d.proc.path(), "File echo/ARTWORK/Keep #=15"}).exitCode, 0);
    std::filesystem::remove(w.d.proc.file("ORVANE.INI.BASE"));
    auto im = w.d.runOn(ZUTRA_BIN, "IMPORT:");
    EXPECT_EQ(im.exitCode, 0) << im.output;
    EXPECT_EQ(im.output.find("kept: "), std::string::npos) << im.output;
    EXPECT_EQ(w.get("File echo/ARTWORK/Keep #"), "10\n") << "the INI file's value, as before";
}

namespace {

// The fingerprint a version 1 base holds: one chain through every 8-byte
// word of the file, then through its last bytes, then the length.
std::string version1Print(const Bytes& b) {
    // The arithmetic is on unsigned 64-bit numbers and wraps by definition. A file of 20 bytes
    // goes through two words, then four single bytes, then its length 20. An empty file skips both
    // loops and gives the start value itself, 9e3779b97f4a7c15.
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    std::size_t i = 0;
    for (; i + 8 <= b.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, b.data() + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    for (; i < b.size(); ++i) h = (h ^ b[i]) * 0x100000001B3ull;
    h ^= b.size();
    // Sixteen digits, filled up with zeros in front, and the closing null. The width has to be
    // fixed because the prints are compared as text.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

// The base of the export made into one that version 1 wrote: its first line
// and the fingerprints of the files as they are now.
void makeVersion1Base(const TempDir& proc) {
    // This must run while the files are still as exported. Called after a change it would record
    // the changed files as the exported ones, and the import could no longer tell the difference.
    const std::string base = proc.readText("ORVANE.INI.BASE");
    // The + 6 puts the cut behind the line "text". Only the head before it is taken apart and
    // joined again with bare line feeds; the text after it is copied as it is, so its own line
    // ends are not altered.
    const std::size_t textAt = base.find("\ntext\n") + 6;
    std::string head;
    for (const std::string& line : linesOf(base.substr(0, textAt))) {
        if (line == "ZUTRA base 2") {
            head += "ZUTRA base 1\n";
        } else if (line.starts_with("file ") && !line.ends_with(" -")) {
            // In "file FAREAS.ORV" and its print the last space is at 15, so 15 - 5 = 10
            // characters from 5 on are the name. Lines that end in " -" have no print to convert
            // and pass through unchanged.
            const std::string name = line.substr(5, line.rfind(' ') - 5);
            head += "file " + name + " " + version1Print(proc.read(name)) + "\n";
        } else {
            head += line + "\n";
        }
    }
    proc.write("ORVANE.INI.BASE", head + base.substr(textAt));
}

}  // namespace

namespace {

// The fingerprints ORVANE.INI.BASE holds are those of the files as they are.
void expectBaseFingerprintsOfTheFiles(const TempDir& proc) {
    std::vector<std::string> names, paths, hexes;
    for (const std::string& line : linesOf(proc.readText("ORVANE.INI.BASE"))) {
        // The exported text follows this line and must not be searched for lines that begin with
        // "file ".
        if (line == "text") break;
        if (!line.starts_with("file ")) continue;
        names.push_back(line.substr(5, line.rfind(' ') - 5));
        paths.push_back(proc.file(names.back()));
        hexes.push_back(line.substr(line.rfind(' ') + 1));
    }
    // Without this count a base that holds no fingerprints would pass, since the loop below would
    // have nothing to compare.
    ASSERT_EQ(names.size(), 20u);
    const auto prints = platform::fingerprintFiles(platform::realFileSystem(), paths, 1);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A file without a print keeps the "-" set here, the same sign the base uses for it.
        char hex[17] = "-";
        if (prints[i]) std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(*prints[i]));
        EXPECT_EQ(hexes[i], hex) << names[i];
    }
}

}  // namespace

// An import must still understand the older kind of base. With the files as exported it keeps
// nothing and brings in the edit; after SET: it must also notice the 15 and keep it. Either way it
// leaves a base of the new kind.
TEST(LinuxWorkflow, AVersion1BaseStillTellsWhetherTheFilesChanged) {
    for (bool processorChanged : {false, true}) {
        SCOPED_TRACE(processorChanged ? "files changed" : "files as exported");
        Working w(ZUTRA_BIN);
        // The conversion comes before SET:, so that the prints are those of the exported files and
        // no longer match once SET: has changed one.
        makeVersion1Base(w.d.proc);
        if (processorChanged) {
            ASSERT_EQ(w.run({"SET:" + w.d.proc.path(), "File echo/ARTWORK/Keep #=15"}).exitCode, 0);
        }
        w.sysopEdits(inRecord("Tag=\"NODEDIFF\"", "Keep #=-1", "Keep #=30"));
        auto im = w.d.runOn(ZUTRA_BIN, "IMPORT:");
        EXPECT_EQ(im.exitCode, 0) << im.output;
        EXPECT_EQ(printed(im, "kept: FAREAS.ORV [File echo] ARTWORK: Keep #: 10 -> 15 after the export"),
                  processorChanged)
            << im.output;
        EXPECT_EQ(w.get("File echo/ARTWORK/Keep #"), processorChanged ? "15\n" : "10\n");
        EXPECT_EQ(w.get("File echo/NODEDIFF/Keep #"), "30\n");
        // Written anew; after a merge without fingerprints (the files hold
        // more than the text), else with those of the files it imported.
        const std::string base = w.d.proc.readText("ORVANE.INI.BASE");
        EXPECT_TRUE(base.starts_with("ZUTRA base 2\n")) << base.substr(0, 200);
        EXPECT_EQ(base.find("\nfiles changed\n") != std::string::npos, processorChanged) << base.substr(0, 200);
        if (!processorChanged) expectBaseFingerprintsOfTheFiles(w.d.proc);
    }
}

// One record file and the setup file are edited, so the run has both files it rebuilds and files
// it leaves alone, and the prints of both kinds are checked against the files on disk.
TEST(LinuxWorkflow, AfterAnImportTheBaseHoldsTheFingerprintsOfTheFiles) {
    // The import keeps the fingerprints of what it wrote and of what it
    // left alone instead of reading the files again: they must be those of
    // the files as they then are, on one thread and on several.
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("ZUTRA_THREADS=") + threads);
        Working w(ZUTRA_BIN);
        ::setenv("ZUTRA_THREADS", threads, 1);
        w.sysopEdits(inRecord("Tag=\"NODEDIFF\"", "Keep #=-1", "Keep #=30"));
        w.sysopEdits([](std::string& t) {
            // The old value is not assumed: everything from the key to its line end is replaced.
            const std::size_t at = t.find("Days to keep on hold=");
            t.replace(at, t.find("\r\n", at) - at, "Days to keep on hold=9");
        });
        const Snapshot before = snapshot(w.d.proc);
        auto im = w.d.runOn(ZUTRA_BIN, "IMPORT:");
        ::unsetenv("ZUTRA_THREADS");
        // The variable is cleared before this ASSERT, because a failure returns from the test at
        // once and would leave it set for the tests that follow.
        ASSERT_EQ(im.exitCode, 0) << im.output;
        const Snapshot after = snapshot(w.d.proc);
        EXPECT_NE(after.files.at("FAREAS.ORV"), before.files.at("FAREAS.ORV")) << "rebuilt";
        EXPECT_NE(after.files.at("SETUP.ORV"), before.files.at("SETUP.ORV")) << "rebuilt";
        EXPECT_EQ(after.files.at("GRPFILE.ORV"), before.files.at("GRPFILE.ORV")) << "left alone";
        expectBaseFingerprintsOfTheFiles(w.d.proc);
    }
}

// Three exports over an existing INI file: one not edited, one with edits that were not imported,
// and one whose edits were. Only the second may leave a copy in ORVANE.BNI.
TEST(LinuxWorkflow, AnExportKeepsAnEditedIniFile) {
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        SCOPED_TRACE(bin);
        Working w(bin);
        // Unedited: replaced without a copy.
        auto plain = w.d.runOn(bin, "EXPORT:");
        EXPECT_EQ(plain.exitCode, 0) << plain.output;
        EXPECT_FALSE(w.d.proc.exists("ORVANE.BNI"));
        // Edited and not imported: kept beside it.
        w.sysopEdits(inRecord("Tag=\"ARTWORK\"", "Keep #=10", "Keep #=20"));
        const std::string edited = w.d.proc.readText("ORVANE.INI");
        auto over = w.d.runOn(bin, "EXPORT:");
        EXPECT_EQ(over.exitCode, 0) << over.output;
        EXPECT_TRUE(printed(over, w.d.proc.file("ORVANE.INI") + " held edits that were not imported; it is kept as " +
                                      w.d.proc.file("ORVANE.BNI") + "."))
            << over.output;
        // The copy must equal the edited text byte for byte, and the INI file itself must have
        // been written anew.
        EXPECT_EQ(w.d.proc.readText("ORVANE.BNI"), edited);
        EXPECT_NE(w.d.proc.readText("ORVANE.INI"), edited);
        // Edited and imported: the import made it the base again.
        w.sysopEdits(inRecord("Tag=\"ARTWORK\"", "Keep #=10", "Keep #=25"));
        ASSERT_EQ(w.d.runOn(bin, "IMPORT:").exitCode, 0);
        // The copy of the step before is removed first; otherwise the last check would find that
        // one.
        std::filesystem::remove(w.d.proc.file("ORVANE.BNI"));
        ASSERT_EQ(w.d.runOn(bin, "EXPORT:").exitCode, 0);
        EXPECT_FALSE(w.d.proc.exists("ORVANE.BNI"));
    }
}
