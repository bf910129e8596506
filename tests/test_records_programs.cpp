// Record files through the built programs: an unattended export followed by
// an unattended import of the unchanged INI file rebuilds FAREAS and GRPFILE
// byte for byte, but for the conversions the format implies.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "fixture.hpp"
#include "ini/codecs.hpp"
#include "programs.hpp"
#include "setup/record.hpp"

using namespace fixture;

namespace {

constexpr int kSystems = 4;
constexpr std::size_t kAreaSize = 240 + 9 * kSystems;
constexpr std::size_t kGroupSize = 2561;

struct Rng {
    std::uint32_t x;
    std::uint32_t next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }
    // Printable text, quotes and spaces included; never a line end.
    std::string text(std::size_t maxLen) {
        static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 \"-_.*\\\x84";
        std::string s(below(static_cast<std::uint32_t>(maxLen) + 1), ' ');
        for (char& c : s) c = chars[below(sizeof chars - 1)];
        return s;
    }
    std::string upper(std::size_t maxLen) {
        std::string s = text(maxLen);
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return s;
    }
};

SetupBuilder programSetup(bool sortByGroups) {
    SetupBuilder b;
    b.processorDefaults().numberOfSystems(kSystems).sortByGroups(sortByGroups);
    b.address(0, "2:280/1").address(1, "2:280/1.5").address(40, "21:1/100");
    b.uplink(1, "2:280/100", "AREAFIX", "PW", 1, "1..3", "LIST.NA", 0);
    b.archiverExtension(false, 6, "RAR").archiverExtension(true, 6, "7Z");
    return b;
}

// The fields of the area settings block, each with a value it keeps through
// the INI text.
void fillBlock(RecordBuilder& b, Rng& r) {
    const std::uint8_t akas[] = {0, 1, 40, 255};
    b.set("Template", r.upper(12)).set("Desc", r.text(55)).set("Dest", r.text(60));
    b.set("Options", r.next() & 0xFFFF).set("Options2", r.next() & 0x004C);
    std::int64_t keep = static_cast<std::int64_t>(r.below(101)) - 1;
    b.set("Keep #", keep).set("Convert", r.below(11)).set("Use aka", akas[r.below(4)]);
    b.set("LongDesc", r.below(5)).set("Banner", r.upper(8));
    b.amount("Unit cost", r.below(4000000) / 4.0).amount("Add %", r.below(20001) / 4.0);
    b.set("Unit size", r.below(3)).set("Div cost", r.below(3)).set("Inc cost", r.below(2));
    b.set("Max size", r.below(65536)).set("Max file", r.below(16384)).set("Max days", r.below(1826));
    b.set("Level", r.below(4097)).set("Distribution", r.below(2)).set("Hatching", r.below(2));
    b.set("Return Channel", r.below(2));
    Bytes extra(14);
    for (auto& x : extra) x = static_cast<std::uint8_t>(r.next());
    b.raw(226, extra);
}

void fillSystems(RecordBuilder& b, Rng& r, int slots) {
    int n = static_cast<int>(r.below(static_cast<std::uint32_t>(slots) + 1));
    for (int i = 0; i < n; ++i)
        b.system(240, i, std::to_string(1 + r.below(4)) + ":" + std::to_string(r.below(999)) + "/" +
                             std::to_string(r.below(999)) + (r.below(2) ? ".7" : ""),
                 static_cast<std::uint8_t>(r.next()) & 0x9F);
}

// Areas in the order a rebuild writes them (by tag, or by group and tag),
// with sequence numbers equal to their positions.
RecordBuilder areas(std::uint32_t seed, bool byGroups, std::vector<std::string>* tags = nullptr) {
    Rng r{seed};
    struct Area {
        std::string tag;
        int group;
        std::uint32_t seed;
    };
    std::vector<Area> list;
    for (int i = 0; i < 60; ++i) {
        std::string tag = r.upper(1 + r.below(2) * 39);
        if (tag.empty()) tag = "X";
        if (i % 7 == 3) tag = list[r.below(static_cast<std::uint32_t>(list.size()))].tag;  // duplicates
        if (i % 11 == 5) tag = "lower" + tag.substr(0, 35);
        list.push_back({tag, static_cast<int>(r.below(5)) * 60, r.next()});
    }
    std::stable_sort(list.begin(), list.end(), [&](const Area& a, const Area& b) {
        if (byGroups && a.group != b.group) return a.group < b.group;
        return std::lexicographical_compare(a.tag.begin(), a.tag.end(), b.tag.begin(), b.tag.end(),
                                            [](char x, char y) {
                                                return static_cast<unsigned char>(x) <
                                                       static_cast<unsigned char>(y);
                                            });
    });
    RecordBuilder b(kFileEchoLayout, kAreaSize);
    for (std::size_t i = 0; i < list.size(); ++i) {
        Rng fr{list[i].seed};
        b.add().set("Tag", list[i].tag).set("Group", list[i].group).set("Sequence", static_cast<std::int64_t>(i));
        fillBlock(b, fr);
        fillSystems(b, fr, kSystems);
        if (tags) tags->push_back(list[i].tag);
    }
    return b;
}

// Groups by number, each with a name and up to 255 stored systems (only
// N of them travel, so only N are filled here).
RecordBuilder groups(std::uint32_t seed) {
    Rng r{seed};
    std::vector<std::pair<int, std::uint32_t>> list;
    for (int i = 0; i < 20; ++i) list.emplace_back(static_cast<int>(r.below(8)) * 30, r.next());
    std::stable_sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.first < b.first; });
    RecordBuilder b(kGroupLayout, kGroupSize);
    for (auto [number, s] : list) {
        Rng fr{s};
        std::string name = fr.text(25);
        if (name.empty()) name = "G";
        b.add().set("Group", number).set("Name", name).set("Mask", fr.upper(40));
        b.set("Uplink", fr.below(22)).set("BBS mask", fr.below(32001));
        fillBlock(b, fr);
        b.set("Options2", fr.next() & 0x005D);
        fillSystems(b, fr, kSystems);
    }
    return b;
}

std::vector<int> identity(std::size_t n) {
    std::vector<int> v(n);
    std::iota(v.begin(), v.end(), 0);
    return v;
}

struct Program {
    TempDir cwd, proc, sem;
    ProgramResult run(const char* bin, const std::string& what) {
        return runProgram(bin, {what + proc.path()}, cwd.path(), sem.path());
    }
    std::string log() const { return cwd.exists("ZUTRA.LOG") ? cwd.readText("ZUTRA.LOG") : ""; }
};

}  // namespace

TEST(RecordPrograms, ExportThenImportRebuildsTheFilesByteForByte) {
    for (const char* bin : {ZUTRA_BIN, ZUTRA2_BIN}) {
        for (bool byGroups : {false, true}) {
            SCOPED_TRACE(std::string(bin) + (byGroups ? " sorted by groups" : " sorted by tag"));
            Program p;
            programSetup(byGroups).writeTo(p.proc);
            RecordBuilder a = areas(99, byGroups);
            RecordBuilder g = groups(7);
            a.writeTo(p.proc, "FAREAS", fileEchoIndex(a, identity(a.count())));
            g.writeTo(p.proc, "GRPFILE", groupIndex(g, identity(g.count())));
            auto e = p.run(bin, "EXPORT:");
            ASSERT_EQ(e.exitCode, 0) << e.output;
            auto i = p.run(bin, "IMPORT:");
            ASSERT_EQ(i.exitCode, 0) << i.output << p.log();
            for (const char* name : {"FAREAS", "GRPFILE"}) {
                const RecordBuilder& b = std::string(name) == "FAREAS" ? a : g;
                Bytes orv = p.proc.read(std::string(name) + ".ORV");
                ASSERT_EQ(orv.size(), b.data().size()) << name;
                for (std::size_t r = 0; r < b.count(); ++r)
                    for (std::size_t k = 0; k < b.recordSize(); ++k)
                        ASSERT_EQ(orv[r * b.recordSize() + k], b.data()[r * b.recordSize() + k])
                            << name << " record " << r << " byte " << k;
                Bytes idx = p.proc.read(std::string(name) + ".IDX");
                EXPECT_EQ(idx, p.proc.read(std::string(name) + ".BDX")) << name;
                EXPECT_EQ(p.proc.read(std::string(name) + ".BRV"), b.data()) << name;
                EXPECT_FALSE(p.proc.exists(std::string(name) + ".TMP"));
            }
        }
    }
}

TEST(RecordPrograms, StatedConversions) {
    // Bytes that no key carries are zero after the import, the sequence
    // number is the position again, export systems move to the front and
    // unused option bits are dropped; entries past the first N slots of a
    // group are not exported, so they are gone too.
    Program p;
    programSetup(false).writeTo(p.proc);
    RecordBuilder a = areas(5, false);
    RecordBuilder want = a;
    Bytes orv = a.data();
    for (std::size_t r = 0; r < a.count(); ++r) {
        std::uint8_t* rec = &orv[r * kAreaSize];
        for (std::size_t k : {115u, 177u, 178u, 182u, 219u, 220u}) rec[k] = 0xA5;
        ini::put16(rec + 183, static_cast<std::uint16_t>(1000 + r));
        rec[212] |= 0x80;  // an unused bit of the second option word
        if (r == 3) {
            // Slots 0 and 2 of 4 filled, 1 empty.
            std::memset(rec + 240, 0, 36);
            ini::putAddress(rec + 240, {2, 280, 7, 0});
            ini::putAddress(rec + 258, {2, 280, 8, 0});
            rec[266] = 0x01;
        }
    }
    p.proc.write("FAREAS.ORV", orv);
    p.proc.write("FAREAS.IDX", fileEchoIndex(a, identity(a.count())));
    ASSERT_EQ(p.run(ZUTRA_BIN, "EXPORT:").exitCode, 0);
    ASSERT_EQ(p.run(ZUTRA_BIN, "IMPORT:").exitCode, 0) << p.log();
    Bytes got = p.proc.read("FAREAS.ORV");
    Bytes expect = want.data();
    std::uint8_t* r3 = &expect[3 * kAreaSize];
    std::memset(r3 + 240, 0, 36);
    ini::putAddress(r3 + 240, {2, 280, 7, 0});
    ini::putAddress(r3 + 249, {2, 280, 8, 0});
    r3[257] = 0x01;
    ASSERT_EQ(got.size(), expect.size());
    for (std::size_t k = 0; k < got.size(); ++k)
        ASSERT_EQ(got[k], expect[k]) << "record " << k / kAreaSize << " byte " << k % kAreaSize;
}

TEST(RecordPrograms, NumberOfSystemsChangedInTheSameFile) {
    // [Fileecho options] is read before [File echo]: the areas are rebuilt
    // with the record size of the new "Number of systems".
    Program p;
    SetupBuilder s = programSetup(false);
    s.numberOfSystems(10).writeTo(p.proc);
    RecordBuilder a(kFileEchoLayout, 240 + 90);
    a.add().set("Tag", "A").system(240, 9, "2:280/10", 1).add().set("Tag", "B").set("Sequence", 1);
    a.writeTo(p.proc, "FAREAS", fileEchoIndex(a, {0, 1}));
    ASSERT_EQ(p.run(ZUTRA_BIN, "EXPORT:").exitCode, 0);
    std::string ini = p.proc.readText("ORVANE.INI");
    auto at = ini.find("Number of systems=10\r\n");
    ASSERT_NE(at, std::string::npos);
    ini.replace(at, 20, "Number of systems=20");
    p.proc.write("ORVANE.INI", ini);
    auto r = p.run(ZUTRA_BIN, "IMPORT:");
    ASSERT_EQ(r.exitCode, 0) << r.output << p.log();
    Bytes orv = p.proc.read("FAREAS.ORV");
    ASSERT_EQ(orv.size(), 2 * 420u);
    EXPECT_EQ(ini::formatAddress(ini::getAddress(&orv[240])), "2:280/10");
    EXPECT_EQ(orv[421], 'B');
    EXPECT_EQ(p.proc.read("SETUP.ORV")[setup::off::kNumberOfSystems], 20);
}
