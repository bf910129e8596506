#pragma once
// VERIFY:, the round-trip proof (engine/verify.hpp), printed as it is
// found: the directory's configuration is exported, the text imported into
// a copy of the directory in memory, and every binary file of the copy
// compared with the original.
#include <string>

#include "engine/verify.hpp"
#include "platform/fs.hpp"
#include "setup/run_state.hpp"
#include "shell/check.hpp"

namespace shell {

using engine::compareRoundTrip;
using engine::Difference;
using engine::FileComparison;

// One line of the report for a difference.
std::string describe(const Difference& d);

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
