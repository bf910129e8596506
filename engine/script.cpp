#include "engine/script.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "engine/convert.hpp"
#include "engine/workbench.hpp"
#include "ini/reader.hpp"
#include "ini/codecs.hpp"
#include "ini/text.hpp"
#include "ini/warnings.hpp"
#include "ini/writer.hpp"
#include "platform/fs.hpp"
#include "platform/paths.hpp"

namespace engine::script {

// ---- paths ----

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

std::string pathPart(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '=') out += '\\';
        out += c;
    }
    return out;
}

std::string pathKey(const model::Line& l) {
    return l.readNumber.empty() ? l.readKey : l.readKey + " " + l.readNumber;
}

TypedName::TypedName(std::string t) : typed(std::move(t)), cp437(platform::utf8ToCp437(typed)) {
    if (cp437 && *cp437 == typed) cp437.reset();
}

bool nameMatches(const model::Record& r, const TypedName& t) {
    if (ini::equalsNoCase(r.name, t.typed) || ini::equalsNoCase(r.start, t.typed)) return true;
    return t.cp437 && (ini::equalsNoCase(r.name, *t.cp437) || ini::equalsNoCase(r.start, *t.cp437));
}

namespace {

// The records of a name among those that may be it: the ones named so
// exactly, else, since names of one letter case to the processor (tags,
// masks) are found in any other as well, those named so in another case;
// a name typed in UTF-8 also as its code page 437 form.
template <class T, class RecordOf>
std::vector<T> named(const std::vector<T>& candidates, const TypedName& t, RecordOf recordOf) {
    for (const std::string* name : {&t.typed, t.cp437 ? &*t.cp437 : nullptr}) {
        if (!name) continue;
        std::vector<T> out;
        for (const T& c : candidates)
            if (recordOf(c).start == *name || recordOf(c).name == *name) out.push_back(c);
        if (out.empty())
            for (const T& c : candidates)
                if (ini::equalsNoCase(recordOf(c).start, *name) || ini::equalsNoCase(recordOf(c).name, *name))
                    out.push_back(c);
        if (!out.empty()) return out;
    }
    return {};
}

// The names an export looks for while it lives (see RunState::recordsNamed).
struct LookingFor {
    setup::RunState& s;
    LookingFor(setup::RunState& state, const std::vector<TypedName>& names) : s(state) {
        s.recordsNamed.clear();
        for (const TypedName& n : names) {
            s.recordsNamed.push_back(n.typed);
            if (n.cp437) s.recordsNamed.push_back(*n.cp437);
        }
    }
    ~LookingFor() { s.recordsNamed.clear(); }
    LookingFor(const LookingFor&) = delete;
    LookingFor& operator=(const LookingFor&) = delete;
};

// Exports a record section through `take`, record by record.
void streamRecords(setup::RunState& s, const Place& sec, const model::RecordPieces::Take& take) {
    model::RecordPieces pieces(*sec.file, take);
    ini::IniWriter out(&pieces, s.keyWidth);
    pieces.of(out);
    out.keepMarks();
    sec.section->exportTo(s, out);
    out.flush();
    pieces.finish();
}

}  // namespace

// The BBS file area blocks are written for the reader only: no import
// reads them.
SetupText exportSetupSections(setup::RunState& s) {
    ini::IniWriter w(nullptr, s.keyWidth);
    for (const Category& c : categories())
        for (const setup::Section* d : c.sections)
            if (!d->file && !d->exportOnly) d->exportTo(s, w);
    return std::make_shared<const model::Model>(w.takeText());
}

void readSection(setup::RunState& s, const Place& sec, const std::function<void(const Unit&)>& take,
                 const std::vector<TypedName>* only, SetupText* setup) {
    if (!sec.file) {
        SetupText own;
        SetupText& all = setup ? *setup : own;
        if (!all) all = exportSetupSections(s);
        if (const model::Section* found = all->section(sec.name))
            take(Unit{*all, *found, nullptr, std::string::npos});
        return;
    }
    std::optional<LookingFor> looking;
    if (only) looking.emplace(s, *only);
    streamRecords(s, sec,
                  {.head =
                       [&](std::string_view text) {
                           const model::Model m{std::string(text)};
                           if (!m.sections().empty()) take(Unit{m, m.sections().front(), nullptr, std::string::npos});
                       },
                   .record = [&](const model::Model& m, std::size_t mark) {
                       if (m.sections().empty() || m.sections().front().records.empty()) return;
                       const model::Section& section = m.sections().front();
                       const model::Record& r = section.records.front();
                       if (only && std::none_of(only->begin(), only->end(),
                                                [&](const TypedName& t) { return nameMatches(r, t); }))
                           return;
                       take(Unit{m, section, &r, mark});
                   },
                   .block = {}});
}

// ---- keys ----

namespace {

// A key as typed on the command line, split as the import splits a line.
struct TypedKey {
    std::string key, number;
};
TypedKey splitKey(std::string_view key) {
    const std::string line = std::string(key) + "=\r\n";
    auto in = platform::openMemory(line);
    ini::IniReader r(*in, nullptr);
    r.next();
    if (r.atEnd() || r.atHeader()) return {};
    return {std::string(r.key()), std::string(r.keyNumber())};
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

// The place PLAN: gives a key that repeats: "Extra (2 of 4)" is 2 of 4.
struct Nth {
    std::string key;
    std::size_t nth = 0, of = 0;
};
std::optional<Nth> nthOf(std::string_view key) {
    if (!key.ends_with(")")) return std::nullopt;
    const std::size_t open = key.rfind(" (");
    if (open == std::string_view::npos) return std::nullopt;
    std::string_view inner = key.substr(open + 2, key.size() - open - 3);
    const std::size_t of = inner.find(" of ");
    if (of == std::string_view::npos) return std::nullopt;
    auto number = [](std::string_view t) -> std::size_t {
        if (t.empty() || t.size() > 6 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return 0;
        return static_cast<std::size_t>(std::stoul(std::string(t)));
    };
    Nth n{std::string(key.substr(0, open)), number(inner.substr(0, of)), number(inner.substr(of + 4))};
    if (n.nth == 0 || n.of < 2 || n.nth > n.of) return std::nullopt;
    return n;
}

// The processor directory on a workbench, with the setup record of the run
// and its FILEAREA.ORV but no record file: a section imported there shows
// what the import makes of its text without touching a file. `setup`: for
// a setup section, with SETUP.ORV as the run's and the sizes of the real
// record files, so that a new "Number of systems" that does not fit the
// records of a file the import does not rebuild is refused there as it is
// by the real import.
struct Bench {
    Workbench bench;
    explicit Bench(const setup::RunState& like, bool setup = false)
        : bench(like, Workbench::Bytes(like.setup.bytes.begin(), like.setup.bytes.end()),
                setup ? Sees::RecordSizes : Sees::AreaFile, nullptr, like.dir) {
        bench.s.keyWidth = like.keyWidth;
        if (setup) bench.fs.put(bench.path("SETUP.ORV"), bench.setupBytes());
    }
};

// Whether the import takes a line "typed=value" in the section (after the
// start line of a record, for a record section) without logging it: a key
// spelt in another letter case than the export writes it is the same key
// where the section ignores letter case, and a bad key where it does not.
bool importTakes(const setup::RunState& s, const Place& sec, std::string_view recordStart, std::string_view typed,
                 std::string_view value) {
    std::string text = sec.header() + "\r\n";
    if (!recordStart.empty()) text += std::string(recordStart) + "\r\n";
    text += std::string(typed) + "=" + std::string(value) + "\r\n";
    Bench p(s);
    return p.bench.import(text).logged == 0;
}

// The answers of importTakes, asked once each.
class Spellings {
public:
    explicit Spellings(const setup::RunState& s) : s_(s) {}
    bool taken(const Place& sec, std::string_view recordStart, std::string_view typed, std::string_view value) {
        std::string id = sec.name + "\n" + std::string(recordStart) + "\n" + std::string(typed) + "\n" +
                         std::string(value);
        if (auto it = known_.find(id); it != known_.end()) return it->second;
        return known_[id] = importTakes(s_, sec, recordStart, typed, value);
    }

private:
    const setup::RunState& s_;
    std::map<std::string, bool> known_;
};

// The first line of a record's block: its record-start line.
std::string_view startLine(const model::Model& m, const model::Record& r) {
    if (r.lines.empty()) return {};
    return m.slice(r.lines.front().begin, r.lines.front().end);
}

// The key lines of one unit that `key` names.
std::vector<const model::Line*> linesNamed(Spellings& spellings, const Place& sec, const model::Model& m,
                                           const std::vector<model::Line>& lines, const model::Record* record,
                                           std::string_view key) {
    std::vector<const model::Line*> out;
    const TypedKey want = splitKey(key);
    if (want.key.empty()) return out;
    std::optional<bool> spellingTaken;
    for (const model::Line& k : lines) {
        if (!sameNumber(k.readNumber, want.number)) continue;
        if (k.readKey != want.key) {
            if (!ini::equalsNoCase(k.readKey, want.key)) continue;
            if (!spellingTaken)
                spellingTaken = spellings.taken(sec, record ? startLine(m, *record) : std::string_view(), key,
                                                m.value(k));
            if (!*spellingTaken) continue;
        }
        out.push_back(&k);
    }
    return out;
}

// The lines `key` names in a unit; "Extra (2 of 4)" the second of four.
std::vector<const model::Line*> keyLines(Spellings& spellings, const Place& sec, const model::Model& m,
                                         const std::vector<model::Line>& lines, const model::Record* record,
                                         std::string_view key) {
    std::vector<const model::Line*> out = linesNamed(spellings, sec, m, lines, record, key);
    if (!out.empty()) return out;
    if (auto n = nthOf(key)) {
        std::vector<const model::Line*> all = linesNamed(spellings, sec, m, lines, record, n->key);
        if (all.size() == n->of) out.push_back(all[n->nth - 1]);
    }
    return out;
}

// Resolves a key in a hit; with the key as typed, else (UTF-8 text with
// characters of code page 437: the tree of "\xC3\xC4Switches") as those
// characters, which is how the file holds them. The key that found it.
std::optional<std::string> resolveKey(Spellings& spellings, const Place& sec, Hit& h,
                                      const std::vector<model::Line>& lines, const std::string& key) {
    h.lines = keyLines(spellings, sec, *h.model, lines, h.record, key);
    if (!h.lines.empty()) return key;
    auto cp437 = platform::utf8ToCp437(key);
    if (!cp437 || *cp437 == key) return std::nullopt;
    h.lines = keyLines(spellings, sec, *h.model, lines, h.record, *cp437);
    if (!h.lines.empty()) return *cp437;
    return std::nullopt;
}

// A copy of a unit of its own, and the record in it.
Hit hitOf(const Unit& u) {
    auto m = std::make_shared<const model::Model>(u.model);
    Hit h;
    h.model = m;
    if (u.record) h.record = &m->sections().front().records.front();
    return h;
}

// The records a typed name finds among the record section's units.
std::vector<Hit> recordsFound(setup::RunState& s, const Place& sec, const TypedName& name) {
    std::vector<Hit> candidates;
    const std::vector<TypedName> only{name};
    readSection(s, sec, [&](const Unit& u) {
        if (u.record) candidates.push_back(hitOf(u));
    }, &only);
    return named(candidates, name, [](const Hit& h) -> const model::Record& { return *h.record; });
}

}  // namespace

Target find(setup::RunState& s, std::string_view path) {
    Target t;
    std::string_view rest;
    auto sec = sectionOf(path, rest);
    if (!sec) {
        t.error = std::string("\"").append(path).append("\" begins with no section that an import reads");
        return t;
    }
    t.section = *sec;
    const std::string where = "[" + sec->name + "]";
    if (rest.empty()) {
        t.wholeSection = true;
        return t;
    }
    Spellings spellings(s);
    if (sec->file) {
        std::string_view keyPart = rest;
        t.recordName = takePart(keyPart);
        t.hits = recordsFound(s, *sec, TypedName(t.recordName));
        if (t.hits.empty()) {
            t.error = where + " has no record \"" + t.recordName + "\"";
            return t;
        }
        if (keyPart.empty()) {
            t.wholeRecord = true;
            return t;
        }
        rest = keyPart;
    } else {
        SetupText all = exportSetupSections(s);
        const model::Section* found = all->section(sec->name);
        if (!found) {
            t.error = where + " has no key \"" + std::string(rest) + "\"";
            return t;
        }
        Hit h;
        h.model = all;
        t.hits.push_back(h);
    }
    t.key = std::string(rest);
    if (splitKey(rest).key.empty()) {
        t.error = "\"" + t.key + "\" is no key";
        t.hits.clear();
        return t;
    }
    bool any = false;
    for (Hit& h : t.hits) {
        const std::vector<model::Line>& lines = h.record ? h.record->lines : h.model->section(sec->name)->lines;
        any = resolveKey(spellings, *sec, h, lines, t.key).has_value() || any;
    }
    if (!any) {
        t.error = where + (sec->file ? " record \"" + t.recordName + "\"" : std::string()) + " has no key \"" +
                  t.key + "\"";
        t.hits.clear();
    }
    return t;
}

std::vector<ini::ValueWarning> sharedRecordStarts(setup::RunState& s, const std::string& iniPath) {
    std::vector<ini::ValueWarning> out;
    auto in = s.fs.openRead(iniPath);
    if (!in) return out;
    ini::IniReader r(*in, nullptr);
    std::vector<std::string> seen;  // the sections read, in one letter case
    const records::RecordFile* f = nullptr;
    std::string section;
    // Each record-start value once, in one letter case, with its line; no
    // more than an index can hold.
    std::map<std::string, std::uint32_t> first;
    for (r.next(); !r.atEnd(); r.next()) {
        if (r.atHeader()) {
            std::string_view line = r.line();
            const std::size_t close = line.rfind(']');
            section = std::string(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
            std::string name = section;
            for (char& c : name)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            const bool again = std::find(seen.begin(), seen.end(), name) != seen.end();
            seen.push_back(std::move(name));
            f = again ? nullptr : model::recordFileOf(section);
            first.clear();
            continue;
        }
        if (!f || !model::startsRecord(*f, r)) continue;
        std::string_view v = r.value();
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        std::string key(v);
        for (char& c : key)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (auto it = first.find(key); it != first.end()) {
            std::string_view line = r.line();
            std::string_view written = line.substr(0, std::min(line.find('='), line.size()));
            while (!written.empty() && written.back() == ' ') written.remove_suffix(1);
            // Appends, not a prepend to a temporary: GCC 12 at -O3 wrongly
            // reports an overlapping copy (-Wrestrict) for the prepend.
            std::string t = "\"";
            t += written;
            t += '=';
            t += ini::shownValue(r.value(), r.value().size());
            t += "\" starts a record of [";
            t += section;
            t += "] as line ";
            t += std::to_string(it->second);
            t += " does: no path of GET:, SET: or LIST: tells the two apart";
            out.push_back({r.lineNumber(), std::move(t)});
        } else if (first.size() < records::kMaxRecords) {
            first.emplace(std::move(key), r.lineNumber());
        }
    }
    return out;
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

// One value to be given in a unit: a line's value replaced, or (line null)
// a line the export leaves out put in, with the key that names it.
struct Edit {
    const Assignment* what;
    const model::Line* line;
    std::string key;
    std::uint32_t at = 0;  // its line in the edited unit, after the header line (line 1)
    bool warned = false;   // the import would not store its value as typed
};

// A unit with edits: a setup section, or a record with its number in the
// data file.
struct Piece {
    Place section;
    Hit hit;
    std::size_t number = std::string::npos;
    std::size_t mark = 0;  // its place among the records the export wrote
    std::vector<Edit> edits;
    std::string before, after;  // the unit's text without the header line: as exported, edited
    std::vector<std::uint8_t> stored;  // a record: what the import on a workbench made of `after`
    // A record whose own text the import logs already: written as edited,
    // as in an edited INI file, so that the import logs what it always did.
    bool asTyped = false;
    std::vector<PlannedChange> changes;

    const model::Section& modelSection() const {
        return hit.record ? hit.model->sections().front() : *hit.model->section(section.name);
    }
    const std::vector<model::Line>& lines() const { return hit.record ? hit.record->lines : modelSection().lines; }
    std::size_t begin() const { return hit.record ? hit.record->begin : modelSection().bodyBegin; }
    std::size_t end() const { return hit.record ? hit.record->end : modelSection().end; }
    std::string paths() const {
        std::string t;
        for (const Edit& e : edits) t += (t.empty() ? "" : ", ") + e.what->path + "=" + e.what->value;
        return t;
    }
};

// The unit's text with its edits made: values replaced, left-out lines put
// after its last key line; notes the line of each edit.
std::string editedText(Piece& p) {
    const model::Model& m = *p.hit.model;
    const std::size_t from = p.begin();
    std::string text(m.slice(from, p.end()));
    std::size_t insertAt = 0;
    if (!p.lines().empty()) {
        const std::size_t eol = m.text().find('\n', p.lines().back().end);
        insertAt = (eol == std::string::npos ? m.text().size() : eol + 1) - from;
    }
    struct Op {
        std::size_t at, len;
        std::string put;
    };
    std::vector<Op> ops;
    std::string inserted;
    // Lines are counted in the text as it was: the edits replace values
    // within their lines, and the lines put in come after all of them.
    auto lineAt = [&](std::size_t at) {
        return static_cast<std::uint32_t>(2 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    };
    std::uint32_t put = 0;
    for (Edit& e : p.edits) {
        if (e.line) {
            ops.push_back({e.line->value - from, e.line->end - e.line->value, e.what->value});
            e.at = lineAt(e.line->begin - from);
        } else {
            inserted += e.key + "=" + e.what->value + "\r\n";
            e.at = lineAt(std::min(insertAt, text.size())) + put++;
        }
    }
    if (!inserted.empty()) ops.push_back({std::min(insertAt, text.size()), 0, inserted});
    std::sort(ops.begin(), ops.end(), [](const Op& a, const Op& b) { return a.at > b.at; });
    for (const Op& o : ops) text.replace(o.at, o.len, o.put);
    return text;
}

// The key of a line as the change lines name it: as written, without the
// padding of the key column.
model::Values valuesIn(const std::string& header, std::string_view body) {
    const model::Model m(header + std::string(body));
    if (m.sections().empty()) return {};
    const model::Section& sec = m.sections().front();
    model::Values v = model::valuesOf(m, sec.lines);
    for (const model::Record& r : sec.records) {
        model::Values more = model::valuesOf(m, r.lines);
        v.insert(v.end(), more.begin(), more.end());
    }
    return v;
}

// Whether a unit's text has a line of that key.
bool hasKey(const std::string& header, std::string_view body, std::string_view key) {
    const TypedKey want = splitKey(key);
    const model::Model m(header + std::string(body));
    if (m.sections().empty()) return false;
    auto is = [&](const model::Line& l) {
        return ini::equalsNoCase(l.readKey, want.key) && sameNumber(l.readNumber, want.number);
    };
    const model::Section& sec = m.sections().front();
    if (std::any_of(sec.lines.begin(), sec.lines.end(), is)) return true;
    return std::any_of(sec.records.begin(), sec.records.end(),
                       [&](const model::Record& r) { return std::any_of(r.lines.begin(), r.lines.end(), is); });
}

// A line put in that a later export does not write: the import took the
// key and did nothing with it ("Origin 99" of twenty origin lines).
std::optional<std::string> unknownKey(const Piece& p, std::string_view written, const std::string& where) {
    for (const Edit& e : p.edits)
        if (!e.line && !hasKey(p.section.header() + "\r\n", written, e.key))
            return where + " has no key \"" + e.key + "\"";
    return std::nullopt;
}

std::vector<PlannedChange> changesOf(const Piece& p, std::string_view written) {
    const std::string header = p.section.header() + "\r\n";
    std::vector<PlannedChange> out;
    for (const model::ValueChange& v :
         model::compareValues(valuesIn(header, p.before), valuesIn(header, written), model::InOrderOf::Before)) {
        PlannedChange c;
        c.file = p.section.fileName();
        c.section = p.section.name;
        if (p.hit.record) c.record = p.hit.record->name;
        c.key = v.key;
        c.before = v.before;
        c.after = v.after;
        // The value as given, where the import stores another (FORCE).
        for (const Edit& e : p.edits) {
            const std::string key = e.line ? e.line->key : e.key;
            if (e.warned && key == v.written) c.written = ini::shownValue(e.what->value, e.what->value.size());
        }
        out.push_back(std::move(c));
    }
    return out;
}

std::string folded(std::string_view t) {
    std::string f(t);
    for (char& c : f)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return f;
}

// The numbers of the records an export writes, in the order of the
// writer's marks.
class Numbers final : public setup::RecordTap {
public:
    const std::uint8_t* writing(std::size_t number, const std::uint8_t* record) override {
        numbers.push_back(number);
        return record;
    }
    std::vector<std::size_t> numbers;
};

// Writes the records a workbench import made in place of those of these
// numbers; notes which marks they were written at.
class Swap final : public setup::RecordTap {
public:
    // by: the new bytes of a record, by its number; null: it is written as
    // it is, and only noted.
    explicit Swap(std::map<std::size_t, const std::vector<std::uint8_t>*> by) : by_(std::move(by)) {}
    const std::uint8_t* writing(std::size_t number, const std::uint8_t* record) override {
        const std::size_t call = calls_++;
        auto it = by_.find(number);
        if (it == by_.end()) return record;
        at[call] = number;
        return it->second ? it->second->data() : record;
    }
    std::map<std::size_t, std::size_t> at;  // mark -> the record number of an edited record written there

private:
    std::map<std::size_t, const std::vector<std::uint8_t>*> by_;
    std::size_t calls_ = 0;
};

// The record of that number as the data file holds it.
std::optional<std::vector<std::uint8_t>> recordBytes(setup::RunState& s, const records::RecordFile& f,
                                                      std::size_t number) {
    auto in = s.fs.openRead(s.path(std::string(f.name) + ".ORV"));
    if (!in) return std::nullopt;
    const std::size_t size = records::recordSize(f, s);
    std::vector<std::uint8_t> bytes(size);
    const long got = in->readAt(static_cast<std::uint64_t>(number) * size, bytes.data(), size);
    if (got < 0) return std::nullopt;
    // A record past the end of the data file is read as zero bytes, as the
    // export reads it.
    std::fill(bytes.begin() + std::min<long>(got, static_cast<long>(size)), bytes.end(), 0);
    return bytes;
}

}  // namespace

SetResult setValues(setup::RunState& s, const std::vector<std::string>& assignments, bool force) {
    SetResult res;
    auto refuse = [&](std::string why) {
        res.outcome = SetResult::Outcome::Refused;
        res.refusal = std::move(why);
        return res;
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

    // The line an assignment names in its unit, checked: a key that stands
    // once and is given once; a key the export leaves out (the section takes
    // it, empty) is put in.
    auto name = [&](Piece& p, const Assignment& a, const std::string& key, const std::string& where)
        -> std::optional<std::string> {
        if (key.empty()) return a.path + " names no key";
        if (splitKey(key).key.empty()) return "\"" + key + "\" is no key";
        Hit h = p.hit;
        auto found = resolveKey(spellings, p.section, h, p.lines(), key);
        Edit e{&a, nullptr, key};
        if (found) {
            if (h.lines.size() > 1)
                return a.path + " is " + std::to_string(h.lines.size()) + " lines; SET: changes a key that stands once";
            e.line = h.lines.front();
        } else {
            const std::string_view start = p.hit.record ? startLine(*p.hit.model, *p.hit.record) : std::string_view();
            if (nthOf(key) || !spellings.taken(p.section, start, key, "")) return where + " has no key \"" + key + "\"";
        }
        for (const Edit& other : p.edits) {
            if (e.line ? other.line == e.line : !other.line && ini::equalsNoCase(other.key, e.key))
                return a.path + " is given twice";
        }
        p.edits.push_back(std::move(e));
        return std::nullopt;
    };

    std::vector<Piece> pieces;
    SetupText setupText;
    struct RecordWanted {
        const Assignment* what;
        TypedName record;
        std::string key;
    };
    std::vector<std::pair<Place, std::vector<RecordWanted>>> recordSections;
    for (const Assignment& a : wanted) {
        std::string_view rest;
        auto sec = sectionOf(a.path, rest);
        if (!sec) return refuse("\"" + a.path + "\" begins with no section that an import reads");
        if (sec->file) {
            std::string_view keyPart = rest;
            std::string record = takePart(keyPart);
            if (keyPart.empty()) return refuse(a.path + " names no key");
            auto it = std::find_if(recordSections.begin(), recordSections.end(),
                                   [&](const auto& r) { return r.first.row == sec->row; });
            if (it == recordSections.end()) it = recordSections.insert(recordSections.end(), {*sec, {}});
            it->second.push_back({&a, TypedName(record), std::string(keyPart)});
            continue;
        }
        auto it = std::find_if(pieces.begin(), pieces.end(), [&](const Piece& p) { return p.section.row == sec->row; });
        if (it == pieces.end()) {
            if (!setupText) setupText = exportSetupSections(s);
            if (!setupText->section(sec->name)) return refuse("[" + sec->name + "] has no key \"" + std::string(rest) + "\"");
            Piece p;
            p.section = *sec;
            p.hit.model = setupText;
            it = pieces.insert(pieces.end(), std::move(p));
        }
        if (auto why = name(*it, a, std::string(rest), "[" + sec->name + "]")) return refuse(*why);
    }
    const std::size_t setupPieces = pieces.size();

    // Each record section is read once for the records its paths name,
    // through the sorted index where it has one.
    for (auto& [sec, list] : recordSections) {
        std::vector<TypedName> names;
        for (const RecordWanted& w : list) names.push_back(w.record);
        std::vector<std::pair<Hit, std::size_t>> candidates;  // with the place it was written at
        Numbers numbers;
        s.recordTap = &numbers;
        readSection(s, sec, [&](const Unit& u) {
            if (u.record) candidates.emplace_back(hitOf(u), u.written);
        }, &names);
        s.recordTap = nullptr;
        if (s.report.failed) {
            res.outcome = SetResult::Outcome::Failed;
            return res;
        }
        const std::string where = "[" + sec.name + "]";
        const std::size_t first = pieces.size();
        for (const RecordWanted& w : list) {
            auto found = named(candidates, w.record,
                               [](const std::pair<Hit, std::size_t>& c) -> const model::Record& { return *c.first.record; });
            if (found.empty()) return refuse(where + " has no record \"" + w.record.typed + "\"");
            if (found.size() > 1) return refuse(where + " has more than one record \"" + w.record.typed + "\"");
            const auto& [hit, mark] = found.front();
            if (mark >= numbers.numbers.size()) return refuse(where + " has no record \"" + w.record.typed + "\"");
            const std::size_t number = numbers.numbers[mark];
            auto it = std::find_if(pieces.begin() + static_cast<std::ptrdiff_t>(first), pieces.end(),
                                   [&](const Piece& p) { return p.number == number; });
            if (it == pieces.end()) {
                Piece p;
                p.section = sec;
                p.hit = hit;
                p.number = number;
                p.mark = mark;
                it = pieces.insert(pieces.end(), std::move(p));
            }
            if (auto why = name(*it, *w.what, w.key, where + " record \"" + w.record.typed + "\"")) return refuse(*why);
        }
        // The changes of one file are told in its order.
        std::stable_sort(pieces.begin() + static_cast<std::ptrdiff_t>(first), pieces.end(),
                         [](const Piece& a, const Piece& b) { return a.mark < b.mark; });
    }

    // Each edited unit asked of the import on a workbench: a value it logs
    // is refused. A setup section is exported again from there for the
    // change lines; a record's new bytes are kept, to be written in its
    // place when its section is written for the real import.
    bool changing = false;
    for (Piece& p : pieces) {
        const std::string header = p.section.header() + "\r\n";
        p.before = std::string(p.hit.model->slice(p.begin(), p.end()));
        p.after = editedText(p);
        Bench now(s, !p.section.file);
        // The tool's own export may hold what its import logs already (a
        // node's way of sending its bill that the processor does not know):
        // only entries beyond those of the text as it was are the edit's.
        if (const unsigned logged = now.bench.import(header + p.after).logged; logged > 0) {
            Bench was(s, !p.section.file);
            if (logged > was.bench.import(header + p.before).logged)
                return refuse("the import would refuse " + p.paths() + " (a bad key)");
            p.asTyped = p.section.file != nullptr;
        }
        // A value the import would not store as typed is stored only when
        // asked for (FORCE); the warnings are about the lines given.
        std::vector<std::string> warned;
        std::string paths;
        for (const ini::ValueWarning& w : now.bench.log.warnings().inFileOrder()) {
            for (Edit& e : p.edits) {
                if (e.at != w.line) continue;
                if (!e.warned) paths += (paths.empty() ? "" : ", ") + e.what->path + "=" + e.what->value;
                e.warned = true;
                warned.push_back("warning: " + w.text);
            }
        }
        if (!warned.empty() && !force) {
            res.warnings = std::move(warned);
            return refuse("the import would not store " + paths + " as typed (FORCE stores what it would)");
        }
        if (!p.section.file) {
            SetupText again = exportSetupSections(now.bench.s);
            const model::Section* sec = again->section(p.section.name);
            const std::string_view written = sec ? again->slice(sec->bodyBegin, sec->end) : std::string_view();
            if (auto why = unknownKey(p, written, "[" + p.section.name + "]")) return refuse(*why);
            p.changes = changesOf(p, written);
            changing = changing || !p.changes.empty();
            continue;
        }
        // A record the import leaves out (its first key empty) is in no
        // index entry: the edit would remove it.
        const records::RecordFile& f = *p.section.file;
        auto index = now.bench.fs.contents(now.bench.path(std::string(f.name) + ".IDX"));
        auto stored = now.bench.firstRecord(f);
        if (!stored || !index || index->size() < f.entrySize)
            return refuse("the import would remove the record of " + p.paths() +
                          "; records are added and removed by editing the INI file");
        p.stored = std::move(*stored);
        if (p.asTyped) {
            // What a later export writes of it, from the workbench.
            std::string again;
            readSection(now.bench.s, p.section, [&](const Unit& u) {
                if (u.record) again = std::string(u.model.slice(u.record->begin, u.record->end));
            });
            if (auto why = unknownKey(p, again, "[" + p.section.name + "] record \"" + p.hit.record->name + "\""))
                return refuse(*why);
            p.changes = changesOf(p, again);
            changing = changing || !p.changes.empty();
            continue;
        }
        auto was = recordBytes(s, *p.section.file, p.number);
        changing = changing || !was || *was != p.stored;
    }
    if (!changing) {
        res.outcome = SetResult::Outcome::AsGiven;
        return res;
    }

    // The text the import reads: a file of its own beside the processor's
    // files, removed again at the end (it is never committed). The record
    // sections are written to it as the export hands them on, each edited
    // record written from the bytes its import on the workbench made, so
    // that what a later export writes of it is in the text already.
    std::unique_ptr<platform::OutFile> ini = s.fs.createScratch(s.dir + "ORVANE.INI");
    if (!ini) return refuse("could not create a file in " + s.dir);
    bool written = true;
    std::string pending;
    auto put = [&](std::string_view text, bool last) {
        pending += text;
        // Handed to the file in large pieces, not record by record.
        if (pending.size() >= (std::size_t{1} << 20) || last) {
            written = ini->write(pending.data(), pending.size()) && written;
            pending.clear();
        }
    };
    for (std::size_t i = 0; i < setupPieces; ++i) {
        const Piece& p = pieces[i];
        const model::Section& sec = p.modelSection();
        put(p.hit.model->slice(sec.begin, sec.bodyBegin), false);
        put(p.after, false);
    }
    for (std::size_t i = setupPieces; i < pieces.size();) {
        const Place sec = pieces[i].section;
        std::size_t end = i;
        std::map<std::size_t, const std::vector<std::uint8_t>*> by;
        bool startEdited = false;
        for (; end < pieces.size() && pieces[end].section.row == sec.row; ++end) {
            by[pieces[end].number] = pieces[end].asTyped ? nullptr : &pieces[end].stored;
            for (const Edit& e : pieces[end].edits)
                startEdited = startEdited || e.line == &pieces[end].lines().front();
        }
        Swap swap(by);
        std::map<std::size_t, std::string> after;  // record number -> its block as written now
        std::map<std::size_t, std::string> newStart;
        std::unordered_set<std::string> others;  // the other records' start values, in one letter case
        s.recordTap = &swap;
        streamRecords(s, sec,
                      {.head = [&](std::string_view text) { put(text, false); },
                       .record = {},
                       .block = [&](std::string_view block, std::size_t mark) {
                           auto it = swap.at.find(mark);
                           if (it != swap.at.end()) {
                               auto p = std::find_if(pieces.begin() + static_cast<std::ptrdiff_t>(i),
                                                     pieces.begin() + static_cast<std::ptrdiff_t>(end),
                                                     [&](const Piece& q) { return q.number == it->second; });
                               if (p->asTyped) block = p->after;
                               after[it->second] = std::string(block);
                               newStart[it->second] = model::startOf(block);
                           } else if (startEdited) {
                               others.insert(folded(model::startOf(block)));
                           }
                           put(block, false);
                       }});
        s.recordTap = nullptr;
        if (s.report.failed) {
            res.outcome = SetResult::Outcome::Failed;
            return res;
        }
        for (std::size_t j = i; j < end; ++j) {
            Piece& p = pieces[j];
            auto it = after.find(p.number);
            if (it == after.end())
                return refuse("[" + sec.name + "] has no record \"" + p.hit.record->name + "\" any more");
            if (!p.asTyped) {
                if (auto why = unknownKey(p, it->second, "[" + sec.name + "] record \"" + p.hit.record->name + "\""))
                    return refuse(*why);
                p.changes = changesOf(p, it->second);
            }
            // Two records of one record-start value cannot be told apart by
            // a path: GET:, SET: and LIST: would reach neither again.
            const std::string start = newStart.count(p.number) ? newStart[p.number] : std::string();
            const bool another = others.count(folded(start)) > 0 ||
                                 std::any_of(newStart.begin(), newStart.end(), [&](const auto& n) {
                                     return n.first != p.number && folded(n.second) == folded(start);
                                 });
            if (startEdited && folded(start) != folded(p.hit.record->start) && another)
                return refuse("[" + sec.name + "] has a record \"" + start + "\" already; " + p.paths() +
                              " would make two that no path tells apart");
        }
        i = end;
    }
    for (const Piece& p : pieces) res.changes.insert(res.changes.end(), p.changes.begin(), p.changes.end());
    if (res.changes.empty()) {
        res.outcome = SetResult::Outcome::AsGiven;
        return res;
    }
    put({}, true);
    // The import reads the file as it stands; it is thrown away afterwards,
    // so it is not made durable first.
    if (!written) return refuse("could not write " + ini->tempPath());

    // The normal import, on the real files, of exactly the touched sections.
    const ImportResult imported = importDriver(s, ini->tempPath());
    ini.reset();
    if (imported.failed()) {
        res.outcome = SetResult::Outcome::Failed;
        return res;
    }
    res.outcome = SetResult::Outcome::Imported;
    res.logged = imported.logged > 0;
    return res;
}

}  // namespace engine::script
