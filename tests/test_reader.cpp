// The INI reader: line splitting, lines of any length, the end of the text
// (last line, Ctrl-Z, byte-order mark), the end marker and the two ways of
// finding a section.
#include <gtest/gtest.h>

#include <algorithm>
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

TEST(IniReader, EmptyFile) {
    Fixture f("");
    f.r().next();
    EXPECT_EQ(f.r().key(), "[");
    EXPECT_FALSE(f.r().findSection("Hatch", Variant::Plain));
    f.r().next();
    EXPECT_EQ(f.r().key(), "[");
}

// Every line of the text as "line:key|number|value", to the end marker.
std::string readAll(IniReader& r) {
    std::string out;
    for (r.next(); !r.atEnd(); r.next())
        out += std::to_string(r.lineNumber()) + ":" + std::string(r.key()) + "|" + std::string(r.keyNumber()) +
               "|" + std::string(r.value()) + "\n";
    return out;
}

TEST(IniReader, LinesOfAnyLengthAreReadUpToTheKeptPart) {
    // Lengths around 126 characters, around the longest part of a line that
    // is kept, and far beyond the 64 KiB input buffer: a longer line keeps
    // its first kMaxLine bytes, the rest is passed over and counted.
    constexpr std::size_t kMax = ini::IniReader::kMaxLine;
    for (std::size_t n : {std::size_t{125}, std::size_t{126}, std::size_t{127}, std::size_t{200}, std::size_t{5000},
                          kMax - 1, kMax, kMax + 1, kMax + 2, std::size_t{10000000}}) {
        SCOPED_TRACE(n);
        const bool cut = n > kMax;
        const std::size_t kept = std::min(n, kMax);
        const std::string valueLine = "K=" + std::string(n - 2, 'v');
        const std::string keyLine = std::string(n - 2, 'k') + "=1";
        const std::string commentLine = std::string(";").append(n - 1, 'c');
        const std::string headerLine = std::string("[").append(n - 2, 'H').append("]");
        struct Case {
            const std::string& line;
            std::string_view key, value;  // of the line; no key for a comment
            bool overlong;                // a key or header no search can match
        } cases[] = {
            {valueLine, "K", std::string_view(valueLine).substr(2, kept - 2), false},
            {keyLine, std::string_view(keyLine).substr(0, std::min(n - 2, kept)), cut ? "" : "1", true},
            {commentLine, "", "", false},
            {headerLine, std::string_view(headerLine).substr(0, kept), "", true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.line.substr(0, 3));
            for (const char* end : {"\n", "\r\n"}) {
                Fixture f(c.line + end + "[Hatch]" + end + "A=1" + end);
                if (!c.key.empty()) {
                    f.r().next();
                    EXPECT_TRUE(f.r().key() == c.key);
                    EXPECT_TRUE(f.r().value() == c.value);
                    EXPECT_EQ(f.r().lineNumber(), 1u);
                    EXPECT_EQ(f.r().keyIs(c.key), !c.overlong);
                }
                f.r().next();
                EXPECT_EQ(f.r().key(), "[Hatch]");
                EXPECT_EQ(f.r().lineNumber(), 2u);
                // A search from the top passes over the line as one line too.
                ASSERT_TRUE(f.r().findSection("Hatch", Variant::Plain));
                EXPECT_EQ(f.r().key(), "A");
                EXPECT_EQ(f.r().lineNumber(), 3u);
                EXPECT_EQ(f.r().cutLines() > 0, cut);
            }
        }
    }
    // A key number of any length, its digits apart.
    std::string digits;
    for (int i = 0; i < 300; ++i) digits += "1 ";
    Fixture f("Level " + digits + "=x\n");
    f.r().next();
    EXPECT_EQ(f.r().key(), "Level");
    EXPECT_EQ(f.r().keyNumber(), std::string(300, '1'));
}

TEST(IniReader, ALineEndOnTheInputBufferBorder) {
    // The line "K=value" ends (CR, LF, or both) around byte 65,536, where
    // one read of the file ends and the next begins.
    for (std::size_t at = 65530; at <= 65540; ++at) {
        for (const char* end : {"\n", "\r\n"}) {
            SCOPED_TRACE(at);
            std::string text = std::string(";").append(at - 1 - 8, 'c').append("\nK=value") + end + "[Next]\n";
            Fixture f(text);
            f.r().next();
            EXPECT_EQ(f.r().key(), "K");
            EXPECT_EQ(f.r().value(), "value");
            f.r().next();
            EXPECT_EQ(f.r().key(), "[Next]");
            EXPECT_EQ(f.r().lineNumber(), 3u);
        }
    }
}

TEST(IniReader, EndOfTheText) {
    struct Case {
        const char* what;
        std::string text;
        const char* lines;  // readAll
    } cases[] = {
        {"last line with a line end", "A=1\nB=2\n", "1:A||1\n2:B||2\n"},
        {"last line without one", "A=1\r\nB=2", "1:A||1\n2:B||2\n"},
        {"last line ended by a lone CR", "A=1\r\nB=2\r", "1:A||1\n2:B||2\n"},
        {"a lone CR inside a line is a character", "A=1\rB=2\n", "1:A||1\rB=2\n"},
        {"a last comment without a line end", "A=1\n;x", "1:A||1\n"},
        {"only a line without a line end", "[Hatch]", "1:[Hatch]||\n"},
        {"Ctrl-Z at the end", "A=1\nB=2\x1A", "1:A||1\n2:B||2\n"},
        {"Ctrl-Z after a line end", "A=1\r\n\x1A", "1:A||1\n"},
        {"Ctrl-Z after a CR", "A=1\r\x1A", "1:A||1\n"},
        {"Ctrl-Z in the middle of the text", "A=1\n\x1A" "B=2\r\n", "1:A||1\n"},
        {"Ctrl-Zs as the last bytes", "A=1\nB=2\x1A\x1A", "1:A||1\n2:B||2\n"},
        // A field that holds a Ctrl-Z: its line and every line after it
        // are read.
        {"Ctrl-Z inside a line", "A=1\nB=2\x1A\r\nC=3\r\n\x1A", "1:A||1\n2:B||2\x1A\n3:C||3\n"},
        {"Ctrl-Z inside a line, then the end", "A=\x1A" "1\n", "1:A||\x1A" "1\n"},
        {"Ctrl-Z first", "\x1A" "A=1\n", ""},
        {"byte-order mark at the start", "\xEF\xBB\xBF" "A=1\n", "1:A||1\n"},
        {"byte-order mark alone", "\xEF\xBB\xBF", ""},
        {"only the first one", "\xEF\xBB\xBF\xEF\xBB\xBF" "A=1\n", "1:\xEF\xBB\xBF" "A||1\n"},
        {"byte-order mark in the middle", "A=1\n\xEF\xBB\xBF" "B=2\n", "1:A||1\n2:\xEF\xBB\xBF" "B||2\n"},
        {"a part of one", "\xEF\xBB" "A=1\n", "1:\xEF\xBB" "A||1\n"},
        {"byte-order mark, then Ctrl-Z", "\xEF\xBB\xBF\x1A" "A=1\n", ""},
    };
    for (const auto& c : cases) {
        Fixture f(c.text);
        EXPECT_EQ(readAll(f.r()), c.lines) << c.what;
        EXPECT_EQ(f.r().key(), "[") << c.what;
        f.r().next();
        EXPECT_EQ(f.r().key(), "[") << c.what << ": the end marker stays";
    }
}

TEST(IniReader, SearchesStopAtCtrlZAndPassTheByteOrderMark) {
    // Found from the top, again after a rewind (the mark is passed each time),
    // and never after a Ctrl-Z.
    Fixture f("\xEF\xBB\xBF[Hatch]\r\nA=1\r\n[Group]\r\nB=2\r\n\x1A[Nodes]\r\nC=3\r\n");
    ASSERT_TRUE(f.r().findSection("Group", Variant::Plain));
    EXPECT_EQ(f.r().lineNumber(), 4u);
    ASSERT_TRUE(f.r().findSection("Hatch", Variant::Plain));
    EXPECT_EQ(f.r().key(), "A");
    EXPECT_EQ(f.r().lineNumber(), 2u);
    EXPECT_FALSE(f.r().findSection("Nodes", Variant::Plain));
    ASSERT_TRUE(f.r().findSection("Hatch", Variant::Plain)) << "after a search that met the Ctrl-Z";
    EXPECT_EQ(f.r().key(), "A");

    // A header after a byte-order mark in the middle is no header.
    Fixture g("[Hatch]\nA=1\n\xEF\xBB\xBF[Group]\nB=2\n");
    EXPECT_FALSE(g.r().findSection("Group", Variant::Plain));
}

TEST(IniReader, ZeroByteAtLineStartDoesNotUnderflow) {
    std::string text("\0abc\nK=1\n", 9);
    Fixture f(text);
    f.r().next();
    EXPECT_EQ(f.r().key(), "");
    f.r().next();
    EXPECT_EQ(f.r().key(), "K");
}

// A line is a C string to the processor: a zero byte ends it, and the
// character before the zero byte goes with it, where the line end would
// have gone. The line after it is read as it is, and so is a line that
// goes on past the reader's buffer.
TEST(IniReader, AZeroByteEndsTheLineAndTakesTheCharacterBeforeIt) {
    using namespace std::string_literals;
    struct Case {
        std::string line;  // without its line end
        const char* key;
        const char* value;
    } cases[] = {
        {"\0Key=1"s, "", ""},
        {"K\0ey=1"s, "", ""},
        {"Ke\0y=1"s, "K", ""},
        {"Key=\0"s, "Key", ""},
        {"Key=Va\0lue"s, "Key", "V"},
        {"Key=Value\0"s, "Key", "Valu"},
        {"Key=Value\0\r"s, "Key", "Valu"},
        {"Key=1234567\0"s, "Key", "123456"},
        {"Key=12345678901234\0=x"s, "Key", "1234567890123"},
        {"Key=Value\0a\0b"s, "Key", "Valu"},
        {"   Key=V\0"s, "Key", ""},
        {"Key\0=Value"s, "Ke", ""},
    };
    // Before the line: nothing (the first line is read as the buffer is
    // filled), a short comment (the line lies whole in the buffer), or a
    // comment that makes it cross the end of the reader's first buffer.
    for (std::size_t before : {std::size_t{0}, std::size_t{3}, std::size_t{65536 - 6}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("after " + std::to_string(before) + " bytes: " +
                         std::string(c.line.begin(), std::find(c.line.begin(), c.line.end(), '\0')));
            // Built with append: GCC 12's -Wrestrict misreads "x" + string at -O3.
            std::string text;
            if (before) text.append(";").append(before - 2, 'c').append("\n");
            Fixture f(text + c.line + "\nNext=2\n");
            f.r().next();
            EXPECT_EQ(f.r().key(), c.key);
            EXPECT_EQ(f.r().value(), c.value);
            EXPECT_EQ(f.r().lineNumber(), before ? 2u : 1u);
            f.r().next();
            EXPECT_EQ(f.r().key(), "Next");
            EXPECT_EQ(f.r().value(), "2");
        }
    }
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
