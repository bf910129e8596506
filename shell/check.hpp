#pragma once
// The dry runs of the command line. CHECK: runs a whole import, VERIFY: a
// whole export and import, both through a file system in memory laid over
// the processor directory (platform::OverlayFs): whatever they do, no file
// there is created, renamed or changed, and ZUTRA.LOG is not added to: what
// a real run would log is shown instead.
#include <cstdint>
#include <string>
#include <string_view>

#include "ini/log.hpp"
#include "ini/reader.hpp"
#include "platform/console.hpp"
#include "platform/fs.hpp"
#include "setup/run_state.hpp"

namespace shell {

// The log of a dry run: every entry is counted as in a real import and shown
// on the console instead of going to the log file. An entry that names a line of the
// INI file is shown after "PATH:LINE: ", as compilers name theirs, so that
// editors can jump to it. An entry for a record that is not written also
// names the line where the import gave the record up, which the log entry
// itself does not say.
class LogEcho final : public ini::LogObserver {
public:
    // Entries (code page 437) are shown in the character set of `text`.
    explicit LogEcho(platform::Console& console, platform::LocaleText text = {})
        : console_(console), text_(text) {}

    void logged(const ini::LogEntry& entry) override;
    // The reader of the import under way; null when there is none.
    void watch(const ini::IniReader* reader) { reader_ = reader; }
    // Put before every entry shown.
    void setPrefix(std::string prefix) { prefix_ = std::move(prefix); }
    // The INI file whose lines the entries name; empty: lines are not
    // named before the entries (a text that is no file on disk).
    void setIniPath(std::string path) { iniPath_ = std::move(path); }
    // Entries shown so far.
    unsigned shown() const { return shown_; }

private:
    platform::Console& console_;
    platform::LocaleText text_;
    const ini::IniReader* reader_ = nullptr;
    std::string prefix_, iniPath_;
    unsigned shown_ = 0;
};

// The values of the import of iniPath that were not stored as typed, found
// since the log's warnings numbered `from`: one line each, in file order,
// "PATH:LINE: warning: ...", in the character set of s.text. Returns how
// many the import found (a file of very many names only the first kept).
// "1 log entry and 2 values not stored as typed": what a dry run found.
std::string findings(std::uint64_t logged, std::uint64_t warned);
std::uint64_t showWarnings(setup::RunState& s, const std::string& iniPath, std::uint64_t from);

// CHECK: the import of iniPath, with s working through `layer`. Every log
// entry is shown (through the echo that watches s.log), then every value
// not stored as typed; unless quiet, a last line tells whether the file is
// clean and which files a real import would write. Exit code: 0 clean, 2
// bad keys, records that would not be written or values not stored as
// typed, 1 the file could not be read.
int checkImport(setup::RunState& s, platform::OverlayFs& layer, LogEcho& echo, const std::string& iniPath,
                bool quiet);

}  // namespace shell
