#include "engine/plan.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "ini/bytes.hpp"
#include "ini/encoding.hpp"
#include "ini/info_header.hpp"
#include "ini/reader.hpp"
#include "ini/text.hpp"
#include "platform/paths.hpp"
#include "records/framework.hpp"
#include "records/sections.hpp"
#include "engine/catalogue.hpp"
#include "engine/model.hpp"
#include "engine/workbench.hpp"
#include "engine/record_side.hpp"

namespace engine {

std::size_t Plan::values() const {
    return static_cast<std::size_t>(std::count_if(changes.begin(), changes.end(), [](const PlannedChange& c) {
        return c.what == PlannedChange::What::Value;
    }));
}

std::size_t Plan::records() const { return changes.size() - values(); }

std::size_t Plan::changedFiles() const {
    return static_cast<std::size_t>(std::count_if(files.begin(), files.end(), [](const PlannedFile& f) {
        return f.state == PlannedFile::State::Changed;
    }));
}

namespace {

using Bytes = std::vector<std::uint8_t>;
using records::RecordFile;

// ---- reading the two sides ----

std::optional<Bytes> readAll(platform::FileSystem& fs, const std::string& path) {
    auto size = fs.size(path);
    if (!size) return std::nullopt;
    return fs.readHead(path, static_cast<std::size_t>(*size));
}

// The key text by which records pair, in any letter case.
std::string pairingKey(const RecordFile& f, const Bytes& record) {
    std::string k = records::keyText(f, record.data());
    for (char& c : k) c = static_cast<char>(ini::asciiUpper(c));
    return k;
}

// ---- the export of records, split into records ----

const std::string kRoomDir = "/plan/";

// The key lines of each record of the section of f exported with `count`
// records (back to back, record size each) in NAME.ORV and an index naming
// them in that order. The workbench lies over `base`, so that what the
// writers read besides (FILEAREA.ORV) is the directory's own. Empty when
// the export does not give one record per record.
std::vector<model::Values> exportRecords(const setup::RunState& like, platform::FileSystem& base,
                                         const RecordFile& f, const Bytes& setupBytes, const Bytes& recs,
                                         std::size_t count) {
    Workbench bench(like, setupBytes, Sees::Everything, &base, kRoomDir);
    bench.holdRecords(f, recs, count);
    const SectionWriter writers[] = {SectionWriter{sectionOf(f)}};
    const model::Model m(bench.exportText(writers));
    std::vector<model::Values> out;
    const model::Section* sec = m.section(f.section);
    if (!sec || sec->records.size() != count) return out;
    for (const model::Record& r : sec->records) out.push_back(model::valuesOf(m, r.lines));
    return out;
}

// ---- the comparison ----

// Where a change line stands in the INI file the import read, to find the
// text given there: the section, the record (its place among the records
// the import wrote) and the line's key and occurrence.
struct Wanted {
    std::size_t change;
    std::string section;
    std::optional<std::size_t> record;  // nullopt: a setup section
    std::string startKey, startValue;   // the record's first line as the export writes it
    std::string key;
    int nth;
};

class Planner {
public:
    Planner(const setup::RunState& like, platform::FileSystem& original, platform::FileSystem& changed,
            std::span<const ini::ValueWarning> warned)
        : like_(like), original_(original), changed_(changed), warned_(warned) {}

    Plan run(const std::string& iniPath) {
        const std::string setupPath = platform::processorFile(original_, like_.dir, "SETUP.ORV");
        s0_ = readAll(original_, setupPath).value_or(Bytes());
        s1_ = readAll(changed_, platform::processorFile(changed_, like_.dir, "SETUP.ORV")).value_or(s0_);
        const bool setupSame = s0_ == s1_;
        s0_.resize(std::max(s0_.size(), setup::kSetupSize), 0);
        s1_.resize(std::max(s1_.size(), setup::kSetupSize), 0);
        compareSetup(platform::namePart(setupPath), setupSame);
        for (const RecordFile* f : records::recordFiles()) compareRecordFile(*f);
        if (!iniPath.empty()) readIni(iniPath);
        return std::move(plan_);
    }

private:
    void compareSetup(const std::string& name, bool same) {
        PlannedFile file{.file = name};
        if (!same) {
            file.state = PlannedFile::State::Changed;
            const model::Model m0(exportSetup(s0_)), m1(exportSetup(s1_));
            // Section by section; the changes in the order of the lines
            // that show them (the new text's, else the old one's).
            struct Found {
                std::size_t line;
                std::string section;
                model::ValueChange v;
            };
            std::vector<Found> found;
            static const std::vector<model::Line> kNone;
            std::set<std::string> names;
            for (const model::Model* m : {&m1, &m0})
                for (const model::Section& sec : m->sections()) names.insert(sec.name);
            for (const std::string& name : names) {
                const model::Section* a = m0.section(name);
                const model::Section* b = m1.section(name);
                const auto& la = a ? a->lines : kNone;
                const auto& lb = b ? b->lines : kNone;
                for (model::ValueChange& v :
                     model::compareValues(model::valuesOf(m0, la), model::valuesOf(m1, lb), model::InOrderOf::After)) {
                    const std::size_t line =
                        v.afterAt != std::string::npos ? lb[v.afterAt].number - 1 : la[v.beforeAt].number - 1;
                    found.push_back({line, name, std::move(v)});
                }
            }
            std::sort(found.begin(), found.end(), [](const Found& x, const Found& y) {
                return std::tie(x.line, x.section, x.v.written, x.v.nth) <
                       std::tie(y.line, y.section, y.v.written, y.v.nth);
            });
            for (const Found& f : found) {
                PlannedChange c{.file = name, .section = f.section};
                c.key = f.v.key;
                c.before = f.v.before;
                c.after = f.v.after;
                wanted_.push_back({plan_.changes.size(), f.section, std::nullopt, {}, {}, f.v.written, f.v.nth});
                plan_.changes.push_back(std::move(c));
            }
            if (found.empty()) file.unreached = 1;
        }
        plan_.files.push_back(file);
    }

    std::string exportSetup(const Bytes& setupBytes) {
        Workbench bench(like_, setupBytes, Sees::Everything, &original_, kRoomDir);
        return bench.exportText(setupWriters());
    }

    void compareRecordFile(const RecordFile& f) {
        const std::size_t size0 = records::recordSize(f, s0_[setup::off::kNumberOfSystems]);
        const std::size_t size1 = records::recordSize(f, s1_[setup::off::kNumberOfSystems]);
        RecordSide old(original_, like_.dir, f, size0), now(changed_, like_.dir, f, size1);
        if (!old.present() && !now.present()) return;
        PlannedFile file{.file = platform::namePart(old.present() ? old.orvPath() : now.orvPath())};
        if (sameFile(original_, old.orvPath(), changed_, now.orvPath()) &&
            sameFile(original_, old.idxPath(), changed_, now.idxPath())) {
            plan_.files.push_back(file);
            return;
        }
        file.state = PlannedFile::State::Changed;
        file.created = !old.present();

        // Pairs by the key text, the n-th record of a key with the n-th.
        std::unordered_map<std::string, std::deque<std::size_t>> byKey;
        for (std::size_t j = 0; j < now.count(); ++j) byKey[pairingKey(f, now.record(j))].push_back(j);
        std::vector<bool> paired(now.count(), false);
        std::vector<std::pair<std::size_t, std::size_t>> differ;
        std::vector<std::size_t> removed;
        for (std::size_t i = 0; i < old.count(); ++i) {
            const Bytes& r0 = old.record(i);
            auto it = byKey.find(pairingKey(f, r0));
            if (it == byKey.end() || it->second.empty()) {
                removed.push_back(i);
                continue;
            }
            const std::size_t j = it->second.front();
            it->second.pop_front();
            paired[j] = true;
            if (size0 == size1 && r0 == now.record(j)) {
                if (old.number(i) != now.number(j)) ++file.moved;
                continue;
            }
            differ.emplace_back(i, j);
        }

        const std::size_t changesBefore = plan_.changes.size();
        tellRecords(f, file, old, now, differ);
        auto recordChange = [&](PlannedChange::What what, RecordSide& side, std::size_t i) {
            PlannedChange c{.what = what, .file = file.file, .section = std::string(f.section)};
            c.record = records::keyText(f, side.record(i).data());
            plan_.changes.push_back(std::move(c));
        };
        for (std::size_t i : removed) recordChange(PlannedChange::What::Removed, old, i);
        // Records the export could not show (no index entry names them) are
        // gone from the rebuilt file too.
        const records::Unindexed lost = records::unindexedRecords(original_, old.orvPath(), old.idxPath(), f, size0);
        for (std::uint32_t n : lost.numbers) {
            PlannedChange c{.what = PlannedChange::What::Removed, .file = file.file, .section = std::string(f.section)};
            c.record = records::keyText(f, old.numbered(n).data());
            if (c.record.empty()) c.record = "record " + std::to_string(n);
            c.why = "not in " + platform::namePart(old.idxPath());
            plan_.changes.push_back(std::move(c));
        }
        file.unindexedBeyond = lost.beyond;
        for (std::size_t j = 0; j < now.count(); ++j)
            if (!paired[j]) recordChange(PlannedChange::What::Added, now, j);
        // The index alone changed (entries that did not match their
        // records): no key reaches that either.
        if (plan_.changes.size() == changesBefore && file.moved == 0 && file.unreached == 0 && !file.created)
            file.unreached = 1;
        plan_.files.push_back(file);
    }

    // The pairs whose bytes differ, told by their exports, some at a time.
    void tellRecords(const RecordFile& f, PlannedFile& file, RecordSide& old, RecordSide& now,
                     const std::vector<std::pair<std::size_t, std::size_t>>& pairs) {
        constexpr std::size_t kBatch = 512;
        for (std::size_t from = 0; from < pairs.size(); from += kBatch) {
            const std::size_t n = std::min(kBatch, pairs.size() - from);
            Bytes r0, r1;
            r0.reserve(n * old.size());
            r1.reserve(n * now.size());
            for (std::size_t k = from; k < from + n; ++k) {
                const Bytes& a = old.record(pairs[k].first);
                r0.insert(r0.end(), a.begin(), a.end());
                const Bytes& b = now.record(pairs[k].second);
                r1.insert(r1.end(), b.begin(), b.end());
            }
            auto t0 = exportRecords(like_, original_, f, s0_, r0, n);
            auto t1 = exportRecords(like_, changed_, f, s1_, r1, n);
            if (t0.size() != n || t1.size() != n) {
                // One record at a time, then.
                t0.clear();
                t1.clear();
                for (std::size_t k = 0; k < n; ++k) {
                    Bytes a(r0.begin() + static_cast<std::ptrdiff_t>(k * old.size()),
                            r0.begin() + static_cast<std::ptrdiff_t>((k + 1) * old.size()));
                    Bytes b(r1.begin() + static_cast<std::ptrdiff_t>(k * now.size()),
                            r1.begin() + static_cast<std::ptrdiff_t>((k + 1) * now.size()));
                    auto x = exportRecords(like_, original_, f, s0_, a, 1);
                    auto y = exportRecords(like_, changed_, f, s1_, b, 1);
                    t0.push_back(x.empty() ? model::Values{} : std::move(x.front()));
                    t1.push_back(y.empty() ? model::Values{} : std::move(y.front()));
                }
            }
            for (std::size_t k = 0; k < n; ++k) {
                const auto [i, j] = pairs[from + k];
                const std::string label = records::keyText(
                    f, r0.data() + k * old.size());
                if (!tellRecord(f, file.file, label, now.number(j), t0[k], t1[k])) {
                    ++file.unreached;
                    if (old.number(i) != now.number(j)) ++file.moved;
                }
            }
        }
    }

    // False when the two texts are the same.
    bool tellRecord(const RecordFile& f, const std::string& fileName, const std::string& label,
                    std::size_t newNumber, const model::Values& a, const model::Values& b) {
        // The new record's lines in order, then the lines only the old one had.
        const auto changes = model::compareValues(a, b, model::InOrderOf::After);
        const std::string startKey = b.empty() ? std::string() : b.front().first;
        const std::string startValue = b.empty() ? std::string() : b.front().second;
        for (const model::ValueChange& v : changes) {
            PlannedChange c{.file = fileName, .section = std::string(f.section), .record = label};
            c.key = v.key;
            c.before = v.before;
            c.after = v.after;
            wanted_.push_back({plan_.changes.size(), std::string(f.section), newNumber, startKey, startValue,
                               v.written, v.nth});
            plan_.changes.push_back(std::move(c));
        }
        return !changes.empty();
    }

    // One pass over the INI file: the sections the import does not read,
    // and the text given for each changed line.
    void readIni(const std::string& iniPath) {
        auto opened = changed_.openRead(iniPath);
        if (!opened) return;
        // As the import reads it: a UTF-8 file in code page 437.
        ini::IniInput input = ini::openIniInput(std::move(opened), platform::namePart(iniPath));
        if (!input.file) return;
        ini::IniReader r(*input.file, nullptr);

        std::map<std::string, const ImportRow*> known;  // header in upper case
        for (const ImportRow& row : importSearches()) known.emplace(upper(ini::headerText(row.name, row.variant)), &row);
        std::set<std::string> seen;
        // What to look for, by section, then by record (setup sections: none).
        std::map<std::string, std::map<std::optional<std::size_t>, std::vector<const Wanted*>>> wanted;
        for (const Wanted& w : wanted_) wanted[upper(ini::headerText(w.section, ini::Variant::Plain))][w.record].push_back(&w);
        // Record sections: the key their records start with.
        std::map<std::string, std::string> startKeys;
        for (const Wanted& w : wanted_)
            if (w.record) startKeys[upper(ini::headerText(w.section, ini::Variant::Plain))] = normalKey(w.startKey);

        std::optional<std::size_t> fileAreas;  // the first [File area ...] section among plan_.ignored
        // One section per BBS file area, "[File area    12]".
        std::string fileAreaHeader = ini::headerText(records::kFileAreasSection.name, ini::Variant::Plain);
        fileAreaHeader.back() = ' ';  // "[File area " and the number
        fileAreaHeader = upper(std::move(fileAreaHeader));
        const std::map<std::optional<std::size_t>, std::vector<const Wanted*>>* here = nullptr;
        bool recordSection = false;
        std::string startKey;
        std::optional<std::size_t> record;  // the place of the current record among those written
        std::string typedStart;             // the value its record-start line gives, in upper case
        std::map<std::string, int> nth;     // occurrences of each key in the current record or section
        std::size_t mistakes = 0;           // Repeated and Unknown sections named so far
        for (r.next(); !r.atEnd(); r.next()) {
            if (r.atHeader()) {
                const std::string header(r.line());
                const std::string h = upper(header);
                here = nullptr;
                if (known.count(h) && seen.insert(h).second) {
                    auto it = wanted.find(h);
                    if (it != wanted.end()) here = &it->second;
                    auto start = startKeys.find(h);
                    recordSection = start != startKeys.end();
                    startKey = recordSection ? start->second : std::string();
                    record.reset();
                    nth.clear();
                } else if (h == upper(std::string(ini::kInfoHeader))) {
                    plan_.ignored.push_back({header, r.lineNumber(), IgnoredSection::Why::Info});
                } else if (h.starts_with(fileAreaHeader)) {
                    if (fileAreas) {
                        ++plan_.ignored[*fileAreas].more;
                    } else {
                        fileAreas = plan_.ignored.size();
                        plan_.ignored.push_back({header, r.lineNumber(), IgnoredSection::Why::FileArea});
                    }
                } else if (mistakes == Plan::kNamedIgnored) {
                    ++plan_.ignoredBeyond;
                } else {
                    ++mistakes;
                    plan_.ignored.push_back({header, r.lineNumber(),
                                             known.count(h) ? IgnoredSection::Why::Repeated
                                                            : IgnoredSection::Why::Unknown});
                }
                continue;
            }
            if (!here) continue;
            const std::string key = normalKey(ini::keyAsWritten(r.line()));
            if (recordSection) {
                if (key == startKey) {
                    record = record ? *record + 1 : 0;
                    typedStart = upper(std::string(unquoted(r.value())));
                    nth.clear();
                }
            }
            auto unit = here->find(recordSection ? record : std::nullopt);
            if (unit == here->end()) {
                ++nth[key];
                continue;
            }
            const int n = nth[key]++;
            for (const Wanted* w : unit->second) {
                if (normalKey(w->key) != key || w->nth != n) continue;
                // A record the import did not write puts the others out of
                // step with the lines: their texts are not named then.
                if (w->record && typedStart != upper(std::string(unquoted(w->startValue)))) continue;
                // What the line gave, when the import did not store it as
                // typed: the same decision as the line's warning.
                PlannedChange& c = plan_.changes[w->change];
                if (c.after && warnedAt(r.lineNumber())) c.written = ini::shownValue(r.value(), r.value().size() + r.passedOver());
            }
        }
    }

    bool warnedAt(std::uint32_t line) const {
        auto it = std::lower_bound(warned_.begin(), warned_.end(), line,
                                   [](const ini::ValueWarning& w, std::uint32_t l) { return w.line < l; });
        return it != warned_.end() && it->line == line;
    }

    static std::string upper(std::string s) {
        for (char& c : s) c = static_cast<char>(ini::asciiUpper(c));
        return s;
    }
    // Keys compared as the import compares them: in any letter case, and
    // spaces do not count ("Aka Match  12" is "Aka Match 12").
    static std::string normalKey(std::string_view k) {
        std::string out;
        for (char c : k)
            if (c != ' ') out += static_cast<char>(ini::asciiUpper(c));
        return out;
    }
    static std::string_view unquoted(std::string_view v) {
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
        return v;
    }

    const setup::RunState& like_;
    platform::FileSystem& original_;
    platform::FileSystem& changed_;
    std::span<const ini::ValueWarning> warned_;
    Bytes s0_, s1_;
    Plan plan_;
    std::vector<Wanted> wanted_;
};


}  // namespace

Plan computePlan(const setup::RunState& like, platform::FileSystem& original, platform::FileSystem& changed,
                 const std::string& iniPath, std::span<const ini::ValueWarning> warned) {
    return Planner(like, original, changed, warned).run(iniPath);
}

}  // namespace engine
