// Runs the kelvotool program of the build as a user's shell would, with
// stdout and stderr caught apart (neither a terminal).
#pragma once

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "ContainerBuilder.h"

namespace kelvotest {

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

#ifdef KELVOTOOL_PATH
// env: assignments put before the command ("TMPDIR=/x").
inline ToolRun Tool(const std::vector<std::string>& args, const std::string& env = "") {
    TempDir io("io");
    std::string command = env + " " + Quote(KELVOTOOL_PATH);
    for (const std::string& a : args) command += " " + Quote(a);
    command += " >" + Quote(io / "out") + " 2>" + Quote(io / "err") + " </dev/null";
    const int st = std::system(command.c_str());
    return ToolRun{WIFEXITED(st) ? WEXITSTATUS(st) : -1, ReadTextFile(io / "out"), ReadTextFile(io / "err")};
}

// Runs "producer | kelvotool args" through the shell: the dump comes through a real pipe.
inline ToolRun PipedTool(const std::string& producer, const std::vector<std::string>& args) {
    TempDir io("io");
    std::string command = producer + " | " + Quote(KELVOTOOL_PATH);
    for (const std::string& a : args) command += " " + Quote(a);
    command += " >" + Quote(io / "out") + " 2>" + Quote(io / "err");
    const int st = std::system(command.c_str());
    return ToolRun{WIFEXITED(st) ? WEXITSTATUS(st) : -1, ReadTextFile(io / "out"), ReadTextFile(io / "err")};
}
#endif

}  // namespace kelvotest
