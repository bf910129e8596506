// [Area manager options], [Area manager recognition strings], [Months],
// [Days] and [Exclude files].
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "fixture.hpp"
#include "setup_specs.hpp"
#include "setup/sections.hpp"

using fixture::Bytes;
using fixture::FieldSpec;
using fixture::ToolRun;
using fixture::SetupBuilder;

namespace {

// Byte offsets into the setup record. Several fields touch: the switches take two bytes, 15079 and
// 15080, with Keep requests just before and Auto-add nodes just after, so a write one byte off
// would land in a neighbouring field.
constexpr std::size_t kFlagWord = 15079;
constexpr std::size_t kKeepReceipts = 14611;
constexpr std::size_t kKeepRequests = 15078;
constexpr std::size_t kAutoAdd = 15081;
constexpr std::size_t kPublicGroups = 15082;
constexpr std::size_t kStrings = 15128;
// Seven day names of 21 bytes end at 10865 + 147 = 11012, where the month names begin. An eighth
// day would overwrite the first month.
constexpr std::size_t kDays = 10865;
constexpr std::size_t kMonths = 11012;
constexpr std::size_t kExclude = 14613;

// The fields the round trip scrambles and compares. The mask 0x01FF leaves bits 9 to 15 of the
// switch word out, because no key reaches them. The exclude list is missing on purpose: its import
// also zeroes the bytes behind each text, which the round trip has to work out for itself.
std::vector<FieldSpec> sectionFields() {
    std::vector<FieldSpec> f = {
        {.name = "area manager switches", .offset = kFlagWord, .size = 2, .kind = FieldSpec::Bits,
         .mask = 0x01FF},
        {.name = "Keep receipts", .offset = kKeepReceipts, .size = 1, .kind = FieldSpec::Flag},
        {.name = "Keep requests", .offset = kKeepRequests, .size = 1, .kind = FieldSpec::Flag},
        {.name = "Auto-add nodes", .offset = kAutoAdd, .size = 1, .kind = FieldSpec::Flag},
        {.name = "Public groups", .offset = kPublicGroups, .size = 32, .kind = FieldSpec::Set},
    };
    // A slot is one length byte and up to 20 characters, hence the step of 21 here and for the
    // days and months.
    for (int n = 0; n < 5; ++n)
        f.push_back({.name = "String", .offset = kStrings + 21u * n, .size = 21, .kind = FieldSpec::Text});
    for (int d = 0; d < 7; ++d)
        f.push_back({.name = "day name", .offset = kDays + 21u * d, .size = 21, .kind = FieldSpec::Text});
    for (int m = 0; m < 12; ++m)
        f.push_back({.name = "month name", .offset = kMonths + 21u * m, .size = 21, .kind = FieldSpec::Text});
    return f;
}

// The sum fixes the order of the sections in the text, but C++ does not fix the order in which the
// five writers run. No writer may therefore depend on another having run first.
std::string exportAll(ToolRun& run, int keyWidth = 0) {
    return run.write(setup::exportOf<setup::kAreaManagerOptionsSection>, keyWidth) +
           run.write(setup::exportOf<setup::kRecognitionStringsSection>, keyWidth) + run.write(setup::exportOf<setup::kMonthsSection>, keyWidth) +
           run.write(setup::exportOf<setup::kDaysSection>, keyWidth) + run.write(setup::exportOf<setup::kExcludeFilesSection>, keyWidth);
}

// Each reader gets the whole text and the name of its own section. The results of the reads are
// dropped here, so a section that was not found shows up as a difference in the record.
void importAll(ToolRun& run, const std::string& text) {
    run.read(text, "Area manager options", setup::importOf<setup::kAreaManagerOptionsSection>);
    run.read(text, "Area manager recognition strings", setup::importOf<setup::kRecognitionStringsSection>);
    run.read(text, "Months", setup::importOf<setup::kMonthsSection>);
    run.read(text, "Days", setup::importOf<setup::kDaysSection>);
    run.read(text, "Exclude files", setup::importOf<setup::kExcludeFilesSection>);
}

// Reads a length-prefixed text: b[off] holds the length and the characters follow. A zero length
// gives an empty string, whatever bytes lie behind it.
std::string entry(const Bytes& b, std::size_t off) {
    return std::string(reinterpret_cast<const char*>(&b[off + 1]), b[off]);
}

// An import of "[name]\n" + body on record, returned with the run.
struct Imported {
    Bytes record;
    std::vector<std::string> log;
    bool changed;
};
Imported import(const Bytes& record, const char* name, ToolRun::Reader reader, const std::string& body) {
    ToolRun run(record);
    EXPECT_TRUE(run.read(std::string("[").append(name) + "]\n" + body + "[Next]\n", name, reader));
    EXPECT_EQ(run.stoppedAt(), "[Next]") << "the reader must stop on the next header";
    return {run.record(), run.logLines(), run.state.setupChanged};
}

}  // namespace

TEST(AreaManagerSections, RoundTripKeepsEveryField) {
    auto fields = sectionFields();
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        Bytes original = fixture::withTravellingValues(SetupBuilder().noise(seed).bytes(), fields, seed);
        // A full exclude list, so that the import replaces every entry.
        for (int i = 0; i < 20; ++i) {
            // Lengths run from 1 to 12, never 0: the writer leaves empty entries out, and a gap
            // would move the later names up on import. With seed 1, entry 0 gets length 1 + 1 % 12
            // = 2 and the characters at positions 8 and 9 of the alphabet, "z0".
            std::size_t off = kExclude + 13 * i;
            original[off] = static_cast<std::uint8_t>(1 + (seed + i) % 12);
            for (int k = 1; k <= original[off]; ++k)
                original[off + k] = static_cast<std::uint8_t>("*?.ABCxyz09_~\x84"[(seed * 7 + i + k) % 14]);
        }
        // The reader has to accept both the plain layout and the one with padded keys.
        for (int pretty : {0, 25}) {
            ToolRun out(original);
            std::string text = exportAll(out, pretty);
            Bytes target = fixture::withScrambledFields(original, fields, seed + 1000);
            // The XOR changes every byte of the list, length bytes included, so an entry the
            // import failed to write cannot pass by still holding the right value.
            for (int i = 0; i < 20 * 13; ++i) target[kExclude + i] ^= 0x5A;
            ToolRun in(target);
            importAll(in, text);
            Bytes want = fixture::afterImport(original, fields);
            // The import leaves zeros behind each name. For "z0", length 2, bytes 3 to 12 of the
            // entry are expected to be 0 even where the original held noise.
            for (int i = 0; i < 20; ++i)
                for (int k = 1 + want[kExclude + 13 * i]; k < 13; ++k) want[kExclude + 13 * i + k] = 0;
            EXPECT_EQ(fixture::firstDifference(in.record(), want, fields), "")
                << "seed " << seed << ", key width " << pretty;
            // front() is evaluated only when the expectation fails, and then the log has at least
            // one line.
            EXPECT_TRUE(in.logLines().empty()) << in.logLines().front();
        }
    }
}

TEST(AreaManagerOptions, Switches) {
    // Most switches set their bit on Yes, but %ECHOPASSWORD is stored the other way round: Yes
    // clears 0x0080. Keys and values match in any letter case, and a plain Y counts as Yes.
    struct Case {
        const char* line;
        std::uint16_t before, after;
    } cases[] = {
        {"Allow %PACK=Yes", 0x0000, 0x0100},  // the one switch in the high byte
        {"Allow %+ALL=No", 0xFFFF, 0xFFFE},
        {"allow %tick=YES", 0xFE00, 0xFE20},  // bits 9-15 are never touched
        {"Allow %ECHOPASSWORD=Y", 0x0080, 0x0000},
        {"Allow %MESSAGE=Yes", 0x0008, 0x0008},
        {"Allow %COMPRESSION=Yes", 0, 0x0010},
        {"Allow %PAUSE=Yes", 0, 0x0040},
        {"Allow %NOTIFY=Yes", 0, 0x0002},
        {"Allow %PASSWORD=Yes", 0, 0x0004},
    };
    for (const auto& c : cases) {
        auto r = import(SetupBuilder().u16(kFlagWord, c.before).bytes(), "Area manager options",
                        setup::importOf<setup::kAreaManagerOptionsSection>, std::string(c.line) + "\n");
        // The whole word is compared, so a switch that disturbs a neighbouring bit fails too.
        EXPECT_EQ(ini::get16(&r.record[kFlagWord]), c.after) << c.line;
        // The flag means that a known key was given, not that the value differs: %MESSAGE=Yes on
        // 0x0008 leaves the word as it was and still counts as a change.
        EXPECT_TRUE(r.changed) << c.line;
    }
}

TEST(AreaManagerOptions, FlagsGroupsAndBadKeys) {
    Bytes before = SetupBuilder().groupSet(kPublicGroups, {0, 7, 100}).u8(kKeepRequests, 1).bytes();
    auto r = import(before, "Area manager options", setup::importOf<setup::kAreaManagerOptionsSection>,
                    "Public groups=1,3..5,200\nKeep receipts=yes\nKeep requests=No\n"
                    "Auto-add nodes=Yes\nAllow %FOO=Yes\n");
    std::vector<int> groups;
    // Group g is bit g % 8 of byte g / 8, lowest bit first: group 200 is bit 0 of byte 25, and
    // groups 3 to 5 are bits 3 to 5 of byte 0.
    for (int g = 0; g < 256; ++g)
        if (r.record[kPublicGroups + g / 8] >> (g % 8) & 1) groups.push_back(g);
    EXPECT_EQ(groups, (std::vector<int>{1, 3, 4, 5, 200})) << "the set is replaced, not added to";
    EXPECT_EQ(r.record[kKeepReceipts], 1);
    EXPECT_EQ(r.record[kKeepRequests], 0);
    EXPECT_EQ(r.record[kAutoAdd], 1);
    EXPECT_EQ(r.log, (std::vector<std::string>{"ERROR: Bad key: Allow %FOO , in line 6"}));

    // Exporting the imported record must join neighbouring groups into a range again, so that 3, 4
    // and 5 come back as 3..5.
    ToolRun run(r.record);
    EXPECT_NE(run.write(setup::exportOf<setup::kAreaManagerOptionsSection>).find("Public groups=1,3..5,200\r\n"),
              std::string::npos);

    auto unknown = import(SetupBuilder().bytes(), "Area manager options", setup::importOf<setup::kAreaManagerOptionsSection>,
                          "Colour=blue\n");
    EXPECT_FALSE(unknown.changed) << "an unknown key marks nothing changed";
    EXPECT_EQ(unknown.log.size(), 1u);
}

TEST(RecognitionStrings, NumberedKeys) {
    // A key that starts as "String" but has no number from 1 to 5 is logged and marks the setup
    // changed although nothing is stored. "Strings 1" is a different key and does neither.
    struct Case {
        const char* line;
        int slot;  // 1-5 stored there; 0 nothing stored
        const char* stored;
        bool changed;
        const char* log;
    } cases[] = {
        {"String 3=\"FileFix\"", 3, "FileFix", true, nullptr},
        {"string 5=\"  spaced  \"", 5, "  spaced  ", true, nullptr},
        {"String 1=\"123456789012345678901234\"", 1, "12345678901234567890", true, nullptr},
        {"String 6=\"x\"", 0, nullptr, true, "ERROR: Bad key: String 6, in line 2"},
        {"String 0=\"x\"", 0, nullptr, true, "ERROR: Bad key: String 0, in line 2"},
        {"String=\"x\"", 0, nullptr, true, "ERROR: Bad key: String , in line 2"},
        {"Strings 1=\"x\"", 0, nullptr, false, nullptr},  // not the key: skipped silently
    };
    for (const auto& c : cases) {
        // Noise fills the slots beforehand, so leftovers behind a short text would be seen.
        Bytes before = SetupBuilder().noise(7).bytes();
        auto r = import(before, "Area manager recognition strings", setup::importOf<setup::kRecognitionStringsSection>,
                        std::string(c.line) + "\n");
        Bytes want = before;
        if (c.slot) {
            // Slots count from 1 in the key and from 0 in the record: String 3 lies at 15128 + 42
            // = 15170. All 21 bytes are expected to be replaced, with zeros after the text, and a
            // text of 24 characters is cut to 20.
            std::size_t off = kStrings + 21 * (c.slot - 1);
            std::fill_n(want.begin() + static_cast<std::ptrdiff_t>(off), 21, 0);
            want[off] = static_cast<std::uint8_t>(std::strlen(c.stored));
            std::memcpy(&want[off + 1], c.stored, want[off]);
        }
        EXPECT_EQ(fixture::firstDifference(r.record, want, {}), "") << c.line;
        EXPECT_EQ(r.changed, c.changed) << c.line;
        EXPECT_EQ(r.log, c.log ? std::vector<std::string>{c.log} : std::vector<std::string>{}) << c.line;
    }
}

TEST(MonthsAndDays, NamesInAnyCaseUnknownSkipped) {
    // The key must match as a whole: "January" follows JAN and would overwrite "Januar" if a
    // prefix were enough.
    auto months = import(SetupBuilder().monthName(0, "Jan").monthName(11, "Dec").bytes(), "Months",
                         setup::importOf<setup::kMonthsSection>, "JAN=\"Januar\"\ndec=\"Dezember\"\nJanuary=\"x\"\n");
    EXPECT_EQ(entry(months.record, kMonths), "Januar");
    EXPECT_EQ(entry(months.record, kMonths + 21 * 11), "Dezember");
    EXPECT_TRUE(months.log.empty());

    auto days = import(SetupBuilder().dayName(6, "Sat").bytes(), "Days", setup::importOf<setup::kDaysSection>,
                       "Sunn=\"x\"\nSat=Samstag\n");
    EXPECT_EQ(entry(days.record, kDays + 21 * 6), "Samstag");
    // Slot 0 is Sunday. It stays empty because "Sunn" is not taken for "Sun".
    EXPECT_EQ(entry(days.record, kDays), "");
    EXPECT_TRUE(days.log.empty()) << "a misspelt day is ignored without a log line";

    auto ignored = import(SetupBuilder().bytes(), "Days", setup::importOf<setup::kDaysSection>, "Sunn=\"x\"\n");
    EXPECT_FALSE(ignored.changed);
}

TEST(MonthsAndDays, WrittenInFullEvenWhenEmpty) {
    ToolRun run(SetupBuilder().dayName(1, "Montag").bytes());
    EXPECT_EQ(run.write(setup::exportOf<setup::kDaysSection>),
              fixture::crlf("[Days]\nSun=\"\"\nMon=\"Montag\"\nTue=\"\"\nWed=\"\"\nThu=\"\"\nFri=\"\"\n"
                            "Sat=\"\"\n\n"));
    std::string months = run.write(setup::exportOf<setup::kMonthsSection>);
    // Twelve names, the header and the closing blank line make 14 line ends.
    EXPECT_EQ(std::count(months.begin(), months.end(), '\n'), 14);
}

TEST(ExcludeFiles, WrittenWithoutKeysOnlyNonEmpty) {
    // Entries 0, 4 and 19 are written one after another, so their positions are not kept in the
    // text. The key width of 25 has no effect, since these lines carry no key to pad.
    ToolRun run(SetupBuilder().noise(3).clearExcludeFiles().excludeFile(0, "*.BBS")
                       .excludeFile(4, "FILES.*").excludeFile(19, "123456789012").bytes());
    EXPECT_EQ(run.write(setup::exportOf<setup::kExcludeFilesSection>, 25),
              fixture::crlf("[Exclude files]\n\"*.BBS\"\n\"FILES.*\"\n\"123456789012\"\n\n"));
}

TEST(ExcludeFiles, LinesFillTheListFromTheStartAndClearTheRest) {
    SetupBuilder eight;
    eight.clearExcludeFiles();
    for (int i = 0; i < 8; ++i) eight.excludeFile(i, "OLD" + std::to_string(i + 1));
    // Covers a quoted and an unquoted name, one of 16 characters cut to 12, one with an equals
    // sign that must not be split into key and value, and an empty one that still takes its slot.
    auto r = import(eight.bytes(), "Exclude files", setup::importOf<setup::kExcludeFilesSection>,
                    "\"*.BAK\"\nREADME.TXT\n\"ABCDEFGHIJKLMNOP\"\n\"A=B\"\n\"\"\n");
    std::vector<std::string> got;
    for (int i = 0; i < 9; ++i) got.push_back(entry(r.record, kExclude + 13 * i));
    EXPECT_EQ(got, (std::vector<std::string>{"*.BAK", "README.TXT", "ABCDEFGHIJKL", "A=B", "", "", "", "", ""}));
    // Entries from 5 on got no line. All 13 bytes must be zero there, not just the length, so
    // nothing of OLD6 to OLD8 remains.
    for (int i = 5; i < 20; ++i)
        for (int b = 0; b < 13; ++b) ASSERT_EQ(r.record[kExclude + 13 * i + b], 0) << "entry " << i << " byte " << b;
    EXPECT_TRUE(r.changed);
    EXPECT_TRUE(r.log.empty());
}

TEST(ExcludeFiles, TheTwentyFirstLineIsReported) {
    std::string body;
    for (int i = 1; i <= 22; ++i) body += "\"F" + std::to_string(i) + "\"\n";
    auto r = import(SetupBuilder().bytes(), "Exclude files", setup::importOf<setup::kExcludeFilesSection>, body);
    EXPECT_EQ(entry(r.record, kExclude + 13 * 19), "F20");
    // This is the byte right after the 20 entries, at 14613 + 260 = 14873. Storing F21 would put
    // its length, 3, there.
    EXPECT_EQ(r.record[kExclude + 13 * 20], 0x00) << "nothing is stored past the list";
    // A quoted line is all key; the digits at its end are no key number
    // because the closing quote follows them.
    EXPECT_EQ(r.log, (std::vector<std::string>{"ERROR: Bad key: \"F21\" , in line 22",
                                               "ERROR: Bad key: \"F22\" , in line 23"}));
}

TEST(AreaManagerSections, ProgressTexts) {
    struct Case {
        const char* name;
        ToolRun::Writer write;
        ToolRun::Reader read;
        std::vector<std::string> shown;  // by the writer, then by the reader
    } cases[] = {
        {"Area manager options", setup::exportOf<setup::kAreaManagerOptionsSection>, setup::importOf<setup::kAreaManagerOptionsSection>,
         {"Exporting Area manager options...", "Importing Area manager options..."}},
        {"Area manager recognition strings", setup::exportOf<setup::kRecognitionStringsSection>, setup::importOf<setup::kRecognitionStringsSection>,
         {"Exporting Area manager strings...", "Importing Area manager strings..."}},
        {"Months", setup::exportOf<setup::kMonthsSection>, setup::importOf<setup::kMonthsSection>, {}},
        {"Days", setup::exportOf<setup::kDaysSection>, setup::importOf<setup::kDaysSection>, {}},
        {"Exclude files", setup::exportOf<setup::kExcludeFilesSection>, setup::importOf<setup::kExcludeFilesSection>, {}},
    };
    for (const auto& c : cases) {
        ToolRun run;
        // The writer finishes before the reader starts, because its text is the reader's argument,
        // so the export status comes first. The three sections with an empty list must show no
        // status at all.
        run.read(run.write(c.write), c.name, c.read);
        EXPECT_EQ(run.console.statuses, c.shown) << c.name;
    }
}

// Gives other tests the same field list. It is built on the first call and lives until the program
// ends, so the returned reference stays valid and does not depend on the order in which globals
// are initialised.
const std::vector<FieldSpec>& fixture::specs::areaManager() {
    static const std::vector<FieldSpec> f = sectionFields();
    return f;
}
