// Archiver adapter: packs files into gzip-compressed tar archives.
//
// The interface is the same on every platform; only the implementation knows
// how the packing is done: on Linux with libarchive, linked at build time, so
// the library is always "loaded" (ExtLib_tar.cpp); on Windows through the
// archiver library tar32.dll, loaded at run time and driven with a command
// line (ExtLib_tarWin32.cpp).
#pragma once

#include <memory>

class CExtLib_tar {
public:
    static std::unique_ptr<CExtLib_tar> Create();
    ~CExtLib_tar();
    CExtLib_tar(const CExtLib_tar&) = delete;
    CExtLib_tar& operator=(const CExtLib_tar&) = delete;
    // Test seam: adapters created from now on load this library file instead
    // of the system's archiver (null: the archiver again). No effect where
    // packing needs no library.
    static void UseLibrary(const char* name);
    bool LibraryLoad();
    void LibraryFree();
    bool IsLibraryLoad() const;
    // The archiver's version text; may be null when it is not known.
    const char* GetVersion() const;

    // Packs into the archive the files that the space-separated list names.
    // Names are relative to baseDirectory and so are the member names; only
    // the last component of a name may hold wildcards ('*', '?'); a directory
    // is packed with everything below it; a name that matches nothing is
    // skipped. A relative archive name is relative to baseDirectory as well.
    // Members are sorted byte-wise and carry fixed times, owners and modes so
    // that the same files always give the same archive bytes. The archive
    // itself is never packed into itself. The process's current directory is
    // not changed.
    // On failure the return code is set, the error is logged, any partly
    // written archive is removed and false is returned.
    // Windows: the names (and the archive) are relative to the current
    // directory. A word of the list that would pack a file the filter refuses
    // (or one only its short name matches) is replaced by the names of its
    // files that may go in; when those do not fit the archiver's command
    // line, the list goes as it stands and each such file is named in a
    // warning line. An archiver error is logged and true is returned; a
    // command line too long for the archiver's buffer is refused (code 12, false).
    // A file (not a directory) whose member name the filter refuses is left out.
    using MemberFilter = bool (*)(const char* member);
    bool CompressFiles(const char* archive, const char* fileList, const char* baseDirectory,
                       MemberFilter filter = nullptr);

private:
    CExtLib_tar() = default;
    // The loaded archiver library and its entry point (Windows).
    void* m_handle = nullptr;
    void* m_tar = nullptr;
    char m_version[32] = "---";
};
