/*
 * Collects what each configuration file was cut from and hands the finished record to the
 * observer. A context call describes the table or image, AddSource and SetPending add to it, and
 * Written merges both into one record. The context serves further files until it is replaced or
 * ended, while pending pieces serve a single Written call. Dump files are numbered across all
 * records in m_files and renumbered for each record.
 */
#include "config/SourceNotes.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "common/ByteSource.h"
#include "common/ConversionReport.h"
#include "common/TreeNames.h"
#include "common/common.h"
#include "config/SideSelect.h"

namespace {

const char* BaseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

}  // namespace

CSourceNotes::CSourceNotes(CConversionObserver* observer) : m_observer(observer) {}

// Looks the base name up and adds it when it is new, which is why m_files is mutable. Paths that
// differ only in their directory share one index.
int CSourceNotes::FileIndex(const char* fileName) const {
    if (!IsKept()) return -1;
    const char* name = BaseName(fileName);
    for (size_t i = 0; i < m_files.size(); ++i)
        if (m_files[i] == name) return static_cast<int>(i);
    m_files.emplace_back(name);
    return static_cast<int>(m_files.size() - 1);
}

void CSourceNotes::SetAllorgt(uint64_t at) {
    if (!IsKept()) return;
    m_hasAllorgt = true;
    m_allorgtAt = at;
}

SourcePiece CSourceNotes::CopyPiece(uint64_t at, const CByteSource& source, uint64_t from, uint64_t length,
                                    uint64_t present) const {
    SourcePiece p;
    p.kind = SourcePiece::Kind::Copy;
    p.at = at;
    p.length = length;
    p.present = present;
    if (!source.Name().empty()) {
        p.file = FileIndex(source.Name().c_str());
        p.from = from;
    }
    return p;
}

void CSourceNotes::TableContext(const char* table, const char* eyecatcher, int row, const CTableImage& image) {
    if (!IsKept()) return;
    BeginContext("table", table, eyecatcher, row);
    if (!image.GetSource().Name().empty()) {
        m_contextFile = FileIndex(image.GetSource().Name().c_str());
        m_context.hasFirst = true;
        m_context.first = image.GetAt();
    }
    m_context.searched = image.WasSearched();
    m_context.hasSecond = image.HasSecondCopy();
    // The image counts its second copy from the first one, so first is added to get a position in
    // the file: first 0x1000 and offset 0x400 give 0x1400.
    m_context.second = m_context.first + image.GetSecondCopyOffset();
}

void CSourceNotes::ImageContext(const char* table, const char* image, int row, const CByteSource& file, uint64_t first,
                                bool twoCopies, uint64_t second) {
    if (!IsKept()) return;
    BeginContext("image", table, image, row);
    if (!file.Name().empty()) m_contextFile = FileIndex(file.Name().c_str());
    m_context.hasFirst = true;
    m_context.first = first;
    m_context.searched = twoCopies;
    m_context.hasSecond = twoCopies;
    m_context.second = twoCopies ? second : 0;
}

void CSourceNotes::AssembledContext(const char* table) {
    if (IsKept()) BeginContext("assembled", table, nullptr, -1);
}

void CSourceNotes::BeginContext(const char* kind, const char* table, const char* eyecatcher, int row) {
    // Starting from an emptied context keeps the sources and copy offsets of the table before out
    // of this one.
    EndContext();
    m_inContext = true;
    m_context.kind = kind;
    m_context.table = table;
    if (eyecatcher != nullptr) m_context.eyecatcher = eyecatcher;
    if (row >= 0) m_context.row = row;
}

void CSourceNotes::AddSource(const char* table, const char* dumpFile, uint64_t at) {
    if (!IsKept()) return;
    const int file = FileIndex(dumpFile);
    // After AssembledContext no file is set, so the first source added becomes the context's file
    // and Written lists it first.
    if (m_contextFile < 0) m_contextFile = file;
    m_context.sources.push_back(SourceTable{table, file, at});
}

void CSourceNotes::EndContext() {
    m_inContext = false;
    m_contextFile = -1;
    m_context = ConfigFileSource();
}

void CSourceNotes::Written(const char* fileName, uint64_t bytes, bool ok, bool marker) {
    if (!IsKept()) return;
    ConfigFileSource s;
    if (!marker && m_inContext) s = m_context;
    s.name = std::string(KELVO_TREE_CONFIG KELVO_SEP) + fileName;
    s.kind = marker ? "marker" : m_inContext ? m_context.kind : "assembled";
    s.bytes = bytes;
    s.written = ok;
    if (!marker) s.pieces = std::move(m_pending);
    // A moved-from vector has no guaranteed content, hence the clear. A marker takes no pieces but
    // drops them here too.
    m_pending.clear();

    // The record's own list of dump files: the one that holds the table first.
    std::vector<int> local;
    // Maps an index of m_files to its place in local, adding it on first use; a negative index
    // stays -1. With the context file at 3 and a source at 1, they become 0 and 1.
    auto localIndex = [&local](int global) {
        if (global < 0) return -1;
        const auto it = std::find(local.begin(), local.end(), global);
        if (it != local.end()) return static_cast<int>(it - local.begin());
        local.push_back(global);
        return static_cast<int>(local.size() - 1);
    };
    if (!marker && m_inContext) localIndex(m_contextFile);
    for (SourceTable& t : s.sources) t.file = localIndex(t.file);
    bool namesBit = false;
    for (SourcePiece& p : s.pieces) {
        p.file = localIndex(p.file);
        p.entryFile = localIndex(p.entryFile);
        namesBit = namesBit || p.choice.NamesBit();
    }
    for (int global : local) s.dumpFiles.push_back(m_files[static_cast<size_t>(global)]);
    // The position of the words is marked as known only when at least one piece was chosen by a
    // bit.
    s.hasAllorgt = namesBit && m_hasAllorgt;
    s.allorgtAt = m_allorgtAt;
    m_observer->OnConfigSource(s);
}
