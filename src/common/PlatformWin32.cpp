// The platform interface on Windows (32-bit console build).
#include "Platform.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common.h"

const char kPlatformZlibLoadMessage[] = "Failed to load zlib1.dll.\n";
const char* const kPlatformZlibNames[] = {"zlib1.dll"};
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

std::wstring Widen(const char* text) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, &w[0], n);
    w.resize(static_cast<size_t>(n - 1));
    return w;
}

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
    if (w.size() < kLongPathFrom || w.compare(0, 4, L"\\\\?\\") == 0) return w;
    const DWORD need = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (need == 0) return w;
    std::wstring full(need, L'\0');
    const DWORD n = GetFullPathNameW(w.c_str(), need, &full[0], nullptr);
    if (n == 0 || n >= need) return w;
    full.resize(n);
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
    return L"\\\\?\\" + full;
}
std::wstring WidePath(const std::string& path) { return WidePath(path.c_str()); }

// The system's wildcards on a long name: case ignored, and a pattern ending in
// ".*" also matches the name without that dot ("*.*" is every name).
bool LongNameMatches(const char* pattern, const char* name) {
    auto lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    const std::string p = lower(pattern);
    const std::string n = lower(name);
    if (wildcardmatch(p.c_str(), n.c_str())) return true;
    return p.size() >= 2 && p.compare(p.size() - 2, 2, ".*") == 0 &&
           wildcardmatch(p.substr(0, p.size() - 2).c_str(), n.c_str());
}

bool IsReparsePoint(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
}  // namespace

PlatformError plat_LastError() {
    PlatformError e;
    e.systemError = GetLastError();
    e.err = errno;
    return e;
}

PlatformError plat_Error(int err) {
    PlatformError e;
    e.systemError = GetLastError();
    e.err = err;
    return e;
}

std::string plat_ErrorFields(const PlatformError& error) {
    char text[256];
    std::snprintf(text, sizeof(text), "Win32Err=%u,errno=%d,msg=%s", static_cast<unsigned>(error.systemError),
                  error.err, std::strerror(error.err));
    return text;
}

PlatformLocalTime plat_LocalTime() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return PlatformLocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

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
    const DWORD a = GetFileAttributesW(WidePath(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return PlatformEntry::Missing;
    if (IsReparsePoint(a)) return PlatformEntry::Other;
    return (a & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PlatformEntry::Directory : PlatformEntry::Other;
}

bool plat_MakeDirectory(const char* path, PlatformError* error) {
    if (CreateDirectoryW(WidePath(path).c_str(), nullptr)) return true;
    *error = SystemError();
    return false;
}

bool plat_RenameFile(const char* from, const char* to, PlatformError* error) {
    if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    *error = SystemError();
    return false;
}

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
// Opens path for writing, created or truncated; a name that is a link or a
// file with more than one link is removed and made anew, so that nothing
// outside the output tree is written through it.
int OpenOutput(const std::string& name) {
    const std::wstring path = WidePath(name);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (IsReparsePoint(GetFileAttributesW(path.c_str()))) {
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
        BY_HANDLE_FILE_INFORMATION info;
        if (GetFileInformationByHandle(h, &info) && info.nNumberOfLinks > 1) {
            CloseHandle(h);
            if (!DeleteFileW(path.c_str())) {
                errno = ErrnoOf(GetLastError());
                return -1;
            }
            continue;
        }
        if (!SetEndOfFile(h)) {  // the new handle stands at offset 0
            const DWORD error = GetLastError();
            CloseHandle(h);
            SetLastError(error);
            errno = ErrnoOf(error);
            return -1;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            CloseHandle(h);
            errno = EMFILE;
            return -1;
        }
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
        if (sep == std::string::npos) return OpenOutput(path);
        // Directories below the output directory are never followed as links.
        const DWORD a = GetFileAttributesW(WidePath(path).c_str());
        if (a == INVALID_FILE_ATTRIBUTES || IsReparsePoint(a) || (a & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            errno = a == INVALID_FILE_ATTRIBUTES ? ENOENT : ENOTDIR;
            return -1;
        }
        rest.erase(0, sep + 1);
    }
}

int plat_OpenRead(const char* path) { return _wopen(WidePath(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT); }

std::FILE* plat_OpenStream(const char* path, const char* mode) {
    return _wfopen(WidePath(path).c_str(), Widen(mode).c_str());
}

bool plat_ReadAt(int fd, char* buffer, size_t size, uint64_t offset) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) return false;
    size_t done = 0;
    while (done < size) {
        OVERLAPPED at{};
        const uint64_t where = offset + done;
        at.Offset = static_cast<DWORD>(where);
        at.OffsetHigh = static_cast<DWORD>(where >> 32);
        const DWORD want = static_cast<DWORD>(size - done < 0x40000000u ? size - done : 0x40000000u);
        DWORD got = 0;
        if (!ReadFile(h, buffer + done, want, &got, &at) || got == 0) return false;
        done += got;
    }
    return true;
}

void plat_Close(int fd) {
    if (fd >= 0) _close(fd);
}

// SM dump files are read into buffers here.
const char* plat_MapFile(int, uint64_t, int*) { return nullptr; }
bool plat_UnmapFile(const char*, uint64_t, int) { return false; }

void plat_TruncateToZero(std::FILE* stream) {
    if (_chsize(_fileno(stream), 0) != 0) {
        // Nothing sensible to do: the next writes start at offset 0 regardless.
    }
}

std::string plat_AbsolutePath(const char* path) {
    if (path == nullptr || path[0] == '\0') return std::string();
    char full[MAX_PATH * 4];
    const DWORD n = GetFullPathNameA(path, sizeof(full), full, nullptr);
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
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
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
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO))
        return false;
    version[0] = HIWORD(fixed->dwFileVersionMS);
    version[1] = LOWORD(fixed->dwFileVersionMS);
    version[2] = HIWORD(fixed->dwFileVersionLS);
    version[3] = LOWORD(fixed->dwFileVersionLS);
    return true;
}

void plat_AddHiddenAttribute(const char* path) {
    const std::wstring wide = WidePath(path);
    const DWORD a = GetFileAttributesW(wide.c_str());
    if (a != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(wide.c_str(), a | FILE_ATTRIBUTE_HIDDEN);
}

bool plat_GetCurrentDirectory(std::string* directory) {
    char buffer[1024];
    const DWORD n = GetCurrentDirectoryA(sizeof(buffer), buffer);
    if (n == 0 || n >= sizeof(buffer)) return false;
    *directory = buffer;
    return true;
}

bool plat_SetCurrentDirectory(const char* directory, PlatformError* error) {
    if (SetCurrentDirectoryA(directory)) return true;
    *error = SystemError();
    return false;
}
