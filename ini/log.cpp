#include "ini/log.hpp"

#include <cstdio>

#include "ini/reader.hpp"

namespace ini {

void Log::write(const std::string& line, LogEntry::Kind kind, std::uint32_t lineNumber) {
    ++entries_;
    put(line);
    if (observer_) observer_->logged(LogEntry{kind, line, lineNumber});
}

void Log::note(std::string_view line) { put(std::string(line)); }

void Log::put(const std::string& line) {
    // A log that cannot be written must not lose the entry: it goes to the
    // error stream instead.
    if (!fs_.append(path_, line + "\r\n")) {
        std::fprintf(stderr, "%s (%s could not be written)\n", line.c_str(), path_.c_str());
    }
}

void Log::badKey(const IniReader& r) { badKey(r.key(), r.keyNumber(), r.lineNumber()); }

void Log::badKey(std::string_view key, std::string_view number, std::uint32_t line) {
    std::string s = "ERROR: Bad key: ";
    s += key;
    s += ' ';
    s += number;
    s += ", in line ";
    s += std::to_string(line);
    write(s, LogEntry::Kind::BadKey, line);
}

void Log::notWritten(std::string_view what) {
    std::string s = "SERIOUS ERROR: Record not written! -> ";
    s += what;
    write(s, LogEntry::Kind::NotWritten, 0);
}

}  // namespace ini
