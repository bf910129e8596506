// The UTF-8 form of the INI file: the code page 437 table against the C
// library's own, the "Encoding=UTF-8" line that decides an import, files
// that do not convert, the reader on converted text, the warning for a code
// page 437 file with UTF-8 typed in, and both built programs end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <iconv.h>
#include <optional>
#include <random>

#include "directory_roundtrip.hpp"
#include "fixture.hpp"
#include "ini/encoding.hpp"
#include "ini/reader.hpp"
#include "platform/cp437.hpp"
#include "programs.hpp"
#include "setup/record.hpp"
#include "shell/startup.hpp"

using namespace fixture;

namespace {

// The C library's conversion, independent of the tool's table; nullopt when
// it refuses the text.
std::optional<std::string> iconvText(const char* to, const char* from, std::string_view in) {
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // Room enough that the output cannot run out: a code page 437 character takes at most three
    // bytes in UTF-8, and the 16 extra bytes cover an empty input.
    std::string out(in.size() * 4 + 16, '\0');
    // iconv takes a pointer to non-const text, though it only moves the pointer along and does not
    // change the text.
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    std::size_t r = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    ::iconv_close(cd);
    // Input left over counts as a refusal too, so a caller never takes half a conversion for a
    // whole one.
    if (r == static_cast<std::size_t>(-1) || srcLeft != 0) return std::nullopt;
    // iconv counts dstLeft down as it writes; what remains is unused room, cut off here.
    out.resize(out.size() - dstLeft);
    return out;
}
// value() throws when iconv refuses, so a C library without this code page makes the test fail
// instead of comparing with empty text.
std::string toUtf8(std::string_view cp437) { return iconvText("UTF-8", "CP437", cp437).value(); }

std::string highBytes(int from, int to) {
    std::string s;
    // Both ends are included. The counter is an int because a byte-sized one would wrap from FFh
    // to 0 and the loop would not end.
    for (int b = from; b <= to; ++b) s += static_cast<char>(b);
    return s;
}

std::unique_ptr<platform::InFile> memory(std::string_view text) {
    return platform::memoryFile(std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string readAll(platform::InFile& in) {
    std::string t;
    char buf[4096];
    // Ends at the first read that gives 0 or less, so a read error looks like the end of the text
    // here; the comparisons that follow would then show the missing part.
    for (long r; (r = in.read(buf, sizeof buf)) > 0;) t.append(buf, static_cast<std::size_t>(r));
    return t;
}

// A pipe: read once, never rewound.
class PipeFile final : public platform::InFile {
public:
    explicit PipeFile(std::string t) : t_(std::move(t)) {}
    // p_ never passes the size, so the subtraction cannot wrap; at the end k is 0, which tells the
    // caller that the text is over.
    long read(void* b, std::size_t n) override {
        std::size_t k = std::min(n, t_.size() - p_);
        std::memcpy(b, t_.data() + p_, k);
        p_ += k;
        return static_cast<long>(k);
    }
    // Refusing makes openIniInput work without going back: whatever it has read to find the marker
    // must still reach the reader.
    bool rewind() override { return false; }

private:
    std::string t_;
    std::size_t p_ = 0;
};

const std::string kHeader = crlf("[ORVANE.INI INFO]\nVersion=5.00 build 20\nBBS type=ProBoard\n");
const std::string kMarked = kHeader + crlf("Encoding=UTF-8\n\n");

}  // namespace

// Checks both directions against iconv and not against the tool's own table, since an error shared
// by both directions would cancel itself out in a plain round trip.
TEST(CodePage437Utf8, EveryHighByteIsTheCharacterIconvGivesIt) {
    for (int b = 0x80; b <= 0xFF; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string expected = toUtf8(byte);
        char out[platform::kUtf8PerByte];
        char* end = platform::cp437TextToUtf8(byte.data(), 1, out);
        EXPECT_EQ(std::string(out, end), expected) << std::hex << b;
        char back[8];
        platform::Utf8Stop s = platform::utf8TextToCp437(expected.data(), expected.size(), back);
        // The whole sequence must be consumed and exactly one byte come out; a decoder that
        // stopped early would show in s.read.
        EXPECT_EQ(s.read, expected.size()) << std::hex << b;
        EXPECT_EQ(std::string(back, s.written), byte) << std::hex << b;
    }
    // Control bytes stay themselves; their PC symbols are no way back to them.
    const std::string low = highBytes(0x00, 0x7F);
    // The string includes the zero byte, so the conversion must go by length and not stop at a
    // terminator.
    EXPECT_EQ(platform::cp437ToUtf8(low), low);
    EXPECT_FALSE(platform::utf8ToCp437("\xE2\x98\xBA"));  // the smiling face of byte 01h
}

TEST(CodePage437Utf8, DecoderTellsBrokenSequencesApart) {
    using K = platform::Utf8Char::Kind;
    struct Case {
        std::string_view bytes;
        // Short means that the input ended inside a sequence which further bytes could complete;
        // Invalid means that no further bytes could. A converter working piece by piece needs the
        // difference at the end of a piece.
        K kind;
        // How many bytes the result covers. C3h before "(" covers 1, so the bracket is decoded on
        // its own, while an overlong form or a surrogate covers its whole sequence and is reported
        // once.
        int length;
        char32_t code;
    } cases[] = {
        {"A", K::Ok, 1, U'A'},
        {"\xC3\xBC", K::Ok, 2, U'\u00FC'},
        {"\xE2\x98\x83", K::Ok, 3, U'\u2603'},
        {"\xF0\x9F\x98\x80", K::Ok, 4, U'\U0001F600'},
        {"\x80", K::Invalid, 1, 0},               // a lone continuation byte
        {"\xC3(", K::Invalid, 1, 0},              // cut by an ASCII character
        {"\xE2\x98", K::Short, 2, 0},             // cut by the end of the input
        {"\xC0\xAF", K::Invalid, 2, 0},           // overlong "/"
        {"\xE0\x80\xAF", K::Invalid, 3, 0},       // overlong, three bytes
        {"\xF0\x80\x80\xAF", K::Invalid, 4, 0},   // overlong, four bytes
        {"\xED\xA0\x80", K::Invalid, 3, 0},       // a surrogate half
        {"\xF4\x90\x80\x80", K::Invalid, 4, 0},   // beyond U+10FFFF
        {"\xF8\x88\x80\x80\x80", K::Invalid, 1, 0},
    };
    for (const Case& c : cases) {
        auto r = platform::decodeUtf8(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(r.kind, c.kind) << testing::PrintToString(c.bytes);
        EXPECT_EQ(r.length, c.length) << testing::PrintToString(c.bytes);
        // The code has a meaning only for a sequence that decoded, so it is not compared for the
        // other kinds.
        if (c.kind == K::Ok) {
            EXPECT_EQ(r.code, c.code) << testing::PrintToString(c.bytes);
        }
    }
}

TEST(IniEncoding, TheInformationHeaderDecides) {
    // The same body in both forms: the name is typed with C3 BC, and a marked file must give the
    // reader the single byte 81h in its place.
    const std::string body = crlf("[Site information]\nSysOp=\"J\xC3\xBCrgen\"\n");
    const std::string asCp437 = crlf("[Site information]\nSysOp=\"J\x81rgen\"\n");
    struct Case {
        std::string_view what;
        std::string head;
        bool utf8;
    } cases[] = {
        {"upper case", kHeader + crlf("ENCODING=UTF-8\n"), true},
        {"lower case", kHeader + crlf("encoding=utf-8\n"), true},
        {"mixed case", kHeader + crlf("Encoding=Utf-8\n"), true},
        {"PRETTY", kHeader + crlf("Encoding                 =UTF-8\n"), true},
        {"spaces around the value", kHeader + crlf("  Encoding =  UTF-8  \n"), true},
        {"comments and a byte-order mark first", "\xEF\xBB\xBF" + crlf(";x\n\n") + kMarked, true},
        {"LF line ends", "[ORVANE.INI INFO]\nEncoding=UTF-8\n", true},
        {"no marker", kHeader + crlf("\n"), false},
        {"another encoding", kHeader + crlf("Encoding=CP437\n"), false},
        {"the marker in another section", kHeader + crlf("[Origin lines]\nEncoding=UTF-8\n"), false},
        {"no information header first", crlf("[Origin lines]\n") + kMarked, false},
        {"after the end of the text", kHeader + "\x1A" + crlf("Encoding=UTF-8\n"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        const std::string file = c.head + body;
        // The pipe cannot be rewound, so the marker has to be found and the text delivered in a
        // single pass.
        for (bool pipe : {false, true}) {
            ini::IniInput in = ini::openIniInput(
                pipe ? std::make_unique<PipeFile>(file) : memory(file), "ORVANE.INI");
            ASSERT_TRUE(in.file) << (in.problems.empty() ? "" : in.problems[0]);
            EXPECT_EQ(in.utf8, c.utf8);
            const std::string text = readAll(*in.file);
            if (!c.utf8) {
                // Without a valid marker not one byte may change, even though the body holds
                // UTF-8: it is then taken as code page 437 text.
                EXPECT_EQ(text, file) << "read as it is";
                continue;
            }
            // The same text in code page 437; the header is ASCII, and a
            // byte-order mark stays for the reader, which skips it.
            ASSERT_TRUE(text.ends_with(asCp437));
            // The head must come through unchanged, with its line ends and the spelling of the
            // marker line. That includes the byte-order mark EF BB BF, which is passed on and not
            // reported as a character without a byte.
            EXPECT_EQ(text.substr(0, text.size() - asCp437.size()), c.head);
        }
    }
}

TEST(IniEncoding, AFileThatDoesNotConvertNamesEveryLineAtFault) {
    struct Case {
        std::string_view what;
        std::string lines;              // from line 6 on, after the marked header
        std::vector<std::string> problems;
    } cases[] = {
        {"a character without a byte", "SysOp=\"J\xC3\xBCrgen \xE2\x98\x83\"\n",
         {"ORVANE.INI:6: \"SysOp=\"J\xC3\xBCrgen \xE2\x98\x83\"\": \xE2\x98\x83 has no code page 437 form"}},
        {"a lone continuation byte", "Location=\"K\x94ln\"\n",
         {"ORVANE.INI:6: \"Location=\"K<94>ln\"\": <94> is not UTF-8"}},
        {"a sequence cut by the line end", "Location=\xE2\x98\n",
         {"ORVANE.INI:6: \"Location=<E2><98>\": <E2><98> is not UTF-8"}},
        {"a sequence cut by the end of the file", "ok=1\nLocation=\xE2\x98",
         {"ORVANE.INI:7: \"Location=<E2><98>\": <E2><98> is not UTF-8"}},
        {"an overlong form", "Path=\xC0\xAF\n", {"ORVANE.INI:6: \"Path=<C0><AF>\": <C0><AF> is not UTF-8"}},
        {"an invisible character", "Name=a\xE2\x80\x8B" "b\n",
         {"ORVANE.INI:6: \"Name=a<U+200B>b\": <U+200B> has no code page 437 form"}},
        {"every fault of each line, every line",
         "a=\xE2\x98\x83 \x80\nb=\xC3\xBC\n; \xF0\x9F\x98\x80\n",
         {"ORVANE.INI:6: \"a=\xE2\x98\x83 <80>\": \xE2\x98\x83 has no code page 437 form; <80> is not UTF-8",
          "ORVANE.INI:8: \"; \xF0\x9F\x98\x80\": \xF0\x9F\x98\x80 has no code page 437 form"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        ini::IniInput in = ini::openIniInput(memory(kMarked + crlf(c.lines)), "ORVANE.INI");
        EXPECT_FALSE(in.file);
        // Tells a file that was read but does not convert from one that could not be read; both
        // leave in.file empty.
        EXPECT_FALSE(in.readError);
        EXPECT_EQ(in.problems, c.problems);
    }
    // A Ctrl-Z at the start of a line ends the text: nothing after it
    // counts, and it reaches the reader as it is. Inside a line it is text.
    struct End {
        std::string_view what;
        // For the first case both are equal: 80h and C0h are not valid UTF-8, but they follow a
        // Ctrl-Z that starts a line, so they are neither converted nor reported.
        std::string lines, text;  // after the marked header; text: what the reader gets
        std::vector<std::string> problems;
    } ends[] = {
        {"after a line end", "a=1\r\n\x1A\x80\xC0", "a=1\r\n\x1A\x80\xC0", {}},
        {"inside a line", "a=x\x1Ay\r\nb=\xC3\xBC\r\n", "a=x\x1Ay\r\nb=\x81\r\n", {}},
        {"inside a line, then a fault", "a=x\x1A\x80\r\n", "",
         {"ORVANE.INI:6: \"a=x<1A><80>\": <80> is not UTF-8"}},
    };
    for (const End& e : ends) {
        SCOPED_TRACE(std::string(e.what));
        ini::IniInput in = ini::openIniInput(memory(kMarked + e.lines), "ORVANE.INI");
        EXPECT_EQ(in.problems, e.problems);
        if (e.problems.empty()) {
            ASSERT_TRUE(in.file);
            // The marked header is pure ASCII, so converting it changes nothing and it can be
            // expected as it was written.
            EXPECT_EQ(readAll(*in.file), kMarked + e.text);
        }
    }
}

// A file larger than the pieces it is converted in, its sections searched
// out of order: the reader must see the lines, line numbers and keys of the
// code page 437 text, whichever way it jumps.
TEST(IniEncoding, TheReaderSeesTheCodePage437TextWhereverItJumps) {
    // A fixed seed gives the same text and the same order of sections on each run, so a failure
    // can be repeated.
    std::mt19937 rng(7);
    std::string cp437 = kHeader + "\r\n";
    std::vector<std::string> names;
    for (int s = 0; s < 400; ++s) {
        names.push_back("Section " + std::to_string(s));
        cp437 += "[" + names.back() + "]\r\n";
        for (int k = 0; k < 60; ++k) {
            cp437 += "\xC3\xC4Key " + std::to_string(k) + "=";
            // Half of the characters come from B0h to DFh, which take three bytes each in UTF-8,
            // and half are letters of one byte. Characters therefore fall at shifting offsets and
            // some can be cut by the end of a piece. None of these bytes is a line end, a bracket
            // or a Ctrl-Z.
            for (int i = 0; i < 40; ++i) cp437 += static_cast<char>(rng() % 2 ? 0xB0 + rng() % 0x30 : 'a' + rng() % 26);
            cp437 += "\r\n";
        }
    }
    std::string utf8 = toUtf8(cp437);
    // Added after the conversion, at the same offset in both texts, which works because the header
    // before it is ASCII. With the line in just one of them, the line numbers compared below would
    // be off by one.
    utf8.insert(kHeader.size(), "Encoding=UTF-8\r\n");
    cp437.insert(kHeader.size(), "Encoding=UTF-8\r\n");
    // 2,097,152 bytes. There are 24,000 key lines, and a value of 40 characters comes to about 80
    // bytes in UTF-8, so the text passes this mark. A smaller one might fit into a single piece
    // and test no seam.
    ASSERT_GT(utf8.size(), 1u << 21) << "several pieces";

    ini::IniInput in = ini::openIniInput(memory(utf8), "ORVANE.INI");
    ASSERT_TRUE(in.file);
    auto plain = memory(cp437);
    // One reader on each form of the text; the one on the plain file gives the expected answers.
    ini::IniReader a(*plain, nullptr), b(*in.file, nullptr);
    // The sections are looked up in an order other than the file's, so the readers have to go
    // backwards as well as forwards through the converted text.
    std::shuffle(names.begin(), names.end(), rng);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(a.findSection(name, ini::Variant::Plain));
        ASSERT_TRUE(b.findSection(name, ini::Variant::Plain));
        for (; !a.atHeader(); a.next(), b.next()) {
            // Within a section the second reader must not meet a header before the first one does.
            ASSERT_FALSE(b.atHeader());
            ASSERT_EQ(b.lineNumber(), a.lineNumber());
            ASSERT_EQ(b.key(), a.key());
            ASSERT_EQ(b.value(), a.value());
        }
        // Reader a has come to a header and ended the loop; an equal key shows that b stands at
        // the same one and has not run on past it.
        ASSERT_EQ(b.key(), a.key());
    }
}

TEST(IniEncoding, WarningsForUtf8TypedIntoACodePage437File) {
    // What follows the file name and line number in each warning; the three escaped bytes are a
    // dash in UTF-8.
    const std::string warning =
        ": looks like UTF-8 text; the file is read as code page 437 \xE2\x80\x94 add \"Encoding=UTF-8\" to "
        "[ORVANE.INI INFO] or export with UTF8";
    struct Case {
        std::string_view what;
        std::string file;
        // A line is warned of when all its bytes above 7Fh form valid UTF-8. One stray 94h beside
        // a proper C3 BC is enough to take the line for code page 437, so the mixed case expects
        // nothing.
        std::vector<std::string> warnings;
    } cases[] = {
        {"a name typed in UTF-8", kHeader + crlf("SysOp=\"J\xC3\xBCrgen\"\nLocation=\"\xE2\x96\x91\"\n"),
         {"ORVANE.INI:4" + warning, "ORVANE.INI:5" + warning}},
        {"ordinary code page 437 text", kHeader + crlf("Location=\"K\x94ln\"\n\xC3\xC4Password=\"X\"\n\xC0\xC4" "a=1\n"),
         {}},
        {"UTF-8 beside a code page 437 byte", kHeader + crlf("SysOp=\"J\xC3\xBCrgen K\x94ln\"\n"), {}},
        {"ASCII only", kHeader, {}},
        {"a file marked as UTF-8", kMarked + crlf("SysOp=\"J\xC3\xBCrgen\"\n"), {}},
        {"the byte-order mark is no text", "\xEF\xBB\xBF" + kHeader, {}},
        {"after the end of the text", kHeader + "\x1A" + crlf("SysOp=\"J\xC3\xBCrgen\"\n"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        auto f = memory(c.file);
        EXPECT_EQ(ini::typedUtf8Warnings(*f, "ORVANE.INI"), c.warnings);
    }
}

TEST(IniEncoding, TheWordOnTheCommandLine) {
    // UTF-8 is how the header line and iconv spell it.
    for (const char* word : {"UTF8", "utf8", "Utf8", "UTF-8", "utf-8"}) {
        EXPECT_TRUE(shell::parseCommandLine({word, "EXPORT:/x"}).utf8) << word;
        // The word must also not be reported as unknown, which setting the flag alone would not
        // show.
        EXPECT_EQ(shell::parseCommandLine({word, "EXPORT:/x"}).unknownWord, "") << word;
    }
    EXPECT_FALSE(shell::parseCommandLine({"EXPORT:/x"}).utf8);
}

// ---- the built programs ----

namespace {

// The 128 bytes above 7Fh in four origin lines of 32.
const std::string kOrigins[4] = {highBytes(0x80, 0x9F), highBytes(0xA0, 0xBF), highBytes(0xC0, 0xDF),
                                 highBytes(0xE0, 0xFF)};

std::string originSlot(const Bytes& setup, int n) {
    std::size_t at = setup::off::kOriginLines + (setup::kOriginRoom + 1) * static_cast<std::size_t>(n - 1);
    // Skips the length byte and takes as many bytes as it says, so leftovers behind the text in
    // the slot do not count.
    return std::string(setup.begin() + static_cast<long>(at) + 1, setup.begin() + static_cast<long>(at) + 1 + setup[at]);
}

}  // namespace

TEST(Utf8Programs, EveryHighByteOfAStringGoesOutAndComesBack) {
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        SCOPED_TRACE(bin);
        // Out: the export carries each byte as the character iconv gives it.
        ProgramDirs out;
        SetupBuilder b;
        b.processorDefaults();
        for (int n = 1; n <= 4; ++n) b.origin(n, kOrigins[n - 1]);
        b.writeTo(out.proc);
        ASSERT_EQ(out.run(bin, {"UTF8", "EXPORT:" + out.proc.path()}).exitCode, 0);
        const std::string ini = out.proc.readText("ORVANE.INI");
        for (int n = 1; n <= 4; ++n) {
            // The expected text comes from iconv, so an error in the tool's own table cannot hide
            // by being on both sides.
            const std::string line = "Origin  " + std::to_string(n) + "=\"" + toUtf8(kOrigins[n - 1]) + "\"\r\n";
            EXPECT_NE(ini.find(line), std::string::npos) << n;
        }

        // Back: a UTF-8 file written by hand gives the bytes.
        ProgramDirs in;
        // A setup without these origin lines, in a directory of its own, so the bytes found after
        // the import can have come only from the INI file.
        SetupBuilder().processorDefaults().writeTo(in.proc);
        std::string text = kMarked + "[Origin lines]\r\n";
        for (int n = 1; n <= 4; ++n)
            text += "Origin  " + std::to_string(n) + "=\"" + toUtf8(kOrigins[n - 1]) + "\"\r\n";
        in.proc.write("ORVANE.INI", text);
        ProgramResult r = in.runOn(bin, "IMPORT:");
        ASSERT_EQ(r.exitCode, 0) << r.output << in.log();
        const Bytes setup = in.proc.read("SETUP.ORV");
        for (int n = 1; n <= 4; ++n) EXPECT_EQ(originSlot(setup, n), kOrigins[n - 1]) << n;
    }
}

TEST(Utf8Programs, AFileThatDoesNotConvertChangesNothing) {
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        for (const char* mode : {"IMPORT:", "CHECK:"}) {
            SCOPED_TRACE(std::string(bin) + " " + mode);
            ProgramDirs d;
            SetupBuilder().processorDefaults().writeTo(d.proc);
            d.proc.write("ORVANE.INI", kMarked + crlf("[Site information]\nSysOp=\"J\xC3\xBCrgen \xE2\x98\x83\"\n"
                                                      "Location=\"K\x94ln\"\n"));
            // A snapshot of the directory, so the comparison afterwards also catches a backup, a
            // temporary or a rebuilt index that should not be there.
            const auto before = d.proc.files();
            ProgramResult r = d.runOn(bin, mode);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_NE(r.output.find("ORVANE.INI:7: \"SysOp=\"J\xC3\xBCrgen \xE2\x98\x83\"\": \xE2\x98\x83 has no code "
                                    "page 437 form\nORVANE.INI:8: \"Location=\"K<94>ln\"\": <94> is not UTF-8\n"),
                      std::string::npos)
                << r.output;
            EXPECT_NE(r.output.find("Nothing was imported."), std::string::npos) << r.output;
            EXPECT_EQ(d.proc.files(), before);
            EXPECT_EQ(d.log(), "");
        }
    }
}

TEST(Utf8Programs, CheckWarnsOfUtf8TypedIntoACodePage437File) {
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        SCOPED_TRACE(bin);
        ProgramDirs d;
        SetupBuilder().processorDefaults().writeTo(d.proc);
        d.proc.write("ORVANE.INI", kHeader + crlf("\n[Site information]\nSysOp=\"J\xC3\xBCrgen\"\n"
                                                  "Location=\"K\x94ln\"\n"));
        ProgramResult r = d.runOn(bin, "CHECK:");
        EXPECT_EQ(r.exitCode, 0) << "a warning, no log entry";
        EXPECT_NE(r.output.find("ORVANE.INI:6: looks like UTF-8 text"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("ORVANE.INI:7:"), std::string::npos) << r.output;
        // The import itself reads the file as code page 437, as always.
        ASSERT_EQ(d.runOn(bin, "IMPORT:").exitCode, 0);
        EXPECT_EQ(d.proc.read("SETUP.ORV")[1099 + 1], 'J');
        // The name was stored as typed: after the J comes C3h, the first of the two bytes of the
        // UTF-8 letter, and not the 81h that a conversion would have given.
        EXPECT_EQ(d.proc.read("SETUP.ORV")[1099 + 2], 0xC3);
    }
}

TEST(Utf8Programs, VerifyRoundTripsThroughUtf8) {
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        SCOPED_TRACE(bin);
        ProgramDirs d;
        SetupBuilder b;
        b.processorDefaults();
        // Together the four lines hold each byte from 80h to FFh once, so a single one lost on the
        // way through UTF-8 would keep the setup from being identical.
        for (int n = 1; n <= 4; ++n) b.origin(n, kOrigins[n - 1]);
        b.writeTo(d.proc);
        ProgramResult r = d.run(bin, {"UTF8", "VERIFY:" + d.proc.path()});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("SETUP.ORV: identical"), std::string::npos) << r.output;
    }
}

// For generated directories: an export with UTF8 and its import leave every
// file as the default export and import do, and the UTF-8 text is the
// default text in UTF-8, apart from its Encoding line.
TEST(DirectoryRoundTrip, Utf8ExportAndImportKeepEveryFileAsTheDefaultOnesDo) {
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        const GeneratedDirectory d = generatedDirectory(seed);
        for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
            for (bool pretty : {false, true}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", " + bin + (pretty ? " PRETTY" : ""));
                // Fresh directories for each combination, both filled with the same files, so that
                // the encoding of the text is the one difference between the two runs.
                ProgramDirs plain, utf8;
                d.writeTo(plain.proc);
                d.writeTo(utf8.proc);
                std::vector<std::string> args{"EXPORT:" + plain.proc.path()};
                if (pretty) args.push_back("PRETTY");
                // Exit code 2: the generated files hold records no index
                // entry names, which neither export writes.
                ASSERT_EQ(plain.run(bin, args).exitCode, 2);
                args = {"UTF8", "EXPORT:" + utf8.proc.path()};
                if (pretty) args.push_back("PRETTY");
                ASSERT_EQ(utf8.run(bin, args).exitCode, 2);

                std::string text = utf8.proc.readText("ORVANE.INI");
                // PRETTY pads the keys before the equals sign, so the line to look for depends on
                // it.
                const std::string marker = std::string(pretty ? "Encoding                 " : "Encoding") + "=UTF-8\r\n";
                const std::size_t at = text.find(marker);
                ASSERT_NE(at, std::string::npos);
                // Finds the start of the line before the marker. That line's own CR LF sits at at
                // - 2, so the search begins one further back, finds the end of the line before it
                // and steps over those two bytes.
                const std::size_t before = text.rfind("\r\n", at - 3) + 2;
                EXPECT_TRUE(text.compare(before, 8, "BBS type") == 0) << "right after the BBS type";
                // With the marker line gone, the encoding should be the one difference left
                // between this text and the default export.
                text.erase(at, marker.size());
                // Guards the test: if the generated records held nothing but ASCII, both texts
                // would be equal and the conversion would go untested.
                ASSERT_NE(text, plain.proc.readText("ORVANE.INI")) << "the text has bytes above 7Fh to convert";
                auto back = iconvText("CP437", "UTF-8", text);
                ASSERT_TRUE(back) << "iconv takes the export";
                // A plain comparison inside EXPECT_TRUE, so a failure shows the message and not
                // the two whole files.
                EXPECT_TRUE(*back == plain.proc.readText("ORVANE.INI")) << "the default export, byte for byte";

                for (ProgramDirs* p : {&plain, &utf8}) {
                    ProgramResult r = p->runOn(bin, "IMPORT:");
                    ASSERT_EQ(r.exitCode, 0) << r.output << p->log();
                }
                auto files = [](const ProgramDirs& p) {
                    auto f = p.proc.files();
                    // The INI texts differ by design, in their encoding and the marker line, so
                    // they are left out and the rest is compared.
                    f.erase("ORVANE.INI");
                    f.erase("ORVANE.INI.BASE");  // the base of each text
                    return f;
                };
                EXPECT_TRUE(files(utf8) == files(plain)) << "the files of the default round trip";
                // The check above would also pass if both round trips damaged the files in the
                // same way; this one goes back to the generated directory itself.
                EXPECT_EQ(directoryDifference(d, utf8.proc), "");
            }
        }
    }
}
