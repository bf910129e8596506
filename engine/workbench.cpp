/*
 * Sets up a private workspace in which the tool's own importer and section writers run on a given
 * setup record and given records. The constructor copies the settings of an existing run and the
 * setup bytes into the run state `s`, and the `Sees` value decides how much of an underlying file
 * system shows through `fs`. Records are then put into `fs` with an index built for them, a text
 * is imported from there through importDriver, and the result is read back as bytes or as exported
 * text. All these steps share `s` and `fs`, so each call works on what the calls before it left
 * there.
 */
#include "engine/workbench.hpp"

#include <algorithm>

#include "platform/paths.hpp"
#include "engine/convert.hpp"

namespace engine {

namespace {

// Of the directory under it, only FILEAREA.ORV, and perhaps the sizes of
// some other files.
class AreaFileOnly final : public platform::ForwardingFs {
public:
    AreaFileOnly(platform::FileSystem& base, std::string areaFile, std::vector<std::string> sized = {})
        : ForwardingFs(base), areaFile_(std::move(areaFile)), sized_(std::move(sized)) {}
    std::unique_ptr<platform::InFile> openRead(const std::string& path) override {
        return path == areaFile_ ? base_.openRead(path) : nullptr;
    }
    std::optional<std::vector<std::uint8_t>> readHead(const std::string& path, std::size_t max) override {
        return path == areaFile_ ? base_.readHead(path, max) : std::nullopt;
    }
    std::optional<std::uint64_t> size(const std::string& path) override {
        // Files in `sized_` answer here and in list() only; exists(), kind() and the reads still
        // report them as absent.
        const bool sized = path == areaFile_ || std::find(sized_.begin(), sized_.end(), path) != sized_.end();
        return sized ? base_.size(path) : std::nullopt;
    }
    bool exists(const std::string& path) override { return path == areaFile_ && base_.exists(path); }
    // Nothing else is there, links and backups of the real directory
    // included.
    platform::EntryKind kind(const std::string& path) override {
        return path == areaFile_ ? base_.kind(path) : platform::EntryKind::None;
    }
    // The base is not asked, so a link in the real directory cannot redirect the path.
    std::string writeTarget(const std::string& path) override { return path; }
    std::optional<std::vector<std::string>> list(const std::string& dir) override {
        std::vector<std::string> names;
        if (platform::folderPart(areaFile_) == dir && base_.exists(areaFile_))
            names.push_back(platform::namePart(areaFile_));
        // The files whose sizes are seen, under the names they have (a
        // folder copied from DOS holds "fareas.orv").
        for (const std::string& p : sized_)
            if (platform::folderPart(p) == dir && base_.exists(p)) names.push_back(platform::namePart(p));
        // A folder that matches nothing gives an empty list, not nullopt.
        return names;
    }

private:
    std::string areaFile_;
    std::vector<std::string> sized_;
};

// Null for the other `Sees` values, which the constructor tests to choose what lies under `fs`.
// The view refers to `base`, or to `like.fs` when that is null, so that file system must outlive
// the workbench.
std::unique_ptr<platform::FileSystem> areaView(const setup::RunState& like, Sees sees,
                                               platform::FileSystem* base) {
    if (sees != Sees::AreaFile && sees != Sees::RecordSizes) return nullptr;
    std::vector<std::string> sized;
    // The view compares whole paths exactly, so the names are looked up here on the same file
    // system that it will ask.
    if (sees == Sees::RecordSizes)
        for (const records::RecordFile* f : records::recordFiles())
            sized.push_back(platform::processorFile(base ? *base : like.fs, like.dir, std::string(f->name) + ".ORV"));
    return std::make_unique<AreaFileOnly>(base ? *base : like.fs, like.path("FILEAREA.ORV"), std::move(sized));
}

}  // namespace

// `areaOnly_` must be declared before `fs` in the class: members are initialised in order of
// declaration, and `fs` takes its pointer.
Workbench::Workbench(const setup::RunState& like, const Bytes& setupBytes, Sees sees, platform::FileSystem* base,
                     std::string dir)
    : areaOnly_(areaView(like, sees, base)),
      fs(areaOnly_ ? areaOnly_.get() : sees == Sees::Everything ? base : nullptr),
      log(fs, dir + "ZUTRA.LOG"),
      s(fs, console, log) {
    s.dir = std::move(dir);
    s.mode = setup::RunMode::Import;
    s.build = like.build;
    s.host = like.host;
    s.areaHead = like.areaHead;
    s.sectionCalls = like.sectionCalls;
    // Longer input is cut at kSetupSize; shorter input leaves the remaining bytes of `s.setup` as
    // they were.
    std::copy_n(setupBytes.begin(), std::min(setupBytes.size(), setup::kSetupSize), s.setup.bytes.begin());
}

// The records must all have one length, since it is found by division: 600 bytes with a count of 3
// give 200 each. A count of 0 skips the division and stores an empty index. Entry numbers are 16
// bits wide, so they repeat beyond 65536 records.
void Workbench::holdRecords(const records::RecordFile& f, const Bytes& records, std::size_t count) {
    const std::size_t size = count ? records.size() / count : 0;
    Bytes index(count * f.entrySize);
    for (std::size_t i = 0; i < count; ++i)
        records::makeEntry(f, records.data() + i * size, static_cast<std::uint16_t>(i),
                           index.data() + i * f.entrySize);
    fs.put(path(std::string(f.name) + ".ORV"), records);
    fs.put(path(std::string(f.name) + ".IDX"), std::move(index));
}

std::optional<Workbench::Bytes> Workbench::firstRecord(const records::RecordFile& f) {
    auto orv = fs.contents(path(std::string(f.name) + ".ORV"));
    // The length depends on the number of systems in `s.setup` as it stands now, not as it was at
    // construction.
    std::size_t size = records::recordSize(f, s.setup.bytes[setup::off::kNumberOfSystems]);
    if (!orv || orv->size() < size) return std::nullopt;
    orv->resize(size);
    return orv;
}

ImportResult Workbench::import(std::string_view text, ini::LogObserver* watch) {
    const std::string ini = path("ORVANE.INI");
    fs.put(ini, Bytes(text.begin(), text.end()));
    log.watch(watch);
    ImportResult r = importDriver(s, ini);
    log.watch(nullptr);
    return r;
}

// Sections come out in the order of `writers`; empty functions are passed over.
std::string Workbench::exportText(std::span<const SectionWriter> writers) {
    ini::IniWriter w(nullptr, s.keyWidth);
    for (const SectionWriter& write : writers)
        if (write) write(s, w);
    return w.text();
}

// `Rows` holds positions in this list, so filter and order must stay the same for all users. It is
// built on the first call and then kept.
const std::vector<SectionWriter>& setupWriters() {
    // Sections written only for the reader (the BBS file areas) hold no
    // byte of the setup record.
    static const std::vector<SectionWriter> writers = [] {
        std::vector<SectionWriter> w;
        for (const Category& c : categories())
            for (const WriterRow& row : c.writers)
                if (!row.section->file && !row.section->exportOnly) w.push_back(row.write);
        return w;
    }();
    return writers;
}

// Takes every writer of a category as soon as one of its rows belongs to `f`, including rows for
// other sections. The match is by address, so `f` must be the very object the rows point to, not a
// copy.
std::vector<SectionWriter> recordWriters(const records::RecordFile& f) {
    std::vector<SectionWriter> w;
    for (const Category& c : categories()) {
        bool holds = std::any_of(c.writers.begin(), c.writers.end(),
                                 [&](const WriterRow& row) { return row.section->file == &f; });
        if (!holds) continue;
        for (const WriterRow& row : c.writers) w.push_back(row.write);
    }
    return w;
}

}  // namespace engine
