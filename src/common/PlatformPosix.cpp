// The platform interface on Linux (and other POSIX systems).
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include "common/Platform.h"
#include "common/common.h"

// Implements the platform interface with POSIX calls: paths and descriptors go in, and failures
// come back as false, -1 or null, with the cause in errno or in a PlatformError copied from it.
// Output files pass through OpenOutputIn, which opens without following a link, examines the
// result with fstat and truncates only then; plat_CreateOutputFile and plat_CreateOutputAt differ
// in how they reach the directory and what they let it replace. Files are identified by device and
// inode number, filled in by SetIdentity and compared by SameFile. FdGuard owns a descriptor until
// a function releases it to its caller.
const char kPlatformZlibLoadMessage[] = "Failed to load libz.so.\n";
// "libz.so" comes with the development package only; the runtime package has the soname.
const char* const kPlatformZlibNames[] = {"libz.so", "libz.so.1"};
// Must equal the number of names in the array above, since the header declares that array without
// a length.
const int kPlatformZlibNameCount = 2;
const char kPlatformArchiverName[] = "";
// "e": close-on-exec.
const char kPlatformReadMode[] = "rbe";
const char kPlatformTruncateMode[] = "we";
const char kPlatformAppendMode[] = "ae";
const bool kPlatformPacksFromCurrentDirectory = false;

// Call it before anything else that may change errno, even a close or a log write.
PlatformError plat_LastError() { return plat_Error(errno); }

// systemError keeps its default of 0, as errno is the only error value here.
PlatformError plat_Error(int err) {
    PlatformError e;
    e.err = err;
    return e;
}

// snprintf cuts the text to 255 characters, so a long message is shortened and never overruns the
// buffer.
std::string plat_ErrorFields(const PlatformError& error) {
    char text[256];
    std::snprintf(text, sizeof(text), "errno=%d,msg=%s", error.err, std::strerror(error.err));
    return text;
}

PlatformLocalTime plat_LocalTime() {
    struct timeval tv;
    // One reading supplies both the seconds and the milliseconds, so the two cannot come from
    // different moments.
    gettimeofday(&tv, nullptr);
    struct tm lt;
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &lt);
    // struct tm counts years from 1900 and months from 0, so tm_year 100 becomes 2000 and tm_mon 0
    // becomes 1. The microseconds are cut, not rounded: 987654 gives 987.
    return PlatformLocalTime{lt.tm_year + 1900,
                             lt.tm_mon + 1,
                             lt.tm_mday,
                             lt.tm_hour,
                             lt.tm_min,
                             lt.tm_sec,
                             static_cast<int>(tv.tv_usec / 1000)};
}

// Matches are appended, so names already in the vector stay. When the directory cannot be opened
// the vector is left untouched.
bool plat_ListDirectory(const char* directory, const char* pattern, std::vector<std::string>* names) {
    const std::string dir = std::string(directory) + KELVO_SEP;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return false;
    while (struct dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st;
        // stat follows links, so a link to a regular file is listed. An entry that cannot be
        // reached, such as a dangling link, is skipped without failing the listing.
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

// The parent must exist, and a directory already at the path counts as a failure (EEXIST), unlike
// in plat_MakeDirectoryAt.
bool plat_MakeDirectory(const char* path, PlatformError* error) {
    if (mkdir(path, 0777) == 0) return true;
    *error = plat_LastError();
    return false;
}

std::FILE* plat_OpenStream(const char* path, const char* mode) {
    if (std::strcmp(mode, kPlatformReadMode) != 0) return std::fopen(path, mode);
    // A named pipe that no writer has opened yet would hold a blocking open
    // until one does, deaf to a stop request. Opened without blocking, the
    // wait for the writer is plat_ReadWaiting's poll, which asks to stop; the
    // reads themselves block again.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    const int flags = fcntl(fd, F_GETFL);
    std::FILE* stream = flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, mode) : nullptr;
    if (stream == nullptr) {
        const int err = errno;
        close(fd);
        errno = err;
    }
    return stream;
}

// Works on the descriptor under the stream, so bytes that stdio has already buffered would be
// missed: the stream must not have been read through stdio before. The return value counts the
// bytes placed in buffer in every outcome, including Stopped and Error.
size_t plat_ReadWaiting(std::FILE* stream, char* buffer, size_t size, bool (*stop)(), PlatformRead* state) {
    constexpr int kWakeMilliseconds = 100;
    const int fd = fileno(stream);
    size_t got = 0;
    *state = PlatformRead::Data;
    while (got < size) {
        struct pollfd wait = {fd, POLLIN, 0};
        const int ready = poll(&wait, 1, kWakeMilliseconds);
        // Asked after every wake, before the result of poll is looked at, so a writer that keeps
        // sending data cannot delay a stop either.
        if (stop != nullptr && stop()) {
            *state = PlatformRead::Stopped;
            return got;
        }
        // A timeout or a signal means nothing to read yet. Other poll failures go on to read,
        // whose own result then decides the state.
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        const ssize_t n = read(fd, buffer + got, size - got);
        if (n > 0) {
            // A pipe hands over what it holds, often less than asked, so the loop continues behind
            // the bytes already in.
            got += static_cast<size_t>(n);
        } else if (n == 0) {
            *state = PlatformRead::End;
            return got;
        } else if (errno != EINTR && errno != EAGAIN) {
            *state = PlatformRead::Error;
            return got;
        }
    }
    return got;
}

// A rename changes the directory entry and not the file, so a stream open on it goes on writing to
// the same file under the new name.
bool plat_RenameFile(const char* from, const char* to, PlatformError* error) {
    if (std::rename(from, to) == 0) return true;
    *error = plat_LastError();
    return false;
}

// Follows links, so the size is that of the target; *size is written only on success.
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
    // Closes the descriptor held so far before taking the new one; reset(-1) just closes.
    void reset(int fd) {
        if (m_fd >= 0) close(m_fd);
        m_fd = fd;
    }
    // Hands ownership to the caller: with m_fd at -1 the destructor closes nothing.
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// A null id is accepted, for callers that do not need the identity.
void SetIdentity(const struct stat& st, PlatformFileId* id) {
    if (id == nullptr) return;
    id->device = static_cast<uint64_t>(st.st_dev);
    id->file = static_cast<uint64_t>(st.st_ino);
}

// Inode numbers are unique only within one device, so both must match. A null id matches no file.
bool SameFile(const struct stat& st, const PlatformFileId* id) {
    return id != nullptr && static_cast<uint64_t>(st.st_dev) == id->device &&
           static_cast<uint64_t>(st.st_ino) == id->file;
}

// Reads the flags first and clears a single bit, so that others, such as the O_APPEND of
// plat_OpenNamedOutput, survive.
bool ClearNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Opens name in the directory dirFd for writing; see com_CreateOutputFile.
// replaceSpecial: a FIFO, device or socket at the name is removed and a file
// made anew (inside the output tree); otherwise it is written as it stands
// (a FIFO without a reader fails instead of blocking). A directory at the
// name is never removed: the open fails.
int OpenOutputIn(int dirFd, const char* name, const PlatformFileId* keep, PlatformFileId* created,
                 bool replaceSpecial) {
    // Two tries: a name found as a link, a special file or a shared file is
    // removed once; if it is back at the second try, someone keeps putting it
    // there: give up.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // O_NONBLOCK: a FIFO at the name fails or is found out instead of
        // hanging the split.
        FdGuard fd(openat(dirFd, name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666));
        // Saved at once, because the calls that follow may overwrite errno before the failed open
        // is judged.
        const int err = errno;
        struct stat st;
        if (fd.get() >= 0 && fstat(fd.get(), &st) != 0) return -1;
        const bool regular = fd.get() >= 0 && S_ISREG(st.st_mode);
        // Only an input with a single name is refused here. With a second hard link it falls
        // through to the replacement below, which removes this name and leaves the data reachable
        // under the other.
        if (regular && SameFile(st, keep) && st.st_nlink <= 1) {
            // The input itself: never truncated (the conversion refuses this up front).
            errno = EEXIST;
            return -1;
        }
        bool replace = false;
        if (fd.get() < 0) {
            // A link (ELOOP); a FIFO without a reader or a device without a driver (ENXIO).
            replace = err == ELOOP || (replaceSpecial && err == ENXIO);
        } else {
            // Truncating a file with several hard links would empty it under its other names too,
            // so this name is unlinked and a new file made. With st_nlink 2 the first try unlinks,
            // and the second creates a file with st_nlink 1.
            replace = regular ? st.st_nlink > 1 : replaceSpecial;
        }
        if (replace) {
            fd.reset(-1);
            // Without AT_REMOVEDIR this call refuses directories.
            if (unlinkat(dirFd, name, 0) != 0) return -1;
            continue;
        }
        if (fd.get() < 0) {
            // Puts back the error of the open, which is the one the caller should see.
            errno = err;
            return -1;
        }
        // An empty file (one just created) is not truncated: on ext4 a
        // truncation to zero makes the close start writing back the whole file.
        if ((regular && st.st_size != 0 && ftruncate(fd.get(), 0) != 0) || !ClearNonBlocking(fd.get())) return -1;
        // Device and inode do not change when the file is truncated, so the earlier fstat still
        // holds.
        SetIdentity(st, created);
        return fd.release();
    }
    // Reached when both tries found something to replace at the name.
    errno = EMLINK;
    return -1;
}
}  // namespace

// Walks the path one level at a time, each opened relative to the one before. For "a/b/c.txt" it
// opens a in the base, b in a, and creates c.txt in b. Missing directories are not made: the walk
// fails there.
int plat_CreateOutputFile(const char* directory, const char* relativePath) {
    // The caller's directory may be a link; nothing below it is followed.
    const std::string base = std::string(directory != nullptr ? directory : "") + KELVO_SEP;
    FdGuard dir(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return -1;
    std::string rest = relativePath != nullptr ? relativePath : "";
    for (;;) {
        const size_t sep = rest.find(KELVO_SEP[0]);
        const std::string name = rest.substr(0, sep);
        // An empty name comes from a leading, doubled or trailing separator ("/x", "a//b", "a/").
        // Refusing ".." keeps the walk from climbing out of the base.
        if (name.empty() || name == "." || name == "..") {
            errno = EINVAL;
            return -1;
        }
        if (sep == std::string::npos) return OpenOutputIn(dir.get(), name.c_str(), nullptr, nullptr, false);
        const int sub = openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) return -1;
        // Closes the parent only now that the child is open, since openat needed it.
        dir.reset(sub);
        rest.erase(0, sep + 1);
    }
}

int plat_OpenRead(const char* path) { return open(path, O_RDONLY | O_CLOEXEC); }

// The duplicate shares its file position with fd, which does no harm to plat_ReadAt because pread
// ignores the position. plat_ReadUpTo on either one would move both.
int plat_DuplicateForRead(int fd) { return fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// Loops because pread may return less than asked. With 100 bytes in the file, offset 90 and size
// 20, the first call gives 10, the next 0, and the result is 10.
int64_t plat_ReadAtUpTo(int fd, char* buffer, size_t size, uint64_t offset) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

bool plat_ReadAt(int fd, char* buffer, size_t size, uint64_t offset) {
    // A short count and the -1 of an error both differ from size, so either gives false.
    return plat_ReadAtUpTo(fd, buffer, size, offset) == static_cast<int64_t>(size);
}

int64_t plat_ReadUpTo(int fd, char* buffer, uint64_t size) {
    uint64_t done = 0;
    while (done < size) {
        // Asks for at most 1 GiB a call, so the count fits ssize_t on 32-bit builds too; 2.5 GiB
        // takes at least three reads.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(size - done, 1u << 30));
        const ssize_t n = read(fd, buffer + done, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<uint64_t>(n);
    }
    return static_cast<int64_t>(done);
}

void plat_Close(int fd) {
    if (fd >= 0) close(fd);
}

bool plat_TruncateToZero(std::FILE* stream) { return ftruncate(fileno(stream), 0) == 0; }

bool plat_DescriptorIdentity(int fd, PlatformFileId* id, uint64_t* size) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return false;
    SetIdentity(st, id);
    if (size != nullptr) *size = static_cast<uint64_t>(st.st_size);
    return true;
}

int plat_OpenDirectory(const char* path) {
    const std::string base = std::string(path != nullptr ? path : "") + KELVO_SEP;
    return open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int plat_MakeDirectoryAt(int parent, const char* name, bool* notDirectory, PlatformError* error) {
    *notDirectory = false;
    // An existing entry is no error yet: the open below finds out whether it is a real directory.
    if (mkdirat(parent, name, 0777) != 0 && errno != EEXIST) {
        *error = plat_LastError();
        return -1;
    }
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    *error = plat_LastError();
    // O_NOFOLLOW on a link gives ELOOP, a file gives ENOTDIR.
    if (errno == ELOOP || errno == ENOTDIR) *notDirectory = true;
    return -1;
}

int plat_OpenDirectoryAt(int parent, const char* name) {
    return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void plat_CloseDirectory(int directory) {
    if (directory >= 0) close(directory);
}

int plat_CreateOutputAt(int directory, const char* name, const PlatformFileId* keep, PlatformFileId* created) {
    return OpenOutputIn(directory, name, keep, created, true);
}

int plat_OpenReadAt(int directory, const char* name, PlatformFileId* id, uint64_t* size) {
    // O_NONBLOCK lets the open of a FIFO return at once, so that the type check below can refuse
    // it.
    FdGuard fd(openat(directory, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return -1;
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    if (!ClearNonBlocking(fd.get())) return -1;
    SetIdentity(st, id);
    if (size != nullptr) *size = static_cast<uint64_t>(st.st_size);
    return fd.release();
}

namespace {
// Calls each(name, stat) for the entries of the directory, links not followed.
template <typename Each>
bool ForEachEntryAt(int directory, Each each) {
    // A descriptor of its own: the listing must not move the held one's position.
    const int fd = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // On success the DIR owns fd and closedir closes it; only when fdopendir fails must it be
    // closed by hand.
    DIR* d = fdopendir(fd);
    if (d == nullptr) {
        close(fd);
        return false;
    }
    while (struct dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st;
        // An entry removed since readdir returned it is skipped, and the listing goes on.
        if (fstatat(directory, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        each(e->d_name, st);
    }
    closedir(d);
    return true;
}
}  // namespace

bool plat_ListDirectoryAt(int directory, const char* pattern, std::vector<std::string>* names) {
    return ForEachEntryAt(directory, [&](const char* name, const struct stat& st) {
        if (S_ISREG(st.st_mode) && wildcardmatch(pattern, name)) names->push_back(name);
    });
}

bool plat_ListIdentitiesAt(int directory, std::vector<PlatformFileId>* ids) {
    return ForEachEntryAt(directory, [&](const char*, const struct stat& st) {
        if (!S_ISREG(st.st_mode)) return;
        PlatformFileId id;
        SetIdentity(st, &id);
        ids->push_back(id);
    });
}

bool plat_RemoveAt(int directory, const char* name, const PlatformFileId& id) {
    struct stat st;
    // The identity is compared before unlinking, so a name found to hold another file is kept.
    if (fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || !SameFile(st, &id))
        return false;
    return unlinkat(directory, name, 0) == 0;
}

bool plat_RenameAt(int directory, const char* from, const char* to, PlatformError* error) {
    if (renameat(directory, from, directory, to) == 0) return true;
    *error = plat_LastError();
    return false;
}

PlatformLock plat_LockDirectory(const char* path, intptr_t* lock, PlatformError* error) {
    *lock = -1;
    const int fd = plat_OpenDirectory(path);
    if (fd < 0) {
        *error = plat_LastError();
        return PlatformLock::Unavailable;
    }
    int rc;
    while ((rc = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {}
    if (rc != 0) {
        const int err = errno;
        close(fd);
        *error = plat_Error(err);
        return err == EWOULDBLOCK ? PlatformLock::Busy : PlatformLock::Unavailable;
    }
    *lock = fd;
    return PlatformLock::Held;
}

void plat_UnlockDirectory(intptr_t lock) {
    // Closing the only descriptor of the open file description releases its flock.
    if (lock >= 0) close(static_cast<int>(lock));
}

int plat_OpenNamedOutput(const char* path, bool truncate) {
    // O_TRUNC is left out because the file's type is known only after fstat; the cut comes
    // afterwards. Links are followed here, unlike in the output tree.
    FdGuard fd(open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (truncate ? 0 : O_APPEND), 0666));
    if (fd.get() < 0) {
        // A FIFO without a reader, a device without a driver.
        if (errno == ENXIO || errno == EISDIR) errno = EINVAL;
        return -1;
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    // Not an empty file: see OpenOutputIn.
    if ((truncate && st.st_size != 0 && ftruncate(fd.get(), 0) != 0) || !ClearNonBlocking(fd.get())) return -1;
    return fd.release();
}

// realpath resolves only what exists. For a file still to be created, the parent is resolved and
// the last name appended: "logs/out.log" gives the resolved logs plus "/out.log". The result is
// empty when the parent cannot be resolved either.
std::string plat_AbsolutePath(const char* path) {
    if (path == nullptr || path[0] == '\0') return std::string();
    char resolved[PATH_MAX];
    if (realpath(path, resolved) != nullptr) return resolved;
    const std::string p(path);
    std::string dir = ".";
    std::string base = p;
    const size_t slash = p.find_last_of('/');
    if (slash != std::string::npos) {
        // For "/out.log" the slash is at 0 and the parent is the root itself, not an empty string.
        dir = slash == 0 ? "/" : p.substr(0, slash);
        base = p.substr(slash + 1);
    }
    // These cannot name a new file; an empty base comes from a trailing slash, as in "newdir/".
    if (base.empty() || base == "." || base == "..") return std::string();
    if (realpath(dir.c_str(), resolved) == nullptr) return std::string();
    // The root already ends in a slash, so none is added after it.
    return std::string(resolved) + (std::strcmp(resolved, "/") == 0 ? "" : "/") + base;
}

// Follows links, so two paths that lead to one file give the same pair.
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

// Reports no version and leaves the array unset, so callers must check the result before reading
// it.
bool plat_GetLibraryFileVersion(void*, unsigned*) { return false; }

void plat_AddHiddenAttribute(const char*) {}

bool plat_GetCurrentDirectory(std::string* directory) {
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof(buffer)) == nullptr) return false;
    *directory = buffer;
    return true;
}

// The current directory belongs to the whole process, so this changes how relative paths resolve
// in every thread.
bool plat_SetCurrentDirectory(const char* directory, PlatformError* error) {
    if (chdir(directory) == 0) return true;
    *error = plat_LastError();
    return false;
}
