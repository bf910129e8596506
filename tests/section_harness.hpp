#pragma once
// Runs one section writer or reader in-process on a setup record.
#include <cstring>
#include <memory>
#include <string>

#include "fixture.hpp"
#include "ini/log.hpp"
#include "ini/reader.hpp"
#include "ini/writer.hpp"
#include "platform/console.hpp"
#include "setup/run_state.hpp"

namespace fixture {

struct SectionHarness {
    explicit SectionHarness(const SetupBuilder& b = SetupBuilder())
        : log(platform::realFileSystem(), dir.file("ZUTRA.LOG")),
          state(platform::realFileSystem(), console, log) {
        std::memcpy(state.setup.bytes.data(), b.bytes().data(), setup::kSetupSize);
        state.dir = dir.path();
    }

    template <class Writer>
    std::string exportWith(Writer write, int keyWidth = 0) {
        ini::IniWriter w(nullptr, keyWidth);
        write(state, w);
        return w.text();
    }

    // Reads `lines` (the section body, LF line ends) as if the header had
    // just been found; returns the key the reader stopped on.
    template <class Reader>
    std::string importWith(Reader read, const std::string& lines) {
        file = std::make_unique<StringFile>(lines);
        reader = std::make_unique<ini::IniReader>(*file, &console);
        reader->next();
        read(state, *reader);
        return std::string(reader->key());
    }

    std::string logText() const { return dir.exists("ZUTRA.LOG") ? dir.readText("ZUTRA.LOG") : ""; }
    const std::uint8_t* at(std::size_t off) const { return state.setup.at(off); }

    TempDir dir;
    platform::RecordingConsole console;
    ini::Log log;
    setup::RunState state;
    std::unique_ptr<StringFile> file;
    std::unique_ptr<ini::IniReader> reader;
};

}  // namespace fixture
