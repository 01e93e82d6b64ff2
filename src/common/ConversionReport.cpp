#include "ConversionReport.h"

#include "common.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

namespace {
struct OutputRecord {
    std::mutex lock;
    bool active = false;
    std::string outputDirectory;
    std::vector<OutputFileState> files;
    std::map<std::string, size_t> index;  // name -> position in files

    OutputFileState& Entry(const std::string& name) {
        auto it = index.find(name);
        if (it != index.end()) return files[it->second];
        index.emplace(name, files.size());
        files.push_back(OutputFileState{name, false, false, 0});
        return files.back();
    }
};

OutputRecord& Record() {
    static OutputRecord record;
    return record;
}

std::atomic<CConversionObserver*> g_observer{nullptr};
std::atomic<uint64_t> g_warnings{0};
std::mutex g_failureLock;
FailureSubject g_failure;
}  // namespace

void com_BeginOutputRecord(const char* outputDirectory) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    r.active = true;
    com_ClearLastFailure();
    r.outputDirectory = outputDirectory != nullptr ? outputDirectory : "";
    g_warnings = 0;
    r.files.clear();
    r.index.clear();
}

void com_EndOutputRecord() {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    r.active = false;
}

void com_NoteOutputCreated(const char* name) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.active) return;
    // Created anew (a restarted stream truncates its file): an earlier
    // failure of the same name is history.
    OutputFileState& e = r.Entry(name);
    e.failed = false;
    e.incomplete = false;
    e.err = 0;
}

void com_NoteOutputFailed(const char* name, int err) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.active) return;
    OutputFileState& e = r.Entry(name);
    if (!e.failed) e.err = err;
    e.failed = true;
}

void com_NoteOutputIncomplete(const char* name) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.active) return;
    auto it = r.index.find(name);
    if (it != r.index.end()) r.files[it->second].incomplete = true;
}

void com_NoteOutputRenamed(const char* from, const char* to) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.active) return;
    auto it = r.index.find(from);
    if (it == r.index.end()) return;
    const size_t at = it->second;
    r.index.erase(it);
    // A file of the same name made earlier in this run was replaced.
    auto old = r.index.find(to);
    if (old != r.index.end()) {
        r.files[old->second].name.clear();
        r.index.erase(old);
    }
    r.files[at].name = to;
    r.index.emplace(to, at);
}

bool com_IsPackableOutput(const char* name) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.active) return true;
    auto it = r.index.find(name);
    return it != r.index.end() && !r.files[it->second].failed;
}

bool com_IsConversionInput(const char* path) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.active) return true;
    const std::string prefix = r.outputDirectory + KELVO_SEP;
    if (std::strncmp(path, prefix.c_str(), prefix.size()) != 0) return false;
    auto it = r.index.find(path + prefix.size());
    return it != r.index.end() && !r.files[it->second].failed;
}

std::vector<OutputFileState> com_GetOutputRecord() {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    std::vector<OutputFileState> out;
    for (const OutputFileState& f : r.files)
        if (!f.name.empty()) out.push_back(f);
    return out;
}

void com_SetConversionObserver(CConversionObserver* observer) { g_observer.store(observer); }
CConversionObserver* com_GetConversionObserver() { return g_observer.load(std::memory_order_relaxed); }

void com_CountWarning() { ++g_warnings; }
uint64_t com_GetWarningCount() { return g_warnings.load(); }

void com_NoteFailure(int code, const char* path, const char* reason) {
    std::lock_guard<std::mutex> guard(g_failureLock);
    g_failure.code = code;
    g_failure.path = path != nullptr ? path : "";
    g_failure.reason = reason != nullptr ? reason : "";
}

FailureSubject com_GetLastFailure() {
    std::lock_guard<std::mutex> guard(g_failureLock);
    return g_failure;
}

void com_ClearLastFailure() {
    std::lock_guard<std::mutex> guard(g_failureLock);
    g_failure = FailureSubject();
}
