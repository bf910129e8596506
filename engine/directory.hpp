#pragma once
// The processor directory as a run takes it up: the work an interrupted
// import left is finished, then the setup record is loaded and checked.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/commit.hpp"
#include "setup/run_state.hpp"

namespace engine {

// The files of the processor directory a run may replace (and a journal
// may name): SETUP.ORV, the INI file and its base, every record file's
// NAME.ORV and NAME.IDX.
const std::vector<std::string>& replacedFiles();

// For a run that holds the busy mark, before it reads any processor file:
// finishes the renames an interrupted import's journal lists (the log
// notes what was done), then, once the directory is whole, removes the
// temporaries killed runs left. The journal's message is for the console;
// not ok: the directory cannot be made whole, and the run must stop.
platform::RollForward finishInterruptedRun(setup::RunState& state);

// What loading SETUP.ORV found.
struct SetupLoad {
    enum class Outcome : std::uint8_t {
        Loaded,
        Missing,       // not found, or not readable (`why`)
        WrongSize,     // `length` bytes instead of a setup record's
        WrongVersion,  // loaded, but not version 5.00 build 20
    } outcome = Outcome::Loaded;
    std::string why;           // Missing: why a file that is there cannot be read; empty if it is not there
    std::uint64_t length = 0;  // WrongSize: the file's length
};

// Reads SETUP.ORV of state.dir into state.setup (Loaded, WrongVersion).
SetupLoad loadSetup(setup::RunState& state);

}  // namespace engine
