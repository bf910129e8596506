#include "records/fileareas.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#include "ini/codecs.hpp"
#include "ini/fields.hpp"
#include "records/framework.hpp"
#include "records/sections.hpp"

namespace records {
namespace {

using ini::Codec;
using ini::Field;

// Names are read this many records at a time.
constexpr std::uint32_t kRun = 1024;

// The keys of an area's section, in the order they are written. The values
// are written as they are, without quotes: the section is for reading only
// and never comes back.
constexpr Field kAreaFields[] = {
    {.key = "Name", .offset = filearea::kName, .codec = Codec::String, .width = 80, .unquoted = true},
    {.key = "Path", .offset = filearea::kPath, .codec = Codec::String, .width = 60, .unquoted = true},
    {.key = "Files list", .offset = filearea::kFilesList, .codec = Codec::String, .width = 70,
     .unquoted = true},
    {.key = "CDROM area", .offset = filearea::kFlags, .codec = Codec::Bit, .width = 1, .mask = 0x01},
    {.key = "Force FILES.BBS", .offset = filearea::kFlags, .codec = Codec::Bit, .width = 1,
     .mask = 0x02},
};

std::uint64_t areaOffset(std::uint64_t n) { return kAreaHeadSize + kAreaRecordSize * (n - 1); }

}  // namespace

void readAreaHead(setup::RunState& s) {
    s.areaHead.fill(0);
    auto head = s.fs.readHead(s.path(kFileAreaFile), s.areaHead.size());
    // A file shorter than its header has no header at all.
    if (head && head->size() == s.areaHead.size())
        std::memcpy(s.areaHead.data(), head->data(), head->size());
}

// ---- Areas by position ----

AreaList::AreaList(setup::RunState& s, std::string_view section) : s_(s), section_(section) {
    const std::string path = s.path(kFileAreaFile);
    if (!s.fs.exists(path)) return;
    // The number of areas comes from the size alone, so that the area sets
    // keep their areas even when the names cannot be read.
    auto size = s.fs.size(path);
    if (size && *size >= kAreaHeadSize) records_ = (*size - kAreaHeadSize) / kAreaRecordSize;
    in_ = s.fs.openRead(path);
    if (!in_ || !size) readFailed();
}

std::uint32_t AreaList::positions() const {
    return records_ < kAreaSetPositions ? static_cast<std::uint32_t>(records_) : kAreaSetPositions;
}

void AreaList::readFailed() {
    if (broken_) return;
    broken_ = true;
    s_.console.diagnostic("Could not read " + s_.path(kFileAreaFile) + "; the [" + section_ +
                       "] section lacks BBS file area names.\n");
    s_.report.failed = true;
}

bool AreaList::loadUpTo(std::uint32_t n) {
    std::vector<std::uint8_t> run;
    while (ends_.size() < n && !broken_) {
        const std::uint32_t first = static_cast<std::uint32_t>(ends_.size()) + 1;
        const std::uint32_t count = std::min(kRun, positions() - first + 1);
        run.resize(std::size_t{count} * kAreaRecordSize);
        long got = in_->readAt(areaOffset(first), run.data(), run.size());
        if (got < 0 || static_cast<std::size_t>(got) < run.size()) {
            // An error, or the file became shorter since its size was taken:
            // the names from here on are not known.
            readFailed();
            break;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            names_ += ini::lpsText(run.data() + std::size_t{i} * kAreaRecordSize + filearea::kName, 80);
            ends_.push_back(static_cast<std::uint32_t>(names_.size()));
        }
    }
    return ends_.size() >= n;
}

std::string_view AreaList::name(std::uint32_t n) {
    if (n == 0 || n > positions() || !loadUpTo(n)) return {};
    const std::uint32_t begin = n == 1 ? 0 : ends_[n - 2];
    return std::string_view(names_).substr(begin, ends_[n - 1] - begin);
}

namespace {

// Bytes [at, at + take) of the set as a word whose bit i is bit i % 8 of
// byte at + i / 8, so that its bits run in the order of the areas.
std::uint64_t setWord(const std::uint8_t* set, std::uint32_t at, std::uint32_t take) {
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) std::memcpy(&word, set + at, take);
    else
        for (std::uint32_t i = 0; i < take; ++i) word |= std::uint64_t{set[at + i]} << (8 * i);
    return word;
}

}  // namespace

void writeAreaSet(ini::IniWriter& w, AreaList& areas, const std::uint8_t* set,
                  std::string_view closing) {
    w.put(";{Begin file areas}\n");
    const std::uint32_t last = areas.positions();
    // A set names a dozen areas among 64000 bits: blocks of 64 bytes are
    // tested for zero first, then their words, and only the set bits of
    // the others are visited.
    constexpr std::uint32_t kBlock = 64;
    const std::uint32_t bytes = (last + 7) / 8;
    for (std::uint32_t block = 0; block < bytes; block += kBlock) {
        const std::uint32_t end = std::min(bytes, block + kBlock);
        if (end - block == kBlock) {
            std::uint64_t any = 0;
            for (std::uint32_t at = block; at < end; at += 8) any |= setWord(set, at, 8);
            if (any == 0) continue;
        }
        for (std::uint32_t at = block; at < end; at += 8) {
            std::uint64_t word = setWord(set, at, std::min<std::uint32_t>(8, end - at));
            for (; word != 0; word &= word - 1) {
                const std::uint32_t n = at * 8 + static_cast<std::uint32_t>(std::countr_zero(word)) + 1;
                if (n > last) break;
                w.enumeration("Filearea", static_cast<std::int32_t>(n), areas.name(n));
            }
        }
    }
    w.put(closing);
    w.endLine();
}

bool addToAreaSet(std::string_view value, std::uint8_t* set) {
    const std::int32_t n = ini::parseEnum(value);
    if (n < 1 || n > static_cast<std::int32_t>(kAreaSetPositions)) return false;
    const auto bit = static_cast<std::uint32_t>(n - 1);
    set[bit / 8] = static_cast<std::uint8_t>(set[bit / 8] | (1u << (bit % 8)));
    return true;
}

// ---- The list's own export ----

namespace {

// One section per area, headed "File area %5u" with the area's number.
void writeFileAreas(setup::RunState& s, ini::IniWriter& w) {
    const std::string path = s.path(kFileAreaFile);
    auto in = s.fs.openRead(path);
    if (!in) {
        if (s.fs.exists(path)) {
            s.console.diagnostic("Could not read " + path + "; the BBS file areas are not exported.\n");
            s.report.failed = true;
        }
        return;
    }
    std::array<std::uint8_t, kAreaRecordSize> rec{};
    for (std::uint64_t n = 1;; ++n) {
        if (n > kMaxRecords) {
            // No area past the 65,536th can be named by an area number: the
            // rest (a damaged or sparse file of millions) is named once.
            const std::uint64_t size = s.fs.size(path).value_or(0);
            const std::uint64_t areas = size < kAreaHeadSize ? 0 : (size - kAreaHeadSize) / kAreaRecordSize;
            if (areas > kMaxRecords)
                s.console.message(path + " holds " + std::to_string(areas) + " areas; only the first " +
                                  std::to_string(kMaxRecords) + " are exported.\n");
            return;
        }
        long got = in->readAt(areaOffset(n), rec.data(), rec.size());
        if (got < 0) {
            s.console.diagnostic("Could not read " + path + "; the BBS file areas are incomplete.\n");
            s.report.failed = true;
            return;
        }
        // A piece of a record at the end of the file is no area. Once a
        // write of the export failed, nothing more is formatted.
        if (static_cast<std::size_t>(got) < rec.size() || !w.ok()) return;
        char head[24];
        std::snprintf(head, sizeof head, "File area %5u", unsigned{ini::get16(rec.data() + filearea::kNumber)});
        w.header(head);
        ini::writeFields(w, kAreaFields, rec.data());
        w.endLine();
    }
}

}  // namespace

extern constexpr setup::Section kFileAreasSection{
    .name = "File area",
    .frame = setup::Frame::Own,
    .exporting = "Exporting BBS file areas...",
    .write = writeFileAreas,
    .exportOnly = true,
};

}  // namespace records
