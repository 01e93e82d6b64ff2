// The platform interface on Windows (32-bit console build).
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <mutex>
#include <sys/stat.h>
#include <windows.h>

#include "common/Platform.h"
#include "common/common.h"

const char kPlatformZlibLoadMessage[] = "Failed to load zlib1.dll.\n";
const char* const kPlatformZlibNames[] = {"zlib1.dll"};
// Kept by hand: it has to equal the number of entries in kPlatformZlibNames.
const int kPlatformZlibNameCount = 1;
const char kPlatformArchiverName[] = "tar32.dll";
// The C runtime's "e" (close-on-exec) is not known here; the converter starts
// no programs, so plain modes do. The log is written in binary mode: its lines
// end in "\n" as on every system, not in the text mode's "\r\n".
const char kPlatformReadMode[] = "rb";
const char kPlatformTruncateMode[] = "wb";
const char kPlatformAppendMode[] = "ab";
const bool kPlatformPacksFromCurrentDirectory = true;

namespace {
// errno for a system error, so that the error lines carry a readable text
// also after calls that set only the system's value.
int ErrnoOf(DWORD error) {
    // Several system codes fold into one errno value. Anything not listed becomes EIO, so the
    // result is never 0 and an error line never reads as success.
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return EACCES;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        default: return EIO;
    }
}

// Call this directly after the failed system call, before another call can replace the system's
// value. errno is not consulted: err is derived from the system code, so both fields describe the
// same failure.
PlatformError SystemError() {
    PlatformError e;
    e.systemError = GetLastError();
    e.err = ErrnoOf(e.systemError);
    return e;
}

// The system's ANSI calls stop at MAX_PATH; the converter's paths go to the
// wide calls instead, converted with the ANSI code page (the meaning the ANSI
// calls give them). A path from the length where directory creation stops
// (MAX_PATH - 12) takes the \\?\ form, made absolute and normalised first
// as the ANSI calls would, so that an output tree below a deep folder works.
constexpr size_t kLongPathFrom = MAX_PATH - 12;

// The length -1 makes the system count the terminator too: "abc" gives n = 4, and the final resize
// drops the extra character to leave 3. A failed conversion gives an empty string, as does empty
// text.
std::wstring Widen(const char* text) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, &w[0], n);
    w.resize(static_cast<size_t>(n - 1));
    return w;
}

// The reverse of Widen, with the same count that includes the terminator. n counts bytes, not
// characters, because a character can take two bytes in some ANSI code pages.
std::string Narrow(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string a(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, &a[0], n, nullptr, nullptr);
    a.resize(static_cast<size_t>(n - 1));
    return a;
}

std::wstring WidePath(const char* path) {
    std::wstring w = Widen(path);
    // With MAX_PATH at 260 the long form starts at 248 characters. A path that already carries the
    // prefix goes through untouched, since a second prefix would spoil it.
    if (w.size() < kLongPathFrom || w.compare(0, 4, L"\\\\?\\") == 0) return w;
    // With no buffer the call returns the size needed including the terminator; with a buffer it
    // returns the length without it. So n >= need means that the path no longer fitted, for
    // example because the current directory changed in between. In each failure the plain path is
    // returned and the caller's own system call reports the error.
    const DWORD need = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (need == 0) return w;
    std::wstring full(need, L'\0');
    const DWORD n = GetFullPathNameW(w.c_str(), need, &full[0], nullptr);
    if (n == 0 || n >= need) return w;
    full.resize(n);
    // A network path needs its two leading backslashes replaced, not kept: \\server\share\a
    // becomes \\?\UNC\server\share\a, while C:\a becomes \\?\C:\a.
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
    return L"\\\\?\\" + full;
}
std::wstring WidePath(const std::string& path) { return WidePath(path.c_str()); }

// The system's wildcards on a long name: case ignored, and a pattern ending in
// ".*" also matches the name without that dot ("*.*" is every name).
bool LongNameMatches(const char* pattern, const char* name) {
    // Only the letters A to Z are folded; other letters have to match exactly.
    auto lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    const std::string p = lower(pattern);
    const std::string n = lower(name);
    if (wildcardmatch(p.c_str(), n.c_str())) return true;
    // "readme.*" is tried again as "readme", and "*.*" as "*", so names without a dot are found.
    // The size test comes first because size() - 2 would wrap around on a shorter pattern.
    return p.size() >= 2 && p.compare(p.size() - 2, 2, ".*") == 0 &&
           wildcardmatch(p.substr(0, p.size() - 2).c_str(), n.c_str());
}

// Lookups of a file beyond opening, reading and writing it, counted for the
// tests: the attributes by name walk the path again, and a handle's full
// information includes the volume's serial number, which the system asks its
// mount manager for (under wine, a round trip to another process).
std::atomic<uint64_t> g_fileQueries{0};

DWORD AttributesOf(const std::wstring& path) {
    ++g_fileQueries;
    return GetFileAttributesW(path.c_str());
}

bool FullInformation(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
    ++g_fileQueries;
    return GetFileInformationByHandle(h, info) != 0;
}

bool IsReparsePoint(DWORD attributes) {
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass for a link. Thanks to it, callers can hand over the result of GetFileAttributesW
    // unchecked.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
}  // namespace

uint64_t plat_FileQueryCountForTest() { return g_fileQueries; }

// For use after C runtime calls, which set errno themselves: both values are taken as they stand,
// with no mapping between them.
PlatformError plat_LastError() {
    PlatformError e;
    e.systemError = GetLastError();
    e.err = errno;
    return e;
}

// For failures where the caller already knows the errno value; only the system's value is picked
// up here.
PlatformError plat_Error(int err) {
    PlatformError e;
    e.systemError = GetLastError();
    e.err = err;
    return e;
}

std::string plat_ErrorFields(const PlatformError& error) {
    char text[256];
    // Access denied, for instance, reads "Win32Err=5,errno=13,msg=Permission denied". A text
    // longer than the buffer is cut but still terminated.
    std::snprintf(text, sizeof(text), "Win32Err=%u,errno=%d,msg=%s", static_cast<unsigned>(error.systemError),
                  error.err, std::strerror(error.err));
    return text;
}

PlatformLocalTime plat_LocalTime() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return PlatformLocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

// Matches are appended; what *names already holds stays. Subdirectories and links are listed like
// files, which is why plat_ListDirectoryAt filters the result. A missing directory gives a
// different system error from a missing match and so returns false.
bool plat_ListDirectory(const char* directory, const char* pattern, std::vector<std::string>* names) {
    const std::string search = std::string(directory) + KELVO_SEP + pattern;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(WidePath(search).c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        // No match is an empty listing, not a failure to list.
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    do {
        const std::string name = Narrow(found.cFileName);
        // In a do-while loop, continue goes to the condition, so the next entry is still fetched.
        if (name == "." || name == "..") continue;
        // The system also matches a name's short (8.3) form: dkcwchk1-00_01.dmp_05
        // is DKCWCH~1.DMP to it and would pass for "*.dmp".
        if (!LongNameMatches(pattern, name.c_str())) continue;
        names->push_back(name);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return true;
}

PlatformEntry plat_EntryType(const char* path) {
    const DWORD a = AttributesOf(WidePath(path));
    if (a == INVALID_FILE_ATTRIBUTES) return PlatformEntry::Missing;
    if (IsReparsePoint(a)) return PlatformEntry::Other;
    return (a & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PlatformEntry::Directory : PlatformEntry::Other;
}

// An existing directory counts as a failure, with EEXIST in the error. *error is written only when
// false is returned.
bool plat_MakeDirectory(const char* path, PlatformError* error) {
    if (CreateDirectoryW(WidePath(path).c_str(), nullptr)) return true;
    *error = SystemError();
    return false;
}

// An existing target file is replaced. Copying is not allowed by the flags, so a move of a file to
// another volume fails instead of turning into a slow copy.
bool plat_RenameFile(const char* from, const char* to, PlatformError* error) {
    if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    *error = SystemError();
    return false;
}

// The size comes from the directory entry's data without opening the file. The high half is
// widened before the shift, as a 32-bit value cannot be shifted by 32: high 1 and low 0 make
// 4294967296.
bool plat_GetFileSize(const char* path, uint64_t* size, PlatformError* error) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data)) {
        *error = SystemError();
        return false;
    }
    *size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

namespace {
bool IdentityOf(int fd, PlatformFileId* id, uint64_t* size, DWORD* links) {
    BY_HANDLE_FILE_INFORMATION info;
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE || !FullInformation(h, &info)) return false;
    if (id != nullptr) {
        id->device = info.dwVolumeSerialNumber;
        id->file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    if (size != nullptr) *size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (links != nullptr) *links = info.nNumberOfLinks;
    return true;
}

// A file on disk (not a console, pipe or device) and not a directory. The
// basic information is enough: the full one also asks for the volume's serial
// number, a query of the system's mount manager that the log paid once a line.
bool IsRegularFile(int fd) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    FILE_BASIC_INFO basic;
    return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK &&
           GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof(basic)) &&
           (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Opens path for writing, created or truncated; a name that is a link or a
// file with more than one link is removed and made anew, so that nothing
// outside the output tree is written through it. The file *keep (the input)
// is never truncated.
// regularOnly: inside the output tree, where only a file on disk may stand.
int OpenOutput(const std::string& name, const PlatformFileId* keep, PlatformFileId* created, bool regularOnly) {
    const std::wstring path = WidePath(name);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (IsReparsePoint(AttributesOf(path))) {
            if (!DeleteFileW(path.c_str())) {
                errno = ErrnoOf(GetLastError());
                return -1;
            }
            continue;
        }
        // Shared for deletion too, so that a file may be renamed while it is
        // written (the WCHK1 generations are renamed before their writers close).
        const HANDLE h =
            CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            errno = ErrnoOf(GetLastError());
            return -1;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            CloseHandle(h);
            errno = EMFILE;
            return -1;
        }
        PlatformFileId id;
        DWORD links = 1;
        const bool known = IdentityOf(fd, &id, nullptr, &links);
        if (known && links > 1) {
            _close(fd);
            if (!DeleteFileW(path.c_str())) {
                errno = ErrnoOf(GetLastError());
                return -1;
            }
            continue;
        }
        if ((regularOnly && !IsRegularFile(fd)) || (known && keep != nullptr && id == *keep)) {
            _close(fd);
            errno = EEXIST;
            return -1;
        }
        if (_chsize(fd, 0) != 0) {
            const int err = errno;
            _close(fd);
            errno = err;
            return -1;
        }
        if (created != nullptr) *created = id;
        return fd;
    }
    errno = EMLINK;
    return -1;
}
}  // namespace

int plat_CreateOutputFile(const char* directory, const char* relativePath) {
    std::string path = directory != nullptr ? directory : "";
    std::string rest = relativePath != nullptr ? relativePath : "";
    for (;;) {
        const size_t sep = rest.find(KELVO_SEP[0]);
        const std::string name = rest.substr(0, sep);
        // Either slash separates names here: neither may hide in a name.
        if (name.empty() || name == "." || name == ".." || name.find_first_of("/:") != std::string::npos) {
            errno = EINVAL;
            return -1;
        }
        path += KELVO_SEP + name;
        if (sep == std::string::npos) return OpenOutput(path, nullptr, nullptr, false);
        // Directories below the output directory are never followed as links.
        const DWORD a = AttributesOf(WidePath(path));
        if (a == INVALID_FILE_ATTRIBUTES || IsReparsePoint(a) || (a & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            errno = a == INVALID_FILE_ATTRIBUTES ? ENOENT : ENOTDIR;
            return -1;
        }
        rest.erase(0, sep + 1);
    }
}

// Binary mode matters: text mode would turn "\r\n" into "\n" and take a Ctrl-Z byte for the end of
// the file.
int plat_OpenRead(const char* path) { return _wopen(WidePath(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT); }

std::FILE* plat_OpenStream(const char* path, const char* mode) {
    return _wfopen(WidePath(path).c_str(), Widen(mode).c_str());
}

// A pipe is read through the C runtime: the wait ends with the data or the stream.
size_t plat_ReadWaiting(std::FILE* stream, char* buffer, size_t size, bool (*)(), PlatformRead* state) {
    // fread returns less than size only at the end or on an error. The bytes counted in got are
    // valid even when *state is End or Error, so callers have to use them before they stop.
    const size_t got = std::fread(buffer, 1, size, stream);
    *state = got == size ? PlatformRead::Data : std::ferror(stream) ? PlatformRead::Error : PlatformRead::End;
    return got;
}

int plat_DuplicateForRead(int fd) {
    // A handle of its own to the same file, reopened through the handle (not
    // the name): ReadFile at an offset moves the position of the handle it
    // reads, and a duplicate would share the split's position.
    using ReOpenFn = HANDLE(WINAPI*)(HANDLE, DWORD, DWORD, DWORD);
    // Looked up at run time, so a system without ReOpenFile gets -1 from this function and the
    // program still starts. The module handle adds no reference and needs no release.
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    const ReOpenFn reopen =
        kernel != nullptr ? reinterpret_cast<ReOpenFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "ReOpenFile")))
                          : nullptr;
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (reopen == nullptr || h == INVALID_HANDLE_VALUE) return -1;
    const HANDLE again = reopen(h, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (again == INVALID_HANDLE_VALUE) return -1;
    // From here the new descriptor owns the reopened handle, and the caller closes it with
    // plat_Close. The original fd is left as it was.
    const int copy = _open_osfhandle(reinterpret_cast<intptr_t>(again), _O_RDONLY | _O_BINARY);
    if (copy < 0) CloseHandle(again);
    return copy;
}

// Returns the number of bytes read, which is below size only when the file ends first. A failure
// returns -1 even if earlier rounds had already filled part of the buffer.
int64_t plat_ReadAtUpTo(int fd, char* buffer, size_t size, uint64_t offset) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) return -1;
    size_t done = 0;
    while (done < size) {
        OVERLAPPED at{};
        const uint64_t where = offset + done;
        // The 64-bit position is split over two fields: 0x100000005 gives Offset 5 and OffsetHigh
        // 1.
        at.Offset = static_cast<DWORD>(where);
        at.OffsetHigh = static_cast<DWORD>(where >> 32);
        // At most 1 GiB is asked for per round, which keeps the count within a DWORD; the loop
        // fetches the remainder.
        const DWORD want = static_cast<DWORD>(size - done < 0x40000000u ? size - done : 0x40000000u);
        DWORD got = 0;
        if (!ReadFile(h, buffer + done, want, &got, &at)) {
            // With an explicit offset, reading at or past the end is reported as this error rather
            // than as zero bytes, so both forms have to end the loop normally.
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return -1;
        }
        if (got == 0) break;
        done += got;
    }
    return static_cast<int64_t>(done);
}

// All or nothing: a file that ends before offset + size gives false, though the buffer may be
// partly filled.
bool plat_ReadAt(int fd, char* buffer, size_t size, uint64_t offset) {
    return plat_ReadAtUpTo(fd, buffer, size, offset) == static_cast<int64_t>(size);
}

// Reads from the descriptor's current position and moves it, unlike plat_ReadAtUpTo, which takes
// an offset. The loop is needed because _read may return less than asked for, as it does on a
// pipe.
int64_t plat_ReadUpTo(int fd, char* buffer, uint64_t size) {
    uint64_t done = 0;
    while (done < size) {
        // _read takes no count above INT_MAX; 1 GiB per round stays below that.
        const unsigned want = static_cast<unsigned>(size - done < 0x40000000u ? size - done : 0x40000000u);
        const int n = _read(fd, buffer + done, want);
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<uint64_t>(n);
    }
    return static_cast<int64_t>(done);
}

void plat_Close(int fd) {
    // A negative value is ignored, so the result of a failed open can be passed in directly.
    if (fd >= 0) _close(fd);
}

// This works on the descriptor beneath the stream. Data still in the stream's buffer is not
// dropped and would be written afterwards, so flush first if it must not survive.
bool plat_TruncateToZero(std::FILE* stream) { return _chsize(_fileno(stream), 0) == 0; }

bool plat_DescriptorIdentity(int fd, PlatformFileId* id, uint64_t* size) {
    // The test keeps a negative descriptor away from _get_osfhandle, which treats it as an invalid
    // parameter.
    return fd >= 0 && IdentityOf(fd, id, size, nullptr);
}

// ---- directories held open: paths, with links refused as they are used ------

namespace {
// Guards g_directories. Its handles are plain indexes into that vector, not C runtime descriptors,
// so they go to plat_CloseDirectory and never to plat_Close. Only the path text is kept and
// nothing locks the directory itself, which is why NameIn tests it again on each use.
std::mutex g_directoryLock;
std::vector<std::string> g_directories;  // by handle; empty: free

int HoldDirectory(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_directoryLock);
    // The first free slot is reused: with 0, 1 and 2 held and 1 closed, the next directory gets 1.
    // The vector never shrinks, since that would invalidate higher handles still in use.
    for (size_t i = 0; i < g_directories.size(); ++i) {
        if (!g_directories[i].empty()) continue;
        g_directories[i] = path;
        return static_cast<int>(i);
    }
    g_directories.push_back(path);
    return static_cast<int>(g_directories.size() - 1);
}

// The path is copied out under the lock. A reference would not do, because another thread's
// push_back may move the strings.
bool DirectoryPath(int directory, std::string* path) {
    std::lock_guard<std::mutex> lock(g_directoryLock);
    if (directory < 0 || static_cast<size_t>(directory) >= g_directories.size() || g_directories[directory].empty()) {
        errno = EBADF;
        return false;
    }
    *path = g_directories[directory];
    return true;
}

// directory\name for a plain name of a held directory that is still no link.
bool NameIn(int directory, const char* name, std::string* path) {
    std::string base;
    if (!DirectoryPath(directory, &base)) return false;
    const std::string n = name != nullptr ? name : "";
    if (n.empty() || n == "." || n == ".." || n.find_first_of("\\/:") != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    const DWORD a = AttributesOf(WidePath(base));
    if (a == INVALID_FILE_ATTRIBUTES || IsReparsePoint(a) || (a & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        errno = ENOTDIR;
        return false;
    }
    *path = base + KELVO_SEP + n;
    return true;
}
}  // namespace

int plat_OpenDirectory(const char* path) {
    const DWORD a = AttributesOf(WidePath(path));
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        errno = a == INVALID_FILE_ATTRIBUTES ? ENOENT : ENOTDIR;
        return -1;
    }
    return HoldDirectory(path);
}

// An existing directory is accepted and simply opened. On -1 the caller has to look at
// *notDirectory first: when it is true, a file or link holds the name and *error has not been
// written.
int plat_MakeDirectoryAt(int parent, const char* name, bool* notDirectory, PlatformError* error) {
    *notDirectory = false;
    std::string path;
    if (!NameIn(parent, name, &path)) {
        *error = plat_Error(errno);
        return -1;
    }
    const PlatformEntry entry = plat_EntryType(path.c_str());
    if (entry == PlatformEntry::Other) {
        *notDirectory = true;
        return -1;
    }
    // If someone else creates the name after the test above, this call fails and reports that,
    // rather than taking over a directory that was never checked.
    if (entry == PlatformEntry::Missing && !CreateDirectoryW(WidePath(path).c_str(), nullptr)) {
        *error = SystemError();
        return -1;
    }
    return HoldDirectory(path);
}

// Never creates anything. A missing name is reported as ENOTDIR, just like a file or a link.
int plat_OpenDirectoryAt(int parent, const char* name) {
    std::string path;
    if (!NameIn(parent, name, &path)) return -1;
    if (plat_EntryType(path.c_str()) != PlatformEntry::Directory) {
        errno = ENOTDIR;
        return -1;
    }
    return HoldDirectory(path);
}

void plat_CloseDirectory(int directory) {
    std::lock_guard<std::mutex> lock(g_directoryLock);
    // Clearing the path frees the slot. Closing the same handle twice does nothing until
    // HoldDirectory gives the number out again; after that it would close the new holder's
    // directory.
    if (directory >= 0 && static_cast<size_t>(directory) < g_directories.size()) g_directories[directory].clear();
}

int plat_CreateOutputAt(int directory, const char* name, const PlatformFileId* keep, PlatformFileId* created) {
    std::string path;
    if (!NameIn(directory, name, &path)) return -1;
    // The last argument demands a regular file on disk, which plat_CreateOutputFile does not.
    return OpenOutput(path, keep, created, true);
}

int plat_OpenReadAt(int directory, const char* name, PlatformFileId* id, uint64_t* size) {
    std::string path;
    if (!NameIn(directory, name, &path)) return -1;
    if (IsReparsePoint(AttributesOf(WidePath(path)))) {
        errno = EINVAL;
        return -1;
    }
    const int fd = _wopen(WidePath(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) return -1;
    if (!IsRegularFile(fd) || !IdentityOf(fd, id, size, nullptr)) {
        _close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

bool plat_ListDirectoryAt(int directory, const char* pattern, std::vector<std::string>* names) {
    std::string base;
    if (!DirectoryPath(directory, &base)) return false;
    std::vector<std::string> all;
    if (!plat_ListDirectory(base.c_str(), pattern, &all)) return false;
    for (std::string& n : all) {
        const DWORD a = AttributesOf(WidePath(base + KELVO_SEP + n));
        if (a != INVALID_FILE_ATTRIBUTES && !IsReparsePoint(a) && (a & FILE_ATTRIBUTE_DIRECTORY) == 0)
            names->push_back(std::move(n));
    }
    return true;
}

bool plat_ListIdentitiesAt(int directory, std::vector<PlatformFileId>* ids) {
    std::string base;
    std::vector<std::string> names;
    if (!DirectoryPath(directory, &base) || !plat_ListDirectoryAt(directory, "*", &names)) return false;
    for (const std::string& n : names) {
        PlatformFileId id;
        uint64_t device = 0, file = 0;
        // A file that cannot be opened for its identity is left out, and the listing still
        // succeeds. The number of ids can therefore be lower than the number of files.
        if (!plat_FileIdentity((base + KELVO_SEP + n).c_str(), &device, &file)) continue;
        id.device = device;
        id.file = file;
        ids->push_back(id);
    }
    return true;
}

bool plat_RemoveAt(int directory, const char* name, const PlatformFileId& id) {
    std::string path;
    uint64_t device = 0, file = 0;
    if (!NameIn(directory, name, &path) || IsReparsePoint(AttributesOf(WidePath(path))) ||
        !plat_FileIdentity(path.c_str(), &device, &file) || device != id.device || file != id.file)
        return false;
    return DeleteFileW(WidePath(path).c_str()) != 0;
}

bool plat_RenameAt(int directory, const char* from, const char* to, PlatformError* error) {
    std::string source, target;
    if (!NameIn(directory, from, &source) || !NameIn(directory, to, &target) ||
        IsReparsePoint(AttributesOf(WidePath(source)))) {
        *error = plat_Error(errno != 0 ? errno : EINVAL);
        return false;
    }
    if (MoveFileExW(WidePath(source).c_str(), WidePath(target).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    *error = SystemError();
    return false;
}

PlatformLock plat_LockDirectory(const char* path, intptr_t* lock, PlatformError* error) {
    *lock = 0;
    const DWORD a = GetFileAttributesW(WidePath(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        *error = a == INVALID_FILE_ATTRIBUTES ? SystemError() : plat_Error(ENOTDIR);
        return PlatformLock::Unavailable;
    }
    // Named by what the directory is, not how it is spelt: every name of one
    // directory (case, short names, links) meets the same semaphore.
    uint64_t device = 0, file = 0;
    if (!plat_FileIdentity(path, &device, &file)) {
        *error = SystemError();
        return PlatformLock::Unavailable;
    }
    std::string name = "Local\\kelvo-output-directory-";
    const char* const digits = "0123456789abcdef";
    for (const uint64_t part : {device, file}) {
        for (int shift = 60; shift >= 0; shift -= 4) name += digits[(part >> shift) & 0xF];
        name += part == device ? "-" : "";
    }
    const HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 1, name.c_str());
    if (semaphore == nullptr) {
        *error = SystemError();
        return PlatformLock::Unavailable;
    }
    // A semaphore, not a mutex: a mutex lets its owning thread in again, and
    // a hold must keep out every other hold, in the same thread too.
    const DWORD waited = WaitForSingleObject(semaphore, 0);
    if (waited == WAIT_OBJECT_0) {
        *lock = reinterpret_cast<intptr_t>(semaphore);
        return PlatformLock::Held;
    }
    *error = waited == WAIT_TIMEOUT ? plat_Error(EBUSY) : SystemError();
    CloseHandle(semaphore);
    return waited == WAIT_TIMEOUT ? PlatformLock::Busy : PlatformLock::Unavailable;
}

void plat_UnlockDirectory(intptr_t lock) {
    if (lock == 0) return;
    const HANDLE semaphore = reinterpret_cast<HANDLE>(lock);
    ReleaseSemaphore(semaphore, 1, nullptr);
    CloseHandle(semaphore);
}

int plat_OpenNamedOutput(const char* path, bool truncate) {
    // Opened once a log line: a directory is told only when the open fails (it
    // cannot be opened for writing), not looked up before each open.
    const std::wstring wide = WidePath(path);
    const int fd = _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT | (truncate ? 0 : _O_APPEND),
                          _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        const int err = errno;
        const DWORD a = AttributesOf(wide);
        errno = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EINVAL : err;
        return -1;
    }
    if (!IsRegularFile(fd)) {
        _close(fd);
        errno = EINVAL;
        return -1;
    }
    if (truncate && _chsize(fd, 0) != 0) {
        const int err = errno;
        _close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// The file need not exist. An empty result means failure or a path that names no file: "C:\dir\"
// ends in a separator, so nothing remains after it and base is empty.
std::string plat_AbsolutePath(const char* path) {
    if (path == nullptr || path[0] == '\0') return std::string();
    char full[MAX_PATH * 4];
    const DWORD n = GetFullPathNameA(path, sizeof(full), full, nullptr);
    // On success n leaves out the terminator; a value of sizeof(full) or more is the size that
    // would have been needed.
    if (n == 0 || n >= sizeof(full)) return std::string();
    const std::string p(full);
    const size_t sep = p.find_last_of("\\/");
    const std::string base = sep == std::string::npos ? p : p.substr(sep + 1);
    if (base.empty() || base == "." || base == "..") return std::string();
    return p;
}

bool plat_FileIdentity(const char* path, uint64_t* device, uint64_t* file) {
    const HANDLE h = CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = FullInformation(h, &info);
    CloseHandle(h);
    if (!ok) return false;
    *device = info.dwVolumeSerialNumber;
    *file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

void* plat_LoadLibrary(const char* name) { return reinterpret_cast<void*>(LoadLibraryA(name)); }

void* plat_GetSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void plat_FreeLibrary(void* library) {
    // Null is accepted, so a failed load needs no special case. Pointers obtained through
    // plat_GetSymbol must not be used after this.
    if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

bool plat_GetLibraryFileVersion(void* library, unsigned version[4]) {
    // The version of the very file that was loaded.
    char path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(static_cast<HMODULE>(library), path, sizeof(path));
    if (n == 0 || n >= sizeof(path)) return false;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0) return false;
    std::vector<char> data(size);
    if (!GetFileVersionInfoA(path, 0, size, data.data())) return false;
    // VerQueryValueA points fixed into data instead of copying, so data has to live until the
    // numbers are read.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO))
        return false;
    // Each DWORD packs two parts, the higher one first: 0x00010002 gives 1 and 2. version is
    // written only on success.
    version[0] = HIWORD(fixed->dwFileVersionMS);
    version[1] = LOWORD(fixed->dwFileVersionMS);
    version[2] = HIWORD(fixed->dwFileVersionLS);
    version[3] = LOWORD(fixed->dwFileVersionLS);
    return true;
}

void plat_AddHiddenAttribute(const char* path) {
    const std::wstring wide = WidePath(path);
    const DWORD a = AttributesOf(wide);
    if (a != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(wide.c_str(), a | FILE_ATTRIBUTE_HIDDEN);
}

bool plat_GetCurrentDirectory(std::string* directory) {
    char buffer[1024];
    const DWORD n = GetCurrentDirectoryA(sizeof(buffer), buffer);
    // A result of sizeof(buffer) or more means that the path did not fit and the buffer holds
    // nothing usable; *directory is then left alone.
    if (n == 0 || n >= sizeof(buffer)) return false;
    *directory = buffer;
    return true;
}

bool plat_SetCurrentDirectory(const char* directory, PlatformError* error) {
    if (SetCurrentDirectoryA(directory)) return true;
    *error = SystemError();
    // The current directory stays below MAX_PATH even in the wide call; a
    // deeper one can still be made current by its short (8.3) name where the
    // volume keeps short names. Otherwise the first failure stands.
    const std::wstring wide = WidePath(directory);
    // Only a path that WidePath put into the long form goes on; for a shorter one the first
    // failure is final. Since *error is filled before this second try, it means something only
    // when false is returned.
    if (wide.compare(0, 4, L"\\\\?\\") != 0) return false;
    const DWORD need = GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (need == 0) return false;
    std::wstring shortName(need, L'\0');
    const DWORD n = GetShortPathNameW(wide.c_str(), &shortName[0], need);
    if (n == 0 || n >= need) return false;
    shortName.resize(n);
    // The prefix is taken off again: \\?\UNC\server\share becomes \\server\share by dropping 8
    // characters and adding two backslashes, and \\?\C:\a becomes C:\a by dropping 4.
    const std::wstring plain =
        shortName.compare(0, 8, L"\\\\?\\UNC\\") == 0 ? L"\\\\" + shortName.substr(8) : shortName.substr(4);
    // At most 258 characters pass, which leaves room for a closing backslash and the terminator
    // within the 260 of MAX_PATH.
    return plain.size() < MAX_PATH - 1 && SetCurrentDirectoryW(plain.c_str());
}
