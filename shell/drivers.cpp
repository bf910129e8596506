#include "shell/drivers.hpp"

#include "ini/info_header.hpp"
#include "ini/reader.hpp"
#include "ini/writer.hpp"
#include "platform/signals.hpp"
#include "records/framework.hpp"
#include "shell/catalogue.hpp"
#include "shell/screens.hpp"

namespace shell {
namespace {

// The colour-table entry in which the progress texts appear: the item
// colour during an export, the status colour during an import.
std::uint8_t colourOf(const setup::RunState& s, int entry) {
    return s.setup.bytes[setup::off::kColours + static_cast<std::size_t>(entry)];
}

// ": reason" for a message, when the reason is known.
std::string because(const std::string& reason) { return reason.empty() ? std::string() : ": " + reason; }

}  // namespace

std::string exportResult(setup::RunState& s, const std::string& iniPath) {
    std::string t = "Export finished: " + iniPath;
    if (auto size = s.fs.size(iniPath)) t += ", " + std::to_string(*size) + " bytes";
    return t;
}

std::string importResult(const setup::RunState& s, unsigned entriesBefore, bool files) {
    std::string t = s.failed ? "Import failed: " : "Import finished: ";
    if (files) {
        bool setupDone = false;
        std::string records;
        std::size_t count = 0;
        for (const std::string& name : s.rebuilt) {
            if (name == "SETUP") {
                setupDone = true;
                continue;
            }
            records += (count++ ? ", " : "") + name;
        }
        std::string what = setupDone ? "SETUP.ORV" : "";
        if (count > 0) {
            what += (setupDone ? " and " : "") + std::to_string(count) + (count == 1 ? " record file" : " record files");
            what += " (" + records + ")";
        }
        t += (what.empty() ? std::string("nothing") : what) + " rebuilt; ";
    }
    unsigned entries = s.log.entries() - entriesBefore;
    t += std::to_string(entries) + (entries == 1 ? " entry in " : " entries in ") + s.log.path();
    return t;
}

bool exportDriver(setup::RunState& s, std::uint32_t selection, const std::string& iniPath,
                  const CategoryDone& done) {
    selection &= kAllCategories;
    if (selection == 0) return true;
    s.console.setTextColour(colourOf(s, colour::kItem));
    auto out = s.fs.createReplacing(iniPath);
    if (!out) {
        s.console.diagnostic("Could not create " + iniPath + because(s.fs.lastError()) + ". Nothing was exported.\n");
        s.failed = true;
        return false;
    }
    ini::IniWriter w(out.get(), s.keyWidth);
    ini::writeInfoHeader(w, s.setup.versionMajor(), s.setup.versionMinor(), s.setup.build(),
                         s.areaHead[0]);
    auto cats = categories();
    for (int bit = 0; bit < kCategories && (selection >> bit) != 0; ++bit) {
        if ((selection >> bit) & 1) {
            w.put(";[");
            w.put(cats[bit].label);
            w.put("]\n");
            for (const Section* section : cats[bit].sections) section->exportTo(s, w);
        }
        if (done) done(bit);
    }
    if (!w.flush() || !out->commit()) {
        s.console.diagnostic("Could not write " + iniPath + because(out->error()) + "; the file is left as it was.\n");
        s.failed = true;
        return false;
    }
    return true;
}

void exportFromCheckList(setup::RunState& s, Screens& ui) {
    // An unattended export selects everything and confirms, without waiting.
    static constexpr int kUnattendedKeys[] = {platform::key::kF2, platform::key::kEnter};
    bool unattended = s.mode != setup::RunMode::Interactive;
    CheckList list(ui);
    list.open();
    for (;;) {
        list.run(unattended ? std::span<const int>(kUnattendedKeys) : std::span<const int>());
        if (list.selection() == 0) break;
        std::string iniPath;
        if (unattended) {
            iniPath = s.path("ORVANE.INI");
        } else if (auto chosen = promptPath(ui, " Export filename ", "ORVANE.INI")) {
            iniPath = *chosen;
        } else {
            continue;
        }
        bool written = exportDriver(s, list.selection(), iniPath, [&](int bit) { list.clearMark(bit); });
        // The outcome stays on the status line until a key (an unattended
        // run says it at its end).
        if (written && !unattended) s.console.message(exportResult(s, iniPath) + "\n");
        break;
    }
    list.close();
}

void importFromPrompt(setup::RunState& s, Screens& ui) {
    auto iniPath = promptPath(ui, " Import Filename ", "ORVANE.INI");
    if (!iniPath) return;
    unsigned before = s.log.entries();
    bool failedBefore = s.failed;
    s.failed = false;
    bool opened = s.fs.exists(*iniPath);
    importDriver(s, *iniPath);
    // A file that could not be opened has said so; otherwise the outcome
    // stays on the status line until a key.
    if (opened) s.console.message(importResult(s, before, false) + "\n");
    s.failed = s.failed || failedBefore;
}

bool importDriver(setup::RunState& s, const std::string& iniPath, const ReaderWatch& watch) {
    s.console.setTextColour(colourOf(s, colour::kStatus));
    auto in = s.fs.openRead(iniPath);
    if (!in) {
        s.console.diagnostic("Could not open " + iniPath + because(s.fs.lastError()) + ". Nothing was imported.\n");
        s.failed = true;
        return false;
    }
    auto reader = std::make_unique<ini::IniReader>(*in, &s.console);
    if (watch) watch(reader.get());
    for (const ImportRow& search : importSearches()) {
        if (reader->findSection(search.name, search.variant)) search.section->importFrom(s, *reader);
    }
    if (watch) watch(nullptr);
    reader.reset();
    in.reset();
    return writeBackSetup(s);
}

namespace {

// The record files that wait for SETUP.ORV: their backups (Prepare), then
// their renames right after it (Written), or nothing (NotWritten). False
// when a step could not be done.
bool settleAfterSetup(setup::RunState& s, setup::SetupWrite step) {
    auto waiting = step == setup::SetupWrite::Prepare ? s.afterSetupWrite : std::move(s.afterSetupWrite);
    if (step != setup::SetupWrite::Prepare) s.afterSetupWrite.clear();
    bool ok = true;
    for (auto& w : waiting) ok = w(step) && ok;
    return ok;
}

}  // namespace

bool writeBackSetup(setup::RunState& s) {
    using W = setup::SetupWrite;
    if (!s.setupChanged) {
        settleAfterSetup(s, W::NotWritten);
        return true;
    }
    if (s.setupBlocked || !records::systemsInStep(s)) {
        s.log.notWritten(kMainLabel);
        settleAfterSetup(s, W::NotWritten);
        return true;
    }
    std::string target = s.path("SETUP.ORV");
    auto tmp = s.fs.createVia(s.path("SETUP.TMP"), target);
    bool ok = tmp && tmp->write(s.setup.bytes.data(), s.setup.bytes.size()) && tmp->finish() &&
              platform::backupFile(s.fs, target) && settleAfterSetup(s, W::Prepare);
    // SETUP.ORV and the record files that follow its record sizes go into
    // place one right after the other, before a termination signal is taken.
    platform::DeferTermination hold;
    ok = ok && tmp->commit();
    if (!ok) {
        std::string why = tmp ? tmp->error() : s.fs.lastError();
        tmp.reset();  // an unfinished SETUP.TMP is thrown away
        s.log.notWritten(kMainLabel);
        s.console.diagnostic("Could not write " + target + because(why) + "; it is left as it was.\n");
        s.failed = true;
        settleAfterSetup(s, W::NotWritten);
        return false;
    }
    if (!settleAfterSetup(s, W::Written)) {
        // The files that go with this record stayed as they were: so does it.
        std::string backup = platform::backupName(target), tmpPath = s.path("SETUP.TMP");
        if (!s.fs.duplicate(backup, tmpPath) || !s.fs.rename(tmpPath, target)) {
            s.console.diagnostic("Could not put back " + target + "; the previous one is " + backup + ".\n");
        }
        s.log.notWritten(kMainLabel);
        return false;
    }
    s.rebuilt.emplace_back("SETUP");
    return true;
}

}  // namespace shell
