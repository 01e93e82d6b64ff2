// The one stop handler of kelvotool, for a conversion, --compare and --batch
// alike (the library installs none).
//
// The first SIGINT, SIGTERM or SIGHUP asks to stop at the next boundary (a
// record or file of the conversion, the next file compared, the next dump of
// a batch) and is passed on to the child conversions once each. What a second
// one does, and a first one while there is no boundary to wait for, is the
// mode's (StopRules). Ending at once removes the temporary tree held for it
// first, so that no hundred megabytes are left behind.
#pragma once

#include <atomic>
#include <csignal>
#include <sys/types.h>

struct StopRules {
    // A second signal (or one while StopsAtBoundary is off) ends the process
    // at once, as it would end without the handler. Off: every signal only
    // asks to stop (--compare, whose child ends at its own second).
    bool secondEnds = true;
    // The children share this process's terminal: a signal from it reached
    // them already, so only one sent to this process alone is passed on.
    // Off: the children have process groups of their
    // own and are told of every signal.
    bool childrenShareTerminal = false;
};

// A child conversion the stop signals are passed on to.
struct StopChild {
    std::atomic<pid_t> pid{0};
    std::atomic<bool> told{false};  // the first stop signal was passed on to it
};
static_assert(std::atomic<pid_t>::is_always_lock_free, "read in a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "set in a signal handler");
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

// Handles SIGINT, SIGTERM and SIGHUP by the rules; interrupted reads and
// writes go on (the stop comes at a boundary). A signal the caller had
// ignored (nohup) stays ignored. Installing again keeps a signal that came.
void InstallStopHandler(const StopRules& rules);
// The signal that asked to stop, 0 while none did; the flag itself for a
// reader that polls it.
int StopSignal();
const std::atomic<int>* StopFlag();
// Whether there is a boundary to stop at (on unless told otherwise): without
// one, a stop signal ends the process at once when the rules say so.
void SetStopsAtBoundary(bool stops);
// The children the signals are passed on to (null, 0: none), and one just
// started, told now of a stop that came before it could be.
void SetStopChildren(StopChild* children, unsigned count);
void StartedStopChild(StopChild* child, pid_t pid);
// The private temporary tree an ending at once removes (null: none). The
// name is copied; one that does not fit is not held.
void HoldTemporaryTree(const char* path);
// "SIGINT", "SIGTERM", "SIGHUP", or "a signal".
const char* SignalName(int signal);
