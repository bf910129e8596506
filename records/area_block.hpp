#pragma once
// The area settings block: fileecho area records and group records share one
// layout for bytes 0 to 239 (descriptions, options, cost, advanced and RAID
// settings) and keep their export-system list from byte 240. A group holds
// the settings that new areas of the group receive.
#include <cstdint>

#include "ini/fields.hpp"
#include "records/framework.hpp"

namespace records {

// Record offsets of the block that the files use beyond the shared keys.
namespace area {
inline constexpr std::size_t kKey = 0;          // string[40]: tag (areas), mask (groups)
inline constexpr std::size_t kGroup = 110;      // group number
inline constexpr std::size_t kOptions = 111;    // first option word
inline constexpr std::size_t kUplink = 115;     // groups: uplink number
inline constexpr std::size_t kSequence = 183;   // areas: u16 sequence number
inline constexpr std::size_t kUseAka = 185;     // AKA reference, matching style
inline constexpr std::size_t kOptions2 = 211;   // second option word
inline constexpr std::size_t kBbsMask = 219;    // groups: u16
}  // namespace area

// "Desc" and "Dest", the first keys of the block in export order.
void writeAreaHead(ini::IniWriter& w, const std::uint8_t* record);
// From "Use FDB" to "Extra": options, "Keep #", "Use aka", the ";{Cost}",
// ";{Advanced}" and ";{RAID}" groups, the export-system list and the extra
// bytes.
void writeAreaTail(ini::IniWriter& w, const setup::RunState& s, const RecordFile& f,
                   const std::uint8_t* record);

// Reads the keys of the block into a record, except the export systems
// and extra bytes, which the import pass reads.
class AreaBlockReader {
public:
    explicit AreaBlockReader(setup::RunState& s);
    // True when the current key belongs to the block (it is then stored).
    bool read(const ini::IniReader& r, std::uint8_t* record);

private:
    ini::FieldReader fields_;
};

}  // namespace records
