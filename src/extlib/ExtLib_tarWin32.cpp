// Archiver adapter of the Windows build: tar32.dll, loaded at run time and
// driven with a command line. The names it packs are relative to the current
// directory, which CCompressDump makes the output directory.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>
#include <windows.h>

#include "common/Platform.h"
#include "common/common.h"
#include "extlib/ExtLib_tar.h"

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

// What the archiver packs for one word of a file list (it matches wildcards
// with the system's search, short 8.3 names included, and packs a directory
// with everything below it), and which of those files may go in: those whose
// long name matches and that the filter takes.
struct WordFiles {
    std::vector<std::string> packed;
    std::vector<std::string> wanted;
};

bool IsDirectory(const std::string& path) { return plat_EntryType(path.c_str()) == PlatformEntry::Directory; }

void AddTree(const std::string& path, CExtLib_tar::MemberFilter filter, WordFiles* files);

void AddMatches(const std::string& pattern, bool nameMatters, CExtLib_tar::MemberFilter filter, WordFiles* files) {
    const size_t sep = pattern.find_last_of('\\');
    const std::string dir = sep == std::string::npos ? std::string() : pattern.substr(0, sep);
    const std::string prefix = sep == std::string::npos ? std::string() : dir + KELVO_SEP;
    std::set<std::string> longMatches;
    if (nameMatters) {
        std::vector<std::string> names;
        plat_ListDirectory(dir.empty() ? "." : dir.c_str(), pattern.c_str() + prefix.size(), &names);
        longMatches.insert(names.begin(), names.end());
    }
    WIN32_FIND_DATAA found;
    const HANDLE h = FindFirstFileA(pattern.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = prefix + name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            if (!nameMatters || longMatches.count(name) != 0) {
                AddTree(path, filter, files);
            } else {
                WordFiles ignored;
                AddTree(path, nullptr, &ignored);
                files->packed.insert(files->packed.end(), ignored.packed.begin(), ignored.packed.end());
            }
            continue;
        }
        files->packed.push_back(path);
        if ((!nameMatters || longMatches.count(name) != 0) && (filter == nullptr || filter(path.c_str())))
            files->wanted.push_back(path);
    } while (FindNextFileA(h, &found));
    FindClose(h);
}

void AddTree(const std::string& path, CExtLib_tar::MemberFilter filter, WordFiles* files) {
    AddMatches(path + KELVO_SEP "*", false, filter, files);
}

WordFiles FilesOfWord(const std::string& word, CExtLib_tar::MemberFilter filter) {
    WordFiles files;
    if (word.find_first_of("*?") != std::string::npos) {
        AddMatches(word, true, filter, &files);
    } else if (IsDirectory(word)) {
        AddTree(word, filter, &files);
    } else if (plat_EntryType(word.c_str()) != PlatformEntry::Missing) {
        files.packed.push_back(word);
        if (filter == nullptr || filter(word.c_str())) files.wanted.push_back(word);
    }
    return files;
}

// The file list with the files the filter refuses (an earlier run's, or a
// name only a short name matches) left out: a word that would pack such a
// file is replaced by the names of the files of it that may go in. *stale
// gets the files left out.
std::string ListWithoutStaleFiles(const char* fileList, CExtLib_tar::MemberFilter filter,
                                  std::vector<std::string>* stale) {
    std::string list;
    const std::string all = fileList != nullptr ? fileList : "";
    size_t at = 0;
    while (at < all.size()) {
        const size_t end = std::min(all.find(' ', at), all.size());
        const std::string word = all.substr(at, end - at);
        at = end + 1;
        if (word.empty()) continue;
        const WordFiles files = FilesOfWord(word, filter);
        std::vector<std::string> names = {word};
        if (files.packed != files.wanted) {
            names = files.wanted;
            const std::set<std::string> wanted(files.wanted.begin(), files.wanted.end());
            for (const std::string& f : files.packed)
                if (wanted.count(f) == 0) stale->push_back(f);
        }
        for (const std::string& name : names) list += (list.empty() ? "" : " ") + name;
    }
    return list;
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
        com_Fail(Failure(RC_TAR_FUNC), nullptr);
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

bool CExtLib_tar::CompressFiles(const char* archive, const char* fileList, const char*, MemberFilter filter) {
    char command[kCommandSize] = {};
    char output[kCommandSize] = {};
    std::snprintf(m_version, sizeof(m_version), "---");
    unsigned v[4];
    if (m_handle != nullptr && plat_GetLibraryFileVersion(m_handle, v))
        std::snprintf(m_version, sizeof(m_version), "%u.%u.%u.%u", v[0], v[1], v[2], v[3]);

    // Archivers of the 0.x line know only the old single-word options.
    const bool oldSyntax = std::strncmp(m_version, "0.", 2) == 0;
    const char* name = archive != nullptr ? archive : "";
    auto fill = [&](const char* list) {
        const int n = std::snprintf(
            command, sizeof(command),
            oldSyntax ? "--display-dialog=0 cvfZ \"%s\" %s" : "--display-dialog=0 -c -z \"%s\" %s", name, list);
        return n >= 0 && static_cast<size_t>(n) < sizeof(command);
    };
    // The archiver takes only names and wildcards: files this conversion did
    // not write are kept out by naming the others one by one, while that fits
    // the command line.
    std::vector<std::string> stale;
    const std::string narrowed = filter != nullptr ? ListWithoutStaleFiles(fileList, filter, &stale) : std::string();
    if (stale.empty() || !fill(narrowed.c_str())) {
        // A cut command line would name another archive or fewer files.
        if (!fill(fileList != nullptr ? fileList : "")) {
            com_Fail(Failure(RC_ILLEGAL_OPTION), "!!! Error !!! The archive name is too long.(file=%s)", name);
            return false;
        }
        // Too many files to name: the archive gets them, and says so.
        for (const std::string& f : stale)
            com_OutputTrace(
                "!!! Warning !!! A file this conversion did not write goes into the archive.(archive=%s,file=%s)", name,
                f.c_str());
        if (!stale.empty())
            com_DisplayMessage("%u files this conversion did not write go into %s (see the execution log).\n",
                               static_cast<unsigned>(stale.size()), name);
    }
    com_OutputTrace("tar32.dll API Start. Option=%s", command);
    const int ret = m_tar != nullptr ? reinterpret_cast<TarFn>(m_tar)(nullptr, command, output, kOutputSize) : -1;
    com_OutputTrace("tar32.dll API End. ret=%d", ret);
    if (ret != 0) {
        output[kOutputSize] = '\0';
        const size_t n = std::strlen(output);
        if (n > 0 && output[n - 1] == '\n') output[n - 1] = '\0';
        com_DisplayFailure("!!! compress Error !!! ret=%d(msg=%s)\n", ret, output);
        com_OutputTrace("!!! compress Error !!! ret=%d(msg=%s)", ret, output);
    }
    // An archiver error is logged only; the conversion goes on.
    return true;
}
