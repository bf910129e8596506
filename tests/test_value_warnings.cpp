// A value is stored as typed, or the import names it: every codec's judge,
// on the spellings an export writes, the equivalent spellings the import
// takes, and each kind of value it does not keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/catalogue.hpp"
#include "fixture.hpp"
#include "ini/fields.hpp"
#include "records/framework.hpp"
#include "records/sections.hpp"
#include "setup/section.hpp"
#include "setup/sections.hpp"

using namespace ini;

namespace {

constexpr Label kStyles[] = {{0, "FrontDoor"}, {1, "D'Bridge"}, {2, "RemoteAccess"}, {4, "BinkleyTerm"}};

// A made-up record with one field of every kind.
constexpr Field kTable[] = {
    {.key = "Log style", .offset = 0, .codec = Codec::Enum, .labels = kStyles},
    {.key = "Days to keep on hold", .offset = 2, .codec = Codec::Unsigned, .width = 2, .clamp = true,
     .clampOn = ClampOn::Low16, .lo = 0, .hi = 365},
    {.key = "UTC offset", .offset = 4, .codec = Codec::Signed, .width = 2, .clamp = true,
     .clampOn = ClampOn::Low16, .lo = -12, .hi = 12},
    {.key = "Counter", .offset = 6, .codec = Codec::Unsigned, .width = 4},
    {.key = "Wait", .offset = 10, .codec = Codec::Unsigned, .width = 1, .clamp = true, .lo = 5, .hi = 60,
     .zeroStays = true},
    {.key = "Keep original file date", .offset = 11, .codec = Codec::YesNo},
    {.key = "Debug", .offset = 12, .codec = Codec::Bit, .width = 4, .mask = 0x80000000u},
    {.key = "SysOp", .offset = 16, .codec = Codec::String, .width = 30},
    {.key = "Path", .offset = 48, .codec = Codec::String, .width = 20, .upper = true},
    {.key = "Blob", .offset = 70, .codec = Codec::Hex, .width = 3},
    {.key = "Cost", .offset = 74, .codec = Codec::Real, .width = 6, .clamp = true, .lo = 0, .hi = 1000},
    {.key = "LongDesc character", .offset = 80, .codec = Codec::Char},
    {.key = "Route via", .offset = 82, .codec = Codec::Address, .width = 8},
    {.key = "Groups", .offset = 90, .codec = Codec::NumberSet, .width = 32},
    {.key = "Convert", .offset = 122, .codec = Codec::Enum},  // labelled from elsewhere
    {.key = "Origin", .offset = 123, .codec = Codec::String, .width = 10, .slots = 3, .stride = 11},
    {.key = "Offset", .offset = 160, .codec = Codec::Signed, .width = 2},
};

// The warnings of reading `text` with the table, as "LINE: TEXT".
std::vector<std::string> warningsOf(const std::string& text) {
    fixture::TempDir dir;
    fixture::StringFile in{text};
    IniReader r(in, nullptr);
    Log log(platform::realFileSystem(), dir.file("ZUTRA.LOG"));
    std::array<std::uint8_t, 256> rec{};
    FieldReader fr(kTable, log);
    for (r.next(); !r.atHeader(); r.next()) {
        if (const Field* f = fr.find(r)) fr.store(*f, r, rec.data());
        else log.badKey(r);
    }
    std::vector<std::string> out;
    for (const ValueWarning& w : log.warnings().inFileOrder()) out.push_back(std::to_string(w.line) + ": " + w.text);
    EXPECT_EQ(log.warnings().count(), out.size());
    return out;
}

}  // namespace

TEST(ValueWarnings, QuietWhereTheValueIsStoredAsTyped) {
    const std::string lines[] = {
        // As an export writes them.
        "Log style=(4) BinkleyTerm", "Days to keep on hold=14", "UTC offset=-5", "Counter=4294967295",
        "Wait=0", "Wait=30", "Keep original file date=Yes", "Debug=No", "SysOp=\"Piet Jansen\"",
        "Path=\"D:\\FIDO\\IN\"", "Blob=0A0B0C", "Cost=12.50", "LongDesc character=*", "LongDesc character=",
        "Route via=2:280/1", "Route via=2:280/1.5", "Route via=", "Groups=1..3,5,7,8", "Groups=",
        "Convert=(3) ZIP", "Origin 2=\"Home\"",
        // The spellings the import takes for the same value.
        "Log style=(4) binkleyterm", "Log style=(4)", "Log style=( 4)", "Log style=FrontDoor",
        "Log style=frontdoor", "Log style=(0)", "Days to keep on hold=014", "Days to keep on hold=+14",
        "Days to keep on hold=   14   ", "UTC offset=-05", "Keep original file date=yes",
        "Keep original file date=NO", "Debug=YES", "SysOp=Piet Jansen", "SysOp=   Piet   ",
        "SysOp=\"  two spaces  \"", "SysOp=\"\"", "Path=d:\\fido\\in", "Blob=0a0b0c",
        "Cost=12.5", "Cost=1e2", "Cost=0", "Route via=2:280/1.0", "Groups=5,1", "Groups=0..255", "Groups=5..5",
        "Offset=-32768", "Offset=32767",
        "SysOp=\"" + std::string(30, 'x') + "\"", "SysOp=" + std::string(30, 'x'),
    };
    for (const std::string& line : lines)
        EXPECT_EQ(warningsOf(line + "\n"), std::vector<std::string>{}) << line;
}

TEST(ValueWarnings, EachValueNotKeptIsNamedWithWhatIsStored) {
    const struct Case {
        std::string line, want;
    } cases[] = {
        // Numbers: not a number, out of range, narrowed, other forms.
        {"Days to keep on hold=two weeks", "\"Days to keep on hold=two weeks\" is stored as 0 (a number from 0 to 365)"},
        {"Days to keep on hold=400", "\"Days to keep on hold=400\" is stored as 365 (a number from 0 to 365)"},
        {"Days to keep on hold=0x10", "\"Days to keep on hold=0x10\" is stored as 0 (a number from 0 to 365)"},
        {"Days to keep on hold=14 days", "\"Days to keep on hold=14 days\" is stored as 14 (a number from 0 to 365)"},
        {"Days to keep on hold=65537", "\"Days to keep on hold=65537\" is stored as 1 (a number from 0 to 365)"},
        {"Days to keep on hold=", "\"Days to keep on hold=\" is stored as 0 (a number from 0 to 365)"},
        {"UTC offset=-99", "\"UTC offset=-99\" is stored as -12 (a number from -12 to 12)"},
        {"Counter=4294967297", "\"Counter=4294967297\" is stored as 1 (a number from 0 to 4294967295)"},
        {"Counter=-1", "\"Counter=-1\" is stored as 4294967295 (a number from 0 to 4294967295)"},
        {"Offset=40000", "\"Offset=40000\" is stored as -25536 (a number from -32768 to 32767)"},
        {"Wait=2", "\"Wait=2\" is stored as 5 (0 or a number from 5 to 60)"},
        // Yes or no.
        {"Keep original file date=true", "\"Keep original file date=true\" is stored as No (Yes or No)"},
        {"Keep original file date=1", "\"Keep original file date=1\" is stored as No (Yes or No)"},
        {"Keep original file date=Y", "\"Keep original file date=Y\" is stored as No (Yes or No)"},
        {"Keep original file date=Yes # enable", "\"Keep original file date=Yes # enable\" is stored as No (Yes or No)"},
        {"Debug=on", "\"Debug=on\" is stored as No (Yes or No)"},
        // Enumerations.
        {"Log style=Squish",
         "\"Log style=Squish\" is not a label of Log style (FrontDoor, D'Bridge, RemoteAccess, BinkleyTerm); stored as (0) FrontDoor"},
        {"Log style=BinkleyTerm",
         "\"Log style=BinkleyTerm\" is stored as (0) FrontDoor; a label is read only after its number: \"(4) BinkleyTerm\""},
        {"Log style=2", "\"Log style=2\" is stored as (0) FrontDoor; a number is read only in brackets: \"(2) RemoteAccess\""},
        {"Log style=(2) BinkleyTerm", "\"Log style=(2) BinkleyTerm\" is stored as (2) RemoteAccess; the number counts, not the label"},
        {"Log style=(2) Squish", "\"Log style=(2) Squish\" is stored as (2) RemoteAccess"},
        {"Log style=(258)", "\"Log style=(258)\" is stored as (2) RemoteAccess"},
        {"Log style=x(1)", "\"Log style=x(1)\" is stored as (1) D'Bridge"},
        {"Log style=", "\"Log style=\" is stored as (0) FrontDoor"},
        {"Convert=ZIP", "\"Convert=ZIP\" is stored as (0)"},
        // Texts cut to their room: the key only, not the long text again.
        {"SysOp=" + std::string(200, 's'), "\"SysOp\" is 200 characters; the first 30 are stored"},
        {"SysOp=\"" + std::string(31, 's') + "\"", "\"SysOp\" is 31 characters; the first 30 are stored"},
        {"Origin 3=\"" + std::string(12, 'o') + "\"", "\"Origin 3\" is 12 characters; the first 10 are stored"},
        // The other codecs.
        {"Blob=0A0B0C0D", "\"Blob\" is given more than its 3 bytes; the rest is not stored"},
        {"Cost=2000", "\"Cost=2000\" is stored as 1000.00 (a number from 0.00 to 1000.00)"},
        {"Cost=12,50", "\"Cost=12,50\" is stored as 12.00 (a number from 0.00 to 1000.00)"},
        {"Cost=inf", "\"Cost=inf\" is stored as 0.00 (a number from 0.00 to 1000.00)"},
        {"LongDesc character=ab", "\"LongDesc character=ab\" is stored as a (one character)"},
        {"Route via=2:280", "\"Route via=2:280\" is stored as 2:280/0 (an address zone:net/node or zone:net/node.point)"},
        {"Route via=2-280-1-5", "\"Route via=2-280-1-5\" is stored as 2:280/1.5 (an address zone:net/node or zone:net/node.point)"},
        {"Route via=2:280/70000", "\"Route via=2:280/70000\" is stored as 2:280/4464 (an address zone:net/node or zone:net/node.point)"},
        {"Groups=1, 5", "\"Groups=1, 5\" is stored as 1 (numbers from 0 to 255 and ranges, as 1..3,5)"},
        {"Groups=300", "\"Groups=300\" is stored as 255 (numbers from 0 to 255 and ranges, as 1..3,5)"},
        {"Groups=5..1", "\"Groups=5..1\" is stored as no number (numbers from 0 to 255 and ranges, as 1..3,5)"},
        {"Groups=1,", "\"Groups=1,\" is stored as 1 (numbers from 0 to 255 and ranges, as 1..3,5)"},
        // A long value is shown cut, with its length.
        {"Days to keep on hold=" + std::string(100, 'w'),
         "\"Days to keep on hold=" + std::string(60, 'w') + "... (100 characters)\" is stored as 0 (a number from 0 to 365)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(warningsOf(c.line + "\n"), std::vector<std::string>{"1: " + c.want}) << c.line;
}

TEST(ValueWarnings, InFileOrderWithTheirLines) {
    // Found in any order, shown by line; a bad key is a log entry, no warning.
    EXPECT_EQ(warningsOf("; comment\nDays to keep on hold=x\nNo such key=1\n\nDebug=1\nSysOp=ok\n"),
              (std::vector<std::string>{"2: \"Days to keep on hold=x\" is stored as 0 (a number from 0 to 365)",
                                        "5: \"Debug=1\" is stored as No (Yes or No)"}));
}

// Every key whose reader is a hook of its own says whether it stored the
// value as typed: a hook without a judge would let a value pass unnamed.
TEST(ValueWarnings, EveryReaderHookHasAJudge) {
    std::vector<std::pair<std::string, std::span<const Field>>> tables;
    std::function<void(const setup::Section&)> add = [&](const setup::Section& s) {
        if (!s.fields.empty()) tables.emplace_back(std::string(s.name), s.fields);
        for (const setup::Section& p : s.parts) add(p);
    };
    for (const engine::ImportRow& row : engine::importSearches()) add(*row.section);
    namespace t = records::tables;
    for (auto [name, table] : {std::pair{"node defaults", t::nodeDefaults()}, {"area settings", t::areaSettings()},
                               {"fileecho group", t::fileEchoGroup()}, {"groups", t::groups()},
                               {"FileFind", t::fileFind()}, {"hatch", t::hatch()}, {"magic", t::magic()},
                               {"reports", t::reports()}, {"new files", t::newFiles()},
                               {"ALLFILES", t::allFiles()}, {"nodes", t::nodes()}})
        tables.emplace_back(name, table);
    std::size_t hooks = 0;
    for (const auto& [name, table] : tables)
        for (const Field& f : table)
            if (f.hooks && f.hooks->read) {
                ++hooks;
                EXPECT_NE(f.hooks->judge, nullptr) << name << ": " << f.key;
            }
    EXPECT_GT(hooks, 10u) << "the tables were found";
    EXPECT_NE(records::kExportSystemHooks.judge, nullptr);
}

// What the sections' own rules store is named as the codecs' is: the keys
// that start a record, the rows whose hooks keep a range of their own, and
// a long list of labels, cut in the message.
TEST(ValueWarnings, SectionsNameWhatTheirOwnRulesStore) {
    const struct Case {
        const setup::Section* section;
        std::string body, want;
    } cases[] = {
        {&records::kNodeSection, "System=2:280\n",
         "\"System=2:280\" is stored as 2:280/0 (an address zone:net/node or zone:net/node.point)"},
        {&records::kReportSection, "Groups=300\n",
         "\"Groups=300\" is stored as 255 (numbers from 0 to 255 and ranges, as 1..3,5)"},
        {&records::kFileEchoSection, "Tag=\"FILES\"\nKeep #=100\n", "\"Keep #=100\" is stored as 99 (a number from -1 to 99)"},
        {&setup::kUplinkOptionsSection, "Auto-add delay=0\n",
         "\"Auto-add delay=0\" is stored as 30 (a number from 1 to 30)"},
        {&setup::kFileechoOptionsSection, "Dupe checking=filecrc only\n",
         "\"Dupe checking=filecrc only\" is not a label of Dupe checking (filename.ext, filename.ext + fileecho, "
         "filecrc, ..., filecrc + fileecho + filename); stored as (0) filename.ext"},
    };
    for (const Case& c : cases) {
        fixture::ToolRun run;
        run.readBody(c.body, [&](setup::RunState& s, ini::IniReader& r) { c.section->importFrom(s, r); });
        std::vector<std::string> said;
        for (const ValueWarning& w : run.state.log.warnings().inFileOrder()) said.push_back(w.text);
        EXPECT_EQ(said, std::vector<std::string>{c.want}) << c.body;
    }
}

// A file of very many doubtful lines: every warning is counted, the first
// kKept are kept, in file order whatever order they were found in.
TEST(ValueWarnings, TheSinkCountsAllAndKeepsTheFirst) {
    Warnings w;
    const NotAsTyped why{"is stored as 0"};
    for (std::uint32_t i = 0; i < Warnings::kKept + 5; ++i) w.add(Warnings::kKept + 10 - i, "Key", "x", 1, why);
    EXPECT_EQ(w.count(), Warnings::kKept + 5);
    const std::vector<ValueWarning> kept = w.inFileOrder();
    ASSERT_EQ(kept.size(), Warnings::kKept);
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end(),
                               [](const ValueWarning& a, const ValueWarning& b) { return a.line < b.line; }));
    EXPECT_EQ(kept.front().text, "\"Key=x\" is stored as 0");
    EXPECT_EQ(w.inFileOrder(Warnings::kKept - 1).size(), 1u);
    EXPECT_EQ(warningLine("A.INI", kept.front()), "A.INI:" + std::to_string(kept.front().line) + ": warning: \"Key=x\" is stored as 0");
}

// The judges read only the value they are given: a value that ends inside
// an address or an export system is not read past its end (the bytes after
// it in memory would say ":" or "/").
TEST(ValueWarnings, JudgesStopAtTheEndOfTheValue) {
    const std::string_view line = "2:280/1 ---S--";
    EXPECT_TRUE(judgeAddress(line.substr(0, 1)));  // "2"
    EXPECT_TRUE(judgeAddress(line.substr(0, 5)));  // "2:280"
    EXPECT_FALSE(judgeAddress(line.substr(0, 7)));
    ExportSystem e;
    parseExportSystem(line, e, 0xFF);
    EXPECT_FALSE(judgeExportSystem(line, e, 0xFF));
    // An address that is no address, then flags: named, whatever follows.
    const std::string_view bad = "2:280  ---S--";
    parseExportSystem(bad, e, 0xFF);
    EXPECT_EQ(judgeExportSystem(bad, e, 0xFF)->says,
              "is stored as 2:280/0 ---S-- (an address, then the flags as S R P N|H|C P M or -)");
    // A flag the section does not keep.
    const std::string_view held = "2:280/1 --PH--";
    parseExportSystem(held, e, 0x08);
    EXPECT_EQ(judgeExportSystem(held, e, 0x08)->says,
              "is stored as 2:280/1 --PS-- (an address, then the flags as S R P N|H|C P M or -)");
}
