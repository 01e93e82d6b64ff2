// Common services: byte order, text, eyecatcher search and file utilities,
// over the diagnostics (return code, messages, execution log, console channel).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Diagnostics.h"
#include "common/Platform.h"

// Every path and name the system builds fits in this many characters.
constexpr size_t KELVO_PATH_MAX = 1024;
// Room kept below the output directory for the longest path the system builds
// there: dkc200/dump/ and a WCHK1 name with 32-bit fields is 43 characters.
// An output directory that leaves less room is refused before anything starts.
constexpr size_t KELVO_RELATIVE_PATH_MAX = 64;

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
// *err (may be null): the system error when it fails.
bool com_GetFileSize(const char* path, uint64_t* size, int* err = nullptr);
// Makes the last level of path. An existing entry of that name must be a
// directory itself: a symbolic link, even to a directory, fails.
bool com_MakeDirectory(const char* path);
// The absolute form of a path whose file may not exist yet: the directory is
// resolved (links and ".." included) and the last name kept. Empty when the
// directory cannot be resolved or the last name is empty, "." or "..".
std::string com_AbsolutePath(const char* path);
// The absolute form of path as the system resolves it; a part that does not
// exist yet is taken as named below the nearest part that does. Empty when
// there is none.
std::string AbsoluteName(const char* path);

// True when both names reach the same file (device and inode), or, for names
// that do not exist yet, the same absolute path.
bool com_IsSameFile(const char* a, const char* b);
// Test hook: called with the path once an SM dump file is open for the
// configuration pass and its size taken, before it is read (SmDumpFile.h).
// Null: none.
using ReadDumpHook = void (*)(const char* path);
void com_SetReadDumpHook(ReadDumpHook hook);
