#include "engine/convert.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <thread>

#include "ini/encoding.hpp"
#include "ini/info_header.hpp"
#include "ini/reader.hpp"
#include "ini/writer.hpp"
#include "platform/paths.hpp"
#include "platform/signals.hpp"
#include "records/framework.hpp"
#include "engine/catalogue.hpp"
#include "engine/merge.hpp"
#include "engine/parallel_import.hpp"
#include "setup/record.hpp"

namespace engine {
namespace {

// The colour-table entry in which the progress texts appear: the item
// colour during an export, the status colour during an import.
std::uint8_t colourOf(const setup::RunState& s, int entry) {
    return s.setup.bytes[setup::off::kColours + static_cast<std::size_t>(entry)];
}

// ": reason" for a message, when the reason is known.
std::string because(const std::string& reason) { return reason.empty() ? std::string() : ": " + reason; }

// The export's output, counting the bytes that reach it: the size of the
// result wherever it goes (standard output has no size to ask for
// afterwards, and a UTF-8 export is longer than its text).
// The bytes also go to the base of the INI file, when there is one.
class CountingOut final : public platform::ForwardingOut {
public:
    CountingOut(std::unique_ptr<platform::OutFile> out, std::uint64_t& count, BaseWriter* base = nullptr)
        : ForwardingOut(std::move(out)), count_(count), base_(base) {}
    bool write(const void* data, std::size_t n) override {
        if (!ForwardingOut::write(data, n)) return false;
        count_ += n;
        if (base_) base_->write(data, n);
        return true;
    }

private:
    std::uint64_t& count_;
    BaseWriter* base_;
};

// A category as the export writes it: its comment line, then its sections.
void writeCategory(setup::RunState& s, ini::IniWriter& w, const Category& c) {
    w.put(";[");
    w.put(c.label);
    w.put("]\n");
    for (const Section* section : c.sections) section->exportTo(s, w);
}

// One category of an export on several threads: written by a thread of its
// own into a scratch file, then copied into the INI file in its turn. What
// it says waits in its own console until then, and what it sets in its own
// copy of the run's values.
struct Piece {
    int bit = 0;
    std::unique_ptr<platform::ScratchFile> file;
    platform::DeferredConsole console;
    std::optional<setup::RunState> state;
    bool written = false;  // the writer flushed without a failed write
    bool ready = false;    // under the lock
};

// The categories of the selection on the run's threads, written into w in
// their order: the first on this thread straight into w, each of the others
// on another thread into a scratch file in `folder`, copied into w once the
// ones before it are in. The text, what the run says and in what order,
// and the values it ends with are those of one thread writing them one by
// one. Nullopt, with nothing written, when the run is to use one thread (or
// the selection is one category, or no scratch file can be had); false when
// the text is not all there (said).
std::optional<bool> exportInParallel(setup::RunState& s, ini::IniWriter& w, std::uint32_t selection,
                                     const std::string& folder, const std::string& iniPath,
                                     const CategoryDone& done) {
    std::vector<int> chosen;
    for (int bit = 0; bit < kCategories; ++bit)
        if ((selection >> bit) & 1) chosen.push_back(bit);
    if (s.threads <= 1 || chosen.size() < 2) return std::nullopt;
    std::vector<Piece> pieces(chosen.size());
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        pieces[k].bit = chosen[k];
        if (k == 0) continue;
        pieces[k].file = s.fs.scratch(folder);
        if (!pieces[k].file) return std::nullopt;
        pieces[k].state.emplace(s, pieces[k].console);
        // What the piece adds to the run's counters is added back to them.
        pieces[k].state->report = {};
    }
    auto cats = categories();
    std::mutex lock;
    std::condition_variable ready;
    std::atomic<std::size_t> next{1};
    std::atomic<bool> stop{false};
    auto work = [&] {
        for (std::size_t k; !stop && (k = next.fetch_add(1)) < pieces.size();) {
            Piece& p = pieces[k];
            ini::IniWriter pw(p.file.get(), s.keyWidth);
            writeCategory(*p.state, pw, cats[p.bit]);
            p.written = pw.flush();
            std::lock_guard<std::mutex> hold(lock);
            p.ready = true;
            ready.notify_all();
        }
    };
    std::vector<std::thread> workers;
    struct Join {
        std::vector<std::thread>& t;
        std::atomic<bool>& stop;
        ~Join() {
            stop = true;
            for (std::thread& x : t) x.join();
        }
    } join{workers, stop};
    const std::size_t helpers = std::min<std::size_t>(s.threads - 1, pieces.size() - 1);
    {
        // The helpers start with the termination signals blocked (a thread
        // takes its creator's mask), so that they always reach this thread,
        // whose steps that belong together wait for them.
        platform::DeferTermination quiet;
        for (std::size_t i = 0; i < helpers; ++i) workers.emplace_back(work);
    }

    int doneUpTo = 0;  // the check list's marks cleared so far
    auto doneWith = [&](int bit) {
        for (; doneUpTo <= bit; ++doneUpTo)
            if (done) done(doneUpTo);
    };
    writeCategory(s, w, cats[pieces[0].bit]);
    doneWith(pieces[0].bit);
    std::vector<char> buf(std::size_t{1} << 18);
    for (std::size_t k = 1; k < pieces.size() && w.ok(); ++k) {
        Piece& p = pieces[k];
        {
            std::unique_lock<std::mutex> hold(lock);
            ready.wait(hold, [&] { return p.ready; });
        }
        p.console.replay(s.console);
        s.report.add(p.state->report);
        std::uint64_t at = 0;
        for (long got = 0; p.written && w.ok(); at += static_cast<std::uint64_t>(got)) {
            got = p.file->readAt(at, buf.data(), buf.size());
            if (got < 0) p.written = false;
            if (got <= 0) break;
            w.putWritten(buf.data(), static_cast<std::size_t>(got));
        }
        if (!p.written) {
            // The text of the category is not all there: the INI file is
            // left as it was, as after any failed write.
            s.console.diagnostic("Could not write " + iniPath + because(p.file->error()) +
                                 "; the file is left as it was.\n");
            return false;
        }
        p.file.reset();
        doneWith(p.bit);
    }
    return true;
}

}  // namespace

std::string counted(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string exportResult(const ExportResult& r, const std::string& iniPath) {
    return "Export finished: " + iniPath + ", " + counted(r.bytes, "byte", "bytes");
}

namespace {

// The sections' report of one export or import: empty at its start, handed
// on in its result; the run's report as it was comes back at its end.
class OwnReport {
public:
    explicit OwnReport(setup::RunState& s) : s_(s), before_(std::exchange(s.report, {})) {}
    ~OwnReport() { s_.report = std::move(before_); }
    OwnReport(const OwnReport&) = delete;
    OwnReport& operator=(const OwnReport&) = delete;

private:
    setup::RunState& s_;
    setup::SectionReport before_;
};

// "SETUP.ORV and 2 record files (FAREAS, HATCH)" for the names of a run's
// rebuilt or unchanged list; empty for none.
std::string filesNamed(std::span<const std::string> names) {
    bool setupFile = false;
    std::string records;
    std::size_t count = 0;
    for (const std::string& name : names) {
        if (name == "SETUP") {
            setupFile = true;
            continue;
        }
        records += (count++ ? ", " : "") + name;
    }
    std::string what = setupFile ? "SETUP.ORV" : "";
    if (count > 0) {
        what += (setupFile ? " and " : "") + counted(count, "record file", "record files");
        what += " (" + records + ")";
    }
    return what;
}

}  // namespace

std::string filesOutcome(std::span<const std::string> rebuilt, std::span<const std::string> unchanged, bool failed) {
    const std::string changed = filesNamed(rebuilt), same = filesNamed(unchanged);
    if (changed.empty() && !failed && !same.empty()) return "no change, " + same + " unchanged";
    return (changed.empty() ? std::string("nothing") : changed) + " rebuilt" +
           (same.empty() ? "" : ", " + same + " unchanged");
}

std::string importResult(const ImportResult& r, const ini::Log& log, bool files) {
    std::string t = r.failed() ? "Import failed: " : "Import finished: ";
    if (files) t += filesOutcome(r.rebuilt, r.unchanged, r.failed()) + "; ";
    const unsigned entries = r.logged;
    t += counted(entries, "entry", "entries");
    // Entries the log did not take are not in it: the line says so.
    if (const unsigned lost = std::min(log.unwritten(), entries); lost > 0) {
        t += lost == entries ? std::string(", which could not be written to ")
                             : ", " + std::to_string(lost) + " of which could not be written to ";
        t += log.path();
        if (!log.whyUnwritten().empty()) t += " (" + log.whyUnwritten() + ")";
    } else {
        t += " in " + log.path();
    }
    if (r.notAsTyped > 0)
        t += "; " + counted(r.notAsTyped, "value", "values") + " not stored as typed (CHECK: names them)";
    return t;
}

ExportResult exportDriver(setup::RunState& s, std::uint32_t selection, const std::string& iniPath,
                          const CategoryDone& done) {
    using Failure = ExportResult::Failure;
    ExportResult r;
    selection &= kAllCategories;
    if (selection == 0) return r;
    const OwnReport report(s);
    s.console.setTextColour(colourOf(s, setup::colour::kItem));
    const bool keepsBase = s.writesBase && iniPath != platform::kStandardStreams;
    // An INI file that differs from its base holds edits that were never
    // imported: it is kept as its backup before the export replaces it.
    if (keepsBase && editedSinceBase(s.fs, iniPath, s.threads)) {
        if (!platform::backupFile(s.fs, iniPath)) {
            s.console.diagnostic("Could not keep " + iniPath + " as " + platform::backupName(iniPath) +
                                 because(s.fs.lastError()) + "; it holds edits that were not imported. Nothing was exported.\n");
            r.failure = Failure::BackupNotKept;
            return r;
        }
        s.console.message(iniPath + " held edits that were not imported; it is kept as " +
                          platform::backupName(iniPath) + ".\n");
    }
    std::optional<BaseWriter> base;
    if (keepsBase) base.emplace(s, iniPath, fingerprintsOf(s));
    auto out = s.fs.createReplacing(iniPath);
    if (!out) {
        s.console.diagnostic("Could not create " + iniPath + because(s.fs.lastError()) + ". Nothing was exported.\n");
        r.failure = Failure::NotCreated;
        return r;
    }
    out = std::make_unique<CountingOut>(std::move(out), r.bytes, base ? &*base : nullptr);
    if (s.utf8) out = ini::utf8Output(std::move(out));
    ini::IniWriter w(out.get(), s.keyWidth);
    ini::writeInfoHeader(w, s.setup.versionMajor(), s.setup.versionMinor(), s.setup.build(),
                         s.areaHead[0], s.utf8);
    // Once a write failed, nothing more is formatted.
    const std::optional<bool> parallel =
        exportInParallel(s, w, selection, platform::folderPart(out->target()), iniPath, done);
    r.unexported = s.report.unexported;
    if (parallel == false) {  // the unfinished file is thrown away
        r.failure = Failure::NotWritten;
        return r;
    }
    if (!parallel) {
        auto cats = categories();
        for (int bit = 0; bit < kCategories && (selection >> bit) != 0 && w.ok(); ++bit) {
            if ((selection >> bit) & 1) writeCategory(s, w, cats[bit]);
            if (done) done(bit);
        }
    }
    if (!out->ownerNote().empty() && !s.ownerNoted) {
        s.ownerNoted = true;
        s.console.diagnostic(out->ownerNote());
    }
    r.unexported = s.report.unexported;
    if (s.report.failed) {
        // A file that is there but could not be read would be exported as a
        // section without records; importing that would empty the file.
        s.console.diagnostic(iniPath + " is left as it was: a file above could not be read.\n");
        r.failure = Failure::FileUnread;
        return r;
    }
    const bool written = w.flush() && out->commit();
    // The base follows the file that is in place.
    if (base && out->committed()) base->commit();
    if (!written) {
        if (out->committed()) {
            s.console.diagnostic("Could not sync the folder of " + iniPath + " after replacing it" + because(out->error()) +
                                 ".\n");
        } else {
            s.console.diagnostic("Could not write " + iniPath + because(out->error()) + "; the file is left as it was.\n");
        }
        r.failure = Failure::NotWritten;
        return r;
    }
    r.written = true;
    return r;
}

ImportResult importDriver(setup::RunState& s, const std::string& iniPath, const ReaderWatch& watch) {
    using Failure = ImportResult::Failure;
    ImportResult r;
    const unsigned entriesBefore = s.log.entries();
    const std::uint64_t warnedBefore = s.log.warnings().count();
    const OwnReport report(s);
    s.console.setTextColour(colourOf(s, setup::colour::kStatus));
    auto opened = s.fs.openRead(iniPath);
    if (!opened) {
        s.console.diagnostic("Could not open " + iniPath + because(s.fs.lastError()) + ". Nothing was imported.\n");
        r.failure = Failure::NotOpened;
        return r;
    }
    // A UTF-8 file reaches the reader in code page 437, or not at all.
    ini::IniInput input = ini::openIniInput(std::move(opened), platform::namePart(iniPath));
    if (!input.file) {
        std::string text;
        for (const std::string& p : input.problems) text += p + "\n";
        if (input.readError) {
            text += "Could not read " + iniPath + ". Nothing was imported.\n";
        } else {
            text += iniPath + " says \"" + std::string(ini::kEncodingKey) + "=" + std::string(ini::kUtf8Name) +
                    "\", but " + (input.problems.size() == 1 ? "the line above is" : "the lines above are") +
                    " not UTF-8 text that code page 437 can hold. Nothing was imported.\n";
        }
        s.console.diagnostic(text);
        r.failure = input.readError ? Failure::NotOpened : Failure::NotText;
        return r;
    }
    std::unique_ptr<platform::InFile> in = std::move(input.file);
    // Files the processor (or SET:) changed after the export of this INI
    // file: the import is the merge of the two sides' changes.
    std::string mergedText;
    std::optional<Fingerprints> filesNow;
    bool merged = false;
    std::optional<Fingerprints> filesBefore;
    if (s.readsBase && filesChangedSinceBase(s, iniPath, &filesBefore)) {
        std::string text;
        char buf[1 << 16];
        for (long got; (got = in->read(buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(got));
        if (auto m = mergeForImport(s, iniPath, text)) {
            for (const std::string& k : m->kept) s.console.message(k + "\n");
            if (!m->clashes.empty()) {
                std::string t;
                for (const std::string& c : m->clashes) t += c + "\n";
                t += "Nothing was imported: " + platform::namePart(iniPath) +
                     " and the files changed the same values in different ways since the export (see above). "
                     "Export again and make the edits there, or edit the values above to agree.\n";
                s.console.diagnostic(t);
                r.failure = Failure::Clash;
                return r;
            }
            mergedText = std::move(m->text);
            merged = true;
        } else {
            mergedText = std::move(text);
        }
        in = platform::openMemory(mergedText);
    }
    // Every file the sections rebuild waits here, complete, until the setup
    // write-back puts the whole set into place.
    platform::CommitSet commits(s.fs, s.dir);
    s.commits = &commits;
    // With a thread to spare, the previous backups, which this import's
    // commit replaces, leave the cache while the sections are read: when
    // they are removed there is little left to free.
    std::vector<std::string> backups;
    if (s.threads > 1) {
        backups.push_back(platform::backupName(s.path("SETUP.ORV")));
        for (const records::RecordFile* f : records::recordFiles())
            for (const char* ext : {".ORV", ".IDX"})
                backups.push_back(platform::backupName(s.path(std::string(f->name) + ext)));
    }
    struct Forget {
        std::thread t;
        ~Forget() {
            if (t.joinable()) t.join();
        }
    } forget;
    if (!backups.empty()) {
        platform::DeferTermination quiet;  // as for the export's helpers
        forget.t = std::thread([&fs = s.fs, backups = std::move(backups)] {
            for (const std::string& b : backups) fs.forgetCache(b);
        });
    }
    struct Detach {
        setup::RunState& s;
        ~Detach() { s.commits = nullptr; }
    } detach{s};
    s.systemsLine = {};
    auto reader = std::make_unique<ini::IniReader>(*in, &s.console);
    if (watch) watch(reader.get());
    bool found = false;
    // With threads to spare, the record sections are read on several.
    if (const std::optional<bool> parallel = watch ? std::nullopt : importInParallel(s, *in, platform::folderPart(iniPath))) {
        found = *parallel;
    } else {
        for (const ImportRow& search : importSearches()) {
            if (reader->findSection(search.name, search.variant)) {
                found = true;
                search.section->importFrom(s, *reader);
            }
        }
    }
    if (!found) {
        // An empty file, one whose lines end in CR alone, a binary file: an
        // import that finds nothing to import must not look like a clean one.
        s.console.diagnostic(iniPath + " holds no section that ZUTRA knows; nothing was imported.\n");
        r.nothingImported = true;
    }
    if (watch) watch(nullptr);
    if (const std::uint64_t cut = reader->cutLines(); cut > 0) {
        // Memory stays bounded: no key or value any section reads is that
        // long, so nothing that could be imported was lost.
        s.console.diagnostic(iniPath + ": " + counted(cut, "line is", "lines are") + " longer than " +
                             std::to_string(ini::IniReader::kMaxLine) + " bytes; only the first " +
                             std::to_string(ini::IniReader::kMaxLine) + " bytes of each were read (" +
                             counted(reader->cutBytes(), "byte", "bytes") + " passed over).\n");
    }
    reader.reset();
    in.reset();
    if (forget.t.joinable()) forget.t.join();
    const CommitResult committed = writeBackSetup(s);
    const bool ok = !committed.failed;
    r.rebuilt = committed.rebuilt;
    r.unchanged = s.report.unchanged;
    r.unchanged.insert(r.unchanged.end(), committed.unchanged.begin(), committed.unchanged.end());
    // The text read becomes the base of the INI file: with the files'
    // fingerprints when the files now hold what it says, without when they
    // hold more (the changes the merge kept).
    if (ok && found && s.writesBase && iniPath != platform::kStandardStreams) {
        if (!merged) filesNow = fingerprintsAfterImport(s, filesBefore, commits);
        writeBaseOf(s, iniPath, filesNow);
    }
    // The log keeps, beside its entries, what each import of an INI file
    // did to the files (SET:'s import of its own text is said by SET:).
    if (s.readsBase)
        s.log.note("Import of " + iniPath + ": " + filesOutcome(r.rebuilt, r.unchanged, !ok) +
                   (ok ? "" : "; it failed"));
    if ((!ok || s.report.failed) && !r.failed()) r.failure = Failure::Files;
    r.logged = s.log.entries() - entriesBefore;
    r.notAsTyped = s.log.warnings().count() - warnedBefore;
    return r;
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
        s.console.diagnostic(target + " and " + idx +
                          " are left as they were: their new records are made for a \"Number of systems\" "
                          "that SETUP.ORV does not hold, as it was not written.\n");
    }
    if (onDisk) s.setup.bytes[setup::off::kNumberOfSystems] = *onDisk;
}

// Puts the run's files into place; on a failure nothing of the set changed
// (or, when only a folder sync failed, all of it did), and r says it failed.
void commitRun(setup::RunState& s, platform::CommitSet& set, std::optional<std::uint8_t> onDisk,
               CommitResult& r) {
    if (set.empty() && !set.spoiled()) return;
    const std::vector<std::string> names = set.names();
    const std::string setupPath = s.path("SETUP.ORV");
    bool ok = set.commit();
    if (!set.ownerNote().empty() && !s.ownerNoted) {
        s.ownerNoted = true;
        s.console.diagnostic(set.ownerNote());
    }
    if (ok || set.placed()) {
        // What the run put in place: "SETUP", and each record file by its
        // name ("FAREAS"), once for its data file and index.
        for (const std::string& n : names) {
            if (isIndex(n)) continue;
            std::string name = platform::namePart(n);
            name = name.substr(0, name.rfind('.'));
            for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            r.rebuilt.push_back(name);
        }
    }
    if (ok) return;
    r.failed = true;
    if (set.placed()) {
        s.console.diagnostic(set.error() + ".\n");
        return;
    }
    for (const std::string& n : names) {
        if (n == setupPath) s.log.notWritten(kMainLabel);
        else if (!isIndex(n)) s.log.notWritten(n);
    }
    s.console.diagnostic(set.error() + "; every file of this import is left as it was.\n");
    if (onDisk) s.setup.bytes[setup::off::kNumberOfSystems] = *onDisk;
}

}  // namespace

CommitResult writeBackSetup(setup::RunState& s) {
    CommitResult r;
    platform::CommitSet own(s.fs, s.dir);
    platform::CommitSet& set = s.commits ? *s.commits : own;
    const auto onDisk = records::systemsOnDisk(s);
    bool write = s.setupChanged && !s.setupBlocked;
    if (write) {
        if (const records::RecordFile* f = records::sizedFileNotRebuilt(s)) {
            // The rest of the setup record goes to disk; the new number
            // would misread every record of that file, so it does not, and
            // the line that set it is logged after every other entry.
            const std::string orv = s.path(std::string(f->name) + ".ORV");
            s.console.diagnostic("SETUP.ORV keeps its \"Number of systems\": the new one would not fit the records of " +
                              orv + ", which this import did not rebuild. Import the [" + std::string(f->section) +
                              "] section with it.\n");
            s.setup.bytes[setup::off::kNumberOfSystems] = *onDisk;
            if (s.systemsLine.line != 0)
                s.log.badKey(s.systemsLine.key, s.systemsLine.number, s.systemsLine.line);
        }
    }
    if (s.setupChanged && s.setupBlocked) s.log.notWritten(kMainLabel);
    if (write) {
        // A record that comes back as SETUP.ORV holds it is not written.
        auto disk = s.fs.readHead(s.path("SETUP.ORV"), setup::kSetupSize + 1);
        if (disk && std::equal(disk->begin(), disk->end(), s.setup.bytes.begin(), s.setup.bytes.end())) {
            r.unchanged.emplace_back("SETUP");
            write = false;
        }
    }
    if (write) {
        std::string target = s.path("SETUP.ORV");
        auto tmp = s.fs.createVia(s.path("SETUP.TMP"), target);
        if (tmp && tmp->write(s.setup.bytes.data(), s.setup.bytes.size()) && tmp->finish()) {
            set.add(std::move(tmp), target);
        } else {
            std::string why = tmp ? tmp->error() : s.fs.lastError();
            tmp.reset();  // an unfinished SETUP.TMP is thrown away
            s.log.notWritten(kMainLabel);
            s.console.diagnostic("Could not write " + target + because(why) + "; it is left as it was.\n");
            r.failed = true;
            set.spoil("Could not write " + target);
            write = false;
        }
    }
    if (!write) dropSizedBySetup(s, set, onDisk);
    commitRun(s, set, onDisk, r);
    return r;
}

}  // namespace engine
