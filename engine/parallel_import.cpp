#include "engine/parallel_import.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/catalogue.hpp"
#include "ini/log.hpp"
#include "ini/reader.hpp"
#include "platform/commit.hpp"
#include "platform/signals.hpp"

namespace engine {
namespace {

// The INI file as one of several readers sees it: a position of its own
// over a source they all read in place (the INI file itself, or the scratch
// copy of its converted text), which answers reads at any offset.
template <class Source>
class PositionedIn final : public platform::InFile {
public:
    explicit PositionedIn(Source& source) : source_(source) {}
    long read(void* buf, std::size_t n) override {
        const long got = source_.readAt(at_, buf, n);
        if (got > 0) at_ += static_cast<std::uint64_t>(got);
        return got;
    }
    bool rewind() override {
        at_ = 0;
        return true;
    }
    bool seek(std::uint64_t offset) override {
        at_ = offset;
        return true;
    }
    long readAt(std::uint64_t offset, void* buf, std::size_t n) override { return source_.readAt(offset, buf, n); }
    bool readsAtAnywhere() const override { return true; }

private:
    Source& source_;
    std::uint64_t at_ = 0;
};
using SharedIn = PositionedIn<platform::InFile>;
using ScratchIn = PositionedIn<platform::ScratchFile>;

// The text of `in` from the top, whole, in a scratch file in `folder`, and
// `in` at its top again; null when that cannot be had.
std::unique_ptr<platform::ScratchFile> copied(setup::RunState& s, platform::InFile& in, const std::string& folder) {
    auto copy = s.fs.scratch(folder);
    if (!copy) return nullptr;
    std::vector<char> buf(std::size_t{1} << 18);
    long got = 0;
    while ((got = in.read(buf.data(), buf.size())) > 0)
        if (!copy->write(buf.data(), static_cast<std::size_t>(got))) break;
    if (!in.rewind() || got != 0) return nullptr;
    return copy;
}

// What one search and its section say on the console and in the log, kept
// in the order they said it until the run's console and log take it.
class PartSaid final : public platform::Console, public ini::LogSink {
public:
    void setTextColour(std::uint8_t attr) override { said_.push_back({Kind::Colour, {}, attr, 0}); }
    void status(std::string_view text) override { said_.push_back({Kind::Status, std::string(text), 0, 0}); }
    void message(std::string_view text) override { said_.push_back({Kind::Message, std::string(text), 0, 0}); }
    void diagnostic(std::string_view text) override {
        said_.push_back({Kind::Diagnostic, std::string(text), 0, 0});
    }
    void kept(ini::LogEntry::Kind kind, std::string text, std::uint32_t line) override {
        said_.push_back({kind == ini::LogEntry::Kind::BadKey ? Kind::BadKey : Kind::NotWritten, std::move(text), 0,
                         line});
    }

    void replay(platform::Console& console, ini::Log& log) {
        for (Said& x : said_) {
            switch (x.kind) {
            case Kind::Colour: console.setTextColour(x.attr); break;
            case Kind::Status: console.status(x.text); break;
            case Kind::Message: console.message(x.text); break;
            case Kind::Diagnostic: console.diagnostic(x.text); break;
            case Kind::BadKey: log.replay(ini::LogEntry::Kind::BadKey, x.text, x.line); break;
            case Kind::NotWritten: log.replay(ini::LogEntry::Kind::NotWritten, x.text, x.line); break;
            }
        }
        said_.clear();
    }

private:
    enum class Kind : std::uint8_t { Colour, Status, Message, Diagnostic, BadKey, NotWritten };
    struct Said {
        Kind kind;
        std::string text;
        std::uint8_t attr;
        std::uint32_t line;
    };
    std::vector<Said> said_;
};

// One search of the import and, when it found its header, the section.
struct Part {
    explicit Part(const ini::Log& runLog) : log(runLog, said) {}
    PartSaid said;
    ini::Log log;
    // A record section: the run's values as the section finds them (with a
    // report of its own), where its lines begin, its own commit set.
    std::optional<setup::RunState> state;
    std::optional<platform::CommitSet> commits;
    ini::IniReader::Start start;
    const Section* section = nullptr;
    bool cut = false;   // its reader cut a line
    bool done = false;  // under the lock
};

}  // namespace

std::optional<bool> importInParallel(setup::RunState& s, platform::InFile& file, const std::string& folder) {
    // Sections read by a test that counts them stay on one thread.
    if (s.threads <= 1 || !s.commits || s.sectionCalls) return std::nullopt;
    // A file converted on its way in (UTF-8) cannot be read at several
    // places at once: its text is read through a copy.
    std::unique_ptr<platform::ScratchFile> copy;
    std::optional<ScratchIn> copyIn;
    if (!file.readsAtAnywhere()) {
        if (!(copy = copied(s, file, folder))) return std::nullopt;
        copyIn.emplace(*copy);
    }
    platform::InFile& in = copyIn ? static_cast<platform::InFile&>(*copyIn) : file;
    const std::span<const ImportRow> rows = importSearches();
    std::size_t recordSections = 0;
    for (const ImportRow& row : rows) recordSections += row.section->file != nullptr;

    std::vector<std::unique_ptr<Part>> parts;
    parts.reserve(rows.size());
    // The run's values as the sections read so far leave them (those of
    // the record sections apart, which only add to their report).
    setup::RunValues values = s;

    std::mutex lock;
    std::condition_variable changed;
    std::vector<Part*> queue;  // the record sections found so far, in order
    queue.reserve(recordSections);
    std::size_t taken = 0;     // of the queue
    bool searched = false;     // every search is made
    auto read = [&](Part& p) {
        SharedIn own(in);
        ini::IniReader r(own, nullptr);
        r.startAt(p.start);
        p.section->importFrom(*p.state, r);
        p.cut = r.cutLines() > 0;
        std::lock_guard<std::mutex> hold(lock);
        p.done = true;
        changed.notify_all();
    };
    auto work = [&] {
        for (;;) {
            Part* p;
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [&] { return taken < queue.size() || searched; });
                if (taken == queue.size()) return;
                p = queue[taken++];
            }
            read(*p);
        }
    };
    std::vector<std::thread> helpers;
    struct Join {
        std::vector<std::thread>& t;
        std::mutex& lock;
        std::condition_variable& changed;
        bool& searched;
        ~Join() {
            {
                std::lock_guard<std::mutex> hold(lock);
                searched = true;
                changed.notify_all();
            }
            for (std::thread& x : t) x.join();
        }
    } join{helpers, lock, changed, searched};
    const std::size_t helpersWanted = std::min<std::size_t>(s.threads - 1, recordSections);

    // Termination signals wait until every section is read: the handler,
    // which runs on this thread, then never meets a temporary that another
    // thread is just arming or disarming for removal, and the helpers keep
    // them blocked for good (a thread takes its creator's mask). A signal
    // that came in ends the run right after, its temporaries removed,
    // before anything is said or logged.
    std::optional<platform::DeferTermination> quiet;
    quiet.emplace();

    SharedIn searchIn(in);
    ini::IniReader search(searchIn, nullptr);
    bool found = false;
    for (const ImportRow& row : rows) {
        parts.push_back(std::make_unique<Part>(s.log));
        Part& p = *parts.back();
        search.statusTo(&p.said);
        if (!search.findSection(row.name, row.variant)) continue;
        found = true;
        if (!row.section->file) {
            // A section of the setup record: read here, at once, from the
            // values the ones before it left.
            setup::RunState here(s, values, p.said, p.log);
            row.section->importFrom(here, search);
            values = here;
            continue;
        }
        p.section = row.section;
        p.commits.emplace(s.fs, s.dir);
        p.state.emplace(s, values, p.said, p.log);
        p.state->commits = &*p.commits;
        p.state->report = {};
        p.start = search.sectionStart();
        {
            std::lock_guard<std::mutex> hold(lock);
            queue.push_back(&p);
            changed.notify_one();
        }
        if (helpers.size() < helpersWanted) helpers.emplace_back(work);
        search.skipToHeader();
    }
    search.statusTo(nullptr);
    {
        std::lock_guard<std::mutex> hold(lock);
        searched = true;
        changed.notify_all();
    }
    work();  // this thread takes what no helper has taken yet
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return std::all_of(queue.begin(), queue.end(), [](const Part* p) { return p->done; }); });
    }
    quiet.reset();
    bool cut = search.cutLines() > 0;
    for (const auto& p : parts) cut = cut || p->cut;
    // Nothing of it is said or kept: the temporaries go with the parts.
    if (cut) return std::nullopt;

    static_cast<setup::RunValues&>(s) = values;
    for (const auto& p : parts) {
        p->said.replay(s.console, s.log);
        s.log.warnings().takeOver(p->log.warnings());
        if (!p->state) continue;
        const setup::RunState& r = *p->state;
        s.report.add(r.report);
        s.setupChanged = s.setupChanged || r.setupChanged;
        s.setupBlocked = s.setupBlocked || r.setupBlocked;
        s.commits->takeOver(*p->commits);
    }
    return found;
}

}  // namespace engine
