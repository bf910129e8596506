#include "shell/drivers.hpp"

#include "engine/catalogue.hpp"
#include "engine/merge.hpp"
#include "shell/screens.hpp"

namespace shell {

using engine::ExportResult;
using engine::ImportResult;

ExportResult exportFromCheckList(setup::RunState& s, Screens& ui, std::span<const int> keys, const std::string& path) {
    // An unattended export selects everything and confirms, without waiting.
    static constexpr int kUnattendedKeys[] = {platform::key::kF2, platform::key::kEnter};
    bool unattended = s.mode != setup::RunMode::Interactive;
    if (keys.empty()) keys = kUnattendedKeys;
    ExportResult result;
    CheckList list(ui);
    list.open();
    for (;;) {
        list.run(unattended ? keys : std::span<const int>());
        if (list.selection() == 0) break;
        std::string iniPath;
        if (unattended) {
            iniPath = path.empty() ? s.path("ORVANE.INI") : path;
        } else if (auto chosen = promptPath(ui, kExportPrompt)) {
            iniPath = *chosen;
            // An INI file with edits that were never imported: the sysop
            // decides (it is kept as its backup either way).
            static constexpr std::string_view kEdited[] = {
                "The INI file holds edits that were never imported.",
                "Continue: export over it; the edited file is kept",
                "beside it as its backup (ORVANE.BNI for ORVANE.INI).",
                "Abort: back to the list; the file stays as it is.",
            };
            if (s.writesBase && engine::editedSinceBase(s.fs, iniPath) &&
                warningDialog(ui, " EDITED ", kEdited) == WarningChoice::Abort)
                continue;
        } else {
            continue;
        }
        result = engine::exportDriver(s, list.selection(), iniPath, [&](int bit) { list.clearMark(bit); });
        // The outcome stays on the status line until a key (an unattended
        // run says it at its end).
        if (result && !unattended) s.console.message(engine::exportResult(result, iniPath) + "\n");
        break;
    }
    list.close();
    return result;
}

ImportResult importFromPrompt(setup::RunState& s, Screens& ui) {
    auto iniPath = promptPath(ui, kImportPrompt);
    if (!iniPath) return {};
    bool opened = s.fs.exists(*iniPath);
    // The entries this import writes to the log, to be shown after it.
    struct Entries final : ini::LogObserver {
        explicit Entries(ini::LogObserver* next) : next(next) {}
        void logged(const ini::LogEntry& entry) override {
            lines.emplace_back(entry.text);
            if (next) next->logged(entry);
        }
        ini::LogObserver* next;
        std::vector<std::string> lines;
    } entries(s.log.observer());
    s.log.watch(&entries);
    const ImportResult result = engine::importDriver(s, *iniPath);
    s.log.watch(entries.next);
    // A file that could not be opened has said so; otherwise the outcome
    // stays on the status line until a key, and the entries come up in a
    // window of their own.
    if (opened) s.console.message(engine::importResult(result, s.log, false) + "\n");
    if (!entries.lines.empty()) logWindow(ui, entries.lines);
    return result;
}

}  // namespace shell
