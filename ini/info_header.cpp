/*
 * Writes the block of lines at the head of an export: this tool's version, the version passed in,
 * the BBS type and, for UTF-8 output, the encoding line by which an import recognises such a file.
 */
#include "ini/info_header.hpp"

#include <cstdio>

#include "ini/encoding.hpp"

namespace ini {

namespace {
// The position is the type byte itself (0 is "RemoteAccess 1.11", 4 is "EzyCom"), so entries must
// keep their places.
constexpr std::string_view kBbsTypes[] = {
    "RemoteAccess 1.11", "SuperBBS", "QuickBBS", "Maximus 2.0x", "EzyCom", "ProBoard",
    "RemoteAccess 2.0x", "Renegade 4.16", "PCBoard 15.x", "SpitFire", "Telegard 2.7",
    "TriBBS 5.x", "ExyCom 1.2", "TAG", "Renegade v04-05", "RemoteAccess 2.5x", "SearchLight",
    "TBBS", "LoraBBS 2.40", "Telegard 3.0", "TriBBS 10.x", "SynchroNet BBS 2.x", "Maximus 3.0x",
    "Concord 0.01 gamma 3", "QuickBBS 2.8x", "ShotGun Professional 1.38", "Terminate BBS",
    "Magic BBS",
};

std::string versionText(unsigned major, unsigned minor, unsigned build) {
    // Three 32-bit numbers give at most 38 characters here, so n stays within b.
    char b[48];
    int n = std::snprintf(b, sizeof b, "%u.%02u build %02u", major, minor, build);
    return std::string(b, static_cast<std::size_t>(n));
}
}  // namespace

std::string_view bbsTypeName(std::uint8_t type) {
    return type < std::size(kBbsTypes) ? kBbsTypes[type] : std::string_view{};
}

void writeInfoHeader(IniWriter& w, std::uint8_t major, std::uint8_t minor, std::uint8_t build,
                     std::uint8_t bbsType, bool utf8) {
    w.put(kInfoHeader);
    w.endLine();
    w.text("Version", versionText(kMajor, kMinor, kBuild));
    w.text("Comment", "Designed for use with Orvane " + versionText(kMajor, kMinor, kBuild));
    w.text("Orvane version", versionText(major, minor, build));
    w.text("BBS type", bbsTypeName(bbsType));
    // This only announces the encoding; converting the text is the work of utf8Output().
    if (utf8) w.text(kEncodingKey, kUtf8Name);
    w.endLine();
}

}  // namespace ini
