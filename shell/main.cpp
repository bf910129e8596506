// zutra and zutra2: one source, two deliverables. ZUTRA_OS2_BUILD selects
// the OS/2 build's behaviour (the system-wide busy lock, no host detection).
#include <cstdlib>
#include <unistd.h>

#include "platform/signals.hpp"
#include "shell/startup.hpp"

#ifndef ZUTRA_OS2_BUILD
#define ZUTRA_OS2_BUILD 0
#endif

int main(int argc, char** argv) {
    platform::installTerminationHandlers();
    shell::Environment env;
    for (int i = 1; i < argc; ++i) env.args.emplace_back(argv[i]);
    if (const char* d = std::getenv("ORVANE")) env.orvane = d;
    char cwd[4096];
    env.cwd = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
    env.terminal = ::isatty(0) && ::isatty(1);

    platform::PlainConsole console;
    platform::LinuxHostProbe probe;
    shell::Services services{platform::realFileSystem(), console, probe};
    return shell::runProgram(env, services,
                             ZUTRA_OS2_BUILD ? setup::Build::Os2 : setup::Build::Dos);
}
