#include "engine/verify_probe.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "ini/bytes.hpp"
#include "ini/fields.hpp"
#include "ini/text.hpp"
#include "engine/convert.hpp"

namespace engine::probe {

namespace {
const std::string kProbeDir = "/probe/";
}

std::string exportSetup(const setup::RunState& like, const Bytes& setupBytes, const Rows& rows) {
    Workbench bench(like, setupBytes, Sees::Nothing, nullptr, kProbeDir);
    const auto& writers = setupWriters();
    if (rows.empty()) return bench.exportText(writers);
    std::vector<SectionWriter> some;
    for (std::size_t i : rows) some.push_back(writers[i]);
    return bench.exportText(some);
}

Bytes importSetup(const setup::RunState& like, const Bytes& setupBytes, const std::string& text) {
    Workbench bench(like, setupBytes, Sees::Nothing, nullptr, kProbeDir);
    bench.import(text);
    return bench.setupBytes();
}

std::string exportRecord(const setup::RunState& like, const RecordFile& f, const Bytes& setupBytes,
                         const Bytes& record) {
    Workbench bench(like, setupBytes, Sees::Nothing, nullptr, kProbeDir);
    bench.holdRecords(f, record, 1);
    return bench.exportText(recordWriters(f));
}

std::optional<Bytes> importRecord(const setup::RunState& like, const RecordFile& f, const Bytes& setupBytes,
                                  const std::string& text) {
    Workbench bench(like, setupBytes, Sees::Nothing, nullptr, kProbeDir);
    bench.import(text);
    return bench.firstRecord(f);
}

// What a text says differently from the listing `base`. A probe mostly
// changes a few values and leaves every line where it stood: that is seen
// line by line; anything else is listed in full.
std::vector<Change> changes(const Listing& base, std::string_view text) {
    std::vector<Change> out;
    const auto& lines = base.lines();
    std::size_t i = 0;
    std::string_view rest = text;
    bool aligned = true;
    std::string changed;  // the lines that differ, read as the import reads them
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
            if (!id || eq == std::string_view::npos || l.front() == ';' || l.front() == '[' ||
                keyAsWritten(l) != keyAsWritten(was)) {
                aligned = false;
                break;
            }
            out.push_back({*id, std::nullopt});
            changed += l;
            changed += "\r\n";
        }
        ++i;
    }
    if (aligned && i == lines.size()) {
        std::vector<std::string> values = valuesOf(changed);
        if (values.size() == out.size()) {
            for (std::size_t k = 0; k < out.size(); ++k) out[k].value = std::move(values[k]);
            return out;
        }
    }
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

namespace {

// ---- the INI text as entries ----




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




// ---- telling a run of differing bytes ----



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
// beyond ini::kLongestStringRoom characters. Found: the key and the offset
// of the length byte.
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
    constexpr std::size_t kLongestRoom = ini::kLongestStringRoom;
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
    tellValues(probe, pair, changed, where, out);
}

}  // namespace

// A value that the INI text shows changed: one line per key, however many
// of its bytes differ.
void tellValues(Probe& probe, Pair& pair, const std::vector<EntryId>& changed, const Difference& where,
                std::vector<Difference>& out) {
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
            k.before = counted(seq0.size(), "line", "lines");
            k.after = counted(seq1.size(), "line", "lines");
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

}  // namespace engine::probe
