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
