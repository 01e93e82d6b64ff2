// Where the scan of an SM dump file too large to be held whole must start.
// The file is shown piece by piece (com_ReadDump); the dispatch then gets the
// file from that offset on, and dispatches the same hits, with the same
// bytes behind each, as over the whole file: a hit only ever reads forward
// from itself, and every hit before that offset finds no row, or a done one,
// and so does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../common/common.h"

class CScanStart : public CDumpPieceReader {
public:
    // texts: the scan texts; doneFlags: one per ConfTable row, set for a row
    // already written (kept by the caller; read as each piece is shown).
    CScanStart(const char* const* texts, size_t count, const uint32_t* doneFlags, unsigned threads);

    uint64_t NeededFrom(const DumpPiece& piece) override;

private:
    // The first four bytes of each scan text: every hit of a text begins with them.
    std::vector<std::string> m_heads;
    std::vector<const char*> m_headTexts;
    const uint32_t* m_done;
    unsigned m_threads;
    // "ENVM" words right before the piece being looked at.
    uint64_t m_envmWords = 0;
};
