/*
 * Queries read the log file anew on each call, so a test sees what has reached the file by then,
 * and nothing is cached between calls.
 */
#include "TraceCapture.h"

#include <sstream>

#include "common/common.h"

namespace kelvotest {

TraceCapture::TraceCapture() : m_dir("log"), m_path(m_dir / "trace.log") {
    com_SetOutputTraceFileName(m_path.c_str());
    com_ResetTraceFirstWrite();
    com_SetOutputTraceMode(true);
}

// Tracing is off and its file name cleared before m_dir is destroyed, since members go after this
// body.
TraceCapture::~TraceCapture() {
    com_SetOutputTraceMode(false);
    com_SetOutputTraceFileName("");
}

std::vector<std::string> LogFileLines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadTextFile(path));
    std::string line;
    // A line of exactly 27 characters gives an empty message; a shorter one is kept whole.
    while (std::getline(in, line))
        lines.push_back(line.size() >= kTraceStampLength ? line.substr(kTraceStampLength) : line);
    return lines;
}

std::vector<std::string> TraceCapture::Lines() const { return LogFileLines(m_path); }

bool TraceCapture::Has(const std::string& text) const {
    for (const std::string& l : Lines())
        if (l == text) return true;
    return false;
}

bool TraceCapture::HasPrefix(const std::string& prefix) const { return !Matching(prefix).empty(); }

std::vector<std::string> TraceCapture::Matching(const std::string& prefix) const {
    std::vector<std::string> out;
    // compare clips to the line's length, so a line shorter than the prefix never matches, while
    // an empty prefix matches every line.
    for (const std::string& l : Lines())
        if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
}

}  // namespace kelvotest
