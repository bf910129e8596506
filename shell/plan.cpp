/*
 * Turns what an import did to the copy in memory into lines a person can read and an exit code.
 * planImport drives it: the import runs on the layer, the warnings it raised are shown, the layer
 * is compared with the real files, and planLines words the result through changeLine. planLines
 * works from its arguments alone and prints nothing itself. The order matters, since the
 * comparison has nothing to find until the import has written to the layer.
 */
#include "shell/plan.hpp"

#include <algorithm>

#include "engine/convert.hpp"
#include "shell/startup.hpp"

namespace shell {

using engine::counted;

namespace {

// Tells a missing value from an empty one: no line at all gives "(no line)", a line that holds
// nothing gives "(empty)", so neither side of the arrow is left blank.
std::string shown(const std::optional<std::string>& v) {
    if (!v) return "(no line)";
    if (v->empty()) return "(empty)";
    return *v;
}

}  // namespace

// Added and removed records return from inside the switch with at most a reason in brackets; only
// a changed value goes on to the key and its two values. With no line before and 21 after, the
// tail reads "(no line) -> 21".
std::string changeLine(const PlannedChange& c) {
    std::string t = c.file + " [" + c.section + "] ";
    if (!c.record.empty()) t += c.record + ": ";
    switch (c.what) {
    case PlannedChange::What::Added: return t + "added" + (c.why.empty() ? "" : " (" + c.why + ")");
    case PlannedChange::What::Removed: return t + "removed" + (c.why.empty() ? "" : " (" + c.why + ")");
    case PlannedChange::What::Value: break;
    }
    t += c.key + ": " + shown(c.before) + " -> " + shown(c.after);
    if (c.written) t += " (written " + shown(c.written) + ")";
    return t;
}

std::vector<std::string> planLines(const Plan& p, const std::string& iniPath, unsigned logged, bool quiet,
                                   const platform::LocaleText& text, std::uint64_t warned) {
    std::vector<std::string> out;
    for (const PlannedChange& c : p.changes) out.push_back(text.shown(changeLine(c)));
    if (!quiet) {
        for (const PlannedFile& f : p.files) {
            if (f.state == PlannedFile::State::Unchanged) {
                // An unchanged file gets this one line and none of the counts below.
                out.push_back(f.file + ": unchanged");
                continue;
            }
            if (f.created) {
                // A new file counts as empty when no change line adds a record to it; changed
                // values or removed records do not alter that.
                const bool empty = std::none_of(p.changes.begin(), p.changes.end(), [&](const PlannedChange& c) {
                    return c.file == f.file && c.what == PlannedChange::What::Added;
                });
                out.push_back(f.file + (empty ? ": made anew, without records" : ": made anew"));
            }
            if (f.unindexedBeyond)
                out.push_back(f.file + ": " + counted(f.unindexedBeyond, "record", "records") +
                              " past the 65,536th, which no index entry can name, are removed");
            if (f.moved)
                out.push_back(f.file + ": " + counted(f.moved, "record moves", "records move") +
                              " (the new file holds the records in index order)");
            // One such record with none moved is worded simply as "changes"; several, or one
            // beside moved records, are counted.
            if (f.unreached)
                out.push_back(f.file + ": " +
                              (f.unreached == 1 && f.moved == 0
                                   ? std::string("changes")
                                   : counted(f.unreached, "record changes", "records change")) +
                              " only where no INI key reaches (bytes the import clears or sets itself)");
        }
    }
    for (const IgnoredSection& s : p.ignored) {
        std::string at = iniPath + ":" + std::to_string(s.line) + ": ";
        switch (s.why) {
        case IgnoredSection::Why::Repeated:
            out.push_back(at + text.shown(s.header) + " is not read: an import reads only the first section of this name");
            break;
        case IgnoredSection::Why::Unknown:
            out.push_back(at + text.shown(s.header) + " is not read: no section of an import has this name");
            break;
        case IgnoredSection::Why::Info:
            if (!quiet) out.push_back(at + text.shown(s.header) + " is not read: it only describes the export");
            break;
        case IgnoredSection::Why::FileArea:
            if (quiet) break;
            out.push_back(at + text.shown(s.header) +
                          (s.more ? std::string(" and ").append(counted(s.more, "more [File area] section",
                                                                        "more [File area] sections"))
                                  : std::string()) +
                          " are not read: the BBS file areas are only exported, for reading");
            break;
        }
    }
    if (p.ignoredBeyond)
        out.push_back(iniPath + ": " + counted(p.ignoredBeyond, "more section", "more sections") +
                      " of an unknown or repeated name " + (p.ignoredBeyond == 1 ? "is" : "are") + " not read");
    if (!quiet) {
        std::string t = "PLAN: ";
        if (p.empty()) {
            t += "no change";
        } else {
            std::vector<std::string> parts;
            if (p.values()) parts.push_back(counted(p.values(), "value", "values"));
            if (p.records()) parts.push_back(counted(p.records(), "record", "records"));
            parts.push_back(counted(p.changedFiles(), "file", "files"));
            // Three parts join as "2 values, 1 record and 1 file", two as "1 value and 1 file".
            // The file count is added without a test, so the list is never empty.
            for (std::size_t i = 0; i < parts.size(); ++i)
                t += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
            t += " would change";
        }
        t += logged == 0 && warned == 0 ? "; nothing was logged" : "; " + findings(logged, warned) + " (see above)";
        out.push_back(t + ". Nothing was changed.");
    }
    return out;
}

int planImport(setup::RunState& s, platform::OverlayFs& layer, platform::FileSystem& real, LogEcho& echo,
               const std::string& iniPath, bool quiet) {
    echo.setIniPath(iniPath);
    // Taken before the import, so that warnings already in the log are neither shown nor counted
    // again.
    const std::uint64_t warnedBefore = s.log.warnings().count();
    const engine::ImportResult imported = engine::importDriver(s, iniPath, [&](const ini::IniReader* r) { echo.watch(r); });
    // A failed import may have left the layer half written, so no plan is made from it.
    if (imported.failed()) return kExitFailed;
    const unsigned logged = imported.logged;
    const std::uint64_t warned = showWarnings(s, iniPath, warnedBefore);
    const std::vector<ini::ValueWarning> warnings = s.log.warnings().inFileOrder(static_cast<std::size_t>(warnedBefore));
    const Plan plan = engine::computePlan(s, real, layer, iniPath, warnings);
    for (const std::string& line : planLines(plan, iniPath, logged, quiet, s.text, warned))
        s.console.message(line + "\n");
    // As the import would end: a file with no section it knows ends as one
    // that logged.
    if (logged || imported.nothingImported) return kExitLogged;
    // An entry logged outweighs the changes: a run with 2 entries and 5 changes has already ended
    // as logged above.
    return plan.empty() ? kExitOk : kExitChanges;
}

}  // namespace shell
