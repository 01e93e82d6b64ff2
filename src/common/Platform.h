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
// How a read of plat_ReadWaiting ended.
enum class PlatformRead { Data, End, Error, Stopped };
// Reads up to size bytes of a stream that cannot seek (a pipe) without
// stdio's buffer, waking at least every tenth of a second while nothing comes
// to ask stop(): when it says so the read ends short with Stopped, so a stalled
// writer never holds up a stop. Data when all came; End or Error (errno set)
// when the stream ended or failed first.
size_t plat_ReadWaiting(std::FILE* stream, char* buffer, size_t size, bool (*stop)(), PlatformRead* state);
// A descriptor for plat_ReadAt, -1 on failure; plat_Close releases it.
int plat_OpenRead(const char* path);
// A second descriptor of the same open file for plat_ReadAt on other threads,
// so that their reads never move the first one's position (POSIX: a duplicate;
// Windows: the file reopened through its handle). -1 when it cannot be had.
int plat_DuplicateForRead(int fd);
// Reads exactly size bytes at offset without moving a shared position, so
// several threads may read one descriptor at once. False on error or end.
bool plat_ReadAt(int fd, char* buffer, size_t size, uint64_t offset);
// As plat_ReadAt, but stops at the end of the file: the bytes read, or -1 on
// an error.
int64_t plat_ReadAtUpTo(int fd, char* buffer, size_t size, uint64_t offset);
// Reads from the descriptor's position until size bytes are in or the file
// ends: the number of bytes read, or -1 on an error.
int64_t plat_ReadUpTo(int fd, char* buffer, uint64_t size);
void plat_Close(int fd);
// Cuts an open stream's file to length 0 (after a flush and a rewind); false
// when the system refuses.
bool plat_TruncateToZero(std::FILE* stream);

// Device and file number of a file.
struct PlatformFileId {
    uint64_t device = 0;
    uint64_t file = 0;
    bool operator==(const PlatformFileId& o) const { return device == o.device && file == o.file; }
};
bool plat_DescriptorIdentity(int fd, PlatformFileId* id, uint64_t* size);

// ---- directories held open ----------------------------------------------------------
// The output tree is reached through directories held for the whole
// conversion, so that nothing below them is ever reached through a link put
// in place or swapped in meanwhile. POSIX: descriptors and the *at calls,
// never following a link; Windows (which has no calls relative to a
// directory): a handle standing for the path, on which links (reparse points)
// are refused as each name is used. -1 on failure with errno set.
// The directory itself may be a link (the caller names it).
int plat_OpenDirectory(const char* path);
// Makes the directory `name` in `parent` when it is missing, then holds it.
// Anything else at the name, a link even to a directory included, sets
// *notDirectory (and *error is not set).
int plat_MakeDirectoryAt(int parent, const char* name, bool* notDirectory, PlatformError* error);
// Holds an existing directory `name` in `parent`; -1 when it is missing or not
// a directory (a link included).
int plat_OpenDirectoryAt(int parent, const char* name);
void plat_CloseDirectory(int directory);
// Opens `name` in the directory for writing, created or truncated, as
// com_CreateOutputFile does; a file with the identity *keep (the input) is
// never truncated (-1, EEXIST). *created: the identity of the file opened.
int plat_CreateOutputAt(int directory, const char* name, const PlatformFileId* keep, PlatformFileId* created);
// Opens `name` in the directory for reading: never through a link, never
// waiting (a FIFO or device fails with EINVAL), a regular file only.
int plat_OpenReadAt(int directory, const char* name, PlatformFileId* id, uint64_t* size);
// As plat_ListDirectory, for regular files that are not links.
bool plat_ListDirectoryAt(int directory, const char* pattern, std::vector<std::string>* names);
// Removes `name` from the directory when it is (not through a link) the file
// with the identity id; false when it is not or cannot be removed.
bool plat_RemoveAt(int directory, const char* name, const PlatformFileId& id);
// Renames a name of the directory, replacing `to`; neither is followed as a link.
bool plat_RenameAt(int directory, const char* from, const char* to, PlatformError* error);
// The identities of the regular files right in the directory (links not
// followed, nothing below it); false when it cannot be listed.
bool plat_ListIdentitiesAt(int directory, std::vector<PlatformFileId>* ids);

// ---- one conversion per output directory -------------------------------------------
// A conversion holds its output directory exclusively while it runs, so that
// two conversions never write one tree at once, in two processes or in one.
// Nothing is made in the directory, and a hold ends with the process that
// took it. POSIX: flock on a descriptor of the directory, one per hold (a
// hold is its open file description, so two in one process exclude each
// other too); Windows, where a directory handle cannot be locked: a named
// semaphore of one count, named by the directory's identity (volume and file
// index) in the session's namespace.
enum class PlatformLock {
    Held,         // *lock is the hold, for plat_UnlockDirectory
    Busy,         // another hold has the directory
    Unavailable,  // it cannot be held at all (missing, unreadable, no locks there): *error says why
};
// The directory itself may be a link (the caller names it).
PlatformLock plat_LockDirectory(const char* path, intptr_t* lock, PlatformError* error);
void plat_UnlockDirectory(intptr_t lock);

// Opens a named file outside the output tree (the log, the archive) for
// writing without waiting on it: a FIFO, device or directory fails (EINVAL)
// instead of blocking. truncate: cut to length 0 once it is known regular;
// otherwise every write appends.
int plat_OpenNamedOutput(const char* path, bool truncate);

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

#ifdef _WIN32
// For tests: how often the platform layer has looked a file up by name for its
// attributes or asked for a handle's full information, since the start.
uint64_t plat_FileQueryCountForTest();
#endif

// Adds the hidden attribute to a file where the system has one; the result
// is not reported.
void plat_AddHiddenAttribute(const char* path);

// The system's archiver names the files to pack relative to the current
// directory, which packing then changes for its duration.
extern const bool kPlatformPacksFromCurrentDirectory;
bool plat_GetCurrentDirectory(std::string* directory);
bool plat_SetCurrentDirectory(const char* directory, PlatformError* error);
