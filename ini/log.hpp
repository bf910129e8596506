#pragma once
// ZUTRA.LOG: every key an import cannot use and every record it cannot write,
// one line each, appended (never truncated). The file is opened and closed
// for every entry, so entries survive an abnormal end of the run.
#include <cstdint>
#include <string>
#include <string_view>

#include "ini/warnings.hpp"
#include "platform/fs.hpp"

namespace ini {

class IniReader;

// One entry as it goes to the log.
struct LogEntry {
    enum class Kind : std::uint8_t { BadKey, NotWritten };
    Kind kind;
    std::string_view text;  // the whole entry, without its line end
    std::uint32_t line;     // the INI line a bad key stands on; 0 for a record not written
};

// Told of every entry once it is written (the dry runs show them as well).
class LogObserver {
public:
    virtual ~LogObserver() = default;
    virtual void logged(const LogEntry& entry) = 0;
};

// Keeps the entries of a part of a run that another thread does, in order,
// until the run's log takes them (Log::replay).
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void kept(LogEntry::Kind kind, std::string text, std::uint32_t line) = 0;
};

class Log {
public:
    Log(platform::FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
    // A log for a part of the run that `like` is the log of: its entries go
    // to `sink` instead of the file, to be replayed into `like` in their turn,
    // and its warnings wait in its own sink for `like` to take them over
    // (Warnings::takeOver) in the same turn.
    Log(const Log& like, LogSink& sink) : fs_(like.fs_), path_(like.path_), sink_(&sink) {}
    // Writes an entry kept by a sink, as if it were made now.
    void replay(LogEntry::Kind kind, std::string& text, std::uint32_t line) { write(text, kind, line); }

    // "ERROR: Bad key: %s %s, in line %u" with the reader's current key, key
    // number and line.
    void badKey(const IniReader& r);
    void badKey(std::string_view key, std::string_view number, std::uint32_t line);
    // "SERIOUS ERROR: Record not written! -> %s".
    void notWritten(std::string_view what);

    // A line of its own (what the run did to the directory before it read
    // it); not an entry: it changes no exit code.
    void note(std::string_view line);

    // Entries of this run (bad keys and records not written), and how many
    // of them the log could not take (they went to the error stream), with
    // the reason the last time.
    unsigned entries() const { return entries_; }
    unsigned unwritten() const { return unwritten_; }
    const std::string& whyUnwritten() const { return why_; }
    const std::string& path() const { return path_; }
    // null: nobody is told.
    void watch(LogObserver* observer) { observer_ = observer; }
    LogObserver* observer() const { return observer_; }
    // From now on entries are counted and told to the observer, but the file
    // is left alone: a run that changes nothing (CHECK:, PLAN:, GET: and the
    // like) shows what it finds and does not add to the log.
    void keepFileUnchanged() { writes_ = false; }

    // The values of this run's imports that were not stored as typed. They
    // are no entries: the log file never gets them and they change no exit
    // code of an import.
    Warnings& warnings() { return *warnings_; }
    const Warnings& warnings() const { return *warnings_; }

private:
    void write(std::string& line, LogEntry::Kind kind, std::uint32_t lineNumber);
    // Appends line and its line end to the log; line is as it was after.
    // False when the log could not take it.
    bool put(std::string& line);

    platform::FileSystem& fs_;
    std::string path_;
    unsigned entries_ = 0, unwritten_ = 0;
    std::string why_;
    LogObserver* observer_ = nullptr;
    bool writes_ = true;
    LogSink* sink_ = nullptr;
    Warnings ownWarnings_;
    Warnings* warnings_ = &ownWarnings_;
};

}  // namespace ini
