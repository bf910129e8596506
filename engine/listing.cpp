/*
 * Turns an INI text into a map of its key lines and gives the text back with a value replaced or a
 * line added. The constructor fills three members together: the physical lines, the entries a
 * Model finds in the same text, and for each line a pointer to the id of its entry. The methods
 * that build a text work from the physical lines and leave the Listing as it is, so one Listing
 * can serve many trial texts. Each line they return ends in CR LF, whatever ended it before.
 */
#include "engine/listing.hpp"

#include <algorithm>

#include "engine/model.hpp"
#include "ini/reader.hpp"
#include "platform/fs.hpp"

namespace engine {


Listing::Listing(std::string_view text) {
    // The physical lines, to give the text back with a line changed.
    for (std::string_view rest = text; !rest.empty();) {
        auto nl = rest.find('\n');
        std::string_view l = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        lines_.emplace_back(l);
    }
    lineIds_.assign(lines_.size(), nullptr);

    // The key lines as the model reads them, in the order of the text.
    const engine::model::Model m{std::string(text)};
    std::map<std::pair<std::string, std::string>, int> seen;
    auto add = [&](const engine::model::Section& sec, const engine::model::Line& l) {
        // The reader counts physical lines from 1.
        const std::size_t at = std::min<std::size_t>(l.number, lines_.size()) - 1;
        const int nth = seen[{sec.name, l.key}]++;
        auto it = entries_.emplace(EntryId{sec.name, l.key, nth}, Entry{at, std::string(m.value(l))}).first;
        // A map's nodes do not move when more entries are added, so the pointers to their keys
        // stay good.
        if (!lineIds_[at]) lineIds_[at] = &it->first;
    };
    for (const engine::model::Section& sec : m.sections()) {
        for (const engine::model::Line& l : sec.lines) add(sec, l);
        for (const engine::model::Record& r : sec.records)
            for (const engine::model::Line& l : r.lines) add(sec, l);
    }
}

std::vector<std::string> valuesOf(std::string_view text) {
    auto in = platform::openMemory(text);
    ini::IniReader r(*in, nullptr);
    std::vector<std::string> out;
    for (r.next(); !r.atEnd(); r.next())
        if (!r.atHeader()) out.emplace_back(r.value());
    return out;
}

std::string Listing::with(const EntryId& id, std::string_view value) const {
    const Entry* e = find(id);
    std::string out;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (e && i == e->line) {
            // Everything up to the first '=' stays: "Name=Old" given the value "New" becomes
            // "Name=New", and whatever followed the old value goes with it.
            out += lines_[i].substr(0, lines_[i].find('=') + 1);
            out += value;
        } else {
            out += lines_[i];
        }
        out += "\r\n";
    }
    return out;
}

std::string Listing::text() const {
    std::string out;
    for (const std::string& l : lines_) out += l + "\r\n";
    return out;
}

std::string Listing::inserted(std::size_t after, std::string_view line) const {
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

// The ids of a come first, then those only b has, so none is listed twice.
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

}  // namespace engine
