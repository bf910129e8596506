// The string sections: the description of the system ([Site information]),
// the directories the processor works in ([Pathnames]) and the names of its
// log, list and semaphore files ([Filenames]). The pathnames and filenames
// share one grid of 61-byte slots at the start of the record and a few
// slots further on.
#include "setup/sections.hpp"

namespace setup {
namespace {

using ini::Codec;
using ini::Field;

constexpr Field str(std::string_view key, std::uint32_t offset, std::uint16_t room,
                    bool upper = false) {
    return Field{.key = key, .offset = offset, .codec = Codec::String, .width = room,
                 .upper = upper};
}

// In export order. The three telephone numbers are rows 1 to 3, so the key
// number of a "Phone" line is the row it fills.
constexpr Field kSite[] = {
    str("BBS name", 1216, 30),
    str("Phone 1", 1376, 30, true),
    str("Phone 2", 1407, 30, true),
    str("Phone 3", 1438, 30, true),
    str("Location", 1284, 30),
    str("SysOp", 1099, 30),
    str("Max baud", 1247, 5, true),
    str("Flags", 1253, 30, true),
};

// Export order and key-table order are the same.
constexpr Field kPaths[] = {
    str("WC! BBS Path", 1, 60),    str("MSG path", 123, 60),    str("Net mail", 62, 60),
    str("Netmail out", 977, 60),   str("Inbound", 184, 60),     str("Sec Inbound", 1038, 60),
    str("Outbound", 916, 60),      str("PKT in", 306, 60),      str("PKT out", 367, 60),
    str("Tic path", 489, 60),      str("Queue path", 428, 60),  str("DB queue", 15297, 60),
    str("FileBox", 15836, 60),     str("List path", 1155, 60),  str("Rcvd path", 672, 60),
    str("Bad tics", 794, 60),      str("Dupe path", 16157, 60), str("Auto-add", 733, 60),
    str("Tag path", 15358, 60),    str("Tmp path", 15524, 60),  str("Template", 15728, 60),
    str("Billing", 16096, 60),     str("Old bills", 16772, 60),
};

constexpr Field kFiles[] = {
    str("Alias", off::kAlias, 60),     str("Log file", 245, 60),
    str("Mgr log", 855, 60),           str("Rp log", 15958, 60),
    str("Bad log", 9477, 60),          str("Dupe log", 9538, 60),
    str("Echotoss", 15460, 60),        str("Unwanted", 16710, 60),
    str("Wanted", 16837, 60),          str("Semaphore-Netmail", 16898, 60),
    str("Semaphore-Echomail", 611, 60),
};

SectionRead readSiteInformation(RunState& s, ini::IniReader& r) {
    // These keys are known only in their exact letter case: "bbs name" is an
    // unknown key.
    ini::FieldReader fields(kSite, s.log, ini::KeyCase::Exact);
    bool changed = false;
    for (; !r.atHeader(); r.next()) {
        const Field* f = nullptr;
        if (r.keyIsExact("Phone")) {
            changed = true;
            // Only "Phone 1" to "Phone 3" name a number; any other "Phone"
            // line changes nothing and is not reported.
            std::int32_t n = r.keyIndex();
            if (r.keyNumber().empty() || n < 1 || n > 3) continue;
            f = &kSite[n];
        } else {
            f = fields.find(r);
            if (!f) {
                s.log.badKey(r);
                continue;
            }
            changed = true;
        }
        fields.store(*f, r, s.setup.at(0));
    }
    return changed;
}

}  // namespace

extern constexpr Section kSiteInformationSection{
    .name = "Site information",
    .exporting = "Exporting Site Information...",
    .importing = "Importing Site Information...",
    .fields = kSite,
    .read = readSiteInformation,
};

extern constexpr Section kPathnamesSection{
    .name = "Pathnames",
    .exporting = "Exporting Paths...",
    .importing = "Importing Paths...",
    .fields = kPaths,
    // A misspelt path key would leave the processor working in a directory
    // the user did not mean.
    .unknownKeepsSetup = true,
};

extern constexpr Section kFilenamesSection{
    .name = "Filenames",
    .exporting = "Exporting Filenames...",
    .importing = "Importing Filenames...",
    .fields = kFiles,
};

namespace tables {
std::span<const ini::Field> siteInformation() { return kSite; }
std::span<const ini::Field> pathnames() { return kPaths; }
std::span<const ini::Field> filenames() { return kFiles; }
}  // namespace tables

}  // namespace setup
