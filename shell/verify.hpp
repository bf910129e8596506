#pragma once
// VERIFY:, the round-trip proof. The directory's configuration is exported,
// the text imported into a copy of the directory in memory, and every
// binary file of the copy compared with the original. A difference is named
// by the file, the record and the INI key of the field it lies in, with both
// values, and told apart as a conversion the tool makes on purpose or not.
//
// Nothing here knows a field. The tool's own section writers and readers,
// run on single records in memory, do the naming and the telling: a byte
// belongs to the key whose line changes when the byte changes; bytes that
// no line shows unless a length byte before them is made larger lie after
// the end of that key's text; a value the import brings to another one is
// an intended clamp only when that one is the edge of what the import keeps
// (the next value inward is kept, the next outward becomes the edge too).
// So every setup section and every record file of the table is covered as
// soon as its writer and reader are in the catalogue.
#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "setup/run_state.hpp"
#include "shell/check.hpp"

namespace shell {

struct Difference {
    std::string file{};             // "SETUP.ORV", "FAREAS.ORV", "FAREAS.IDX", as the directory names it
    std::string record{};           // in a record file: "record 3 \"AREA.ONE\"" (the original's number)
    std::string field{};            // the INI key ("[Pathnames] Inbound" in SETUP.ORV), or what the bytes are
    std::string offsets{};          // "offset 62-109" (within the record), or empty
    std::string before{}, after{};  // INI values, or the bytes in hexadecimal; empty: none
    bool intended = false;
    std::string why{};
};

struct FileComparison {
    std::string file{};
    bool identical = true;
    std::vector<Difference> differences{};
};

// One line of the report for a difference.
std::string describe(const Difference& d);

// Where a comparison hands its findings, file by file as it goes, so that
// nothing of a large directory need be kept: begin(file), the file's
// differences, then end(file is identical).
class DifferenceSink {
public:
    virtual ~DifferenceSink() = default;
    virtual void begin(const std::string& file) = 0;
    virtual void add(Difference d) = 0;
    // Records of the file that differ only where the INI text is the same
    // for both sides, counted without being probed one by one.
    virtual void untold(std::size_t records) = 0;
    // Records whose INI text changes, told by the values that change alone
    // (they went to add()), without naming their other bytes.
    virtual void toldByValues(std::size_t records) = 0;
    virtual void end(bool identical) = 0;
};

// Compares SETUP.ORV and the record files of the processor directory
// like.dir as `original` holds them with what `copy` holds. `like` gives the
// directory and the build and host the writers and readers run with. Files
// that neither side has are left out.
std::vector<FileComparison> compareRoundTrip(const setup::RunState& like, platform::FileSystem& original,
                                             platform::FileSystem& copy);

// VERIFY: s, which works through `layer` (laid over `real`), exports every
// category into the layer; a fresh run imports that text there; the layer's
// files are compared with real's. Prints "identical" per file or its
// differences (quiet: only those that are not intended): the first few of
// each kind in full, then how many more of that kind; `all`: every one in
// full. Every entry that the import of the exported text logs counts as a
// difference that is not intended. Exit code: 0 when every difference is
// intended, 2 otherwise, 1 when the export or the import failed.
int verifyRoundTrip(setup::RunState& s, platform::OverlayFs& layer, platform::FileSystem& real, LogEcho& echo,
                    bool quiet, bool all = false);

}  // namespace shell
