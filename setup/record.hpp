#pragma once
// SETUP.ORV: exactly one setup record of 17884 bytes, no header, no trailer.
// Integers are little-endian; strings are length-prefixed (a length byte and
// n character bytes).
#include <array>
#include <cstddef>
#include <cstdint>

#include "ini/bytes.hpp"

namespace setup {

inline constexpr std::size_t kSetupSize = 17884;

// Offsets of the fields that more than one section or the shell reads.
namespace off {
inline constexpr std::size_t kVersion = 9441;       // u16: low byte major, high byte minor
inline constexpr std::size_t kBuild = 9443;         // u8
inline constexpr std::size_t kFakeAddress = 9469;   // node address
inline constexpr std::size_t kOriginLines = 9645;   // 20 x string[60]
inline constexpr std::size_t kDomains = 11264;      // 40 x (u16 zone, string[25])
inline constexpr std::size_t kAkaMatching = 14977;  // 20 x (u16 zone, u16 net, u8 index)
inline constexpr std::size_t kColours = 15795;      // 26 attribute bytes of the screens
inline constexpr std::size_t kAddressList = 17104;  // 41 node addresses: main, then AKAs 1-40
// string[60] with two owners: "Alias" of [Filenames] and the alias of
// unlisted requests in [Request processor]; whichever section is imported
// last leaves its value.
inline constexpr std::size_t kAlias = 550;
inline constexpr std::size_t kDosBlock = 1524;      // the DOS platform block
inline constexpr std::size_t kOs2Block = 4660;      // the OS/2 platform block, same layout
// u8: export-system slots of fileecho areas, magic filenames and reports
inline constexpr std::size_t kNumberOfSystems = 15118;
inline constexpr std::size_t kSortByGroups = 15420;  // u8: fileecho index by group first
// Uplink manager: four option bytes, then 20 uplink entries of 82 bytes.
inline constexpr std::size_t kUplinkOptions = 12964;
inline constexpr std::size_t kUplinks = 12968;
}  // namespace off

// The entries of the colour table at off::kColours: which attribute each
// kind of text on the screens (and the progress texts of a conversion) is
// shown in.
namespace colour {
inline constexpr int kFrame = 1;        // window frames and their blank inside
inline constexpr int kTitle = 3;        // window titles
inline constexpr int kCurrent = 4;      // the current item, the selected button
inline constexpr int kItem = 5;         // list items, texts, the other button; an export's progress
inline constexpr int kStatus = 8;       // the status line; an import's progress
inline constexpr int kKeyName = 9;      // key names in the check list's hints
inline constexpr int kMark = 10;        // check marks
inline constexpr int kEditField = 20;   // the line editor's field
inline constexpr int kFillChar = 21;    // the character of the background
inline constexpr int kBackground = 22;  // the background area
inline constexpr int kHeaderFrame = 23;
inline constexpr int kHeaderText = 24;
inline constexpr int kSeparator = 25;   // the line above the status line
}  // namespace colour

inline constexpr int kUplinkSlots = 20;
inline constexpr std::size_t kUplinkEntry = 82;

// The processor runs its packers, virus scanners and editor with separate
// settings for DOS and for OS/2: two platform blocks of one layout, each an
// archiver list of ten entries followed by the external program block.
enum class Platform { Dos, Os2 };
inline constexpr std::size_t kPlatformBlockSize = 3136;
inline constexpr int kArchiverEntries = 10;
inline constexpr std::size_t kArchiverEntrySize = 240;
inline constexpr std::size_t kArchiverExtension = 206;  // string[3] within an entry
inline constexpr std::size_t kExternalBlock = 2400;     // within a platform block
inline constexpr std::size_t kExternalBlockSize = 736;

inline constexpr std::size_t platformBlock(Platform p) {
    return p == Platform::Dos ? off::kDosBlock : off::kOs2Block;
}
// Archiver entry e (0-9); archiver number n of the record files is entry n - 1.
inline constexpr std::size_t archiverEntry(Platform p, int e) {
    return platformBlock(p) + kArchiverEntrySize * static_cast<std::size_t>(e);
}
inline constexpr std::size_t externalBlock(Platform p) { return platformBlock(p) + kExternalBlock; }

inline constexpr int kAddresses = 41;
inline constexpr int kAkaSlots = 20;
inline constexpr int kDomainSlots = 40;
inline constexpr int kOriginSlots = 20;
inline constexpr std::size_t kOriginRoom = 60;

struct SetupRecord {
    std::array<std::uint8_t, kSetupSize> bytes{};

    std::uint8_t* at(std::size_t offset) { return bytes.data() + offset; }
    const std::uint8_t* at(std::size_t offset) const { return bytes.data() + offset; }

    std::uint8_t versionMajor() const { return bytes[off::kVersion]; }
    std::uint8_t versionMinor() const { return bytes[off::kVersion + 1]; }
    std::uint8_t build() const { return bytes[off::kBuild]; }

    // Entry k of the address list (0 the main address, 1-40 the AKAs).
    ini::Address address(int k) const { return ini::getAddress(at(off::kAddressList + 8 * k)); }
};

}  // namespace setup
