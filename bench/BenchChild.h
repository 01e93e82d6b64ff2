// Child processes of the benchmarks: each measured run is this program (or
// another) started afresh, so that its wall time and peak resident memory
// (ru_maxrss from wait4) are that run's alone.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

inline double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct ChildResult {
    double seconds;
    double peakMiB;
    int status;  // exit status
};

// kelvotool of the same build, beside this program.
inline std::string KelvotoolPath() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) throw std::runtime_error("cannot find this program's path");
    std::string path(self, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + "kelvotool";
}

// Runs this program again (args[1] says what to do), or another program,
// which must exit with `expected` (any status when it is negative).
inline ChildResult RunChild(const std::vector<std::string>& args, const std::string& program = "/proc/self/exe",
                            int expected = 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const double start = Now();
    const pid_t pid = fork();
    if (pid == 0) {
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    const double seconds = Now() - start;
    if (!WIFEXITED(status) || (expected >= 0 && WEXITSTATUS(status) != expected))
        throw std::runtime_error("child failed: " + args[0] + " " + args[1]);
    return {seconds, static_cast<double>(ru.ru_maxrss) / 1024.0, WEXITSTATUS(status)};
}
