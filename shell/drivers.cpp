#include "shell/drivers.hpp"

#include "ini/info_header.hpp"
#include "ini/reader.hpp"
#include "ini/writer.hpp"
#include "platform/paths.hpp"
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
    // Once a write failed, nothing more is formatted.
    for (int bit = 0; bit < kCategories && (selection >> bit) != 0 && w.ok(); ++bit) {
        if ((selection >> bit) & 1) {
            w.put(";[");
            w.put(cats[bit].label);
            w.put("]\n");
            for (const Section* section : cats[bit].sections) section->exportTo(s, w);
        }
        if (done) done(bit);
    }
    if (!out->ownerNote().empty() && !s.ownerNoted) {
        s.ownerNoted = true;
        s.console.message(out->ownerNote());
    }
    if (!w.flush() || !out->commit()) {
        if (out->committed()) {
            s.console.message("Could not sync the folder of " + iniPath + " after replacing it.\n");
        } else {
            s.console.message("Could not write " + iniPath + "; the file is left as it was.\n");
        }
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

bool importDriver(setup::RunState& s, const std::string& iniPath, const ReaderWatch& watch) {
    s.console.setTextColour(colourOf(s, colour::kStatus));
    auto in = s.fs.openRead(iniPath);
    if (!in) {
        std::string why = s.fs.lastError();
        s.console.message("Could not open " + iniPath + (why.empty() ? "" : " (" + why + ")") +
                          ". Nothing was imported.\n");
        s.failed = true;
        return false;
    }
    // Every file the sections rebuild waits here, complete, until the setup
    // write-back puts the whole set into place.
    platform::CommitSet commits(s.fs, s.dir);
    s.commits = &commits;
    struct Detach {
        setup::RunState& s;
        ~Detach() { s.commits = nullptr; }
    } detach{s};
    s.systemsLine = {};
    auto reader = std::make_unique<ini::IniReader>(*in, &s.console);
    if (watch) watch(reader.get());
    bool found = false;
    for (const ImportRow& search : importSearches()) {
        if (reader->findSection(search.name, search.variant)) {
            found = true;
            search.section->importFrom(s, *reader);
        }
    }
    if (!found) {
        // An empty file, one whose lines end in CR alone, a binary file: an
        // import that finds nothing to import must not look like a clean one.
        s.console.message(iniPath + " holds no section that ZUTRA knows; nothing was imported.\n");
        s.nothingImported = true;
    }
    if (watch) watch(nullptr);
    reader.reset();
    in.reset();
    return writeBackSetup(s);
}

namespace {

// NAME.IDX goes with its NAME.ORV, which names the pair in messages.
bool isIndex(const std::string& path) {
    std::string n = platform::namePart(path);
    return n.size() > 4 && platform::sameFileName(n.substr(n.size() - 4), ".IDX");
}

// The record files rebuilt for a "Number of systems" that SETUP.ORV does not
// get: they stay as they were, and the number in memory is again the one
// of the files on disk.
void dropSizedBySetup(setup::RunState& s, platform::CommitSet& set, std::optional<std::uint8_t> onDisk) {
    const std::string tag(records::kSizedBySetup);
    if (!set.has(tag)) return;
    for (const std::string& target : set.drop(tag)) {
        if (isIndex(target)) continue;
        s.log.notWritten(target);
        std::string idx = platform::namePart(target);
        idx = s.path(idx.substr(0, idx.rfind('.')) + ".IDX");
        s.console.message(target + " and " + idx +
                          " are left as they were: their new records are made for a \"Number of systems\" "
                          "that SETUP.ORV does not hold, as it was not written.\n");
    }
    if (onDisk) s.setup.bytes[setup::off::kNumberOfSystems] = *onDisk;
}

// Puts the run's files into place; on a failure nothing of the set changed
// (or, when only a folder sync failed, all of it did), and the run fails.
bool commitRun(setup::RunState& s, platform::CommitSet& set, std::optional<std::uint8_t> onDisk) {
    if (set.empty()) return true;
    const std::vector<std::string> names = set.names();
    const std::string setupPath = s.path("SETUP.ORV");
    bool ok = set.commit();
    if (!set.ownerNote().empty() && !s.ownerNoted) {
        s.ownerNoted = true;
        s.console.message(set.ownerNote());
    }
    if (ok) return true;
    s.failed = true;
    if (set.placed()) {
        s.console.message(set.error() + ".\n");
        return false;
    }
    for (const std::string& n : names) {
        if (n == setupPath) s.log.notWritten(kMainLabel);
        else if (!isIndex(n)) s.log.notWritten(n);
    }
    s.console.message(set.error() + "; every file of this import is left as it was.\n");
    if (onDisk) s.setup.bytes[setup::off::kNumberOfSystems] = *onDisk;
    return false;
}

}  // namespace

bool writeBackSetup(setup::RunState& s) {
    platform::CommitSet own(s.fs, s.dir);
    platform::CommitSet& set = s.commits ? *s.commits : own;
    const auto onDisk = records::systemsOnDisk(s);
    bool write = s.setupChanged && !s.setupBlocked;
    bool setupOk = true;
    if (write) {
        if (const records::RecordFile* f = records::sizedFileNotRebuilt(s)) {
            // The rest of the setup record goes to disk; the new number
            // would misread every record of that file, so it does not, and
            // the line that set it is logged after every other entry.
            const std::string orv = s.path(std::string(f->name) + ".ORV");
            s.console.message("SETUP.ORV keeps its \"Number of systems\": the new one would not fit the records of " +
                              orv + ", which this import did not rebuild. Import the [" + std::string(f->section) +
                              "] section with it.\n");
            s.setup.bytes[setup::off::kNumberOfSystems] = *onDisk;
            if (s.systemsLine.line != 0)
                s.log.badKey(s.systemsLine.key, s.systemsLine.number, s.systemsLine.line);
        }
    }
    if (s.setupChanged && s.setupBlocked) s.log.notWritten(kMainLabel);
    if (write) {
        std::string target = s.path("SETUP.ORV");
        auto tmp = s.fs.createVia(s.path("SETUP.TMP"), target);
        if (tmp && tmp->write(s.setup.bytes.data(), s.setup.bytes.size()) && tmp->finish()) {
            set.add(std::move(tmp), target);
        } else {
            std::string why = s.fs.lastError();
            tmp.reset();  // an unfinished SETUP.TMP is thrown away
            s.log.notWritten(kMainLabel);
            s.console.message("Could not write " + target + (why.empty() ? "" : " (" + why + ")") +
                              "; it is left as it was.\n");
            s.failed = true;
            write = false;
            setupOk = false;
        }
    }
    if (!write) dropSizedBySetup(s, set, onDisk);
    return commitRun(s, set, onDisk) && setupOk;
}

}  // namespace shell
