#pragma once
// FILEAREA.ORV: the BBS's list of its file areas, which the processor keeps
// and this tool only reads. A 512-byte header (byte 0: the BBS type) is
// followed by 230-byte area records, with no index. Other record files name
// a BBS file area by its position in this list: area n is the n-th record,
// counted from 1, at byte 512 + 230 x (n - 1). The area number stored inside
// a record is a separate value that only the list's own export shows.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ini/writer.hpp"
#include "platform/fs.hpp"
#include "setup/run_state.hpp"

namespace records {

inline constexpr std::string_view kFileAreaFile = "FILEAREA.ORV";
inline constexpr std::size_t kAreaHeadSize = 512;
inline constexpr std::size_t kAreaRecordSize = 230;

// The area record.
namespace filearea {
inline constexpr std::size_t kPath = 0;         // string[60]
inline constexpr std::size_t kName = 61;        // string[80]
inline constexpr std::size_t kFilesList = 142;  // string[70]
inline constexpr std::size_t kNumber = 213;     // u16: the area number
inline constexpr std::size_t kFlags = 229;      // bit 0 CDROM area, bit 1 Force FILES.BBS
}  // namespace filearea

// FileFind areas and ALLFILES lists keep a set of BBS file areas as 64000
// bits: area position n (1 to 64000) is bit (n - 1) mod 8 of byte
// (n - 1) / 8.
inline constexpr std::uint32_t kAreaSetPositions = 64000;
inline constexpr std::size_t kAreaSetSize = kAreaSetPositions / 8;

// The area-file head of the run: the first 512 bytes of FILEAREA.ORV, all
// zero when the file is missing or shorter than its header (the BBS type is
// then that of an all-zero header).
void readAreaHead(setup::RunState& s);

// The BBS file areas by position, for the exports that write an area's name
// beside its number. The number of areas comes from the file size; names
// are read on demand, a run of records at a time, and kept, so a whole area
// set costs one pass over the file. A FILEAREA.ORV that is missing or
// shorter than its header holds no areas. One that is there but cannot be
// read is reported on the console and fails the run; its areas still count
// (the size says how many), so area sets keep them, with empty names.
class AreaList {
public:
    // section: named in the console message when the file cannot be read.
    AreaList(setup::RunState& s, std::string_view section);
    AreaList(const AreaList&) = delete;
    AreaList& operator=(const AreaList&) = delete;

    // Whole 230-byte records after the header; a piece at the end is none.
    std::uint64_t records() const { return records_; }
    // The positions an area set can name: 1 to this (at most 64000).
    std::uint32_t positions() const;
    // The "Name" of area n; empty when no record of the list is at that
    // position or n is outside 1 to 64000. Valid until the next call.
    std::string_view name(std::uint32_t n);

private:
    bool loadUpTo(std::uint32_t n);
    void readFailed();

    setup::RunState& s_;
    std::string section_;
    std::unique_ptr<platform::InFile> in_;
    std::uint64_t records_ = 0;
    // The names of areas 1 to loaded(), back to back; name n ends at ends_[n - 1].
    std::string names_;
    std::vector<std::uint32_t> ends_;
    bool broken_ = false;
};

// ";{Begin file areas}", a "Filearea" line "(%u) %s" with the position and
// the name of every area 1 to positions() whose bit is set, in ascending
// order, then the closing comment line. Bits beyond the list are not written.
void writeAreaSet(ini::IniWriter& w, AreaList& areas, const std::uint8_t* set,
                  std::string_view closing);
// Adds the area of a "Filearea" value (the number in parentheses; the name
// after it is not read) to the set. False, and the set unchanged, when the
// number is outside 1 to 64000: the set has no bit for it.
bool addToAreaSet(std::string_view value, std::uint8_t* set);

}  // namespace records
