#include "common.h"

#include "ConversionReport.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "../dump/ReadDump.h"

namespace {

// Process-wide reporting state; API calls never overlap.
int g_returnCode = 0;
bool g_traceMode = false;
std::string g_traceFileName;
bool g_traceFirstWrite = true;
bool g_displayMode = true;
ConsoleSink g_consoleSink = nullptr;
constexpr char kWarningPrefix[] = "!!! Warning !!! ";

constexpr const char* kMessages[] = {
    "Normal End.\n",
    "Failed to load libz.so.\n",
    "Failed to load libz.so.\n",
    "zlib1.dll:: Failed in the function pointer acquisition of zlibVersion().\n",
    "zlib1.dll:: Failed in the function pointer acquisition of inflateInit2_().\n",
    "zlib1.dll:: Failed in the function pointer acquisition of inflate().\n",
    "zlib1.dll:: Failed in the function pointer acquisition of inflateEnd().\n",
    "Failed to load tar32.dll.\n",
    "Failed to load tar32.dll.\n",
    "tar32.dll:: Failed in the function pointer acquisition of Tar().\n",
    "Failed to make the directory.\n",
    "Failed in the acquisition of the file size.\n",
    "Illegal option set.\n",
    "Essential option not enough.\n",
    "The specified file is not system dump file.\n",
    "The data header is invalid.\n",
    "Failed to open the file.\n",
    "Failed to read the file.\n",
    "Failed to create the file.\n",
    "Failed to write the file.\n",
    "Insufficient memory.\n",
    "The specified file does not have effective data.\n",
    "Failed to seek the file.\n",
};

void WriteTraceLine(const char* stamp, const char* message) {
    const char* mode = "a";
    if (g_traceFirstWrite) {
        mode = "w";
        g_traceFirstWrite = false;
    }
    // "e": a child that another thread of the caller starts never inherits it.
    FILE* fp = std::fopen(g_traceFileName.c_str(), mode[0] == 'w' ? "we" : "ae");
    if (fp == nullptr) return;  // the line is lost on purpose: logging never fails a conversion
    if (stamp != nullptr)
        std::fprintf(fp, "%s - %s\n", stamp, message);
    else
        std::fprintf(fp, "%s\n", message);
    std::fclose(fp);
}

}  // namespace

void com_SetReturnCode(int code) { g_returnCode = code; }
int com_GetRetrunCode() { return g_returnCode; }

const char* com_GetErrorMessage(unsigned long code) {
    if (code >= sizeof(kMessages) / sizeof(kMessages[0])) return "unkown message.\n";
    return kMessages[code];
}

void com_SetOutputTraceMode(bool on) { g_traceMode = on; }
bool com_GetOutputTraceMode() { return g_traceMode; }

void com_SetOutputTraceFileName(const char* name) { g_traceFileName = name != nullptr ? name : ""; }

void com_ResetTraceFirstWrite() { g_traceFirstWrite = true; }

// One formatted message of the reporting channels; longer ones are cut.
struct Message {
    char text[2048];
};

void Format(Message* m, const char* format, va_list ap) { std::vsnprintf(m->text, sizeof(m->text), format, ap); }

void com_OutputTrace(const char* format, ...) {
    // Warnings are counted for the front end's summary even without a log.
    if (std::strncmp(format, kWarningPrefix, sizeof(kWarningPrefix) - 1) == 0) com_CountWarning();
    if (!g_traceMode) return;
    char stamp[64];
    com_GetDateString(stamp);
    Message m;
    va_list ap;
    va_start(ap, format);
    Format(&m, format, ap);
    va_end(ap);
    WriteTraceLine(stamp, m.text);
}

void com_OutputTraceNoTime(const char* format, ...) {
    if (!g_traceMode) return;
    Message m;
    va_list ap;
    va_start(ap, format);
    Format(&m, format, ap);
    va_end(ap);
    WriteTraceLine(nullptr, m.text);
}

void com_SetConsoleSink(ConsoleSink sink) { g_consoleSink = sink; }
void com_SetDisplayMessageMode(bool on) { g_displayMode = on; }
bool com_GetDisplayMessageMode() { return g_displayMode; }

void com_DisplayMessage(const char* format, ...) {
    if (g_consoleSink == nullptr) return;
    Message m;
    va_list ap;
    va_start(ap, format);
    Format(&m, format, ap);
    va_end(ap);
    g_consoleSink(m.text);
}

void com_ReportFailure(int code, FailConsole console, int err, const char* logLine) {
    const char* message = com_GetErrorMessage(static_cast<unsigned long>(code));
    if (console == FailConsole::Message) com_DisplayMessage("%s", message);
    if (console == FailConsole::MessageErrno)
        com_DisplayMessage("%s(errno=%d,msg=%s)\n", message, err, std::strerror(err));
    com_SetReturnCode(code);
    if (logLine != nullptr) com_OutputTrace("%s", logLine);
}

namespace {
void ReportFormatted(int code, FailConsole console, int err, const char* logFormat, va_list ap) {
    Message m;
    Format(&m, logFormat, ap);
    com_ReportFailure(code, console, err, m.text);
}
}  // namespace

void com_Fail(int code, const char* logFormat, ...) {
    va_list ap;
    va_start(ap, logFormat);
    ReportFormatted(code, FailConsole::Message, 0, logFormat, ap);
    va_end(ap);
}

void com_FailErrno(int code, int err, const char* logFormat, ...) {
    va_list ap;
    va_start(ap, logFormat);
    ReportFormatted(code, FailConsole::MessageErrno, err, logFormat, ap);
    va_end(ap);
}

void com_FailQuiet(int code, const char* logFormat, ...) {
    va_list ap;
    va_start(ap, logFormat);
    ReportFormatted(code, FailConsole::None, 0, logFormat, ap);
    va_end(ap);
}

void com_PdevToCdevRdev(unsigned char* cdev, unsigned char* rdev, uint16_t pdev) {
    *cdev = static_cast<unsigned char>(pdev >> 8);
    *rdev = static_cast<unsigned char>(pdev & 0xFF);
}

bool com_GetLongAt(const char* image, size_t size, uint64_t offset, uint32_t* out) {
    if (image == nullptr || size < 4 || offset > size - 4) return false;
    *out = com_GetLong(image + offset);
    return true;
}

bool com_GetShortAt(const char* image, size_t size, uint64_t offset, uint16_t* out) {
    if (image == nullptr || size < 2 || offset > size - 2) return false;
    *out = com_GetShort(image + offset);
    return true;
}

void com_Bin2Str(const unsigned char* data, size_t length, char* out) {
    static const char kHex[] = "0123456789ABCDEF";
    if (length == 0) return;
    for (size_t i = 0; i < length; ++i) {
        out[2 * i] = kHex[data[i] >> 4];
        out[2 * i + 1] = kHex[data[i] & 0x0F];
    }
    out[2 * length] = '\0';
}

std::string com_Bin2Str(const unsigned char* data, size_t length) {
    std::string s(2 * length + 1, '\0');
    com_Bin2Str(data, length, &s[0]);
    s.resize(2 * length);
    return s;
}

bool isHexString(const char* text, unsigned int length) {
    if (text == nullptr) return false;
    for (unsigned int i = 0; i < length; ++i) {
        if (text[i] == '\0' || std::strchr("0123456789ABCDEFabcdef", text[i]) == nullptr) return false;
    }
    return true;
}

char* com_GetDateString(char* buffer) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm lt;
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &lt);
    char text[64];
    std::snprintf(text, sizeof(text), "%4d/%02d/%02d %02d:%02d:%02d.%03d ", lt.tm_year + 1900, lt.tm_mon + 1,
                  lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, static_cast<int>(tv.tv_usec / 1000));
    std::memcpy(buffer, text, 24);
    buffer[24] = '\0';
    return buffer;
}

double com_GetTime() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

int CompareFileName(const FileNameList& a, const FileNameList& b) {
    return std::strcmp(a.name.c_str(), b.name.c_str());
}

std::vector<FileNameList> com_SearchFile(const char* directory, const char* pattern) {
    std::vector<FileNameList> list;
    // An empty directory name is no directory: never the root by way of "" + "/".
    if (pattern == nullptr || pattern[0] == '\0' || directory == nullptr || directory[0] == '\0') return list;
    std::string dir = std::string(directory) + KELVO_SEP;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return list;
    while (struct dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st;
        if (stat((dir + e->d_name).c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode)) continue;
        if (!wildcardmatch(pattern, e->d_name)) continue;
        list.push_back(FileNameList{e->d_name});
    }
    closedir(d);
    std::sort(list.begin(), list.end(),
              [](const FileNameList& a, const FileNameList& b) { return CompareFileName(a, b) < 0; });
    return list;
}

int wildcardmatch(const char* pattern, const char* text) {
    // Iterative matcher with one backtrack point: linear in practice, never
    // exponential on patterns with many stars.
    const char* p = pattern;
    const char* t = text;
    const char* starP = nullptr;
    const char* starT = nullptr;
    while (*t != '\0') {
        if (*p == '*') {
            starP = ++p;
            starT = t;
        } else if (*p != '\0' && (*p == '?' || *p == *t)) {
            ++p;
            ++t;
        } else if (starP != nullptr) {
            p = starP;
            t = ++starT;
        } else {
            return 0;
        }
    }
    while (*p == '*') ++p;
    return *p == '\0' ? 1 : 0;
}

bool com_GetFileSize(const char* path, uint64_t* size) {
    struct stat st;
    if (stat(path, &st) != 0) {
        const int err = errno;
        com_NoteFailure(RC_FILE_SIZE, path, std::strerror(err));
        com_FailQuiet(RC_FILE_SIZE,
                      "!!! Error !!! Failed in the acquisition of the file size.(file=%s,errno=%d,msg=%s)", path, err,
                      std::strerror(err));
        return false;
    }
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool com_MakeDirectory(const char* path) {
    struct stat st;
    // lstat: a link in place of an output directory would lead the files elsewhere.
    if (lstat(path, &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        com_NoteFailure(RC_MAKE_DIRECTORY, path, std::strerror(EEXIST));
        com_FailQuiet(RC_MAKE_DIRECTORY, "!!! Error !!! Failed to make the directory.(Non-directory exists)");
        return false;
    }
    if (mkdir(path, 0777) != 0) {
        const int err = errno;
        com_NoteFailure(RC_MAKE_DIRECTORY, path, std::strerror(err));
        com_FailQuiet(RC_MAKE_DIRECTORY, "!!! Error !!! Failed to make the directory.(dir=%s,errno=%d,msg=%s)", path,
                      err, std::strerror(err));
        return false;
    }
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

int com_CreateOutputFile(const char* directory, const char* relativePath) {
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

std::string com_AbsolutePath(const char* path) {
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

bool com_IsSameFile(const char* a, const char* b) {
    struct stat sa;
    struct stat sb;
    if (a == nullptr || b == nullptr) return false;
    if (stat(a, &sa) == 0 && stat(b, &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    const std::string pa = com_AbsolutePath(a);
    return !pa.empty() && pa == com_AbsolutePath(b);
}

bool com_ReadDump(const char* path, std::vector<char>* data) {
    data->clear();
    // A dump file of an earlier run in the same directory is not this dump's.
    if (!com_IsConversionInput(path)) {
        com_OutputTrace("Skip %s (not written by this conversion)", path);
        return false;
    }
    uint64_t size = 0;
    if (!com_GetFileSize(path, &size)) return false;
    std::unique_ptr<CReadDump> reader = CReadDump::Create();
    if (!reader->OpenDump(path)) return false;
    std::vector<char> buf;
    bool ok = true;
    try {
        buf.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        ok = false;
        com_Fail(RC_READ_FILE, "!!! Error !!! Failed to read the file.(file=%s)", path);
    }
    bool eof = false;
    if (ok) ok = reader->ReadDump(buf.data(), size, &eof) && !eof;
    // Only a whole read closes the file with its "Close" line; after a failure
    // the reader just releases the stream, so the log ends at the error line.
    if (!ok) return false;
    reader->CloseDump();
    data->swap(buf);
    return true;
}
