#pragma once
// Runs a built program (zutra or zutra2) in a folder, as a user would.
#include <map>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace fixture {

struct ProgramResult {
    int exitCode = -1;  // -1 when it did not exit normally
    int signal = 0;
    std::string output;  // standard output and standard error
};

// The environment of a program run by a test: the test's own, without
// ORVANE (never inherited) and with zutra2's lock in semDir; an extra entry
// takes the place of an inherited one of the same name.
std::vector<std::string> childEnvironment(const std::string& semDir, const std::vector<std::string>& extraEnv);

// env: extra "NAME=value" entries; ORVANE is never inherited from the
// test's own environment, and the OS/2 build's lock lives in semDir.
ProgramResult runProgram(const std::string& binary, const std::vector<std::string>& args,
                         const std::string& cwd, const std::string& semDir,
                         const std::vector<std::string>& env = {});

// The files of the example processor directory (examples/orvane), by name.
std::map<std::string, Bytes> exampleFiles();

// A run's three folders: the current directory (where the log goes), the
// processor directory, and the folder of zutra2's system-wide lock.
struct ProgramDirs {
    TempDir cwd, proc, sem;
    ProgramResult run(const char* bin, const std::vector<std::string>& args) {
        return runProgram(bin, args, cwd.path(), sem.path());
    }
    // One mode argument on the processor directory: runOn(bin, "EXPORT:").
    ProgramResult runOn(const char* bin, const std::string& mode) { return run(bin, {mode + proc.path()}); }
    // The entries of ZUTRA.LOG (see logEntries).
    std::string log() const { return cwd.exists("ZUTRA.LOG") ? logEntries(cwd.readText("ZUTRA.LOG")) : ""; }
};

}  // namespace fixture

namespace fixture {

// A run whose standard streams are kept apart: input is its standard
// input, and what it writes to standard output and to standard error comes
// back separately.
struct StreamsResult {
    int exitCode = -1;
    std::string out, err;
};
// env: extra "NAME=value" entries, as for runProgram.
StreamsResult runWithStreams(const std::string& binary, const std::vector<std::string>& args,
                             const std::string& cwd, const std::string& semDir, const std::string& input = {},
                             const std::vector<std::string>& env = {});

}  // namespace fixture
