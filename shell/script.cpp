/*
 * Carries out the ONLY:, GET:, LIST: and SET: requests given as text instead of through the
 * screens. A category list becomes a bit mask, which is then either played into the check list as
 * keys or used to hide the sections of unselected categories while the INI file is read. Reading
 * and printing values works on paths: the engine resolves a path to sections, records and key
 * lines, and the code here formats them. Results go to the console passed as out, while refusals
 * and errors go to the run state's own console. The run state's failure flag is looked at after
 * the engine calls, because reading a section reports trouble there and not through a return
 * value.
 */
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
#include "engine/model.hpp"
#include "engine/script.hpp"
#include "shell/drivers.hpp"
#include "shell/plan.hpp"
#include "shell/startup.hpp"

namespace shell {

using namespace engine;

// ---- ONLY: ----

namespace {

// Strips spaces only, not tabs. The result is a view into the caller's text, so it lasts no longer
// than that text.
std::string_view trimmed(std::string_view t) {
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    return t;
}

// Numbers start at 1 here, matching what categoriesNamed accepts, while the bits of a selection
// start at 0.
std::string categoryNames() {
    std::string t;
    auto cats = categories();
    for (int i = 0; i < kCategories; ++i)
        t += "  " + std::to_string(i + 1) + "  " + std::string(trimmed(cats[i].label)) + "\n";
    return t;
}

}  // namespace

// Each item between commas sets one bit, so "1,3" gives bits 0 and 2, the mask 5; naming a
// category twice changes nothing. The first item that fails ends the parse with error filled in.
// An empty item names no category, so an empty list or a trailing comma is refused too.
std::optional<std::uint32_t> categoriesNamed(std::string_view list, std::string& error) {
    auto cats = categories();
    std::uint32_t selection = 0;
    for (;;) {
        std::size_t comma = list.find(',');
        std::string_view item = trimmed(list.substr(0, comma));
        int found = -1;
        bool ambiguous = false;
        // An item made of digits alone is taken as a number and is not tried as the start of a
        // label.
        if (!item.empty() && std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            // The length test comes first so that std::stoi sees at most two digits and cannot
            // throw for overflow. "01" is accepted as category 1; "0" and "001" leave found at -1.
            if (item.size() <= 2 && std::stoi(std::string(item)) >= 1 && std::stoi(std::string(item)) <= kCategories)
                found = std::stoi(std::string(item)) - 1;
        } else if (!item.empty()) {
            for (int i = 0; i < kCategories; ++i) {
                std::string_view label = trimmed(cats[i].label);
                // A full match wins at once, even after several labels matched by their start, so
                // a label that is also the start of another can still be named.
                if (ini::equalsNoCase(label, item)) {
                    found = i;
                    ambiguous = false;
                    break;
                }
                if (ini::startsWithNoCase(label, item)) {
                    // Must be set before found is overwritten: a second match by the start finds
                    // the first one's index there. A third match keeps the flag set.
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

// Gives one key for each category, then Enter. This relies on Space moving to the next entry as
// well as marking the current one, as Down moves without marking. The mask 5 gives Space, Down,
// Space, a Down for each remaining category, and Enter.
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
            // A section with parts contributes the headers of its parts only, not one of its own.
            if (d->parts.empty()) out[c].push_back(ini::headerText(d->name, d->variant));
            for (const setup::Section& part : d->parts) out[c].push_back(ini::headerText(part.name, part.variant));
        }
    }
    return out;
}

// The file with the bytes of some ranges masked.
class MaskedIn final : public platform::InFile {
public:
    // The ranges are half-open byte offsets and must be sorted and must not overlap, since mask
    // searches them by bisection.
    MaskedIn(std::unique_ptr<platform::InFile> in, std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges)
        : in_(std::move(in)), ranges_(std::move(ranges)) {}
    long read(void* buf, std::size_t n) override {
        long r = in_->read(buf, n);
        // Masking uses pos_ as the offset of the first byte just read, so it has to happen before
        // pos_ moves on.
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
    // The offset comes with the call, so pos_, which follows the sequential reads, is neither used
    // nor changed.
    long readAt(std::uint64_t offset, void* buf, std::size_t n) override {
        long r = in_->readAt(offset, buf, n);
        if (r > 0) mask(offset, buf, static_cast<std::size_t>(r));
        return r;
    }

private:
    // Overwrites the covered bytes with ';' but keeps line feeds, so the hidden lines turn into
    // comment lines while the file's length, offsets and line numbers stay the same. For a range
    // 10 to 20 and a read of 10 bytes at 15, from is 15 and to is 20, so the first five bytes of
    // the buffer are masked.
    void mask(std::uint64_t at, void* buf, std::size_t n) const {
        auto* p = static_cast<char*>(buf);
        // Finds the first range that starts after at; the step back then picks up the one before
        // it, which may reach into the buffer. If that one ends before at, from is not below to
        // and nothing is masked.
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

// Paths other than the INI file's, compared as exact strings, pass straight through. The INI file
// is opened twice: once to find the ranges to hide, and once for the reader that gets the masked
// view. A failure in either step gives a null pointer.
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
    // Holds the start of the range being hidden; empty while the current section is kept.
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
            // Headers of two hidden sections in a row leave the range open, so neighbours merge.
            // With hidden headers at 100 and 180 and a kept one at 250, the result is the single
            // range 100 to 250. A header belonging to no category also ends the range, so its
            // section stays visible.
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
            // Only the start of a line is kept, which bounds the memory for very long lines.
            // Offsets are counted from the buffer, so the cut does not shift them.
            if (line.size() < 128) line += buf[i];
            atStart = false;
            if (buf[i] == '\n') {
                endLine(offset + static_cast<std::uint64_t>(i) + 1);
                atStart = true;
            }
        }
        offset += static_cast<std::uint64_t>(r);
    }
    // The last line may lack a line feed; without this call a header there would go unnoticed.
    if (!atStart) endLine(offset);
    // A hidden section with no kept header after it runs to the end of the file.
    if (from) ranges.emplace_back(*from, offset);
    scan.reset();
    auto in = ForwardingFs::openRead(path);
    if (!in) return nullptr;
    return std::make_unique<MaskedIn>(std::move(in), std::move(ranges));
}

// ---- GET: ----

namespace {

using engine::script::Place;
using engine::script::Target;
using engine::script::Unit;

// The lines of a piece of exported text without their line ends.
std::vector<std::string_view> linesOf(std::string_view text) {
    // The views point into text. A final line feed adds no empty line after it, and empty text
    // gives no lines.
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t eol = text.find('\n', at);
        std::size_t next = eol == std::string_view::npos ? text.size() : eol + 1;
        std::string_view l = text.substr(at, next - at);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.remove_suffix(1);
        lines.push_back(l);
        at = next;
    }
    return lines;
}

bool closing(std::string_view line) { return line.empty() || line[0] == ';'; }

// Prints pieces of exported text, one after the other, as one text without
// the empty and comment lines that close the last of them: those of a piece
// wait until it is known whether more text follows.
class Printer {
public:
    Printer(const setup::RunState& s, platform::Console& out) : s_(s), out_(out) {}
    void add(std::string_view text) {
        std::string t;
        for (std::string_view l : linesOf(text)) {
            if (closing(l)) {
                // Held lines survive from one call to the next. A comment at the end of one piece
                // is therefore printed once a later piece brings a real line, and dropped by end
                // if none does.
                held_.emplace_back(l);
                continue;
            }
            for (const std::string& h : held_) t += h + "\n";
            held_.clear();
            t += l;
            t += '\n';
        }
        if (!t.empty()) out_.message(s_.text.shown(t));
    }
    // Ends a text: what waits is dropped.
    void end() { held_.clear(); }

private:
    const setup::RunState& s_;
    platform::Console& out_;
    std::vector<std::string> held_;
};

// The view refers to the unit's model, so it is used up inside the callback that receives the
// unit.
std::string_view unitText(const Unit& u) {
    if (u.record) return u.model.slice(u.record->begin, u.record->end);
    return u.model.slice(u.section.begin, u.section.end);
}

}  // namespace

// A path naming just a section prints that section's text; one naming a record prints the record's
// text; otherwise the bare values are printed, one a line without their keys.
int getValues(setup::RunState& s, platform::Console& out, std::string_view path) {
    std::string_view rest;
    if (auto sec = engine::script::sectionOf(path, rest); sec && rest.empty()) {
        // A whole section, printed as the export hands it on.
        Printer print(s, out);
        engine::script::readSection(s, *sec, [&](const Unit& u) { print.add(unitText(u)); });
        print.end();
        return s.report.failed ? kExitFailed : kExitOk;
    }
    Target t = engine::script::find(s, path);
    if (!t.error.empty()) {
        s.console.message("GET: " + s.text.shown(t.error) + ".\n");
        return kExitFailed;
    }
    if (t.wholeRecord) {
        bool first = true;
        for (const engine::script::Hit& h : t.hits) {
            if (!first) out.message("\n");
            first = false;
            // A fresh printer for each record drops that record's own closing comments; the blank
            // line between records is written separately.
            Printer print(s, out);
            print.add(h.model->slice(h.record->begin, h.record->end));
            print.end();
        }
    } else {
        std::string values;
        for (const engine::script::Hit& h : t.hits) {
            for (const engine::model::Line* l : h.lines) {
                values += h.model->value(*l);
                values += '\n';
            }
        }
        out.message(s.text.shown(values));
    }
    return s.report.failed ? kExitFailed : kExitOk;
}

// ---- LIST: ----

namespace {

// The "path=value" lines of some key lines.
std::string listLines(const engine::model::Model& m, const std::vector<engine::model::Line>& lines,
                      const std::string& prefix) {
    std::string out;
    for (const engine::model::Line& l : lines) {
        out += prefix;
        out += engine::script::pathKey(l);
        out += '=';
        out += m.value(l);
        out += '\n';
    }
    return out;
}

// Every value of a section, record by record as the export hands them on;
// record: only the records of that name. The number of records listed.
std::size_t listSection(setup::RunState& s, platform::Console& out, const Place& sec,
                        engine::script::SetupText& setup, const engine::script::TypedName* record = nullptr) {
    const std::string prefix = sec.name + "/";
    std::size_t listed = 0;
    std::vector<engine::script::TypedName> only;
    if (record) only.push_back(*record);
    engine::script::readSection(
        s, sec,
        [&](const Unit& u) {
            // A section without a file has no records to walk, so its key lines are listed
            // directly and the count stays 0.
            if (!sec.file) {
                out.message(s.text.shown(listLines(u.model, u.section.lines, prefix)));
                return;
            }
            // Units without a record carry no record path to list under, and are not counted.
            if (!u.record) return;
            ++listed;
            out.message(s.text.shown(
                listLines(u.model, u.record->lines, prefix + engine::script::pathPart(u.record->start) + "/")));
        },
        record ? &only : nullptr, &setup);
    return listed;
}

}  // namespace

int listValues(setup::RunState& s, platform::Console& out, std::string_view path) {
    // One object serves every listSection call below, so the sections listed in one run share it.
    engine::script::SetupText setup;
    if (path.empty()) {
        for (const Place& sec : engine::script::exportedSections()) listSection(s, out, sec, setup);
        return s.report.failed ? kExitFailed : kExitOk;
    }
    std::string_view rest;
    auto sec = engine::script::sectionOf(path, rest);
    // Works on a copy: for a section with a file, the record's part is taken off to see whether a
    // key follows. If nothing is left, the path names a whole section or record; otherwise find
    // resolves it below.
    std::string_view keyPart = rest;
    if (sec && sec->file && !rest.empty()) engine::script::takePart(keyPart);
    if (sec && keyPart.empty()) {
        // A whole section or a whole record: written as it goes.
        std::optional<engine::script::TypedName> record;
        if (!rest.empty()) {
            std::string_view part = rest;
            record.emplace(engine::script::takePart(part));
        }
        // A count of 0 is an error only when a record was asked for. A section with no records, or
        // one without a file, lists normally with that count.
        if (listSection(s, out, *sec, setup, record ? &*record : nullptr) == 0 && record) {
            s.console.message(s.text.shown("LIST: [" + sec->name + "] has no record \"" + record->typed + "\".\n"));
            return kExitFailed;
        }
        return s.report.failed ? kExitFailed : kExitOk;
    }
    Target t = engine::script::find(s, path);
    if (!t.error.empty()) {
        s.console.message("LIST: " + s.text.shown(t.error) + ".\n");
        return kExitFailed;
    }
    std::string lines;
    for (const engine::script::Hit& h : t.hits) {
        // Built anew for each hit, since the hits may lie in different records.
        std::string prefix = t.section.name + "/";
        if (h.record) prefix += engine::script::pathPart(h.record->start) + "/";
        for (const engine::model::Line* l : h.lines)
            lines += prefix + engine::script::pathKey(*l) + "=" + std::string(h.model->value(*l)) + "\n";
    }
    out.message(s.text.shown(lines));
    return s.report.failed ? kExitFailed : kExitOk;
}

// ---- SET: ----

int setValues(setup::RunState& s, platform::Console& out, const std::vector<std::string>& assignments, bool force) {
    using Outcome = engine::script::SetResult::Outcome;
    // The engine does the whole change; what follows only turns its outcome into messages and an
    // exit code. Only Imported leaves the switch and goes on to print the changes.
    const engine::script::SetResult r = engine::script::setValues(s, assignments, force);
    switch (r.outcome) {
    case Outcome::Refused: {
        std::string t;
        // Warnings are put before the refusal and sent with it as one message.
        for (const std::string& w : r.warnings) t += "SET: " + s.text.shown(w) + "\n";
        s.console.message(t + "SET: " + s.text.shown(r.refusal) + ". Nothing was changed.\n");
        return kExitFailed;
    }
    case Outcome::AsGiven:
        s.console.message("SET: every value is as given already; nothing was changed.\n");
        return kExitOk;
    case Outcome::Failed: return kExitFailed;
    case Outcome::Imported: break;
    }
    std::string lines;
    for (const PlannedChange& c : r.changes) lines += changeLine(c) + "\n";
    out.message(s.text.shown(lines));
    // An import that wrote log entries has still made its changes, which are printed above, but
    // ends with its own exit code so that a caller can tell.
    return r.logged ? kExitLogged : kExitOk;
}

}  // namespace shell
