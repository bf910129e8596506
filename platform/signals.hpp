#pragma once
// SIGINT, SIGTERM and SIGHUP end the run, but not before this run's own busy
// mark and its unfinished temporaries are removed (and the terminal is
// restored, once a screen hook is set). SIGPIPE and SIGXFSZ are ignored.
#include <signal.h>
#include <string>

namespace platform {

void installTerminationHandlers();
void armBusyMarkCleanup(const std::string& path);
void disarmBusyMarkCleanup();
// A function that puts the terminal back; called from the signal handler.
void setTerminalRestore(void (*restore)());

// A temporary being written: a termination signal removes it, so a run ended
// by a signal leaves only complete files behind, old or new. Returns the slot
// to disarm, or -1 when every slot is taken (the temporary then stays).
int armTemporaryCleanup(const std::string& path);
void disarmTemporaryCleanup(int slot);

// While one lives, SIGINT, SIGTERM and SIGHUP wait: steps that belong
// together (the two renames that put a new record-file pair in place) are
// finished before a signal ends the run. A thread started while one lives
// keeps them blocked for good (a thread takes its creator's mask), so that
// they reach the thread that made it.
class DeferTermination {
public:
    DeferTermination();
    ~DeferTermination();
    DeferTermination(const DeferTermination&) = delete;
    DeferTermination& operator=(const DeferTermination&) = delete;

private:
    sigset_t saved_;
};

}  // namespace platform
