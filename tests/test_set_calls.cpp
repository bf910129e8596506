// SET: of one key runs the writer and the reader of that key's section at
// most twice each: the export that finds the line and the export that tells
// what the import made of it; the import asked on a workbench and the real
// one. More would mean an import inside an export, or a second pass over a
// record file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "fixture.hpp"
#include "setup/section.hpp"
#include "engine/catalogue.hpp"
#include "shell/script.hpp"

using namespace fixture;

namespace {

class CountingCalls final : public setup::SectionCalls {
public:
    void exported(const setup::Section& s) override { ++writes[&s]; }
    void imported(const setup::Section& s) override { ++reads[&s]; }
    std::map<const setup::Section*, int> writes, reads;
};

}  // namespace

TEST(SetCalls, OneKeyRunsItsWriterAndReaderAtMostTwice) {
    struct Case {
        std::string assignment;
        std::string section;
        std::string changed;  // the change line SET: prints; empty: none
        int writes = 2;       // the most runs of the section's writer
    } cases[] = {
        {"Global options/Days to keep on hold=21", "Global options", "Days to keep on hold: 14 -> 21"},
        {"File echo/ARTWORK/Keep #=15", "File echo", "Keep #: "},
        {"Hatch/NODEDIFF/Days=SMT----", "Hatch", "Days: "},
        // A record's value as given already: the record found through the
        // index and asked of the import, and no pass over the file.
        {"File echo/ARTWORK/Keep #=10", "File echo", "", 1},
    };
    for (const auto& c : cases) {
        TempDir proc, here;
        for (const auto& e : std::filesystem::directory_iterator(ZUTRA_EXAMPLE)) {
            std::ifstream in(e.path(), std::ios::binary);
            proc.write(e.path().filename().string(), Bytes(std::istreambuf_iterator<char>(in), {}));
        }
        platform::RecordingConsole con, out;
        ini::Log log(platform::realFileSystem(), here.file("ZUTRA.LOG"));
        setup::RunState s(platform::realFileSystem(), con, log);
        s.mode = setup::RunMode::Import;
        s.dir = proc.path();
        auto bytes = proc.read("SETUP.ORV");
        std::copy(bytes.begin(), bytes.end(), s.setup.bytes.begin());
        auto head = proc.read("FILEAREA.ORV");
        std::copy_n(head.begin(), std::min(head.size(), s.areaHead.size()), s.areaHead.begin());
        CountingCalls calls;
        s.sectionCalls = &calls;

        EXPECT_EQ(shell::setValues(s, out, {c.assignment}), 0) << c.assignment << "\n" << con.messages;
        if (c.changed.empty()) EXPECT_EQ(out.messages, "") << c.assignment;
        else EXPECT_NE(out.messages.find(c.changed), std::string::npos) << c.assignment << ": " << out.messages;
        const setup::Section* sec = engine::findSection(c.section);
        ASSERT_NE(sec, nullptr) << c.section;
        EXPECT_GE(calls.writes[sec], 1) << c.assignment;
        EXPECT_LE(calls.writes[sec], c.writes) << c.assignment;
        EXPECT_GE(calls.reads[sec], 1) << c.assignment;
        EXPECT_LE(calls.reads[sec], 2) << c.assignment;
        // Sections no path names are neither read nor rebuilt.
        for (const auto& [other, n] : calls.reads)
            EXPECT_TRUE(other == sec || n == 0) << c.assignment << " read [" << other->name << "]";
    }
}
