#include "common.h"

#include "ConversionReport.h"

#include <dirent.h>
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
char g_traceFileName[KELVO_PATH_MAX] = {0};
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
    FILE* fp = std::fopen(g_traceFileName, mode);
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

void com_SetOutputTraceFileName(const char* name) {
    if (name == nullptr) name = "";
    std::snprintf(g_traceFileName, sizeof(g_traceFileName), "%s", name);
}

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

void com_Fail(int code, const char* logFormat, ...) {
    com_DisplayMessage("%s", com_GetErrorMessage(static_cast<unsigned long>(code)));
    com_SetReturnCode(code);
    if (!g_traceMode) return;
    Message m;
    va_list ap;
    va_start(ap, logFormat);
    Format(&m, logFormat, ap);
    va_end(ap);
    com_OutputTrace("%s", m.text);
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
    if (pattern == nullptr || pattern[0] == '\0' || directory == nullptr) return list;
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
        com_SetReturnCode(RC_FILE_SIZE);
        com_OutputTrace("!!! Error !!! Failed in the acquisition of the file size.(file=%s,errno=%d,msg=%s)", path,
                        err, std::strerror(err));
        return false;
    }
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool com_MakeDirectory(const char* path) {
    struct stat st;
    if (stat(path, &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        com_SetReturnCode(RC_MAKE_DIRECTORY);
        com_OutputTrace("!!! Error !!! Failed to make the directory.(Non-directory exists)");
        return false;
    }
    if (mkdir(path, 0777) != 0) {
        const int err = errno;
        com_SetReturnCode(RC_MAKE_DIRECTORY);
        com_OutputTrace("!!! Error !!! Failed to make the directory.(dir=%s,errno=%d,msg=%s)", path, err,
                        std::strerror(err));
        return false;
    }
    return true;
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
