#include "ini/log.hpp"

#include <cstdio>

#include "ini/reader.hpp"

namespace ini {

void Log::write(std::string& line, LogEntry::Kind kind, std::uint32_t lineNumber) {
    ++entries_;
    if (sink_) {
        sink_->kept(kind, std::move(line), lineNumber);
        return;
    }
    if (!put(line)) ++unwritten_;
    if (observer_) observer_->logged(LogEntry{kind, line, lineNumber});
}

void Log::note(std::string_view line) {
    std::string s(line);
    put(s);
}

bool Log::put(std::string& line) {
    if (!writes_) return true;
    // The line end goes out with the line, in the same write.
    line += "\r\n";
    const bool written = fs_.append(path_, line);
    line.resize(line.size() - 2);
    // A log that cannot be written must not lose the entry: it goes to the
    // error stream instead, with the reason.
    if (!written) {
        why_ = fs_.lastError();
        std::fprintf(stderr, "%s (%s could not be written%s%s)\n", line.c_str(), path_.c_str(),
                     why_.empty() ? "" : ": ", why_.c_str());
    }
    return written;
}

void Log::badKey(const IniReader& r) { badKey(r.key(), r.keyNumber(), r.lineNumber()); }

void Log::badKey(std::string_view key, std::string_view number, std::uint32_t line) {
    constexpr std::string_view start = "ERROR: Bad key: ";
    std::string s;
    // Room for the line end that put() adds: one allocation per entry.
    s.reserve(start.size() + key.size() + number.size() + 24);
    s += start;
    s += key;
    s += ' ';
    s += number;
    s += ", in line ";
    s += std::to_string(line);
    write(s, LogEntry::Kind::BadKey, line);
}

void Log::notWritten(std::string_view what) {
    constexpr std::string_view start = "SERIOUS ERROR: Record not written! -> ";
    std::string s;
    s.reserve(start.size() + what.size() + 2);
    s += start;
    s += what;
    write(s, LogEntry::Kind::NotWritten, 0);
}

}  // namespace ini
