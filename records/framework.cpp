#include "records/framework.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numeric>
#include <optional>

#include "ini/text.hpp"
#include "platform/paths.hpp"

namespace records {

namespace {

std::string fileName(const RecordFile& f, std::string_view ext) {
    std::string n(f.name);
    n += ext;
    return n;
}

// Reads until n bytes are in or the file ends; -1 on an error.
long readFull(platform::InFile& in, std::uint8_t* buf, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        long r = in.read(buf + got, n - got);
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<long>(got);
}

// A file of fixed-size pieces whose length is no multiple of the piece
// size: the export says so. The part at its end is no whole piece (an index
// entry there is not read; a record there is read as far as it goes).
void noteTrailingPart(setup::RunState& s, const std::string& path, std::size_t piece,
                      const char* pieces) {
    auto length = s.fs.size(path);
    if (!length || piece == 0 || *length % piece == 0) return;
    s.console.diagnostic(path + " is " + std::to_string(*length) + " bytes long, not a whole number of " +
                      std::to_string(piece) + "-byte " + pieces + "; its last " +
                      (*length % piece == 1 ? std::string("byte is") : std::to_string(*length % piece) + " bytes are") +
                      " only part of one.\n");
}

// NAME.IDX is read in pieces of this size; NAME.TMP and the new index are
// written in pieces of kOutChunk. Pieces of 64 KiB cost no more system time
// than larger ones, and their buffers stay below the size at which an
// allocator maps fresh pages for each one.
constexpr std::size_t kChunk = 1 << 16;
constexpr std::size_t kOutChunk = 1 << 16;

// Reads the records of NAME.ORV by number, each padded with zero bytes
// where it lies wholly or partly past the end of the file. An index that
// lists its records in file order (as every import leaves it) is served
// from a window of about 1 MiB read in one piece; records in any other
// order are read one by one. Memory stays the same whatever the file size;
// a smaller file (nearly every one) gets a window just large enough to hold
// it, read in the same one piece, instead of a megabyte it does not use.
class RecordReader {
public:
    // fileSize: the length of NAME.ORV, when known.
    RecordReader(platform::InFile& data, std::size_t size, std::optional<std::uint64_t> fileSize)
        : data_(data), size_(size), record_(size), window_(windowRecords(size, fileSize) * size) {}

    // The record; null on a read error.
    const std::uint8_t* read(std::uint64_t number) {
        const bool sequential = number == last_ + 1;
        last_ = number;
        const std::uint64_t at = number * size_;
        if (!inWindow(at) && sequential) {
            long got = data_.readAt(at, window_.data(), window_.size());
            if (got >= 0) {
                windowAt_ = at;
                windowGot_ = static_cast<std::size_t>(got);
                valid_ = true;
            }
        }
        if (inWindow(at)) {
            // Past what the window read is past the end of the file.
            std::size_t from = static_cast<std::size_t>(at - windowAt_);
            std::size_t have = windowGot_ > from ? std::min(windowGot_ - from, size_) : 0;
            std::memcpy(record_.data(), window_.data() + from, have);
            std::fill(record_.begin() + static_cast<std::ptrdiff_t>(have), record_.end(), std::uint8_t{0});
            return record_.data();
        }
        long got = data_.readAt(at, record_.data(), size_);
        if (got < 0) return nullptr;
        std::fill(record_.begin() + got, record_.end(), std::uint8_t{0});
        return record_.data();
    }

private:
    static std::size_t windowRecords(std::size_t size, std::optional<std::uint64_t> fileSize) {
        const std::size_t most = std::max<std::size_t>(1, (std::size_t{1} << 20) / std::max<std::size_t>(size, 1));
        if (!fileSize || size == 0) return most;
        const std::uint64_t holding = *fileSize / size + (*fileSize % size != 0);
        return static_cast<std::size_t>(std::clamp<std::uint64_t>(holding, 1, most));
    }

    bool inWindow(std::uint64_t at) const {
        return valid_ && at >= windowAt_ && at - windowAt_ + size_ <= window_.size();
    }

    platform::InFile& data_;
    std::size_t size_;
    std::vector<std::uint8_t> record_, window_;
    std::uint64_t windowAt_ = 0;
    std::size_t windowGot_ = 0;
    bool valid_ = false;
    std::uint64_t last_ = ~std::uint64_t{0};
};

// The key text of an index entry whose first sort key is the text at its
// start.
std::string_view entryText(const RecordFile& f, const std::uint8_t* e) {
    const std::size_t n = std::min<std::size_t>(e[0], f.order[0].room);
    return {reinterpret_cast<const char*>(e + 1), n};
}

int compareText(std::string_view a, std::string_view b) {
    int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c != 0) return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Whether a record of the file is named, in the INI text, by its index text:
// the index is ordered by the characters of the string it copies from the
// record's key, and the record-start line writes that string.
bool namedByIndexText(const RecordFile& f) {
    return f.order[0].how == Compare::Text && f.order[0].at == 0 && f.order[1].how == Compare::None &&
           f.keyText == KeyText::String && f.entry[0].from == f.keyAt && f.order[0].room == f.keyRoom &&
           f.entry[0].size == f.keyRoom + 1;
}

// The entries of a whole index, in their order, that may name a record
// called `name` in any ASCII letter case, or null when the index cannot
// tell (entries out of their order, as with "Sort by groups" or a damaged
// index: the caller walks them all). The export writes a record's text, or
// its beginning when it is cut short (at a zero byte, at the room of its
// field), so the candidates are the entries whose text begins with the name
// in any letter case. In bytewise order the entries that share a beginning
// stand together, and those among them with a given next byte too: the
// search narrows the range one character at a time, for each letter in both
// of its cases, by binary search.
std::optional<std::vector<std::size_t>> entriesNamed(const RecordFile& f, const std::vector<std::uint8_t>& index,
                                                     std::span<const std::string> names) {
    const std::size_t count = index.size() / f.entrySize;
    auto text = [&](std::size_t i) { return entryText(f, index.data() + i * f.entrySize); };
    for (std::size_t i = 1; i < count; ++i)
        if (compareText(text(i - 1), text(i)) > 0) return std::nullopt;
    std::vector<std::size_t> picked;
    // The first entry of [lo, hi) whose byte at `depth` is not below c (a
    // text that ends before `depth` comes first, being a prefix), or, with
    // `above`, above c.
    auto bound = [&](std::size_t lo, std::size_t hi, std::size_t depth, unsigned char c, bool above) {
        while (lo < hi) {
            std::size_t mid = lo + (hi - lo) / 2;
            std::string_view t = text(mid);
            const bool before = t.size() <= depth || (above ? static_cast<unsigned char>(t[depth]) <= c
                                                             : static_cast<unsigned char>(t[depth]) < c);
            if (before) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    };
    // [lo, hi): the entries whose first `depth` bytes are the name's in some
    // letter case.
    std::function<void(const std::string&, std::size_t, std::size_t, std::size_t)> narrow =
        [&](const std::string& name, std::size_t lo, std::size_t hi, std::size_t depth) {
            if (lo >= hi) return;
            if (depth == name.size()) {
                for (std::size_t i = lo; i < hi; ++i) picked.push_back(i);
                return;
            }
            const char c = name[depth];
            const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
            const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
            auto take = [&](char each) {
                const auto b = static_cast<unsigned char>(each);
                narrow(name, bound(lo, hi, depth, b, false), bound(lo, hi, depth, b, true), depth + 1);
            };
            take(upper);
            if (lower != upper) take(lower);
        };
    for (const std::string& name : names) narrow(name, 0, count, 0);
    std::sort(picked.begin(), picked.end());
    picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
    return picked;
}

}  // namespace

std::uint8_t numberOfSystems(const setup::RunState& s) {
    return s.setup.bytes[setup::off::kNumberOfSystems];
}

std::size_t recordSize(const RecordFile& f, std::uint8_t systems) {
    return f.baseSize + std::size_t{f.perSystem} * systems;
}

std::size_t recordSize(const RecordFile& f, const setup::RunState& s) { return recordSize(f, numberOfSystems(s)); }

std::size_t maxRecordSize(const RecordFile& f) { return f.baseSize + std::size_t{f.perSystem} * 255; }

std::size_t systemSlots(const RecordFile& f, const setup::RunState& s) {
    return f.systems.slots ? f.systems.slots : numberOfSystems(s);
}

bool leftOut(const RecordFile& f, const std::uint8_t* record) {
    switch (f.leaveOut) {
    case LeaveOut::Never: return false;
    case LeaveOut::EmptyString: return record[f.leaveOutAt] == 0;
    case LeaveOut::ZoneZero: return ini::get16(record + f.leaveOutAt) == 0;
    }
    return false;
}

std::string keyText(const RecordFile& f, const std::uint8_t* record) {
    const std::uint8_t* p = record + f.keyAt;
    switch (f.keyText) {
    case KeyText::String: return std::string(ini::lpsText(p, f.keyRoom));
    case KeyText::NumberSet: return ini::formatNumberSet(p);
    case KeyText::Number16: return std::to_string(ini::get16(p));
    case KeyText::Address: return ini::formatAddress(ini::getAddress(p));
    }
    return {};
}

void makeEntry(const RecordFile& f, const std::uint8_t* record, std::uint16_t number,
               std::uint8_t* entry) {
    std::size_t pos = 0;
    for (const EntryPart& p : f.entry) {
        std::memcpy(entry + pos, record + p.from, p.size);
        pos += p.size;
    }
    ini::put16(entry + f.entrySize - 2, number);
}

// ---- Export ----

Unindexed unindexedRecords(platform::FileSystem& fs, const std::string& orv, const std::string& idx,
                           const RecordFile& f, std::size_t recordSize) {
    Unindexed u;
    const std::uint64_t records = fs.size(orv).value_or(0) / recordSize;
    if (records == 0) return u;
    const std::size_t reachable = static_cast<std::size_t>(std::min<std::uint64_t>(records, kMaxRecords));
    std::vector<bool> named(reachable, false);
    if (auto index = fs.readHead(idx, kMaxRecords * std::size_t{f.entrySize})) {
        for (std::size_t at = 0; at + f.entrySize <= index->size(); at += f.entrySize) {
            const std::size_t n = ini::get16(index->data() + at + f.entrySize - 2);
            if (n < reachable) named[n] = true;
        }
    }
    for (std::size_t n = 0; n < reachable; ++n)
        if (!named[n]) u.numbers.push_back(static_cast<std::uint32_t>(n));
    u.beyond = records - reachable;
    return u;
}

std::string unindexedText(const std::string& orv, const std::string& idx, std::uint64_t count) {
    const bool one = count == 1;
    return platform::namePart(orv) + ": " + std::to_string(count) + (one ? " record is not in " : " records are not in ") +
           platform::namePart(idx) + (one ? " and is not exported; an import of this file removes it"
                                          : " and are not exported; an import of this file removes them");
}

void exportWalk(setup::RunState& s, ini::IniWriter& w, const RecordFile& f,
                const std::function<void(const std::uint8_t* record)>& writeRecord) {
    const std::string orv = s.path(fileName(f, ".ORV"));
    const std::string idx = s.path(fileName(f, ".IDX"));
    auto data = s.fs.openRead(orv);
    auto index = data ? s.fs.openRead(idx) : nullptr;
    const std::string why = data && index ? std::string() : s.fs.lastError();
    if (data) {
        // Records the walk below cannot reach are named, never dropped in
        // silence: the next import of the section would remove them.
        const std::uint64_t lost = unindexedRecords(s.fs, orv, idx, f, recordSize(f, s)).count();
        if (lost) {
            s.console.diagnostic(unindexedText(orv, idx, lost) + ".\n");
            s.report.unexported += lost;
        }
    }
    if ((!data && s.fs.exists(orv)) || (data && !index && s.fs.exists(idx))) {
        // Files that are there but cannot be read would export as a section
        // without records, and importing that would empty the file.
        s.console.diagnostic("Could not read " + (data ? idx : orv) + (why.empty() ? "" : ": " + why) + "; the [" +
                             std::string(f.section) + "] section has no records.\n");
        s.report.failed = true;
    }
    if (index) {
        const std::size_t size = recordSize(f, s);
        noteTrailingPart(s, orv, size, "records");
        noteTrailingPart(s, idx, f.entrySize, "index entries");
        RecordReader records(*data, size, s.fs.size(orv));
        // Once a write of the export failed, nothing more is formatted.
        auto writeEntry = [&](const std::uint8_t* e) {
            const std::size_t number = ini::get16(e + f.entrySize - 2);
            const std::uint8_t* record = records.read(number);
            if (!record) return false;
            if (s.recordTap) record = s.recordTap->writing(number, record);
            // A record is named as the log names it: by the value of its
            // record-start key as the import reads it.
            if (w.marking()) w.mark(keyText(f, record));
            writeRecord(record);
            if (f.emptyLineAfterEach) w.endLine();
            return true;
        };
        if (!s.recordsNamed.empty() && namedByIndexText(f)) {
            // Only the records of one name are asked for: the sorted index
            // finds them without a walk over the others.
            auto idxSize = s.fs.size(idx);
            std::vector<std::uint8_t> all;
            std::optional<std::vector<std::size_t>> picked;
            if (idxSize && *idxSize <= kMaxRecords * f.entrySize) {
                all.resize(static_cast<std::size_t>(*idxSize));
                long got = readFull(*index, all.data(), all.size());
                all.resize(got < 0 ? 0 : static_cast<std::size_t>(got) / f.entrySize * f.entrySize);
                if (got >= 0) picked = entriesNamed(f, all, s.recordsNamed);
            }
            if (picked) {
                bool readError = false;
                for (std::size_t i : *picked) {
                    if (!w.ok()) break;
                    if (!writeEntry(all.data() + i * f.entrySize)) {
                        readError = true;
                        break;
                    }
                }
                if (readError) {
                    s.console.diagnostic("Could not read " + orv + " or " + idx + "; the [" +
                                         std::string(f.section) + "] section is incomplete.\n");
                    s.report.failed = true;
                }
                if (!f.emptyLineAfterEach) w.endLine();
                return;
            }
            if (!index->rewind()) {
                s.console.diagnostic("Could not read " + idx + "; the [" + std::string(f.section) +
                                     "] section has no records.\n");
                s.report.failed = true;
                if (!f.emptyLineAfterEach) w.endLine();
                return;
            }
        }
        // Whole entries only; a piece of an entry at the end is no entry.
        // Read in pieces of kChunk, or of the whole index when it is shorter.
        std::size_t perChunk = kChunk / f.entrySize;
        if (auto idxSize = s.fs.size(idx))
            perChunk = static_cast<std::size_t>(std::min<std::uint64_t>(*idxSize / f.entrySize + 1, perChunk));
        std::vector<std::uint8_t> entries(perChunk * f.entrySize);
        bool readError = false;
        // An index lists each record once, so more than kMaxRecords entries
        // are a damaged file: the rest is named, not read (a file without
        // end, such as a link to /dev/zero, would be exported for ever).
        std::size_t listed = 0;
        for (;;) {
            long got = readFull(*index, entries.data(), entries.size());
            if (got < 0) {
                readError = true;
                break;
            }
            std::size_t whole = static_cast<std::size_t>(got) / f.entrySize;
            if (listed + whole > kMaxRecords) {
                whole = kMaxRecords - listed;
                got = 0;  // the last piece read
                s.console.message(idx + " holds more than " + std::to_string(kMaxRecords) +
                                  " index entries; only the first " + std::to_string(kMaxRecords) +
                                  " are exported.\n");
            }
            listed += whole;
            for (std::size_t i = 0; i < whole && !readError && w.ok(); ++i)
                if (!writeEntry(entries.data() + i * f.entrySize)) readError = true;
            if (readError || !w.ok() || static_cast<std::size_t>(got) < entries.size()) break;
        }
        if (readError) {
            // The section would silently lack records: the run must say so.
            s.console.diagnostic("Could not read " + orv + " or " + idx + "; the [" +
                              std::string(f.section) + "] section is incomplete.\n");
            s.report.failed = true;
        }
    }
    if (!f.emptyLineAfterEach) w.endLine();
}

void writeExportSystems(ini::IniWriter& w, const std::uint8_t* list, std::size_t count) {
    w.put(";{Begin export systems}\n");
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = list + kSystemEntrySize * i;
        if ((e[0] | e[1]) == 0) continue;  // zone 0: an empty entry (most of the 255)
        ini::Address a = ini::getAddress(e);
        auto flags = ini::exportFlagText(e[8]);
        w.key("Export System");
        w.putAddress(a);
        w.put(' ');
        w.put(std::string_view(flags.data(), flags.size()));
        w.endLine();
    }
    w.put(";{End export systems}\n");
}

void writeSystems(ini::IniWriter& w, const setup::RunState& s, const RecordFile& f,
                  const std::uint8_t* record) {
    ini::writeField(w, systemsRow(f), record, &s);
}

void writeExtra(ini::IniWriter& w, const RecordFile& f, int which, const std::uint8_t* record) {
    ini::writeField(w, extraRow(f, static_cast<std::size_t>(which)), record);
}

namespace {

// The entries of a list of at most `cap` (0: "Number of systems").
std::size_t systemEntries(const ini::Field& f, const setup::RunState& s) {
    return f.cap ? f.cap : numberOfSystems(s);
}

}  // namespace

extern constexpr ini::Hooks kExportSystemHooks{
    .write = [](ini::IniWriter& w, const ini::Field& f, const std::uint8_t* at, const ini::Context* run) {
        const setup::RunState& s = setup::runOf(run);
        writeExportSystems(w, at, std::min<std::size_t>(numberOfSystems(s), systemEntries(f, s)));
    },
    .read = [](const ini::Field& f, ini::HookLine& l) {
        // Lines beyond the entries of the record are ignored unread.
        if (l.count >= systemEntries(f, setup::runOf(l.run))) return ini::Taken::Stored;
        std::uint8_t* e = l.at + kSystemEntrySize * l.count++;
        ini::ExportSystem sys;
        const int surplus = ini::parseExportSystem(l.r.value(), sys, static_cast<std::uint8_t>(f.mask));
        ini::putAddress(e, sys.address);
        e[8] = sys.flags;
        // Each flag character past the six is a bad key of its own; a line
        // without them is judged as the codec reads it.
        for (int i = 0; i < surplus; ++i) l.log.badKey(l.r);
        if (surplus == 0)
            ini::warnIf(l.log, l.r, ini::judgeExportSystem(l.r.value(), sys, static_cast<std::uint8_t>(f.mask)));
        return ini::Taken::Stored;
    },
    // The read judges each line as it stores it (a line past the entries is
    // not read at all).
    .judge = [](const ini::Field&, const ini::HookLine&) -> ini::Verdict { return std::nullopt; },
};

// ---- AKA references and archiver numbers ----

void writeAkaMatchingRef(ini::IniWriter& w, std::string_view key, const setup::RunState& s,
                         std::uint8_t value) {
    if (value == kAkaMatching) {
        w.text(key, "Aka Matching");
        return;
    }
    writeAkaPlainRef(w, key, s, value);
}

void writeAkaPlainRef(ini::IniWriter& w, std::string_view key, const setup::RunState& s,
                      std::uint8_t value) {
    if (value < setup::kAddresses) w.address(key, s.setup.address(value));
    else w.text(key, "");
}

bool isAkaMatching(std::string_view value) { return ini::equalsNoCase(value, "Aka matching"); }

int findAddress(const setup::RunState& s, std::string_view text, int entries) {
    ini::Address a = ini::parseAddress(text);
    for (int k = 0; k < entries; ++k)
        if (s.setup.address(k) == a) return k;
    return -1;
}

std::uint8_t readAkaFileEcho(const setup::RunState& s, std::string_view value) {
    if (value.empty() || isAkaMatching(value)) return kAkaMatching;
    int k = findAddress(s, value, setup::kAddresses);
    return k < 0 ? kAkaMatching : static_cast<std::uint8_t>(k);
}

ini::Verdict judgeAkaReference(const setup::RunState& s, std::string_view value, std::uint8_t stored, AkaRule rule) {
    if (value.empty()) return std::nullopt;
    switch (rule) {
    case AkaRule::Matching:
        if (isAkaMatching(value)) return std::nullopt;
        break;
    case AkaRule::Node:
        // The empty address (zone 0) is read as "Setup/Aka matching" too.
        if (ini::equalsNoCase(value, "Setup/Aka matching")) return std::nullopt;
        if (ini::parseAddress(value).zone == 0) {
            if (!ini::judgeAddress(value)) return std::nullopt;
            return ini::NotAsTyped{"is stored as Setup/Aka matching"};
        }
        break;
    case AkaRule::Plain: break;
    }
    const int entries = rule == AkaRule::Matching ? setup::kAddresses : setup::kAddresses - 1;
    if (findAddress(s, value, entries) >= 0) return ini::judgeAddress(value);
    return ini::NotAsTyped{"is not an address of the system; stored as " +
                           (stored == kAkaMatching ? std::string("Aka matching")
                                                   : ini::storedAddress(s.setup.address(stored)) + " (the main address)")};
}

std::uint8_t readAkaPlain(const setup::RunState& s, std::string_view value) {
    if (value.empty()) return 0;
    int k = findAddress(s, value, setup::kAddresses - 1);
    return k < 0 ? 0 : static_cast<std::uint8_t>(k);
}

extern constexpr ini::Hooks kAkaMatchingRefHooks{
    .write = [](ini::IniWriter& w, const ini::Field& f, const std::uint8_t* at, const ini::Context* run) {
        writeAkaMatchingRef(w, f.key, setup::runOf(run), *at);
    },
    .read = [](const ini::Field&, ini::HookLine& l) {
        *l.at = readAkaFileEcho(setup::runOf(l.run), l.r.value());
        return ini::Taken::Stored;
    },
    .judge = [](const ini::Field&, const ini::HookLine& l) {
        return judgeAkaReference(setup::runOf(l.run), l.r.value(), *l.at, AkaRule::Matching);
    },
};

extern constexpr ini::Hooks kAkaPlainRefHooks{
    .write = [](ini::IniWriter& w, const ini::Field& f, const std::uint8_t* at, const ini::Context* run) {
        writeAkaPlainRef(w, f.key, setup::runOf(run), *at);
    },
    .read = [](const ini::Field&, ini::HookLine& l) {
        *l.at = readAkaPlain(setup::runOf(l.run), l.r.value());
        return ini::Taken::Stored;
    },
    .judge = [](const ini::Field&, const ini::HookLine& l) {
        return judgeAkaReference(setup::runOf(l.run), l.r.value(), *l.at, AkaRule::Plain);
    },
};

extern constexpr ini::Hooks kArchiverNumberHooks{
    .write = [](ini::IniWriter& w, const ini::Field& f, const std::uint8_t* at, const ini::Context* run) {
        w.enumeration(f.key, *at, archiverLabel(setup::runOf(run), *at));
    },
};

extern constexpr ini::Hooks kOriginLineHooks{
    .write = [](ini::IniWriter& w, const ini::Field& f, const std::uint8_t* at, const ini::Context* run) {
        const std::uint8_t k = *at;
        std::string_view text = "Random Origin Line";
        if (k > setup::kOriginSlots) text = {};
        else if (k > 0)
            text = ini::lpsText(setup::runOf(run).setup.at(setup::off::kOriginLines + (setup::kOriginRoom + 1) * (k - 1u)),
                                setup::kOriginRoom);
        w.enumeration(f.key, k, text);
    },
};

std::string_view archiverExtension(const setup::RunState& s, int e) {
    setup::Platform p = s.host == platform::Host::Dos ? setup::Platform::Dos : setup::Platform::Os2;
    return ini::lpsText(s.setup.at(setup::archiverEntry(p, e) + setup::kArchiverExtension), 3);
}

std::string_view archiverLabel(const setup::RunState& s, std::uint8_t v) {
    static constexpr std::string_view kBuiltIn[] = {"None", "ARC", "ARJ", "LHA", "PAK", "ZIP", "SQZ"};
    if (v < std::size(kBuiltIn)) return kBuiltIn[v];
    if (v <= 10) return archiverExtension(s, v - 1);
    return {};
}

// ---- Index order ----

namespace {

// Room for "%u:%u/%u.%u" of four 16-bit numbers.
constexpr std::size_t kAddressTextRoom = 24;

// "%u:%u/%u.%u" of the address at p, the point always written.
std::size_t addressText(const std::uint8_t* p, char* out) {
    ini::Address a = ini::getAddress(p);
    char* at = out;
    char* const end = out + kAddressTextRoom;
    at = std::to_chars(at, end, a.zone).ptr;
    *at++ = ':';
    at = std::to_chars(at, end, a.net).ptr;
    *at++ = '/';
    at = std::to_chars(at, end, a.node).ptr;
    *at++ = '.';
    at = std::to_chars(at, end, a.point).ptr;
    return static_cast<std::size_t>(at - out);
}

int compareBytes(const std::uint8_t* a, std::size_t na, const std::uint8_t* b, std::size_t nb) {
    int c = std::memcmp(a, b, std::min(na, nb));
    if (c != 0) return c;
    return na < nb ? -1 : na > nb ? 1 : 0;
}

// The texts of one address key, made once for every entry: a sort compares
// each entry about log2(n) times.
struct AddressTexts {
    std::vector<char> text;           // kAddressTextRoom bytes per entry
    std::vector<std::uint8_t> length;
    void make(const SortKey& k, const std::uint8_t* entries, std::size_t count, std::size_t size) {
        text.resize(count * kAddressTextRoom);
        length.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            length[i] = static_cast<std::uint8_t>(addressText(entries + i * size + k.at, &text[i * kAddressTextRoom]));
    }
    int compare(std::uint32_t x, std::uint32_t y) const {
        return compareBytes(reinterpret_cast<const std::uint8_t*>(&text[x * kAddressTextRoom]), length[x],
                            reinterpret_cast<const std::uint8_t*>(&text[y * kAddressTextRoom]), length[y]);
    }
};

int compareKey(const SortKey& k, const std::uint8_t* a, const std::uint8_t* b) {
    switch (k.how) {
    case Compare::None: return 0;
    case Compare::Byte: return int{a[k.at]} - int{b[k.at]};
    case Compare::Text: {
        std::size_t na = std::min<std::size_t>(a[k.at], k.room);
        std::size_t nb = std::min<std::size_t>(b[k.at], k.room);
        return compareBytes(a + k.at + 1, na, b + k.at + 1, nb);
    }
    case Compare::AddressText: break;  // by its AddressTexts
    }
    return 0;
}

}  // namespace

std::vector<std::uint32_t> sortEntries(const RecordFile& f, const std::uint8_t* entries,
                                       std::size_t count, bool groupsFirst) {
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::array<SortKey, 3> keys{};
    std::size_t n = 0;
    if (groupsFirst && f.groupsAt >= 0)
        keys[n++] = {Compare::Byte, static_cast<std::uint16_t>(f.groupsAt), 0};
    for (const SortKey& k : f.order)
        if (k.how != Compare::None) keys[n++] = k;
    if (n == 0) return order;  // file order
    const std::size_t size = f.entrySize;
    std::array<AddressTexts, 3> addresses;
    for (std::size_t i = 0; i < n; ++i)
        if (keys[i].how == Compare::AddressText) addresses[i].make(keys[i], entries, count, size);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* a = entries + x * size;
        const std::uint8_t* b = entries + y * size;
        for (std::size_t i = 0; i < n; ++i) {
            int c = keys[i].how == Compare::AddressText ? addresses[i].compare(x, y) : compareKey(keys[i], a, b);
            if (c != 0) return c < 0;
        }
        return false;
    });
    return order;
}

std::vector<std::uint8_t> buildIndex(const RecordFile& f, const std::uint8_t* entries, std::size_t count,
                                     bool groupsFirst) {
    std::vector<std::uint8_t> index;
    index.reserve(count * f.entrySize);
    for (std::uint32_t i : sortEntries(f, entries, count, groupsFirst)) {
        const std::uint8_t* e = entries + std::size_t{i} * f.entrySize;
        index.insert(index.end(), e, e + f.entrySize);
    }
    return index;
}

// ---- Import ----

ImportPass::ImportPass(setup::RunState& s, const RecordFile& f)
    : s_(s),
      f_(f),
      orv_(s.path(fileName(f, ".ORV"))),
      idx_(s.path(fileName(f, ".IDX"))),
      size_(records::recordSize(f, s)),
      buf_(maxRecordSize(f), 0) {
    // The rows the file shares with the others: its export-system list and
    // its extra bytes, where it has them.
    std::size_t rows = 0;
    if (f.systems.at != 0) sharedRows_[rows++] = systemsRow(f);
    for (std::size_t i = 0; i < f.extras.size(); ++i)
        if (!f.extras[i].key.empty()) sharedRows_[rows++] = extraRow(f, i);
    shared_ = std::make_unique<ini::FieldReader>(std::span<const ini::Field>(sharedRows_.data(), rows), s.log,
                                                 ini::KeyCase::Ignore, &s);
    s.status(f.importing);
    // The records go to NAME.TMP only from their first byte that differs
    // from NAME.ORV: an import that would write the same file creates no
    // temporary, renames nothing and keeps the backups and the file's time.
    old_ = s.fs.openRead(orv_);
    if (old_) {
        oldSize_ = s.fs.size(orv_).value_or(0);
        same_ = true;
    }
    // Room for one piece of kOutChunk and a record, or for a file the size
    // of the one it replaces when that is smaller (a record when there is
    // none); out_ grows beyond that if the records need it.
    const std::size_t piece = kOutChunk + maxRecordSize(f);
    const std::uint64_t old = s.fs.size(orv_).value_or(0);
    out_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(old + size_, piece)));
}

void ImportPass::startRecord() {
    if (inProgress_) finishRecord();
    // Only the record's own bytes go to the file; the buffer's room for the
    // most systems beyond them is never written out.
    std::fill(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(size_), std::uint8_t{0});
    shared_->restart();
    ++started_;
    inProgress_ = true;
}

void ImportPass::badKey(const ini::IniReader& r) {
    s_.log.badKey(r);
    // Keys before the first record start belong to no record.
    if (f_.rejectsUnknown && inProgress_) rejected_ = true;
}

void ImportPass::reject() {
    if (inProgress_) rejected_ = true;
}

bool ImportPass::readShared(const ini::IniReader& r) {
    const ini::Field* f = shared_->find(r);
    if (!f) return false;
    shared_->store(*f, r, buf_.data());
    return true;
}

void ImportPass::finishRecord() {
    if (rejected_) {
        s_.log.notWritten(keyText(f_, buf_.data()));
        rejected_ = false;
        return;
    }
    if (written_ >= kMaxRecords) {
        // A 16-bit record number cannot reach it.
        s_.log.notWritten(keyText(f_, buf_.data()));
        return;
    }
    append();
}

void ImportPass::append() {
    // The index entry is made now, from the record as it goes to the file:
    // the n-th record appended is record n of the new NAME.ORV.
    std::size_t number = written_++;
    if (!leftOut(f_, buf_.data())) {
        std::size_t at = entries_.size();
        entries_.resize(at + f_.entrySize);
        makeEntry(f_, buf_.data(), static_cast<std::uint16_t>(number), entries_.data() + at);
    }
    if (broken_) return;
    // out_ holds less than kOutChunk before a record is added: growing, it
    // grows no further than a piece and a record.
    if (out_.size() + size_ > out_.capacity())
        out_.reserve(std::max(out_.size() + size_, std::min(2 * out_.capacity(), kOutChunk + size_)));
    out_.insert(out_.end(), buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(size_));
    if (out_.size() >= kOutChunk) flushOut();
}

bool ImportPass::flushOut() {
    if (broken_) return false;
    if (out_.empty()) return true;
    if (!tmp_ && same_ && matchesOld(out_.data(), out_.size())) {
        flushed_ += out_.size();
        out_.clear();
        return true;
    }
    if (!tmp_ && !openTemporary()) {
        out_.clear();
        return false;
    }
    if (!tmp_->write(out_.data(), out_.size())) {
        broken_ = true;
        fail(tmp_->tempPath(), tmp_->error());
    }
    print_.add(out_.data(), out_.size());
    flushed_ += out_.size();
    out_.clear();
    return !broken_;
}

bool ImportPass::matchesOld(const std::uint8_t* data, std::size_t n) {
    if (flushed_ + n > oldSize_) return false;
    cmp_.resize(std::min(n, kOutChunk));
    for (std::size_t at = 0; at < n; at += cmp_.size()) {
        const std::size_t piece = std::min(cmp_.size(), n - at);
        if (old_->readAt(flushed_ + at, cmp_.data(), piece) != static_cast<long>(piece) ||
            std::memcmp(cmp_.data(), data + at, piece) != 0)
            return false;
    }
    return true;
}

bool ImportPass::openTemporary() {
    same_ = false;
    // A NAME.TMP left by an earlier run is removed before the new one is
    // created (exclusively).
    const std::string tmp = s_.path(fileName(f_, ".TMP"));
    tmp_ = s_.fs.createVia(tmp, orv_);
    if (!tmp_) {
        // The section is still read and checked; nothing changes on disk.
        broken_ = true;
        fail(tmp, s_.fs.lastError());
        return false;
    }
    // The records so far are those NAME.ORV begins with.
    cmp_.resize(kOutChunk);
    for (std::uint64_t at = 0; at < flushed_; at += cmp_.size()) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(cmp_.size(), flushed_ - at));
        if (old_->readAt(at, cmp_.data(), piece) != static_cast<long>(piece)) {
            broken_ = true;
            fail(orv_, s_.fs.lastError());
            tmp_.reset();
            return false;
        }
        if (!tmp_->write(cmp_.data(), piece)) {
            broken_ = true;
            fail(tmp_->tempPath(), tmp_->error());
            tmp_.reset();
            return false;
        }
        print_.add(cmp_.data(), piece);
    }
    return true;
}

namespace {

// why: the reason the system gave, when it is known.
void failFile(setup::RunState& s, const std::string& orv, const std::string& idx, const std::string& what,
              const std::string& why) {
    s.log.notWritten(orv);
    s.console.diagnostic("Could not write " + what + (why.empty() ? "" : ": " + why) + "; " + orv + " and " + idx +
                      " are left as they were.\n");
    s.report.failed = true;
    // The run's other files stay as they were too.
    if (s.commits) s.commits->spoil("Could not write " + what);
}

}  // namespace

std::optional<std::uint8_t> systemsOnDisk(setup::RunState& s) {
    auto head = s.fs.readHead(s.path("SETUP.ORV"), setup::kSetupSize);
    if (!head || head->size() != setup::kSetupSize) return std::nullopt;
    return (*head)[setup::off::kNumberOfSystems];
}

const RecordFile* sizedFileNotRebuilt(setup::RunState& s) {
    auto onDisk = systemsOnDisk(s);
    if (!onDisk || *onDisk == numberOfSystems(s)) return nullptr;
    if (s.commits && s.commits->has(std::string(kSizedBySetup))) return nullptr;
    for (const RecordFile* f : recordFiles()) {
        auto length = s.fs.size(s.path(fileName(*f, ".ORV")));
        if (f->perSystem != 0 && length && *length != 0) return f;
    }
    return nullptr;
}

void ImportPass::fail(const std::string& what, const std::string& why) { failFile(s_, orv_, idx_, what, why); }

void ImportPass::finish(bool groupsFirst) {
    if (finished_) return;
    finished_ = true;
    if (inProgress_) finishRecord();
    if (!broken_) rebuild(groupsFirst);
    tmp_.reset();  // after a failure, the temporary goes with it
}

namespace {

// Whether the file holds these bytes and no more, compared a piece at a
// time: an import may read several record sections at once, and each
// would otherwise hold a second copy of its index.
bool holdsExactly(platform::FileSystem& fs, const std::string& path, const std::vector<std::uint8_t>& bytes) {
    auto in = fs.openRead(path);
    if (!in) return false;
    std::vector<std::uint8_t> piece(std::min(kOutChunk, bytes.size() + 1));
    std::size_t at = 0;
    for (;;) {
        const long got = in->read(piece.data(), piece.size());
        if (got <= 0) return got == 0 && at == bytes.size();
        const auto n = static_cast<std::size_t>(got);
        if (n > bytes.size() - at || std::memcmp(piece.data(), bytes.data() + at, n) != 0) return false;
        at += n;
    }
}

}  // namespace

void ImportPass::rebuild(bool groupsFirst) {
    const std::string& idx = idx_;
    if (!flushOut()) return;
    s_.status(f_.indexing);
    const std::vector<std::uint8_t> built =
        buildIndex(f_, entries_.data(), entries_.size() / f_.entrySize, groupsFirst);
    // The entries are in the index now: their memory goes (an import may be
    // rebuilding several record files at once).
    std::vector<std::uint8_t>().swap(entries_);
    if (!tmp_ && same_ && flushed_ == oldSize_) {
        // Every record as NAME.ORV holds it: when the index is the same as
        // well, the pair is left as it is.
        if (holdsExactly(s_.fs, idx, built)) {
            s_.report.unchanged.emplace_back(f_.name);
            return;
        }
    }
    // The data file and its index change together, each keeping its backup.
    if (!tmp_ && !openTemporary()) return;
    if (!tmp_->finish()) {
        fail(tmp_->tempPath(), tmp_->error());
        return;
    }
    auto index = s_.fs.createReplacing(idx);
    if (!index) {
        fail(idx, s_.fs.lastError());
        return;
    }
    bool ok = true;
    for (std::size_t at = 0; ok && at < built.size(); at += kOutChunk)
        ok = index->write(built.data() + at, std::min(kOutChunk, built.size() - at));
    if (!ok || !index->finish()) {
        fail(index->tempPath(), index->error());
        return;
    }

    // Records made for another "Number of systems" than SETUP.ORV holds go
    // to disk only together with a SETUP.ORV that holds it: the setup
    // write-back drops them when it does not write one.
    auto onDisk = f_.perSystem ? systemsOnDisk(s_) : std::nullopt;
    std::string tag = onDisk && *onDisk != numberOfSystems(s_) ? std::string(kSizedBySetup) : std::string();
    const std::string& orv = orv_;
    if (s_.commits) {
        platform::Fingerprinter indexPrint;
        indexPrint.add(built.data(), built.size());
        s_.commits->add(std::move(tmp_), orv, tag, print_.value());
        s_.commits->add(std::move(index), idx, tag, indexPrint.value());
        return;
    }
    // A pass outside an import run puts its pair into place at once.
    platform::CommitSet own(s_.fs, s_.dir);
    own.add(std::move(tmp_), orv);
    own.add(std::move(index), idx);
    if (!own.commit()) {
        s_.log.notWritten(orv);
        s_.console.diagnostic(own.error() + "; " + orv + " and " + idx + " are left as they were.\n");
        s_.report.failed = true;
    }
}

}  // namespace records
