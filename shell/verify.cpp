#include "shell/verify.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "ini/bytes.hpp"
#include "ini/codecs.hpp"
#include "ini/text.hpp"
#include "platform/paths.hpp"
#include "records/framework.hpp"
#include "setup/block_map.hpp"
#include "shell/catalogue.hpp"
#include "shell/drivers.hpp"
#include "shell/startup.hpp"

namespace shell {
namespace {

using Bytes = std::vector<std::uint8_t>;
using records::RecordFile;

// ---- the INI text as entries ----

// A key line of an exported text: its section, its key as written (numbered
// keys keep their number, "Aka Match 12"), and which line of that key in the
// section it is, for keys that repeat ("Export System", "Extra").
struct EntryId {
    std::string section, key;
    int nth = 0;
    auto operator<=>(const EntryId&) const = default;
};

struct Entry {
    std::size_t line;
    std::string value;
};

class Listing {
public:
    explicit Listing(std::string_view text) {
        std::map<std::pair<std::string, std::string>, int> seen;
        std::string section;
        while (!text.empty()) {
            auto nl = text.find('\n');
            std::string_view l = text.substr(0, nl);
            text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
            if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
            lines_.emplace_back(l);
            while (!l.empty() && l.front() == ' ') l.remove_prefix(1);
            if (l.empty() || l.front() == ';') continue;
            if (l.front() == '[') {
                auto close = l.rfind(']');
                section = std::string(l.substr(1, close == std::string_view::npos ? l.npos : close - 1));
                continue;
            }
            auto eq = l.find('=');
            std::string_view k = l.substr(0, eq);
            while (!k.empty() && k.back() == ' ') k.remove_suffix(1);
            std::string_view v = eq == std::string_view::npos ? std::string_view() : l.substr(eq + 1);
            int nth = seen[{section, std::string(k)}]++;
            EntryId id{section, std::string(k), nth};
            auto it = entries_.emplace(std::move(id), Entry{lines_.size() - 1, std::string(v)}).first;
            lineIds_.resize(lines_.size(), nullptr);
            lineIds_.back() = &it->first;
        }
        lineIds_.resize(lines_.size(), nullptr);
    }

    const Entry* find(const EntryId& id) const {
        auto it = entries_.find(id);
        return it == entries_.end() ? nullptr : &it->second;
    }
    const std::map<EntryId, Entry>& entries() const { return entries_; }
    bool repeats(const EntryId& id) const {
        return id.nth > 0 || entries_.count(EntryId{id.section, id.key, 1}) > 0;
    }

    // The text with the value of one entry replaced.
    std::string with(const EntryId& id, std::string_view value) const {
        const Entry* e = find(id);
        std::string out;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            if (e && i == e->line) {
                out += lines_[i].substr(0, lines_[i].find('=') + 1);
                out += value;
            } else {
                out += lines_[i];
            }
            out += "\r\n";
        }
        return out;
    }

    std::string text() const {
        std::string out;
        for (const std::string& l : lines_) out += l + "\r\n";
        return out;
    }

    // The text with one more line after line `after`.
    std::string inserted(std::size_t after, std::string_view line) const {
        std::string out;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            out += lines_[i];
            out += "\r\n";
            if (i == after) {
                out += line;
                out += "\r\n";
            }
        }
        return out;
    }

    const std::vector<std::string>& lines() const { return lines_; }
    // The entry a line holds; null for headers, comments and empty lines.
    const EntryId* entryAt(std::size_t line) const { return lineIds_[line]; }

private:
    std::vector<std::string> lines_;
    std::map<EntryId, Entry> entries_;
    std::vector<const EntryId*> lineIds_;
};

// The entries whose values differ, or that only one side has.
std::vector<EntryId> differing(const Listing& a, const Listing& b) {
    std::vector<EntryId> out;
    for (const auto& [id, e] : a.entries()) {
        const Entry* o = b.find(id);
        if (!o || o->value != e.value) out.push_back(id);
    }
    for (const auto& [id, e] : b.entries())
        if (!a.find(id)) out.push_back(id);
    return out;
}

std::optional<std::string> valueOf(const Listing& l, const EntryId& id) {
    if (const Entry* e = l.find(id)) return e->value;
    return std::nullopt;
}

// An entry whose value differs in a text from a listing; no value: the text
// has no such line.
struct Change {
    EntryId id;
    std::optional<std::string> value;
};

// What a text says differently from the listing `base`. A probe mostly
// changes a few values and leaves every line where it stood: that is seen
// line by line; anything else is listed in full.
std::vector<Change> changes(const Listing& base, std::string_view text) {
    std::vector<Change> out;
    const auto& lines = base.lines();
    std::size_t i = 0;
    std::string_view rest = text;
    bool aligned = true;
    while (!rest.empty() && aligned) {
        auto nl = rest.find('\n');
        std::string_view l = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        if (i >= lines.size()) {
            aligned = false;
            break;
        }
        const std::string& was = lines[i];
        if (l != was) {
            const EntryId* id = base.entryAt(i);
            auto eq = l.find('=');
            if (!id || eq == std::string_view::npos ||
                l.substr(0, eq) != std::string_view(was).substr(0, was.find('='))) {
                aligned = false;
                break;
            }
            out.push_back({*id, std::string(l.substr(eq + 1))});
        }
        ++i;
    }
    if (aligned && i == lines.size()) return out;
    out.clear();
    Listing other(text);
    for (const EntryId& id : differing(base, other)) out.push_back({id, valueOf(other, id)});
    return out;
}

std::vector<EntryId> idsOf(const std::vector<Change>& c) {
    std::vector<EntryId> ids;
    for (const Change& x : c) ids.push_back(x.id);
    return ids;
}

std::string keyName(const Listing& l, const EntryId& id, bool withSection) {
    std::string n = withSection ? "[" + id.section + "] " + id.key : id.key;
    if (l.repeats(id)) n += " #" + std::to_string(id.nth + 1);
    return n;
}

// ---- values as the report shows them ----

std::string shown(const std::optional<std::string>& v) {
    if (!v) return "(no line)";
    if (v->empty()) return "(empty)";
    return *v;
}

std::string hexOf(const Bytes& b, std::size_t a, std::size_t last) {
    constexpr std::size_t kShown = 12;
    std::string out;
    for (std::size_t i = a; i <= last && i < b.size(); ++i) {
        if (i - a == kShown) {
            out += " ...";
            break;
        }
        char h[4];
        std::snprintf(h, sizeof h, "%s%02X", i == a ? "" : " ", b[i]);
        out += h;
    }
    return out;
}

std::string offsets(std::size_t a, std::size_t b) {
    return a == b ? "offset " + std::to_string(a) : "offset " + std::to_string(a) + "-" + std::to_string(b);
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

bool quotedText(const std::string& v) { return v.size() >= 2 && v.front() == '"' && v.back() == '"'; }

// An integer, or a decimal with digits after the point, as the writers put
// numbers and amounts.
std::optional<double> numberIn(const std::string& v, bool& decimal) {
    std::size_t i = v.size() && v[0] == '-' ? 1 : 0;
    std::size_t digits = 0, point = 0, after = 0;
    for (; i < v.size(); ++i) {
        if (v[i] >= '0' && v[i] <= '9') {
            (point ? after : digits)++;
        } else if (v[i] == '.' && !point) {
            point = 1;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || (point && after == 0)) return std::nullopt;
    decimal = point != 0;
    return std::strtod(v.c_str(), nullptr);
}

std::string numberText(double n, bool decimal) {
    char buf[64];
    if (decimal)
        std::snprintf(buf, sizeof buf, "%.2f", n);
    else
        std::snprintf(buf, sizeof buf, "%.0f", n);
    return buf;
}

// ---- probes: the tool's writers and readers on single records in memory ----

class SilentConsole final : public platform::Console {
public:
    void setTextColour(std::uint8_t) override {}
    void status(std::string_view) override {}
    void message(std::string_view) override {}
};

constexpr std::string_view kProbeDir = "/probe/";

bool isRecordSection(std::string_view what) {
    for (const RecordFile* f : records::recordFiles())
        if (f->section == what) return true;
    return false;
}

// The writers of the setup sections: every writer of the catalogue except
// those of the record files.
const std::vector<SectionWriter>& setupWriters() {
    static const std::vector<SectionWriter> writers = [] {
        std::vector<SectionWriter> w;
        for (const Category& c : categories())
            for (const WriterRow& row : c.writers)
                if (!isRecordSection(row.what)) w.push_back(row.write);
        return w;
    }();
    return writers;
}

// The writers of the category that holds the record file's section.
std::vector<SectionWriter> recordWriters(const RecordFile& f) {
    std::vector<SectionWriter> w;
    for (const Category& c : categories()) {
        bool holds = std::any_of(c.writers.begin(), c.writers.end(),
                                 [&](const WriterRow& row) { return row.section->file == &f; });
        if (!holds) continue;
        for (const WriterRow& row : c.writers) w.push_back(row.write);
    }
    return w;
}

std::size_t recordSizeWith(const RecordFile& f, const Bytes& setupBytes) {
    return f.baseSize + std::size_t{f.perSystem} * setupBytes[setup::off::kNumberOfSystems];
}

// The index entry of a record, as the rebuild makes it.
Bytes entryOf(const RecordFile& f, const std::uint8_t* record, std::uint16_t number) {
    Bytes e(f.entrySize, 0);
    std::size_t pos = 0;
    for (const records::EntryPart& p : f.entry) {
        std::memcpy(e.data() + pos, record + p.from, p.size);
        pos += p.size;
    }
    ini::put16(e.data() + f.entrySize - 2, number);
    return e;
}

// Writers of the setup sections, by their place in setupWriters(); empty:
// all of them (and, for a record file, its one export).
using Rows = std::vector<std::size_t>;

class Lab {
public:
    Lab(setup::Build build, platform::Host host) : build_(build), host_(host) {}

    std::string exportSetup(const Bytes& setupBytes, const Rows& rows = {}) const {
        Room r(*this, setupBytes);
        ini::IniWriter w(nullptr, 0);
        const auto& writers = setupWriters();
        if (rows.empty())
            for (SectionWriter write : writers) write(r.s, w);
        for (std::size_t i : rows) writers[i](r.s, w);
        return w.text();
    }

    Bytes importSetup(const Bytes& setupBytes, const std::string& text) const {
        Room r(*this, setupBytes);
        importText(r, text);
        return Bytes(r.s.setup.bytes.begin(), r.s.setup.bytes.end());
    }

    // The section of one record: NAME.ORV holds the record, NAME.IDX one
    // entry for it.
    std::string exportRecord(const RecordFile& f, const Bytes& setupBytes, const Bytes& record) const {
        Room r(*this, setupBytes);
        r.fs.put(path(f, ".ORV"), record);
        r.fs.put(path(f, ".IDX"), entryOf(f, record.data(), 0));
        ini::IniWriter w(nullptr, 0);
        for (SectionWriter write : recordWriters(f)) write(r.s, w);
        return w.text();
    }

    // The first record that importing text writes to NAME.ORV.
    std::optional<Bytes> importRecord(const RecordFile& f, const Bytes& setupBytes,
                                      const std::string& text) const {
        Room r(*this, setupBytes);
        importText(r, text);
        auto orv = r.fs.contents(path(f, ".ORV"));
        std::size_t size = recordSizeWith(f, setupBytes);
        if (!orv || orv->size() < size) return std::nullopt;
        orv->resize(size);
        return orv;
    }

private:
    // A processor directory in memory with a run of its own.
    struct Room {
        platform::OverlayFs fs;
        SilentConsole console;
        ini::Log log;
        setup::RunState s;
        Room(const Lab& lab, const Bytes& setupBytes)
            : log(fs, std::string(kProbeDir) + "ZUTRA.LOG"), s(fs, console, log) {
            s.dir = kProbeDir;
            s.mode = setup::RunMode::Import;
            s.build = lab.build_;
            s.host = lab.host_;
            std::copy_n(setupBytes.begin(), std::min(setupBytes.size(), setup::kSetupSize),
                        s.setup.bytes.begin());
        }
    };

    static std::string path(const RecordFile& f, std::string_view ext) {
        return std::string(kProbeDir) + std::string(f.name) + std::string(ext);
    }
    static void importText(Room& r, const std::string& text) {
        const std::string ini = std::string(kProbeDir) + "ORVANE.INI";
        r.fs.put(ini, Bytes(text.begin(), text.end()));
        importDriver(r.s, ini);
    }

    setup::Build build_;
    platform::Host host_;
};

// ---- telling a run of differing bytes ----

// What the bytes of one subject (the setup record, or the records of one
// record file) are probed with.
struct Probe {
    std::string file;
    bool setupRecord = false;                    // keys are named with their section
    std::size_t systemsFrom = 0, systemsTo = 0;  // a record file's export-system list
    // The entries whose lines a variant of the original changes, in the
    // original's context; `rows` limits the export to those writers.
    std::function<std::vector<Change>(const Bytes&, const Rows&)> changesOf{};
    // The writers that write these entries; empty: all.
    std::function<Rows(const std::vector<EntryId>&)> rowsOf{};
    // Offsets of bytes after a string's end -> the offset of its length byte,
    // found before: records of one file share their layout.
    std::map<std::size_t, std::size_t> strings{};
};

// One pair of the original's bytes and the copy's, with their exports.
struct Pair {
    const Bytes& r0;
    const Bytes& r1;
    const Listing& e0;
    const Listing& e1;
    // An edited version of the copy's text imported in the copy's context
    // and exported again; nothing when the import wrote nothing.
    std::function<std::optional<std::string>(const std::string&)> roundTrip;
    // Keys already reported for this pair.
    std::set<EntryId> reported{};
    // The original's texts (quotes removed) and the entries that hold them.
    std::map<std::string, std::vector<EntryId>> texts{};

    // The value the import makes of `value` for one entry of the copy.
    std::optional<std::string> reimport(const EntryId& id, const std::string& value) const {
        auto back = roundTrip(e1.with(id, value));
        if (!back) return std::nullopt;
        return valueOf(Listing(*back), id);
    }
};

// The key of a string whose room holds byte a, found by making the length
// byte at p reach a: the line of that key then shows a run of filler bytes
// up to a. The filler, code page 437's small square, stands in no key.
std::optional<EntryId> stringHolding(Probe& probe, const Bytes& r0, std::size_t a, std::size_t p,
                                     const Rows& rows) {
    constexpr char kFiller = '\xFE';
    std::size_t len = a - p;
    if (len > 255) return std::nullopt;
    Bytes v = r0;
    v[p] = static_cast<std::uint8_t>(len);
    std::fill(v.begin() + static_cast<std::ptrdiff_t>(p) + 1, v.begin() + static_cast<std::ptrdiff_t>(a) + 1,
              static_cast<std::uint8_t>(kFiller));
    const std::string run(len, kFiller);
    for (const Change& c : probe.changesOf(v, rows))
        if (c.value && c.value->find(run) != std::string::npos) return c.id;
    return std::nullopt;
}

// A string whose room holds byte a though its text ends before it. Its
// length byte stands where the original holds one of the texts of the
// export: that length and those characters, or more length and a zero byte
// after the characters (which ends the text early). No string has a room
// beyond 128 characters. Found: the key and the offset of the length byte.
std::optional<std::pair<EntryId, std::size_t>> stringAround(Probe& probe, Pair& pair, std::size_t a) {
    const Bytes& r0 = pair.r0;
    if (auto it = probe.strings.find(a); it != probe.strings.end())
        if (auto id = stringHolding(probe, r0, a, it->second, {})) return std::pair{*id, it->second};
    if (pair.texts.empty()) {
        for (const auto& [id, e] : pair.e0.entries()) {
            std::string t = quotedText(e.value) ? e.value.substr(1, e.value.size() - 2) : e.value;
            pair.texts[t].push_back(id);
        }
    }
    constexpr std::size_t kLongestRoom = 128;
    const std::size_t lowest = a > kLongestRoom ? a - kLongestRoom : 0;
    auto idsOfText = [&](std::size_t from, std::size_t len) -> const std::vector<EntryId>* {
        auto it = pair.texts.find(std::string(reinterpret_cast<const char*>(r0.data() + from), len));
        return it == pair.texts.end() ? nullptr : &it->second;
    };
    for (std::size_t p = a; p-- > lowest;) {
        const std::vector<EntryId>* ids = nullptr;
        if (r0[p] < a - p) ids = idsOfText(p + 1, r0[p]);
        if (!ids) {
            auto zero = std::find(r0.begin() + static_cast<std::ptrdiff_t>(p) + 1,
                                  r0.begin() + static_cast<std::ptrdiff_t>(a), 0);
            std::size_t len = static_cast<std::size_t>(zero - r0.begin()) - p - 1;
            if (zero != r0.begin() + static_cast<std::ptrdiff_t>(a) && r0[p] > len)
                ids = idsOfText(p + 1, len);
        }
        if (!ids) continue;
        // Only the writers of the texts found there need to run.
        if (auto id = stringHolding(probe, r0, a, p, probe.rowsOf(*ids))) {
            probe.strings[a] = p;
            return std::pair{*id, p};
        }
    }
    return std::nullopt;
}

struct Verdict {
    bool intended;
    std::string why;
};

// A numbered key without its number, as the import reads it ("Aka Match 12"
// -> "Aka Match"): the lines of one family.
std::string familyOf(std::string_view key) {
    while (!key.empty() && (key.back() == ' ' || (key.back() >= '0' && key.back() <= '9')))
        key.remove_suffix(1);
    return std::string(key);
}

// The lines of one family of a section, in the order of the text.
std::vector<std::pair<std::size_t, const EntryId*>> familyLines(const Listing& l, const std::string& section,
                                                                const std::string& family) {
    std::vector<std::pair<std::size_t, const EntryId*>> out;
    for (const auto& [id, e] : l.entries())
        if (id.section == section && familyOf(id.key) == family) out.emplace_back(e.line, &id);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> familyValues(const Listing& l, const std::string& section,
                                      const std::string& family) {
    std::vector<std::string> out;
    for (auto [line, id] : familyLines(l, section, family)) out.push_back(l.find(*id)->value);
    return out;
}

// Numbered lines that the import packs into the first slots: the lines it
// takes keep their order and move up, only their numbers change; the lines
// it drops are lines it does not take (added to the copy's text once more,
// they change nothing); slots after the packed ones may keep what they held,
// and then show the original's lines of the same numbers. Nothing when the
// family is not packed so.
std::optional<Verdict> packed(const Pair& pair, const EntryId& id) {
    const std::string family = familyOf(id.key);
    if (family == id.key) return std::nullopt;  // not a numbered key
    auto lines0 = familyLines(pair.e0, id.section, family);
    auto lines1 = familyLines(pair.e1, id.section, family);
    auto seq0 = familyValues(pair.e0, id.section, family);
    auto seq1 = familyValues(pair.e1, id.section, family);
    if (lines1.empty()) return std::nullopt;

    // The longest packed part: a subsequence of the original's lines,
    // followed only by lines that the original has as they are.
    auto keptAsTheyWere = [&](std::size_t from) {
        for (std::size_t k = from; k < lines1.size(); ++k) {
            auto was = valueOf(pair.e0, *lines1[k].second);
            if (!was || *was != seq1[k]) return false;
        }
        return true;
    };
    std::optional<std::vector<std::string>> taken;
    for (std::size_t j = seq1.size() + 1; j-- > 0;) {
        if (!keptAsTheyWere(j)) break;
        std::vector<std::size_t> dropped;
        std::size_t m = 0;
        for (std::size_t i = 0; i < seq0.size(); ++i) {
            if (m < j && seq0[i] == seq1[m])
                ++m;
            else
                dropped.push_back(i);
        }
        if (m != j) continue;
        if (!taken) {
            auto base = pair.roundTrip(pair.e1.text());
            if (!base) return std::nullopt;
            taken = familyValues(Listing(*base), id.section, family);
        }
        std::string left;
        for (std::size_t i : dropped) {
            // A line that a kept slot shows again, under its own number, is
            // not left out.
            const std::string& key = lines0[i].second->key;
            bool kept = std::any_of(lines1.begin() + static_cast<std::ptrdiff_t>(j), lines1.end(),
                                    [&](const auto& l) { return l.second->key == key; });
            if (kept) continue;
            std::string line = key + "=" + seq0[i];
            auto back = pair.roundTrip(pair.e1.inserted(lines1.back().first, line));
            if (!back || familyValues(Listing(*back), id.section, family) != *taken) return std::nullopt;
            left += (left.empty() ? "" : ", ") + line;
        }
        std::string why = "packed: the lines the import takes keep their order and move up";
        if (j < seq1.size()) why += "; the slots after them keep what they held";
        if (!left.empty()) why += "; left out, as the import does not take them: " + left;
        return Verdict{true, why};
    }
    return std::nullopt;
}

// A value that the import gave back changed: the intended conversions are
// upper-casing, cutting to the room the import takes, and bringing a number
// to the edge of the range the import keeps.
Verdict classify(const Pair& pair, const EntryId& id, const std::optional<std::string>& v0,
                 const std::optional<std::string>& v1) {
    if (!v0 || !v1) return {false, "the line is not there after the round trip"};
    // Upper-casing is intended only where the import itself upper-cases:
    // the text the export wrote, read again, gives the copy's value.
    if (*v1 == upper(*v0) && pair.reimport(id, *v0) == *v1) return {true, "upper-cased by the import"};
    if (quotedText(*v0) && quotedText(*v1)) {
        std::string t0 = v0->substr(1, v0->size() - 2), t1 = v1->substr(1, v1->size() - 2);
        if (t1.size() < t0.size() && (t0.starts_with(t1) || upper(t0).starts_with(t1)))
            return {true, "cut to the " + std::to_string(t1.size()) + " characters the import takes"};
    }
    bool dec0 = false, dec1 = false;
    auto n0 = numberIn(*v0, dec0);
    auto n1 = numberIn(*v1, dec1);
    if (n0 && n1) {
        const bool decimal = dec0 || dec1;
        const double step = decimal ? 0.01 : 1.0;
        for (double d : {1.0, -1.0}) {
            std::string outward = numberText(*n1 + d * step, decimal);
            std::string inward = numberText(*n1 - d * step, decimal);
            if (pair.reimport(id, outward) == *v1 && pair.reimport(id, inward) == inward)
                return {true, std::string("brought into the range the import takes (") +
                                  (d > 0 ? "at most " : "at least ") + *v1 + ")"};
        }
    }
    if (v0->empty())
        return {true,
                "the stored value names nothing the INI file can show (an address or a reference "
                "to an empty entry), so the export writes no text and the import takes its default"};
    return {false, "the import does not give back the value the export wrote"};
}

// Bytes [a, b] of the original set to the copy's (fill < 0) or to `fill`.
Bytes variant(const Pair& pair, std::size_t a, std::size_t b, int fill) {
    Bytes v = pair.r0;
    for (std::size_t i = a; i <= b; ++i) v[i] = fill < 0 ? pair.r1[i] : static_cast<std::uint8_t>(fill);
    return v;
}

constexpr const char* kCompacted =
    "the export-system list is compacted: empty entries are not written, the others move up";

Difference bytesDifference(const Pair& pair, std::size_t a, std::size_t b, const Difference& where) {
    Difference d = where;
    d.offsets = offsets(a, b);
    d.before = hexOf(pair.r0, a, b);
    d.after = hexOf(pair.r1, a, b);
    return d;
}

// Bytes that no line shows, so nothing of them travels through the INI
// file: whatever the import puts there is its own doing (zero in a rebuilt
// record or a cleared list, a sequence number it counts).
Difference notCarried(const Probe& probe, const Pair& pair, std::size_t a, std::size_t b,
                      const std::optional<EntryId>& string, const Difference& where) {
    Difference d = bytesDifference(pair, a, b, where);
    d.intended = true;
    if (string) {
        d.field = keyName(pair.e0, *string, probe.setupRecord);
        d.why = "bytes after the end of the text, which the INI file does not carry";
    } else if (a >= probe.systemsFrom && b < probe.systemsTo) {
        // Entries left empty at the end of a list that moved up.
        d.field = "Export System";
        d.why = kCompacted;
    } else {
        d.field = "(no key)";
        bool zero = std::all_of(pair.r1.begin() + static_cast<std::ptrdiff_t>(a),
                                pair.r1.begin() + static_cast<std::ptrdiff_t>(b) + 1,
                                [](std::uint8_t c) { return c == 0; });
        d.why = zero ? "no key carries these bytes; the import clears them"
                     : "no key carries these bytes; the import sets them itself";
    }
    return d;
}

// One part of a run whose bytes the same keys show (none: `keys` empty).
void tellPart(Probe& probe, Pair& pair, std::size_t a, std::size_t b, const std::vector<EntryId>& keys,
              const Difference& where, std::vector<Difference>& out) {
    if (keys.empty()) {
        std::optional<EntryId> string;
        if (auto found = stringAround(probe, pair, a)) string = found->first;
        out.push_back(notCarried(probe, pair, a, b, string, where));
        return;
    }
    std::vector<EntryId> changed;
    for (const EntryId& id : keys)
        if (valueOf(pair.e0, id) != valueOf(pair.e1, id)) changed.push_back(id);
    if (changed.empty()) {
        // The INI file says the same of both.
        Difference d = bytesDifference(pair, a, b, where);
        std::set<std::string> names;
        for (const EntryId& id : keys)
            names.insert(probe.setupRecord ? "[" + id.section + "] " + id.key : id.key);
        for (const std::string& n : names) d.field += (d.field.empty() ? "" : ", ") + n;
        d.intended = true;
        d.why = a >= probe.systemsFrom && b < probe.systemsTo
                    ? kCompacted
                    : "the INI text is the same for both: the bytes hold more than the text carries";
        out.push_back(d);
        return;
    }
    // A value that the INI text shows changed: one line per key, however
    // many of its bytes differ.
    for (const EntryId& id : changed) {
        if (!pair.reported.insert(id).second) continue;
        if (auto verdict = packed(pair, id)) {
            // One line for the whole family.
            const std::string family = familyOf(id.key);
            auto seq0 = familyLines(pair.e0, id.section, family);
            auto seq1 = familyLines(pair.e1, id.section, family);
            for (auto [line, fid] : seq0) pair.reported.insert(*fid);
            for (auto [line, fid] : seq1) pair.reported.insert(*fid);
            Difference k = where;
            k.field = probe.setupRecord ? "[" + id.section + "] " + family : family;
            k.before = std::to_string(seq0.size()) + " lines";
            k.after = std::to_string(seq1.size()) + " lines";
            k.intended = verdict->intended;
            k.why = verdict->why;
            out.push_back(k);
            continue;
        }
        Difference k = where;
        k.field = keyName(pair.e0.find(id) ? pair.e0 : pair.e1, id, probe.setupRecord);
        k.before = shown(valueOf(pair.e0, id));
        k.after = shown(valueOf(pair.e1, id));
        Verdict verdict = classify(pair, id, valueOf(pair.e0, id), valueOf(pair.e1, id));
        k.intended = verdict.intended;
        k.why = verdict.why;
        out.push_back(k);
    }
}

// A stretch [a, b] of differing bytes (and the few equal ones between
// them). When the copy's values of the whole stretch write the same text as
// the original's, the stretch is told in the copy's context: a byte is
// shown by the keys whose lines change when it alone takes other values
// there (so the bytes of an export-system entry count as the entry's even
// where the original's entry was empty). Otherwise every byte is set to the
// copy's value on its own, in the original's context. Neighbours that the
// same keys show are told together, and byte-level findings of one kind
// that touch are one line. The writers that show the stretch at all are
// found first, with every writer; the byte-level probes then run those only.
void tellRun(Probe& probe, Pair& pair, std::size_t a, std::size_t b, const Difference& where,
             std::vector<Difference>& out) {
    auto differs = [&](std::size_t i) { return pair.r0[i] != pair.r1[i]; };
    const Bytes copy = variant(pair, a, b, -1);
    // The keys whose lines change when the differing bytes of [x, y] take
    // other values in `context`, whose text is the original's.
    auto showing = [&](const Bytes& context, std::size_t x, std::size_t y, const Rows& rows) {
        for (int fill : {0x00, 0x01, 0x20, 0xFF}) {
            Bytes v = context;
            for (std::size_t i = x; i <= y; ++i)
                if (differs(i)) v[i] = static_cast<std::uint8_t>(fill);
            if (v == context) continue;
            auto keys = idsOf(probe.changesOf(v, rows));
            if (!keys.empty()) return keys;
        }
        return std::vector<EntryId>{};
    };

    std::vector<std::vector<EntryId>> keys(b - a + 1);
    const auto whole = idsOf(probe.changesOf(copy, {}));
    if (whole.empty()) {
        // The tail of a string, told at once when it holds the whole stretch.
        if (auto found = stringAround(probe, pair, a)) {
            if (a == b || stringHolding(probe, pair.r0, b, found->second, probe.rowsOf({found->first}))) {
                out.push_back(notCarried(probe, pair, a, b, found->first, where));
                return;
            }
        }
        auto shownBy = showing(copy, a, b, {});
        if (shownBy.empty()) {
            out.push_back(notCarried(probe, pair, a, b, std::nullopt, where));
            return;
        }
        const Rows scope = probe.rowsOf(shownBy);
        for (std::size_t i = a; i <= b; ++i) {
            if (!differs(i)) continue;
            keys[i - a] = showing(copy, i, i, scope);
            if (keys[i - a].empty() && !scope.empty()) keys[i - a] = showing(copy, i, i, {});
        }
    } else {
        const Rows scope = probe.rowsOf(whole);
        for (std::size_t i = a; i <= b; ++i)
            if (differs(i)) keys[i - a] = idsOf(probe.changesOf(variant(pair, i, i, -1), scope));
        // Bytes whose copy's values write the same text: other values tell
        // which key, if any, shows them; a stretch that no value shows is done
        // at once. What the scope's writers do not show is asked of all.
        for (std::size_t x = a; x <= b;) {
            if (!differs(x) || !keys[x - a].empty()) {
                ++x;
                continue;
            }
            std::size_t y = x;
            while (y < b && differs(y + 1) && keys[y + 1 - a].empty()) ++y;
            auto shownBy = showing(pair.r0, x, y, scope);
            if (shownBy.empty() && !scope.empty()) shownBy = showing(pair.r0, x, y, {});
            if (x == y) {
                keys[x - a] = shownBy;
            } else if (!shownBy.empty()) {
                Rows within = probe.rowsOf(shownBy);
                for (std::size_t i = x; i <= y; ++i) keys[i - a] = showing(pair.r0, i, i, within);
            }
            x = y + 1;
        }
    }

    // Parts: differing bytes in a row (equal ones between them pass) that
    // the same keys show.
    std::vector<Difference> found;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (std::size_t x = a; x <= b;) {
        if (!differs(x)) {
            ++x;
            continue;
        }
        std::size_t y = x, next = x + 1;
        while (next <= b && (!differs(next) || keys[next - a] == keys[x - a])) {
            if (differs(next)) y = next;
            ++next;
        }
        std::size_t before = found.size();
        tellPart(probe, pair, x, y, keys[x - a], where, found);
        for (std::size_t k = before; k < found.size(); ++k) spans.emplace_back(x, y);
        x = y + 1;
    }
    for (std::size_t k = 0; k < found.size(); ++k) {
        Difference& d = found[k];
        if (!d.offsets.empty() && !out.empty() && k > 0 && !found[k - 1].offsets.empty() &&
            out.back().field == d.field && out.back().why == d.why) {
            spans[k].first = spans[k - 1].first;
            Difference& m = out.back();
            m.offsets = offsets(spans[k].first, spans[k].second);
            m.before = hexOf(pair.r0, spans[k].first, spans[k].second);
            m.after = hexOf(pair.r1, spans[k].first, spans[k].second);
            continue;
        }
        out.push_back(d);
    }
}

// The stretches of differing bytes in [0, n): differing bytes with fewer
// than 8 equal ones between them belong together (the bytes of one field
// or one list entry that happen to agree); `split` starts a new stretch
// where it says so (the setup record: at every block of the block map).
template <typename Split>
void forEachRun(const Bytes& x, const Bytes& y, std::size_t n, Split split,
                const std::function<void(std::size_t, std::size_t)>& run) {
    constexpr std::size_t kGap = 8;
    std::size_t i = 0;
    while (i < n) {
        if (x[i] == y[i]) {
            ++i;
            continue;
        }
        std::size_t a = i, last = i;
        for (std::size_t k = i + 1; k < n && k - last <= kGap && !split(k); ++k)
            if (x[k] != y[k]) last = k;
        run(a, last);
        i = last + 1;
    }
}

std::optional<Bytes> readAll(platform::FileSystem& fs, const std::string& path) {
    auto size = fs.size(path);
    if (!size) return std::nullopt;
    return fs.readHead(path, static_cast<std::size_t>(*size));
}

Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
    Bytes out(n, 0);
    if (at < b.size())
        std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at), std::min(n, b.size() - at), out.begin());
    return out;
}

Difference summary(const std::string& file, bool intended, std::string why) {
    Difference d;
    d.file = file;
    d.intended = intended;
    d.why = std::move(why);
    return d;
}

std::string numberList(const std::vector<std::size_t>& n) {
    std::string out;
    for (std::size_t i = 0; i < n.size() && i < 10; ++i) out += (i ? ", " : "") + std::to_string(n[i]);
    if (n.size() > 10) out += ", ...";
    return out;
}

// ---- the files ----

class Comparer {
public:
    Comparer(const setup::RunState& like, platform::FileSystem& original, platform::FileSystem& copy)
        : like_(like), original_(original), copy_(copy), lab_(like.build, like.host) {}

    std::vector<FileComparison> run() {
        std::vector<FileComparison> out;
        const std::string setupPath = platform::processorFile(original_, like_.dir, "SETUP.ORV");
        s0_ = readAll(original_, setupPath).value_or(Bytes());
        s1_ = readAll(copy_, platform::processorFile(copy_, like_.dir, "SETUP.ORV")).value_or(s0_);
        s0_.resize(std::max(s0_.size(), setup::kSetupSize), 0);
        s1_.resize(std::max(s1_.size(), setup::kSetupSize), 0);
        out.push_back(compareSetup(platform::namePart(setupPath)));
        for (const RecordFile* f : records::recordFiles()) compareRecordFile(*f, out);
        return out;
    }

private:
    FileComparison compareSetup(const std::string& name) {
        FileComparison c{.file = name};
        if (s0_ == s1_) return c;
        c.identical = false;
        if (s0_.size() != s1_.size())
            c.differences.push_back(
                summary(name, true,
                        "the bytes after the " + std::to_string(setup::kSetupSize) +
                            " of the setup record are not part of it and are not written"));
        Probe probe{.file = name, .setupRecord = true};
        const Listing e0(lab_.exportSetup(s0_)), e1(lab_.exportSetup(s1_));
        // Each writer's part of the original's export, and which writer
        // writes which entry: most probes need one or two writers only.
        std::vector<Listing> parts;
        std::map<EntryId, std::size_t> writerOf;
        for (std::size_t i = 0; i < setupWriters().size(); ++i) {
            parts.emplace_back(lab_.exportSetup(s0_, {i}));
            for (const auto& entry : parts.back().entries()) writerOf[entry.first] = i;
        }
        probe.changesOf = [&](const Bytes& v, const Rows& rows) {
            if (rows.empty()) return changes(e0, lab_.exportSetup(v));
            std::vector<Change> out;
            for (std::size_t i : rows)
                for (Change& c : changes(parts[i], lab_.exportSetup(v, {i}))) out.push_back(std::move(c));
            return out;
        };
        probe.rowsOf = [&](const std::vector<EntryId>& ids) {
            Rows rows;
            for (const EntryId& id : ids) {
                auto it = writerOf.find(id);
                if (it == writerOf.end()) return Rows{};  // a line the original does not have: ask all
                rows.push_back(it->second);
            }
            std::sort(rows.begin(), rows.end());
            rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
            return rows;
        };
        Pair pair{s0_, s1_, e0, e1, [&](const std::string& text) -> std::optional<std::string> {
                      return lab_.exportSetup(lab_.importSetup(s1_, text));
                  }};
        auto newBlock = [](std::size_t i) { return setup::blockAt(i).first == i; };
        forEachRun(s0_, s1_, setup::kSetupSize, newBlock, [&](std::size_t a, std::size_t b) {
            const setup::Block& block = setup::blockAt(a);
            Difference where{.file = name};
            if (block.owner.empty() || block.owner == "screens") {
                // Passed through, or read by the screens only: no import writes them.
                where.field = "(" + std::string(block.content) + ")";
                where.offsets = offsets(a, b);
                where.before = hexOf(s0_, a, b);
                where.after = hexOf(s1_, a, b);
                where.why = "the tool never changes these bytes";
                c.differences.push_back(where);
                return;
            }
            tellRun(probe, pair, a, b, where, c.differences);
        });
        return c;
    }

    void compareRecordFile(const RecordFile& f, std::vector<FileComparison>& out) {
        const std::string base(f.name);
        const std::string orvPath = platform::processorFile(original_, like_.dir, base + ".ORV");
        const std::string idxPath = platform::processorFile(original_, like_.dir, base + ".IDX");
        auto orv0 = readAll(original_, orvPath);
        auto idx0 = readAll(original_, idxPath);
        auto orv1 = readAll(copy_, platform::processorFile(copy_, like_.dir, base + ".ORV"));
        auto idx1 = readAll(copy_, platform::processorFile(copy_, like_.dir, base + ".IDX"));
        if (!orv0 && !idx0 && !orv1 && !idx1) return;

        const std::size_t size0 = recordSizeWith(f, s0_), size1 = recordSizeWith(f, s1_);
        std::vector<std::size_t> numbers;
        if (idx0)
            for (std::size_t at = 0; at + f.entrySize <= idx0->size(); at += f.entrySize)
                numbers.push_back(ini::get16(idx0->data() + at + f.entrySize - 2));
        const std::size_t count1 = orv1 ? orv1->size() / size1 : 0;
        std::vector<std::size_t> missing;
        const Matches pairs =
            orv0 && orv1 ? match(f, *orv0, *orv1, numbers, size0, size1, count1, missing) : Matches{};

        FileComparison orv{.file = platform::namePart(orvPath)};
        const std::string& on = orv.file;
        if (orv0 != orv1) {
            orv.identical = false;
            auto& d = orv.differences;
            if (!orv1) {
                d.push_back(summary(on, false, "the file is missing after the round trip"));
            } else if (!orv0) {
                bool empty = orv1->empty();
                d.push_back(summary(on, empty,
                                    empty ? "made as an empty file: the export wrote the section "
                                            "without records, and importing it makes empty files"
                                          : "the copy holds records that the original does not"));
            } else {
                if (numbers.size() != count1)
                    d.push_back(summary(on, false,
                                        "the copy holds " + std::to_string(count1) +
                                            " records, the original's index names " +
                                            std::to_string(numbers.size())));
                if (size0 != size1)
                    d.push_back(summary(on, true,
                                        "the record size follows \"Number of systems\": " +
                                            std::to_string(size0) + " bytes, now " + std::to_string(size1)));
                std::set<std::size_t> named(numbers.begin(), numbers.end());
                std::vector<std::size_t> unnamed, pastEnd;
                for (std::size_t n = 0; n * size0 < orv0->size(); ++n)
                    if (!named.count(n)) unnamed.push_back(n);
                for (std::size_t n : named)
                    if ((n + 1) * size0 > orv0->size()) pastEnd.push_back(n);
                std::size_t moved = 0;
                for (auto [i, j] : pairs) moved += numbers[i] != j;
                if (!missing.empty()) {
                    std::vector<std::size_t> lost;
                    for (std::size_t i : missing) lost.push_back(numbers[i]);
                    d.push_back(summary(on, false, "records " + numberList(lost) + " are not in the copy"));
                }
                if (!unnamed.empty())
                    d.push_back(summary(on, true,
                                        "records " + numberList(unnamed) +
                                            " are named by no index entry, so they are not exported"));
                if (!pastEnd.empty())
                    d.push_back(summary(on, true,
                                        "records " + numberList(pastEnd) +
                                            " lie wholly or partly past the end of the file; they are "
                                            "exported padded with zero bytes"));
                if (moved)
                    d.push_back(summary(
                        on, true,
                        std::to_string(moved) + " records move: the new file holds them in index order"));
                compareRecords(f, *orv0, *orv1, numbers, pairs, size0, size1, orv);
                if (d.empty()) d.push_back(summary(on, false, "the bytes differ"));
            }
        }
        out.push_back(std::move(orv));

        FileComparison idx{.file = platform::namePart(idxPath)};
        if (idx0 != idx1) {
            idx.identical = false;
            compareIndex(f, idx0, idx1, orv1.value_or(Bytes()), numbers, pairs, count1, size1, idx);
        }
        out.push_back(std::move(idx));
    }

    // Which record of the copy each entry of the original's index became:
    // the n-th record the import writes is the n-th the export wrote, so the
    // pairs go in step, unless the import left records out (a rejected
    // record); then a record of the copy pairs with the next original of
    // the same key text, and those passed over are missing.
    using Matches =
        std::vector<std::pair<std::size_t, std::size_t>>;  // entry of the original, record of the copy
    Matches match(const RecordFile& f, const Bytes& orv0, const Bytes& orv1,
                  const std::vector<std::size_t>& numbers, std::size_t size0, std::size_t size1,
                  std::size_t count1, std::vector<std::size_t>& missing) {
        Matches m;
        const std::size_t n0 = numbers.size();
        if (count1 >= n0) {
            for (std::size_t i = 0; i < n0; ++i) m.emplace_back(i, i);
            return m;
        }
        constexpr std::size_t kLookAhead = 64;
        auto key0 = [&](std::size_t i) {
            return records::keyText(f, slice(orv0, numbers[i] * size0, size0).data());
        };
        auto key1 = [&](std::size_t j) { return records::keyText(f, slice(orv1, j * size1, size1).data()); };
        std::size_t j = 0;
        for (std::size_t i = 0; i < n0; ++i) {
            if (j >= count1) {
                missing.push_back(i);
                continue;
            }
            const std::string k1 = key1(j);
            bool later = false;
            if (!ini::equalsNoCase(key0(i), k1) && count1 - j < n0 - i)
                for (std::size_t k = i + 1; k < n0 && k <= i + kLookAhead && !later; ++k)
                    later = ini::equalsNoCase(key0(k), k1);
            if (later) {
                missing.push_back(i);
                continue;
            }
            m.emplace_back(i, j++);
        }
        return m;
    }

    void compareRecords(const RecordFile& f, const Bytes& orv0, const Bytes& orv1,
                        const std::vector<std::size_t>& numbers, const Matches& pairs, std::size_t size0,
                        std::size_t size1, FileComparison& c) {
        Probe probe{.file = c.file};
        if (f.systems.at) {
            probe.systemsFrom = f.systems.at;
            probe.systemsTo =
                f.systems.at + 9 * (f.systems.slots ? f.systems.slots : s0_[setup::off::kNumberOfSystems]);
        }
        probe.rowsOf = [](const std::vector<EntryId>&) { return Rows{}; };
        for (auto [i, j] : pairs) {
            const Bytes r0 = slice(orv0, numbers[i] * size0, size0);
            const Bytes r1 = slice(orv1, j * size1, size1);
            const std::size_t n = std::min(size0, size1);
            if (std::equal(r0.begin(), r0.begin() + static_cast<std::ptrdiff_t>(n), r1.begin())) continue;
            const Listing e0(lab_.exportRecord(f, s0_, r0)), e1(lab_.exportRecord(f, s1_, r1));
            probe.changesOf = [&](const Bytes& v, const Rows&) {
                return changes(e0, lab_.exportRecord(f, s0_, v));
            };
            Pair pair{r0, r1, e0, e1, [&](const std::string& text) -> std::optional<std::string> {
                          auto back = lab_.importRecord(f, s1_, text);
                          if (!back) return std::nullopt;
                          return lab_.exportRecord(f, s1_, *back);
                      }};
            Difference where{.file = c.file};
            where.record = "record " + std::to_string(numbers[i]);
            std::string key = records::keyText(f, r0.data());
            if (!key.empty()) where.record += " \"" + key + "\"";
            forEachRun(
                r0, r1, n, [](std::size_t) { return false; },
                [&](std::size_t a, std::size_t b) { tellRun(probe, pair, a, b, where, c.differences); });
        }
    }

    void compareIndex(const RecordFile& f, const std::optional<Bytes>& idx0, const std::optional<Bytes>& idx1,
                      const Bytes& orv1, const std::vector<std::size_t>& numbers, const Matches& pairs,
                      std::size_t count1, std::size_t size1, FileComparison& c) {
        auto& d = c.differences;
        if (!idx1) {
            d.push_back(summary(c.file, false, "the file is missing after the round trip"));
            return;
        }
        // The new index must be the one its data file gives.
        Bytes entries;
        std::vector<bool> out(count1, false);
        for (std::size_t i = 0; i < count1; ++i) {
            const std::uint8_t* rec = orv1.data() + i * size1;
            if (records::leftOut(f, rec)) {
                out[i] = true;
                continue;
            }
            Bytes e = entryOf(f, rec, static_cast<std::uint16_t>(i));
            entries.insert(entries.end(), e.begin(), e.end());
        }
        const std::size_t count = entries.size() / f.entrySize;
        Bytes expected;
        std::vector<std::size_t> order;
        for (std::uint32_t k :
             records::sortEntries(f, entries.data(), count, s1_[setup::off::kSortByGroups] != 0)) {
            const std::uint8_t* e = entries.data() + std::size_t{k} * f.entrySize;
            expected.insert(expected.end(), e, e + f.entrySize);
            order.push_back(ini::get16(e + f.entrySize - 2));
        }
        if (*idx1 != expected)
            d.push_back(summary(c.file, false,
                                "the new index does not list the records of the new data file "
                                "in index order"));
        if (!idx0 || idx0->empty()) {
            if (idx1->empty())
                d.push_back(summary(c.file, true, "made as an empty file, beside an empty data file"));
        } else {
            std::size_t leftOut = 0, rebuilt = 0, moved = 0;
            for (auto [i, j] : pairs) {
                moved += numbers[i] != j;
                if (out[j]) {
                    ++leftOut;
                    continue;
                }
                Bytes e = entryOf(f, orv1.data() + j * size1, 0);
                if (!std::equal(e.begin(), e.end() - 2,
                                idx0->begin() + static_cast<std::ptrdiff_t>(i * f.entrySize)))
                    ++rebuilt;
            }
            bool sorted = std::is_sorted(order.begin(), order.end());
            if (moved)
                d.push_back(summary(c.file, true,
                                    std::to_string(moved) +
                                        " entries name new record numbers: the data file now holds "
                                        "the records in index order"));
            if (!sorted)
                d.push_back(summary(c.file, true, "the entries are sorted anew in the file's index order"));
            if (leftOut)
                d.push_back(summary(
                    c.file, true,
                    std::to_string(leftOut) + " records are left out of the new index: their key is empty"));
            if (rebuilt)
                d.push_back(summary(c.file, true,
                                    std::to_string(rebuilt) +
                                        " entries copy record fields that changed or that the old "
                                        "entry did not match (see the data file)"));
        }
        if (d.empty()) d.push_back(summary(c.file, false, "the bytes differ"));
    }

    const setup::RunState& like_;
    platform::FileSystem& original_;
    platform::FileSystem& copy_;
    Lab lab_;
    Bytes s0_, s1_;
};

}  // namespace

std::string describe(const Difference& d) {
    std::string t = d.file;
    if (!d.record.empty()) t += " " + d.record;
    if (!d.field.empty()) t += " " + d.field;
    if (!d.offsets.empty()) t += " (" + d.offsets + ")";
    t += ": ";
    if (!d.before.empty() || !d.after.empty()) t += d.before + " -> " + d.after + ": ";
    t += d.intended ? "intended, " : "NOT intended, ";
    t += d.why;
    return t;
}

std::vector<FileComparison> compareRoundTrip(const setup::RunState& like, platform::FileSystem& original,
                                             platform::FileSystem& copy) {
    return Comparer(like, original, copy).run();
}

int verifyRoundTrip(setup::RunState& s, platform::OverlayFs& layer, platform::FileSystem& real, LogEcho& echo,
                    bool quiet) {
    const std::string iniPath = s.path("ORVANE.INI");
    if (!exportDriver(s, kAllCategories, iniPath)) return kExitFailed;

    // A run of its own imports the text, as a later IMPORT: would.
    setup::RunState imp(layer, s.console, s.log);
    imp.mode = setup::RunMode::Import;
    imp.keyWidth = s.keyWidth;
    imp.dir = s.dir;
    imp.build = s.build;
    imp.host = s.host;
    imp.setup = s.setup;
    imp.areaHead = s.areaHead;
    const unsigned before = s.log.entries();
    echo.setPrefix("Import of the exported text: ");
    importDriver(imp, iniPath, [&](const ini::IniReader* r) { echo.watch(r); });
    echo.setPrefix({});
    if (imp.failed) return kExitFailed;
    const unsigned logged = s.log.entries() - before;

    unsigned notIntended = logged;
    auto cmp = compareRoundTrip(s, real, layer);
    for (const FileComparison& c : cmp) {
        if (c.identical) {
            if (!quiet) s.console.message(c.file + ": identical\n");
            continue;
        }
        for (const Difference& d : c.differences) {
            if (!d.intended) ++notIntended;
            if (!d.intended || !quiet) s.console.message(describe(d) + "\n");
        }
    }
    if (!quiet) {
        s.console.message(notIntended == 0 ? "VERIFY: every difference is one the tool makes on purpose.\n"
                                           : "VERIFY: " + std::to_string(notIntended) +
                                                 " differences are not intended.\n");
    }
    return notIntended == 0 ? kExitOk : kExitLogged;
}

}  // namespace shell
