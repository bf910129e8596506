#include "setup/block_map.hpp"

#include <algorithm>

namespace setup {
namespace {

constexpr std::string_view kSite = "Site information, Pathnames, Filenames";
constexpr std::string_view kArchivers = "archivers and external programs";
constexpr std::string_view kInternet = "Internet, Request processor";
constexpr std::string_view kFileecho = "Fileecho options";
constexpr std::string_view kNetwork = "Network addresses, AKA matching, Domain names, Origin lines";
constexpr std::string_view kUplinks = "Uplink manager, Uplink Options";
constexpr std::string_view kGlobal = "Global options, Log options";
constexpr std::string_view kAreaMgr = "Area manager options and strings, Months, Days, Exclude files";
constexpr std::string_view kNodes = "Node manager defaults";
constexpr std::string_view kScreens = "screens";  // read, never exported
constexpr std::string_view kNone = "";

constexpr Block kBlocks[] = {
    {0, 0, "not exported", kNone},
    {1, 1129, "pathnames and filenames (string[60] grid) and the SysOp name", kSite},
    {1130, 1154, "not exported", kNone},
    {1155, 1314, "List path, BBS name, Max baud, Flags, Location", kSite},
    {1315, 1375, "not exported", kNone},
    {1376, 1468, "the three Phone numbers", kSite},
    {1469, 1523, "not exported", kNone},
    {1524, 4659, "DOS platform block: archiver list and external programs", kArchivers},
    {4660, 7795, "OS/2 platform block: archiver list and external programs", kArchivers},
    {7796, 8119, "internet settings", kInternet},
    {8120, 9440, "reserved block NotUsedA", kFileecho},
    {9441, 9443, "version word and build byte", kScreens},
    {9444, 9468, "not exported", kNone},
    {9469, 9476, "fake address", kNetwork},
    {9477, 9598, "filenames Bad log, Dupe log", kSite},
    {9599, 9644, "TIC archive specs, reserved block NotUsedB", kFileecho},
    {9645, 10864, "origin line table (20 x 61)", kNetwork},
    {10865, 11263, "day names (7 x 21), month names (12 x 21)", kAreaMgr},
    {11264, 12383, "domain table (40 x 28)", kNetwork},
    {12384, 12963, "reserved block NotUsedC", kFileecho},
    {12964, 14607, "uplink options (4) and uplink table (20 x 82)", kUplinks},
    {14608, 14608, "Keep original file date", kFileecho},
    {14609, 14609, "not exported", kNone},
    {14610, 14610, "Keep exported messages", kGlobal},
    {14611, 14611, "Keep receipts", kAreaMgr},
    {14612, 14612, "Swapping method", kArchivers},
    {14613, 14872, "exclude list (20 x 13)", kAreaMgr},
    {14873, 14881, "Download counters", kFileecho},
    {14882, 14882, "ORVANE priority", kGlobal},
    {14883, 14883, "Filter ANSI", kFileecho},
    {14884, 14884, "not exported", kNone},
    {14885, 14970, "node manager defaults", kNodes},
    {14971, 14976, "Log style, Process local requests, log option bits", kGlobal},
    {14977, 15076, "AKA matching table (20 x 5)", kNetwork},
    {15077, 15077, "Replace extension", kGlobal},
    {15078, 15113, "Keep requests, area manager flags, Auto-add nodes, Public groups", kAreaMgr},
    {15114, 15114, "not exported", kNone},
    {15115, 15115, "Mailer mode", kGlobal},
    {15116, 15117, "not exported", kNone},
    {15118, 15121, "Number of systems, LongDesc character, Filter LongDesc, One line LongDesc",
     kFileecho},
    {15122, 15126, "Days to keep on hold, Date format, Size of stat file", kGlobal},
    {15127, 15127, "Update DESCRIPT.ION", kFileecho},
    {15128, 15232, "area manager recognition strings (5 x 21)", kAreaMgr},
    {15233, 15296, "reserved block NotUsedD", kFileecho},
    {15297, 15418, "pathnames DB queue, Tag path", kSite},
    {15419, 15419, "Disable auto clean up", kGlobal},
    {15420, 15450, "Sort by groups, reserved block NotUsedE", kFileecho},
    {15451, 15453, "Redirect output, No virus errorlevel, Files to scan", kArchivers},
    {15454, 15455, "Max length of LongDesc, Spaces to indent", kFileecho},
    {15456, 15459, "not exported", kNone},
    {15460, 15520, "filename Echotoss", kSite},
    {15521, 15522, "Max TIC archive size", kFileecho},
    {15523, 15523, "Max age of requests", kGlobal},
    {15524, 15584, "pathname Tmp path", kSite},
    {15585, 15727, "reserved block NotUsedF, Add tag to desc", kFileecho},
    {15728, 15788, "pathname Template", kSite},
    {15789, 15790, "UTC offset", kGlobal},
    {15791, 15792, "(EAC) virus errorlevel, (EAC) error errorlevel", kArchivers},
    {15793, 15794, "Min HD space to import", kFileecho},
    {15795, 15820, "colour table of the screens", kScreens},
    {15821, 15835, "not exported", kNone},
    {15836, 15896, "pathname FileBox", kSite},
    {15897, 15957, "reserved block NotUsedG", kFileecho},
    {15958, 16018, "filename Rp log", kSite},
    {16019, 16081, "the three Filter string texts", kFileecho},
    {16082, 16082, "RP priority", kGlobal},
    {16083, 16094, "Inv. .?LO file ext., NotUsedH, Dupe checking, Max size to pack", kFileecho},
    {16095, 16095, "MSG compatibility", kGlobal},
    {16096, 16217, "pathnames Billing, Dupe path", kSite},
    {16218, 16709, "reserved block NotUsedJ", kFileecho},
    {16710, 16770, "filename Unwanted", kSite},
    {16771, 16771, "Max Msg Size", kGlobal},
    {16772, 16832, "pathname Old bills", kSite},
    {16833, 16836, "Next invoice number", kGlobal},
    {16837, 16958, "filenames Wanted, Semaphore-Netmail", kSite},
    {16959, 17101, "LongDesc width, reserved block NotUsedK", kFileecho},
    {17102, 17103, "Add tear and origin, Speech friendly", kGlobal},
    {17104, 17431, "address list (41 node addresses)", kNetwork},
    {17432, 17883, "request processor settings", kInternet},
};

}  // namespace

std::span<const Block> blockMap() { return kBlocks; }

const Block& blockAt(std::size_t offset) {
    auto it = std::upper_bound(std::begin(kBlocks), std::end(kBlocks), offset,
                               [](std::size_t o, const Block& b) { return o < b.first; });
    return *(it - 1);
}

}  // namespace setup
