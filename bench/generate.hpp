#pragma once
// Generated processor directories for the benchmark: SETUP.ORV with 255
// export-system slots per record, FILEAREA.ORV with 64,000 BBS file areas,
// and every record file of the table in generate.cpp with the same number
// of records, its index sorted as the processor keeps it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// "Number of systems" of the generated setup record.
inline constexpr int kSystems = 255;
// BBS file areas in FILEAREA.ORV: as many as an area set can name.
inline constexpr std::size_t kFileAreas = 64000;

// A small xorshift generator: the same directory on every run.
struct Rng {
    std::uint32_t x;
    explicit Rng(std::uint32_t seed) : x(seed ? seed : 2463534242u) {}
    std::uint32_t next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }
};

struct Generated {
    // File names written, all of them binary files the export reads.
    std::vector<std::string> files;
    // Record files (NAME only) that hold `records` records.
    std::vector<std::string> recordFiles;
};

// Writes the directory (which must exist; dir ends in "/"). baseDir: a
// processor directory whose SETUP.ORV (settings, addresses, archivers) and
// FILEAREA.ORV header (the BBS type) the generated one starts from; the
// version, "Number of systems" and "Sort by groups" are set here. False on
// any read or write error.
bool generateDirectory(const std::string& dir, const std::string& baseDir, std::size_t records,
                       Generated& out);

}  // namespace bench
