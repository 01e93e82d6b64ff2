// Common services: return code, messages, execution log, console channel,
// byte order, eyecatcher search and file utilities.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform.h"

// Every path and name the system builds fits in this many characters.
constexpr size_t KELVO_PATH_MAX = 1024;
// Room kept below the output directory for the longest path the system builds
// there: "dkc200/dump/" and a WCHK1 name with 32-bit fields is 43 characters.
// An output directory that leaves less room is refused before anything starts.
constexpr size_t KELVO_RELATIVE_PATH_MAX = 64;

// Return codes (texts in com_GetErrorMessage).
enum KelvoReturnCode : int {
    RC_NORMAL_END = 0,
    RC_ZLIB_LOAD = 1,
    RC_ZLIB_LOAD2 = 2,
    RC_ZLIB_ZLIBVERSION = 3,
    RC_ZLIB_INFLATEINIT2 = 4,
    RC_ZLIB_INFLATE = 5,
    RC_ZLIB_INFLATEEND = 6,
    RC_TAR_LOAD = 7,
    RC_TAR_LOAD2 = 8,
    RC_TAR_FUNC = 9,
    RC_MAKE_DIRECTORY = 10,
    RC_FILE_SIZE = 11,
    RC_ILLEGAL_OPTION = 12,
    RC_ESSENTIAL_OPTION = 13,
    RC_NOT_SYSTEM_DUMP = 14,
    RC_ILLEGAL_DATA_HEADER = 15,
    RC_OPEN_FILE = 16,
    RC_READ_FILE = 17,
    RC_CREATE_FILE = 18,
    RC_WRITE_FILE = 19,
    RC_NO_MEMORY = 20,
    RC_NO_DATA = 21,
    RC_SEEK_FILE = 22,
};

// ---- return code and messages --------------------------------------------
void com_SetReturnCode(int code);
int com_GetRetrunCode();
const char* com_GetErrorMessage(unsigned long code);

// ---- execution log ----------------------------------------------------------
void com_SetOutputTraceMode(bool on);
bool com_GetOutputTraceMode();
void com_SetOutputTraceFileName(const char* name);
const char* com_GetOutputTraceFileName();
void com_OutputTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void com_OutputTraceNoTime(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Test hook: the process-wide "next write truncates" flag.
void com_ResetTraceFirstWrite();

// ---- console message channel --------------------------------------------------
// The library itself never prints: messages go to a sink that a front end may
// install (kelvotool points it at stderr). Without a sink they are dropped.
using ConsoleSink = void (*)(const char* message);
void com_SetConsoleSink(ConsoleSink sink);
void com_SetDisplayMessageMode(bool on);
bool com_GetDisplayMessageMode();
void com_DisplayMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Every failure is reported through com_ReportFailure: the console message,
// the return code, and the error line of the log (none when logLine is null).
enum class FailConsole {
    Message,       // the code's message
    MessageErrno,  // "%s(errno=%d,msg=%s)\n": the code's message, err and its text
    None,          // the common utilities store their code without a message
};
void com_ReportFailure(int code, FailConsole console, int err, const char* logLine);
// The same with the log line given as a printf format.
void com_Fail(int code, const char* logFormat, ...) __attribute__((format(printf, 2, 3)));
void com_FailErrno(int code, int err, const char* logFormat, ...) __attribute__((format(printf, 3, 4)));
void com_FailQuiet(int code, const char* logFormat, ...) __attribute__((format(printf, 2, 3)));

// ---- byte order (little-endian, whatever the host) ---------------------------
inline uint32_t com_GetLong(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t com_GetShort(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void com_SetLong(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}
inline void com_SetShort(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline uint32_t com_GetLong(const char* p) { return com_GetLong(reinterpret_cast<const unsigned char*>(p)); }
inline uint16_t com_GetShort(const char* p) { return com_GetShort(reinterpret_cast<const unsigned char*>(p)); }
inline void com_SetLong(char* p, uint32_t v) { com_SetLong(reinterpret_cast<unsigned char*>(p), v); }
inline void com_SetShort(char* p, uint16_t v) { com_SetShort(reinterpret_cast<unsigned char*>(p), v); }

void com_PdevToCdevRdev(unsigned char* cdev, unsigned char* rdev, uint16_t pdev);

// Bounds-checked reads from a file image: false (and *out untouched) when the
// field does not lie wholly inside [0, size).
bool com_GetLongAt(const char* image, size_t size, uint64_t offset, uint32_t* out);
bool com_GetShortAt(const char* image, size_t size, uint64_t offset, uint16_t* out);

// ---- text -----------------------------------------------------------------------
// Upper-case hex of each byte and a NUL; out needs 2*length+1 characters.
// A length of 0 writes nothing at all.
void com_Bin2Str(const unsigned char* data, size_t length, char* out);
std::string com_Bin2Str(const unsigned char* data, size_t length);
bool isHexString(const char* text, unsigned int length);
char* com_GetDateString(char* buffer);  // buffer of at least 25 characters

// ---- memory search ----------------------------------------------------------------
// Looks for the eyecatcher at start, start+4, ... below end, comparing it four
// bytes at a time. Bytes at or past imageSize never match, so the search never
// reads outside the image even where a chunk would reach past end.
// Defined with the vectorised probes in EyecatchScan.cpp.
bool com_EyecatchSerachOnMemory(const char* image, size_t imageSize, uint64_t start, uint64_t end,
                                const char* eyecatcher, uint64_t* found);

// ---- files and directories -----------------------------------------------------------
struct FileNameList {
    std::string name;  // file name without directory
};
int CompareFileName(const FileNameList& a, const FileNameList& b);
// Regular files of the directory whose names match the pattern, byte-wise sorted.
std::vector<FileNameList> com_SearchFile(const char* directory, const char* pattern);
int wildcardmatch(const char* pattern, const char* text);
bool com_GetFileSize(const char* path, uint64_t* size);
// Makes the last level of path. An existing entry of that name must be a
// directory itself: a symbolic link, even to a directory, fails.
bool com_MakeDirectory(const char* path);
// Opens directory/relativePath for writing, created or truncated, without
// following a symbolic link at or below directory (the directory itself may be
// one). A name that exists as a symbolic link, or as a file with more than one
// link, is removed and the file made anew, so nothing outside is written. The
// descriptor is close-on-exec; -1 with errno set on failure.
int com_CreateOutputFile(const char* directory, const char* relativePath);
// The absolute form of a path whose file may not exist yet: the directory is
// resolved (links and ".." included) and the last name kept. Empty when the
// directory cannot be resolved or the last name is empty, "." or "..".
std::string com_AbsolutePath(const char* path);
// True when both names reach the same file (device and inode), or, for names
// that do not exist yet, the same absolute path.
bool com_IsSameFile(const char* a, const char* b);
// Test hook: called with the path once an SM dump file is open for the
// configuration pass and its size taken, before it is read (SmDumpFile.h).
// Null: none.
using ReadDumpHook = void (*)(const char* path);
void com_SetReadDumpHook(ReadDumpHook hook);
