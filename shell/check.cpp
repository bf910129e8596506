#include "shell/check.hpp"

#include <algorithm>

#include "ini/encoding.hpp"
#include "platform/paths.hpp"
#include "engine/check.hpp"
#include "engine/script.hpp"
#include "shell/startup.hpp"

namespace shell {

using engine::counted;

void LogEcho::logged(const ini::LogEntry& entry) {
    std::string shown = prefix_;
    std::uint32_t line = entry.line;
    std::string where;
    // A record is finished when the next record starts or its section ends:
    // the reader then stands on the first line after it.
    if (reader_ && entry.kind == ini::LogEntry::Kind::NotWritten) {
        if (reader_->atEnd()) {
            where = " (the record ends at the end of the file)";
        } else {
            line = reader_->lineNumber();
            where = " (the record ends before line " + std::to_string(line) + ")";
        }
    }
    if (!iniPath_.empty() && line != 0) shown += iniPath_ + ":" + std::to_string(line) + ": ";
    shown += text_.shown(entry.text);
    shown += where;
    ++shown_;
    console_.message(shown + "\n");
}

std::string findings(std::uint64_t logged, std::uint64_t warned) {
    std::string t;
    if (logged) t = counted(logged, "log entry", "log entries");
    if (logged && warned) t += " and ";
    if (warned) t += counted(warned, "value", "values") + " not stored as typed";
    return t;
}

std::uint64_t showWarnings(setup::RunState& s, const std::string& iniPath, std::uint64_t from) {
    const ini::Warnings& w = s.log.warnings();
    for (const ini::ValueWarning& v : w.inFileOrder(static_cast<std::size_t>(from)))
        s.console.message(s.text.shown(ini::warningLine(iniPath, v)) + "\n");
    const std::uint64_t found = w.count() - from;
    if (const std::uint64_t kept = std::min<std::uint64_t>(w.count(), ini::Warnings::kKept);
        kept < w.count() && found > 0)
        s.console.message(iniPath + ": " + counted(w.count() - kept, "more value is", "more values are") +
                          " not stored as typed\n");
    return found;
}

int checkImport(setup::RunState& s, platform::OverlayFs& layer, LogEcho& echo, const std::string& iniPath,
                bool quiet) {
    // Warnings only: the import reads such a file as it always has.
    if (auto in = s.fs.openRead(iniPath)) {
        for (const std::string& w : ini::typedUtf8Warnings(*in, platform::namePart(iniPath)))
            s.console.message(w + "\n");
    }
    echo.setIniPath(iniPath);
    const std::uint64_t warnedBefore = s.log.warnings().count();
    const engine::CheckResult found =
        engine::checkImport(s, layer, iniPath, [&](const ini::IniReader* r) { echo.watch(r); });
    const engine::ImportResult& imported = found.imported;
    if (imported.failed()) return kExitFailed;
    const unsigned logged = imported.logged;
    const std::uint64_t warned = showWarnings(s, iniPath, warnedBefore);
    // Records the import takes, but that no path of GET:, SET: or LIST:
    // can tell apart.
    const std::vector<ini::ValueWarning> shared = engine::script::sharedRecordStarts(s, iniPath);
    for (const ini::ValueWarning& w : shared) s.console.message(s.text.shown(ini::warningLine(iniPath, w)) + "\n");
    // The records an import that rebuilds their file removes.
    for (const std::string& line : found.unindexed) s.console.message(line + ".\n");
    if (!quiet) {
        // Two appends rather than `" " + name`: GCC 12 at -O3 wrongly
        // reports an overlapping copy (-Wrestrict) for the prepend.
        std::string written, removed;
        for (const std::string& name : found.written) {
            written += ' ';
            written += name;
        }
        for (const std::string& name : found.removed) {
            removed += ' ';
            removed += name;
        }
        // A file that holds nothing an import reads is no clean file.
        std::string text = iniPath;
        std::string found = findings(logged, warned);
        if (!shared.empty())
            found += (found.empty() ? "" : " and ") + counted(shared.size(), "record", "records") + " named as another";
        if (!found.empty()) text += ": " + found + " (see above)";
        else if (imported.nothingImported) text += " holds no section that ZUTRA knows";
        else text += " is clean";
        text += written.empty() ? "; an import would write no file" : "; an import would write" + written;
        if (!removed.empty()) text += " and remove" + removed;
        s.console.message(text + ". Nothing was changed.\n");
    }
    return logged == 0 && warned == 0 && shared.empty() && !imported.nothingImported ? kExitOk : kExitLogged;
}

}  // namespace shell
