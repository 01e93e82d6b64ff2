// Archiver adapter: packs files into gzip-compressed tar archives.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CExtLib_tar {
public:
    static std::unique_ptr<CExtLib_tar> Create();
    bool LibraryLoad();
    void LibraryFree();
    bool IsLibraryLoad() const;
    const char* GetVersion() const;
    // Packs into the archive the files that the space-separated list names.
    // Names and patterns are relative to baseDirectory, and so are the member
    // names; the process's current directory is not changed.
    bool CompressFiles(const char* archive, const char* fileList, const char* baseDirectory);

private:
    CExtLib_tar() = default;
};
