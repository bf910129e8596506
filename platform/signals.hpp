#pragma once
// SIGINT, SIGTERM and SIGHUP end the run, but not before this run's own busy
// mark is removed (and the terminal is restored, once a screen hook is set).
#include <string>

namespace platform {

void installTerminationHandlers();
void armBusyMarkCleanup(const std::string& path);
void disarmBusyMarkCleanup();
// A function that puts the terminal back; called from the signal handler.
void setTerminalRestore(void (*restore)());

}  // namespace platform
