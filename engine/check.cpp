/*
 * Runs the real importDriver, then sorts the paths the overlay reports as changed into the
 * result's lists.
 */
#include "engine/check.hpp"

#include <algorithm>
#include <utility>

#include "platform/paths.hpp"
#include "records/framework.hpp"

namespace engine {

CheckResult checkImport(setup::RunState& s, platform::OverlayFs& layer, const std::string& iniPath,
                        const ReaderWatch& watch) {
    CheckResult r;
    // Found before the import changes anything: the records the files hold
    // now that no index entry names.
    std::vector<std::pair<std::string, std::string>> unindexed;  // NAME.ORV, the line that names them
    // recordSize depends on s, whose setup record the import may alter, so counting later could
    // measure the old files with a new size.
    for (const records::RecordFile* f : records::recordFiles()) {
        const std::string orv = s.path(std::string(f->name) + ".ORV"), idx = s.path(std::string(f->name) + ".IDX");
        if (const std::uint64_t n = records::unindexedRecords(s.fs, orv, idx, *f, records::recordSize(*f, s)).count())
            unindexed.emplace_back(orv, records::unindexedText(orv, idx, n));
    }
    r.imported = importDriver(s, iniPath, watch);
    // After a failure only `imported` is filled; the three lists stay empty.
    if (r.imported.failed()) return r;
    const std::vector<std::string> changed = layer.changed();
    // Paths are compared as exact strings, so s.path and the overlay must spell them alike.
    for (auto& [orv, line] : unindexed)
        if (std::find(changed.begin(), changed.end(), orv) != changed.end()) r.unindexed.push_back(std::move(line));
    for (const std::string& p : changed) {
        // A changed path that no longer exists in the overlay counts as removed.
        if (platform::folderPart(p) != s.dir) continue;
        (layer.exists(p) ? r.written : r.removed).push_back(platform::namePart(p));
    }
    return r;
}

}  // namespace engine
