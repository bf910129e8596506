// zutra and zutra2: one source, two deliverables. ZUTRA_OS2_BUILD selects
// the OS/2 build's behaviour (the system-wide busy lock, no host detection).
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <malloc.h>
#include <new>
#include <sched.h>
#include <unistd.h>

#include "platform/curses_console.hpp"
#include "platform/editor.hpp"
#include "platform/signals.hpp"
#include "shell/startup.hpp"

#ifndef ZUTRA_OS2_BUILD
#define ZUTRA_OS2_BUILD 0
#endif

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // Buffers of a quarter megabyte and more (record windows, area names)
    // are mapped and given back when freed. Left to itself the allocator
    // raises that bound to the largest buffer freed so far and keeps such
    // buffers afterwards, in each thread's own pool: an export on eight
    // threads would hold ten megabytes more than it uses.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    // Only the character type comes from the environment (LC_ALL, LC_CTYPE
    // or LANG: the character set of the terminal and the command line);
    // numbers are always read and written with a decimal point, whatever
    // the locale.
    std::setlocale(LC_CTYPE, "");
    platform::installTerminationHandlers();
    shell::Environment env;
    for (int i = 1; i < argc; ++i) env.args.emplace_back(argv[i]);
    if (const char* d = std::getenv("ORVANE")) env.orvane = d;
    char cwd[4096];
    env.cwd = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
    env.terminal = ::isatty(0) && ::isatty(1);
    env.text = platform::LocaleText::ofProcess();
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int processors = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    env.threads = shell::threadsFor(std::getenv("ZUTRA_THREADS"), static_cast<unsigned>(processors));

    platform::PlainConsole console;
    platform::PlainConsole errors(stderr);
    platform::CursesConsole screen;
    platform::LinuxHostProbe probe;
    shell::Services services{platform::realFileSystem(), console, probe, &screen, &errors};
    // EDIT:'s editor and the answers to its question.
    const std::string editorCommand =
        platform::editorCommand(std::getenv("VISUAL"), std::getenv("EDITOR"), std::getenv("PATH"));
    platform::ShellEditor editor(editorCommand);
    platform::StandardInput input;
    if (!editorCommand.empty()) services.editor = &editor;
    services.input = &input;
    try {
        int code = shell::runProgram(env, services, ZUTRA_OS2_BUILD ? setup::Build::Os2 : setup::Build::Dos);
        // A result that could not be written (a closed pipe, a full disk)
        // is a write error like any other; progress lines nobody reads
        // change nothing of what the run did.
        const bool unwritten = std::fflush(stdout) != 0 || std::ferror(stdout);
        if (unwritten && shell::printsItsResult(shell::parseCommandLine(env.args))) {
            std::fputs("zutra: the output could not be written\n", stderr);
            code = shell::kExitFailed;
        }
        return code;
    } catch (const std::bad_alloc&) {
        screen.close();
        // A message, not a result: standard error, QUIET or not.
        std::fputs("No memory\n", stderr);
    } catch (const std::exception& e) {
        screen.close();
        std::fprintf(stderr, "zutra: %s\n", e.what());
    }
    return shell::kExitFailed;
}
