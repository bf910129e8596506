#pragma once
// PLAN:, what an import would change (engine/plan.hpp), printed: the import
// runs on the copy in memory as for CHECK:, its log entries are shown as
// they come, then the change lines and the files' own lines.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/plan.hpp"
#include "platform/fs.hpp"
#include "setup/run_state.hpp"
#include "shell/check.hpp"

namespace shell {

using engine::IgnoredSection;
using engine::Plan;
using engine::PlannedChange;
using engine::PlannedFile;

// "SETUP.ORV [Global options] Days to keep on hold: 14 -> 21",
// "FAREAS.ORV [File echo] ALPHA: Max days: 90 -> 1825 (written 9999)",
// "FAREAS.ORV [File echo] BETA: added".
std::string changeLine(const PlannedChange& c);

// What PLAN: prints after the log entries: the change lines, then (unless
// quiet) the files' own lines, the sections not read (quiet: only those
// that are a mistake) and the last line. iniPath names the lines of the
// sections not read; logged: the entries the import logged. The texts of
// the configuration (sections, records, keys, values) are shown in the
// character set of `text`.
// warned: the values not stored as typed (shown before the plan).
std::vector<std::string> planLines(const Plan& p, const std::string& iniPath, unsigned logged, bool quiet,
                                   const platform::LocaleText& text = {}, std::uint64_t warned = 0);

// PLAN: the import of iniPath with s working through `layer` (laid over
// `real`), its log entries shown through `echo`, then the plan. Exit code:
// 0 nothing would change and nothing was logged, 3 changes and nothing
// logged, 2 entries were logged, 1 the run failed. Values not stored as
// typed are shown after the log entries and counted on the last line; as
// in the import, they change no exit code.
int planImport(setup::RunState& s, platform::OverlayFs& layer, platform::FileSystem& real, LogEcho& echo,
               const std::string& iniPath, bool quiet);

}  // namespace shell
