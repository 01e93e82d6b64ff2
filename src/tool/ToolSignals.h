// The stop signals kelvotool handles itself (the library installs none).
#pragma once

#include <csignal>

// Handles SIGINT, SIGTERM and SIGHUP with handler; interrupted reads and
// writes go on (the stop comes at a boundary). A signal the caller had
// ignored (nohup) stays ignored.
void InstallStopHandlers(void (*handler)(int, siginfo_t*, void*));
// "SIGINT", "SIGTERM", "SIGHUP", or "a signal".
const char* SignalName(int signal);
