#include "platform/signals.hpp"

#include <csignal>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace platform {
namespace {

// A signal handler can only reach static storage; these are the only
// process-wide variables of the program, and only the handler reads them.
char busyPath[4096];
volatile std::sig_atomic_t busyArmed = 0;
void (*volatile terminalRestore)() = nullptr;

// An import keeps every finished temporary until the end, when they go into
// place together: the data file and index of each record file and SETUP.TMP,
// a backup copy and the journal; an export has its INI file.
constexpr int kTemporaries = 40;
char tempPaths[kTemporaries][4096];
volatile std::sig_atomic_t tempArmed[kTemporaries] = {};

extern "C" void onTerminate(int sig) {
    if (auto restore = terminalRestore) restore();
    for (int i = 0; i < kTemporaries; ++i)
        if (tempArmed[i]) ::unlink(tempPaths[i]);
    if (busyArmed) ::unlink(busyPath);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void copyPath(char (&to)[4096], const std::string& path) {
    std::size_t n = path.size() < sizeof to - 1 ? path.size() : sizeof to - 1;
    std::memcpy(to, path.data(), n);
    to[n] = '\0';
}

sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    return set;
}

}  // namespace

void installTerminationHandlers() {
    struct sigaction sa {};
    sa.sa_handler = onTerminate;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    // A closed pipe (zutra IMPORT:dir | head -1) and a file size limit
    // (ulimit -f) would end the run at once, busy mark and temporaries left
    // behind; ignored, they make the write fail as any write error does.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void armBusyMarkCleanup(const std::string& path) {
    busyArmed = 0;
    copyPath(busyPath, path);
    busyArmed = 1;
}

// The path is complete before its slot is armed, so the handler never
// sees half a name. The threads of an import arm and disarm their
// temporaries at once, one at a time (the handler takes no lock: it only
// reads the slots armed).
namespace {
std::mutex slots;
}  // namespace

int armTemporaryCleanup(const std::string& path) {
    std::lock_guard<std::mutex> hold(slots);
    for (int i = 0; i < kTemporaries; ++i) {
        if (tempArmed[i]) continue;
        copyPath(tempPaths[i], path);
        tempArmed[i] = 1;
        return i;
    }
    return -1;
}

void disarmTemporaryCleanup(int slot) {
    std::lock_guard<std::mutex> hold(slots);
    if (slot >= 0 && slot < kTemporaries) tempArmed[slot] = 0;
}

DeferTermination::DeferTermination() {
    sigset_t set = terminationSignals();
    sigprocmask(SIG_BLOCK, &set, &saved_);
}

DeferTermination::~DeferTermination() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

void disarmBusyMarkCleanup() { busyArmed = 0; }

void setTerminalRestore(void (*restore)()) { terminalRestore = restore; }

}  // namespace platform
