/*
 * Keeps a copy of the last exchanged INI text beside the INI file, with fingerprints of the
 * processor files it belongs to, and uses it as the common ancestor of a three-way merge.
 * BaseWriter and writeBaseOf write that base, readBase parses its header, and baseText gives the
 * text behind it. Before an import, mergeForImport asks filesChangedSinceBase whether the files
 * moved on; if so it exports them as they are now and hands the three texts to mergeTexts. The
 * Merger compares them value by value and either edits the INI text to take in the files' changes
 * or reports clashes.
 */
#include "engine/merge.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <span>

#include "engine/catalogue.hpp"
#include "engine/model.hpp"
#include "engine/workbench.hpp"
#include "ini/encoding.hpp"
#include "ini/text.hpp"
#include "platform/fingerprint.hpp"
#include "platform/paths.hpp"

namespace engine {

namespace {

// The first line of a base. Version 1 bases hold fingerprints of an
// earlier kind (one hash chained through every word of the file); they are
// still read, and their fingerprints compared with that kind.
constexpr std::string_view kHead = "ZUTRA base 2";
constexpr std::string_view kHeadVersion1 = "ZUTRA base 1";

// The earlier kind of fingerprint: every 8-byte word through one chain.
// piece: the read buffer, shared by every file of a pass.
std::optional<std::uint64_t> version1HashOf(platform::FileSystem& fs, const std::string& path,
                                            std::span<std::uint8_t> piece) {
    auto in = fs.openRead(path);
    if (!in) return std::nullopt;
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    std::uint64_t at = 0;
    for (;;) {
        long got = in->readAt(at, piece.data(), piece.size());
        if (got <= 0) break;
        const std::size_t n = static_cast<std::size_t>(got);
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, piece.data() + i, 8);
            h = (h ^ w) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 29;
        }
        // The bytes after the last whole word go in one at a time: a 19-byte file is two words,
        // then three single bytes, and its length is mixed in at the end.
        for (; i < n; ++i) h = (h ^ piece[i]) * 0x100000001B3ull;
        at += n;
        // A piece that was not filled is taken as the end of the file.
        if (n < piece.size()) break;
    }
    return h ^ at;
}

// The files an export reads, in the order a base names them.
std::vector<std::string> fingerprintedFiles() {
    // The order matters: fingerprints are compared as lists, and fingerprintsAfterImport matches
    // an earlier list by position.
    std::vector<std::string> names{"SETUP.ORV", "FILEAREA.ORV"};
    for (const records::RecordFile* f : records::recordFiles()) {
        names.push_back(std::string(f->name) + ".ORV");
        names.push_back(std::string(f->name) + ".IDX");
    }
    return names;
}

// Always 16 digits, filled from the last one back: 255 gives fourteen zeros and "ff".
std::string hex(std::uint64_t v) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string t(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4) t[static_cast<std::size_t>(i)] = kDigits[v & 15];
    return t;
}

// The lines must stay as readBase expects them, with "text" last, since the INI text starts at the
// byte after it.
std::string headerOf(const std::string& dir, const std::optional<Fingerprints>& files) {
    std::string t(kHead);
    t += "\ndir " + dir + "\n";
    if (files) {
        // A file without a fingerprint is written as "-", so that a later comparison notices if it
        // has one by then.
        for (const auto& [name, hash] : *files) t += "file " + name + " " + (hash ? hex(*hash) : "-") + "\n";
    } else {
        // With no fingerprints to give, the base says outright that the files differ from its
        // text, and filesChangedSinceBase then answers true without reading them.
        t += "files changed\n";
    }
    return t + "text\n";
}

}  // namespace

std::string basePath(const std::string& iniPath) { return iniPath + ".BASE"; }

// The version picks the kind of fingerprint, because values of the two kinds cannot be compared
// with each other. Either way the result has one pair for each name, in the order of
// fingerprintedFiles.
Fingerprints fingerprintsOf(setup::RunState& s, int version) {
    const std::vector<std::string> names = fingerprintedFiles();
    Fingerprints out;
    if (version == 1) {
        // One buffer for the whole pass, left uninitialised: only what a
        // read fills is touched, so a pass over small files costs no fresh
        // pages.
        constexpr std::size_t kPiece = std::size_t{1} << 20;
        const std::unique_ptr<std::uint8_t[]> piece(new std::uint8_t[kPiece]);
        for (const std::string& n : names) out.emplace_back(n, version1HashOf(s.fs, s.path(n), {piece.get(), kPiece}));
        return out;
    }
    std::vector<std::string> paths;
    for (const std::string& n : names) paths.push_back(s.path(n));
    const auto prints = platform::fingerprintFiles(s.fs, paths, s.threads);
    for (std::size_t i = 0; i < names.size(); ++i) out.emplace_back(names[i], prints[i]);
    return out;
}

// Reads the header alone; the text is left to baseText and sameAsBase, which start at textAt. An
// unknown first line, an unknown later line or a malformed file line makes the whole base count as
// absent.
std::optional<Base> readBase(platform::FileSystem& fs, const std::string& path) {
    auto head = fs.readHead(path, 1 << 16);
    if (!head) return std::nullopt;
    std::string_view t(reinterpret_cast<const char*>(head->data()), head->size());
    Base b;
    Fingerprints files;
    bool changed = false;
    std::size_t at = 0;
    bool first = true;
    for (;;) {
        const std::size_t nl = t.find('\n', at);
        // No line end in what was read: the header is cut short, or does not end within the first
        // 65536 bytes.
        if (nl == std::string_view::npos) return std::nullopt;
        const std::string_view line = t.substr(at, nl - at);
        at = nl + 1;
        if (first) {
            if (line == kHeadVersion1) b.version = 1;
            else if (line != kHead) return std::nullopt;
            first = false;
        } else if (line.starts_with("dir ")) {
            b.dir = std::string(line.substr(4));
        } else if (line.starts_with("file ")) {
            const std::string_view rest = line.substr(5);
            // The last space parts name and fingerprint, so a name may hold spaces itself.
            const std::size_t sp = rest.rfind(' ');
            if (sp == std::string_view::npos) return std::nullopt;
            std::optional<std::uint64_t> hash;
            if (rest.substr(sp + 1) != "-") {
                std::uint64_t v = 0;
                // Undoes hex(), which writes lower-case digits: "ff" is 15 * 16 + 15 = 255.
                for (char c : rest.substr(sp + 1)) v = v * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
                hash = v;
            }
            files.emplace_back(std::string(rest.substr(0, sp)), hash);
        } else if (line == "files changed") {
            changed = true;
        } else if (line == "text") {
            break;
        } else {
            return std::nullopt;
        }
    }
    // After "files changed" the member stays unset, which differs from an empty list: unset means
    // changed without a comparison.
    if (!changed) b.files = std::move(files);
    b.textAt = at;
    return b;
}

// Gives the text behind the header in the form the merge needs, or nothing when the file cannot be
// read, is shorter than its header, or the input cannot be opened as an INI text.
std::optional<std::string> baseText(platform::FileSystem& fs, const std::string& path, const Base& base) {
    auto size = fs.size(path);
    if (!size || *size < base.textAt) return std::nullopt;
    auto all = fs.readHead(path, static_cast<std::size_t>(*size));
    if (!all) return std::nullopt;
    const std::string raw(all->begin() + static_cast<std::ptrdiff_t>(base.textAt), all->end());
    // As the import reads it: a UTF-8 text in code page 437.
    ini::IniInput input = ini::openIniInput(platform::openMemory(raw), "");
    if (!input.file) return std::nullopt;
    std::string text;
    char buf[1 << 16];
    for (long got; (got = input.file->read(buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(got));
    return text;
}

// Compares the INI file's bytes with those behind the base's header, without converting either. A
// file that cannot be read counts as different.
bool sameAsBase(platform::FileSystem& fs, const std::string& iniPath, const std::string& path, const Base& base,
                unsigned threads) {
    auto iniSize = fs.size(iniPath), baseSize = fs.size(path);
    // Sizes come first, so most edits are found without reading. With a header of 100 bytes and an
    // INI file of 5000, the base must have 5100; the check against textAt keeps the unsigned
    // subtraction from wrapping.
    if (!iniSize || !baseSize || *baseSize < base.textAt || *iniSize != *baseSize - base.textAt) return false;
    auto a = fs.openRead(iniPath), b = fs.openRead(path);
    if (!a || !b) return false;
    return platform::sameBytes(*a, 0, *b, base.textAt, *iniSize, threads);
}

// False as well when there is no INI file or no readable base, since then nothing tells an edit
// from an export. If a base is there but the comparison fails, the answer is true.
bool editedSinceBase(platform::FileSystem& fs, const std::string& iniPath, unsigned threads) {
    if (!fs.exists(iniPath)) return false;
    const std::string path = basePath(iniPath);
    auto base = readBase(fs, path);
    return base && !sameAsBase(fs, iniPath, path, *base, threads);
}

BaseWriter::BaseWriter(setup::RunState& s, const std::string& iniPath, const std::optional<Fingerprints>& files)
    : s_(s), path_(basePath(iniPath)) {
    out_ = s.fs.createReplacing(path_);
    if (!out_) return;
    const std::string head = headerOf(s.dir, files);
    // From here ok_ carries the outcome of every write, and write and commit look at it before
    // they touch out_.
    ok_ = out_->write(head.data(), head.size());
}

bool BaseWriter::write(const void* data, std::size_t n) {
    // The first failure sticks: later pieces are skipped, so a base with a gap cannot be
    // committed.
    if (ok_) ok_ = out_->write(data, n);
    return true;  // the INI file's own writes go on whatever befalls its base
}

bool BaseWriter::commit() {
    if (ok_ && out_->commit()) return true;
    // The unfinished file is let go before the old base is removed. An import that then finds no
    // base merges nothing.
    out_.reset();
    // No base of another text may stay behind.
    if (s_.fs.exists(path_)) s_.fs.remove(path_);
    return false;
}

// Not committed: the old base stays, with the INI file it belongs to.
BaseWriter::~BaseWriter() = default;

// Makes the base for an INI file already on disk. True means the base matches it, whether written
// now or found so; when the INI file cannot be opened, an existing base is left alone.
bool writeBaseOf(setup::RunState& s, const std::string& iniPath, const std::optional<Fingerprints>& files) {
    auto in = s.fs.openRead(iniPath);
    if (!in) return false;
    // A base that already says all this is left alone, as any file whose
    // bytes would not change.
    const std::string path = basePath(iniPath);
    if (auto old = readBase(s.fs, path);
        old && old->version == kBaseVersion && old->dir == s.dir && old->files == files &&
        sameAsBase(s.fs, iniPath, path, *old, s.threads))
        return true;
    BaseWriter w(s, iniPath, files);
    // In pieces: an INI file can be far larger than the memory of a run.
    std::vector<std::uint8_t> piece(1 << 16);
    std::uint64_t at = 0;
    // The result of write is not looked at because it is true even after a failure; commit reports
    // the outcome.
    for (long got; (got = in->readAt(at, piece.data(), piece.size())) > 0; at += static_cast<std::uint64_t>(got))
        w.write(piece.data(), static_cast<std::size_t>(got));
    return w.commit();
}

// ---- the merge ----

namespace {

using model::Line;
using model::Model;
using model::Record;
using model::Section;

// Section names, keys and record starts pass through here before they are compared, so letter case
// makes no difference between the three texts.
std::string upper(std::string_view t) {
    std::string u(t);
    for (char& c : u) c = static_cast<char>(ini::asciiUpper(c));
    return u;
}

// One value of a unit (a setup section, a record): a key line, or all the
// "Export System" lines of a record, which are one list.
struct Item {
    std::string id{};     // the key as the import compares it, and its place
    std::string label{};  // the key as written, for the messages
    std::string value{};  // a list: its lines' values, one a line
    // These point into the Model's own lines, so the Model must outlive its items. The first and
    // last of them mark where the item stands in the text.
    std::vector<const Line*> lines{};
    bool list = false;
};

bool isListKey(const Line& l) { return ini::equalsNoCase(l.readKey, "Export System"); }

// Breaks a unit into items whose ids can be matched across the three texts. Repeated keys are told
// apart by position: two "Extra" lines without a number become "EXTRA #0" and "EXTRA #1".
std::vector<Item> itemsOf(const Model& m, const std::vector<Line>& lines, bool lists) {
    std::vector<Item> out;
    std::map<std::string, int> seen;
    std::map<std::string, int> count;
    // Counted ahead of the main loop, since the label of the first of several equal keys already
    // depends on how many there are.
    for (const Line& l : lines) ++count[upper(l.readKey) + " " + l.readNumber];
    // An index and not a pointer, because `out` may move its items as it grows.
    std::optional<std::size_t> list;  // where the list stands in `out`
    for (const Line& l : lines) {
        if (lists && isListKey(l)) {
            if (!list) {
                list = out.size();
                out.push_back(Item{.id = "EXPORT SYSTEM*", .label = "Export System", .list = true});
            }
            // Each value ends in a line feed, so the joined text keeps the order: "A", "B" and
            // "B", "A" are different lists.
            out[*list].value += std::string(m.value(l)) + "\n";
            out[*list].lines.push_back(&l);
            continue;
        }
        const std::string key = upper(l.readKey) + " " + l.readNumber;
        const int nth = seen[key]++;
        Item it{.id = key + "#" + std::to_string(nth), .label = model::keyName(l.key, nth, count[key])};
        it.value = std::string(m.value(l));
        it.lines.push_back(&l);
        out.push_back(std::move(it));
    }
    return out;
}

const Item* find(const std::vector<Item>& items, const std::string& id) {
    for (const Item& i : items)
        if (i.id == id) return &i;
    return nullptr;
}

// Keeps three cases apart in the messages: no such line, a line with an empty value, and an empty
// list. A list of "A" and "B" is shown as "A,B".
std::string shown(const Item* i) {
    if (!i) return "(no line)";
    if (!i->list) return i->value.empty() ? "(empty)" : i->value;
    std::string t = i->value;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    for (char& c : t)
        if (c == '\n') c = ',';
    return t.empty() ? "(none)" : t;
}

// The part before the first space, or all of it if there is none. keptValue uses it to recognise a
// list entry whose other words changed.
std::string addressOf(std::string_view v) { return std::string(v.substr(0, v.find(' '))); }

std::vector<std::string> listOf(const Item* i) {
    std::vector<std::string> out;
    if (!i) return out;
    for (std::size_t at = 0; at < i->value.size();) {
        std::size_t nl = i->value.find('\n', at);
        // itemsOf ends every entry with a line feed, so nl is found for the last one too.
        out.push_back(i->value.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

// The changes to the INI text, made from its end back.
class Edits {
public:
    // Keeps a reference: the text must outlive the edits. All offsets are those of the unedited
    // text, however many edits have been recorded.
    explicit Edits(const std::string& text) : text_(text) {}
    void replace(std::size_t at, std::size_t length, std::string with) { cuts_.push_back({at, length, std::move(with)}); }
    // Texts for the same place are joined in the order of the calls.
    void insert(std::size_t at, std::string text) { inserts_[at] += text; }
    // The whole physical line of l, with its line end.
    void removeLine(const Line& l) { replace(l.begin, lineEnd(l.end) - l.begin, ""); }
    // The offset just past the line feed, or the end of the text when the last line has none.
    std::size_t lineEnd(std::size_t end) const {
        std::size_t nl = text_.find('\n', end);
        return nl == std::string::npos ? text_.size() : nl + 1;
    }
    std::string apply() const {
        struct Op {
            std::size_t at, length;
            const std::string* text;
        };
        std::vector<Op> ops;
        for (const auto& c : cuts_) ops.push_back({c.at, c.length, &c.with});
        for (const auto& [at, t] : inserts_) ops.push_back({at, 0, &t});
        // From the end back; at one place the insert goes before the cut.
        std::stable_sort(ops.begin(), ops.end(), [](const Op& a, const Op& b) {
            // At one place the longer operation is carried out first, which is the cut. In
            // "A\nB\nC\n", cutting 2 bytes at 2 and then inserting "X\n" at 2 gives "A\nX\nC\n";
            // the other way round the cut would take the new line.
            return a.at != b.at ? a.at > b.at : a.length > b.length;
        });
        std::string t = text_;
        for (const Op& o : ops) t.replace(o.at, o.length, *o.text);
        return t;
    }

private:
    struct Cut {
        std::size_t at, length;
        std::string with;
    };
    const std::string& text_;
    std::vector<Cut> cuts_;
    std::map<std::size_t, std::string> inserts_;
};

// Refers to the caller's models, function and set, so these must outlive it. One object does one
// merge: run moves the result out, and the edits and section names it has gathered are not reset.
class Merger {
public:
    Merger(const Model& b, const Model& i, const Model& c, std::string iniName,
           const std::function<std::string(const records::RecordFile*)>& fileName,
           const std::set<const records::RecordFile*>& unknown)
        : b_(b), i_(i), c_(c), iniName_(std::move(iniName)), fileName_(fileName), unknown_(unknown), edits_(i.text()) {}

    Merge run() {
        for (const Section& si : i_.sections()) {
            const std::string h = upper(si.name);
            // Each name once, as the import reads it; sections the import
            // does not read are passed over.
            if (!done_.insert(h).second || h == "ORVANE.INI INFO" || h.starts_with("FILE AREA ")) continue;
            const Section* sb = b_.section(si.name);
            const Section* sc = c_.section(si.name);
            // A section that one of the texts lacks cannot be compared, and one whose record file
            // is in unknown_ must not be, as its records would look removed. Both stay as the INI
            // text has them.
            if (!sb || !sc || (si.file && unknown_.count(si.file))) continue;
            where_ = fileName_(si.file) + " [" + sb->name + "] ";
            // A section without a record file is one unit; the others are matched record by record
            // first.
            if (si.file) mergeRecords(*sb, si, *sc);
            else mergeUnit(sb->lines, si.lines, sc->lines, "", si.bodyBegin, false, si.end);
        }
        // One clash is enough to give no text at all, so the caller must look at the clashes
        // before using it.
        out_.text = out_.clashes.empty() ? edits_.apply() : std::string();
        return std::move(out_);
    }

private:
    // One unit on the three sides; `head` names it in the messages
    // ("ARTWORK: "). unitBegin: where a line goes that follows no line of
    // the INI text; unitEnd: the end of the unit there.
    void mergeUnit(const std::vector<Line>& lb, const std::vector<Line>& li, const std::vector<Line>& lc,
                   const std::string& head, std::size_t unitBegin, bool lists, std::size_t unitEnd) {
        // Each item is settled by itself. With 5 in the base, 5 in the INI text and 7 in the
        // files, the 7 is taken; 5, 6 and 5 keep the 6; 5, 6 and 7 clash, while 5, 7 and 7 agree.
        const std::vector<Item> B = itemsOf(b_, lb, lists), I = itemsOf(i_, li, lists), C = itemsOf(c_, lc, lists);
        // Every id in the order of the INI text, then those only the files have.
        std::vector<std::string> ids;
        std::set<std::string> seen;
        for (const auto* side : {&I, &C, &B})
            for (const Item& it : *side)
                if (seen.insert(it.id).second) ids.push_back(it.id);
        for (const std::string& id : ids) {
            const Item *b = find(B, id), *i = find(I, id), *c = find(C, id);
            // A missing line is no value at all, which differs from an empty one, so adding or
            // removing a line counts as a change like any other.
            auto v = [](const Item* x) { return x ? std::optional<std::string>(x->value) : std::nullopt; };
            if (v(i) == v(c) || v(c) == v(b)) continue;  // the INI text is the result
            const Item* named = i ? i : c ? c : b;
            // The INI text differs from the base and, after the test above, so do the files, in
            // another way.
            if (v(i) != v(b)) {
                out_.clashes.push_back(where_ + head + named->label + ": exported " + shown(b) + ", now " + shown(c) +
                                       ", in " + iniName_ + " " + shown(i));
                continue;
            }
            // The files changed it after the export: the INI text takes it.
            keptValue(head, *named, b, c);
            // Both have the line: only the value's own characters are replaced, so the rest of the
            // line stays as the user wrote it.
            if (i && c && !i->list) {
                edits_.replace(i->lines.front()->value, i->lines.front()->end - i->lines.front()->value, c->value);
                continue;
            }
            std::size_t at = unitEnd;
            // A list, or a line the files no longer have. Its key lines are cut one by one, which
            // leaves other lines standing between them in place.
            if (i) {
                at = i->lines.front()->begin;
                for (const Line* l : i->lines) edits_.removeLine(*l);
            } else {
                // After the INI line of the id before it in the files' order.
                at = placeAfter(C, I, id, unitBegin, lists, li);
            }
            // Nothing is put in when the files dropped the item; otherwise its lines are copied as
            // the current export has them.
            if (c) {
                std::string lines;
                for (const Line* l : c->lines) lines += std::string(c_.slice(l->begin, l->end)) + "\r\n";
                edits_.insert(at, lines);
            }
        }
    }

    // Finds the place for an item the INI text lacks: after the nearest item ahead of it in the
    // files that the INI text does have. If the files hold A, B, C and the INI text only A, both B
    // and C get the place after A, and Edits::insert keeps them in that order.
    std::size_t placeAfter(const std::vector<Item>& C, const std::vector<Item>& I, const std::string& id,
                           std::size_t unitBegin, bool lists, const std::vector<Line>& li) {
        const Item* before = nullptr;
        for (const Item& it : C) {
            if (it.id == id) break;
            if (const Item* there = find(I, it.id)) before = there;
        }
        if (before) return edits_.lineEnd(before->lines.back()->end);
        if (lists && !li.empty()) {
            // An export-system list stands after its opening comment.
            const std::string& t = i_.text();
            // The search stays between the first and last key lines of this unit, so the comment
            // of a later record is not taken for this one's.
            const std::size_t from = li.front().begin, to = edits_.lineEnd(li.back().end);
            std::size_t open = t.find(";{Begin export systems}", from);
            if (open != std::string::npos && open < to) return edits_.lineEnd(open);
        }
        return unitBegin;
    }

    // Only reports; the edit is made by mergeUnit. A list is reported by entry: from "A x", "B" to
    // "A y", "C" gives A changed, C added and B removed. A list whose order alone changed gives no
    // message, though it is still taken over.
    void keptValue(const std::string& head, const Item& named, const Item* b, const Item* c) {
        const std::string at = "kept: " + where_ + head;
        if (named.list) {
            const std::vector<std::string> was = listOf(b), now = listOf(c);
            std::map<std::string, std::string> wasBy, nowBy;
            for (const std::string& e : was) wasBy[addressOf(e)] = e;
            for (const std::string& e : now) nowBy[addressOf(e)] = e;
            for (const std::string& e : now) {
                auto w = wasBy.find(addressOf(e));
                if (w == wasBy.end()) out_.kept.push_back(at + "Export System " + addressOf(e) + " added after the export");
                else if (w->second != e)
                    out_.kept.push_back(at + "Export System " + addressOf(e) + ": " + w->second + " -> " + e +
                                        " after the export");
            }
            for (const std::string& e : was)
                if (!nowBy.count(addressOf(e)))
                    out_.kept.push_back(at + "Export System " + addressOf(e) + " removed after the export");
            return;
        }
        out_.kept.push_back(at + named.label + ": " + shown(b) + " -> " + shown(c) + " after the export");
    }

    // Records are matched by the text that starts them, without regard to case; a second one with
    // the same start gets "#1". The pointers are into the section's own records.
    static std::vector<std::pair<std::string, const Record*>> keyedRecords(const Section& s) {
        std::vector<std::pair<std::string, const Record*>> out;
        std::map<std::string, int> seen;
        for (const Record& r : s.records) {
            const std::string k = upper(r.start);
            out.emplace_back(k + "#" + std::to_string(seen[k]++), &r);
        }
        return out;
    }
    static const Record* in(const std::vector<std::pair<std::string, const Record*>>& v, const std::string& id) {
        for (const auto& [k, r] : v)
            if (k == id) return r;
        return nullptr;
    }
    // The same items in the same order with the same values. Letter case of keys and lines that
    // are not key lines do not count.
    bool sameRecord(const Model& ma, const Record& a, const Model& mb, const Record& b) const {
        const auto x = itemsOf(ma, a.lines, true), y = itemsOf(mb, b.lines, true);
        if (x.size() != y.size()) return false;
        for (std::size_t k = 0; k < x.size(); ++k)
            if (x[k].id != y[k].id || x[k].value != y[k].value) return false;
        return true;
    }

    // Settles whole records first and leaves the values of those present on both sides to
    // mergeUnit. A record that only the base still has was removed on both sides and needs
    // nothing.
    void mergeRecords(const Section& sb, const Section& si, const Section& sc) {
        const auto B = keyedRecords(sb), I = keyedRecords(si), C = keyedRecords(sc);
        std::vector<std::string> ids;
        std::set<std::string> seen;
        for (const auto* side : {&I, &C, &B})
            for (const auto& [k, r] : *side)
                if (seen.insert(k).second) ids.push_back(k);
        for (const std::string& id : ids) {
            const Record *b = in(B, id), *i = in(I, id), *c = in(C, id);
            const Record* named = i ? i : c ? c : b;
            const std::string head = named->name + ": ";
            if (i && c) {
                // Stands in for the base when both sides added the record. Values that differ then
                // clash, while a line only one side has is kept or taken over.
                static const std::vector<Line> none;
                // A line of the files that follows none of the INI text's
                // goes after the record-start line.
                mergeUnit(b ? b->lines : none, i->lines, c->lines, head, edits_.lineEnd(i->lines.front().end), true,
                          i->end);
                continue;
            }
            if (i && !c) {
                if (!b) continue;  // added in the INI file
                // The INI text left the record as exported, so its removal from the files wins.
                // Had it been edited, dropping it would lose that edit, hence the clash.
                if (sameRecord(i_, *i, b_, *b)) {
                    out_.kept.push_back("kept: " + where_ + head + "removed after the export");
                    edits_.replace(i->begin, i->end - i->begin, "");
                } else {
                    out_.clashes.push_back(where_ + head + "removed after the export, changed in " + iniName_);
                }
                continue;
            }
            if (c && !i) {
                if (b) {
                    // The mirror case: the removal in the INI text stands only if the files did
                    // not change the record since.
                    if (!sameRecord(c_, *c, b_, *b))
                        out_.clashes.push_back(where_ + head + "removed in " + iniName_ + ", changed after the export");
                    continue;  // removed in the INI file
                }
                out_.kept.push_back("kept: " + where_ + head + "added after the export");
                // New records go to the end of the section, in the order the files have them.
                edits_.insert(si.end, std::string(c_.slice(c->begin, c->end)));
            }
        }
    }

    // The models of the base, the INI text and the files as they are now, in this order.
    const Model &b_, &i_, &c_;
    std::string iniName_;
    const std::function<std::string(const records::RecordFile*)>& fileName_;
    const std::set<const records::RecordFile*>& unknown_;
    Edits edits_;
    Merge out_;
    std::set<std::string> done_;
    // The start of each message, naming file and section; run sets it before it merges a section.
    std::string where_;
};

}  // namespace

// Works on the texts alone and touches no file. The three models live here until run is over, as
// the Merger and its items point into them.
Merge mergeTexts(const std::string& base, const std::string& ini, const std::string& current,
                 const std::string& iniName, const std::function<std::string(const records::RecordFile*)>& fileName,
                 const std::set<const records::RecordFile*>& unknown) {
    const Model b(base), i(ini), c(current);
    return Merger(b, i, c, iniName, fileName, unknown).run();
}

// False when there is nothing to compare with: standard streams, no readable base, or a base made
// for another directory.
bool filesChangedSinceBase(setup::RunState& s, const std::string& iniPath, std::optional<Fingerprints>* seen) {
    if (iniPath == platform::kStandardStreams) return false;
    auto base = readBase(s.fs, basePath(iniPath));
    if (!base || base->dir != s.dir) return false;
    if (!base->files) return true;
    Fingerprints now = fingerprintsOf(s, base->version);
    const bool changed = *base->files != now;
    // Handed on only when it is the kind a new base holds; fingerprints of version 1 would be
    // wrong there.
    if (seen && base->version == kBaseVersion) *seen = std::move(now);
    return changed;
}

// Gives the fingerprints of the files as the import left them while reading as few as it can: a
// file put into place brings its own, and one not replaced keeps that of `before`.
Fingerprints fingerprintsAfterImport(setup::RunState& s, const std::optional<Fingerprints>& before,
                                     const platform::CommitSet& commits) {
    std::map<std::string, std::optional<std::uint64_t>> placed(commits.placedFiles().begin(),
                                                               commits.placedFiles().end());
    const std::vector<std::string> names = fingerprintedFiles();
    Fingerprints out(names.size());
    std::vector<std::string> unknownPaths;
    std::vector<std::size_t> unknown;
    for (std::size_t i = 0; i < names.size(); ++i) {
        out[i].first = names[i];
        const std::string path = s.path(names[i]);
        if (auto it = placed.find(path); it != placed.end()) {
            // A file put into place without a known fingerprint must be read: the one from before
            // belongs to its old bytes.
            if (it->second) {
                out[i].second = it->second;
                continue;
            }
        } else if (before && i < before->size() && (*before)[i].first == names[i]) {
            out[i].second = (*before)[i].second;
            continue;
        }
        unknown.push_back(i);
        unknownPaths.push_back(path);
    }
    const auto read = platform::fingerprintFiles(s.fs, unknownPaths, s.threads);
    // `read` follows unknownPaths, so its entry k belongs to the name at unknown[k].
    for (std::size_t k = 0; k < unknown.size(); ++k) out[unknown[k]].second = read[k];
    return out;
}

// Nothing returned means that there is no merge to make and the INI text can be imported as it
// stands: the files did not change, or the base has no usable text.
std::optional<Merge> mergeForImport(setup::RunState& s, const std::string& iniPath, const std::string& ini) {
    if (!filesChangedSinceBase(s, iniPath)) return std::nullopt;
    const std::string path = basePath(iniPath);
    auto base = readBase(s.fs, path);
    auto text = base ? baseText(s.fs, path, *base) : std::nullopt;
    if (!text) return std::nullopt;
    // The files as they are now, exported as the export writes them.
    Workbench bench(s, Workbench::Bytes(s.setup.bytes.begin(), s.setup.bytes.end()), Sees::Everything, &s.fs, s.dir);
    // Sections marked exportOnly are not written, so Merger::run finds no counterpart for them and
    // passes them over.
    std::vector<SectionWriter> writers;
    for (const Category& cat : categories())
        for (const WriterRow& row : cat.writers)
            if (!row.section->exportOnly) writers.push_back(row.write);
    const std::string current = bench.exportText(writers);
    // A record file that is gone, or that holds records its index does not
    // name, does not show what the processor holds: its records were not
    // removed, and its section is imported as the INI file has it.
    std::set<const records::RecordFile*> unknown;
    for (const records::RecordFile* f : records::recordFiles()) {
        const std::string orv = s.path(std::string(f->name) + ".ORV"), idx = s.path(std::string(f->name) + ".IDX");
        if (!s.fs.exists(orv) || !s.fs.exists(idx) ||
            records::unindexedRecords(s.fs, orv, idx, *f, records::recordSize(*f, s)).count() > 0)
            unknown.insert(f);
    }
    // A null record file stands for the setup record, as in sections that have no record file.
    auto fileName = [&](const records::RecordFile* f) {
        return platform::namePart(s.path(f ? std::string(f->name) + ".ORV" : std::string("SETUP.ORV")));
    };
    return mergeTexts(*text, ini, current, platform::namePart(iniPath), fileName, unknown);
}

}  // namespace engine
