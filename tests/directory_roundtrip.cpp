/*
 * Builds whole processor directories from a seed, runs the program's export and import on them,
 * and reports the first byte that differs from what the round trip must leave. generatedDirectory
 * makes each record file twice: the expected bytes in presentation order, and the original bytes
 * in which storedByTheProcessor has shuffled slots and put noise wherever nothing travels. A
 * caller writes the originals with writeTo, runs roundTrip on that directory, then passes both to
 * directoryDifference. The table from shapes() ties the steps together: generation, noise and the
 * wording of a difference read the same offsets and masks. The random generators must fill just
 * the fields that the writes functions call written, or the expected bytes would hold values that
 * cannot come back.
 */
#include "directory_roundtrip.hpp"

#include <algorithm>
#include <cstring>
#include <set>

#include "ini/bytes.hpp"
#include "ini/codecs.hpp"
#include "programs.hpp"
#include "setup/block_map.hpp"
#include "setup/record.hpp"
#include "setup_roundtrip.hpp"
#include "engine/catalogue.hpp"

namespace fixture {

// The numbers 0 to n-1: the record numbers of an index over records already in order, and the
// starting point of the shuffles below.
std::vector<int> identity(std::size_t n) {
    std::vector<int> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<int>(i);
    return v;
}

// Compares as unsigned bytes because plain char may be signed: the generated texts hold \x84,
// which would then be negative and sort before the letters instead of after them.
bool textBefore(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

// Returns an empty string on success, otherwise the name of the step that failed with its output
// and the log. Both runs share one working directory, where the log is looked for, while the INI
// text passes through the processor directory itself.
std::string roundTrip(const char* bin, const TempDir& proc, bool pretty, std::string* log) {
    TempDir cwd, sem;
    auto logText = [&] { return cwd.exists("ZUTRA.LOG") ? logEntries(cwd.readText("ZUTRA.LOG")) : std::string(); };
    std::vector<std::string> args{"EXPORT:" + proc.path()};
    if (pretty) args.push_back("PRETTY");
    auto e = runProgram(bin, args, cwd.path(), sem.path());
    // Records no index entry names are not exported, and the export says so
    // with exit code 2: the generated directories hold such records.
    const bool unindexed = e.output.find(" not exported; an import of this file removes") != std::string::npos;
    if (e.exitCode != 0 && !(e.exitCode == 2 && unindexed)) return "export: " + e.output + logText();
    auto i = runProgram(bin, {"IMPORT:" + proc.path()}, cwd.path(), sem.path());
    // The import gets no such allowance: a nonzero exit code fails the round trip, even one that
    // reports just logged records.
    if (i.exitCode != 0) return "import: " + i.output + logText();
    // The caller's log is filled after both runs have succeeded; on a failure it stays untouched
    // and the log text is in the returned message.
    if (log) *log = logText();
    return {};
}

// ---- Fileecho areas and groups ----

namespace {

// The generator with the texts these round trips put in fileecho and group
// fields.
struct EchoRng : Xorshift {
    using Xorshift::Xorshift;
    // Printable text, quotes and spaces included; never a line end.
    std::string text(std::size_t maxLen) {
        // The \x84 stands last because a hex escape takes in whatever hex digits follow it. The
        // draw below uses sizeof chars - 1 so that the closing null byte is never picked.
        static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 \"-_.*\\\x84";
        // The length runs from 0 to maxLen inclusive, so callers that need a non-empty key must
        // replace an empty result themselves.
        std::string s(below(static_cast<std::uint32_t>(maxLen) + 1), ' ');
        for (char& c : s) c = chars[below(sizeof chars - 1)];
        return s;
    }
    std::string upper(std::size_t maxLen) {
        std::string s = text(maxLen);
        // Shifts a to z alone and leaves bytes such as \x84 as they are, independent of the
        // locale.
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return s;
    }
};

// The fields of the area settings block, each with a value it keeps through
// the INI text.
void fillBlock(RecordBuilder& b, EchoRng& r) {
    const std::uint8_t akas[] = {0, 1, 40, 255};
    b.set("Template", r.upper(12)).set("Desc", r.text(55)).set("Dest", r.text(60));
    // Options2 is limited to the bits that shapes() lists as kept for FAREAS; a further bit set
    // here would be expected back though the round trip drops it.
    b.set("Options", r.next() & 0xFFFF).set("Options2", r.next() & 0x004C);
    // Gives -1 to 99, so the negative value is covered as well.
    std::int64_t keep = static_cast<std::int64_t>(r.below(101)) - 1;
    b.set("Keep #", keep).set("Convert", r.below(11)).set("Use aka", akas[r.below(4)]);
    b.set("LongDesc", r.below(5)).set("Banner", r.upper(8));
    // Amounts are whole quarters, such as 3 / 4.0 = 0.75: exact in binary and at most two decimals
    // long, so writing them as text and reading them back loses nothing.
    b.amount("Unit cost", r.below(4000000) / 4.0).amount("Add %", r.below(20001) / 4.0);
    b.set("Unit size", r.below(3)).set("Div cost", r.below(3)).set("Inc cost", r.below(2));
    b.set("Max size", r.below(65536)).set("Max file", r.below(16384)).set("Max days", r.below(1826));
    b.set("Level", r.below(4097)).set("Distribution", r.below(2)).set("Hatching", r.below(2));
    b.set("Return Channel", r.below(2));
    Bytes extra(14);
    for (auto& x : extra) x = static_cast<std::uint8_t>(r.next());
    // The 14 bytes fill 226 to 239 and end right where the export-system list starts at 240.
    b.raw(226, extra);
}

// Fills the first n slots without gaps, n from 0 to slots. The zone is 1 to 4 and so never 0,
// which marks an empty slot. The mask 0x9F clears 0x20 and 0x40, so of the routing flags 0x10,
// 0x20 and 0x40 at most the first is set.
void fillSystems(RecordBuilder& b, EchoRng& r, int slots) {
    int n = static_cast<int>(r.below(static_cast<std::uint32_t>(slots) + 1));
    for (int i = 0; i < n; ++i)
        b.system(240, i, std::to_string(1 + r.below(4)) + ":" + std::to_string(r.below(999)) + "/" +
                             std::to_string(r.below(999)) + (r.below(2) ? ".7" : ""),
                 static_cast<std::uint8_t>(r.next()) & 0x9F);
}

}  // namespace

RecordBuilder randomFileEchoAreas(std::uint32_t seed, bool byGroups, int systems, std::size_t count) {
    EchoRng r{seed};
    struct Area {
        std::string tag;
        int group;
        // Each area draws its contents from a seed of its own, taken before the sort, so the
        // contents stay with the tag wherever sorting puts it.
        std::uint32_t seed;
    };
    std::vector<Area> list;
    for (std::size_t i = 0; i < count; ++i) {
        // The limit is 1 or 40 characters. The short tags often collide or come out empty, the
        // long ones reach the full length.
        std::string tag = r.upper(1 + r.below(2) * 39);
        if (tag.empty()) tag = "X";
        // The first hit is i = 3, when the list already holds three areas, so there is an earlier
        // tag to copy.
        if (i % 7 == 3) tag = list[r.below(static_cast<std::uint32_t>(list.size()))].tag;  // duplicates
        // Forces small letters into some of the otherwise upper-case tags; 5 letters and at most
        // 35 more keep the length within 40.
        if (i % 11 == 5) tag = "lower" + tag.substr(0, 35);
        list.push_back({tag, static_cast<int>(r.below(5)) * 60, r.next()});
    }
    // The sort has to be stable: areas with equal tags (and equal groups, when byGroups is set)
    // keep their file order, and the sequence number written below counts that order.
    std::stable_sort(list.begin(), list.end(), [&](const Area& a, const Area& b) {
        if (byGroups && a.group != b.group) return a.group < b.group;
        return textBefore(a.tag, b.tag);
    });
    // The slot list is sized by the number of systems, so a record of 3 systems takes 240 + 27 =
    // 267 bytes.
    RecordBuilder b(kFileEchoLayout, 240 + 9 * static_cast<std::size_t>(systems));
    for (std::size_t i = 0; i < list.size(); ++i) {
        EchoRng fr{list[i].seed};
        b.add().set("Tag", list[i].tag).set("Group", list[i].group).set("Sequence", static_cast<std::int64_t>(i));
        fillBlock(b, fr);
        fillSystems(b, fr, systems);
    }
    return b;
}

// Groups are ordered by number alone, equal numbers in file order; eight possible numbers (0 to
// 210 in steps of 30) make repeats certain once count is above 8. The record has a fixed size, and
// systems limits just how many of its slots are filled.
RecordBuilder randomGroups(std::uint32_t seed, int systems, std::size_t count) {
    EchoRng r{seed};
    std::vector<std::pair<int, std::uint32_t>> list;
    for (std::size_t i = 0; i < count; ++i) list.emplace_back(static_cast<int>(r.below(8)) * 30, r.next());
    std::stable_sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.first < b.first; });
    RecordBuilder b(kGroupLayout, 2561);
    for (auto [number, s] : list) {
        EchoRng fr{s};
        std::string name = fr.text(25);
        if (name.empty()) name = "G";
        b.add().set("Group", number).set("Name", name).set("Mask", fr.upper(40));
        b.set("Uplink", fr.below(22)).set("BBS mask", fr.below(32001));
        fillBlock(b, fr);
        // Must follow fillBlock, which has set this word with the mask for areas; groups keep the
        // bits of 0x005D instead.
        b.set("Options2", fr.next() & 0x005D);
        fillSystems(b, fr, systems);
    }
    return b;
}

// ---- FileFind areas, ALLFILES lists, BBS new file directories ----

namespace {

// The generator with the texts and area sets of FileFind and ALLFILES
// records.
struct AreaRng : Xorshift {
    using Xorshift::Xorshift;
    // Every byte a line can carry; upper: without the letters a-z.
    std::string text(std::size_t maxLen, bool upper = false, std::size_t minLen = 0) {
        std::string t;
        // Draws again until the text is long enough, so minLen must not exceed maxLen, or the loop
        // would not end.
        do t = lineText(maxLen);
        while (t.size() < minLen);
        if (upper)
            for (char& c : t)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return t;
    }
    // Up to 12 of the positions 1..areas.
    Bytes areas(std::uint32_t areas) {
        Bytes set(8000, 0);
        for (std::uint32_t i = below(13); i > 0; --i) {
            // Bit n % 8 of byte n / 8 stands for position n + 1: n = 10 sets bit 2 of byte 1,
            // which is position 11. The same position may be drawn twice, which leaves fewer than
            // i bits set.
            std::uint32_t n = below(areas);
            set[n / 8] = static_cast<std::uint8_t>(set[n / 8] | (1u << (n % 8)));
        }
        return set;
    }
};

// Records in the order the rebuild writes them, sorted by their key text.
template <class Fill>
RecordBuilder sortedRecords(const std::vector<RecordField>& layout, std::size_t size, AreaRng& r,
                            std::size_t count, std::size_t keyRoom, bool upperKey, Fill fill) {
    // Draws the keys first, sorts them, then lets fill write each record from its own seed. The
    // key is handed to fill and not stored here, so fill has to set the key field itself.
    std::vector<std::pair<std::string, std::uint32_t>> keys;
    for (std::size_t i = 0; i < count; ++i) keys.emplace_back(r.text(keyRoom, upperKey, 1), r.next());
    // Equal keys: some duplicates, which keep their file order.
    for (std::size_t i = 0; i < count / 10; ++i)
        keys[r.below(static_cast<std::uint32_t>(count))].first = keys[0].first;
    std::stable_sort(keys.begin(), keys.end(), [](auto& a, auto& b) { return textBefore(a.first, b.first); });
    RecordBuilder b(layout, size);
    for (auto& [key, seed] : keys) {
        b.add();
        AreaRng fr{seed};
        fill(b, key, fr);
    }
    return b;
}

}  // namespace

RecordBuilder randomFileFinds(std::uint32_t seed, std::uint32_t areas, std::size_t count) {
    AreaRng r{seed};
    return sortedRecords(kFileFindLayout, 8400, r, count, 55, false, [&](RecordBuilder& b, const std::string& key, AreaRng& fr) {
        // What addresses each side: 1 board, 2 name, 4 echo tag; 11 and 12 lie beyond the table.
        static const int kBy[] = {1, 4, 0, 1, 6, 2, 2, 1, 0, 0, 0, 0, 0};
        // Formats go up to 12 although fileFindWrites knows addressing for 0 to 7 alone; the zeros
        // at the end of kBy keep the look-up within the table for the rest.
        int scan = static_cast<int>(fr.below(13)), reply = static_cast<int>(fr.below(13));
        b.set("Comment", key).set("Scan Format", scan).set("Reply Format", reply);
        // The bits choose the fields: scan format 4 has the value 6, so name and echo tag are set
        // and the board is left out. A field left out must stay zero, since that is what the
        // import makes of it.
        if (kBy[scan] & 1) b.set("Scan Board", fr.below(65536));
        if (kBy[scan] & 2) b.set("Scan Name", fr.text(60));
        if (kBy[scan] & 4) b.set("Scan Echo tag", fr.text(40, true));
        if (kBy[reply] & 1) b.set("Reply Board", fr.below(2) ? 0 : fr.below(65536));
        if (kBy[reply] & 2) b.set("Reply Name", fr.text(60));
        if (kBy[reply] & 4) b.set("Reply Echo tag", fr.text(40, true));
        b.set("Origin", fr.below(256)).set("Use aka", fr.below(40)).set("Template", fr.text(8, true));
        b.set("InActive", fr.below(2)).set("Files", fr.below(256));
        b.raw(kFileFindAreaSet, fr.areas(areas)).raw(kFileFindExtra, fr.bytes(103));
    });
}

// Keys are upper case here, unlike the FileFind comments, and up to 40 characters long.
RecordBuilder randomAllFiles(std::uint32_t seed, std::uint32_t areas, std::size_t count) {
    AreaRng r{seed};
    return sortedRecords(kAllFilesLayout, 8192, r, count, 40, true, [&](RecordBuilder& b, const std::string& key, AreaRng& fr) {
        b.set("Tag", key).set("Template", fr.text(8, true)).set("Age", fr.below(65536));
        b.set("Filename", fr.text(60));
        b.raw(kAllFilesAreaSet, fr.areas(areas)).raw(kAllFilesExtra, fr.bytes(79));
    });
}

// There is no sort: these records are presented in file order, so one generator serves them all.
RecordBuilder randomNewFiles(std::uint32_t seed, std::uint32_t areas, std::size_t count) {
    AreaRng r{seed};
    RecordBuilder b(kNewFilesLayout, 63);
    for (std::size_t i = 0; i < count; ++i) {
        // Positions anywhere in 16 bits: within the list, beyond it, 0.
        std::uint32_t area = r.below(3) ? 1 + r.below(areas) : r.below(65536);
        b.add().set("Desc", r.text(55)).set("Group", r.below(256)).set("File area", area);
    }
    return b;
}

// ---- Node systems ----

// Systems in the order a rebuild writes them (by address text, equal ones
// in file order), every field within its domain.
RecordBuilder randomNodes(std::uint32_t seed, std::size_t count) {
    Xorshift r{seed};
    std::vector<std::pair<std::string, std::uint32_t>> list;
    for (std::size_t i = 0; i < count; ++i) {
        // Every ninth system, from i = 4 on, repeats an earlier address, to test that equal
        // addresses keep their file order.
        std::string a = i % 9 == 4 ? list[r.below(static_cast<std::uint32_t>(list.size()))].first : r.address();
        list.emplace_back(a, r.next());
    }
    // Spells the address in full, with a point even when it is 0, so two spellings of one address
    // compare equal. The order is that of text and not of numbers: 1:10/5.0 comes before 1:2/5.0.
    auto text = [](const std::string& a) {
        ini::Address x = ini::parseAddress(a);
        return std::to_string(x.zone) + ":" + std::to_string(x.net) + "/" + std::to_string(x.node) + "." +
               std::to_string(x.point);
    };
    std::stable_sort(list.begin(), list.end(), [&](auto& a, auto& b) { return text(a.first) < text(b.first); });
    RecordBuilder b(kNodeLayout, 388);
    const int akas[] = {0, 1, 7, 39, 255};
    for (auto& [address, s] : list) {
        Xorshift f{s};
        // Quarter steps from lo to hi, both ends included. The widest range used, -9999999 to
        // 9999999, gives 79999993 choices, which still fits 32 bits.
        auto amount = [&](double lo, double hi) { return lo + f.below(static_cast<std::uint32_t>((hi - lo) * 4) + 1) / 4.0; };
        b.add().set("System", address).set("Sysop", f.text(35)).set("Fileecho password", f.text(20, true));
        b.raw(65, f.numberSet()).raw(143, f.numberSet());
        for (const char* e : {"Reserved", "File attach status", "Other mail status", "TIC file mode",
                              "Compression type", "Packing mode", "Send", "Act as GateWay"})
            b.set(e, f.below(256));
        for (const char* y : {"Inactive", "Notify new fileechos", "Copy other files", "Send .TIC with Freq",
                              "Include template file", "Send notify list", "Forward requests", "Allow Auto-add",
                              "Remote maintenance", "Encode FREQs"})
            b.set(y, f.below(2));
        b.set("Use Aka", akas[f.below(5)]).set("AreaMgr password", f.text(20, true));
        if (f.below(2)) b.set("Route via", f.address());
        std::uint8_t billing = static_cast<std::uint8_t>(f.below(4));
        // Billing 1 needs a day of at least 1, so "Send on" runs from 1 to 28 there and from 0 to
        // 28 with the other values.
        b.set("Billing", billing).set("Send bill", f.below(4)).set("Send on", (billing == 1) + f.below(29 - (billing == 1)));
        b.amount("Credit", amount(0, 9999999)).amount("Warn level", amount(-9999999, 9999999));
        b.amount("Stop level", amount(-9999999, 9999999)).amount("Add %", amount(0, 5000));
        b.amount("Membership fee", amount(-9999999, 9999999));
        b.set("Holding directory", f.text(60)).set("PKT Password", f.text(8, true));
        // Mail flags keep to the two low bits because shapes() lists 0x03 as the part of that byte
        // that travels.
        b.set("Internet Address", f.text(60)).set("Mail flags", f.below(4)).raw(344, f.bytes(44));
    }
    return b;
}

// ---- Hatch entries, magic filenames, new file reports ----

// Entries by name, each field within its domain: masks that read back as
// written (no Saturday-to-Sunday week without the every-day bit, no
// every-day bit with days beside it).
RecordBuilder randomHatches(std::uint32_t seed, std::size_t count) {
    Xorshift r{seed};
    std::vector<std::pair<std::string, std::uint32_t>> list;
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = r.text(1 + r.below(2) * 39, true);
        if (name.empty()) name = "N";
        if (i % 8 == 5) name = list[r.below(static_cast<std::uint32_t>(list.size()))].first;
        list.emplace_back(name, r.next());
    }
    std::stable_sort(list.begin(), list.end(), [](auto& a, auto& b) { return textBefore(a.first, b.first); });
    RecordBuilder b(kHatchLayout, 242);
    for (auto& [name, s] : list) {
        Xorshift f{s};
        // All seven days, 127, would be written as the text that reads back as 128, so 128 is
        // stored at once. In a generated directory hatchValues later replaces the mask on both
        // sides.
        std::uint32_t days = f.below(128);
        b.add().set("Name", name).set("Spec", f.text(79)).set("Replace", f.text(12)).set("Magic", f.text(20));
        b.set("Desc", f.text(80)).set("Days", days == 127 ? 128 : days).set("Always", f.below(2));
        b.raw(238, f.bytes(4));
    }
    return b;
}

namespace {
// Where the slot lists start. With 255 slots of 9 bytes, 2295 in all, the magic list ends at 2556,
// the end of its record, and the report list at 2593, where the last 44 extra bytes begin.
constexpr std::size_t kMagicSystems = 261, kReportSystems = 298;
}

// Entries by key; each sets only the fields its type writes (types 16 and
// 17 are unknown to this tool), export systems in the first slots, routing
// flags only.
RecordBuilder randomMagic(std::uint32_t seed, std::size_t count, int systems) {
    Xorshift r{seed};
    std::vector<std::pair<std::string, std::uint32_t>> list;
    for (std::size_t i = 0; i < count; ++i) {
        std::string key = r.text(12);
        if (key.empty()) key = "k";
        if (i % 10 == 7) key = list[r.below(static_cast<std::uint32_t>(list.size()))].first;
        list.emplace_back(key, r.next());
    }
    std::stable_sort(list.begin(), list.end(), [](auto& a, auto& b) { return textBefore(a.first, b.first); });
    RecordBuilder b(kMagicLayout, 2556);
    const std::uint8_t routing[] = {0x00, 0x10, 0x20, 0x40};
    for (auto& [key, s] : list) {
        Xorshift f{s};
        // The conditions below must agree with magicWrites type by type. A field set here that
        // magicWrites denies would be expected back although storedByTheProcessor treats it as
        // lost.
        const std::uint32_t type = f.below(18);
        b.add().set("Type", type).set("Key", key);
        // Types 16 and 17 get this field as well, as in magicWrites, where the area is decided
        // before the unknown types are cut off.
        if (type != 11) b.set("From area", f.text(40, true));
        if (type == 1 || type == 4) b.set("To area", f.text(40, true));
        if (type == 2 || type == 15) b.set("Command", f.text(60));
        if (type == 2) b.set("New task", f.below(256));
        if (type == 6 || type == 8 || type == 11 || type == 12 || type == 15) b.set("Directory", f.text(60));
        if (type == 9) b.set("Keep #", static_cast<std::int64_t>(f.below(101)) - 1);
        if (type == 10) {
            std::uint32_t days = f.below(128);
            b.set("Days", days == 127 ? 128 : days);
        }
        if (type == 3 || type == 11)
            for (int slot = 0, n = static_cast<int>(f.below(static_cast<std::uint32_t>(systems) + 1)); slot < n; ++slot)
                b.system(kMagicSystems, slot, f.address(), routing[f.below(4)]);
        b.raw(221, f.bytes(40));
    }
    return b;
}

// Reports in file order; each sets only the location fields its format
// writes, a "Use Aka" of an address the list holds once, and export systems
// in the first slots with at most one routing flag.
RecordBuilder randomReports(std::uint32_t seed, std::size_t count, int systems) {
    // The order is the file order, so a single generator runs through all reports. The conditions
    // on format must agree with those of reportWrites.
    RecordBuilder b(kReportLayout, 2637);
    Xorshift f{seed};
    const std::uint8_t akas[] = {0, 1, 39};
    const std::uint8_t routing[] = {0x00, 0x10, 0x20, 0x40};
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t format = f.below(13);
        b.add().raw(0, f.numberSet()).set("Format", format).set("Inactive", f.below(2));
        if (format == 4 || format == 5 || format == 6) b.set("Name", f.text(60));
        if (format == 0 || format == 3 || format == 7) b.set("Board", f.below(65536));
        if (format == 1 || format == 4) b.set("Echo tag", f.text(40, true));
        b.set("Use Aka", akas[f.below(3)]).set("Origin", f.below(256)).set("Template", f.text(8, true));
        b.set("From", f.text(35)).set("To", f.text(35)).set("Subject", f.text(72));
        for (int slot = 0, n = static_cast<int>(f.below(static_cast<std::uint32_t>(systems) + 1)); slot < n; ++slot)
            b.system(kReportSystems, slot, f.address(), static_cast<std::uint8_t>((f.next() & 0x8F) | routing[f.below(4)]));
        b.raw(34, f.bytes(3)).raw(2593, f.bytes(44));
    }
    return b;
}

// ---- Whole directories ----

namespace {

// The largest size_t, which no offset can reach, marks a record without a slot list or area set.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// What a file's records hold besides their layout's fields, and where an
// export and an import change on purpose what a processor may have stored.
struct Region {
    std::size_t offset, size;
    const char* name;
};
// One row per kind of record file. The offsets count from the start of a record, and the defaults
// describe a record without lists, with every field written and no converted value.
struct Shape {
    const char* name;
    const std::vector<RecordField>* layout;
    std::size_t size;
    std::vector<Region> opaque = {};  // bytes that travel as they are (extra bytes)
    // The export-system list: where, slots in the record, flags kept.
    std::size_t systems = kNone;
    // Slots the record has room for, which may be more than the systems in use; those past that
    // number can hold anything.
    int slots = 255;
    std::uint8_t flagMask = 0xFF;
    std::size_t areaSet = kNone;  // 8000 bytes of BBS file area positions
    // A field of option or flag bits of which only `kept` travel.
    struct Bits {
        // The size is 1 or 2 bytes; storedByTheProcessor handles any other value as 1.
        std::size_t offset, size;
        std::uint16_t kept;
    };
    std::vector<Bits> bits = {};
    // Whether the record's block writes a field ("Export System": the list);
    // fields it does not write come back zero. Null: every field.
    bool (*writes)(std::string_view field, const std::uint8_t* rec) = nullptr;
    // Values the import sets itself or converts: the stored byte(s) in o,
    // what the import makes of them in e.
    void (*values)(std::uint8_t* o, std::uint8_t* e, std::size_t position, Xorshift& r) = nullptr;
    // Makes the index file from the records and the record numbers in presentation order.
    Bytes (*index)(const RecordBuilder&, const std::vector<int>&);
};

// The bytes a field takes in the record. A string has a length byte before its room, so room 12
// takes 13 bytes; an unknown kind counts as 0 and then covers nothing.
std::size_t fieldSize(const RecordField& f) {
    switch (f.kind) {
        case 's': return f.room + 1;
        case 'b': return 1;
        case 'w': return 2;
        case 'a': return 8;
        case 'r': return 6;
        case 'g': return 32;
    }
    return 0;
}

bool oneOf(std::uint8_t v, std::initializer_list<int> set) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

// A weekday mask is written as its seven letters, or "SMTWTFS" when bit 7
// is set; all seven days give that text too, which reads back as bit 7.
std::uint8_t weekdayAfterImport(std::uint8_t v) { return (v & 0x80) || v == 0x7F ? 0x80 : v; }

// Answers from the two format bytes, 266 for the scan side and 267 for the reply side. Fields it
// does not name count as written.
bool fileFindWrites(std::string_view field, const std::uint8_t* rec) {
    auto by = [](std::uint8_t format, int what) {
        static const int kBy[] = {1, 4, 0, 1, 6, 2, 2, 1};  // 1 board, 2 name, 4 echo tag
        // The range test has to come first, since the table ends at format 7; higher formats
        // address nothing.
        return format < 8 && (kBy[format] & what) != 0;
    };
    const std::uint8_t scan = rec[266], reply = rec[267];
    if (field == "Scan Board") return by(scan, 1);
    if (field == "Scan Name") return by(scan, 2);
    if (field == "Scan Echo tag") return by(scan, 4);
    if (field == "Reply Board") return by(reply, 1);
    if (field == "Reply Name") return by(reply, 2);
    if (field == "Reply Echo tag") return by(reply, 4);
    return true;
}

// The order of the tests matters: "From area" is answered before types above 15 are turned away,
// so those still carry it along with Type and Key. A field not named here counts as not written,
// the opposite of fileFindWrites and reportWrites.
bool magicWrites(std::string_view field, const std::uint8_t* rec) {
    const std::uint8_t t = rec[0];
    if (field == "Type" || field == "Key") return true;
    if (field == "From area") return t != 11;
    if (t > 15) return false;
    if (field == "To area") return oneOf(t, {1, 4});
    if (field == "Command") return oneOf(t, {2, 15});
    if (field == "New task") return t == 2;
    if (field == "Directory") return oneOf(t, {6, 8, 11, 12, 15});
    if (field == "Keep #") return t == 9;
    if (field == "Days") return t == 10;
    if (field == "Export System") return oneOf(t, {3, 11});
    return false;
}

// Export systems fall under the final true, so reports carry them in every format.
bool reportWrites(std::string_view field, const std::uint8_t* rec) {
    const std::uint8_t format = rec[193];
    if (field == "Name") return oneOf(format, {4, 5, 6});
    if (field == "Board") return oneOf(format, {0, 3, 7});
    if (field == "Echo tag") return oneOf(format, {1, 4});
    return true;
}

// The sequence number of a fileecho area is not exported: the import
// counts the areas before it.
void fileEchoValues(std::uint8_t* o, std::uint8_t* e, std::size_t position, Xorshift& r) {
    // The stored number is arbitrary, while the expected one is the area's place in presentation
    // order, from 0.
    ini::put16(o + 183, static_cast<std::uint16_t>(r.next()));
    ini::put16(e + 183, static_cast<std::uint16_t>(position));
}

// The stored mask may be any byte: 0x05 comes back as 0x05, but 0x7F and 0xC1 both come back as
// 0x80.
void hatchValues(std::uint8_t* o, std::uint8_t* e, std::size_t, Xorshift& r) {
    o[236] = static_cast<std::uint8_t>(r.next());
    e[236] = weekdayAfterImport(o[236]);
}

void magicValues(std::uint8_t* o, std::uint8_t* e, std::size_t, Xorshift& r) {
    // For the other types the byte is an unwritten field: noise in o and zero in e, which must
    // both stay so.
    if (e[0] != 10) return;
    o[219] = static_cast<std::uint8_t>(r.next());
    e[219] = weekdayAfterImport(o[219]);
}

// The rows must stand in the same order as the generated array in generatedDirectory, which pairs
// them by position. Only FAREAS sizes its record and its slot count by the number of systems.
std::vector<Shape> shapes(int systems) {
    const std::size_t echoSize = 240 + 9 * static_cast<std::size_t>(systems);
    std::vector<Shape> v;
    v.push_back({.name = "FAREAS", .layout = &kFileEchoLayout, .size = echoSize, .opaque = {{226, 14, "Extra"}},
                 .systems = 240, .slots = systems, .bits = {{211, 2, 0x004C}}, .values = fileEchoValues,
                 .index = fileEchoIndex});
    v.push_back({.name = "GRPFILE", .layout = &kGroupLayout, .size = 2561, .opaque = {{226, 14, "Extra"}},
                 .systems = 240, .bits = {{211, 2, 0x005D}}, .index = groupIndex});
    v.push_back({.name = "AREAS", .layout = &kFileFindLayout, .size = 8400,
                 .opaque = {{kFileFindExtra, 103, "Extra"}}, .areaSet = kFileFindAreaSet,
                 .writes = fileFindWrites, .index = fileFindIndex});
    v.push_back({.name = "NODEFILE", .layout = &kNodeLayout, .size = 388, .opaque = {{344, 44, "Extra"}},
                 .bits = {{343, 1, 0x03}}, .index = nodeIndex});
    v.push_back({.name = "HATCH", .layout = &kHatchLayout, .size = 242, .opaque = {{238, 4, "Extra"}},
                 .values = hatchValues, .index = hatchIndex});
    v.push_back({.name = "MGICFILE", .layout = &kMagicLayout, .size = 2556, .opaque = {{221, 40, "Extra"}},
                 .systems = kMagicSystems, .flagMask = 0x70, .writes = magicWrites, .values = magicValues,
                 .index = magicIndex});
    v.push_back({.name = "REPORTS", .layout = &kReportLayout, .size = 2637,
                 .opaque = {{34, 3, "ExtraA"}, {2593, 44, "ExtraB"}}, .systems = kReportSystems,
                 .writes = reportWrites, .index = reportIndex});
    v.push_back({.name = "NEWFILES", .layout = &kNewFilesLayout, .size = 63, .index = newFilesIndex});
    v.push_back({.name = "ALLFILES", .layout = &kAllFilesLayout, .size = 8192,
                 .opaque = {{kAllFilesExtra, 79, "Extra"}}, .areaSet = kAllFilesAreaSet, .index = allFilesIndex});
    return v;
}

// Record `o` (a copy of the generated record `e`) as the processor may have
// stored it: noise wherever the round trip clears or rebuilds bytes, and
// the conversions that `e` then has to show.
void storedByTheProcessor(const Shape& s, std::uint8_t* o, std::uint8_t* e, std::size_t position, int systems,
                          std::uint32_t areas, Xorshift& r) {
    // Tracks which bytes a field, an extra region or a list accounts for; what stays false at the
    // end is filled with noise.
    std::vector<bool> carried(s.size, false);
    auto mark = [&](std::size_t at, std::size_t n) { std::fill_n(carried.begin() + static_cast<std::ptrdiff_t>(at), n, true); };
    auto noise = [&](std::size_t at, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) o[at + i] = static_cast<std::uint8_t>(r.next());
    };
    for (const RecordField& f : *s.layout) {
        const std::size_t n = fieldSize(f);
        mark(f.offset, n);
        // Asks e and not o, because o is being overwritten with noise while e still holds the
        // generated type or format.
        if (s.writes && !s.writes(f.name, e)) {
            noise(f.offset, n);  // a field its block does not write
        } else if (f.kind == 's') {
            // The first byte is the length. With room 12 and a text of 5, the 7 bytes after the
            // text become noise, which the import must clear to match e.
            std::size_t len = e[f.offset];
            noise(f.offset + 1 + len, f.room - len);  // after the string's end
        }
    }
    for (const Region& g : s.opaque) mark(g.offset, g.size);
    if (s.areaSet != kNone) mark(s.areaSet, 8000);
    // Marks the whole list so that the general fill leaves it alone; it gets its own noise further
    // down.
    if (s.systems != kNone) mark(s.systems, 9 * static_cast<std::size_t>(s.slots));
    for (std::size_t i = 0; i < s.size; ++i)
        if (!carried[i]) o[i] = static_cast<std::uint8_t>(r.next());  // bytes no key carries
    for (const Shape::Bits& b : s.bits) {
        // Random bits go in just where kept has none: with kept 0x03, random 0xFD and stored 0x02
        // the result is 0xFC | 0x02 = 0xFE. The import has to come back to 0x02.
        std::uint16_t v = static_cast<std::uint16_t>((r.next() & ~b.kept) | (b.size == 2 ? ini::get16(o + b.offset) : o[b.offset]));
        if (b.size == 2) ini::put16(o + b.offset, v);
        else o[b.offset] = static_cast<std::uint8_t>(v);
    }
    if (s.systems != kNone) {
        std::uint8_t* list = o + s.systems;
        if (s.writes && !s.writes("Export System", e)) {
            // A type that writes no systems loses the list, so it is all noise here and stays zero
            // in e.
            noise(s.systems, 9 * static_cast<std::size_t>(s.slots));
        } else {
            // The filled slots come first in e; o scatters them over the
            // first N slots in their order, with empty slots (zone 0, the
            // rest noise) between them, unused flag bits set, and anything
            // in the slots past N.
            int filled = 0;
            while (filled < systems && ini::get16(e + s.systems + 9 * filled) != 0) ++filled;
            // Picks places for the filled slots: shuffle all, keep as many as needed, then sort so
            // that their order survives. With 5 systems and 2 filled, a shuffle of 3, 0, 4, 1, 2
            // keeps 3 and 0, and the systems go to slots 0 and 3.
            std::vector<int> at = identity(static_cast<std::size_t>(systems));
            for (int i = systems - 1; i > 0; --i) std::swap(at[static_cast<std::size_t>(i)], at[r.below(static_cast<std::uint32_t>(i) + 1)]);
            at.resize(static_cast<std::size_t>(filled));
            std::sort(at.begin(), at.end());
            noise(s.systems, 9 * static_cast<std::size_t>(s.slots));
            // Must come after the noise and before the copy: a random zone left in an unused slot
            // would make it look like a system, and zeroing later would erase the real ones.
            for (int k = 0; k < systems; ++k) ini::put16(list + 9 * k, 0);
            for (int j = 0; j < filled; ++j) {
                std::uint8_t* slot = list + 9 * at[static_cast<std::size_t>(j)];
                std::memcpy(slot, e + s.systems + 9 * j, 9);
                // Adds random bits outside flagMask, which the import has to drop; with the
                // default 0xFF nothing is added.
                slot[8] = static_cast<std::uint8_t>(slot[8] | (r.next() & ~s.flagMask));
            }
        }
    }
    if (s.areaSet != kNone) {
        // Areas past the end of FILEAREA.ORV are not exported.
        for (std::size_t i = 0; i < 8000; ++i) {
            // The bits of byte i for positions after the last area. With 300 areas, byte 37 covers
            // 297 to 304 and gets 0xF0, which is 301 to 304; later bytes get 0xFF and earlier ones
            // 0.
            std::uint32_t past = i * 8 >= areas ? 0xFF : (i + 1) * 8 > areas ? 0xFF & (0xFF << (areas % 8)) : 0;
            o[s.areaSet + i] = static_cast<std::uint8_t>(o[s.areaSet + i] | (r.next() & past));
        }
    }
    // Comes last, because the noise above would overwrite what it stores, and because it alone
    // changes e, which the earlier steps still read.
    if (s.values) s.values(o, e, position, r);
}

Bytes directorySetup(std::uint32_t seed, int systems) {
    Bytes b = travellingRecord(seed);
    // Every address distinct and non-empty, so that each AKA reference of
    // the record files names exactly one entry.
    Xorshift r{seed * 7 + 3};
    std::set<std::string> seen;
    for (int k = 0; k < setup::kAddresses; ++k) {
        std::string a;
        do a = r.address();
        while (!seen.insert(a).second);
        ini::putAddress(&b[setup::off::kAddressList + 8 * static_cast<std::size_t>(k)], ini::parseAddress(a));
    }
    // Must be the number the fileecho records are built with, since their size depends on it.
    b[setup::off::kNumberOfSystems] = static_cast<std::uint8_t>(systems);
    return b;
}

// Compares the whole name before the dot, so FAREAS.IDX does not match AREAS, and backups such as
// FAREAS.BDX find their shape too. Null means a file without a shape, such as SETUP or FILEAREA.
const Shape* shapeOf(const std::vector<Shape>& all, const std::string& file) {
    for (const Shape& s : all)
        if (file.compare(0, file.find('.'), s.name) == 0) return &s;
    return nullptr;
}

// Turns a byte offset into words for a failure message: the block of a setup record, the area of
// FILEAREA, the entry of an index, or the record and field of a data file.
std::string describe(const std::vector<Shape>& all, const std::string& file, std::size_t at) {
    const std::string ext = file.substr(file.find('.') + 1);
    if (file.rfind("SETUP.", 0) == 0) {
        const auto& block = setup::blockAt(at);
        const setup::Section* owner = engine::ownerOf(at);
        return "offset " + std::to_string(at) + " in " + std::string(block.content) + " [" +
               std::string(owner ? owner->name : "") + "], " + std::to_string(at - block.first) +
               " bytes into the block";
    }
    if (file == "FILEAREA.ORV")
        return at < 512 ? "header byte " + std::to_string(at)
                        : "area " + std::to_string((at - 512) / 230 + 1) + " byte " + std::to_string((at - 512) % 230);
    const Shape* s = shapeOf(all, file);
    if (!s) return "byte " + std::to_string(at);
    if (ext == "IDX" || ext == "BDX") {
        // Indexes one blank record to learn the entry size, which differs from file to file. The
        // last two bytes of an entry are the record number, the ones before it the key.
        RecordBuilder one(*s->layout, s->size);
        one.add();
        const std::size_t entry = s->index(one, {0}).size();
        const std::size_t k = at % entry;
        return "entry " + std::to_string(at / entry) + (k + 2 >= entry ? ", record number" : ", key byte " + std::to_string(k));
    }
    const std::size_t k = at % s->size;
    std::string where = "record " + std::to_string(at / s->size) + " byte " + std::to_string(k) + ", ";
    // The named fields are tried first, then extra regions, slots and area sets; a byte that none
    // of them covers is one that the import should have cleared.
    for (const RecordField& f : *s->layout)
        if (k >= f.offset && k < f.offset + fieldSize(f))
            return where + "field \"" + std::string(f.name) + "\"" + (f.kind == 's' ? " (string[" + std::to_string(f.room) + "])" : "");
    for (const Region& g : s->opaque)
        if (k >= g.offset && k < g.offset + g.size) return where + "\"" + g.name + "\" byte " + std::to_string(k - g.offset);
    if (s->systems != kNone && k >= s->systems && k < s->systems + 9 * static_cast<std::size_t>(s->slots))
        return where + "export system slot " + std::to_string((k - s->systems) / 9);
    if (s->areaSet != kNone && k >= s->areaSet && k < s->areaSet + 8000)
        return where + "\"Filearea\" set, areas " + std::to_string((k - s->areaSet) * 8 + 1) + " to " +
               std::to_string((k - s->areaSet) * 8 + 8);
    return where + "a byte no key carries";
}

// Reports the first differing byte, and a difference in length just when the common part agrees,
// since the byte tells more about what went wrong.
std::string difference(const std::vector<Shape>& all, const std::string& file, const Bytes& got, const Bytes& want) {
    for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i)
        if (got[i] != want[i])
            return file + ": " + describe(all, file, i) + ": " + std::to_string(got[i]) + ", want " +
                   std::to_string(want[i]);
    if (got.size() != want.size())
        return file + ": " + std::to_string(got.size()) + " bytes, want " + std::to_string(want.size());
    return {};
}

}  // namespace

void GeneratedDirectory::writeTo(const TempDir& dir) const {
    // Writes the originals; the expected bytes stay in memory for directoryDifference.
    for (const DirectoryFile& f : files) dir.write(f.name, f.original);
}

GeneratedDirectory generatedDirectory(std::uint32_t seed) {
    GeneratedDirectory d;
    // The product wraps around in 32 bits, which is well defined for unsigned numbers, so any seed
    // can be used.
    Xorshift r{seed * 2654435761u + 1};
    d.systems = 1 + static_cast<int>(r.below(10));
    d.areas = 300 + r.below(500);
    Bytes setup = directorySetup(seed, d.systems);
    d.files.push_back({"SETUP.ORV", setup, expectedAfterRoundTrip(setup)});
    FileAreaBuilder fileAreas(static_cast<std::uint8_t>(r.below(32)));
    // The tail is at most 229 bytes, less than one area of 230, so it cannot add an area to the
    // count.
    fileAreas.upTo(d.areas).tail(r.below(230));
    // Original and expected are the same because the import does not rewrite this file.
    d.files.push_back({"FILEAREA.ORV", fileAreas.bytes(), fileAreas.bytes()});

    // The areas have to be sorted the way this setup record asks for, or the expected order would
    // differ from the one the import writes.
    d.byGroups = setup[setup::off::kSortByGroups] != 0;
    // Gives each file a seed of its own: directory seed 3 uses 301 to 309 and seed 4 starts at
    // 401, so neighbours share none.
    const std::uint32_t base = seed * 100;
    // In the order of shapes().
    const RecordBuilder generated[] = {
        randomFileEchoAreas(base + 1, d.byGroups, d.systems, 200), randomGroups(base + 2, d.systems, 60),
        randomFileFinds(base + 3, d.areas, 150),                 randomNodes(base + 4, 300),
        randomHatches(base + 5, 300),                            randomMagic(base + 6, 300, d.systems),
        randomReports(base + 7, 300, d.systems),                 randomNewFiles(base + 8, d.areas, 300),
        randomAllFiles(base + 9, d.areas, 120)};
    const std::vector<Shape> all = shapes(d.systems);
    for (std::size_t f = 0; f < all.size(); ++f) {
        const Shape& s = all[f];
        // Presentation order is the generated order; the data file holds the
        // records in another order, with records no entry names between them.
        const std::size_t n = generated[f].count();
        // One extra slot for every eight records: 200 records are spread over 225 slots, and 25 of
        // those stay without an index entry.
        std::vector<int> slot = identity(n + n / 8);
        for (std::size_t i = slot.size() - 1; i > 0; --i) std::swap(slot[i], slot[r.below(static_cast<std::uint32_t>(i) + 1)]);
        Bytes expected = generated[f].data();
        Bytes stored(slot.size() * s.size);
        // The slots left over get random bytes throughout. They do not appear in the expected
        // file, which is therefore shorter than the stored one.
        for (std::size_t p = n; p < slot.size(); ++p)
            for (std::size_t i = 0; i < s.size; ++i)
                stored[static_cast<std::size_t>(slot[p]) * s.size + i] = static_cast<std::uint8_t>(r.next());
        for (std::size_t p = 0; p < n; ++p) {
            std::uint8_t* o = &stored[static_cast<std::size_t>(slot[p]) * s.size];
            std::uint8_t* e = &expected[p * s.size];
            // The copy must come before the noise, which expects o to start out equal to e.
            std::memcpy(o, e, s.size);
            storedByTheProcessor(s, o, e, p, d.systems, d.areas, r);
        }
        // Wraps raw bytes in a builder again, since the index functions take records and not
        // bytes. It has to run after the loop above, which may still change either side.
        auto records = [&](const Bytes& bytes) {
            RecordBuilder b(*s.layout, s.size);
            for (std::size_t at = 0; at < bytes.size(); at += s.size)
                b.add().raw(0, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(at + s.size)));
            return b;
        };
        // The first n slots, in presentation order, are the record numbers the original index
        // lists.
        std::vector<int> listed(slot.begin(), slot.begin() + static_cast<std::ptrdiff_t>(n));
        const std::string name = s.name;
        d.files.push_back({name + ".ORV", stored, expected});
        // The original index points into the shuffled file; after the import the records lie in
        // presentation order, so the expected one counts 0 to n-1.
        d.files.push_back({name + ".IDX", s.index(records(stored), listed), s.index(records(expected), identity(n))});
    }
    return d;
}

// Returns an empty string when the directory matches, otherwise the first problem found: stray
// files first, then each wanted file in the order it was generated, with its backup right after
// it.
std::string directoryDifference(const GeneratedDirectory& d, const TempDir& dir) {
    const std::vector<Shape> all = shapes(d.systems);
    // What the directory must hold: every file as expected and, for each
    // file the import rewrote, the old one under its backup name.
    std::vector<std::pair<std::string, Bytes>> want;
    for (const DirectoryFile& f : d.files) {
        want.emplace_back(f.name, f.expected);
        // This file is left as it was, so a backup of it would be reported as unexpected.
        if (f.name == "FILEAREA.ORV") continue;
        std::string backup = f.name;
        // The first letter of the extension becomes B: FAREAS.ORV is kept as FAREAS.BRV and
        // FAREAS.IDX as FAREAS.BDX.
        backup[backup.find('.') + 1] = 'B';
        want.emplace_back(backup, f.original);
    }
    std::set<std::string> names;
    for (const auto& [name, bytes] : want) names.insert(name);
    for (const std::string& name : dir.list())
        if (name != "ORVANE.INI" && name != "ORVANE.INI.BASE" && !names.count(name)) return "unexpected file " + name;
    for (const auto& [name, bytes] : want) {
        if (!dir.exists(name)) return "missing file " + name;
        std::string diff = difference(all, name, dir.read(name), bytes);
        if (!diff.empty()) return diff;
    }
    return {};
}

}  // namespace fixture
