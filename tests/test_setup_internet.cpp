// [Internet] and [Request processor].
#include <gtest/gtest.h>

#include <cstring>

#include "fixture.hpp"
#include "setup_specs.hpp"
#include "setup/sections.hpp"
#include "shell/drivers.hpp"

using fixture::Bytes;
using fixture::FieldSpec;
using fixture::ToolRun;
using fixture::SetupBuilder;

namespace {

// Checks two sections of the setup record, Internet and Request processor, which treat bad input
// differently. In Internet a number out of range is logged and replaced by a default; in Request
// processor it is clamped silently, but an unknown key blocks the write-back of the whole record.
// Most tests import a few lines through the internet and request helpers and inspect the record,
// log and flags. The later ones run the import and export drivers on real files, to show what the
// flags mean for SETUP.ORV on disk.
constexpr std::size_t kMessageSize = 8049;
constexpr std::size_t kResendDelay = 8050;
constexpr std::size_t kResendRetry = 8051;
constexpr std::size_t kAgeOfSpool = 8114;
// Three characters and their length byte end at 8044. The message size follows at 8049, so the
// four bytes between belong to no field of the section.
constexpr std::size_t kInSmtp = 8041;

// The alias lies far from the other request processor fields because it is shared with another
// section; a test further down covers this.
constexpr std::size_t kUnlistedAlias = 550;
constexpr std::size_t kUnlistedGroups = 17702;
constexpr std::size_t kUnsecureGroups = 17432;
constexpr std::size_t kUnlistedMaxFiles = 17738;
constexpr std::size_t kSecureMaxSize = 17736;
constexpr std::size_t kReport = 17505;
constexpr std::size_t kInternetReport = 17496;
constexpr std::size_t kFlagMode = 17864;
constexpr std::size_t kCcToSysop = 17868;
constexpr std::size_t kExtra = 17869;

// room counts characters; one byte is added for the length in front of them. The Address with room
// for 60 covers 7796 to 7856, and In Queue starts at 7857.
FieldSpec text(const char* name, std::size_t off, std::size_t room, bool upper = false) {
    return {.name = name, .offset = off, .size = room + 1, .kind = upper ? FieldSpec::UpperText : FieldSpec::Text};
}
// size is the number of bytes in the record, while lo and hi bound the values used for the round
// trip.
FieldSpec number(const char* name, std::size_t off, std::size_t size, std::int64_t lo, std::int64_t hi) {
    return {.name = name, .offset = off, .size = size, .kind = FieldSpec::Number, .lo = lo, .hi = hi};
}

// The limits match what the import accepts without a report. Wider ones would let the round trip
// produce values that are replaced by a default and logged.
const std::vector<FieldSpec> kInternetFields = {
    text("Address", 7796, 60),
    text("In Queue", 7857, 60),
    text("Out Queue", 7918, 60),
    text("Sent Queue", 7979, 60),
    {.name = "Style", .offset = 8040, .size = 1, .kind = FieldSpec::Opaque},
    text("In SMTP ext", kInSmtp, 3, true),
    number("Message Size", kMessageSize, 1, 1, 16),
    number("Resend delay", kResendDelay, 1, 1, 254),
    number("Resend retry", kResendRetry, 1, 1, 254),
    text("UUCP Sitename", 8052, 30),
    text("UUCP Hostname", 8083, 30),
    number("Age of Spool", kAgeOfSpool, 1, 5, 30),
    text("Out SMTP ext", 8115, 3, true),
    {.name = "Route Netmail", .offset = 8119, .size = 1, .kind = FieldSpec::Flag},
};

// A group set takes 32 bytes, one bit for each of 256 groups. Extra is the last field and its 15
// bytes run to the end of the record, which the test of the extra bytes uses.
const std::vector<FieldSpec> kRequestFields = {
    text("Unlisted Alias", kUnlistedAlias, 60),
    {.name = "Unsecure Groups", .offset = kUnsecureGroups, .size = 32, .kind = FieldSpec::Set},
    {.name = "Secure Groups", .offset = 17464, .size = 32, .kind = FieldSpec::Set},
    text("Internet Report", kInternetReport, 8, true),
    text("Report", kReport, 8, true),
    number("Unsecure Max files", 17514, 2, 0, 9999),
    number("Unsecure Max size", 17516, 2, 0, 9999),
    text("Unsecure List", 17518, 60),
    text("Secure List", 17579, 60),
    {.name = "Active", .offset = 17640, .size = 1, .kind = FieldSpec::Flag},
    text("Unlisted List", 17641, 60),
    {.name = "Unlisted Groups", .offset = kUnlistedGroups, .size = 32, .kind = FieldSpec::Set},
    number("Secure Max files", 17734, 2, 0, 9999),
    number("Secure Max size", kSecureMaxSize, 2, 0, 9999),
    number("Unlisted Max files", kUnlistedMaxFiles, 2, 0, 9999),
    number("Unlisted Max size", 17740, 2, 0, 9999),
    text("Unsecure Alias", 17742, 60),
    text("Secure Alias", 17803, 60),
    {.name = "Flag mode", .offset = kFlagMode, .size = 1, .kind = FieldSpec::Opaque},
    {.name = "Cc to Sysop", .offset = kCcToSysop, .size = 1, .kind = FieldSpec::Flag},
    {.name = "Extra", .offset = kExtra, .size = 15, .kind = FieldSpec::Opaque},
};

// The result of one import. changed and blocked are separate: a run can accept some keys and still
// be blocked by another one.
struct Imported {
    Bytes record;
    std::vector<std::string> log;
    bool changed, blocked;
};
// Shared by both sections: name selects the section in the text and reader is the matching import
// function.
Imported importText(const Bytes& record, const char* name, ToolRun::Reader reader, const std::string& text) {
    ToolRun run(record);
    EXPECT_TRUE(run.read(text, name, reader));
    EXPECT_EQ(run.stoppedAt(), "[") << "the reader must end at the next header";
    return {run.record(), run.logLines(), run.state.setupChanged, run.state.setupBlocked};
}
Imported internet(const Bytes& record, const std::string& body) {
    return importText(record, "Internet", setup::importOf<setup::kInternetSection>, "[Internet]\n" + body);
}
Imported request(const Bytes& record, const std::string& body) {
    return importText(record, "Request processor", setup::importOf<setup::kRequestProcessorSection>, "[Request processor]\n" + body);
}

// Strings are stored with a length byte at off and the characters behind it. Bytes past that
// length are not part of the value and are left out.
std::string stored(const Bytes& b, std::size_t off) {
    return std::string(reinterpret_cast<const char*>(&b[off + 1]), b[off]);
}

// Lists the groups in a set in rising order. Group g is bit g % 8 of byte g / 8, counted from the
// lowest bit: group 10 is bit 2 of the second byte.
std::vector<int> members(const Bytes& b, std::size_t off) {
    std::vector<int> out;
    for (int g = 0; g < 256; ++g)
        if (b[off + g / 8] >> (g % 8) & 1) out.push_back(g);
    return out;
}

}  // namespace

// Runs both sections through the same cycle: export, import into a record with scrambled fields,
// compare. The scrambling makes a field that is not written or not read stand out, since the old
// value is no longer there to hide it.
TEST(InternetAndRequestProcessor, RoundTripKeepsEveryField) {
    struct Section {
        const std::vector<FieldSpec>& fields;
        ToolRun::Writer write;
        ToolRun::Reader read;
        const char* name;
    } sections[] = {
        {kInternetFields, setup::exportOf<setup::kInternetSection>, setup::importOf<setup::kInternetSection>, "Internet"},
        {kRequestFields, setup::exportOf<setup::kRequestProcessorSection>, setup::importOf<setup::kRequestProcessorSection>, "Request processor"},
    };
    for (const Section& sec : sections) {
        for (std::uint32_t seed = 1; seed <= 40; ++seed) {
            Bytes original = fixture::withTravellingValues(SetupBuilder().noise(seed).bytes(), sec.fields, seed);
            for (int pretty : {0, 25}) {
                ToolRun out(original);
                std::string text = out.write(sec.write, pretty);
                auto r = importText(fixture::withScrambledFields(original, sec.fields, seed + 1000), sec.name,
                                    sec.read, text);
                EXPECT_EQ(fixture::firstDifference(r.record, fixture::afterImport(original, sec.fields), sec.fields),
                          "")
                    << sec.name << ", seed " << seed << ", key width " << pretty;
                EXPECT_TRUE(r.log.empty()) << r.log.front();
                // A key written by the export but unknown to the import would set this flag, so it
                // must stay clear here.
                EXPECT_FALSE(r.blocked);
            }
        }
    }
}

// The value is cut to its low 8 bits before the range test. 272 becomes 16 and is accepted without
// a report, and -1 becomes 255 and fails. A failing value is not clamped to the nearest limit but
// replaced: 16 for the message size, 14 for the spool age, 1 for the delay and 3 for the retries.
TEST(Internet, RangeTestsStoreDefaults) {
    struct Case {
        const char* line;
        std::size_t offset;
        std::uint8_t want;
        bool logged;
    } cases[] = {
        {"Message Size=0", kMessageSize, 16, true},
        {"Message Size=17", kMessageSize, 16, true},
        {"Message Size=8", kMessageSize, 8, false},
        {"Message Size=272", kMessageSize, 16, false},  // the low 8 bits are 16
        {"Message Size=264", kMessageSize, 8, false},
        {"Age of Spool=4", kAgeOfSpool, 14, true},
        {"Age of Spool=31", kAgeOfSpool, 14, true},
        {"Age of Spool=5", kAgeOfSpool, 5, false},
        {"Resend delay=255", kResendDelay, 1, true},
        {"Resend delay=254", kResendDelay, 254, false},
        {"Resend retry=0", kResendRetry, 3, true},
        {"Resend retry=-1", kResendRetry, 3, true},
        {"resend RETRY=7", kResendRetry, 7, false},
    };
    for (const auto& c : cases) {
        auto r = internet(SetupBuilder().noise(3).bytes(), std::string(c.line) + "\n");
        EXPECT_EQ(r.record[c.offset], c.want) << c.line;
        // An ASSERT because the next check reads log[0], which must exist.
        ASSERT_EQ(r.log.size(), c.logged ? 1u : 0u) << c.line;
        if (c.logged) {
            // rfind with start position 0 can match only at the beginning, so this tests for a
            // prefix.
            EXPECT_EQ(r.log[0].rfind("ERROR: Bad key: ", 0), 0u) << c.line;
        }
        EXPECT_TRUE(r.changed);
        EXPECT_FALSE(r.blocked) << "nothing in [Internet] blocks the write-back";
    }
}

TEST(Internet, StringsAndUnknownKeys) {
    Bytes before = SetupBuilder().noise(4).bytes();
    auto r = internet(before, "In SMTP ext=msg\nOut SMTP ext=\"abcd\"\nStyle=(3) PMMail\nColour=1\n");
    EXPECT_EQ(stored(r.record, kInSmtp), "MSG");
    EXPECT_EQ(stored(r.record, 8115), "ABC");
    EXPECT_EQ(r.record[8040], 3);
    EXPECT_EQ(r.log, (std::vector<std::string>{"ERROR: Bad key: Colour , in line 5"}));
    EXPECT_FALSE(r.blocked);
    // The bytes between the In SMTP extension and the message size must stay as they were,
    // although a four-character value was given for the other extension.
    for (std::size_t off = 8045; off < 8049; ++off) EXPECT_EQ(r.record[off], before[off]);

    // A style number without a label is still written, as the brackets and a blank, so the value
    // is not lost.
    ToolRun styled(SetupBuilder().u8(8040, 12).bytes());
    EXPECT_NE(styled.write(setup::exportOf<setup::kInternetSection>).find("Style=(12) \r\n"), std::string::npos);
}

// Keys here are matched without regard to case, and numbers outside 0 to 9999 are clamped without
// a report. The number is cut to 16 bits first, so 65537 becomes 1 and not 9999, while 12000 fits
// in 16 bits and is clamped. Report names keep 8 characters: "inetrep.txt" ends up as "INETREP.".
TEST(RequestProcessor, LevelAndItemWords) {
    struct Case {
        const char* line;
        std::size_t offset;
        int width;  // 1 or 2: a number of that many bytes; 0: the string
        std::uint32_t number;
        const char* text;
    } cases[] = {
        {"Unlisted Max files=-3", kUnlistedMaxFiles, 2, 0, nullptr},
        {"Unlisted Max files=12000", kUnlistedMaxFiles, 2, 9999, nullptr},
        {"Unlisted Max files=65537", kUnlistedMaxFiles, 2, 1, nullptr},  // low 16 bits
        {"unlisted max FILES=7", kUnlistedMaxFiles, 2, 7, nullptr},
        {"Secure Max size=9999", kSecureMaxSize, 2, 9999, nullptr},
        {"Unlisted Alias=\"Guest Sysop\"", kUnlistedAlias, 0, 0, "Guest Sysop"},
        {"Report=rp.log", kReport, 0, 0, "RP.LOG"},
        {"internet report=\"inetrep.txt\"", kInternetReport, 0, 0, "INETREP."},
        {"FLAG MODE=(2) InterMail", kFlagMode, 1, 2, nullptr},
        {"cc to sysop=yes", kCcToSysop, 1, 1, nullptr},
        {"Active=No", 17640, 1, 0, nullptr},
    };
    for (const auto& c : cases) {
        auto r = request(SetupBuilder().noise(6).bytes(), std::string(c.line) + "\n");
        // Strings, bytes and words are all turned into text here, so one comparison serves the
        // three kinds of field.
        std::string got = c.width == 0   ? stored(r.record, c.offset)
                          : c.width == 1 ? std::to_string(r.record[c.offset])
                                         : std::to_string(ini::get16(&r.record[c.offset]));
        EXPECT_EQ(got, c.text ? c.text : std::to_string(c.number)) << c.line;
        // front() is evaluated only when the log is not empty, because the message belongs to the
        // failing case.
        EXPECT_TRUE(r.log.empty()) << c.line << ": " << r.log.front();
        EXPECT_TRUE(r.changed) << c.line;
        EXPECT_FALSE(r.blocked) << c.line;
    }
}

// The first word decides how a bad key is treated. After Secure, Unsecure or Unlisted a wrong item
// word is logged and marks a change, but does not block. Any other unknown key is logged and
// blocks without marking a change; that includes Flag and Cc without the rest of their name. Two
// blanks between the words also make the item unknown.
TEST(RequestProcessor, BadItemWordsReportBadKeysBlock) {
    struct Case {
        const char* line;
        const char* log;
        bool changed, blocked;
    } cases[] = {
        {"Secure Foo=1", "ERROR: Bad key: Secure Foo, in line 2", true, false},
        {"Unlisted=1", "ERROR: Bad key: Unlisted , in line 2", true, false},
        {"Unsecure  Alias=x", "ERROR: Bad key: Unsecure  Alias, in line 2", true, false},
        {"Colour scheme=1", "ERROR: Bad key: Colour scheme, in line 2", false, true},
        {"Flag=(1)", "ERROR: Bad key: Flag , in line 2", false, true},
        {"Cc=Yes", "ERROR: Bad key: Cc , in line 2", false, true},
    };
    for (const auto& c : cases) {
        Bytes before = SetupBuilder().noise(8).bytes();
        auto r = request(before, std::string(c.line) + "\n");
        EXPECT_EQ(r.log, (std::vector<std::string>{c.log})) << c.line;
        EXPECT_EQ(r.changed, c.changed) << c.line;
        EXPECT_EQ(r.blocked, c.blocked) << c.line;
        // Whatever the flags say, a bad key must not alter a single byte of the record.
        EXPECT_EQ(fixture::firstDifference(r.record, before, {}), "") << c.line;
    }
}

TEST(RequestProcessor, GroupsAndExtraBytes) {
    // Groups 9 and 10 are set beforehand so that the empty "Unlisted Groups=" has something to
    // clear.
    Bytes before = SetupBuilder().noise(2).groupSet(kUnlistedGroups, {9, 10}).bytes();
    auto r = request(before,
                     "Unsecure Groups=1..3,7\nUnlisted Groups=\n"
                     "Extra=000102030405060708090A0B0C0D0E0F\n"  // 16 bytes: one too many
                     "Extra=FF\n");
    EXPECT_EQ(members(r.record, kUnsecureGroups), (std::vector<int>{1, 2, 3, 7}));
    EXPECT_TRUE(members(r.record, kUnlistedGroups).empty());
    // Reads up to the end of the record. Finding exactly 15 values shows that the sixteenth byte
    // was dropped and that the record did not grow; the later FF was ignored because the field was
    // full.
    std::vector<int> extra(r.record.begin() + kExtra, r.record.end());
    EXPECT_EQ(extra, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_TRUE(r.log.empty());

    ToolRun run(r.record);
    std::string text = run.write(setup::exportOf<setup::kRequestProcessorSection>);
    // Neighbouring groups come out as a range again: 1, 2, 3 and 7 are written as "1..3,7".
    EXPECT_NE(text.find("\r\nUnsecure Groups=1..3,7\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nUnlisted Groups=\r\n"), std::string::npos);
    // The surplus 0F is gone, and the double CRLF shows that Extra is the last key before the
    // closing empty line.
    EXPECT_NE(text.find("\r\nExtra=000102030405060708090A0B0C0D0E\r\n\r\n"), std::string::npos);

    // The extra bytes are counted over the whole section, across lines.
    auto split = request(before, "Extra=0102\nActive=Yes\nExtra=0304\n");
    // The second Extra line goes on at the third byte although another key stands between them.
    // The fifth byte was not given and keeps its old value.
    EXPECT_EQ(std::vector<int>(split.record.begin() + kExtra, split.record.begin() + kExtra + 5),
              (std::vector<int>{1, 2, 3, 4, before[kExtra + 4]}));
    auto bad = request(before, "Extra=01GG\n");
    EXPECT_EQ(bad.log.size(), 1u);
    EXPECT_FALSE(bad.blocked) << "a bad pair is reported, not blocking";
    // The good pair before the bad one stays stored.
    EXPECT_EQ(bad.record[kExtra], 1);
}

// The whole import: an unknown key keeps SETUP.ORV as it is on disk, an
// unknown item word does not.
TEST(RequestProcessor, UnknownKeyKeepsSetupOnDisk) {
    // Shows the effect of the blocked flag on the file. Both texts hold a valid Active=Yes; the
    // unknown key makes the import discard that as well, while the unknown item word lets it
    // through.
    struct Case {
        const char* line;
        bool written;
    } cases[] = {{"Colour=blue", false}, {"Secure Colour=blue", true}};
    for (const auto& c : cases) {
        fixture::TempDir dir;
        Bytes before = SetupBuilder().noise(21).bytes();
        dir.write("SETUP.ORV", before);
        dir.write("ORVANE.INI", fixture::crlf(std::string("[Request processor]\nActive=Yes\n") + c.line + "\n"));
        platform::RecordingConsole console;
        ini::Log log(platform::realFileSystem(), dir.file("ZUTRA.LOG"));
        setup::RunState state(platform::realFileSystem(), console, log);
        state.dir = dir.path();
        // The driver works on the record in memory, so it has to match the file before the import
        // starts.
        std::memcpy(state.setup.bytes.data(), before.data(), before.size());
        // The import returns true in both cases. A blocked record is visible in the log and on
        // disk, not in the return value.
        EXPECT_TRUE(engine::importDriver(state, dir.file("ORVANE.INI"))) << c.line;
        Bytes after = dir.read("SETUP.ORV");
        EXPECT_EQ(after == before, !c.written) << c.line;
        // SETUP.BRV appears when SETUP.ORV is rewritten, so its absence is a second sign that the
        // file was left alone.
        EXPECT_EQ(dir.exists("SETUP.BRV"), c.written) << c.line;
        // When blocked, the valid line before the unknown key has no effect on disk either.
        EXPECT_EQ(after[17640], c.written ? 1 : before[17640]) << c.line;
        std::string logText = fixture::logEntries(dir.readText("ZUTRA.LOG"));
        // The message must be there exactly when nothing was written, so the search result is
        // compared with the expected outcome instead of just being required.
        EXPECT_EQ(logText.find("SERIOUS ERROR: Record not written! -> Main configuration              \r\n") !=
                      std::string::npos,
                  !c.written)
            << c.line;
    }
}

TEST(RequestProcessor, UnlistedAliasIsTheSharedField) {
    // The request processor is read after [Filenames], so its value stays.
    auto r = request(SetupBuilder().str(kUnlistedAlias, 60, "From Filenames").bytes(),
                     "Unlisted Alias=\"From requests\"\n");
    // Both sections store to the same bytes, so the value read last replaces the earlier one.
    EXPECT_EQ(stored(r.record, kUnlistedAlias), "From requests");
    ToolRun run(r.record);
    // With a key width of 25 the 14 characters of the name are followed by 11 blanks before the
    // "=".
    EXPECT_NE(run.write(setup::exportOf<setup::kRequestProcessorSection>, 25).find("Unlisted Alias           =\"From requests\"\r\n"),
              std::string::npos);
}

TEST(SetupGolden, RequestProcessor) {
    // Mixes filled, full and empty fields: 32 bytes of 0xFF put all 256 groups into the Secure
    // set, 9999 is the upper limit of the numbers, and fields not named here show how empty values
    // are written.
    Bytes fixtureRecord = SetupBuilder()
                              .u8(17640, 1)
                              .str(kReport, 8, "RP.RPT")
                              .u8(kFlagMode, 1)
                              .str(kUnlistedAlias, 60, "Guest")
                              .str(17641, 60, "C:\\LISTS\\PUBLIC.LST")
                              .u16(kUnlistedMaxFiles, 5)
                              .u16(17740, 1024)
                              .groupSet(kUnsecureGroups, {1, 2, 3, 7})
                              .u16(17514, 10)
                              .u16(17516, 2048)
                              .str(17803, 60, "Sysop")
                              .raw(17464, Bytes(32, 0xFF))
                              .str(17579, 60, "C:\\LISTS\\ALL.LST")
                              .u16(17734, 9999)
                              .u16(kSecureMaxSize, 9999)
                              .raw(kExtra, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14})
                              .bytes();
    for (auto [pretty, file] :
         {std::pair{0, "request-processor.ini"}, std::pair{25, "request-processor-pretty.ini"}}) {
        ToolRun run(fixtureRecord);
        EXPECT_EQ(run.write(setup::exportOf<setup::kRequestProcessorSection>, pretty), fixture::goldenText(file)) << file;
    }
}

TEST(InternetAndRequestProcessor, ProgressTexts) {
    ToolRun internet;
    internet.read(internet.write(setup::exportOf<setup::kInternetSection>), "Internet", setup::importOf<setup::kInternetSection>);
    EXPECT_EQ(internet.console.statuses,
              (std::vector<std::string>{"Exporting Internet Settings...", "Importing Internet Settings..."}));
    ToolRun rp;
    rp.read(rp.write(setup::exportOf<setup::kRequestProcessorSection>), "Request processor", setup::importOf<setup::kRequestProcessorSection>);
    // The two texts differ in the capital letter of "Processor", and the comparison is exact.
    EXPECT_EQ(rp.console.statuses, (std::vector<std::string>{"Exporting Request processor configuration...",
                                                             "Importing Request Processor configuration..."}));
}

// The drivers reach these sections through the catalogue: the main
// configuration and the request processor category, out and back in.
TEST(InternetAndRequestProcessor, ThroughTheDrivers) {
    fixture::TempDir dir;
    // The range-tested Internet fields need valid values here. Left at 0 they would be logged and
    // replaced by their defaults on import, and neither the record nor the log would pass the
    // checks at the end.
    Bytes before = SetupBuilder()
                       .processorDefaults()
                       .str(7796, 60, "files@example.org")
                       .u8(kMessageSize, 16)  // the range-tested fields in their ranges
                       .u8(kResendDelay, 1)
                       .u8(kResendRetry, 3)
                       .u8(kAgeOfSpool, 14)
                       .str(17803, 60, "Sysop")
                       .u8(15118, 10)
                       .excludeFile(0, "*.BAK")
                       .monthName(4, "Mai")
                       .bytes();
    dir.write("SETUP.ORV", before);
    platform::RecordingConsole console;
    ini::Log log(platform::realFileSystem(), dir.file("ZUTRA.LOG"));
    setup::RunState state(platform::realFileSystem(), console, log);
    state.dir = dir.path();
    std::memcpy(state.setup.bytes.data(), before.data(), before.size());

    // The mask picks the categories to export: bit 0 for the main configuration and bit 9 for the
    // request processor.
    ASSERT_TRUE(engine::exportDriver(state, 1u | 1u << 9, dir.file("ORVANE.INI")));
    std::string text = dir.readText("ORVANE.INI");
    std::size_t at = 0;
    for (const char* h : {"[Area manager options]", "[Area manager recognition strings]", "[Internet]", "[Months]",
                          "[Days]", "[Exclude files]", "[Fileecho options]",
                          ";[Request processor configuration ]", "[Request processor]"}) {
        // The search starts just behind the previous hit, so a header in the wrong place is not
        // found. The CRLF on both sides makes it match a whole line and not a part of one.
        std::size_t found = text.find(std::string("\r\n") + h + "\r\n", at);
        ASSERT_NE(found, std::string::npos) << h << " missing or out of order";
        at = found + 1;
    }

    // Clears the length byte and 60 characters of the address and of the secure alias, in memory
    // only. The import has to restore both from the text, one in each category.
    std::memset(state.setup.bytes.data() + 7796, 0, 61);
    std::memset(state.setup.bytes.data() + 17803, 0, 61);
    ASSERT_TRUE(engine::importDriver(state, dir.file("ORVANE.INI")));
    // Compares the file on disk with the starting record, over the full length.
    EXPECT_EQ(fixture::firstDifference(dir.read("SETUP.ORV"), before, {}), "");
    EXPECT_FALSE(dir.exists("SETUP.BRV")) << "the record came back as SETUP.ORV holds it: the file is left alone";
    EXPECT_EQ(fixture::logEntries(dir.readText("ZUTRA.LOG")), "");
}

// Both functions return references to the lists above, which are filled while the program starts.
// They are meant for use inside tests, not for setting up global objects in another source file,
// whose order of initialisation is not fixed.
const std::vector<FieldSpec>& fixture::specs::internet() { return kInternetFields; }
const std::vector<FieldSpec>& fixture::specs::requestProcessor() { return kRequestFields; }
