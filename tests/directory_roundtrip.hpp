#pragma once
// Round trips through the built programs: random records of every record
// file (fixed seeds, every field within its domain), a whole processor
// directory made of them with a setup record and a BBS file area list, and
// what the directory must hold after an export and an import of the
// unchanged INI file.
#include <cstdint>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace fixture {

// ---- Records, in the order a rebuild writes them ----
// Each generator returns records sorted as the file's index sorts them
// (equal keys in file order), so the index that lists them in turn is the
// one an import builds. Every record sets exactly the fields its block
// writes; the rest stays zero, as in a rebuilt file.

// Fileecho areas (record size 240 + 9 x systems), by tag or, byGroups, by
// group and tag; sequence numbers equal to the positions.
RecordBuilder randomFileEchoAreas(std::uint32_t seed, bool byGroups, int systems, std::size_t count = 60);
// Groups by number, each with a name; up to `systems` filled slots of 255.
RecordBuilder randomGroups(std::uint32_t seed, int systems, std::size_t count = 20);
// FileFind areas, ALLFILES lists and BBS new file directories naming BBS
// file areas 1 to `areas` (new file directories also 0 and positions
// beyond the list).
RecordBuilder randomFileFinds(std::uint32_t seed, std::uint32_t areas, std::size_t count = 150);
RecordBuilder randomAllFiles(std::uint32_t seed, std::uint32_t areas, std::size_t count = 120);
RecordBuilder randomNewFiles(std::uint32_t seed, std::uint32_t areas, std::size_t count = 300);
// Node systems by address text; "Use Aka" 0, 1, 7, 39 or 255.
RecordBuilder randomNodes(std::uint32_t seed, std::size_t count);
// Hatch entries by name, weekday masks that read back as written.
RecordBuilder randomHatches(std::uint32_t seed, std::size_t count);
// Magic filenames by key, with up to `systems` export systems (routing
// flags only) where the type writes them.
RecordBuilder randomMagic(std::uint32_t seed, std::size_t count, int systems);
// New file reports in file order, "Use Aka" 0, 1 or 39, up to `systems`
// export systems.
RecordBuilder randomReports(std::uint32_t seed, std::size_t count, int systems);

// 0, 1, ..., n - 1: the index of records that lie in presentation order.
std::vector<int> identity(std::size_t n);
// Text order of length-prefixed keys: bytes unsigned, a prefix first.
bool textBefore(const std::string& a, const std::string& b);

// An unattended export (with PRETTY when asked) and an unattended import of
// the unchanged file by the built program, in a fresh current directory.
// Empty when both succeeded; else which failed, its output and the log.
// log, when given, receives the import's ZUTRA.LOG (empty when none).
std::string roundTrip(const char* bin, const TempDir& proc, bool pretty, std::string* log = nullptr);

// ---- Whole processor directories ----

// One binary file: what the generated directory holds, and what it must
// hold after the round trip (the original with exactly the conversions an
// export and an import make on purpose).
struct DirectoryFile {
    std::string name;
    Bytes original;
    Bytes expected;
};

struct GeneratedDirectory {
    int systems = 0;           // "Number of systems"
    std::uint32_t areas = 0;   // records of FILEAREA.ORV
    bool byGroups = false;     // "Sort by groups"
    // SETUP.ORV, FILEAREA.ORV, then NAME.ORV and NAME.IDX of the nine
    // record files.
    std::vector<DirectoryFile> files;
    void writeTo(const TempDir& dir) const;
};

// SETUP.ORV with every section's fields holding travelling values (41
// distinct addresses, so each AKA reference names one entry), FILEAREA.ORV
// with a few hundred areas and a piece of a record after them, and every
// record file with hundreds of records. The stored records carry what an
// import clears or rebuilds: bytes no key carries, string tails, fields
// their block does not write, unused option and flag bits, empty and
// scattered export-system slots and slots past "Number of systems", area
// bits past the list, sequence numbers, every weekday mask, records in
// another order than their index and records no index entry names.
GeneratedDirectory generatedDirectory(std::uint32_t seed);

// Empty when dir holds exactly the binary files a round trip must leave
// (every expected file, each old file's backup, nothing else but the INI
// file); else the first difference, by file, record or entry, and field.
std::string directoryDifference(const GeneratedDirectory& d, const TempDir& dir);

}  // namespace fixture
