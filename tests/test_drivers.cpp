// The export and import drivers and the setup write-back, in-process.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <tuple>

#include "fixture.hpp"
#include "ini/codecs.hpp"
#include "engine/catalogue.hpp"
#include "engine/directory.hpp"
#include "shell/drivers.hpp"

using fixture::crlf;
using fixture::SetupBuilder;
using fixture::TempDir;

namespace {

// The record the driver tests start from, in memory and in SETUP.ORV.
const fixture::Bytes kSetup = SetupBuilder().address(0, "2:280/1").bytes();

// Written with plain line feeds; the tests pass it through crlf() before comparing. The empty line
// at the end belongs to the header block, so a category's comment line follows it directly.
const std::string kInfo =
    "[ORVANE.INI INFO]\n"
    "Version=5.00 build 20\n"
    "Comment=Designed for use with Orvane 5.00 build 20\n"
    "Orvane version=5.00 build 20\n"
    "BBS type=RemoteAccess 1.11\n"
    "\n";

}  // namespace

// Bit 3 selects the hatch category alone. No hatch records are saved here, so the expected text is
// the information header, the padded label as a comment line and an empty [Hatch] section.
TEST(ExportDriver, OneCategory) {
    fixture::ToolRun run(kSetup);
    run.saveSetup();
    ASSERT_TRUE(run.exportIni(1u << 3));
    EXPECT_EQ(run.dir.readText("ORVANE.INI"), crlf(kInfo + ";[Hatch configuration             ]\n[Hatch]\n"));
}

// Bit 31 makes the selection non-zero without naming a category. The driver must tell that from a
// real selection: the result is neither failed nor written, its size is zero, and no file holding
// just the header appears.
TEST(ExportDriver, NothingSelectedCreatesNoFile) {
    fixture::ToolRun run(kSetup);
    run.saveSetup();
    const engine::ExportResult r = engine::exportDriver(run.state, 1u << 31, run.iniPath());  // only the "all" marker
    EXPECT_FALSE(r.failed());
    EXPECT_FALSE(r.written);
    EXPECT_EQ(r.bytes, 0u);
    EXPECT_FALSE(run.dir.exists("ORVANE.INI"));
}

// The result of an export says that the file was written and its size, as
// the result line tells them (with UTF8, the bytes of the file, not of the text).
TEST(ExportDriver, TheResultCountsTheBytesOfTheFile) {
    for (bool utf8 : {false, true}) {
        // The literal is split after \x81 because a hex escape takes in each hex digit that
        // follows, and the "be" of "ber" would join it. With UTF8 the byte 81h becomes the two
        // bytes C3 BC, so a size counted before conversion would come out too small.
        fixture::ToolRun run(SetupBuilder().address(0, "2:280/1").origin(1, "\x81" "ber alles").bytes());
        run.saveSetup();
        run.state.utf8 = utf8;
        const engine::ExportResult r = engine::exportDriver(run.state, engine::kAllCategories, run.iniPath());
        EXPECT_TRUE(r.written) << utf8;
        EXPECT_EQ(r.bytes, run.dir.read("ORVANE.INI").size()) << utf8;
        // The result line must carry the same number as r.bytes, which was just compared with the
        // real file, so the message is tied to the size on disk as well.
        EXPECT_EQ(engine::exportResult(r, run.iniPath()),
                  "Export finished: " + run.iniPath() + ", " + std::to_string(r.bytes) + " bytes");
    }
}

TEST(ExportDriver, CategoriesInBitOrder) {
    fixture::ToolRun run(kSetup);
    run.saveSetup();
    ASSERT_TRUE(run.exportIni(engine::kAllCategories));
    std::string text = run.dir.readText("ORVANE.INI");
    // The end of the last label found. Each search starts there, so a label that was written too
    // early is not found again and the test fails; finding all of them proves their order and not
    // just their presence.
    std::size_t at = 0;
    for (const auto& c : engine::categories()) {
        std::string line = crlf(";[" + std::string(c.label) + "]\n");
        std::size_t p = text.find(line, at);
        ASSERT_NE(p, std::string::npos) << c.label;
        at = p + line.size();
    }
    // Offset 0 means that nothing, not even a byte-order mark or an empty line, comes before the
    // information header.
    EXPECT_EQ(text.find(crlf(kInfo)), 0u);
    EXPECT_LT(text.find("[Network addresses]"), text.find(";[FileFind areas"));
}

// Each pass makes one step of replacing the file fail. Whichever step it is, the user's edited
// file must survive, which requires that the export is built beside it and takes its place at the
// very end.
TEST(ExportDriver, FailedExportKeepsTheOldFile) {
    for (const char* op : {"create", "write", "finish", "commit"}) {
        fixture::FaultyFs fs(op, 1);
        fixture::ToolRun run(fs, kSetup);
        run.saveSetup();
        run.dir.write("ORVANE.INI", "my edited file\r\n");
        const engine::ExportResult r = engine::exportDriver(run.state, engine::kAllCategories, run.iniPath());
        EXPECT_TRUE(r.failed()) << op;
        // A failure to create is reported as its own kind; a failure to write, finish or commit
        // all count as NotWritten, because by then a file had been started.
        EXPECT_EQ(r.failure, std::string_view(op) == "create" ? engine::ExportResult::Failure::NotCreated
                                                              : engine::ExportResult::Failure::NotWritten)
            << op;
        EXPECT_FALSE(r.written) << op;
        EXPECT_EQ(run.dir.readText("ORVANE.INI"), "my edited file\r\n") << op;
        auto names = run.dir.list();
        // Sorted so that the comparison does not depend on the order in which the directory lists
        // its entries. The exact list also catches a leftover temporary under whatever name it
        // has.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"ORVANE.INI", "SETUP.ORV"}))
            << op << ": no temporary is left";
        EXPECT_NE(run.console.messages.find(run.iniPath()), std::string::npos) << op;
    }
}

// [Hatch] holds nothing that belongs to the setup record, so setupChanged stays false and the
// write-back has nothing to do: the import succeeds without making a temporary or a backup.
TEST(ImportDriver, NoSetupSectionLeavesSetupUntouched) {
    fixture::ToolRun run(kSetup);
    run.saveSetup();
    run.dir.write("ORVANE.INI", "[Hatch]\r\nName=x\r\n");
    auto before = run.dir.read("SETUP.ORV");
    ASSERT_TRUE(engine::importDriver(run.state, run.iniPath()));
    EXPECT_FALSE(run.state.setupChanged);
    EXPECT_EQ(run.dir.read("SETUP.ORV"), before);
    EXPECT_FALSE(run.dir.exists("SETUP.TMP"));
    EXPECT_FALSE(run.dir.exists("SETUP.BRV"));
}

TEST(ImportDriver, WritesBackWithBackupEachTime) {
    fixture::ToolRun run(kSetup);
    run.saveSetup();
    auto original = run.dir.read("SETUP.ORV");
    run.dir.write("ORVANE.INI", "[Origin lines]\r\nOrigin 1=\"one\"\r\n");
    ASSERT_TRUE(engine::importDriver(run.state, run.iniPath()));
    EXPECT_EQ(run.dir.read("SETUP.BRV"), original);
    // Kept because the second import must back up this state and not the original one.
    auto first = run.dir.read("SETUP.ORV");
    // An origin line is stored with its length in front, so the first byte of the field is 3 for
    // "one" and, after the second import, 6 for "second".
    EXPECT_EQ(first[setup::off::kOriginLines], 3);
    EXPECT_FALSE(run.dir.exists("SETUP.TMP"));

    // The same run imports again: the second backup replaces the first.
    run.dir.write("ORVANE.INI", "[Origin lines]\r\nOrigin 1=\"second\"\r\n");
    ASSERT_TRUE(engine::importDriver(run.state, run.iniPath()));
    EXPECT_EQ(run.dir.read("SETUP.BRV"), first);
    EXPECT_EQ(run.dir.read("SETUP.ORV")[setup::off::kOriginLines], 6);
}

// The match names 2:999/9, while the one address given is 2:280/1. That blocks the setup record as
// a whole: the new origin line, valid in itself, is not written either, and the log names first
// the section at fault and then the main configuration. The import as such still counts as
// successful.
TEST(ImportDriver, BlockedWriteBackIsLogged) {
    fixture::ToolRun run(kSetup);
    run.saveSetup();
    auto before = run.dir.read("SETUP.ORV");
    run.dir.write("ORVANE.INI",
                  "[Network addresses]\r\nMain=2:280/1\r\n"
                  "[AKA matching]\r\nAka Match 1=2:280 2:999/9\r\n"
                  "[Origin lines]\r\nOrigin 1=\"changed\"\r\n");
    ASSERT_TRUE(engine::importDriver(run.state, run.iniPath()));
    EXPECT_TRUE(run.state.setupBlocked);
    EXPECT_EQ(run.dir.read("SETUP.ORV"), before);
    EXPECT_EQ(fixture::logEntries(run.dir.readText("ZUTRA.LOG")), crlf("SERIOUS ERROR: Record not written! -> AKA matching\n"
                                  "SERIOUS ERROR: Record not written! -> Main configuration              \n"));
}

TEST(ImportDriver, MissingFileIsAFailure) {
    fixture::ToolRun run(kSetup);
    run.saveSetup();
    // No ORVANE.INI was written before this call, so opening it fails; nothing may be reported as
    // rebuilt, and the console must name the path.
    const engine::ImportResult r = engine::importDriver(run.state, run.iniPath());
    EXPECT_EQ(r.failure, engine::ImportResult::Failure::NotOpened);
    EXPECT_TRUE(r.rebuilt.empty());
    EXPECT_NE(run.console.messages.find("Could not open " + run.iniPath()), std::string::npos);
}

TEST(SetupWriteBack, EveryFailureKeepsSetupAsItWas) {
    for (const char* op : {"create", "write", "finish", "duplicate", "commit"}) {
        fixture::FaultyFs fs(op, 1);
        fixture::ToolRun run(fs, kSetup);
        run.saveSetup();
        auto before = run.dir.read("SETUP.ORV");
        // Marked by hand, since no import runs here to set the flag.
        run.state.setupChanged = true;
        // The record in memory must differ from the file; otherwise the later comparison with the
        // old bytes would pass even if the file had been replaced. Flipping all eight bits changes
        // the byte whatever it held, for example 00h to FFh.
        run.state.setup.bytes[100] ^= 0xFF;
        const engine::CommitResult r = engine::writeBackSetup(run.state);
        EXPECT_TRUE(r.failed) << op;
        EXPECT_TRUE(r.rebuilt.empty()) << op;
        EXPECT_EQ(run.dir.read("SETUP.ORV"), before) << op;
        EXPECT_FALSE(run.dir.exists("SETUP.TMP")) << op;
        EXPECT_EQ(fixture::logEntries(run.dir.readText("ZUTRA.LOG")),
                  crlf("SERIOUS ERROR: Record not written! -> Main configuration              \n"))
            << op;
        // Guards the test itself: a step that the write-back never calls could not fail, and the
        // pass would prove nothing about it.
        EXPECT_GT(fs.calls(op), 0) << op << " was never reached";
    }
}

// Both sections set the same field, and the one read last wins. The file puts [Request processor]
// first, so a reader that followed the file's order would end with "From filenames".
TEST(ImportDriver, RequestProcessorAliasWinsOverFilenames) {
    fixture::ToolRun run(kSetup);
    run.saveSetup();
    run.dir.write("ORVANE.INI",
                  "[Request processor]\r\nUnlisted Alias=\"From requests\"\r\n"
                  "[Filenames]\r\nAlias=\"From filenames\"\r\n");
    ASSERT_TRUE(engine::importDriver(run.state, run.iniPath()));
    EXPECT_EQ(ini::lpsText(run.state.setup.at(setup::off::kAlias), 60), "From requests")
        << "[Filenames] is read before [Request processor], whatever the file's order";
}

namespace {

// Scratch files in memory; the one made n-th fails every write.
class MemoryScratch final : public platform::ScratchFile {
public:
    explicit MemoryScratch(bool fails) : fails_(fails) {}
    // A failing file refuses before it stores anything, so no part of the data is kept.
    bool write(const void* data, std::size_t n) override {
        if (fails_) return false;
        bytes_.append(static_cast<const char*>(data), n);
        return true;
    }
    // Reads past the end are cut short: with 10 bytes stored, asking for 5 at offset 8 gives 2.
    // The offset is tested first, because the subtraction below would wrap around for an offset
    // beyond the end.
    long readAt(std::uint64_t offset, void* buf, std::size_t n) override {
        if (offset >= bytes_.size()) return 0;
        n = std::min<std::size_t>(n, bytes_.size() - static_cast<std::size_t>(offset));
        std::memcpy(buf, bytes_.data() + offset, n);
        return static_cast<long>(n);
    }
    // The export passes this text on to the user; the test of a category that cannot be kept aside
    // looks for it in the diagnostics.
    std::string error() const override { return fails_ ? "No space left on device" : ""; }

private:
    bool fails_;
    std::string bytes_;
};

class ScratchInMemory final : public platform::ForwardingFs {
public:
    ScratchInMemory(platform::FileSystem& base, int failing) : ForwardingFs(base), failing_(failing) {}
    std::unique_ptr<platform::ScratchFile> scratch(const std::string&) override {
        // Counting starts at 1, so a failing_ of 0 matches no file and all of them work, while 3
        // spoils the third one made.
        return std::make_unique<MemoryScratch>(++made == failing_);
    }
    // Public so that a test can read how many scratch files an export asked for.
    int made = 0;

private:
    int failing_;
};

}  // namespace

TEST(ExportDriver, SeveralThreadsWriteAndSayWhatOneDoes) {
    // The export of every category, with a hatch entry and a node, and of
    // three categories apart; with several threads, each category but the
    // first is kept aside in a scratch file of its own until its turn.
    auto exportWith = [](unsigned threads, std::uint32_t selection, int* scratches) {
        ScratchInMemory fs(platform::realFileSystem(), 0);
        fixture::ToolRun run(fs, kSetup);
        run.saveSetup();
        fixture::RecordBuilder hatch(fixture::kHatchLayout, 242);
        hatch.add().set("Name", "ALPHA");
        hatch.writeTo(run.dir, "HATCH", fixture::hatchIndex(hatch, {0}));
        run.state.threads = threads;
        std::vector<int> done;
        // EXPECT and not ASSERT, because the lambda returns a value and a fatal assertion can
        // stand only in a function returning void. The callback records the bits as they are
        // finished, so the order of progress is compared too.
        EXPECT_TRUE(engine::exportDriver(run.state, selection, run.iniPath(), [&](int bit) { done.push_back(bit); }));
        *scratches = fs.made;
        // What the user can notice: the file, the status lines, the messages and the order of
        // progress. All four must be equal whatever the number of threads.
        return std::make_tuple(run.dir.readText("ORVANE.INI"), run.console.statuses, run.console.messages, done);
    };
    for (std::uint32_t selection : {engine::kAllCategories, (1u << 1) | (1u << 3) | (1u << 10)}) {
        int one = 0, many = 0;
        const auto alone = exportWith(1, selection, &one);
        EXPECT_EQ(exportWith(4, selection, &many), alone) << selection;
        EXPECT_EQ(one, 0);
        // Proves that the threaded path was really taken. Bits 1, 3 and 10 are three categories,
        // so two scratch files; the mask leaves out bits that name no category.
        EXPECT_EQ(many, std::popcount(selection & engine::kAllCategories) - 1) << selection;
    }
}

TEST(ExportDriver, ACategoryThatCannotBeKeptAsideLeavesTheFileAsItWas) {
    // The third scratch file fails while other categories are already on their way, so the driver
    // has to give up an export that is partly done.
    ScratchInMemory fs(platform::realFileSystem(), 3);
    fixture::ToolRun run(fs, kSetup);
    run.saveSetup();
    run.dir.write("ORVANE.INI", "my edited file\r\n");
    run.state.threads = 3;
    const engine::ExportResult r = engine::exportDriver(run.state, engine::kAllCategories, run.iniPath());
    EXPECT_EQ(r.failure, engine::ExportResult::Failure::NotWritten);
    EXPECT_EQ(run.dir.readText("ORVANE.INI"), "my edited file\r\n");
    auto names = run.dir.list();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ORVANE.INI", "SETUP.ORV"})) << "no temporary is left";
    // The reason comes from MemoryScratch::error(), which shows that the failure of a scratch file
    // is reported under the name of the file the user asked for.
    EXPECT_NE(run.console.diagnostics.find("Could not write " + run.iniPath() +
                                           ": No space left on device; the file is left as it was."),
              std::string::npos)
        << run.console.diagnostics;
}

// What loading SETUP.ORV finds, which the start of a run tells: a file that
// is there but cannot be read says why; a longer file gives its whole length.
TEST(SetupLoad, TellsWhatIsWrongWithTheFile) {
    using Outcome = engine::SetupLoad::Outcome;
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> make;
        Outcome outcome;
        // True where a reason must be given. A missing file and a folder in its place share the
        // outcome Missing, and this alone tells them apart.
        bool why;
        // Non-zero just for a file of the wrong size, where it is the length on disk: 100 for the
        // short one, and 5000 more than a setup record for the long one, not the length at which
        // reading could have stopped.
        std::uint64_t length;
    } cases[] = {
        {"missing", [](const TempDir&) {}, Outcome::Missing, false, 0},
        {"a folder", [](const TempDir& d) { ASSERT_EQ(::mkdir(d.file("SETUP.ORV").c_str(), 0700), 0); },
         Outcome::Missing, true, 0},
        {"short", [](const TempDir& d) { d.write("SETUP.ORV", fixture::Bytes(100, 0)); }, Outcome::WrongSize, false,
         100},
        {"long", [](const TempDir& d) { d.write("SETUP.ORV", fixture::Bytes(setup::kSetupSize + 5000, 0)); },
         Outcome::WrongSize, false, setup::kSetupSize + 5000},
        {"another version", [](const TempDir& d) { SetupBuilder().version(4, 20).writeTo(d); },
         Outcome::WrongVersion, false, 0},
        {"another build", [](const TempDir& d) { SetupBuilder().version(5, 21).writeTo(d); }, Outcome::WrongVersion,
         false, 0},
        {"this version", [](const TempDir& d) { SetupBuilder().address(0, "2:280/1").writeTo(d); }, Outcome::Loaded,
         false, 0},
    };
    for (const Case& c : cases) {
        fixture::ToolRun run;
        c.make(run.dir);
        const engine::SetupLoad got = engine::loadSetup(run.state);
        EXPECT_EQ(got.outcome, c.outcome) << c.name;
        EXPECT_EQ(!got.why.empty(), c.why) << c.name << ": " << got.why;
        EXPECT_EQ(got.length, c.length) << c.name;
        // A record of another version or build is refused as an outcome, yet its bytes are still
        // in the state, the same as in the file.
        if (c.outcome == Outcome::Loaded || c.outcome == Outcome::WrongVersion) {
            EXPECT_EQ(fixture::Bytes(run.state.setup.bytes.begin(), run.state.setup.bytes.end()),
                      run.dir.read("SETUP.ORV"))
                << c.name;
        }
    }
}
