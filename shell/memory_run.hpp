#pragma once
// Runs of the tool's own section writers and readers on a processor
// directory in memory: the dry runs export single records or the setup
// sections of a record they hold, and import texts they make, without
// touching a real file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ini/log.hpp"
#include "platform/console.hpp"
#include "platform/fs.hpp"
#include "records/framework.hpp"
#include "setup/run_state.hpp"
#include "shell/catalogue.hpp"

namespace shell {

class SilentConsole final : public platform::Console {
public:
    void setTextColour(std::uint8_t) override {}
    void status(std::string_view) override {}
    void message(std::string_view) override {}
};

// A processor directory in memory, laid over `base` (null: nothing is under
// it), with a run of its own: the build, host and FILEAREA.ORV head of
// `like`, the setup record `setupBytes`, and a log that stays in memory.
struct MemoryRun {
    platform::OverlayFs fs;
    SilentConsole console;
    ini::Log log;
    setup::RunState s;
    MemoryRun(const setup::RunState& like, std::string dir, const std::vector<std::uint8_t>& setupBytes,
              platform::FileSystem* base = nullptr);
    std::string path(std::string_view name) const { return s.dir + std::string(name); }
};

// The writers of the setup sections: every writer of the catalogue except
// those of the record files and of the sections written only for reading.
const std::vector<SectionWriter>& setupWriters();
// The writers of the category that holds the record file's section.
std::vector<SectionWriter> recordWriters(const records::RecordFile& f);

}  // namespace shell
