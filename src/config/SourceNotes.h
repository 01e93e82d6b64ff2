// The record of where each configuration file comes from, kept while the
// pass decides it and handed to the observer that asked for it as each file
// is written. Without an observer (nobody asked: CConversionObserver::
// WantsConfigSources) it keeps nothing and every call returns at once, so the
// pass notes unconditionally and a pass nobody watches keeps nothing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/ConfigSource.h"

class CConversionObserver;
class CByteSource;
class CTableImage;

class CSourceNotes {
public:
    // observer null: a record that keeps nothing.
    explicit CSourceNotes(CConversionObserver* observer = nullptr);

    // Whether anything is kept: a caller asks only before it collects pieces
    // that cost memory (an assembly's trace).
    bool IsKept() const { return m_observer != nullptr; }

    // Where rcft_allorgt word 0 stands in dkcsm00.dmp.
    void SetAllorgt(uint64_t at);

    // What the files that follow are cut from, until the next context.
    void TableContext(const char* table, const char* eyecatcher, int row, const CTableImage& image);
    // A region of a configuration dump image in an SM dump: its offset and,
    // for a two-copy table, the second copy's.
    void ImageContext(const char* table, const char* image, int row, const CByteSource& file, uint64_t first,
                      bool twoCopies, uint64_t second);
    void AssembledContext(const char* table);
    void AddSource(const char* table, const char* dumpFile, uint64_t at);
    void EndContext();

    // The index of a dump file among those noted (for SourcePiece::file; -1
    // when nothing is kept).
    int FileIndex(const char* fileName) const;
    // Pieces that name their dump files by a number of the caller's (an
    // assembly's sources: nameOf(number) is the file's name), renamed to the
    // indexes of the notes.
    template <class NameOf>
    void NameFiles(std::vector<SourcePiece>* pieces, NameOf nameOf) const {
        for (SourcePiece& p : *pieces) {
            if (p.file >= 0) p.file = FileIndex(nameOf(p.file));
            if (p.entryFile >= 0) p.entryFile = FileIndex(nameOf(p.entryFile));
        }
    }
    // A copy piece of length bytes from offset `from` of the source (an SM
    // dump file; bytes in memory name no file), present of them there.
    SourcePiece CopyPiece(uint64_t at, const CByteSource& source, uint64_t from, uint64_t length,
                          uint64_t present) const;

    // The pieces of the next file written (taken by Written).
    void SetPending(std::vector<SourcePiece> pieces) {
        if (IsKept()) m_pending = std::move(pieces);
    }
    // A file below dkc200/config was written (ok) or not: its record goes to
    // the observer. marker: an empty file that marks something, cut from nothing.
    void Written(const char* fileName, uint64_t bytes, bool ok, bool marker);

private:
    // Ends the context before and starts one; eyecatcher null and row -1 leave them as EndContext left them.
    void BeginContext(const char* kind, const char* table, const char* eyecatcher, int row);

    CConversionObserver* m_observer;
    mutable std::vector<std::string> m_files;  // every dump file noted, by index
    bool m_hasAllorgt = false;
    uint64_t m_allorgtAt = 0;
    bool m_inContext = false;
    int m_contextFile = -1;
    ConfigFileSource m_context;  // without name, size and pieces; source files by index into m_files
    std::vector<SourcePiece> m_pending;
};
