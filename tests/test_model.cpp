// The model of an exported text: record sections split at the key their
// record file names (every record of the example's export, one block each,
// as many as its index holds), values as the reader takes them, edits, and
// the one comparison of values that PLAN: and SET: share.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fixture.hpp"
#include "records/framework.hpp"
#include "shell/drivers.hpp"
#include "engine/model.hpp"

using namespace fixture;
using namespace engine::model;

TEST(Model, SplitsEveryRecordSectionAtItsStartKey) {
    TempDir proc, here;
    for (const auto& e : std::filesystem::directory_iterator(ZUTRA_EXAMPLE)) {
        std::ifstream in(e.path(), std::ios::binary);
        proc.write(e.path().filename().string(), Bytes(std::istreambuf_iterator<char>(in), {}));
    }
    platform::RecordingConsole con;
    ini::Log log(platform::realFileSystem(), here.file("ZUTRA.LOG"));
    setup::RunState s(platform::realFileSystem(), con, log);
    s.mode = setup::RunMode::Export;
    s.dir = proc.path();
    auto bytes = proc.read("SETUP.ORV");
    std::copy(bytes.begin(), bytes.end(), s.setup.bytes.begin());
    auto head = proc.read("FILEAREA.ORV");
    std::copy_n(head.begin(), std::min(head.size(), s.areaHead.size()), s.areaHead.begin());
    ASSERT_TRUE(engine::exportDriver(s, engine::kAllCategories, here.file("ORVANE.INI")));
    const Model m(here.readText("ORVANE.INI"));

    for (const records::RecordFile* f : records::recordFiles()) {
        const Section* sec = m.section(f->section);
        ASSERT_NE(sec, nullptr) << f->section;
        EXPECT_EQ(sec->file, f);
        EXPECT_TRUE(sec->lines.empty()) << f->section << ": a key line outside every record";
        const std::size_t entries = proc.read(std::string(f->name) + ".IDX").size() / f->entrySize;
        EXPECT_EQ(sec->records.size(), entries) << f->section;
        for (const Record& r : sec->records) {
            ASSERT_FALSE(r.lines.empty());
            const std::string& first = r.lines.front().key;
            EXPECT_TRUE(first == f->startKey || first == f->alsoStartKey) << f->section << ": " << first;
            // One start line per record: the blocks hold no other.
            for (std::size_t i = 1; i < r.lines.size(); ++i)
                EXPECT_NE(r.lines[i].key, f->startKey) << f->section << " record " << r.start;
            EXPECT_EQ(m.slice(r.begin, r.end).substr(0, first.size()), first);
        }
    }
    // A setup section: every key line is its own.
    const Section* global = m.section("global OPTIONS");
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->file, nullptr);
    EXPECT_TRUE(global->records.empty());
    EXPECT_FALSE(global->lines.empty());
}

TEST(Model, ValuesAsTheReaderTakesThemAndEdits) {
    const Model m("[Hatch]\r\nName=\"ALPHA\"\r\nDays   =  SMT----\r\n; comment\r\n\r\nName=\"BETA\"\r\n"
                  "Extra=01\r\n[Global options]\r\nAka  3=2:280/1\r\n");
    const Section* hatch = m.section("hatch");
    ASSERT_NE(hatch, nullptr);
    ASSERT_EQ(hatch->records.size(), 2u);
    EXPECT_EQ(hatch->records[0].start, "ALPHA");
    EXPECT_EQ(hatch->records[1].start, "BETA");
    const Line& days = hatch->records[0].lines[1];
    EXPECT_EQ(days.key, "Days");
    EXPECT_EQ(m.value(days), "SMT----");
    EXPECT_EQ(days.number, 3u);
    // The record's block runs to the next record, comment and empty line included.
    EXPECT_EQ(m.slice(hatch->records[0].begin, hatch->records[0].end),
              "Name=\"ALPHA\"\r\nDays   =  SMT----\r\n; comment\r\n\r\n");
    const Line& aka = m.section("Global options")->lines.front();
    EXPECT_EQ(aka.key, "Aka  3");
    EXPECT_EQ(aka.readKey, "Aka");
    EXPECT_EQ(aka.readNumber, "3");
    EXPECT_EQ(m.edited({{&days, "-------"}, {&aka, "1:1/1"}}),
              "[Hatch]\r\nName=\"ALPHA\"\r\nDays   =  -------\r\n; comment\r\n\r\nName=\"BETA\"\r\n"
              "Extra=01\r\n[Global options]\r\nAka  3=1:1/1\r\n");
}

TEST(Model, CompareValuesNamesRepeatedKeysOverBothSides) {
    struct Case {
        Values a, b;
        InOrderOf order;
        std::vector<std::string> want;  // "key: before -> after", "-" for no line
    } cases[] = {
        {{{"Tag", "A"}, {"Max", "1"}}, {{"Tag", "A"}, {"Max", "2"}}, InOrderOf::After, {"Max: 1 -> 2"}},
        {{{"Tag", "A"}}, {{"Tag", "A"}}, InOrderOf::After, {}},
        // Three "Extra" lines against four: each is told by its place of four.
        {{{"Extra", "1"}, {"Extra", "2"}, {"Extra", "3"}},
         {{"Extra", "1"}, {"Extra", "9"}, {"Extra", "3"}, {"Extra", "4"}},
         InOrderOf::After,
         {"Extra (2 of 4): 2 -> 9", "Extra (4 of 4): - -> 4"}},
        // A line only the old side has comes after the new side's lines, or
        // in its place when the old side gives the order.
        {{{"Gone", "x"}, {"Max", "1"}}, {{"Max", "2"}}, InOrderOf::After, {"Max: 1 -> 2", "Gone: x -> -"}},
        {{{"Gone", "x"}, {"Max", "1"}}, {{"Max", "2"}}, InOrderOf::Before, {"Gone: x -> -", "Max: 1 -> 2"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const ValueChange& v : compareValues(c.a, c.b, c.order))
            got.push_back(v.key + ": " + v.before.value_or("-") + " -> " + v.after.value_or("-"));
        EXPECT_EQ(got, c.want);
    }
}

// An export made with the writer's marks names its records as the log
// names them (a group by its name), where a mark stands at a record's
// first line; other records keep their start value.
TEST(Model, MarksNameTheRecordsTheyStandAt) {
    const std::string text = "[Group]\r\nGroup=2\r\nName=\"Anyone's\"\r\n\r\nGroup=5\r\n\r\nGroup=7\r\n";
    const std::size_t second = text.find("Group=5"), third = text.find("Group=7");
    const std::vector<ini::IniWriter::Mark> marks = {
        {text.find("Group=2"), "Anyone's"}, {second + 3, "astray"}, {third, "Seven"}};
    const Model m(text, &marks);
    const Section* g = m.section("Group");
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->records.size(), 3u);
    EXPECT_EQ(g->records[0].name, "Anyone's");
    EXPECT_EQ(g->records[1].name, "5");
    EXPECT_EQ(g->records[2].name, "Seven");
    EXPECT_EQ(g->records[2].start, "7");
}

// A record section handed on in pieces of any size is split where the
// model splits it whole: the same records, the same blocks, the head before
// the first; a line that only begins like a record-start key ("Tags=", a
// comment, a longer key) starts none, and a last line without its line end
// is a line too.
TEST(Model, RecordPiecesSplitAsTheWholeText) {
    const records::RecordFile* f = recordFileOf("File echo");
    ASSERT_NE(f, nullptr);
    const std::string text = "[File echo]\r\n"
                             ";Tag=\"NOT\"\r\n"
                             "Tag=\"ALPHA\"\r\n"
                             "Tags=1\r\n"
                             "Tag name=2\r\n"
                             "Desc=\"Tag=\\\"NOT\\\"\"\r\n"
                             "\r\n"
                             "  tag  =  \"beta\"\r\n"
                             "Keep #=5\r\n"
                             "TAG=GAMMA";
    const Model whole(text);
    const Section& sec = whole.sections().front();
    ASSERT_EQ(sec.records.size(), 3u);
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}, text.size()}) {
        SCOPED_TRACE(piece);
        std::string head;
        std::vector<std::pair<std::string, std::string>> got;  // start, block
        std::vector<std::string> blocks;
        RecordPieces pieces(*f, {.head = [&](std::string_view t) { head += t; },
                                 .record =
                                     [&](const Model& m, std::size_t) {
                                         ASSERT_EQ(m.sections().size(), 1u);
                                         ASSERT_EQ(m.sections().front().records.size(), 1u);
                                         const Record& r = m.sections().front().records.front();
                                         got.emplace_back(r.start, std::string(m.slice(r.begin, r.end)));
                                     },
                                 .block = {}});
        RecordPieces raw(*f, {.head = {}, .record = {}, .block = [&](std::string_view b, std::size_t) {
                                  blocks.emplace_back(b);
                              }});
        for (std::size_t at = 0; at < text.size(); at += piece) {
            pieces.write(text.data() + at, std::min(piece, text.size() - at));
            raw.write(text.data() + at, std::min(piece, text.size() - at));
        }
        pieces.finish();
        raw.finish();
        EXPECT_EQ(head, std::string(whole.slice(sec.begin, sec.records.front().begin)));
        ASSERT_EQ(got.size(), sec.records.size());
        ASSERT_EQ(blocks.size(), sec.records.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].first, sec.records[i].start);
            EXPECT_EQ(got[i].second, whole.slice(sec.records[i].begin, sec.records[i].end));
            EXPECT_EQ(blocks[i], got[i].second);
            EXPECT_EQ(startOf(blocks[i]), sec.records[i].start);
        }
    }
}
