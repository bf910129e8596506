#pragma once
// The dry runs of the command line. CHECK: runs a whole import, VERIFY: a
// whole export and import, both through a file system in memory laid over
// the processor directory (platform::OverlayFs): whatever they do, no file
// there is created, renamed or changed. Only ZUTRA.LOG, in the current
// directory, is appended to, as in a real run.
#include <string>
#include <string_view>

#include "ini/reader.hpp"
#include "platform/console.hpp"
#include "platform/fs.hpp"
#include "setup/run_state.hpp"

namespace shell {

// The log of a dry run: every entry goes to the log file as in a real import
// and is shown on the console too. An entry for a record that is not written
// also names the line where the import gave the record up, which the log
// entry itself does not say.
class LogEcho final : public platform::ForwardingFs {
public:
    LogEcho(platform::FileSystem& real, platform::Console& console, std::string logPath)
        : ForwardingFs(real), console_(console), logPath_(std::move(logPath)) {}

    bool append(const std::string& path, std::string_view text) override;
    // The reader of the import under way; null when there is none.
    void watch(const ini::IniReader* reader) { reader_ = reader; }
    // Put before every entry shown.
    void setPrefix(std::string prefix) { prefix_ = std::move(prefix); }

private:
    platform::Console& console_;
    std::string logPath_;
    const ini::IniReader* reader_ = nullptr;
    std::string prefix_;
};

// CHECK: the import of iniPath, with s working through `layer`. Every log
// entry is shown (through the echo that s.log writes to); unless quiet, a
// last line tells whether the file is clean and which files a real import
// would write. Exit code: 0 clean, 2 bad keys or records that would not be
// written, 1 the file could not be read.
int checkImport(setup::RunState& s, platform::OverlayFs& layer, LogEcho& echo, const std::string& iniPath,
                bool quiet);

}  // namespace shell
