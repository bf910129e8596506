#include "platform/signals.hpp"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace platform {
namespace {

// A signal handler can only reach static storage; these are the only
// process-wide variables of the program, and only the handler reads them.
char busyPath[4096];
volatile std::sig_atomic_t busyArmed = 0;
void (*volatile terminalRestore)() = nullptr;

extern "C" void onTerminate(int sig) {
    if (auto restore = terminalRestore) restore();
    if (busyArmed) ::unlink(busyPath);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

void installTerminationHandlers() {
    struct sigaction sa {};
    sa.sa_handler = onTerminate;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

void armBusyMarkCleanup(const std::string& path) {
    busyArmed = 0;
    std::size_t n = path.size() < sizeof busyPath - 1 ? path.size() : sizeof busyPath - 1;
    std::memcpy(busyPath, path.data(), n);
    busyPath[n] = '\0';
    busyArmed = 1;
}

void disarmBusyMarkCleanup() { busyArmed = 0; }

void setTerminalRestore(void (*restore)()) { terminalRestore = restore; }

}  // namespace platform
