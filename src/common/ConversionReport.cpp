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
        OutputFileState entry;
        entry.name = name;
        files.push_back(entry);
        return files.back();
    }
};

OutputRecord& Record() {
    static OutputRecord record;
    return record;
}

std::atomic<CConversionObserver*> g_observer{nullptr};
std::atomic<uint64_t> g_warnings{0};
std::atomic<uint64_t> g_lostTraceLines{0};
std::mutex g_warningLock;
std::vector<std::string> g_keptWarnings;
std::mutex g_failureLock;
FailureSubject g_failure;
InputCut g_inputCut;  // under the record's lock
}  // namespace

void com_BeginOutputRecord(const char* outputDirectory) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    r.active = true;
    com_ClearLastFailure();
    r.outputDirectory = outputDirectory != nullptr ? outputDirectory : "";
    g_warnings = 0;
    g_lostTraceLines = 0;
    {
        std::lock_guard<std::mutex> warningGuard(g_warningLock);
        g_keptWarnings.clear();
    }
    g_inputCut = InputCut();
    r.files.clear();
    r.index.clear();
}

void com_EndOutputRecord() {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    r.active = false;
}

bool com_IsOutputRecordActive() {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.active;
}

void com_NoteOutputCreated(const char* name) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.active) return;
    // Created anew (a restarted stream truncates its file): an earlier
    // failure of the same name is history.
    OutputFileState& e = r.Entry(name);
    e = OutputFileState();
    e.name = name;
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

namespace {
// The entry of a file this conversion created, or null.
OutputFileState* Created(OutputRecord& r, const char* name) {
    if (!r.active || name == nullptr) return nullptr;
    auto it = r.index.find(name);
    return it == r.index.end() ? nullptr : &r.files[it->second];
}
}  // namespace

void com_NoteRecordWritten(const char* name, uint64_t bytes, bool undecoded) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    if (OutputFileState* e = Created(r, name)) {
        ++e->records;
        e->bytes += bytes;
        if (undecoded) ++e->undecoded;
    }
}

void com_NoteRecordsMissing(const char* name, uint64_t count) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    if (OutputFileState* e = Created(r, name)) e->missing += count;
}

void com_NoteOutputRewound(const char* name) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    if (OutputFileState* e = Created(r, name)) {
        e->records = 0;
        e->bytes = 0;
        e->undecoded = 0;
        e->missing = 0;
    }
}

void com_NoteOutputUnread(const char* path, const char* reason) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.active || path == nullptr) return;
    const std::string prefix = r.outputDirectory + KELVO_SEP;
    if (std::strncmp(path, prefix.c_str(), prefix.size()) != 0) return;
    if (OutputFileState* e = Created(r, path + prefix.size())) {
        if (e->failed || e->unread) return;
        e->unread = true;
        e->unreadReason = reason != nullptr ? reason : "";
    }
}

void com_NoteInputCut(uint64_t offset) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.active) return;
    g_inputCut.cut = true;
    g_inputCut.offset = offset;
}

InputCut com_GetInputCut() {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    return g_inputCut;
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

bool com_IsStopRequested() {
    const CConversionObserver* observer = com_GetConversionObserver();
    return observer != nullptr && observer->IsStopRequested();
}

void com_CountWarning() { ++g_warnings; }
uint64_t com_GetWarningCount() { return g_warnings.load(); }

void com_NoteWarning(const char* text) {
    com_CountWarning();
    std::lock_guard<std::mutex> guard(g_warningLock);
    if (g_keptWarnings.size() < kKeptWarnings) g_keptWarnings.emplace_back(text != nullptr ? text : "");
}

std::vector<std::string> com_GetWarnings() {
    std::lock_guard<std::mutex> guard(g_warningLock);
    return g_keptWarnings;
}

void com_NoteTraceLineLost() { ++g_lostTraceLines; }
uint64_t com_GetLostTraceLines() { return g_lostTraceLines.load(); }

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
