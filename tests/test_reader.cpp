// The INI reader: line splitting, the fgets-sized reads, the end marker and
// the two ways of finding a section.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "fixture.hpp"
#include "ini/reader.hpp"

using ini::IniReader;
using ini::Variant;

namespace {

struct Fixture {
    explicit Fixture(std::string text) : file(std::move(text)), reader(std::make_unique<IniReader>(file, &console)) {}
    fixture::StringFile file;
    platform::RecordingConsole console;
    std::unique_ptr<IniReader> reader;
    IniReader& r() { return *reader; }
};

}  // namespace

TEST(IniReader, SplitsKeyNumberAndValue) {
    struct Case {
        const char* line;
        const char* key;
        const char* number;
        const char* value;
    } cases[] = {
        {"Key    =   some value   ", "Key", "", "some value"},
        {"Aka Match 3=2:280/1", "Aka Match", "3", "2:280/1"},
        {"Aka Match 12=x", "Aka Match", "12", "x"},
        {"Level 1 2=x", "Level", "12", "x"},
        {"Name=", "Name", "", ""},
        {"123=x", "", "123", "x"},
        {"NoEquals here", "NoEquals here", "", ""},
        {"   ;comment", ";comment", "", ""},
        {"   ", "", "", ""},
        {"a=b=c", "a", "", "b=c"},
        {"Tab\t=\tv", "Tab\t", "", "\tv"},  // only spaces are cut, tabs stay
        {"[Hatch] 12", "[Hatch]", "12", ""},
    };
    for (const auto& c : cases) {
        Fixture f(std::string(c.line) + "\n");
        f.r().next();
        EXPECT_EQ(f.r().key(), c.key) << c.line;
        EXPECT_EQ(f.r().keyNumber(), c.number) << c.line;
        EXPECT_EQ(f.r().value(), c.value) << c.line;
    }
}

TEST(IniReader, SkipsCommentsAndEmptyLinesAndCountsLines) {
    Fixture f("; a comment\n\nFirst=1\r\n;x\r\n\r\nSecond=2\r\n");
    f.r().next();
    EXPECT_EQ(f.r().key(), "First");
    EXPECT_EQ(f.r().lineNumber(), 3u);
    f.r().next();
    EXPECT_EQ(f.r().key(), "Second");
    EXPECT_EQ(f.r().value(), "2") << "CR before LF is dropped";
    EXPECT_EQ(f.r().lineNumber(), 6u);
    f.r().next();
    EXPECT_TRUE(f.r().atHeader());
    EXPECT_EQ(f.r().key(), "[");
}

TEST(IniReader, LastLineWithoutLineEndIsNotSeen) {
    Fixture f("A=1\nB=2");
    f.r().next();
    EXPECT_EQ(f.r().key(), "A");
    f.r().next();
    EXPECT_EQ(f.r().key(), "[") << "the unterminated last line gives way to the end marker";
}

TEST(IniReader, EmptyFile) {
    Fixture f("");
    f.r().next();
    EXPECT_EQ(f.r().key(), "[");
    EXPECT_FALSE(f.r().findSection("Hatch", Variant::Plain));
    f.r().next();
    EXPECT_EQ(f.r().key(), "[");
}

TEST(IniReader, LongLinesAreReadIn126CharacterParts) {
    // Exactly 126 characters: the last one is taken for the line end; the
    // real line end then reads as an empty line and is skipped.
    std::string line126 = "K=" + std::string(124, 'v');
    Fixture f(line126 + "\nNext=1\n");
    f.r().next();
    EXPECT_EQ(f.r().value(), std::string(123, 'v'));
    f.r().next();
    EXPECT_EQ(f.r().key(), "Next");
    EXPECT_EQ(f.r().lineNumber(), 3u);

    // Longer: cut after 126, the 126th is lost, the rest is a line of its own.
    std::string longer = "K=" + std::string(124, 'v') + "Rest=2";
    Fixture g(longer + "\n");
    g.r().next();
    EXPECT_EQ(g.r().value(), std::string(123, 'v'));
    g.r().next();
    EXPECT_EQ(g.r().key(), "Rest");
    EXPECT_EQ(g.r().value(), "2");
}

TEST(IniReader, ZeroByteAtLineStartDoesNotUnderflow) {
    std::string text("\0abc\nK=1\n", 9);
    Fixture f(text);
    f.r().next();
    EXPECT_EQ(f.r().key(), "");
    f.r().next();
    EXPECT_EQ(f.r().key(), "K");
}

TEST(IniReader, KeysLongerThan49NeverMatch) {
    std::string k49(49, 'k');
    Fixture f(k49 + "=1\n" + k49 + "x=2\n");
    f.r().next();
    EXPECT_TRUE(f.r().keyIs(k49));
    f.r().next();
    EXPECT_FALSE(f.r().keyIs(k49 + "x"));
}

TEST(IniReader, FindSectionFastAndSlowPath) {
    Fixture f(
        "[ORVANE.INI INFO]\n"
        "Version=5\n"
        "[hatch]\n"
        "A=1\n"
        "[Group]   \n"
        "B=2\n"
        "  [Magic filename]\n"
        "C=3\n");
    auto& r = f.r();
    // Letter case differs: found by the slow path from the top.
    ASSERT_TRUE(r.findSection("Hatch", Variant::Plain));
    EXPECT_EQ(f.file.rewinds, 1);
    EXPECT_EQ(f.console.statuses.back(), "Searching....[Hatch]");
    EXPECT_EQ(r.key(), "A");
    r.next();
    // The previous section stopped on this header: no rewind.
    ASSERT_TRUE(r.findSection("Group", Variant::Plain));
    EXPECT_EQ(f.file.rewinds, 1);
    EXPECT_EQ(r.key(), "B");
    EXPECT_EQ(r.lineNumber(), 6u);
    // Leading spaces before "[" do not prevent a match.
    ASSERT_TRUE(r.findSection("Magic filename", Variant::Plain));
    EXPECT_EQ(r.key(), "C");
    // A section met earlier is searched from the top, and the line counter
    // starts again.
    ASSERT_TRUE(r.findSection("Group", Variant::Plain));
    EXPECT_EQ(r.lineNumber(), 6u);
    EXPECT_FALSE(r.findSection("Nodes", Variant::Plain));
}

TEST(IniReader, HeaderLineWithOtherText) {
    Fixture digits("[Hatch] 12\nA=1\n");
    EXPECT_TRUE(digits.r().findSection("Hatch", Variant::Plain))
        << "trailing digits are cut from a key, so they do not prevent a match";
    Fixture comment("[Hatch] ;x\nA=1\n");
    EXPECT_FALSE(comment.r().findSection("Hatch", Variant::Plain));
}

TEST(IniReader, PlatformVariantsAndEmptySections) {
    Fixture f("[ARC (DOS)]\n[ARC (OS/2)]\nK=1\n");
    ASSERT_TRUE(f.r().findSection("ARC", Variant::Dos));
    EXPECT_TRUE(f.r().atHeader()) << "a section with no lines ends at once";
    ASSERT_TRUE(f.r().findSection("ARC", Variant::Os2));
    EXPECT_EQ(f.r().key(), "K");
}

TEST(IniReader, SplitAtFirstSpace) {
    Fixture f("Level Name 3=x\nPlain=y\n");
    f.r().next();
    f.r().splitAtFirstSpace();
    EXPECT_EQ(f.r().key(), "Level");
    EXPECT_EQ(f.r().keyNumber(), "Name");
    f.r().next();
    f.r().splitAtFirstSpace();
    EXPECT_EQ(f.r().key(), "Plain");
}
