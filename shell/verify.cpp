#include "shell/verify.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "ini/bytes.hpp"
#include "ini/codecs.hpp"
#include "ini/text.hpp"
#include "platform/paths.hpp"
#include "records/framework.hpp"
#include "setup/block_map.hpp"
#include "engine/catalogue.hpp"
#include "shell/drivers.hpp"
#include "shell/listing.hpp"
#include "engine/workbench.hpp"
#include "shell/verify_probe.hpp"
#include "shell/startup.hpp"

namespace shell {

using namespace engine;
namespace {

using namespace probe;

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

// True when no section owns a byte of the block. A block that holds bytes
// of a section is probed as a whole: the probe tells which of them no key
// carries.
bool ownedByNone(const setup::Block& block) {
    for (std::size_t i = block.first; i <= block.last; ++i)
        if (ownerOf(i)) return false;
    return true;
}

// ---- the files ----

class Comparer {
public:
    Comparer(const setup::RunState& like, platform::FileSystem& original, platform::FileSystem& copy)
        : like_(like), original_(original), copy_(copy) {}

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
        const Listing e0(exportSetup(like_, s0_)), e1(exportSetup(like_, s1_));
        // Each writer's part of the original's export, and which writer
        // writes which entry: most probes need one or two writers only.
        std::vector<Listing> parts;
        std::map<EntryId, std::size_t> writerOf;
        for (std::size_t i = 0; i < setupWriters().size(); ++i) {
            parts.emplace_back(exportSetup(like_, s0_, {i}));
            for (const auto& entry : parts.back().entries()) writerOf[entry.first] = i;
        }
        probe.changesOf = [&](const Bytes& v, const Rows& rows) {
            if (rows.empty()) return changes(e0, exportSetup(like_, v));
            std::vector<Change> out;
            for (std::size_t i : rows)
                for (Change& c : changes(parts[i], exportSetup(like_, v, {i}))) out.push_back(std::move(c));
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
                      return exportSetup(like_, importSetup(like_, s1_, text));
                  }};
        auto newBlock = [](std::size_t i) { return setup::blockAt(i).first == i; };
        forEachRun(s0_, s1_, setup::kSetupSize, newBlock, [&](std::size_t a, std::size_t b) {
            const setup::Block& block = setup::blockAt(a);
            Difference where{.file = name};
            if (ownedByNone(block)) {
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

        const std::size_t size0 = records::recordSize(f, s0_[setup::off::kNumberOfSystems]);
        const std::size_t size1 = records::recordSize(f, s1_[setup::off::kNumberOfSystems]);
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
                    d.push_back(summary(on, false,
                                        (lost.size() == 1 ? "record " : "records ") + numberList(lost) +
                                            (lost.size() == 1 ? " is" : " are") + " not in the copy"));
                }
                if (!unnamed.empty())
                    d.push_back(summary(on, false,
                                        (unnamed.size() == 1 ? "record " : "records ") + numberList(unnamed) +
                                            (unnamed.size() == 1 ? " is not in " : " are not in ") +
                                            platform::namePart(idxPath) +
                                            (unnamed.size() == 1
                                                 ? " and is not exported; an import of the export removes it"
                                                 : " and are not exported; an import of the export removes them")));
                if (!pastEnd.empty())
                    d.push_back(summary(on, true,
                                        (pastEnd.size() == 1 ? "record " + numberList(pastEnd) +
                                                                   " lies wholly or partly past the end of the file; it is "
                                                                   "exported padded with zero bytes"
                                                             : "records " + numberList(pastEnd) +
                                                                   " lie wholly or partly past the end of the file; they are "
                                                                   "exported padded with zero bytes")));
                if (moved)
                    d.push_back(summary(
                        on, true,
                        moved == 1 ? std::string("1 record moves: the new file holds the records in index order")
                                   : std::to_string(moved) + " records move: the new file holds them in index order"));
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
                f.systems.at + records::kSystemEntrySize *
                                  (f.systems.slots ? f.systems.slots : s0_[setup::off::kNumberOfSystems]);
        }
        probe.rowsOf = [](const std::vector<EntryId>&) { return Rows{}; };
        for (auto [i, j] : pairs) {
            const Bytes r0 = slice(orv0, numbers[i] * size0, size0);
            const Bytes r1 = slice(orv1, j * size1, size1);
            const std::size_t n = std::min(size0, size1);
            if (std::equal(r0.begin(), r0.begin() + static_cast<std::ptrdiff_t>(n), r1.begin())) continue;
            const Listing e0(exportRecord(like_, f, s0_, r0)), e1(exportRecord(like_, f, s1_, r1));
            probe.changesOf = [&](const Bytes& v, const Rows&) {
                return changes(e0, exportRecord(like_, f, s0_, v));
            };
            Pair pair{r0, r1, e0, e1, [&](const std::string& text) -> std::optional<std::string> {
                          auto back = importRecord(like_, f, s1_, text);
                          if (!back) return std::nullopt;
                          return exportRecord(like_, f, s1_, *back);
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
            entries.resize(entries.size() + f.entrySize);
            records::makeEntry(f, rec, static_cast<std::uint16_t>(i), entries.data() + entries.size() - f.entrySize);
        }
        const Bytes expected = records::buildIndex(f, entries.data(), entries.size() / f.entrySize,
                                                   s1_[setup::off::kSortByGroups] != 0);
        std::vector<std::size_t> order;
        for (std::size_t at = 0; at + f.entrySize <= expected.size(); at += f.entrySize)
            order.push_back(ini::get16(expected.data() + at + f.entrySize - 2));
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
                Bytes e(f.entrySize);
                records::makeEntry(f, orv1.data() + j * size1, 0, e.data());
                if (!std::equal(e.begin(), e.end() - 2,
                                idx0->begin() + static_cast<std::ptrdiff_t>(i * f.entrySize)))
                    ++rebuilt;
            }
            bool sorted = std::is_sorted(order.begin(), order.end());
            if (moved)
                d.push_back(summary(c.file, true,
                                    counted(moved, "entry names a new record number", "entries name new record numbers") +
                                        ": the data file now holds the records in index order"));
            if (!sorted)
                d.push_back(summary(c.file, true, "the entries are sorted anew in the file's index order"));
            if (leftOut)
                d.push_back(summary(
                    c.file, true,
                    leftOut == 1 ? std::string("1 record is left out of the new index: its key is empty")
                                 : std::to_string(leftOut) + " records are left out of the new index: their key is empty"));
            if (rebuilt)
                d.push_back(summary(c.file, true,
                                    counted(rebuilt, "entry copies", "entries copy") +
                                        " record fields that changed or that the old "
                                        "entry did not match (see the data file)"));
        }
        if (d.empty()) d.push_back(summary(c.file, false, "the bytes differ"));
    }

    const setup::RunState& like_;
    platform::FileSystem& original_;
    platform::FileSystem& copy_;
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
            if (!d.intended || !quiet) s.console.message(s.text.shown(describe(d)) + "\n");
        }
    }
    if (!quiet) {
        s.console.message(notIntended == 0 ? "VERIFY: every difference is one the tool makes on purpose.\n"
                                           : "VERIFY: " +
                                                 counted(notIntended, "difference is", "differences are") +
                                                 " not intended.\n");
    }
    return notIntended == 0 ? kExitOk : kExitLogged;
}

}  // namespace shell
