#include "shell/script.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "ini/reader.hpp"
#include "ini/text.hpp"
#include "ini/writer.hpp"
#include "platform/fs.hpp"
#include "platform/paths.hpp"
#include "records/framework.hpp"
#include "engine/catalogue.hpp"
#include "shell/drivers.hpp"
#include "engine/model.hpp"
#include "engine/workbench.hpp"
#include "shell/plan.hpp"
#include "shell/startup.hpp"

namespace shell {

using namespace engine;

// ---- ONLY: ----

namespace {

std::string_view trimmed(std::string_view t) {
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    return t;
}

std::string categoryNames() {
    std::string t;
    auto cats = categories();
    for (int i = 0; i < kCategories; ++i)
        t += "  " + std::to_string(i + 1) + "  " + std::string(trimmed(cats[i].label)) + "\n";
    return t;
}

}  // namespace

std::optional<std::uint32_t> categoriesNamed(std::string_view list, std::string& error) {
    auto cats = categories();
    std::uint32_t selection = 0;
    for (;;) {
        std::size_t comma = list.find(',');
        std::string_view item = trimmed(list.substr(0, comma));
        int found = -1;
        bool ambiguous = false;
        if (!item.empty() && std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            if (item.size() <= 2 && std::stoi(std::string(item)) >= 1 && std::stoi(std::string(item)) <= kCategories)
                found = std::stoi(std::string(item)) - 1;
        } else if (!item.empty()) {
            for (int i = 0; i < kCategories; ++i) {
                std::string_view label = trimmed(cats[i].label);
                if (ini::equalsNoCase(label, item)) {
                    found = i;
                    ambiguous = false;
                    break;
                }
                if (ini::startsWithNoCase(label, item)) {
                    ambiguous = found >= 0;
                    found = i;
                }
            }
        }
        if (found < 0 || ambiguous) {
            error = "ONLY: \"" + std::string(item) + "\" names " + (ambiguous ? "more than one" : "no") +
                    " category. The categories, by number or by the start of the name:\n" + categoryNames();
            return std::nullopt;
        }
        selection |= 1u << found;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return selection;
}

std::vector<int> checkListKeys(std::uint32_t selection) {
    std::vector<int> keys;
    for (int bit = 0; bit < kCategories; ++bit)
        keys.push_back((selection >> bit) & 1 ? platform::key::kSpace : platform::key::kDown);
    keys.push_back(platform::key::kEnter);
    return keys;
}

// ---- ONLY: with CHECK: and PLAN: ----

namespace {

// The section headers each category's export writes ("[ARJ (DOS)]" in
// category 0), from the descriptors: a section, or each of its parts.
std::vector<std::vector<std::string>> categoryHeaders() {
    std::vector<std::vector<std::string>> out(kCategories);
    auto cats = categories();
    for (int c = 0; c < kCategories; ++c) {
        for (const setup::Section* d : cats[c].sections) {
            if (d->parts.empty()) out[c].push_back(ini::headerText(d->name, d->variant));
            for (const setup::Section& part : d->parts) out[c].push_back(ini::headerText(part.name, part.variant));
        }
    }
    return out;
}

// The file with the bytes of some ranges masked.
class MaskedIn final : public platform::InFile {
public:
    MaskedIn(std::unique_ptr<platform::InFile> in, std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges)
        : in_(std::move(in)), ranges_(std::move(ranges)) {}
    long read(void* buf, std::size_t n) override {
        long r = in_->read(buf, n);
        if (r > 0) mask(pos_, buf, static_cast<std::size_t>(r));
        if (r > 0) pos_ += static_cast<std::uint64_t>(r);
        return r;
    }
    bool rewind() override {
        pos_ = 0;
        return in_->rewind();
    }
    bool seek(std::uint64_t offset) override {
        pos_ = offset;
        return in_->seek(offset);
    }
    long readAt(std::uint64_t offset, void* buf, std::size_t n) override {
        long r = in_->readAt(offset, buf, n);
        if (r > 0) mask(offset, buf, static_cast<std::size_t>(r));
        return r;
    }

private:
    void mask(std::uint64_t at, void* buf, std::size_t n) const {
        auto* p = static_cast<char*>(buf);
        auto it = std::upper_bound(ranges_.begin(), ranges_.end(), std::make_pair(at, UINT64_MAX));
        if (it != ranges_.begin()) --it;
        for (; it != ranges_.end() && it->first < at + n; ++it) {
            std::uint64_t from = std::max(it->first, at), to = std::min(it->second, at + n);
            for (std::uint64_t i = from; i < to; ++i)
                if (p[i - at] != '\n') p[i - at] = ';';
        }
    }

    std::unique_ptr<platform::InFile> in_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges_;
    std::uint64_t pos_ = 0;
};

}  // namespace

std::unique_ptr<platform::InFile> OnlyCategoriesFs::openRead(const std::string& path) {
    if (path != iniPath_) return ForwardingFs::openRead(path);
    auto scan = ForwardingFs::openRead(path);
    if (!scan) return nullptr;
    std::vector<std::string> dropped;
    auto headers = categoryHeaders();
    for (int c = 0; c < kCategories; ++c)
        if (!((selection_ >> c) & 1)) dropped.insert(dropped.end(), headers[c].begin(), headers[c].end());
    // One pass over the file: the ranges from a header of a category not
    // chosen up to the next header.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    std::uint64_t offset = 0, lineStart = 0;
    std::optional<std::uint64_t> from;
    std::string line;
    bool atStart = true;
    auto endLine = [&](std::uint64_t next) {
        std::string_view l = line;
        while (!l.empty() && l.front() == ' ') l.remove_prefix(1);
        while (!l.empty() && (l.back() == '\r' || l.back() == '\n')) l.remove_suffix(1);
        if (!l.empty() && l.front() == '[') {
            bool drop = std::any_of(dropped.begin(), dropped.end(),
                                    [&](const std::string& h) { return ini::equalsNoCase(h, l); });
            if (from && !drop) {
                ranges.emplace_back(*from, lineStart);
                from.reset();
            } else if (!from && drop) {
                from = lineStart;
            }
        }
        line.clear();
        lineStart = next;
    };
    char buf[65536];
    for (;;) {
        long r = scan->read(buf, sizeof buf);
        if (r < 0) return nullptr;
        if (r == 0) break;
        for (long i = 0; i < r; ++i) {
            if (line.size() < 128) line += buf[i];
            atStart = false;
            if (buf[i] == '\n') {
                endLine(offset + static_cast<std::uint64_t>(i) + 1);
                atStart = true;
            }
        }
        offset += static_cast<std::uint64_t>(r);
    }
    if (!atStart) endLine(offset);
    if (from) ranges.emplace_back(*from, offset);
    scan.reset();
    auto in = ForwardingFs::openRead(path);
    if (!in) return nullptr;
    return std::make_unique<MaskedIn>(std::move(in), std::move(ranges));
}

// ---- the configuration as text ----

namespace {

// A section the import reads, named as its header names it.
struct Place {
    const ImportRow* row = nullptr;
    const records::RecordFile* file = nullptr;  // null for a section of the setup record
    const setup::Section* section = nullptr;    // its descriptor
    std::string name;                           // "ARJ (DOS)", the header without brackets

    std::string header() const { return "[" + name + "]"; }
    // The binary file the section is kept in, as the change lines name it.
    std::string fileName() const { return file ? std::string(file->name) + ".ORV" : "SETUP.ORV"; }
};

// The section a path begins with (compared as the import compares headers,
// without regard to letter case; the longest name wins, since "ARC (OS/2)"
// holds a "/"), and what follows its "/".
std::optional<Place> sectionOf(std::string_view path, std::string_view& rest) {
    std::optional<Place> best;
    for (const ImportRow& row : importSearches()) {
        std::string h = ini::headerText(row.name, row.variant);
        std::string_view n = std::string_view(h).substr(1, h.size() - 2);
        if (path.size() < n.size() || !ini::equalsNoCase(path.substr(0, n.size()), n)) continue;
        if (path.size() > n.size() && path[n.size()] != '/') continue;
        if (best && best->name.size() >= n.size()) continue;
        best = Place{&row, row.section->file, row.section, std::string(n)};
    }
    if (best) {
        rest = path.substr(best->name.size());
        if (!rest.empty()) rest.remove_prefix(1);
    }
    return best;
}

// One record of a record section and its block in the text. A record is
// named by the value of its record-start key, the first line of its block,
// without quotes ("ARTWORK", "2:280/5", the group number "2"), or as the log
// names it (the same, except for groups, named there by their name, and for
// BBS new file directories, by their area number).
struct Record {
    std::string name, start;
    std::size_t begin = 0, end = 0;
};

std::string startValue(std::string_view block) {
    std::string_view line = block.substr(0, block.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t eq = line.find('=');
    std::string_view v = eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return std::string(v);
}

// A section as the export writes it: from its header line to the line
// before the next header. For a record section, its records.
struct SectionText {
    std::string text;
    std::vector<Record> records;
};

// Takes a record section's export as the writer hands it on, in pieces,
// and gives it back as its parts: the text before the first record (the
// header line), then each record's block with the record's name. Only one
// block is held at a time, so a section of any size goes through in little
// memory. The writer notes where each record starts before it writes the
// record, so every mark at or before the end of what has arrived is known.
class RecordStream final : public platform::OutFile {
public:
    using Part = std::function<void(std::string_view text, const std::string* name)>;
    explicit RecordStream(Part part) : part_(std::move(part)) {}
    // The writer whose text arrives here, with its marks.
    void of(const ini::IniWriter& w) { w_ = &w; }
    bool write(const void* data, std::size_t n) override {
        auto p = static_cast<const char*>(data);
        while (n > 0) {
            endPartsAt(offset_);
            std::size_t take = n;
            if (next_ < w_->marks().size()) take = std::min(take, w_->marks()[next_].at - offset_);
            buf_.append(p, take);
            p += take;
            n -= take;
            offset_ += take;
        }
        return true;
    }
    bool finish() override {
        endPartsAt(offset_);
        emit();
        return true;
    }
    bool commit() override { return finish(); }
    const std::string& tempPath() const override { return none_; }
    const std::string& target() const override { return none_; }
    bool committed() const override { return false; }

private:
    // The parts that end where the next mark is.
    void endPartsAt(std::size_t at) {
        while (next_ < w_->marks().size() && w_->marks()[next_].at <= at) {
            emit();
            ++next_;
        }
    }
    void emit() {
        part_(buf_, next_ == 0 ? nullptr : &w_->marks()[next_ - 1].name);
        buf_.clear();
    }

    const ini::IniWriter* w_ = nullptr;
    Part part_;
    std::string buf_;
    std::size_t offset_ = 0, next_ = 0;
    std::string none_;
};

// The names an export looks for while it lives (see RunState::recordsNamed).
struct LookingFor {
    setup::RunState& s;
    LookingFor(setup::RunState& state, const std::string& typed, const std::optional<std::string>& cp437)
        : s(state) {
        s.recordsNamed = {typed};
        if (cp437) s.recordsNamed.push_back(*cp437);
    }
    ~LookingFor() { s.recordsNamed.clear(); }
    LookingFor(const LookingFor&) = delete;
    LookingFor& operator=(const LookingFor&) = delete;
};

// Exports a record section through `part`, record by record.
void streamRecords(setup::RunState& s, const Place& sec, const RecordStream::Part& part) {
    RecordStream stream(part);
    ini::IniWriter out(&stream, s.keyWidth);
    stream.of(out);
    out.keepMarks();
    sec.section->exportTo(s, out);
    out.flush();
    stream.finish();
}

// keep: which records to hold (by their name and the value of their first
// key); null: all of them.
using KeepRecord = std::function<bool(const std::string& name, const std::string& start)>;

// The sections of the setup record are cheap to write: all of them are,
// and the ones asked for are cut out of the model.
// (The BBS file area blocks are written for the reader only: no import
// reads them.)
SectionText exportSetupSections(setup::RunState& s) {
    ini::IniWriter w(nullptr, s.keyWidth);
    for (const Category& c : categories())
        for (const setup::Section* d : c.sections)
            if (!d->file && !d->exportOnly) d->exportTo(s, w);
    return SectionText{w.takeText(), {}};
}

// One section of the export of every setup section: from its header line
// to the line before the next header.
SectionText cutSection(const SectionText& all, const Place& sec) {
    const model::Model m(all.text);
    const model::Section* found = m.section(sec.name);
    if (!found) return {};
    return SectionText{std::string(m.slice(found->begin, found->end)), {}};
}

SectionText exportSection(setup::RunState& s, const Place& sec, const KeepRecord& keep = {}) {
    SectionText out;
    if (sec.file) {
        streamRecords(s, sec, [&](std::string_view text, const std::string* name) {
            if (!name) {
                out.text += text;
                return;
            }
            std::string start = startValue(text);
            if (keep && !keep(*name, start)) return;
            std::size_t begin = out.text.size();
            out.text += text;
            out.records.push_back({*name, std::move(start), begin, out.text.size()});
        });
        return out;
    }
    return cutSection(exportSetupSections(s), sec);
}

// A key line of a section's text, split as the import splits it.
struct KeyLine {
    std::size_t begin = 0, value = 0, end = 0;  // line start, after the "=", before the line end
    std::string key, number;
};

// The lines the import's reader sees as key lines (no header, comment or
// empty line), with the places where they stand in the text.
std::vector<KeyLine> keyLines(std::string_view text) {
    // Where each line begins: the reader counts physical lines, each read
    // whole.
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size();) {
        starts.push_back(at);
        std::size_t eol = text.find('\n', at);
        at = eol == std::string_view::npos ? text.size() : eol + 1;
    }
    std::vector<KeyLine> out;
    auto in = platform::openMemory(text);
    auto r = std::make_unique<ini::IniReader>(*in, nullptr);
    for (r->next(); !r->atEnd(); r->next()) {
        if (r->atHeader()) continue;
        std::uint32_t n = r->lineNumber();
        if (n == 0 || n > starts.size()) continue;
        KeyLine k;
        k.begin = starts[n - 1];
        std::size_t eol = text.find('\n', k.begin);
        k.end = eol == std::string_view::npos ? text.size() : eol;
        if (k.end > k.begin && text[k.end - 1] == '\r') --k.end;
        std::size_t eq = text.find('=', k.begin);
        k.value = eq == std::string_view::npos || eq > k.end ? k.end : eq + 1;
        k.key = std::string(r->key());
        k.number = std::string(r->keyNumber());
        out.push_back(std::move(k));
    }
    return out;
}

// A key as typed on the command line, split as the import splits a line.
KeyLine splitKey(std::string_view key) {
    std::string line = std::string(key) + "=\r\n";
    auto lines = keyLines(line);
    if (lines.empty()) return {};
    return lines.front();
}

// Key numbers are compared as numbers: "Aka 3" is the line "Aka  3".
bool sameNumber(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) return a.empty() && b.empty();
    auto digits = [](std::string_view t) {
        std::string d;
        for (char c : t)
            if (c >= '0' && c <= '9' && !(d.empty() && c == '0')) d += c;
        return d;
    };
    return digits(a) == digits(b);
}

// ---- the import, asked on a workbench ----

// The processor directory on a workbench, with the setup record of the run
// and its FILEAREA.ORV but no record file: a section imported there shows
// what the import makes of its text without touching a file, and an export
// from there writes it back.
struct Bench {
    Workbench bench;
    explicit Bench(const setup::RunState& like)
        : bench(like, Workbench::Bytes(like.setup.bytes.begin(), like.setup.bytes.end()), Sees::AreaFile, nullptr,
                like.dir) {
        bench.s.keyWidth = like.keyWidth;
    }
};

// Whether the import reads a line with the key as typed as the line the
// export wrote: a spelling that differs in letter case only is the same key
// where the section ignores letter case, and a bad key where it does not.
bool importTakesSpelling(const setup::RunState& s, const Place& sec, const KeyLine& written,
                         std::string_view text, std::string_view typed) {
    std::string line = std::string(typed) + "=" + std::string(text.substr(written.value, written.end - written.value));
    Bench p(s);
    return p.bench.import(sec.header() + "\r\n" + line + "\r\n").logged == 0;
}

// Asks importTakesSpelling, or (while an export is under way, when no
// import may run) notes the question and answers no until it is asked
// again with the answer known.
class Spellings {
public:
    explicit Spellings(const setup::RunState& s) : s_(s) {}
    void deferring(bool d) { deferring_ = d; }
    bool taken(const Place& sec, const KeyLine& written, std::string_view text, std::string_view typed) {
        const std::string id = sec.name + "\n" + written.key + "\n" + std::string(typed);
        if (auto it = known_.find(id); it != known_.end()) return it->second;
        if (deferring_) {
            pending_.push_back({id, sec, written, std::string(text), std::string(typed)});
            return false;
        }
        return known_[id] = importTakesSpelling(s_, sec, written, text, typed);
    }
    // Answers the questions noted; true when one of them is a yes, so that
    // what was decided without it must be done again.
    bool answerPending() {
        bool yes = false;
        for (Question& q : pending_)
            if (!known_.count(q.id)) yes = (known_[q.id] = importTakesSpelling(s_, q.sec, q.written, q.text, q.typed)) || yes;
        pending_.clear();
        return yes;
    }

private:
    struct Question {
        std::string id;
        Place sec;
        KeyLine written;
        std::string text, typed;
    };
    const setup::RunState& s_;
    bool deferring_ = false;
    std::map<std::string, bool> known_;
    std::vector<Question> pending_;
};

// ---- paths ----

// The next part of a path up to an unescaped "/": "\/" stands for "/" and
// "\\" for "\" (and a backslash before any other character for it).
std::string takePart(std::string_view& rest) {
    std::string part;
    std::size_t i = 0;
    for (; i < rest.size() && rest[i] != '/'; ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
        part += rest[i];
    }
    rest.remove_prefix(i < rest.size() ? i + 1 : i);
    return part;
}

// What a path names in one exported section.
struct Target {
    Place section;
    std::shared_ptr<SectionText> text;
    bool wholeSection = false;
    std::vector<const Record*> records;  // the records named (record sections)
    bool wholeRecord = false;
    std::vector<KeyLine> lines;  // the key lines named
    std::string recordName, key;
    std::string error;  // why nothing is found
};

// Whether a record of that name and first value is the one typed: in any
// letter case, and typed in UTF-8 for a name in code page 437.
struct TypedName {
    std::string typed;
    std::optional<std::string> cp437;  // its code page 437 form, when that differs
    explicit TypedName(std::string t) : typed(std::move(t)), cp437(platform::utf8ToCp437(typed)) {
        if (cp437 && *cp437 == typed) cp437.reset();
    }
};
bool nameMatches(const std::string& name, const std::string& start, const TypedName& t) {
    if (ini::equalsNoCase(name, t.typed) || ini::equalsNoCase(start, t.typed)) return true;
    return t.cp437 && (ini::equalsNoCase(name, *t.cp437) || ini::equalsNoCase(start, *t.cp437));
}

std::vector<const Record*> recordsNamed(const SectionText& t, std::string_view name) {
    std::vector<const Record*> out;
    for (const Record& r : t.records)
        if (r.start == name || r.name == name) out.push_back(&r);
    if (out.empty()) {
        // Names of one letter case to the processor (tags, masks) are found
        // in any other as well.
        for (const Record& r : t.records)
            if (ini::equalsNoCase(r.start, name) || ini::equalsNoCase(r.name, name)) out.push_back(&r);
    }
    return out;
}

// Resolves path after its section has been found and exported.
void resolve(Spellings& spellings, Target& t, std::string_view rest) {
    const std::string where = "[" + t.section.name + "]";
    if (rest.empty()) {
        t.wholeSection = true;
        return;
    }
    std::size_t from = 0, to = t.text->text.size();
    if (t.section.file) {
        t.recordName = takePart(rest);
        t.records = recordsNamed(*t.text, t.recordName);
        if (t.records.empty()) {
            t.error = where + " has no record \"" + t.recordName + "\"";
            return;
        }
        if (rest.empty()) {
            t.wholeRecord = true;
            return;
        }
    }
    t.key = std::string(rest);
    KeyLine want = splitKey(rest);
    if (want.key.empty()) {
        t.error = "\"" + t.key + "\" is no key";
        return;
    }
    std::optional<bool> spellingTaken;
    auto consider = [&](std::size_t lo, std::size_t hi) {
        for (KeyLine& k : keyLines(std::string_view(t.text->text).substr(lo, hi - lo))) {
            k.begin += lo;
            k.value += lo;
            k.end += lo;
            if (!sameNumber(k.number, want.number)) continue;
            if (k.key != want.key) {
                if (!ini::equalsNoCase(k.key, want.key)) continue;
                if (!spellingTaken) spellingTaken = spellings.taken(t.section, k, t.text->text, t.key);
                if (!*spellingTaken) continue;
            }
            t.lines.push_back(k);
        }
    };
    if (t.section.file) {
        for (const Record* r : t.records) consider(r->begin, r->end);
    } else {
        consider(from, to);
    }
    if (t.lines.empty()) {
        t.error = where + (t.section.file ? " record \"" + t.recordName + "\"" : std::string()) + " has no key \"" +
                  t.key + "\"";
    }
}

// Resolves rest as typed; when that finds nothing and rest is UTF-8 text
// with characters of code page 437 (the tree of "\xC3\xC4Switches", a name
// with an accent), as those characters, which is how the file holds them.
void resolveTyped(Spellings& s, Target& t, std::string_view rest) {
    resolve(s, t, rest);
    if (t.error.empty()) return;
    auto cp437 = platform::utf8ToCp437(rest);
    if (!cp437 || *cp437 == rest) return;
    Target again;
    again.section = t.section;
    again.text = t.text;
    resolve(s, again, *cp437);
    if (again.error.empty()) t = std::move(again);
}

Target find(setup::RunState& s, std::string_view path) {
    Target t;
    std::string_view rest;
    auto sec = sectionOf(path, rest);
    if (!sec) {
        t.error = std::string("\"").append(path).append("\" begins with no section that an import reads");
        return t;
    }
    t.section = *sec;
    KeepRecord keep;
    if (sec->file && !rest.empty()) {
        // Only the records that may be the one named are held.
        std::string_view part = rest;
        TypedName record(takePart(part));
        keep = [record](const std::string& name, const std::string& start) {
            return nameMatches(name, start, record);
        };
        LookingFor only(s, record.typed, record.cp437);
        t.text = std::make_shared<SectionText>(exportSection(s, t.section, keep));
    } else {
        t.text = std::make_shared<SectionText>(exportSection(s, t.section, keep));
    }
    Spellings spellings(s);
    resolveTyped(spellings, t, rest);
    return t;
}

// The lines of a piece of exported text without its line ends, and without
// the empty and comment lines that close it.
std::vector<std::string_view> printable(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t eol = text.find('\n', at);
        std::size_t next = eol == std::string_view::npos ? text.size() : eol + 1;
        std::string_view l = text.substr(at, next - at);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.remove_suffix(1);
        lines.push_back(l);
        at = next;
    }
    while (!lines.empty() && (lines.back().empty() || lines.back()[0] == ';')) lines.pop_back();
    return lines;
}

void printLines(const setup::RunState& s, platform::Console& out, std::string_view text) {
    std::string t;
    for (std::string_view l : printable(text)) {
        t += l;
        t += '\n';
    }
    out.message(s.text.shown(t));
}

std::string_view valueOf(const Target& t, const KeyLine& k) {
    return std::string_view(t.text->text).substr(k.value, k.end - k.value);
}

}  // namespace

int getValues(setup::RunState& s, platform::Console& out, std::string_view path) {
    Target t = find(s, path);
    if (!t.error.empty()) {
        s.console.message("GET: " + s.text.shown(t.error) + ".\n");
        return kExitFailed;
    }
    if (t.wholeSection) {
        printLines(s, out, t.text->text);
    } else if (t.wholeRecord) {
        bool first = true;
        for (const Record* r : t.records) {
            if (!first) out.message("\n");
            first = false;
            printLines(s, out, std::string_view(t.text->text).substr(r->begin, r->end - r->begin));
        }
    } else {
        std::string values;
        for (const KeyLine& k : t.lines) {
            values += valueOf(t, k);
            values += '\n';
        }
        out.message(s.text.shown(values));
    }
    return s.report.failed ? kExitFailed : kExitOk;
}

// ---- LIST: ----

namespace {

// A record's name as a path part: "/" and "\" escaped as takePart reads
// them, and "=" as well, so that a line splits at its first "=" that no
// backslash escapes, as SET: splits its assignments.
std::string pathPart(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '=') out += '\\';
        out += c;
    }
    return out;
}

// The key of a line as a path names it: the key and its number, one blank
// between them ("Aka 3" for the line "Aka  3=").
std::string pathKey(const KeyLine& k) { return k.number.empty() ? k.key : k.key + " " + k.number; }

// The "path=value" lines of the key lines of a piece of exported text.
std::string listLines(std::string_view text, const std::string& prefix) {
    std::string lines;
    for (const KeyLine& k : keyLines(text)) {
        lines += prefix;
        lines += pathKey(k);
        lines += '=';
        lines += text.substr(k.value, k.end - k.value);
        lines += '\n';
    }
    return lines;
}

// Every value of a section, record by record as the export hands them on;
// record: only the records of that name. The number of records listed.
std::size_t listSection(setup::RunState& s, platform::Console& out, const Place& sec,
                        const TypedName* record = nullptr) {
    const std::string prefix = sec.name + "/";
    if (!sec.file) {
        SectionText t = exportSection(s, sec);
        out.message(s.text.shown(listLines(t.text, prefix)));
        return 0;
    }
    std::size_t listed = 0;
    std::optional<LookingFor> only;
    if (record) only.emplace(s, record->typed, record->cp437);
    streamRecords(s, sec, [&](std::string_view text, const std::string* name) {
        if (!name) return;
        const std::string start = startValue(text);
        if (record && !nameMatches(*name, start, *record)) return;
        ++listed;
        out.message(s.text.shown(listLines(text, prefix + pathPart(start) + "/")));
    });
    return listed;
}

// The sections an import reads, in the order the export writes them.
std::vector<Place> exportedSections() {
    std::vector<Place> out;
    auto add = [&](const setup::Section& d) {
        std::string h = ini::headerText(d.name, d.variant);
        std::string_view rest;
        if (auto p = sectionOf(std::string_view(h).substr(1, h.size() - 2), rest)) out.push_back(*p);
    };
    for (const Category& c : categories()) {
        for (const setup::Section* d : c.sections) {
            if (d->exportOnly) continue;
            if (d->parts.empty()) add(*d);
            for (const setup::Section& part : d->parts) add(part);
        }
    }
    return out;
}

}  // namespace

int listValues(setup::RunState& s, platform::Console& out, std::string_view path) {
    if (path.empty()) {
        for (const Place& sec : exportedSections()) listSection(s, out, sec);
        return s.report.failed ? kExitFailed : kExitOk;
    }
    std::string_view rest;
    auto sec = sectionOf(path, rest);
    std::string_view keyPart = rest;
    if (sec && sec->file && !rest.empty()) takePart(keyPart);
    if (sec && keyPart.empty()) {
        // A whole section or a whole record: written as it goes.
        std::optional<TypedName> record;
        if (!rest.empty()) {
            std::string_view part = rest;
            record.emplace(takePart(part));
        }
        if (listSection(s, out, *sec, record ? &*record : nullptr) == 0 && record) {
            s.console.message(s.text.shown("LIST: [" + sec->name + "] has no record \"" + record->typed + "\".\n"));
            return kExitFailed;
        }
        return s.report.failed ? kExitFailed : kExitOk;
    }
    Target t = find(s, path);
    if (!t.error.empty()) {
        s.console.message("LIST: " + s.text.shown(t.error) + ".\n");
        return kExitFailed;
    }
    std::string lines;
    for (const KeyLine& k : t.lines) {
        std::string prefix = t.section.name + "/";
        for (const Record* r : t.records)
            if (k.begin >= r->begin && k.begin < r->end) prefix += pathPart(r->start) + "/";
        lines += prefix + pathKey(k) + "=" + std::string(valueOf(t, k)) + "\n";
    }
    out.message(s.text.shown(lines));
    return s.report.failed ? kExitFailed : kExitOk;
}

// ---- SET: ----

namespace {

// One "path=value" of the command line.
struct Assignment {
    std::string path, value;
};

// Splits at the first "=" that no backslash escapes.
std::optional<Assignment> splitAssignment(std::string_view a) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == '\\') {
            ++i;
            continue;
        }
        if (a[i] == '=') return Assignment{std::string(a.substr(0, i)), std::string(a.substr(i + 1))};
    }
    return std::nullopt;
}


// One value to be replaced in a section's text.
struct Edit {
    const Assignment* what;
    KeyLine line;
};

// The key of a line as the change lines name it: as written, without the
// padding of the key column.
std::string keyOf(std::string_view text, const KeyLine& k) {
    std::string_view key = text.substr(k.begin, k.value - k.begin);
    if (!key.empty() && key.back() == '=') key.remove_suffix(1);
    return std::string(trimmed(key));
}

// The key lines of a piece of exported text (a setup section's body, a
// record's block) with their values, read through the model.
model::Values valuesOf(const std::string& header, std::string_view piece) {
    const model::Model m(header + std::string(piece));
    if (m.sections().empty()) return {};
    const model::Section& sec = m.sections().front();
    if (!sec.file) return model::valuesOf(m, sec.lines);
    model::Values v = model::valuesOf(m, sec.lines);
    for (const model::Record& r : sec.records) {
        model::Values more = model::valuesOf(m, r.lines);
        v.insert(v.end(), more.begin(), more.end());
    }
    return v;
}

// An edited piece of a section, to be asked of the import once the export
// that found it is over.
struct Piece {
    Place section;
    std::string before, after;  // without the header
    std::string record;         // a record's name; empty for a setup section
    std::vector<std::pair<std::string, std::string>> typed;  // key as written -> the value given
    std::vector<std::string> paths;                          // "path=value" of its edits
};

}  // namespace

int setValues(setup::RunState& s, platform::Console& out, const std::vector<std::string>& assignments) {
    auto refuse = [&](const std::string& why) {
        s.console.message("SET: " + s.text.shown(why) + ". Nothing was changed.\n");
        return kExitFailed;
    };
    std::vector<Assignment> wanted;
    for (const std::string& a : assignments) {
        auto split = splitAssignment(a);
        if (!split) return refuse("\"" + a + "\" is no path=value");
        if (split->value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            return refuse("the value for " + split->path + " holds a line end");
        wanted.push_back(std::move(*split));
    }
    Spellings spellings(s);

    // The edits of one piece of text, made: the values replaced.
    auto edit = [](std::string text, std::vector<Edit> edits) {
        std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.line.begin > b.line.begin; });
        for (const Edit& e : edits) text.replace(e.line.value, e.line.end - e.line.value, e.what->value);
        return text;
    };
    auto pieceOf = [&](const Place& sec, std::string before, std::string after, const std::string& record,
                       const std::vector<Edit>& edits, std::string_view keysFrom) {
        Piece p{sec, std::move(before), std::move(after), record, {}, {}};
        for (const Edit& e : edits) {
            p.typed.emplace_back(keyOf(keysFrom, e.line), e.what->value);
            p.paths.push_back(e.what->path + "=" + e.what->value);
        }
        return p;
    };
    // The checks on the line a path found.
    auto usable = [&](const Assignment& a, const Target& named,
                      const std::vector<Edit>& others) -> std::optional<std::string> {
        if (!named.error.empty()) return named.error;
        if (named.wholeSection || named.wholeRecord) return a.path + " names no key";
        if (named.lines.size() > 1)
            return a.path + " is " + std::to_string(named.lines.size()) + " lines; SET: changes a key that stands once";
        const KeyLine& k = named.lines.front();
        for (const Edit& e : others)
            if (e.line.begin == k.begin) return a.path + " is given twice";
        return std::nullopt;
    };

    // Sections of the setup record are small: exported and edited at once.
    // The record sections are only noted here; each goes through once,
    // record by record, as it is written for the import.
    struct RecordEdits {
        Place section;
        struct Wanted {
            const Assignment* what;
            std::string rest;    // "record/key"
            TypedName record;  // the record's name as typed
            int found = 0;
        };
        std::vector<Wanted> wanted;
    };
    std::vector<RecordEdits> recordEdits;
    struct SetupEdits {
        Target target;
        std::vector<Edit> edits;
    };
    std::vector<SetupEdits> setupEdits;
    std::shared_ptr<SectionText> setupExport;  // every setup section, exported once
    for (const Assignment& a : wanted) {
        std::string_view rest;
        auto sec = sectionOf(a.path, rest);
        if (!sec) return refuse("\"" + a.path + "\" begins with no section that an import reads");
        if (sec->file) {
            std::string_view keyPart = rest;
            std::string record = takePart(keyPart);
            if (rest.empty() || keyPart.empty()) return refuse(a.path + " names no key");
            auto it = std::find_if(recordEdits.begin(), recordEdits.end(),
                                   [&](const RecordEdits& r) { return r.section.row == sec->row; });
            if (it == recordEdits.end()) it = recordEdits.insert(recordEdits.end(), RecordEdits{*sec, {}});
            it->wanted.push_back({&a, std::string(rest), TypedName(record), 0});
            continue;
        }
        auto it = std::find_if(setupEdits.begin(), setupEdits.end(),
                               [&](const SetupEdits& t) { return t.target.section.row == sec->row; });
        if (it == setupEdits.end()) {
            if (!setupExport) setupExport = std::make_shared<SectionText>(exportSetupSections(s));
            SetupEdits t;
            t.target.section = *sec;
            t.target.text = std::make_shared<SectionText>(cutSection(*setupExport, *sec));
            it = setupEdits.insert(setupEdits.end(), std::move(t));
        }
        Target named;
        named.section = it->target.section;
        named.text = it->target.text;
        resolveTyped(spellings, named, rest);
        if (auto why = usable(a, named, it->edits)) return refuse(*why);
        it->edits.push_back({&a, named.lines.front()});
    }
    std::string setupText;
    std::vector<Piece> pieces;
    for (SetupEdits& t : setupEdits) {
        const std::string& original = t.target.text->text;
        std::string text = edit(original, t.edits);
        std::string_view before = original, after = text;
        before.remove_prefix(std::min(before.size(), before.find('\n') + 1));
        after.remove_prefix(std::min(after.size(), after.find('\n') + 1));
        pieces.push_back(pieceOf(t.target.section, std::string(before), std::string(after), "", t.edits, original));
        setupText += text;
    }

    // The text the import reads: a file of its own beside the processor's
    // files, removed again at the end (it is never committed). The record
    // sections are written to it as the export hands them on, edited; no
    // import runs while an export is under way, so what the import makes of
    // the edited records is asked once each export is over. A key typed in
    // another letter case than the export writes it is such a question too:
    // when its answer is yes, the section goes through again.
    std::unique_ptr<platform::OutFile> ini;
    bool written = true;
    std::string pending;
    auto put = [&](std::string_view text, bool last) {
        pending += text;
        if (pending.size() >= (std::size_t{1} << 20) || last) {
            written = ini->write(pending.data(), pending.size()) && written;
            pending.clear();
        }
    };
    std::optional<std::string> why;
    for (bool again = true; again;) {
        again = false;
        ini = s.fs.createScratch(s.dir + "ORVANE.INI");
        if (!ini) {
            s.console.message("SET: could not create a file in " + s.dir + ". Nothing was changed.\n");
            return kExitFailed;
        }
        written = true;
        // Handed to the file in large pieces, not record by record.
        pending = setupText;
        std::vector<Piece> recordPieces;
        spellings.deferring(true);
        for (RecordEdits& r : recordEdits) {
            for (RecordEdits::Wanted& w : r.wanted) w.found = 0;
            streamRecords(s, r.section, [&](std::string_view text, const std::string* name) {
                if (why) return;
                std::string edited;
                if (name) {
                    const std::string start = startValue(text);
                    std::vector<Edit> edits;
                    for (RecordEdits::Wanted& w : r.wanted) {
                        if (!nameMatches(*name, start, w.record)) continue;
                        if (++w.found > 1) {
                            why = "[" + r.section.name + "] has more than one record \"" + w.record.typed + "\"";
                            return;
                        }
                        Target named;
                        named.section = r.section;
                        named.text = std::make_shared<SectionText>(
                            SectionText{std::string(text), {Record{*name, start, 0, text.size()}}});
                        resolveTyped(spellings, named, w.rest);
                        if ((why = usable(*w.what, named, edits))) return;
                        edits.push_back({w.what, named.lines.front()});
                    }
                    if (!edits.empty()) {
                        edited = edit(std::string(text), edits);
                        recordPieces.push_back(pieceOf(r.section, std::string(text), edited, *name, edits, text));
                        text = edited;
                    }
                }
                put(text, false);
            });
            if (s.report.failed) return kExitFailed;
        }
        spellings.deferring(false);
        if (spellings.answerPending()) {
            // A spelling taken after all: the paths it answers may name
            // other lines now.
            why.reset();
            ini.reset();
            again = true;
            continue;
        }
        if (why) return refuse(*why);
        for (const RecordEdits& r : recordEdits)
            for (const RecordEdits::Wanted& w : r.wanted)
                if (w.found == 0) return refuse("[" + r.section.name + "] has no record \"" + w.record.typed + "\"");
        pieces.insert(pieces.end(), std::make_move_iterator(recordPieces.begin()),
                      std::make_move_iterator(recordPieces.end()));
    }

    // Each edited piece asked of the import on a workbench: a value it logs
    // is refused; what a later export writes of the result gives the change
    // lines.
    std::vector<PlannedChange> changes;
    for (const Piece& p : pieces) {
        const std::string header = p.section.header() + "\r\n";
        Bench now(s);
        // The tool's own export may hold what its import logs already (a
        // group's address that is no AKA): only entries beyond those of the
        // text as it was are the edit's.
        if (unsigned logged = now.bench.import(header + p.after).logged; logged > 0) {
            Bench was(s);
            if (logged > was.bench.import(header + p.before).logged) {
                std::string paths;
                for (const std::string& e : p.paths) paths += (paths.empty() ? "" : ", ") + e;
                return refuse("the import would refuse " + paths + " (a bad key)");
            }
        }
        SectionText again = exportSection(now.bench.s, p.section);
        std::string_view written = again.text;
        if (p.section.file) {
            written = again.records.empty() ? std::string_view()
                                            : written.substr(again.records[0].begin,
                                                             again.records[0].end - again.records[0].begin);
        } else {
            written.remove_prefix(std::min(written.size(), written.find('\n') + 1));
        }
        PlannedChange where;
        where.file = p.section.fileName();
        where.section = p.section.name;
        where.record = p.record;
        for (const model::ValueChange& v :
             model::compareValues(valuesOf(header, p.before), valuesOf(header, written), model::InOrderOf::Before)) {
            PlannedChange c = where;
            c.key = v.key;
            c.before = v.before;
            c.after = v.after;
            for (const auto& [key, value] : p.typed)
                if (key == v.key && c.after != value) c.written = value;
            changes.push_back(std::move(c));
        }
    }
    if (changes.empty()) {
        s.console.message("SET: every value is as given already; nothing was changed.\n");
        return kExitOk;
    }
    put({}, true);
    // The import reads the file as it stands; it is thrown away afterwards,
    // so it is not made durable first.
    if (!written) {
        s.console.message("SET: could not write " + ini->tempPath() + ". Nothing was changed.\n");
        return kExitFailed;
    }

    // The normal import, on the real files, of exactly the touched sections.
    const engine::ImportResult imported = importDriver(s, ini->tempPath());
    ini.reset();
    if (imported.failed()) return kExitFailed;
    std::string lines;
    for (const PlannedChange& c : changes) lines += changeLine(c) + "\n";
    out.message(s.text.shown(lines));
    return imported.logged > 0 ? kExitLogged : kExitOk;
}

}  // namespace shell
