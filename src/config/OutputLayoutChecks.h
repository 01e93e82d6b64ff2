// Internal consistency of the output records of the eyecatcher tables,
// checked at compile time (static_assert in ConfOutputs.h) and by the tests,
// which name the record. Each check returns null or the first fault.
#pragma once

#include "ConfigTable.h"
#include "OutputLayout.h"

namespace layout_checks {

constexpr bool NamesABit(uint64_t word, uint64_t bit) { return word < kRcftAllorgtWords && bit < 32; }

// Block k of the piece (k < blocks) lands inside [0, size); in place, at the
// same offset in the output as in the data.
constexpr const char* PieceProblem(const BlockPiece& p, uint64_t size, uint32_t blocks, bool inPlace) {
    if (p.length == 0) return nullptr;
    const uint64_t last = inPlace && blocks > 0 ? (blocks - 1) * p.stride : 0;
    if (p.output + last + p.length > size) return "a block reaches past the end of its file";
    if (inPlace && p.output != p.source) return "a block is not in place";
    return nullptr;
}

constexpr const char* RecordProblem(const OutputLayout& l) {
    if (l.walk == Walk::Nothing) return nullptr;
    if (l.name.prefix == nullptr) return "no file name";
    for (size_t i = 0; i < l.side.count; ++i) {
        const SideRun& r = l.side.runs[i];
        if (!NamesABit(r.word, r.lastBit) || r.firstBit > r.lastBit) return "a SideMng run outside the words";
    }
    if (!NamesABit(l.pair.word, l.pair.bit)) return "a pair outside the words";
    if (l.copy == CopyRule::FirstCopy && l.side.count != 0) return "a first-copy table reads bits";
    const char* p = nullptr;
    switch (l.walk) {
        case Walk::FilePerBlock:
            if (l.blocks > l.files) return "more blocks than files";
            if (l.copy == CopyRule::PerBlock && l.side.Rows() != l.files) return "not one SideMng row per file";
            if (l.pieces[0].length == 0) return "no block";
            for (const BlockPiece& piece : l.pieces) {
                if ((p = PieceProblem(piece, l.size, l.blocks, false)) != nullptr) return p;
                if (l.blockNumberHead && piece.length != 0 && piece.output < 4) return "a block over its number";
            }
            if ((p = PieceProblem(l.record0, l.size, 1, false)) != nullptr) return p;
            if (l.lead.name.prefix != nullptr && l.lead.length > l.lead.size)
                return "a lead file shorter than its data";
            break;
        case Walk::BlocksInPlace:
            if (l.side.Rows() != l.blocks) return "not one SideMng row per block";
            for (const BlockPiece& piece : l.pieces) {
                if ((p = PieceProblem(piece, l.size, l.blocks, true)) != nullptr) return p;
            }
            if (l.clearLength > l.size) return "cleared bytes past the end of the file";
            if (l.fixed.output + l.fixed.length > l.size) return "the fixed piece reaches past the end of the file";
            if (l.fixed.length != 0 && !NamesABit(l.fixed.pair.word, l.fixed.pair.bit))
                return "the fixed piece's pair outside the words";
            break;
        default: break;
    }
    return nullptr;
}

// The first fault of any record of any row and column. (A row without
// records fails the build too: reading through a null pointer is no constant.)
constexpr const char* ConfOutputsProblem(const OutputRecords* const (&outputs)[kConfTableRows]) {
    for (const OutputRecords* records : outputs) {
        for (size_t c = 0; c < kLayoutColumnCount; ++c) {
            const char* p = RecordProblem((*records)[static_cast<LayoutColumn>(c)]);
            if (p != nullptr) return p;
        }
    }
    return nullptr;
}

}  // namespace layout_checks
