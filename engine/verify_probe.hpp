#pragma once
// The probes of VERIFY:: the tool's own section writers and readers, run on
// single records (or the setup record) in memory, name the INI key that a
// run of differing bytes lies in and tell whether the import changes those
// bytes on purpose. Nothing here knows a field.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "records/framework.hpp"
#include "setup/run_state.hpp"
#include "engine/convert.hpp"
#include "engine/listing.hpp"
#include "engine/workbench.hpp"
#include "engine/verify.hpp"

namespace engine::probe {

using Bytes = std::vector<std::uint8_t>;
using records::RecordFile;

// An entry whose value differs in a text from a listing; no value: the text
// has no such line.
struct Change {
    EntryId id;
    std::optional<std::string> value;
};

// What a text says differently from the listing `base`.
std::vector<Change> changes(const Listing& base, std::string_view text);
std::vector<EntryId> idsOf(const std::vector<Change>& c);

// Bytes [a, last] of b in hexadecimal ("41 42 ..."), and "offset a-b".
std::string hexOf(const Bytes& b, std::size_t a, std::size_t last);
std::string offsets(std::size_t a, std::size_t b);

// Writers of the setup sections, by their place in setupWriters(); empty:
// all of them (and, for a record file, its one export).
using Rows = std::vector<std::size_t>;

// Exports and imports of the setup record and of single records, each on
// a workbench of its own.
std::string exportSetup(const setup::RunState& like, const Bytes& setupBytes, const Rows& rows = {});
Bytes importSetup(const setup::RunState& like, const Bytes& setupBytes, const std::string& text);
// The section of one record: NAME.ORV holds the record, NAME.IDX one entry
// for it.
std::string exportRecord(const setup::RunState& like, const RecordFile& f, const Bytes& setupBytes,
                         const Bytes& record);
// The first record that importing text writes to NAME.ORV.
std::optional<Bytes> importRecord(const setup::RunState& like, const RecordFile& f, const Bytes& setupBytes,
                                  const std::string& text);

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

// Tells a stretch [a, b] of differing bytes: one difference per key whose
// line shows them, or what the bytes are when no line does.
void tellRun(Probe& probe, Pair& pair, std::size_t a, std::size_t b, const Difference& where,
             std::vector<Difference>& out);

// One difference per entry of `changed` (entries whose values differ
// between the pair's exports; a packed family of numbered lines is one),
// each with its verdict; entries already reported for the pair are passed
// over.
void tellValues(Probe& probe, Pair& pair, const std::vector<EntryId>& changed, const Difference& where,
                std::vector<Difference>& out);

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

}  // namespace engine::probe
