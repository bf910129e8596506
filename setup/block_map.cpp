/*
 * Describes the setup record as one constant table of byte ranges with a text for each, and
 * answers which range an offset falls in. The full table goes out as a view, while a single offset
 * is resolved by binary search over the rows' first bytes. Both results point into the same static
 * table, so nothing is copied and they stay valid for the whole run. The search relies on the rows
 * being sorted and on the first one starting at 0.
 */
#include "setup/block_map.hpp"

#include <algorithm>

namespace setup {
namespace {

// Rows ascend and leave no gap or overlap: each first is the previous last plus 1, from 0 to
// 17883. Splitting a row or moving a boundary means adjusting its neighbour too, since a gap would
// be credited silently to the row before it. A row's length is last - first + 1: the DOS platform
// block has 4659 - 1524 + 1 = 3136 bytes, which is ten archiver entries of 240 plus 736 for the
// external programs.
constexpr Block kBlocks[] = {
    {0, 0, "not exported"},
    {1, 1129, "pathnames and filenames (string[60] grid) and the SysOp name"},
    {1130, 1154, "not exported"},
    {1155, 1314, "List path, BBS name, Max baud, Flags, Location"},
    {1315, 1375, "not exported"},
    {1376, 1468, "the three Phone numbers"},
    {1469, 1523, "not exported"},
    {1524, 4659, "DOS platform block: archiver list and external programs"},
    {4660, 7795, "OS/2 platform block: archiver list and external programs"},
    {7796, 8119, "internet settings"},
    {8120, 9440, "reserved block NotUsedA"},
    {9441, 9443, "version word and build byte"},
    {9444, 9468, "not exported"},
    {9469, 9476, "fake address"},
    {9477, 9598, "filenames Bad log, Dupe log"},
    {9599, 9644, "TIC archive specs, reserved block NotUsedB"},
    {9645, 10864, "origin line table (20 x 61)"},
    {10865, 11263, "day names (7 x 21), month names (12 x 21)"},
    {11264, 12383, "domain table (40 x 28)"},
    {12384, 12963, "reserved block NotUsedC"},
    {12964, 14607, "uplink options (4) and uplink table (20 x 82)"},
    {14608, 14608, "Keep original file date"},
    {14609, 14609, "not exported"},
    {14610, 14610, "Keep exported messages"},
    {14611, 14611, "Keep receipts"},
    {14612, 14612, "Swapping method"},
    {14613, 14872, "exclude list (20 x 13)"},
    {14873, 14881, "Download counters"},
    {14882, 14882, "ORVANE priority"},
    {14883, 14883, "Filter ANSI"},
    {14884, 14884, "not exported"},
    {14885, 14970, "node manager defaults"},
    {14971, 14976, "Log style, Process local requests, log option bits"},
    {14977, 15076, "AKA matching table (20 x 5)"},
    {15077, 15077, "Replace extension"},
    {15078, 15113, "Keep requests, area manager flags, Auto-add nodes, Public groups"},
    {15114, 15114, "not exported"},
    {15115, 15115, "Mailer mode"},
    {15116, 15117, "not exported"},
    {15118, 15121, "Number of systems, LongDesc character, Filter LongDesc, One line LongDesc"},
    {15122, 15126, "Days to keep on hold, Date format, Size of stat file"},
    {15127, 15127, "Update DESCRIPT.ION"},
    {15128, 15232, "area manager recognition strings (5 x 21)"},
    {15233, 15296, "reserved block NotUsedD"},
    {15297, 15418, "pathnames DB queue, Tag path"},
    {15419, 15419, "Disable auto clean up"},
    {15420, 15450, "Sort by groups, reserved block NotUsedE"},
    {15451, 15453, "Redirect output, No virus errorlevel, Files to scan"},
    {15454, 15455, "Max length of LongDesc, Spaces to indent"},
    {15456, 15459, "not exported"},
    {15460, 15520, "filename Echotoss"},
    {15521, 15522, "Max TIC archive size"},
    {15523, 15523, "Max age of requests"},
    {15524, 15584, "pathname Tmp path"},
    {15585, 15727, "reserved block NotUsedF, Add tag to desc"},
    {15728, 15788, "pathname Template"},
    {15789, 15790, "UTC offset"},
    {15791, 15792, "(EAC) virus errorlevel, (EAC) error errorlevel"},
    {15793, 15794, "Min HD space to import"},
    {15795, 15820, "colour table of the screens"},
    {15821, 15835, "not exported"},
    {15836, 15896, "pathname FileBox"},
    {15897, 15957, "reserved block NotUsedG"},
    {15958, 16018, "filename Rp log"},
    {16019, 16081, "the three Filter string texts"},
    {16082, 16082, "RP priority"},
    {16083, 16094, "Inv. .?LO file ext., NotUsedH, Dupe checking, Max size to pack"},
    {16095, 16095, "MSG compatibility"},
    {16096, 16217, "pathnames Billing, Dupe path"},
    {16218, 16709, "reserved block NotUsedJ"},
    {16710, 16770, "filename Unwanted"},
    {16771, 16771, "Max Msg Size"},
    {16772, 16832, "pathname Old bills"},
    {16833, 16836, "Next invoice number"},
    {16837, 16958, "filenames Wanted, Semaphore-Netmail"},
    {16959, 17101, "LongDesc width, reserved block NotUsedK"},
    {17102, 17103, "Add tear and origin, Speech friendly"},
    {17104, 17431, "address list (41 node addresses)"},
    {17432, 17883, "request processor settings"},
};

}  // namespace

// The view keeps the table's ascending order, so a caller can walk the record from front to back.
std::span<const Block> blockMap() { return kBlocks; }

// Expects an offset from 0 to 17883; only the rows' first bytes are compared, so last plays no
// part in the choice.
const Block& blockAt(std::size_t offset) {
    // Finds the first row that starts beyond the offset. For 14612 that is the exclude list at
    // 14613, and one step back gives the row for 14612 itself.
    auto it = std::upper_bound(std::begin(kBlocks), std::end(kBlocks), offset,
                               [](std::size_t o, const Block& b) { return o < b.first; });
    // Stepping back is valid because the first row starts at 0, so the search cannot stop on it.
    // For offsets in the last row the search returns the end, and the step lands on that row.
    return *(it - 1);
}

}  // namespace setup
