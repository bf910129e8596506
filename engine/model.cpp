/*
 * Splits an INI text into sections, records and key lines by byte offset, and compares or rewrites
 * values on that basis. The Model constructor runs the INI reader once over text_ and turns the
 * line numbers it reports into offsets. valuesOf() takes key and value pairs from a model for
 * compareValues(), and edited() puts new values in at the same offsets. RecordPieces does the
 * splitting on arriving text: write() looks for record-start lines, emit() hands on the piece
 * before each, and finish() must come last to hand on the rest.
 */
#include "engine/model.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "ini/reader.hpp"
#include "ini/text.hpp"
#include "platform/fs.hpp"

namespace engine::model {

namespace {

std::string_view trimmed(std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return t;
}

std::string unquoted(std::string_view v) {
    // The size test keeps a lone quote as it is, since it would count as both the opening and the
    // closing one.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return std::string(v);
}

}  // namespace

const records::RecordFile* recordFileOf(std::string_view section) {
    for (const records::RecordFile* f : records::recordFiles())
        if (ini::equalsNoCase(f->section, section)) return f;
    return nullptr;
}

bool startsRecord(const records::RecordFile& f, const ini::IniReader& r) {
    return r.keyIs(f.startKey) || (!f.alsoStartKey.empty() && r.keyIs(f.alsoStartKey));
}

std::string startOf(std::string_view block) {
    std::string_view line = block.substr(0, block.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t eq = line.find('=');
    // A first line without "=" gives an empty start value.
    if (eq == std::string_view::npos) return {};
    std::string_view v = line.substr(eq + 1);
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    return unquoted(v);
}

Model::Model(std::string text, const std::vector<ini::IniWriter::Mark>* marks) : text_(std::move(text)) {
    // Where each physical line begins: the reader counts them from 1.
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text_.size();) {
        starts.push_back(at);
        std::size_t eol = text_.find('\n', at);
        at = eol == std::string::npos ? text_.size() : eol + 1;
    }
    auto lineEnd = [&](std::size_t begin) {
        std::size_t eol = text_.find('\n', begin);
        std::size_t end = eol == std::string::npos ? text_.size() : eol;
        // Without end > begin, an empty line would look at the byte before its own start, which
        // belongs to the previous line or lies outside the text.
        return end > begin && text_[end - 1] == '\r' ? end - 1 : end;
    };
    std::size_t nextMark = 0;

    auto in = platform::openMemory(text_);
    ini::IniReader r(*in, nullptr);
    for (r.next(); !r.atEnd(); r.next()) {
        const std::uint32_t n = r.lineNumber();
        if (n == 0 || n > starts.size()) continue;
        const std::size_t begin = starts[n - 1];
        if (r.atHeader()) {
            // A section stays open until the next header gives its end; the last one is closed
            // after the loop.
            if (!sections_.empty()) sections_.back().end = begin;
            std::string_view line = r.line();
            auto close = line.rfind(']');
            Section s;
            // The last "]" ends the name, so one inside the name is kept: in "[File echo]" it
            // stands at 10, and the 9 characters from 1 on are the name. Without any "]" the rest
            // of the line is taken.
            s.name = std::string(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
            s.file = recordFileOf(s.name);
            s.begin = begin;
            // n counts from 1 and starts from 0, so starts[n] is already the line after the
            // header.
            s.bodyBegin = n < starts.size() ? starts[n] : text_.size();
            sections_.push_back(std::move(s));
            continue;
        }
        if (sections_.empty()) continue;  // lines before the first header belong to no section
        Section& s = sections_.back();
        Line l;
        l.number = n;
        l.begin = begin;
        l.end = lineEnd(begin);
        std::size_t eq = text_.find('=', begin);
        // The search can run into a later line or find nothing (npos). Both are cut back to the
        // line's end, which makes the whole line the key and the value empty.
        if (eq > l.end) eq = l.end;
        l.key = std::string(trimmed(std::string_view(text_).substr(begin, eq - begin)));
        // The value as the reader gives it: the blanks after the "=" do not count.
        l.value = eq < l.end ? eq + 1 : l.end;
        while (l.value < l.end && text_[l.value] == ' ') ++l.value;
        l.readKey = std::string(r.key());
        l.readNumber = std::string(r.keyNumber());
        if (s.file && startsRecord(*s.file, r)) {
            if (!s.records.empty()) s.records.back().end = begin;
            Record rec;
            rec.start = unquoted(std::string_view(text_).substr(l.value, l.end - l.value));
            rec.name = rec.start;
            rec.begin = begin;
            if (marks) {
                while (nextMark < marks->size() && (*marks)[nextMark].at < begin) ++nextMark;
                if (nextMark < marks->size() && (*marks)[nextMark].at == begin) rec.name = (*marks)[nextMark++].name;
            }
            s.records.push_back(std::move(rec));
        }
        // Key lines ahead of the first record-start line stay with the section; from that line on
        // they go to the latest record.
        if (s.file && !s.records.empty()) s.records.back().lines.push_back(std::move(l));
        else s.lines.push_back(std::move(l));
    }
    if (!sections_.empty()) sections_.back().end = text_.size();
    // A record runs to the next record or to its section's last key line:
    // the empty line and the comments after it close it.
    for (Section& s : sections_) {
        for (Record& rec : s.records) {
            if (rec.end == 0 || rec.end > s.end) rec.end = s.end;
        }
    }
}

const Section* Model::section(std::string_view name) const {
    for (const Section& s : sections_)
        if (ini::equalsNoCase(s.name, name)) return &s;
    return nullptr;
}

std::string Model::edited(std::vector<std::pair<const Line*, std::string>> values) const {
    // Replacing from the back of the text keeps the offsets of the lines still to do valid,
    // whatever the length of the new values. The lines must be of this model, each given once.
    std::sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.first->begin > b.first->begin; });
    std::string t = text_;
    for (const auto& [line, value] : values) t.replace(line->value, line->end - line->value, value);
    return t;
}

Values valuesOf(const Model& m, const std::vector<Line>& lines) {
    Values out;
    out.reserve(lines.size());
    for (const Line& l : lines) out.emplace_back(l.key, std::string(m.value(l)));
    return out;
}

std::string keyName(const std::string& key, int nth, int of) {
    return of > 1 ? key + " (" + std::to_string(nth + 1) + " of " + std::to_string(of) + ")" : key;
}

std::vector<ValueChange> compareValues(const Values& a, const Values& b, InOrderOf order) {
    using Id = std::pair<std::string, int>;
    struct At {
        std::string value;
        std::size_t at;
    };
    auto keyed = [](const Values& v, std::map<Id, At>& byId) {
        std::map<std::string, int> seen;
        std::vector<Id> ids;
        ids.reserve(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            // The nth line of a key is paired with the nth of the other side: two "Extra" lines
            // become ("Extra", 0) and ("Extra", 1).
            Id id{v[i].first, seen[v[i].first]++};
            byId.emplace(id, At{v[i].second, i});
            ids.push_back(std::move(id));
        }
        return ids;
    };
    std::map<Id, At> ka, kb;
    const std::vector<Id> oa = keyed(a, ka), ob = keyed(b, kb);
    std::map<std::string, int> count;
    // The larger number of the two sides counts: with two "Extra" lines in a and three in b, the
    // third is named "Extra (3 of 3)".
    for (const Id& id : oa) count[id.first] = std::max(count[id.first], id.second + 1);
    for (const Id& id : ob) count[id.first] = std::max(count[id.first], id.second + 1);
    const std::vector<Id>& first = order == InOrderOf::After ? ob : oa;
    const std::vector<Id>& second = order == InOrderOf::After ? oa : ob;
    const std::map<Id, At>& firstIds = order == InOrderOf::After ? kb : ka;
    std::vector<ValueChange> out;
    auto note = [&](const Id& id) {
        ValueChange c{.key = keyName(id.first, id.second, count[id.first]), .written = id.first, .nth = id.second};
        if (auto x = ka.find(id); x != ka.end()) {
            c.before = x->second.value;
            c.beforeAt = x->second.at;
        }
        if (auto y = kb.find(id); y != kb.end()) {
            c.after = y->second.value;
            c.afterAt = y->second.at;
        }
        // These are optionals, so a line that is missing on one side differs from one with an
        // empty value.
        if (c.before != c.after) out.push_back(std::move(c));
    };
    for (const Id& id : first) note(id);
    for (const Id& id : second)
        if (!firstIds.count(id)) note(id);
    return out;
}

// ---- a record section, one record at a time ----

bool RecordPieces::startLine(std::string_view line) const {
    // Most lines are told apart by their first letters; a line that begins
    // with a record-start key is read as the import reads it.
    std::string_view t = line;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    auto begins = [&](std::string_view key) { return !key.empty() && ini::startsWithNoCase(t, key); };
    if (!begins(f_.startKey) && !begins(f_.alsoStartKey)) return false;
    // The prefix test also lets through longer keys that merely begin with the start key; the
    // reader settles those.
    auto in = platform::openMemory(line);
    ini::IniReader r(*in, nullptr);
    r.next();
    return !r.atEnd() && !r.atHeader() && startsRecord(f_, r);
}

// Hands on block_ from from_ up to upTo, as the head or as a record depending on inRecord_, then
// moves both positions on: from_ counts within block_, blockAt_ within the whole text.
void RecordPieces::emit(std::size_t upTo) {
    std::string_view text = std::string_view(block_).substr(from_, upTo - from_);
    if (!inRecord_) {
        if (header_.empty()) header_ = std::string(text.substr(0, text.find('\n') == text.npos ? text.size() : text.find('\n') + 1));
        if (take_.head) take_.head(text);
    } else if (take_.record || take_.block) {
        std::vector<ini::IniWriter::Mark> mark;
        std::size_t at = std::string::npos;
        if (w_) {
            const auto& marks = w_->marks();
            while (nextMark_ < marks.size() && marks[nextMark_].at < blockAt_) ++nextMark_;
            if (nextMark_ < marks.size() && marks[nextMark_].at == blockAt_) {
                at = nextMark_;
                // The record's model begins with the header line, so the mark moves to where the
                // record starts there: after "[File echo]" and a two-byte line end, at 13.
                if (!take_.block) mark.push_back({header_.size(), marks[nextMark_].name});
            }
        }
        if (take_.block) {
            take_.block(text, at);
        } else {
            // The header line has to come first, since Model finds the record file, and with it
            // the start key, by the section name.
            const Model m(header_ + std::string(text), mark.empty() ? nullptr : &mark);
            take_.record(m, at);
        }
    }
    blockAt_ += upTo - from_;
    from_ = upTo;
}

bool RecordPieces::write(const void* data, std::size_t n) {
    // What was handed on goes once per piece, not once per record.
    block_.erase(0, from_);
    // scanned_ is an offset into block_ too and moves back with the erased bytes; during writing
    // it is never below from_.
    scanned_ -= from_;
    from_ = 0;
    block_.append(static_cast<const char*>(data), n);
    for (;;) {
        const std::size_t eol = block_.find('\n', scanned_);
        // An unfinished line stays in block_ and is looked at from its beginning once its line end
        // arrives, so a start key cut in two between pieces is still recognized.
        if (eol == std::string::npos) break;
        const std::size_t begin = scanned_;
        scanned_ = eol + 1;
        std::string_view line = std::string_view(block_).substr(begin, eol - begin);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (startLine(line)) {
            // The piece before this line goes out first, while inRecord_ still tells what that
            // piece is: at the first start line it is the head.
            emit(begin);
            inRecord_ = true;
        }
    }
    return true;
}

bool RecordPieces::finish() {
    // commit() calls finish() as well, and a second pass would hand on the head of a section
    // without records twice.
    if (finished_) return true;
    finished_ = true;
    // A last line without its line end is a line too.
    std::string_view rest = std::string_view(block_).substr(scanned_);
    if (!rest.empty() && startLine(rest)) {
        emit(scanned_);
        inRecord_ = true;
    }
    // A section without any record still hands on its head here, even when no text arrived at all.
    if (from_ < block_.size() || !inRecord_) emit(block_.size());
    return true;
}

}  // namespace engine::model
