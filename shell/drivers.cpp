#include "shell/drivers.hpp"

#include "ini/info_header.hpp"
#include "ini/reader.hpp"
#include "ini/writer.hpp"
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
                if (row.write) row.write(s, w);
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
        exportDriver(s, list.selection(), iniPath, [&](int bit) { list.clearMark(bit); });
        break;
    }
    list.close();
}

void importFromPrompt(setup::RunState& s, Screens& ui) {
    auto iniPath = promptPath(ui, " Import Filename ", "ORVANE.INI");
    if (iniPath) importDriver(s, *iniPath);
}

bool importDriver(setup::RunState& s, const std::string& iniPath) {
    s.console.setTextColour(colourOf(s, colour::kStatus));
    auto in = s.fs.openRead(iniPath);
    if (!in) {
        s.console.message("Could not open " + iniPath + ". Nothing was imported.\n");
        s.failed = true;
        return false;
    }
    auto reader = std::make_unique<ini::IniReader>(*in, &s.console);
    for (const ImportRow& row : importSearches()) {
        if (reader->findSection(row.name, row.variant) && row.read) row.read(s, *reader, row.slot);
    }
    if (std::uint32_t line = reader->firstLongLine()) {
        // Such a line is read as two or more lines (each reported where a
        // section does not know it); say why.
        s.console.message("Line " + std::to_string(line) + " of " + iniPath +
                          " is longer than 125 characters; the rest of it was read as a line of its own.\n");
    }
    reader.reset();
    in.reset();
    return writeBackSetup(s);
}

bool writeBackSetup(setup::RunState& s) {
    if (!s.setupChanged) return true;
    if (s.setupBlocked) {
        s.log.notWritten(kMainLabel);
        return true;
    }
    std::string target = s.path("SETUP.ORV");
    auto tmp = s.fs.createVia(s.path("SETUP.TMP"), target);
    bool ok = tmp && tmp->write(s.setup.bytes.data(), s.setup.bytes.size()) && tmp->finish() &&
              platform::backupFile(s.fs, target) && tmp->commit();
    if (!ok) {
        tmp.reset();  // an unfinished SETUP.TMP is thrown away
        s.log.notWritten(kMainLabel);
        s.console.message("Could not write " + target + "; it is left as it was.\n");
        s.failed = true;
    }
    return ok;
}

}  // namespace shell
