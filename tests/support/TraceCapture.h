// Turns the execution log on into a temporary file for one test and reads its
// lines back without their time stamps.
#pragma once

#include <string>
#include <vector>

#include "ContainerBuilder.h"

namespace kelvotest {

class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    const std::string& path() const { return m_path; }
    // Messages of the log lines, time stamps and " - " removed.
    std::vector<std::string> Lines() const;
    // True when some line equals the text.
    bool Has(const std::string& line) const;
    // True when some line starts with the text.
    bool HasPrefix(const std::string& prefix) const;
    // Lines starting with the prefix, in order.
    std::vector<std::string> Matching(const std::string& prefix) const;

private:
    TempDir m_dir;
    std::string m_path;
};

// Length of "YYYY/MM/DD hh:mm:ss.mmm " + " - ".
constexpr size_t kTraceStampLength = 27;

// Messages of the lines of any log file, time stamps removed.
std::vector<std::string> LogFileLines(const std::string& path);

}  // namespace kelvotest
