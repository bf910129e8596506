#pragma once
// The whole import of an INI file, changing no file: the run works through
// a file system in memory laid over the processor directory
// (platform::OverlayFs), so whatever the import does, no file there is
// created, renamed or changed. CHECK: prints what it finds.
#include <string>
#include <vector>

#include "engine/convert.hpp"
#include "platform/fs.hpp"
#include "setup/run_state.hpp"

namespace engine {

struct CheckResult {
    ImportResult imported;
    // For each record file the import would rebuild that holds records no
    // index entry names (the rebuilt file drops them), the line that says
    // so, without its full stop.
    std::vector<std::string> unindexed;
    // The files of the processor directory the import would write, and
    // those it would remove, by their names.
    std::vector<std::string> written, removed;
};

// The import of iniPath with s working through `layer`; `watch` is told of
// its reader as importDriver tells it.
CheckResult checkImport(setup::RunState& s, platform::OverlayFs& layer, const std::string& iniPath,
                        const ReaderWatch& watch = {});

}  // namespace engine
