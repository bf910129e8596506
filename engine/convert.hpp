#pragma once
// The conversion itself, below the screens and the command line: export
// the selected categories to an INI file, and import an INI file, writing
// SETUP.ORV back when it changed.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/catalogue.hpp"
#include "ini/reader.hpp"
#include "setup/run_state.hpp"

namespace engine {

// Called for every category from bit 0 upwards once it has been dealt with
// (written, or passed over when not selected), until no selected category
// is left: the check list clears its mark.
using CategoryDone = std::function<void(int category)>;

// Writes the INI file at iniPath through a temporary in its folder, so a
// failed export leaves the old file as it was. Nothing is created when the
// selection is empty. False (and state.failed) on any write error.
bool exportDriver(setup::RunState& state, std::uint32_t selection, const std::string& iniPath,
                  const CategoryDone& done = {});

// Told of the INI reader of an import once the file is open, and of null
// once the last section search is done: a dry run names the line on which
// the import gave a record up.
using ReaderWatch = std::function<void(const ini::IniReader*)>;

// Runs every section search on the INI file, then the setup write-back.
bool importDriver(setup::RunState& state, const std::string& iniPath, const ReaderWatch& watch = {});

// The result of an export or an import in one line (no line end): the INI
// file written and its size; the log entries of the import (those since
// entriesBefore were counted) with the log's path, and with files also what
// it rebuilt. A run shows it when it is over: on the status line until a key
// after an interactive export or import, as the last line before "OS:" of
// an unattended one.
std::string exportResult(setup::RunState& state, const std::string& iniPath);
// A number and the word it counts: "1 log entry", "2 log entries".
std::string counted(std::size_t n, std::string_view one, std::string_view many);
// Values the import did not store as typed (those since warnedBefore) are
// counted at the end, pointing to CHECK:, which names them; without any the
// line is as it always was.
std::string importResult(const setup::RunState& state, unsigned entriesBefore, bool files,
                         std::uint64_t warnedBefore = 0);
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
bool writeBackSetup(setup::RunState& state);

}  // namespace engine
