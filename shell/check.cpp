#include "shell/check.hpp"

#include "platform/paths.hpp"
#include "shell/drivers.hpp"
#include "shell/startup.hpp"

namespace shell {

namespace {
constexpr std::string_view kNotWritten = "SERIOUS ERROR: Record not written! -> ";
}

bool LogEcho::append(const std::string& path, std::string_view text) {
    bool ok = ForwardingFs::append(path, text);
    if (path != logPath_) return ok;
    std::string entry(text);
    while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r')) entry.pop_back();
    std::string shown = prefix_ + entry;
    // A record is finished when the next record starts or its section ends:
    // the reader then stands on the first line after it.
    if (reader_ && entry.starts_with(kNotWritten)) {
        shown += reader_->atEnd()
                     ? " (the record ends at the end of the file)"
                     : " (the record ends before line " + std::to_string(reader_->lineNumber()) + ")";
    }
    console_.message(shown + "\n");
    return ok;
}

int checkImport(setup::RunState& s, platform::OverlayFs& layer, LogEcho& echo, const std::string& iniPath,
                bool quiet) {
    const unsigned before = s.log.entries();
    importDriver(s, iniPath, [&](const ini::IniReader* r) { echo.watch(r); });
    if (s.failed) return kExitFailed;
    const unsigned logged = s.log.entries() - before;
    if (!quiet) {
        std::string written, removed;
        for (const std::string& p : layer.changed()) {
            if (platform::folderPart(p) != s.dir) continue;
            // Two appends rather than `" " + name`: GCC 12 at -O3 wrongly
            // reports an overlapping copy (-Wrestrict) for the prepend.
            std::string& list = layer.exists(p) ? written : removed;
            list += ' ';
            list += platform::namePart(p);
        }
        std::string text =
            iniPath +
            (logged == 0 ? " is clean" : ": " + std::to_string(logged) + " log entries (see above)");
        text += written.empty() ? "; an import would write no file" : "; an import would write" + written;
        if (!removed.empty()) text += " and remove" + removed;
        s.console.message(text + ". Nothing was changed.\n");
    }
    return logged == 0 && !s.nothingImported ? kExitOk : kExitLogged;
}

}  // namespace shell
