// Archiver adapter: packs files into gzip-compressed tar archives.
//
// The interface is the same on every platform; only CompressFiles knows how
// the packing is done (here with libarchive, linked at build time, so the
// library is always "loaded").
#pragma once

#include <memory>

class CExtLib_tar {
public:
    static std::unique_ptr<CExtLib_tar> Create();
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
    // A file (not a directory) whose member name the filter refuses is left out.
    using MemberFilter = bool (*)(const char* member);
    bool CompressFiles(const char* archive, const char* fileList, const char* baseDirectory,
                       MemberFilter filter = nullptr);

private:
    CExtLib_tar() = default;
};
