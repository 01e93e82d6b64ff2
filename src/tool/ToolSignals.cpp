#include "tool/ToolSignals.h"

#include <cstring>
#include <initializer_list>

#include "common/common.h"
#include "tool/ToolTemporary.h"

namespace {
std::atomic<int> g_signal{0};
std::atomic<bool> g_atBoundary{true};
// Written before the handler is installed, read by it only.
StopRules g_rules;
std::atomic<StopChild*> g_children{nullptr};
std::atomic<unsigned> g_childCount{0};

// The temporary tree, its name in a fixed buffer the handler reads: held is
// set after the name is written and cleared before it is changed.
char g_temporary[KELVO_PATH_MAX] = "";
std::atomic<bool> g_temporaryHeld{false};

// Only async-signal-safe calls from here on.
[[noreturn]] void EndNow(int signal) {
    if (g_temporaryHeld.load()) RemoveTemporaryTree(g_temporary);
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof(fallback));
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
    _exit(128 + signal);  // not reached: the default action ends the process
}

extern "C" void OnStopSignal(int signal, siginfo_t* info, void*) {
    int none = 0;
    const bool first = g_signal.compare_exchange_strong(none, signal);
    const bool reachedChildren = info == nullptr || info->si_code > 0;
    if (!g_rules.childrenShareTerminal || !reachedChildren) {
        StopChild* children = g_children.load();
        const unsigned count = children != nullptr ? g_childCount.load() : 0;
        for (unsigned i = 0; i < count; ++i) {
            const pid_t pid = children[i].pid.load();
            // Told of the first once (at its start, or here); of a later one always.
            if (pid > 0 && (!first || !children[i].told.exchange(true))) kill(pid, signal);
        }
    }
    if (g_rules.secondEnds && (!first || !g_atBoundary.load())) EndNow(signal);
}
}  // namespace

void InstallStopHandler(const StopRules& rules) {
    g_rules = rules;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current;
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof(action));
        action.sa_sigaction = OnStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_SIGINFO;
        sigaction(signal, &action, nullptr);
    }
}

int StopSignal() { return g_signal.load(); }
const std::atomic<int>* StopFlag() { return &g_signal; }

void SetStopsAtBoundary(bool stops) { g_atBoundary.store(stops); }

void SetStopChildren(StopChild* children, unsigned count) {
    g_children.store(nullptr);
    g_childCount.store(count);
    g_children.store(count != 0 ? children : nullptr);
}

void StartedStopChild(StopChild* child, pid_t pid) {
    child->told.store(false);
    child->pid.store(pid);
    const int signal = g_signal.load();
    if (signal != 0 && !child->told.exchange(true)) kill(pid, signal);
}

void HoldTemporaryTree(const char* path) {
    g_temporaryHeld.store(false);
    if (path == nullptr || std::strlen(path) >= sizeof(g_temporary)) return;
    std::memcpy(g_temporary, path, std::strlen(path) + 1);
    g_temporaryHeld.store(true);
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}
