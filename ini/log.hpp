#pragma once
// ZUTRA.LOG: every key an import cannot use and every record it cannot write,
// one line each, appended (never truncated). The file is opened and closed
// for every entry, so entries survive an abnormal end of the run.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fs.hpp"

namespace ini {

class IniReader;

class Log {
public:
    Log(platform::FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}

    // "ERROR: Bad key: %s %s, in line %u" with the reader's current key, key
    // number and line.
    void badKey(const IniReader& r);
    void badKey(std::string_view key, std::string_view number, std::uint32_t line);
    // "SERIOUS ERROR: Record not written! -> %s".
    void notWritten(std::string_view what);

    // A line of its own (what the run did to the directory before it read
    // it); not an entry: it changes no exit code.
    void note(std::string_view line);

    // Entries written by this run (bad keys and records not written).
    unsigned entries() const { return entries_; }
    const std::string& path() const { return path_; }

private:
    void write(const std::string& line);
    void put(const std::string& line);

    platform::FileSystem& fs_;
    std::string path_;
    unsigned entries_ = 0;
};

}  // namespace ini
