/*
 * Compares one directory as two file systems hold it and hands the findings to a DifferenceSink,
 * file by file, between a begin and an end. Comparer loads both setup records first, because
 * record sizes and the in-memory exports depend on them. For a record file it pairs the original's
 * index entries with the copy's records, compares the pairs in batches, and then checks the copy's
 * index against one built from the copy's own records. Differing stretches go to tellRun, which
 * names them through the callbacks in Probe and Pair. Per-file state lives in members that are
 * reset for each record file, so the order of steps within a file matters.
 */
#include "engine/verify.hpp"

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
#include "engine/listing.hpp"
#include "engine/workbench.hpp"
#include "engine/record_side.hpp"
#include "engine/verify_probe.hpp"

namespace engine {

namespace {

using namespace probe;

// A path without a size gives nullopt, which the callers take as a missing file. Size 0 does not
// stop here, so an empty file is kept apart from a missing one.
std::optional<Bytes> readAll(platform::FileSystem& fs, const std::string& path) {
    auto size = fs.size(path);
    if (!size) return std::nullopt;
    return fs.readHead(path, static_cast<std::size_t>(*size));
}

// The result has n bytes whatever the source holds: a part past the end reads as zero. With 10
// bytes in b, at 8 and n 4, it gives bytes 8 and 9 followed by two zeros.
Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
    Bytes out(n, 0);
    if (at < b.size())
        std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at), std::min(n, b.size() - at), out.begin());
    return out;
}

// A finding about a file as a whole: record, field, offsets and both values stay empty, and only
// the reason speaks.
Difference summary(const std::string& file, bool intended, std::string why) {
    Difference d;
    d.file = file;
    d.intended = intended;
    d.why = std::move(why);
    return d;
}

// Lists at most ten numbers, so that a badly damaged file still gives a readable line: twelve
// numbers print as the first ten followed by ", ...".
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
    // block.last is the last byte of the block itself, not one past it, hence the <=.
    for (std::size_t i = block.first; i <= block.last; ++i)
        if (ownerOf(i)) return false;
    return true;
}

// ---- the files ----

// Records of a record file exported together, the n-th after the (n-1)-th,
// by the file's own section writer in a directory in memory: NAME.ORV holds
// them back to back and NAME.IDX names them in that order.
std::string exportRecords(const setup::RunState& like, const RecordFile& f, const Bytes& setupBytes,
                          const Bytes& recs, std::size_t size) {
    Workbench bench(like, setupBytes);
    // A record size of 0 is passed on as no records instead of dividing by it.
    bench.holdRecords(f, recs, size ? recs.size() / size : 0);
    const SectionWriter write{sectionOf(f)};
    return bench.exportText(std::span(&write, 1));
}

class Comparer {
public:
    // toldInFull: how many records of a file whose INI text is the same on
    // both sides are probed byte by byte and told; the others are counted.
    Comparer(const setup::RunState& like, platform::FileSystem& original, platform::FileSystem& copy,
             DifferenceSink& sink, std::size_t toldInFull)
        : like_(like), original_(original), copy_(copy), sink_(sink), toldInFull_(toldInFull) {}

    // Both setup records must be loaded and padded before any record file is looked at:
    // compareRecordFile reads the number of systems from them, and each export or import runs with
    // one of them.
    void run() {
        const std::string setupPath = platform::processorFile(original_, like_.dir, "SETUP.ORV");
        s0_ = readAll(original_, setupPath).value_or(Bytes());
        // When the copy has no SETUP.ORV, the original's bytes stand in for it, so the setup shows
        // no difference and the record files are still compared with a usable setup.
        s1_ = readAll(copy_, platform::processorFile(copy_, like_.dir, "SETUP.ORV")).value_or(s0_);
        // Padding with zeros keeps the fixed offsets read later within the buffer. A longer file
        // keeps its full length, which compareSetup then notices.
        s0_.resize(std::max(s0_.size(), setup::kSetupSize), 0);
        s1_.resize(std::max(s1_.size(), setup::kSetupSize), 0);
        compareSetup(platform::namePart(setupPath));
        for (const RecordFile* f : records::recordFiles()) compareRecordFile(*f);
    }

private:
    // Findings of a record file go through here and not straight to the sink, because said_ tells
    // compareRecordFile whether anything was said about a file that differs.
    void add(Difference d) {
        ++said_;
        sink_.add(std::move(d));
    }
    // Empties the vector after handing it over, so that the caller can fill it again for the next
    // run without telling a finding twice.
    void addAll(std::vector<Difference>& found) {
        for (Difference& d : found) add(std::move(d));
        found.clear();
    }

    // Compares the two setup records stretch by stretch. The exports needed for probing are made
    // only after the bytes are known to differ, since each writer is run once here just to learn
    // which entries it writes.
    void compareSetup(const std::string& name) {
        sink_.begin(name);
        FileComparison c{.file = name};
        if (s0_ == s1_) {
            sink_.end(true);
            return;
        }
        // After the padding in run the lengths can differ only when at least one file is longer
        // than kSetupSize.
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
        // Exports a trial version v of the original and lists what its text says differently. With
        // rows given, only those writers run, and each result is held against the same writer's
        // part of the original's export. Comparing it with the full listing e0 would make every
        // line of the other writers look lost.
        probe.changesOf = [&](const Bytes& v, const Rows& rows) {
            if (rows.empty()) return changes(e0, exportSetup(like_, v));
            std::vector<Change> out;
            for (std::size_t i : rows)
                for (Change& c : changes(parts[i], exportSetup(like_, v, {i}))) out.push_back(std::move(c));
            return out;
        };
        // Turns entries into the writers to run. An empty result means all writers, so it is also
        // the answer when one entry is unknown: leaving that entry out instead could skip the
        // writer that shows it.
        probe.rowsOf = [&](const std::vector<EntryId>& ids) {
            Rows rows;
            for (const EntryId& id : ids) {
                auto it = writerOf.find(id);
                if (it == writerOf.end()) return Rows{};  // a line the original does not have: ask all
                rows.push_back(it->second);
            }
            // Each writer is wanted once, however many of its entries are asked for: writers 4, 2,
            // 4 become 2, 4.
            std::sort(rows.begin(), rows.end());
            rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
            return rows;
        };
        // The round trip imports a text over the copy's setup record and exports the result, so a
        // value can be tested against what the import really does with it. The pair lives for the
        // whole setup comparison, and its set of reported keys keeps a value spread over several
        // runs from being told more than once.
        Pair pair{s0_, s1_, e0, e1, [&](const std::string& text) -> std::optional<std::string> {
                      return exportSetup(like_, importSetup(like_, s1_, text));
                  }};
        // The callback below looks up the block of byte a alone and applies it to the whole run,
        // so it relies on runs breaking where a new block starts.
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
                add(std::move(where));
                return;
            }
            tellRun(probe, pair, a, b, where, c.differences);
            addAll(c.differences);
        });
        addAll(c.differences);
        sink_.end(false);
    }

    // Compares one data file and then its index. The index part uses the pairs and the entries
    // prepared for the data file, so the two cannot change places.
    void compareRecordFile(const RecordFile& f) {
        // Each side gets its own record size, since the number of systems may differ between the
        // two setup records. Using one size for both would shift every record after the first on
        // the other side.
        const std::size_t size0 = records::recordSize(f, s0_[setup::off::kNumberOfSystems]);
        const std::size_t size1 = records::recordSize(f, s1_[setup::off::kNumberOfSystems]);
        RecordSide side0(original_, like_.dir, f, size0), side1(copy_, like_.dir, f, size1);
        const std::string& orvPath = side0.orvPath();
        const std::string& idxPath = side0.idxPath();
        auto idx0 = readAll(original_, idxPath);
        auto idx1 = readAll(copy_, side1.idxPath());
        const bool orv0 = side0.hasData(), orv1 = side1.hasData();
        // Returning before begin keeps a file that neither side has out of the report altogether.
        if (!orv0 && !idx0 && !orv1 && !idx1) return;

        // The numbers the original's index names, read without the data file too.
        std::vector<std::size_t> numbers;
        if (idx0)
            for (std::size_t at = 0; at + f.entrySize <= idx0->size(); at += f.entrySize)
                numbers.push_back(ini::get16(idx0->data() + at + f.entrySize - 2));
        const std::size_t count1 = orv1 ? side1.records() : 0;
        std::vector<std::size_t> missing;
        // Without data on both sides there is nothing to pair, and the steps that walk the pairs
        // then do nothing.
        const Matches pairs = orv0 && orv1 ? match(f, side0, side1, numbers, count1, missing) : Matches{};

        const std::string on = platform::namePart(orvPath);
        // One slot per record of the copy, filled by enter. These must have their size before
        // compareRecords or compareIndex runs, because enter writes into them by record number
        // without growing them.
        copyEntries_.assign(count1 * f.entrySize, 0);
        copyLeftOut_.assign(count1, false);
        entered_.assign(count1, false);
        sink_.begin(on);
        said_ = 0;
        const bool same = sameFile(original_, orvPath, copy_, side1.orvPath());
        if (!same) {
            if (!orv1) {
                add(summary(on, false, "the file is missing after the round trip"));
            } else if (!orv0) {
                // An empty data file made where there was none is an expected result; one that
                // holds records is not.
                bool empty = side1.dataBytes() == 0;
                add(summary(on, empty,
                            empty ? "made as an empty file: the export wrote the section "
                                    "without records, and importing it makes empty files"
                                  : "the copy holds records that the original does not"));
            } else {
                if (numbers.size() != count1)
                    add(summary(on, false,
                                "the copy holds " + std::to_string(count1) + " records, the original's index names " +
                                    std::to_string(numbers.size())));
                if (size0 != size1)
                    add(summary(on, true,
                                "the record size follows \"Number of systems\": " + std::to_string(size0) +
                                    " bytes, now " + std::to_string(size1)));
                // The extra slot is for an incomplete record at the end. With 250 bytes and
                // 100-byte records there are three slots, and the loop over unnamed records visits
                // 0, 1 and 2.
                std::vector<bool> named(static_cast<std::size_t>(side0.dataBytes() / size0) + 1, false);
                // A set, because an index may name the same number more than once and the report
                // should list it once, in ascending order.
                std::set<std::size_t> pastEndSet;
                for (std::size_t n : numbers) {
                    if (n < named.size()) named[n] = true;
                    // Tests the end of the record, so one that is only cut short counts too: with
                    // 250 bytes and 100-byte records, record 2 would end at 300 and is reported.
                    if ((n + 1) * size0 > side0.dataBytes()) pastEndSet.insert(n);
                }
                std::vector<std::size_t> unnamed, pastEnd(pastEndSet.begin(), pastEndSet.end());
                for (std::size_t n = 0; n * size0 < side0.dataBytes(); ++n)
                    if (!named[n]) unnamed.push_back(n);
                std::size_t moved = 0;
                // The copy's record number j is also its position in the new file, so a record has
                // moved when the number in the original's index is a different one.
                for (auto [i, j] : pairs) moved += numbers[i] != j;
                if (!missing.empty()) {
                    std::vector<std::size_t> lost;
                    for (std::size_t i : missing) lost.push_back(numbers[i]);
                    add(summary(on, false,
                                (lost.size() == 1 ? "record " : "records ") + numberList(lost) +
                                    (lost.size() == 1 ? " is" : " are") + " not in the copy"));
                }
                if (!unnamed.empty())
                    add(summary(on, false,
                                (unnamed.size() == 1 ? "record " : "records ") + numberList(unnamed) +
                                    (unnamed.size() == 1 ? " is not in " : " are not in ") +
                                    platform::namePart(idxPath) +
                                    (unnamed.size() == 1 ? " and is not exported; an import of the export removes it"
                                                         : " and are not exported; an import of the export removes them")));
                if (!pastEnd.empty())
                    add(summary(on, true,
                                (pastEnd.size() == 1 ? "record " + numberList(pastEnd) +
                                                           " lies wholly or partly past the end of the file; it is "
                                                           "exported padded with zero bytes"
                                                     : "records " + numberList(pastEnd) +
                                                           " lie wholly or partly past the end of the file; they are "
                                                           "exported padded with zero bytes")));
                if (moved)
                    add(summary(on, true,
                                moved == 1 ? std::string("1 record moves: the new file holds the records in index order")
                                           : std::to_string(moved) + " records move: the new file holds them in index order"));
                compareRecords(f, side0, side1, numbers, pairs, on);
                // A file that is not the same must not end without a reason. Differences outside
                // the compared pairs and not covered by the summaries above end up here.
                if (said_ == 0) add(summary(on, false, "the bytes differ"));
            }
        }
        sink_.end(same);

        const std::string in = platform::namePart(idxPath);
        sink_.begin(in);
        said_ = 0;
        // The optionals compare unequal also when just one side has an index, so a missing index
        // is reported as well.
        if (idx0 != idx1) compareIndex(f, idx0, idx1, side1, numbers, pairs, count1, in);
        sink_.end(idx0 == idx1);
    }

    // Which record of the copy each entry of the original's index became:
    // the n-th record the import writes is the n-th the export wrote, so the
    // pairs go in step, unless the import left records out (a rejected
    // record); then a record of the copy pairs with the next original of
    // the same key text, and those passed over are missing.
    using Matches =
        std::vector<std::pair<std::size_t, std::size_t>>;  // entry of the original, record of the copy
    // With originals A, B, C and a copy of A, C: A pairs with record 0; at B the copy's next key C
    // is found further on, so B is missing; C then pairs with record 1. A key that differs but
    // turns up nowhere ahead is paired all the same, as a record whose key the import changed.
    Matches match(const RecordFile& f, RecordSide& orv0, RecordSide& orv1, const std::vector<std::size_t>& numbers,
                  std::size_t count1, std::vector<std::size_t>& missing) {
        Matches m;
        const std::size_t n0 = numbers.size();
        // With at least as many records in the copy, none is taken as dropped. Records beyond the
        // original's count stay unpaired and show only in the count summary.
        if (count1 >= n0) {
            for (std::size_t i = 0; i < n0; ++i) m.emplace_back(i, i);
            return m;
        }
        // Bounds the search, so that a file with many changed keys does not compare each record
        // with all that follow.
        constexpr std::size_t kLookAhead = 64;
        auto key0 = [&](std::size_t i) { return records::keyText(f, orv0.numbered(numbers[i]).data()); };
        auto key1 = [&](std::size_t j) { return records::keyText(f, orv1.numbered(j).data()); };
        std::size_t j = 0;
        for (std::size_t i = 0; i < n0; ++i) {
            if (j >= count1) {
                missing.push_back(i);
                continue;
            }
            const std::string k1 = key1(j);
            bool later = false;
            // Skipping is allowed only while the copy has fewer records left than the original.
            // Once the remaining counts are equal, each original needs its partner, and the rest
            // go in step even where the keys differ.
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

    // The pairs whose bytes differ, some at a time: a batch whose records
    // the INI text shows the same on both sides (the bytes differ only
    // where no key reaches) is seen from two exports; only the others, and
    // the first toldInFull of those, are probed byte by byte.
    void compareRecords(const RecordFile& f, RecordSide& orv0, RecordSide& orv1,
                        const std::vector<std::size_t>& numbers, const Matches& pairs, const std::string& file) {
        constexpr std::size_t kBatch = 256;
        // Only the bytes both sizes have are compared; a change of size has its own summary.
        const std::size_t size0 = orv0.size(), size1 = orv1.size(), n = std::min(size0, size1);
        Bytes b0, b1;
        std::vector<std::size_t> entries;  // of the original, one per record of the batch
        std::size_t untold = 0, toldSame = 0;
        byValues_ = 0;
        told_.clear();
        // Settles the collected batch and empties it. It runs when the batch is full and once more
        // for the rest; the counters outside it carry on from batch to batch, so the limit holds
        // for the file and not for each batch.
        auto tell = [&] {
            const std::size_t count = entries.size();
            std::vector<bool> sameText(count, false);
            // Without a limit every differing record is probed, so the text comparison would
            // decide nothing. sameText then stays false throughout, which also keeps the records
            // out of the untold count.
            if (toldInFull_ != kAll) {
                // Two exports settle up to 256 records when the texts agree. Only when they differ
                // is each record exported alone to find the ones responsible.
                if (exportRecords(like_, f, s0_, b0, size0) == exportRecords(like_, f, s1_, b1, size1)) {
                    sameText.assign(count, true);
                } else {
                    for (std::size_t k = 0; k < count; ++k)
                        sameText[k] = exportRecords(like_, f, s0_, slice(b0, k * size0, size0), size0) ==
                                      exportRecords(like_, f, s1_, slice(b1, k * size1, size1), size1);
                }
            }
            for (std::size_t k = 0; k < count; ++k) {
                // With toldInFull 2 and five records of equal text, the first two are probed and
                // the other three only counted.
                if (sameText[k] && toldSame >= toldInFull_) {
                    ++untold;
                    continue;
                }
                toldSame += sameText[k];
                tellRecord(f, numbers[entries[k]], slice(b0, k * size0, size0), slice(b1, k * size1, size1), file,
                           !sameText[k] && toldInFull_ != kAll);
            }
            b0.clear();
            b1.clear();
            entries.clear();
        };
        for (auto [i, j] : pairs) {
            const Bytes& r0 = orv0.numbered(numbers[i]);
            const Bytes& r1 = orv1.numbered(j);
            // Done before the equality test, because the index needs an entry for equal records
            // too.
            enter(f, j, r1.data());
            if (std::equal(r0.begin(), r0.begin() + static_cast<std::ptrdiff_t>(n), r1.begin())) continue;
            b0.insert(b0.end(), r0.begin(), r0.end());
            b1.insert(b1.end(), r1.begin(), r1.end());
            entries.push_back(i);
            if (entries.size() == kBatch) tell();
        }
        if (!entries.empty()) tell();
        if (untold) {
            // Counted records are findings as well; without this, a file with nothing but such
            // records would also get the general "the bytes differ".
            said_ += untold;
            sink_.untold(untold);
        }
        if (byValues_) sink_.toldByValues(byValues_);
    }

    // One pair of records whose bytes differ, probed byte by byte. Once
    // toldInFull records whose texts differ in the same keys have been
    // (`byKeys`), the next ones are told by those keys' values alone: the
    // bytes that no changed key shows are intended in any case.
    void tellRecord(const RecordFile& f, std::size_t number, const Bytes& r0, const Bytes& r1,
                    const std::string& file, bool byKeys) {
        Probe probe{.file = file};
        // Marks the bytes of the export-system list, so that differences there can be explained by
        // the list being compacted. A file without a fixed number of slots has as many entries as
        // the original's setup has systems.
        if (f.systems.at) {
            probe.systemsFrom = f.systems.at;
            probe.systemsTo =
                f.systems.at + records::kSystemEntrySize *
                                  (f.systems.slots ? f.systems.slots : s0_[setup::off::kNumberOfSystems]);
        }
        // A single record is always exported with all its writers, so there is nothing to narrow
        // down, and changesOf ignores the rows.
        probe.rowsOf = [](const std::vector<EntryId>&) { return Rows{}; };
        const Listing e0(exportRecord(like_, f, s0_, r0)), e1(exportRecord(like_, f, s1_, r1));
        probe.changesOf = [&](const Bytes& v, const Rows&) { return changes(e0, exportRecord(like_, f, s0_, v)); };
        Pair pair{r0, r1, e0, e1, [&](const std::string& text) -> std::optional<std::string> {
                      // An import that yields no record gives no text, which the callers must tell
                      // apart from a changed value.
                      auto back = importRecord(like_, f, s1_, text);
                      if (!back) return std::nullopt;
                      return exportRecord(like_, f, s1_, *back);
                  }};
        Difference where{.file = file};
        where.record = "record " + std::to_string(number);
        std::string key = records::keyText(f, r0.data());
        if (!key.empty()) where.record += " \"" + key + "\"";
        std::vector<Difference> found;
        if (byKeys) {
            const std::vector<EntryId> changed = differing(e0, e1);
            std::string keys;
            // The changed keys, without their values, form the signature of the record. The line
            // breaks keep neighbouring names from running together.
            for (const EntryId& id : changed) keys += id.section + "\n" + id.key + "\n";
            // The count is read before it is raised: with toldInFull 2, the first two records of a
            // signature see 0 and 1 and are probed in full, and the third sees 2 and is told by
            // its values.
            if (told_[keys]++ >= toldInFull_) {
                tellValues(probe, pair, changed, where, found);
                addAll(found);
                ++byValues_;
                return;
            }
        }
        forEachRun(
            r0, r1, std::min(r0.size(), r1.size()), [](std::size_t) { return false; },
            [&](std::size_t a, std::size_t b) {
                tellRun(probe, pair, a, b, where, found);
                addAll(found);
            });
    }

    // Rebuilds the index from the copy's data and requires the copy's index to equal it. After
    // that it explains, against the original's index, why the entries changed; those reasons are
    // expected effects of an import.
    void compareIndex(const RecordFile& f, const std::optional<Bytes>& idx0, const std::optional<Bytes>& idx1,
                      RecordSide& orv1, const std::vector<std::size_t>& numbers, const Matches& pairs,
                      std::size_t count1, const std::string& file) {
        FileComparison c{.file = file};
        auto& d = c.differences;
        if (!idx1) {
            add(summary(c.file, false, "the file is missing after the round trip"));
            return;
        }
        // The new index must be the one its data file gives. The entry of
        // every record of the copy, whether the index leaves it out or not
        // (those of the records compared already are made).
        Bytes entries;
        const Bytes& all = copyEntries_;
        const std::vector<bool>& out = copyLeftOut_;
        for (std::size_t i = 0; i < count1; ++i) {
            // Fills in the records compareRecords did not pass: all of them when the data files
            // are the same, otherwise those without a partner. After this loop each slot is valid,
            // which the comparison of pairs below depends on.
            if (!entered_[i]) enter(f, i, orv1.numbered(i).data());
            if (out[i]) continue;
            entries.insert(entries.end(), all.begin() + static_cast<std::ptrdiff_t>(i * f.entrySize),
                           all.begin() + static_cast<std::ptrdiff_t>((i + 1) * f.entrySize));
        }
        const Bytes expected = records::buildIndex(f, entries.data(), entries.size() / f.entrySize,
                                                   s1_[setup::off::kSortByGroups] != 0);
        // Record numbers in the order the index lists them. The data file is in record order, so a
        // falling number, as in 0, 2, 1, shows that the index sorts the entries differently.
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
                const auto e = all.begin() + static_cast<std::ptrdiff_t>(j * f.entrySize);
                // Leaves out the two bytes of the record number: a new number is already counted
                // in moved and does not mean that the copied fields changed.
                if (!std::equal(e, e + f.entrySize - 2, idx0->begin() + static_cast<std::ptrdiff_t>(i * f.entrySize)))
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
        addAll(d);
    }

    // The index entry of record j of the copy, and whether the index leaves
    // it out: made as the record goes by, so that it is read once.
    void enter(const RecordFile& f, std::size_t j, const std::uint8_t* rec) {
        records::makeEntry(f, rec, static_cast<std::uint16_t>(j), copyEntries_.data() + j * f.entrySize);
        copyLeftOut_[j] = records::leftOut(f, rec);
        entered_[j] = true;
    }

    // The value that turns off counting and grouping; the collecting overload of compareRoundTrip
    // passes the same one.
    static constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

    // The references are only borrowed, so what they name must outlive the comparison; both entry
    // points use the Comparer as a temporary within one call.
    const setup::RunState& like_;
    platform::FileSystem& original_;
    platform::FileSystem& copy_;
    DifferenceSink& sink_;
    const std::size_t toldInFull_;
    std::size_t said_ = 0;  // differences (and records counted) of the current file
    // Of the current file: records told in full by the keys whose values
    // change, and those told by those values alone.
    std::map<std::string, std::size_t> told_;
    Bytes copyEntries_;
    std::vector<bool> copyLeftOut_, entered_;
    std::size_t byValues_ = 0;
    Bytes s0_, s1_;
};

}  // namespace

namespace {

// Every difference, kept per file.
class Collector final : public DifferenceSink {
public:
    void begin(const std::string& file) override { files.push_back(FileComparison{.file = file}); }
    // Relies on begin having opened the file, since the finding goes to the last entry of files.
    void add(Difference d) override { files.back().differences.push_back(std::move(d)); }
    // Nothing to keep: this sink is used without a limit, and then no record is merely counted or
    // told by its values alone.
    void untold(std::size_t) override {}
    void toldByValues(std::size_t) override {}
    void end(bool identical) override { files.back().identical = identical; }
    std::vector<FileComparison> files;
};

}  // namespace

std::vector<FileComparison> compareRoundTrip(const setup::RunState& like, platform::FileSystem& original,
                                             platform::FileSystem& copy) {
    Collector all;
    Comparer(like, original, copy, all, std::numeric_limits<std::size_t>::max()).run();
    // The vector is a member of a local object, which a plain return would copy, so it is moved
    // explicitly.
    return std::move(all.files);
}

// A limit of 0 probes no record byte by byte: those with equal text are counted, and the others
// are told by their changed values.
void compareRoundTrip(const setup::RunState& like, platform::FileSystem& original, platform::FileSystem& copy,
                      DifferenceSink& sink, std::size_t toldInFull) {
    Comparer(like, original, copy, sink, toldInFull).run();
}

}  // namespace engine
