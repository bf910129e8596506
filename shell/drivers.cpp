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

}  // namespace

bool exportDriver(setup::RunState& s, std::uint32_t selection, const std::string& iniPath,
                  const CategoryDone& done) {
    selection &= kAllCategories;
    if (selection == 0) return true;
    s.console.setTextColour(colourOf(s, colour::kItem));
    auto out = s.fs.createReplacing(iniPath);
    if (!out) {
        s.console.message("Could not create " + iniPath + ". Nothing was exported.\n");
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
            for (const WriterRow& row : cats[bit].writers)
                row.write(s, w);
        }
        if (done) done(bit);
    }
    if (!w.flush() || !out->commit()) {
        s.console.message("Could not write " + iniPath + "; the file is left as it was.\n");
        s.failed = true;
        return false;
    }
    return true;
}

void exportFromCheckList(setup::RunState& s, Screens& ui, std::span<const int> keys, const std::string& path) {
    // An unattended export selects everything and confirms, without waiting.
    static constexpr int kUnattendedKeys[] = {platform::key::kF2, platform::key::kEnter};
    bool unattended = s.mode != setup::RunMode::Interactive;
    if (keys.empty()) keys = kUnattendedKeys;
    CheckList list(ui);
    list.open();
    for (;;) {
        list.run(unattended ? keys : std::span<const int>());
        if (list.selection() == 0) break;
        std::string iniPath;
        if (unattended) {
            iniPath = path.empty() ? s.path("ORVANE.INI") : path;
        } else if (auto chosen = promptPath(ui, " Export filename ", "ORVANE.INI")) {
            iniPath = *chosen;
        } else {
            continue;
        }
        exportDriver(s, list.selection(), iniPath, [&](int bit) { list.clearMark(bit); });
        break;
    }
    list.close();
}

void importFromPrompt(setup::RunState& s, Screens& ui) {
    auto iniPath = promptPath(ui, " Import Filename ", "ORVANE.INI");
    if (iniPath) importDriver(s, *iniPath);
}

bool importDriver(setup::RunState& s, const std::string& iniPath, const ReaderWatch& watch) {
    s.console.setTextColour(colourOf(s, colour::kStatus));
    auto in = s.fs.openRead(iniPath);
    if (!in) {
        s.console.message("Could not open " + iniPath + ". Nothing was imported.\n");
        s.failed = true;
        return false;
    }
    auto reader = std::make_unique<ini::IniReader>(*in, &s.console);
    if (watch) watch(reader.get());
    for (const ImportRow& row : importSearches()) {
        if (reader->findSection(row.name, row.variant)) row.read(s, *reader, row.slot);
    }
    if (std::uint32_t line = reader->firstLongLine()) {
        // Such a line is read as two or more lines (each reported where a
        // section does not know it); say why.
        s.console.message("Line " + std::to_string(line) + " of " + iniPath +
                          " is longer than 125 characters; the rest of it was read as a line of its own.\n");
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
        tmp.reset();  // an unfinished SETUP.TMP is thrown away
        s.log.notWritten(kMainLabel);
        s.console.message("Could not write " + target + "; it is left as it was.\n");
        s.failed = true;
        settleAfterSetup(s, W::NotWritten);
        return false;
    }
    if (!settleAfterSetup(s, W::Written)) {
        // The files that go with this record stayed as they were: so does it.
        std::string backup = platform::backupName(target), tmpPath = s.path("SETUP.TMP");
        if (!s.fs.duplicate(backup, tmpPath) || !s.fs.rename(tmpPath, target)) {
            s.console.message("Could not put back " + target + "; the previous one is " + backup + ".\n");
        }
        s.log.notWritten(kMainLabel);
        return false;
    }
    return true;
}

}  // namespace shell
