#include "ConversionReport.h"

#include "common.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace {
struct OutputRecord {
    std::mutex lock;
    bool active = false;
    std::string outputDirectory;
    std::vector<OutputFileState> files;
    std::map<std::string, size_t> index;               // name -> position in files
    std::map<std::string, PlatformFileId> identities;  // name -> the file created
    // Held directories of the tree by their name relative to the output directory.
    std::map<std::string, int> directories;
    bool hasInput = false;
    PlatformFileId input;

    void CloseTree() {
        for (auto& d : directories) plat_CloseDirectory(d.second);
        directories.clear();
    }
    // The held directory of a name relative to the output directory, and the
    // name in it; -1 when none holds it.
    int DirectoryOf(const std::string& name, std::string* leaf) const {
        const size_t sep = name.rfind(KELVO_SEP[0]);
        if (sep == std::string::npos) return -1;
        auto it = directories.find(name.substr(0, sep));
        if (it == directories.end()) return -1;
        *leaf = name.substr(sep + 1);
        return it->second;
    }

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
InputCut g_inputCut;                // under the record's lock
ContainerCounts g_containerCounts;  // under the record's lock
bool g_containerCounted = false;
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
    g_containerCounts = ContainerCounts();
    g_containerCounted = false;
    r.files.clear();
    r.index.clear();
    r.identities.clear();
    r.CloseTree();
    r.hasInput = false;
}

void com_EndOutputRecord() {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    r.active = false;
    r.CloseTree();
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

namespace {
// The entry of a file this conversion created, or null.
OutputFileState* Created(OutputRecord& r, const char* name) {
    if (!r.active || name == nullptr) return nullptr;
    auto it = r.index.find(name);
    return it == r.index.end() ? nullptr : &r.files[it->second];
}
}  // namespace

void DumpFileFigures::StartOver() {
    ++restarts;
    written = 0;
    bytes = 0;
    missing = 0;
    undecodedRecords.clear();
    complete = false;
}

void com_NoteDumpFile(const char* name, const DumpFileFigures& figures) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    if (OutputFileState* e = Created(r, name)) {
        e->dump = figures;
        e->incomplete = !figures.complete;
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

void com_NoteContainerCounts(const ContainerCounts& counts) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.active) return;
    g_containerCounts = counts;
    g_containerCounted = true;
}

bool com_GetContainerCounts(ContainerCounts* counts) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    *counts = g_containerCounts;
    return g_containerCounted;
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
    auto id = r.identities.find(from);
    r.identities.erase(to);
    if (id != r.identities.end()) {
        const PlatformFileId moved = id->second;
        r.identities.erase(id);
        r.identities[to] = moved;
    }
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

bool com_OpenOutputTree(bool withConfig) {
    OutputRecord& r = Record();
    std::string outputDirectory;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        if (!r.active) return false;
        r.CloseTree();
        outputDirectory = r.outputDirectory;
    }
    const std::string root = outputDirectory + KELVO_SEP "dkc200";
    const int base = plat_OpenDirectory(outputDirectory.c_str());
    if (base < 0) {
        // Reported as the first directory that cannot be made in it.
        const PlatformError e = plat_LastError();
        com_NoteFailure(RC_MAKE_DIRECTORY, root.c_str(), std::strerror(e.err));
        com_FailQuiet(RC_MAKE_DIRECTORY, "!!! Error !!! Failed to make the directory.(dir=%s,%s)", root.c_str(),
                      plat_ErrorFields(e).c_str());
        return false;
    }
    struct Level {
        const char* name;    // relative to the output directory
        const char* leaf;    // in its parent
        const char* parent;  // relative name of the parent; null: the output directory
    };
    const Level levels[] = {
        {"dkc200", "dkc200", nullptr},
        {"dkc200" KELVO_SEP "dump", "dump", "dkc200"},
        {"dkc200" KELVO_SEP "config", "config", "dkc200"},
    };
    bool ok = true;
    for (const Level& level : levels) {
        if (!withConfig && std::strcmp(level.leaf, "config") == 0) break;
        int parent = base;
        {
            std::lock_guard<std::mutex> guard(r.lock);
            if (level.parent != nullptr) parent = r.directories[level.parent];
        }
        const std::string path = outputDirectory + KELVO_SEP + level.name;
        bool notDirectory = false;
        PlatformError e;
        const int held = plat_MakeDirectoryAt(parent, level.leaf, &notDirectory, &e);
        if (held < 0) {
            ok = false;
            if (notDirectory) {
                com_NoteFailure(RC_MAKE_DIRECTORY, path.c_str(), std::strerror(EEXIST));
                com_FailQuiet(RC_MAKE_DIRECTORY, "!!! Error !!! Failed to make the directory.(Non-directory exists)");
            } else {
                com_NoteFailure(RC_MAKE_DIRECTORY, path.c_str(), std::strerror(e.err));
                com_FailQuiet(RC_MAKE_DIRECTORY, "!!! Error !!! Failed to make the directory.(dir=%s,%s)", path.c_str(),
                              plat_ErrorFields(e).c_str());
            }
            break;
        }
        std::lock_guard<std::mutex> guard(r.lock);
        r.directories[level.name] = held;
    }
    plat_CloseDirectory(base);
    return ok;
}

void com_NoteConversionInput(const PlatformFileId& id) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    r.hasInput = true;
    r.input = id;
}

int com_CreateTreeOutput(const char* name) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    std::string leaf;
    const int directory = r.active ? r.DirectoryOf(name, &leaf) : -1;
    if (directory < 0) return kNotInOutputTree;
    PlatformFileId id;
    const int fd = plat_CreateOutputAt(directory, leaf.c_str(), r.hasInput ? &r.input : nullptr, &id);
    if (fd >= 0) r.identities[name] = id;
    return fd;
}

int com_OpenTreeOutput(const char* name, uint64_t* size) {
    OutputRecord& r = Record();
    std::unique_lock<std::mutex> guard(r.lock);
    std::string leaf;
    const int directory = r.active ? r.DirectoryOf(name, &leaf) : -1;
    auto recorded = r.identities.find(name);
    int fd = -1;
    PlatformFileId id;
    if (directory >= 0 && recorded != r.identities.end()) {
        fd = plat_OpenReadAt(directory, leaf.c_str(), &id, size);
        if (fd < 0 && errno != EINVAL && errno != ELOOP) return -1;
        if (fd >= 0 && id == recorded->second) return fd;
        plat_Close(fd);
    }
    const std::string path = r.outputDirectory + KELVO_SEP + name;
    guard.unlock();
    com_OutputTrace("!!! Warning !!! The file is not the one this conversion wrote; it is not read.(file=%s)",
                    path.c_str());
    return kNotTheOutput;
}

std::string com_OutputRelativeName(const char* path) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.active || path == nullptr) return std::string();
    const std::string prefix = r.outputDirectory + KELVO_SEP;
    if (std::strncmp(path, prefix.c_str(), prefix.size()) != 0) return std::string();
    return path + prefix.size();
}

bool com_ListTreeDirectory(const char* directory, const char* pattern, std::vector<std::string>* names) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.directories.find(directory);
    return r.active && it != r.directories.end() && plat_ListDirectoryAt(it->second, pattern, names);
}

bool com_RemoveTreeOutput(const char* name) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    std::string leaf;
    const int directory = r.active ? r.DirectoryOf(name, &leaf) : -1;
    if (directory < 0) return false;
    auto recorded = r.identities.find(name);
    if (recorded != r.identities.end()) plat_RemoveAt(directory, leaf.c_str(), recorded->second);
    return true;
}

bool com_RenameTreeOutput(const char* directory, const char* from, const char* to, PlatformError* error) {
    OutputRecord& r = Record();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.directories.find(directory);
    if (!r.active || it == r.directories.end()) {
        *error = plat_Error(ENOENT);
        return false;
    }
    return plat_RenameAt(it->second, from, to, error);
}

bool com_OutputTreeHolds(const char* outputDirectory, const PlatformFileId& id) {
    const int base = plat_OpenDirectory(outputDirectory);
    if (base < 0) return false;
    bool found = false;
    const int root = plat_OpenDirectoryAt(base, "dkc200");
    if (root >= 0) {
        const char* const subs[] = {nullptr, "dump", "config"};
        for (const char* sub : subs) {
            const int d = sub == nullptr ? root : plat_OpenDirectoryAt(root, sub);
            if (d < 0) continue;
            std::vector<PlatformFileId> ids;
            if (plat_ListIdentitiesAt(d, &ids))
                for (const PlatformFileId& held : ids) found = found || held == id;
            if (d != root) plat_CloseDirectory(d);
        }
        plat_CloseDirectory(root);
    }
    plat_CloseDirectory(base);
    return found;
}

namespace {
std::atomic<PassHook> g_passHook{nullptr};
}  // namespace

void com_SetPassHook(PassHook hook) { g_passHook.store(hook); }

void com_RunPassHook(int pass) {
    if (PassHook hook = g_passHook.load()) hook(pass);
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
