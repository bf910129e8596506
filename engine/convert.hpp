#pragma once
// The conversion itself, below the screens and the command line: export
// the selected categories to an INI file, and import an INI file, writing
// SETUP.ORV back when it changed.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalogue.hpp"
#include "ini/log.hpp"
#include "ini/reader.hpp"
#include "setup/run_state.hpp"

namespace engine {

// Called for every category from bit 0 upwards once it has been dealt with
// (written, or passed over when not selected), until no selected category
// is left: the check list clears its mark.
using CategoryDone = std::function<void(int category)>;

// What an export did, as the run is told it when the export is over.
struct ExportResult {
    // Why the INI file is left as it was (said on the console); None: the
    // export did not fail.
    enum class Failure : std::uint8_t {
        None,
        BackupNotKept,  // it held edits never imported, and could not be kept as its backup
        NotCreated,     // no temporary beside it could be made
        FileUnread,     // a processor file could not be read: its section would lack records
        NotWritten,     // the INI file could not be written or put into place
    } failure = Failure::None;
    // The INI file was replaced (false too for an empty selection).
    bool written = false;
    // The bytes written, to the file or to standard output.
    std::uint64_t bytes = 0;
    // Records not reached through their index (so not written): the run
    // ends as one that logged.
    std::uint64_t unexported = 0;

    bool failed() const { return failure != Failure::None; }
    explicit operator bool() const { return !failed(); }
};

// Writes the INI file at iniPath through a temporary in its folder, so a
// failed export leaves the old file as it was. Nothing is created when the
// selection is empty.
ExportResult exportDriver(setup::RunState& state, std::uint32_t selection, const std::string& iniPath,
                          const CategoryDone& done = {});

// What an import did, as the run is told it when the import is over.
struct ImportResult {
    // Why it failed (said on the console); None: it did not. All but Files
    // are refusals, before any section was read: nothing was imported.
    enum class Failure : std::uint8_t {
        None,
        NotOpened,  // the INI file could not be opened or read
        NotText,    // it says it is UTF-8 but holds lines code page 437 cannot take
        Clash,      // it and the files changed the same values in different ways since its export
        Files,      // a processor file could not be written or put into place
    } failure = Failure::None;
    // The file holds no section ZUTRA knows: the run ends as one that logged.
    bool nothingImported = false;
    // What it put in place ("SETUP" for SETUP.ORV, a record file's name,
    // "FAREAS", for its data file and index), in that order; and the files
    // it read a section for but left alone, since their bytes would not
    // change, named alike.
    std::vector<std::string> rebuilt, unchanged;
    // The log entries it wrote.
    unsigned logged = 0;
    // The values it did not store as typed (the log's warnings, which name
    // them); they are no entries and change no exit code of an import.
    std::uint64_t notAsTyped = 0;

    bool failed() const { return failure != Failure::None; }
    explicit operator bool() const { return !failed(); }
};

// Told of the INI reader of an import once the file is open, and of null
// once the last section search is done: a dry run names the line on which
// the import gave a record up.
using ReaderWatch = std::function<void(const ini::IniReader*)>;

// Runs every section search on the INI file, then the setup write-back.
ImportResult importDriver(setup::RunState& state, const std::string& iniPath, const ReaderWatch& watch = {});

// The result of an export or an import in one line (no line end): the INI
// file written and its size; the log entries of the import with the log's
// path, and with files also what it rebuilt. A run shows it when it is
// over: on the status line until a key after an interactive export or
// import, as the last line before "OS:" of an unattended one.
std::string exportResult(const ExportResult& result, const std::string& iniPath);
// A number and the word it counts: "1 log entry", "2 log entries".
std::string counted(std::size_t n, std::string_view one, std::string_view many);
// Values not stored as typed are counted at the end, pointing to CHECK:,
// which names them; without any the line is as it always was.
std::string importResult(const ImportResult& result, const ini::Log& log, bool files);
// What an import did to the files, in the words of PLAN:: "SETUP.ORV and 1
// record file (FAREAS) rebuilt, 8 record files (GRPFILE, ...) unchanged";
// "no change, ... unchanged" when it rebuilt none and did not fail.
std::string filesOutcome(std::span<const std::string> rebuilt, std::span<const std::string> unchanged, bool failed);

// The setup write-back, and the end of the import: SETUP.TMP is written
// completely and flushed to disk, then joins the import's commit set
// (state.commits, or a set of its own), which keeps SETUP.BRV and the other
// backups and puts every file into place together. A new "Number of
// systems" goes to disk only with the record files rebuilt for it: without
// them the rest of the record is written with the number on disk (the line
// that set it logged), and such files without the record are dropped. On
// any failure every file stays as it was and the temporaries are removed.
struct CommitResult {
    bool failed = false;  // said on the console; nothing of the set changed (or all of it did, when only a folder sync failed)
    // What it put in place, and SETUP.ORV when its bytes were the same,
    // named as in ImportResult.
    std::vector<std::string> rebuilt, unchanged;
};
CommitResult writeBackSetup(setup::RunState& state);

}  // namespace engine
