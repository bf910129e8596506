#pragma once
// Runs record-file sections in-process on a temporary processor directory,
// through a file system that can fail on request.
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

struct RecordRun {
    explicit RecordRun(const SetupBuilder& b = SetupBuilder(), std::string failOp = "none", int nth = 0)
        : fs(std::move(failOp), nth), log(fs, dir.file("ZUTRA.LOG")), state(fs, console, log) {
        std::memcpy(state.setup.bytes.data(), b.bytes().data(), setup::kSetupSize);
        state.dir = dir.path();
    }

    template <class Writer>
    std::string exportWith(Writer write, int keyWidth = 0) {
        ini::IniWriter w(nullptr, keyWidth);
        write(state, w);
        return w.text();
    }

    // Reads `body` (LF line ends) as the section after its header; returns
    // the key the reader stopped on.
    template <class Reader>
    std::string importWith(Reader read, const std::string& body) {
        file = std::make_unique<StringFile>(crlf(body));
        reader = std::make_unique<ini::IniReader>(*file, nullptr);
        reader->next();
        read(state, *reader);
        return std::string(reader->key());
    }

    // The log without the CR of its line ends.
    std::string logText() const {
        std::string t = dir.exists("ZUTRA.LOG") ? dir.readText("ZUTRA.LOG") : "";
        std::string out;
        for (char c : t)
            if (c != '\r') out += c;
        return out;
    }

    TempDir dir;
    FaultyFs fs;
    platform::RecordingConsole console;
    ini::Log log;
    setup::RunState state;
    std::unique_ptr<StringFile> file;
    std::unique_ptr<ini::IniReader> reader;
};

// The text with CR LF line ends turned back into LF.
inline std::string lf(const std::string& t) {
    std::string out;
    for (char c : t)
        if (c != '\r') out += c;
    return out;
}

}  // namespace fixture
