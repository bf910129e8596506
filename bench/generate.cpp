#include "bench/generate.hpp"

#include <cstdio>
#include <cstring>
#include <memory>

#include "ini/bytes.hpp"
#include "ini/codecs.hpp"
#include "records/framework.hpp"
#include "setup/record.hpp"

namespace bench {
namespace {

// Buffered output with every write and the close checked.
class Output {
public:
    explicit Output(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) {
        if (f_) std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
    }
    ~Output() {
        if (f_) std::fclose(f_);
    }
    void write(const void* p, std::size_t n) {
        if (!f_ || std::fwrite(p, 1, n, f_) != n) ok_ = false;
    }
    bool close() {
        if (!f_) return false;
        bool closed = std::fclose(f_) == 0;
        f_ = nullptr;
        return ok_ && closed;
    }

private:
    std::FILE* f_;
    bool ok_ = true;
};

// A length-prefixed string of capacity `room` at p.
void putText(std::uint8_t* p, std::size_t room, const char* text) {
    std::size_t n = std::strlen(text);
    if (n > room) n = room;
    p[0] = static_cast<std::uint8_t>(n);
    std::memcpy(p + 1, text, n);
}

// 0 to 16 export systems in the 9-byte entries at p.
void putSystems(std::uint8_t* p, Rng& r) {
    std::uint32_t n = r.below(17);
    for (std::uint32_t s = 0; s < n; ++s) {
        std::uint8_t* e = p + 9 * s;
        ini::putAddress(e, {static_cast<std::uint16_t>(1 + r.below(4)), static_cast<std::uint16_t>(r.below(5000)),
                            static_cast<std::uint16_t>(r.below(1000)),
                            static_cast<std::uint16_t>(r.below(4) == 0 ? 1 + r.below(99) : 0)});
        e[8] = static_cast<std::uint8_t>(r.next());
    }
}

// Bytes 0 to 239 shared by fileecho areas and groups: every key of the
// block with a value inside its range, so an import keeps it as it is.
// The key string at 0 and the bytes 110, 115, 183-184, 219-220 are the
// file's own.
void fillAreaBlock(std::uint8_t* rec, std::size_t i, Rng& r) {
    char text[96];
    if (r.below(2)) putText(rec + 41, 12, "AREA.TPL");
    std::snprintf(text, sizeof text, "Files of generated area %zu", i);
    putText(rec + 54, 55, text);
    ini::put16(rec + 111, static_cast<std::uint16_t>(r.next()));  // all 16 bits are keys
    rec[113] = static_cast<std::uint8_t>(static_cast<int>(r.below(101)) - 1);  // "Keep #" -1..99
    rec[114] = static_cast<std::uint8_t>(r.below(7));                          // "Convert"
    std::snprintf(text, sizeof text, "/srv/files/area%05zu/", i);
    putText(rec + 116, 60, text);
    std::uint32_t aka = r.below(5);
    rec[185] = static_cast<std::uint8_t>(aka == 4 ? 255 : aka);  // "Aka Matching" or Main, Aka 1-3
    rec[186] = static_cast<std::uint8_t>(r.below(5));
    if (r.below(4) == 0) putText(rec + 187, 8, "HUB");
    // Quarters and halves: "%.2f" gives them back exactly.
    ini::encodeReal(r.below(400) / 4.0, rec + 196);
    rec[202] = static_cast<std::uint8_t>(r.below(3));
    rec[203] = static_cast<std::uint8_t>(r.below(3));
    ini::encodeReal(r.below(200) / 2.0, rec + 204);
    rec[210] = static_cast<std::uint8_t>(r.below(2));
    ini::put16(rec + 211, static_cast<std::uint16_t>(r.next() & 0x004C));
    ini::put16(rec + 213, static_cast<std::uint16_t>(r.next()));
    ini::put16(rec + 215, static_cast<std::uint16_t>(r.below(16384)));
    ini::put16(rec + 217, static_cast<std::uint16_t>(r.below(1826)));
    ini::put16(rec + 221, static_cast<std::uint16_t>(r.below(4097)));
    rec[223] = static_cast<std::uint8_t>(r.below(2));
    rec[224] = static_cast<std::uint8_t>(r.below(2));
    rec[225] = static_cast<std::uint8_t>(r.below(2));
    for (int k = 0; k < 14; ++k) rec[226 + k] = static_cast<std::uint8_t>(r.next());
}

void fillFileEcho(std::uint8_t* rec, std::size_t i, Rng& r) {
    char tag[41];
    std::snprintf(tag, sizeof tag, "%c%c%c.AREA.%08X", 'A' + r.below(26), 'A' + r.below(26),
                  'A' + r.below(26), static_cast<unsigned>(r.next()));
    putText(rec, 40, tag);
    fillAreaBlock(rec, i, r);
    rec[110] = static_cast<std::uint8_t>(r.below(20));
    ini::put16(rec + 183, static_cast<std::uint16_t>(i));
    putSystems(rec + 240, r);
}

void fillGroup(std::uint8_t* rec, std::size_t i, Rng& r) {
    char text[41];
    std::snprintf(text, sizeof text, "G%03zu.*", i % 1000);
    putText(rec, 40, text);
    fillAreaBlock(rec, i, r);
    rec[110] = static_cast<std::uint8_t>(i);                       // group number
    rec[115] = static_cast<std::uint8_t>(r.below(21));             // uplink
    ini::put16(rec + 211, static_cast<std::uint16_t>(ini::get16(rec + 211) | (r.next() & 0x0011)));
    ini::put16(rec + 219, static_cast<std::uint16_t>(r.below(32001)));  // "BBS mask"
    putSystems(rec + 240, r);
    std::snprintf(text, sizeof text, "Generated group %zu", i);
    putText(rec + 2535, 25, text);
}

// Printable text of 0 to `room` characters from the generator (letters,
// digits, spaces, dots); upper: without the letters a-z. minLen: at least
// that many characters.
void putRandom(std::uint8_t* p, std::size_t room, Rng& r, bool upper = false, std::size_t minLen = 0) {
    static const char lower[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ._-";
    static const char capital[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
    const char* chars = upper ? capital : lower;
    const std::uint32_t kinds = static_cast<std::uint32_t>(std::strlen(chars));
    std::size_t n = minLen + r.below(static_cast<std::uint32_t>(room - minLen + 1));
    p[0] = static_cast<std::uint8_t>(n);
    for (std::size_t k = 0; k < n; ++k) p[1 + k] = static_cast<std::uint8_t>(chars[r.below(kinds)]);
}

void putBytes(std::uint8_t* p, std::size_t n, Rng& r) {
    for (std::size_t k = 0; k < n; ++k) p[k] = static_cast<std::uint8_t>(r.next());
}

// A 32-byte number set (groups 0 to 255) of up to three short runs.
void putNumberSet(std::uint8_t* p, Rng& r) {
    for (std::uint32_t runs = r.below(4); runs > 0; --runs) {
        std::uint32_t first = r.below(250), length = 1 + r.below(6);
        for (std::uint32_t n = first; n < first + length; ++n) p[n / 8] = static_cast<std::uint8_t>(p[n / 8] | (1u << (n % 8)));
    }
}

// 8000 bytes of BBS file areas (bit n: area n + 1): up to 12 of the
// 64,000 areas. The INI file lists each area on a line of its own.
void putAreaSet(std::uint8_t* p, Rng& r) {
    for (std::uint32_t k = r.below(13); k > 0; --k) {
        std::uint32_t n = r.below(kFileAreas);
        p[n / 8] = static_cast<std::uint8_t>(p[n / 8] | (1u << (n % 8)));
    }
}

// A node address: zone 1-4, net and node below 5000, a point now and then.
ini::Address randomAddress(Rng& r) {
    return {static_cast<std::uint16_t>(1 + r.below(4)), static_cast<std::uint16_t>(r.below(5000)),
            static_cast<std::uint16_t>(r.below(5000)), static_cast<std::uint16_t>(r.below(4) == 0 ? 1 + r.below(99) : 0)};
}

// Up to 16 export systems in the 9-byte entries at p, flags only of `flags`.
void putFlaggedSystems(std::uint8_t* p, Rng& r, std::uint8_t (*flags)(Rng&)) {
    std::uint32_t n = r.below(17);
    for (std::uint32_t s = 0; s < n; ++s) {
        ini::putAddress(p + 9 * s, randomAddress(r));
        p[9 * s + 8] = flags(r);
    }
}

std::uint8_t routingFlag(Rng& r) {
    static const std::uint8_t routing[] = {0x00, 0x10, 0x20, 0x40};
    return routing[r.below(4)];
}

// Quarters in lo..hi: "%.2f" gives them back exactly.
void putAmount(std::uint8_t* p, double lo, double hi, Rng& r) {
    ini::encodeReal(lo + r.below(static_cast<std::uint32_t>((hi - lo) * 4) + 1) / 4.0, p);
}

// A week of the hatch and magic days: seven day bits, or bit 7 alone
// (every day); all seven day bits would read back as bit 7.
std::uint8_t weekdays(Rng& r) {
    std::uint32_t days = r.below(128);
    return static_cast<std::uint8_t>(days == 127 ? 128 : days);
}

// FileFind areas: what the scan and reply formats address (1 board, 2 name,
// 4 echo tag; formats 8 to 12 none).
void fillFileFind(std::uint8_t* rec, std::size_t, Rng& r) {
    static const int kBy[] = {1, 4, 0, 1, 6, 2, 2, 1, 0, 0, 0, 0, 0};
    putRandom(rec, 55, r, false, 1);
    const std::uint32_t scan = r.below(13), reply = r.below(13);
    rec[266] = static_cast<std::uint8_t>(scan);
    rec[267] = static_cast<std::uint8_t>(reply);
    if (kBy[scan] & 1) ini::put16(rec + 139, static_cast<std::uint16_t>(r.next()));
    if (kBy[scan] & 2) putRandom(rec + 144, 60, r);
    if (kBy[scan] & 4) putRandom(rec + 56, 40, r, true);
    if (kBy[reply] & 1) ini::put16(rec + 141, static_cast<std::uint16_t>(r.below(2) ? 0 : r.next()));
    if (kBy[reply] & 2) putRandom(rec + 205, 60, r);
    if (kBy[reply] & 4) putRandom(rec + 97, 40, r, true);
    rec[138] = static_cast<std::uint8_t>(r.next());
    rec[143] = static_cast<std::uint8_t>(r.below(4));  // Main or Aka 1-3
    putRandom(rec + 286, 8, r, true);
    rec[295] = static_cast<std::uint8_t>(r.below(2));
    rec[296] = static_cast<std::uint8_t>(r.next());
    putAreaSet(rec + 297, r);
    putBytes(rec + 8297, 103, r);
}

void fillNode(std::uint8_t* rec, std::size_t, Rng& r) {
    ini::putAddress(rec, randomAddress(r));
    putRandom(rec + 8, 35, r);
    putRandom(rec + 44, 20, r, true);
    putNumberSet(rec + 65, r);
    putNumberSet(rec + 143, r);
    for (std::size_t at : {97, 102, 103, 104, 108, 133, 340, 341}) rec[at] = static_cast<std::uint8_t>(r.next());
    for (std::size_t at : {98, 99, 100, 101, 106, 107, 109, 110, 132, 342}) rec[at] = static_cast<std::uint8_t>(r.below(2));
    static const std::uint8_t akas[] = {0, 1, 3, 255};
    rec[105] = akas[r.below(4)];
    putRandom(rec + 111, 20, r, true);
    if (r.below(2)) ini::putAddress(rec + 134, randomAddress(r));
    const std::uint8_t billing = static_cast<std::uint8_t>(r.below(4));
    rec[142] = billing;
    rec[193] = static_cast<std::uint8_t>(r.below(4));
    rec[194] = static_cast<std::uint8_t>((billing == 1) + r.below(29 - (billing == 1)));
    putAmount(rec + 175, 0, 9999999, r);
    putAmount(rec + 181, -9999999, 9999999, r);
    putAmount(rec + 187, -9999999, 9999999, r);
    putAmount(rec + 195, 0, 5000, r);
    putRandom(rec + 203, 60, r);
    putAmount(rec + 264, -9999999, 9999999, r);
    putRandom(rec + 270, 8, r, true);
    putRandom(rec + 279, 60, r);
    rec[343] = static_cast<std::uint8_t>(r.below(4));
    putBytes(rec + 344, 44, r);
}

void fillHatch(std::uint8_t* rec, std::size_t, Rng& r) {
    putRandom(rec, 40, r, true, 1);
    putRandom(rec + 41, 79, r);
    putRandom(rec + 121, 12, r);
    putRandom(rec + 134, 20, r);
    putRandom(rec + 155, 80, r);
    rec[236] = weekdays(r);
    rec[237] = static_cast<std::uint8_t>(r.below(2));
    putBytes(rec + 238, 4, r);
}

// Magic filenames: each type sets only the fields it writes.
void fillMagic(std::uint8_t* rec, std::size_t, Rng& r) {
    const std::uint32_t type = r.below(16);
    rec[0] = static_cast<std::uint8_t>(type);
    putRandom(rec + 1, 12, r, false, 1);
    if (type != 11) putRandom(rec + 14, 40, r, true);
    if (type == 1 || type == 4) putRandom(rec + 55, 40, r, true);
    if (type == 2 || type == 15) putRandom(rec + 157, 60, r);
    if (type == 2) rec[220] = static_cast<std::uint8_t>(r.next());
    if (type == 6 || type == 8 || type == 11 || type == 12 || type == 15) putRandom(rec + 96, 60, r);
    if (type == 9) rec[218] = static_cast<std::uint8_t>(static_cast<int>(r.below(101)) - 1);
    if (type == 10) rec[219] = weekdays(r);
    if (type == 3 || type == 11) putFlaggedSystems(rec + 261, r, routingFlag);
    putBytes(rec + 221, 40, r);
}

// New file reports: the location fields their format writes, at most one
// routing flag per export system.
void fillReport(std::uint8_t* rec, std::size_t, Rng& r) {
    putNumberSet(rec, r);
    rec[33] = static_cast<std::uint8_t>(r.below(2));
    const std::uint32_t format = r.below(13);
    rec[193] = static_cast<std::uint8_t>(format);
    if (format == 4 || format == 5 || format == 6) putRandom(rec + 237, 60, r);
    if (format == 0 || format == 3 || format == 7) ini::put16(rec + 194, static_cast<std::uint16_t>(r.next()));
    if (format == 1 || format == 4) putRandom(rec + 196, 40, r, true);
    rec[37] = static_cast<std::uint8_t>(r.below(2));
    rec[38] = static_cast<std::uint8_t>(r.next());
    putRandom(rec + 39, 8, r, true);
    putRandom(rec + 48, 35, r);
    putRandom(rec + 84, 35, r);
    putRandom(rec + 120, 72, r);
    putFlaggedSystems(rec + 298, r, [](Rng& g) {
        return static_cast<std::uint8_t>((g.next() & 0x8F) | routingFlag(g));
    });
    putBytes(rec + 34, 3, r);
    putBytes(rec + 2593, 44, r);
}

// BBS new file directories: positions anywhere in 16 bits, within the
// area list, beyond it and 0.
void fillNewFiles(std::uint8_t* rec, std::size_t, Rng& r) {
    putRandom(rec, 55, r, false, 1);
    rec[56] = static_cast<std::uint8_t>(r.next());
    ini::put16(rec + 57, static_cast<std::uint16_t>(r.below(3) ? 1 + r.below(kFileAreas) : r.below(65536)));
}

void fillAllFiles(std::uint8_t* rec, std::size_t, Rng& r) {
    putRandom(rec, 40, r, true, 1);
    putRandom(rec + 41, 8, r, true);
    ini::put16(rec + 50, static_cast<std::uint16_t>(r.next()));
    putRandom(rec + 52, 60, r);
    putAreaSet(rec + 113, r);
    putBytes(rec + 8113, 79, r);
}

// The record files of a generated directory: one row each. `fill` sets
// record i in an all-zero buffer of the file's record size for 255 systems
// (the largest); the file, its index and the floor's copy follow from the
// row. Area sets (FileFind areas, ALLFILES lists) name areas 1 to
// kFileAreas of the generated FILEAREA.ORV.
struct Row {
    const records::RecordFile& file;
    void (*fill)(std::uint8_t* record, std::size_t i, Rng& r);
};
const Row kRows[] = {
    {records::kFileEchoFile, fillFileEcho},
    {records::kGroupFile, fillGroup},
    {records::kFileFindFile, fillFileFind},
    {records::kNodeFile, fillNode},
    {records::kHatchFile, fillHatch},
    {records::kMagicFile, fillMagic},
    {records::kReportFile, fillReport},
    {records::kNewFilesFile, fillNewFiles},
    {records::kAllFilesFile, fillAllFiles},
};

bool writeRecordFile(const std::string& dir, const Row& row, std::size_t count, Generated& out) {
    const records::RecordFile& f = row.file;
    const std::size_t size = records::maxRecordSize(f);
    std::string name(f.name);
    Output orv(dir + name + ".ORV");
    std::vector<std::uint8_t> rec(size), entries;
    entries.reserve(count * f.entrySize);
    Rng r(static_cast<std::uint32_t>(0x9E3779B9u * (count + size)));
    for (std::size_t i = 0; i < count; ++i) {
        std::fill(rec.begin(), rec.end(), std::uint8_t{0});
        row.fill(rec.data(), i, r);
        orv.write(rec.data(), size);
        if (records::leftOut(f, rec.data())) continue;
        entries.resize(entries.size() + f.entrySize);
        records::makeEntry(f, rec.data(), static_cast<std::uint16_t>(i),
                           entries.data() + entries.size() - f.entrySize);
    }
    if (!orv.close()) return false;
    // The index in the processor's order.
    const std::size_t n = entries.size() / f.entrySize;
    Output idx(dir + name + ".IDX");
    for (std::uint32_t k : records::sortEntries(f, entries.data(), n, false))
        idx.write(entries.data() + std::size_t{k} * f.entrySize, f.entrySize);
    if (!idx.close()) return false;
    out.files.push_back(name + ".ORV");
    out.files.push_back(name + ".IDX");
    out.recordFiles.push_back(name);
    return true;
}

// The BBS's file area list: a 512-byte header (byte 0 the BBS type) and
// 230-byte area records.
bool writeFileAreas(const std::string& dir, std::uint8_t bbsType) {
    Output out(dir + "FILEAREA.ORV");
    std::uint8_t head[512] = {bbsType};
    out.write(head, sizeof head);
    Rng r(12345);
    for (std::size_t n = 1; n <= kFileAreas; ++n) {
        std::uint8_t rec[230] = {};
        char text[96];
        std::snprintf(text, sizeof text, "/srv/bbs/files/%05zu/", n);
        putText(rec, 60, text);
        std::snprintf(text, sizeof text, "Generated file area %zu", n);
        putText(rec + 61, 80, text);
        std::snprintf(text, sizeof text, "/srv/bbs/files/%05zu/FILES.BBS", n);
        putText(rec + 142, 70, text);
        ini::put16(rec + 213, static_cast<std::uint16_t>(n));
        rec[229] = static_cast<std::uint8_t>(r.below(4));
        out.write(rec, sizeof rec);
    }
    return out.close();
}

// The first bytes.size() bytes of a file.
bool readHead(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return got == bytes.size();
}

}  // namespace

bool generateDirectory(const std::string& dir, const std::string& baseDir, std::size_t records,
                       Generated& out) {
    std::vector<std::uint8_t> setupRecord(setup::kSetupSize, 0);
    if (!readHead(baseDir + "SETUP.ORV", setupRecord)) return false;
    std::vector<std::uint8_t> areaHead(512, 0);
    if (!readHead(baseDir + "FILEAREA.ORV", areaHead)) return false;
    ini::put16(&setupRecord[setup::off::kVersion], 5);
    setupRecord[setup::off::kBuild] = 20;
    setupRecord[setup::off::kNumberOfSystems] = kSystems;
    setupRecord[setup::off::kSortByGroups] = 0;
    Output s(dir + "SETUP.ORV");
    s.write(setupRecord.data(), setupRecord.size());
    if (!s.close()) return false;
    out.files.push_back("SETUP.ORV");

    if (!writeFileAreas(dir, areaHead[0])) return false;
    out.files.push_back("FILEAREA.ORV");
    for (const Row& row : kRows)
        if (!writeRecordFile(dir, row, records, out)) return false;
    return true;
}

}  // namespace bench
