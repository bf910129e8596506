/*
 * Turns doubtful INI values into finished warning texts with their line numbers. One add reads key
 * and value from the reader and passes them to the other, which builds the text. A mutex guards
 * the list and the count, so threads can share a sink; inFileOrder sorts a copy.
 */
#include "ini/warnings.hpp"

#include <algorithm>

#include "ini/reader.hpp"

namespace ini {

void Warnings::add(const IniReader& r, const NotAsTyped& why) {
    // The key as the line has it ("Aka Match 12", "Days to keep on hold"),
    // which tells the line apart better than the key the reader split off.
    std::string_view line = r.line();
    std::string_view key = line.substr(0, std::min(line.find('='), line.size()));
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    add(r.lineNumber(), key, r.value(), r.value().size() + r.passedOver(), why);
}

void Warnings::add(std::uint32_t line, std::string_view key, std::string_view value, std::uint64_t length,
                   const NotAsTyped& why) {
    std::string t = "\"";
    t += key;
    if (!why.keyOnly) {
        t += '=';
        t += shownValue(value, length);
    }
    t += "\" ";
    t += why.says;
    // The text is built before locking, so threads wait only for the count and the push.
    std::lock_guard<std::mutex> hold(lock_);
    ++count_;
    if (kept_.size() < kKept) kept_.push_back({line, std::move(t)});
}

std::uint64_t Warnings::count() const {
    std::lock_guard<std::mutex> hold(lock_);
    return count_;
}

void Warnings::takeOver(Warnings& other) {
    std::scoped_lock hold(lock_, other.lock_);
    // The full count is added even when not every entry fits: with 99999 kept here and 3 there,
    // one moves and the count grows by 3.
    count_ += other.count_;
    for (ValueWarning& w : other.kept_)
        if (kept_.size() < kKept) kept_.push_back(std::move(w));
    other.kept_.clear();
    other.count_ = 0;
}

std::vector<ValueWarning> Warnings::inFileOrder(std::size_t from) const {
    std::vector<ValueWarning> out;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // from is a position in the order found, so it applies before the sort.
        if (from < kept_.size()) out.assign(kept_.begin() + static_cast<std::ptrdiff_t>(from), kept_.end());
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const ValueWarning& a, const ValueWarning& b) { return a.line < b.line; });
    return out;
}

std::string warningLine(std::string_view iniPath, const ValueWarning& w) {
    std::string t(iniPath);
    t += ':';
    t += std::to_string(w.line);
    t += ": warning: ";
    t += w.text;
    return t;
}

}  // namespace ini
