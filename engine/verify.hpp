#pragma once
// The round-trip proof of VERIFY:: SETUP.ORV and every record file as a
// directory holds them, compared with what a copy holds after an export and
// an import. A difference is named by the file, the record and the INI key
// of the field it lies in, with both values, and told apart as a
// conversion the tool makes on purpose or not.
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
#include <cstddef>
#include <string>
#include <vector>

#include "platform/fs.hpp"
#include "setup/run_state.hpp"

namespace engine {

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

// The same comparison, handed to `sink` as it goes; toldInFull: how many
// records of a file whose INI text is the same on both sides are probed
// byte by byte and told, the others only counted.
void compareRoundTrip(const setup::RunState& like, platform::FileSystem& original, platform::FileSystem& copy,
                      DifferenceSink& sink, std::size_t toldInFull);

}  // namespace engine
