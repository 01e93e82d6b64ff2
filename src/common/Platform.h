// What differs between the systems the converter is built for. Each system
// has one source file implementing this interface (PlatformPosix.cpp,
// PlatformWin32.cpp, chosen by the build); the rest of the converter never
// asks which system it runs on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#define KELVO_SEP "\\"
#else
#define KELVO_SEP "/"
#endif

// Text of return codes 1 and 2: the zlib library's name.
extern const char kPlatformZlibLoadMessage[];
// File names tried, in order, when zlib is loaded.
extern const char* const kPlatformZlibNames[];
extern const int kPlatformZlibNameCount;
// The archiver library packing needs; empty where packing needs none.
extern const char kPlatformArchiverName[];

// fopen modes: where the C library can say so, the stream is not inherited by
// programs that another thread of the caller starts.
extern const char kPlatformReadMode[];
extern const char kPlatformTruncateMode[];
extern const char kPlatformAppendMode[];

// The error of a failed system call: errno and the system's own error value
// (Windows: GetLastError; 0 elsewhere). Taken right after the failure.
struct PlatformError {
    int err = 0;
    unsigned long systemError = 0;
};
PlatformError plat_LastError();
// The same with a known errno (the system's value is taken as it stands).
PlatformError plat_Error(int err);
// The error fields of the error lines: "errno=%d,msg=%s"; the Windows build
// puts "Win32Err=%u," with the system's value before them.
std::string plat_ErrorFields(const PlatformError& error);

struct PlatformLocalTime {
    int year, month, day, hour, minute, second, millisecond;
};
PlatformLocalTime plat_LocalTime();

// The names that the system's listing of directory gives for pattern, in the
// order the system gives them ("." and ".." never). POSIX: regular files
// (links followed) matched with wildcardmatch; Windows: the system's wildcard
// search, directories included, on long names only (never a short 8.3 name).
// False when the directory cannot be listed.
bool plat_ListDirectory(const char* directory, const char* pattern, std::vector<std::string>* names);

enum class PlatformEntry { Missing, Directory, Other };
// What lies at path; a link (even to a directory) is Other.
PlatformEntry plat_EntryType(const char* path);
// Makes the last level of path.
bool plat_MakeDirectory(const char* path, PlatformError* error);
bool plat_GetFileSize(const char* path, uint64_t* size, PlatformError* error);
// Renames a file, replacing a file of the new name; works while the file is
// still open for writing (output files are opened so that it can).
bool plat_RenameFile(const char* from, const char* to, PlatformError* error);

// See com_CreateOutputFile. A C runtime descriptor (for fdopen); -1 with
// errno set on failure.
int plat_CreateOutputFile(const char* directory, const char* relativePath);
// std::fopen of a path of any length the system allows.
std::FILE* plat_OpenStream(const char* path, const char* mode);
// A descriptor for plat_ReadAt, -1 on failure; plat_Close releases it.
int plat_OpenRead(const char* path);
// Reads exactly size bytes at offset without moving a shared position, so
// several threads may read one descriptor at once. False on error or end.
bool plat_ReadAt(int fd, char* buffer, size_t size, uint64_t offset);
void plat_Close(int fd);
// Maps the first `size` bytes of the open descriptor read-only when it is a
// regular file that still holds them, guarded against the file becoming
// shorter while mapped (see DumpImage.h); null when it cannot (Windows: never
// mapped), and the caller reads the file instead. *guard is handed back to
// plat_UnmapFile, which says whether the file became shorter meanwhile.
const char* plat_MapFile(int fd, uint64_t size, int* guard);
bool plat_UnmapFile(const char* data, uint64_t size, int guard);
// Cuts an open stream's file to length 0 (after a flush and a rewind).
void plat_TruncateToZero(std::FILE* stream);

// See com_AbsolutePath.
std::string plat_AbsolutePath(const char* path);
// An identity of the file at path (device and file number); false when the
// file cannot be reached.
bool plat_FileIdentity(const char* path, uint64_t* device, uint64_t* file);

// Run-time loading of a shared library; null when it cannot be had.
void* plat_LoadLibrary(const char* name);
void* plat_GetSymbol(void* library, const char* name);
void plat_FreeLibrary(void* library);
// The file version of a loaded library (the four 16-bit parts, most
// significant first); false when it has none or it cannot be read.
bool plat_GetLibraryFileVersion(void* library, unsigned version[4]);

// Adds the hidden attribute to a file where the system has one; the result
// is not reported.
void plat_AddHiddenAttribute(const char* path);

// The system's archiver names the files to pack relative to the current
// directory, which packing then changes for its duration.
extern const bool kPlatformPacksFromCurrentDirectory;
bool plat_GetCurrentDirectory(std::string* directory);
bool plat_SetCurrentDirectory(const char* directory, PlatformError* error);
