/*
 * Keeps the process's return code, execution log and console channel, and adds small helpers for
 * bytes, text and files. A failure is formatted into a fixed-size message and passed to
 * com_ReportFailure, which sends the code's text to the console sink, stores the code and passes
 * the log line to com_OutputTrace. From there it goes through TraceText to WriteTraceLine, which
 * opens and closes the log for that one line. The file helpers that can fail with a return code
 * report it themselves, so their callers need only pass the result on. The state is plain globals
 * without locks.
 */
#include "common.h"

#include "ConversionReport.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Process-wide reporting state; API calls never overlap.
int g_returnCode = 0;
bool g_traceMode = false;
std::string g_traceFileName;
// True until the first line is written: that line truncates the log, later ones append.
bool g_traceFirstWrite = true;
bool g_displayMode = true;
ConsoleSink g_consoleSink = nullptr;
// Its length serves both to recognise a warning and to strip the prefix from the noted text.
constexpr char kWarningPrefix[] = "!!! Warning !!! ";

// Indexed by return code, so the order must follow KelvoReturnCode: RC_READ_FILE is 17 and finds
// "Failed to read the file.". A new code needs its text at the same position.
constexpr const char* kMessages[] = {
    "Normal End.\n",
    kPlatformZlibLoadMessage,
    kPlatformZlibLoadMessage,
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
    const bool truncate = g_traceFirstWrite;
    g_traceFirstWrite = false;
    // Never waits on a FIFO or device at the log's name. A line that cannot be
    // written is lost on purpose: logging never fails a conversion. It is
    // counted, so that a front end can say the log is short.
    const int fd = plat_OpenNamedOutput(g_traceFileName.c_str(), truncate);
    if (fd < 0) {
        com_NoteTraceLineLost();
        return;
    }
    FILE* fp = fdopen(fd, "ab");
    if (fp == nullptr) {
        // fdopen takes over the descriptor only when it succeeds, so here it must still be closed
        // by hand.
        plat_Close(fd);
        com_NoteTraceLineLost();
        return;
    }
    const int written =
        stamp != nullptr ? std::fprintf(fp, "%s - %s\n", stamp, message) : std::fprintf(fp, "%s\n", message);
    // The fclose comes first in the condition so that it runs even after a failed fprintf. It also
    // flushes the buffer, so a full disk may show only here.
    if (std::fclose(fp) != 0 || written < 0) com_NoteTraceLineLost();
}

}  // namespace

void com_SetReturnCode(int code) { g_returnCode = code; }
int com_GetRetrunCode() { return g_returnCode; }

const char* com_GetErrorMessage(unsigned long code) {
    // A negative code arrives here as a huge unsigned value and gets this text too.
    if (code >= sizeof(kMessages) / sizeof(kMessages[0])) return "unkown message.\n";
    return kMessages[code];
}

void com_SetOutputTraceMode(bool on) { g_traceMode = on; }
bool com_GetOutputTraceMode() { return g_traceMode; }

void com_SetOutputTraceFileName(const char* name) { g_traceFileName = name != nullptr ? name : ""; }

// The pointer is good only until the name is set again.
const char* com_GetOutputTraceFileName() { return g_traceFileName.c_str(); }

void com_ResetTraceFirstWrite() { g_traceFirstWrite = true; }

// One formatted message of the reporting channels; longer ones are cut.
struct Message {
    char text[2048];
};

// Cuts at 2047 characters and always ends the text with a NUL.
void Format(Message* m, const char* format, va_list ap) { std::vsnprintf(m->text, sizeof(m->text), format, ap); }

// One log line of formatted text, with the time stamp or without.
void TraceText(bool stamped, const char* text) {
    if (!g_traceMode) return;
    char stamp[64];
    if (stamped) com_GetDateString(stamp);
    WriteTraceLine(stamped ? stamp : nullptr, text);
}

// The prefix is looked for in the format, not in the finished text, so a warning must have it
// literally at the start of its format. Lines from com_ReportFailure come with the format "%s" and
// are therefore not noted as warnings. With the log off, a warning is still formatted and noted,
// and TraceText then drops it.
void com_OutputTrace(const char* format, ...) {
    // Warnings are kept for the front end's summary even without a log.
    const bool warning = std::strncmp(format, kWarningPrefix, sizeof(kWarningPrefix) - 1) == 0;
    if (!g_traceMode && !warning) return;
    Message m;
    va_list ap;
    va_start(ap, format);
    Format(&m, format, ap);
    va_end(ap);
    if (warning) com_NoteWarning(m.text + sizeof(kWarningPrefix) - 1);
    TraceText(true, m.text);
}

void com_OutputTraceNoTime(const char* format, ...) {
    if (!g_traceMode) return;
    Message m;
    va_list ap;
    va_start(ap, format);
    Format(&m, format, ap);
    va_end(ap);
    TraceText(false, m.text);
}

void com_SetConsoleSink(ConsoleSink sink) { g_consoleSink = sink; }
void com_SetDisplayMessageMode(bool on) { g_displayMode = on; }
bool com_GetDisplayMessageMode() { return g_displayMode; }

// The text lives on this function's stack, so a sink that wants to keep it must copy it.
void com_DisplayMessage(const char* format, ...) {
    if (g_consoleSink == nullptr) return;
    Message m;
    va_list ap;
    va_start(ap, format);
    Format(&m, format, ap);
    va_end(ap);
    g_consoleSink(m.text);
}

// A later failure replaces the code of an earlier one. The table texts end in a newline, so
// MessageErrno prints two lines, the second starting with "(errno=". err matters only for that
// kind.
void com_ReportFailure(int code, FailConsole console, int err, const char* logLine) {
    const char* message = com_GetErrorMessage(static_cast<unsigned long>(code));
    if (console == FailConsole::Message) com_DisplayMessage("%s", message);
    if (console == FailConsole::MessageErrno)
        com_DisplayMessage("%s(errno=%d,msg=%s)\n", message, err, std::strerror(err));
    com_SetReturnCode(code);
    // Passed as an argument, not as the format, because a path in the line may contain percent
    // signs.
    if (logLine != nullptr) com_OutputTrace("%s", logLine);
}

namespace {
// Uses up ap: the caller may only call va_end on it afterwards.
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

// The high byte goes to cdev and the low byte to rdev: 0x1234 gives 0x12 and 0x34.
void com_PdevToCdevRdev(unsigned char* cdev, unsigned char* rdev, uint16_t pdev) {
    *cdev = static_cast<unsigned char>(pdev >> 8);
    *rdev = static_cast<unsigned char>(pdev & 0xFF);
}

bool com_GetLongAt(const char* image, size_t size, uint64_t offset, uint32_t* out) {
    // The small size is tested first because size - 4 would wrap around. Comparing offset with
    // size - 4 also avoids the overflow that offset + 4 could have. In 10 bytes, offset 6 is the
    // last one accepted.
    if (image == nullptr || size < 4 || offset > size - 4) return false;
    *out = com_GetLong(image + offset);
    return true;
}

bool com_GetShortAt(const char* image, size_t size, uint64_t offset, uint16_t* out) {
    // The same order of tests as in com_GetLongAt; in 10 bytes, offset 8 is the last one accepted.
    if (image == nullptr || size < 2 || offset > size - 2) return false;
    *out = com_GetShort(image + offset);
    return true;
}

void com_Bin2Str(const unsigned char* data, size_t length, char* out) {
    static const char kHex[] = "0123456789ABCDEF";
    if (length == 0) return;
    for (size_t i = 0; i < length; ++i) {
        // High half first: the byte 0x3F becomes "3F".
        out[2 * i] = kHex[data[i] >> 4];
        out[2 * i + 1] = kHex[data[i] & 0x0F];
    }
    out[2 * length] = '\0';
}

std::string com_Bin2Str(const unsigned char* data, size_t length) {
    // One character more than the digits, for the NUL that the other overload writes; the resize
    // below removes it again.
    std::string s(2 * length + 1, '\0');
    com_Bin2Str(data, length, &s[0]);
    s.resize(2 * length);
    return s;
}

bool isHexString(const char* text, unsigned int length) {
    if (text == nullptr) return false;
    for (unsigned int i = 0; i < length; ++i) {
        // The NUL needs its own test, since strchr also finds the terminator of the digit string.
        // It also stops the loop at the end of a text shorter than length. A length of 0 gives
        // true for any text that is not null.
        if (text[i] == '\0' || std::strchr("0123456789ABCDEFabcdef", text[i]) == nullptr) return false;
    }
    return true;
}

char* com_GetDateString(char* buffer) {
    const PlatformLocalTime lt = plat_LocalTime();
    char text[64];
    std::snprintf(text, sizeof(text), "%4d/%02d/%02d %02d:%02d:%02d.%03d ", lt.year, lt.month, lt.day, lt.hour,
                  lt.minute, lt.second, lt.millisecond);
    // The format gives 24 characters for a four-digit year, the trailing space included, so the
    // NUL belongs at index 24.
    std::memcpy(buffer, text, 24);
    buffer[24] = '\0';
    return buffer;
}

// Compares bytes, not numbers or letters of a language: "file10" sorts before "file2", and "B"
// before "a".
int CompareFileName(const FileNameList& a, const FileNameList& b) {
    return std::strcmp(a.name.c_str(), b.name.c_str());
}

// A directory that cannot be listed gives an empty list, the same as one without a match.
std::vector<FileNameList> com_SearchFile(const char* directory, const char* pattern) {
    std::vector<FileNameList> list;
    // An empty directory name is no directory: never the root by way of "" + "/".
    if (pattern == nullptr || pattern[0] == '\0' || directory == nullptr || directory[0] == '\0') return list;
    std::vector<std::string> names;
    if (!plat_ListDirectory(directory, pattern, &names)) return list;
    for (std::string& name : names) list.push_back(FileNameList{std::move(name)});
    std::sort(list.begin(), list.end(),
              [](const FileNameList& a, const FileNameList& b) { return CompareFileName(a, b) < 0; });
    return list;
}

// Returns 1 only if the pattern covers the whole text; '?' stands for exactly one character and
// case counts. For "*ab" on "aab", the star first takes nothing, 'b' then fails against the second
// 'a', the star takes one character, and "ab" matches the rest.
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
            // Only the latest star is widened, by one character each time. Giving an earlier star
            // more text could not find a match that this one misses.
            p = starP;
            t = ++starT;
        } else {
            return 0;
        }
    }
    while (*p == '*') ++p;
    return *p == '\0' ? 1 : 0;
}

// Reports a failure to the log and the return code but not to the console.
bool com_GetFileSize(const char* path, uint64_t* size) {
    PlatformError e;
    if (!plat_GetFileSize(path, size, &e)) {
        com_NoteFailure(RC_FILE_SIZE, path, std::strerror(e.err));
        com_FailQuiet(RC_FILE_SIZE, "!!! Error !!! Failed in the acquisition of the file size.(file=%s,%s)", path,
                      plat_ErrorFields(e).c_str());
        return false;
    }
    return true;
}

bool com_MakeDirectory(const char* path) {
    const PlatformEntry entry = plat_EntryType(path);
    if (entry == PlatformEntry::Directory) return true;
    if (entry == PlatformEntry::Other) {
        // Nothing was attempted, so there is no system error to quote; EEXIST names the reason
        // instead.
        com_NoteFailure(RC_MAKE_DIRECTORY, path, std::strerror(EEXIST));
        com_FailQuiet(RC_MAKE_DIRECTORY, "!!! Error !!! Failed to make the directory.(Non-directory exists)");
        return false;
    }
    PlatformError e;
    if (!plat_MakeDirectory(path, &e)) {
        com_NoteFailure(RC_MAKE_DIRECTORY, path, std::strerror(e.err));
        com_FailQuiet(RC_MAKE_DIRECTORY, "!!! Error !!! Failed to make the directory.(dir=%s,%s)", path,
                      plat_ErrorFields(e).c_str());
        return false;
    }
    return true;
}

int com_CreateOutputFile(const char* directory, const char* relativePath) {
    // Inside the output tree of the running conversion: through its held directories.
    if (directory != nullptr && relativePath != nullptr) {
        const std::string joined = std::string(directory) + KELVO_SEP + relativePath;
        // The tree is used only if the joined path comes back as the very same relative name.
        if (com_OutputRelativeName(joined.c_str()) == relativePath) {
            const int fd = com_CreateTreeOutput(relativePath);
            // A failure inside the tree is returned as it is. Only kNotInOutputTree leads on to
            // the creation by plain path below.
            if (fd != kNotInOutputTree) return fd;
        }
    }
    return plat_CreateOutputFile(directory, relativePath);
}

std::string com_AbsolutePath(const char* path) { return plat_AbsolutePath(path); }

bool com_IsSameFile(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return false;
    uint64_t deviceA = 0, fileA = 0, deviceB = 0, fileB = 0;
    // The identities decide only if both lookups succeed; otherwise the absolute paths are
    // compared.
    if (plat_FileIdentity(a, &deviceA, &fileA) && plat_FileIdentity(b, &deviceB, &fileB))
        return deviceA == deviceB && fileA == fileB;
    const std::string pa = com_AbsolutePath(a);
    // An empty result means that the path could not be resolved, so two unresolvable names do not
    // count as the same file.
    return !pa.empty() && pa == com_AbsolutePath(b);
}
