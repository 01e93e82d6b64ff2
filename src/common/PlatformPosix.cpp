// The platform interface on Linux (and other POSIX systems).
#include "Platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <cstdint>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common.h"

const char kPlatformZlibLoadMessage[] = "Failed to load libz.so.\n";
// "libz.so" comes with the development package only; the runtime package has the soname.
const char* const kPlatformZlibNames[] = {"libz.so", "libz.so.1"};
const int kPlatformZlibNameCount = 2;
const char kPlatformArchiverName[] = "";
// "e": close-on-exec.
const char kPlatformReadMode[] = "rbe";
const char kPlatformTruncateMode[] = "we";
const char kPlatformAppendMode[] = "ae";
const bool kPlatformPacksFromCurrentDirectory = false;

PlatformError plat_LastError() { return plat_Error(errno); }

PlatformError plat_Error(int err) {
    PlatformError e;
    e.err = err;
    return e;
}

std::string plat_ErrorFields(const PlatformError& error) {
    char text[256];
    std::snprintf(text, sizeof(text), "errno=%d,msg=%s", error.err, std::strerror(error.err));
    return text;
}

PlatformLocalTime plat_LocalTime() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm lt;
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &lt);
    return PlatformLocalTime{lt.tm_year + 1900,
                             lt.tm_mon + 1,
                             lt.tm_mday,
                             lt.tm_hour,
                             lt.tm_min,
                             lt.tm_sec,
                             static_cast<int>(tv.tv_usec / 1000)};
}

bool plat_ListDirectory(const char* directory, const char* pattern, std::vector<std::string>* names) {
    const std::string dir = std::string(directory) + KELVO_SEP;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return false;
    while (struct dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st;
        if (stat((dir + e->d_name).c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode)) continue;
        if (!wildcardmatch(pattern, e->d_name)) continue;
        names->push_back(e->d_name);
    }
    closedir(d);
    return true;
}

PlatformEntry plat_EntryType(const char* path) {
    struct stat st;
    // lstat: a link in place of an output directory would lead the files elsewhere.
    if (lstat(path, &st) != 0) return PlatformEntry::Missing;
    return S_ISDIR(st.st_mode) ? PlatformEntry::Directory : PlatformEntry::Other;
}

bool plat_MakeDirectory(const char* path, PlatformError* error) {
    if (mkdir(path, 0777) == 0) return true;
    *error = plat_LastError();
    return false;
}

std::FILE* plat_OpenStream(const char* path, const char* mode) { return std::fopen(path, mode); }

bool plat_RenameFile(const char* from, const char* to, PlatformError* error) {
    if (std::rename(from, to) == 0) return true;
    *error = plat_LastError();
    return false;
}

bool plat_GetFileSize(const char* path, uint64_t* size, PlatformError* error) {
    struct stat st;
    if (stat(path, &st) != 0) {
        *error = plat_LastError();
        return false;
    }
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

namespace {
// Closes a descriptor on every way out unless released.
class FdGuard {
public:
    explicit FdGuard(int fd) : m_fd(fd) {}
    ~FdGuard() {
        if (m_fd >= 0) close(m_fd);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return m_fd; }
    void reset(int fd) {
        if (m_fd >= 0) close(m_fd);
        m_fd = fd;
    }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// Opens name in the directory dirFd for writing; see com_CreateOutputFile.
int OpenOutputIn(int dirFd, const char* name) {
    // Two tries: a name found as a link or as a shared file is removed once; if
    // it is back at the second try, someone keeps putting it there: give up.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // O_NONBLOCK: a FIFO without a reader fails instead of hanging the split.
        FdGuard fd(openat(dirFd, name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666));
        int err = errno;
        struct stat st;
        if (fd.get() >= 0 && fstat(fd.get(), &st) != 0) return -1;
        const bool replace = fd.get() < 0 ? err == ELOOP : S_ISREG(st.st_mode) && st.st_nlink > 1;
        if (replace) {
            fd.reset(-1);
            if (unlinkat(dirFd, name, 0) != 0) return -1;
            continue;
        }
        if (fd.get() < 0) {
            errno = err;
            return -1;
        }
        if (S_ISREG(st.st_mode) && ftruncate(fd.get(), 0) != 0) return -1;
        const int flags = fcntl(fd.get(), F_GETFL);
        if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
        return fd.release();
    }
    errno = EMLINK;
    return -1;
}
}  // namespace

int plat_CreateOutputFile(const char* directory, const char* relativePath) {
    // The caller's directory may be a link; nothing below it is followed.
    const std::string base = std::string(directory != nullptr ? directory : "") + KELVO_SEP;
    FdGuard dir(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return -1;
    std::string rest = relativePath != nullptr ? relativePath : "";
    for (;;) {
        const size_t sep = rest.find(KELVO_SEP[0]);
        const std::string name = rest.substr(0, sep);
        if (name.empty() || name == "." || name == "..") {
            errno = EINVAL;
            return -1;
        }
        if (sep == std::string::npos) return OpenOutputIn(dir.get(), name.c_str());
        const int sub = openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) return -1;
        dir.reset(sub);
        rest.erase(0, sep + 1);
    }
}

int plat_OpenRead(const char* path) { return open(path, O_RDONLY | O_CLOEXEC); }

bool plat_ReadAt(int fd, char* buffer, size_t size, uint64_t offset) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void plat_Close(int fd) {
    if (fd >= 0) close(fd);
}

// ---- SM dump files mapped for pass 2 ---------------------------------------------------

namespace {

// Live mappings as the SIGBUS handler sees them: [begin, end) in whole pages.
// Only the handler reads them without the lock, so they are atomics.
struct GuardSlot {
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<int> shrunk{0};
};
constexpr int kGuardSlots = 8;  // pass 2 holds at most two files at once
GuardSlot g_slots[kGuardSlots];
std::atomic<uintptr_t> g_pageSize{4096};

std::mutex g_lock;  // claims slots, installs and restores the handler
int g_live = 0;
struct sigaction g_previous;

void OnSigbus(int sig, siginfo_t* info, void* context) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (GuardSlot& s : g_slots) {
        const uintptr_t begin = s.begin.load(std::memory_order_acquire);
        const uintptr_t end = s.end.load(std::memory_order_acquire);
        if (begin == 0 || at < begin || at >= end) continue;
        // The file ends before this page now: zero pages from here to the end
        // of the mapping, and the access goes on.
        const uintptr_t page = at & ~(g_pageSize.load(std::memory_order_relaxed) - 1);
        void* zero =
            mmap(reinterpret_cast<void*>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zero != MAP_FAILED) {
            s.shrunk.store(1, std::memory_order_relaxed);
            return;
        }
    }
    // Not a fault of ours: what was there before handles it.
    if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
        g_previous.sa_sigaction(sig, info, context);
        return;
    }
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN && g_previous.sa_handler != nullptr) {
        g_previous.sa_handler(sig);
        return;
    }
    // The default action: the faulting access repeats and ends the process.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGBUS, &dfl, nullptr);
}

bool InstallLocked() {
    if (g_live > 0) return true;
    struct sigaction ours {};
    ours.sa_sigaction = &OnSigbus;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    return sigaction(SIGBUS, &ours, &g_previous) == 0;
}

void RestoreLocked() {
    if (g_live > 0) return;
    struct sigaction current {};
    // Someone who replaced ours meanwhile keeps theirs.
    if (sigaction(SIGBUS, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) != 0 &&
        current.sa_sigaction == &OnSigbus)
        sigaction(SIGBUS, &g_previous, nullptr);
}

}  // namespace

const char* plat_MapFile(int fd, uint64_t size, int* guard) {
    *guard = -1;
    struct stat st;
    if (fd < 0 || size == 0 || size > SIZE_MAX / 2 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) < size)
        return nullptr;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize > 0) g_pageSize.store(static_cast<uintptr_t>(pageSize), std::memory_order_relaxed);
    const uintptr_t page = g_pageSize.load(std::memory_order_relaxed);

    std::lock_guard<std::mutex> lock(g_lock);
    int slot = -1;
    for (int i = 0; i < kGuardSlots && slot < 0; ++i)
        if (g_slots[i].begin.load(std::memory_order_relaxed) == 0) slot = i;
    if (slot < 0) return nullptr;
    void* p = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) return nullptr;
    if (!InstallLocked()) {
        munmap(p, static_cast<size_t>(size));
        return nullptr;
    }
    ++g_live;
    GuardSlot& s = g_slots[slot];
    const uintptr_t begin = reinterpret_cast<uintptr_t>(p);
    s.shrunk.store(0, std::memory_order_relaxed);
    s.end.store(begin + ((static_cast<uintptr_t>(size) + page - 1) & ~(page - 1)), std::memory_order_release);
    s.begin.store(begin, std::memory_order_release);
    *guard = slot;
    return static_cast<const char*>(p);
}

bool plat_UnmapFile(const char* data, uint64_t size, int guard) {
    if (guard < 0 || guard >= kGuardSlots) return false;
    std::lock_guard<std::mutex> lock(g_lock);
    GuardSlot& s = g_slots[guard];
    s.begin.store(0, std::memory_order_release);
    s.end.store(0, std::memory_order_release);
    const bool shrunk = s.shrunk.exchange(0) != 0;
    munmap(const_cast<char*>(data), static_cast<size_t>(size));
    --g_live;
    RestoreLocked();
    return shrunk;
}

void plat_TruncateToZero(std::FILE* stream) {
    if (ftruncate(fileno(stream), 0) != 0) {
        // Nothing sensible to do: the next writes start at offset 0 regardless.
    }
}

std::string plat_AbsolutePath(const char* path) {
    if (path == nullptr || path[0] == '\0') return std::string();
    char resolved[PATH_MAX];
    if (realpath(path, resolved) != nullptr) return resolved;
    const std::string p(path);
    std::string dir = ".";
    std::string base = p;
    const size_t slash = p.find_last_of('/');
    if (slash != std::string::npos) {
        dir = slash == 0 ? "/" : p.substr(0, slash);
        base = p.substr(slash + 1);
    }
    if (base.empty() || base == "." || base == "..") return std::string();
    if (realpath(dir.c_str(), resolved) == nullptr) return std::string();
    return std::string(resolved) + (std::strcmp(resolved, "/") == 0 ? "" : "/") + base;
}

bool plat_FileIdentity(const char* path, uint64_t* device, uint64_t* file) {
    struct stat st;
    if (stat(path, &st) != 0) return false;
    *device = static_cast<uint64_t>(st.st_dev);
    *file = static_cast<uint64_t>(st.st_ino);
    return true;
}

void* plat_LoadLibrary(const char* name) { return dlopen(name, RTLD_LAZY); }

void* plat_GetSymbol(void* library, const char* name) { return dlsym(library, name); }

void plat_FreeLibrary(void* library) {
    if (library != nullptr) dlclose(library);
}

bool plat_GetLibraryFileVersion(void*, unsigned*) { return false; }

void plat_AddHiddenAttribute(const char*) {}

bool plat_GetCurrentDirectory(std::string* directory) {
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof(buffer)) == nullptr) return false;
    *directory = buffer;
    return true;
}

bool plat_SetCurrentDirectory(const char* directory, PlatformError* error) {
    if (chdir(directory) == 0) return true;
    *error = plat_LastError();
    return false;
}
