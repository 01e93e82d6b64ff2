#include "ScanStart.h"

#include <algorithm>
#include <cstring>

#include "../common/EyecatchScan.h"
#include "ConfigTable.h"

namespace {

// The first piece of "ENVMON  ", the one scan text longer than four bytes.
constexpr char kEnvm[4] = {'E', 'N', 'V', 'M'};

bool IsEnvm(const char* at) { return std::memcmp(at, kEnvm, sizeof(kEnvm)) == 0; }

}  // namespace

CScanStart::CScanStart(const char* const* texts, size_t count, const uint32_t* doneFlags, unsigned threads)
    : m_done(doneFlags), m_threads(threads) {
    for (size_t t = 0; t < count; ++t) m_heads.emplace_back(texts[t], std::min<size_t>(4, std::strlen(texts[t])));
    for (const std::string& h : m_heads) m_headTexts.push_back(h.c_str());
}

uint64_t CScanStart::NeededFrom(const DumpPiece& piece) {
    CEyecatchScan scan(m_headTexts.data(), m_headTexts.size());
    scan.Scan(piece.data, piece.readable, m_threads);
    // The first offset of this piece where a text's head begins the
    // eyecatcher of an open row (the overlap holds the 12 bytes compared).
    uint64_t first = piece.length;
    for (size_t t = 0; t < m_headTexts.size(); ++t) {
        uint64_t start = 0;
        uint64_t hit = 0;
        while (start < first && scan.Next(t, start, &hit) && hit < first) {
            const int row = FindConfRow(kConfTable, piece.data + hit, piece.readable - hit);
            if (row >= 0 && m_done[row] == 0) {
                first = hit;
                break;
            }
            start = hit + 4;
        }
    }
    if (first == piece.length) {
        // Nothing here: count the "ENVM" words the piece ends with.
        uint64_t at = piece.length & ~uint64_t{3};
        uint64_t run = 0;
        while (at >= 4 && IsEnvm(piece.data + at - 4)) {
            at -= 4;
            ++run;
        }
        m_envmWords = at == 0 ? m_envmWords + run : run;
        return kDumpPieceNeedsMore;
    }
    // The search for "ENVMON  " abandons a partial match behind "ENVM" and
    // probes again 8 bytes on, so it skips an offset only right behind an
    // "ENVM" word. From before such a run its probes are those of the search
    // from the file's start.
    uint64_t at = first;
    while (at >= 4 && IsEnvm(piece.data + at - 4)) at -= 4;
    if (at != 0) return piece.offset + at;
    return piece.offset - std::min(piece.offset, 4 * m_envmWords);
}
