#pragma once
// Runs a built program (zutra or zutra2) in a folder, as a user would.
#include <string>
#include <vector>

namespace fixture {

struct ProgramResult {
    int exitCode = -1;  // -1 when it did not exit normally
    int signal = 0;
    std::string output;  // standard output and standard error
};

// env: extra "NAME=value" entries; ORVANE is never inherited from the
// test's own environment, and the OS/2 build's lock lives in semDir.
ProgramResult runProgram(const std::string& binary, const std::vector<std::string>& args,
                         const std::string& cwd, const std::string& semDir,
                         const std::vector<std::string>& env = {});

}  // namespace fixture
