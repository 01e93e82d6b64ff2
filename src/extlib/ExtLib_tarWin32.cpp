// Archiver adapter of the Windows build: tar32.dll, loaded at run time and
// driven with a command line. The names it packs are relative to the current
// directory, which CCompressDump makes the output directory.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "../common/Platform.h"
#include "../common/common.h"
#include "ExtLib_tar.h"

namespace {
// The archiver's entry point: window handle, command line, output text
// buffer and its size; 0 for success.
using TarFn = int(WINAPI*)(HWND, LPCSTR, LPSTR, DWORD);

constexpr size_t kCommandSize = 2048;
constexpr DWORD kOutputSize = 2047;

std::string& LibraryName() {
    static std::string name = kPlatformArchiverName;
    return name;
}
}  // namespace

void CExtLib_tar::UseLibrary(const char* name) { LibraryName() = name != nullptr ? name : kPlatformArchiverName; }

std::unique_ptr<CExtLib_tar> CExtLib_tar::Create() { return std::unique_ptr<CExtLib_tar>(new CExtLib_tar()); }

CExtLib_tar::~CExtLib_tar() { LibraryFree(); }

bool CExtLib_tar::LibraryLoad() {
    LibraryFree();
    m_handle = plat_LoadLibrary(LibraryName().c_str());
    if (m_handle == nullptr) return false;
    m_tar = plat_GetSymbol(m_handle, "Tar");
    if (m_tar == nullptr) {
        com_ReportFailure(RC_TAR_FUNC, FailConsole::Message, 0, nullptr);
        LibraryFree();
        return false;
    }
    return true;
}

void CExtLib_tar::LibraryFree() {
    plat_FreeLibrary(m_handle);
    m_handle = nullptr;
    m_tar = nullptr;
}

bool CExtLib_tar::IsLibraryLoad() const { return m_handle != nullptr; }

const char* CExtLib_tar::GetVersion() const { return m_version; }

bool CExtLib_tar::CompressFiles(const char* archive, const char* fileList, const char*, MemberFilter) {
    char command[kCommandSize] = {};
    char output[kCommandSize] = {};
    std::snprintf(m_version, sizeof(m_version), "---");
    unsigned v[4];
    if (m_handle != nullptr && plat_GetLibraryFileVersion(m_handle, v))
        std::snprintf(m_version, sizeof(m_version), "%u.%u.%u.%u", v[0], v[1], v[2], v[3]);

    // Archivers of the 0.x line know only the old single-word options.
    const bool oldSyntax = std::strncmp(m_version, "0.", 2) == 0;
    const int length =
        std::snprintf(command, sizeof(command),
                      oldSyntax ? "--display-dialog=0 cvfZ \"%s\" %s" : "--display-dialog=0 -c -z \"%s\" %s",
                      archive != nullptr ? archive : "", fileList != nullptr ? fileList : "");
    // A cut command line would name another archive or fewer files.
    if (length < 0 || static_cast<size_t>(length) >= sizeof(command)) {
        com_Fail(RC_ILLEGAL_OPTION, "!!! Error !!! The archive name is too long.(file=%s)",
                 archive != nullptr ? archive : "");
        return false;
    }
    com_OutputTrace("tar32.dll API Start. Option=%s", command);
    const int ret = m_tar != nullptr ? reinterpret_cast<TarFn>(m_tar)(nullptr, command, output, kOutputSize) : -1;
    com_OutputTrace("tar32.dll API End. ret=%d", ret);
    if (ret != 0) {
        output[kOutputSize] = '\0';
        const size_t n = std::strlen(output);
        if (n > 0 && output[n - 1] == '\n') output[n - 1] = '\0';
        com_DisplayMessage("!!! compress Error !!! ret=%d(msg=%s)\n", ret, output);
        com_OutputTrace("!!! compress Error !!! ret=%d(msg=%s)", ret, output);
    }
    // An archiver error is logged only; the conversion goes on.
    return true;
}
