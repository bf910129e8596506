// The processor's general switches ([Global options]) and the kinds of
// events it writes to its log ([Log options]): flat key lists over fields
// scattered through the record.
#include "setup/sections.hpp"

namespace setup {
namespace {

using ini::Codec;
using ini::Field;

constexpr ini::Label kLogStyles[] = {
    {0, "FrontDoor"}, {1, "D'Bridge"},    {2, "RemoteAccess"},
    {3, "SuperBBS"},  {4, "BinkleyTerm"}, {5, "Portal Of Power"},
};
// The same names as the log styles, in another order.
constexpr ini::Label kMailers[] = {
    {0, "FrontDoor"}, {1, "BinkleyTerm"}, {2, "D'Bridge"}, {3, "Portal Of Power"},
    {4, "McMail"},    {5, "T-Mail"},      {6, "MainDoor"},
};
constexpr ini::Label kDateFormats[] = {{0, "European"}, {1, "American"}, {2, "Military"}};
constexpr ini::Label kMsgFormats[] = {{0, "Fido"}, {1, "Opus"}};

constexpr Field enumeration(std::string_view key, std::uint32_t offset, ini::Labels labels) {
    return Field{.key = key, .offset = offset, .codec = Codec::Enum, .labels = labels};
}
constexpr Field yesNo(std::string_view key, std::uint32_t offset) {
    return Field{.key = key, .offset = offset, .codec = Codec::YesNo};
}
// Numbers are clamped on the low 16 bits of what was typed, taken as signed,
// byte fields included: 65537 is 1, 65535 is -1.
constexpr Field clamped(std::string_view key, std::uint32_t offset, Codec codec,
                        std::uint16_t width, std::int32_t lo, std::int32_t hi) {
    return Field{.key = key, .offset = offset, .codec = codec, .width = width, .clamp = true,
                 .clampOn = ini::ClampOn::Low16, .lo = lo, .hi = hi};
}

// In key-table order.
constexpr Field kGlobal[] = {
    enumeration("Log style", 14971, kLogStyles),
    enumeration("Mailer mode", 15115, kMailers),
    enumeration("Date format", 15124, kDateFormats),
    enumeration("MSG compatibility", 16095, kMsgFormats),
    yesNo("Process local requests", 14972),
    yesNo("Replace extension", 15077),
    clamped("Max age of requests", 15523, Codec::Unsigned, 1, 0, 255),
    clamped("ORVANE priority", 14882, Codec::Signed, 1, -31, 31),
    clamped("RP priority", 16082, Codec::Signed, 1, -31, 31),
    yesNo("Keep exported messages", 14610),
    clamped("Days to keep on hold", 15122, Codec::Unsigned, 2, 0, 365),
    clamped("Size of stat file", 15125, Codec::Unsigned, 2, 0, 512),
    clamped("UTC offset", 15789, Codec::Signed, 2, -12, 12),
    clamped("Max Msg Size", 16771, Codec::Unsigned, 1, 0, 64),
    Field{.key = "Next invoice number", .offset = 16833, .codec = Codec::Unsigned, .width = 4},
    yesNo("Disable auto clean up", 15419),
    yesNo("Speech friendly", 17103),
    yesNo("Add tear and origin", 17102),
};
// "Speech friendly" is written before "Disable auto clean up".
constexpr auto kGlobalExportOrder = ini::exportOrder(kGlobal, {
    "Log style", "Mailer mode", "Date format", "MSG compatibility", "Process local requests",
    "Replace extension", "Max age of requests", "ORVANE priority", "RP priority",
    "Keep exported messages", "Days to keep on hold", "Size of stat file", "UTC offset",
    "Max Msg Size", "Next invoice number", "Speech friendly", "Disable auto clean up",
    "Add tear and origin",
});

constexpr std::uint32_t kLogBits = 14973;  // unsigned 32-bit; bits 14 to 30 are not ours
constexpr Field bit(std::string_view key, int n) {
    return Field{.key = key, .offset = kLogBits, .codec = Codec::Bit, .width = 4,
                 .mask = std::uint32_t{1} << n};
}
// In key-table order. "Dummy option" is read but never written: an import
// can set bit 10, an export keeps it without showing it.
constexpr Field kLog[] = {
    bit("Inbound activity", 0),     bit("Outbound activity", 1),
    bit("Maintenance activity", 2), bit("Security violations", 3),
    bit("AreaMgr activity", 4),     bit("Notify activity", 5),
    bit("Move rcvd files", 6),      bit("Move bad TIC files", 7),
    bit("FileFind rejected", 8),    bit("FileFind created", 9),
    bit("Dummy option", 10),        bit("External Hatch", 11),
    bit("New file reports", 12),    bit("Path statements", 13),
    bit("Debug", 31),
};
// "External Hatch" follows "New file reports"; "Dummy option" is not written.
constexpr auto kLogExportOrder = ini::exportOrder(kLog, {
    "Inbound activity", "Outbound activity", "Maintenance activity", "Security violations",
    "AreaMgr activity", "Notify activity", "Move rcvd files", "Move bad TIC files",
    "FileFind rejected", "FileFind created", "New file reports", "External Hatch",
    "Path statements", "Debug",
});

}  // namespace

extern constexpr Section kGlobalOptionsSection{
    .name = "Global options",
    .exporting = "Exporting Global options...",
    .importing = "Importing Global options...",
    .fields = kGlobal,
    .order = kGlobalExportOrder,
};

extern constexpr Section kLogOptionsSection{
    .name = "Log options",
    .exporting = "Exporting Log options...",
    .importing = "Importing Log options...",
    .fields = kLog,
    .order = kLogExportOrder,
};

namespace tables {
std::span<const ini::Field> globalOptions() { return kGlobal; }
std::span<const ini::Field> logOptions() { return kLog; }
}  // namespace tables

}  // namespace setup
