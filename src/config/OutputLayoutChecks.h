// Internal consistency of the output records of the eyecatcher tables,
// checked at compile time (static_assert through TableCheck in ConfOutputs.h,
// which names the fault, row, column and size). RecordProblem returns null or
// the first fault of one record.
#pragma once

#include "config/ConfigTable.h"
#include "config/OutputLayout.h"
#include "config/TableCheck.h"

namespace layout_checks {

inline constexpr char kConfOutputsTable[] = "kConfOutputs";
inline constexpr char kABlockReachesPastTheEndOfItsFile[] = "a block reaches past the end of its file";
inline constexpr char kABlockIsNotInPlace[] = "a block is not in place";
inline constexpr char kNoFileName[] = "no file name";
inline constexpr char kASideMngRunOutsideTheWords[] = "a SideMng run outside the words";
inline constexpr char kAPairOutsideTheWords[] = "a pair outside the words";
inline constexpr char kAFirstCopyTableReadsBits[] = "a first-copy table reads bits";
inline constexpr char kMoreBlocksThanFiles[] = "more blocks than files";
inline constexpr char kNotOneSideMngRowPerFile[] = "not one SideMng row per file";
inline constexpr char kNoBlock[] = "no block";
inline constexpr char kABlockOverItsNumber[] = "a block over its number";
inline constexpr char kALeadFileShorterThanItsData[] = "a lead file shorter than its data";
inline constexpr char kNotOneSideMngRowPerBlock[] = "not one SideMng row per block";
inline constexpr char kClearedBytesPastTheEndOfTheFile[] = "cleared bytes past the end of the file";
inline constexpr char kTheFixedPieceReachesPastTheEndOfTheFile[] = "the fixed piece reaches past the end of the file";
inline constexpr char kTheFixedPieceSPairOutsideTheWords[] = "the fixed piece's pair outside the words";

constexpr bool NamesABit(uint64_t word, uint64_t bit) { return word < kRcftAllorgtWords && bit < 32; }

// Block k of the piece (k < blocks) lands inside [0, size); in place, at the
// same offset in the output as in the data.
constexpr const char* PieceProblem(const BlockPiece& p, uint64_t size, uint32_t blocks, bool inPlace) {
    if (p.length == 0) return nullptr;
    const uint64_t last = inPlace && blocks > 0 ? (blocks - 1) * p.stride : 0;
    if (p.output + last + p.length > size) return kABlockReachesPastTheEndOfItsFile;
    if (inPlace && p.output != p.source) return kABlockIsNotInPlace;
    return nullptr;
}

constexpr const char* RecordProblem(const OutputLayout& l) {
    if (l.walk == Walk::Nothing) return nullptr;
    if (l.name.prefix == nullptr) return kNoFileName;
    for (size_t i = 0; i < l.side.count; ++i) {
        const SideRun& r = l.side.runs[i];
        if (!NamesABit(r.word, r.lastBit) || r.firstBit > r.lastBit) return kASideMngRunOutsideTheWords;
    }
    if (!NamesABit(l.pair.word, l.pair.bit)) return kAPairOutsideTheWords;
    if (l.copy == CopyRule::FirstCopy && l.side.count != 0) return kAFirstCopyTableReadsBits;
    const char* p = nullptr;
    switch (l.walk) {
        case Walk::FilePerBlock:
            if (l.blocks > l.files) return kMoreBlocksThanFiles;
            if (l.copy == CopyRule::PerBlock && l.side.Rows() != l.files) return kNotOneSideMngRowPerFile;
            if (l.pieces[0].length == 0) return kNoBlock;
            for (const BlockPiece& piece : l.pieces) {
                if ((p = PieceProblem(piece, l.size, l.blocks, false)) != nullptr) return p;
                if (l.blockNumberHead && piece.length != 0 && piece.output < 4) return kABlockOverItsNumber;
            }
            if ((p = PieceProblem(l.record0, l.size, 1, false)) != nullptr) return p;
            if (l.lead.name.prefix != nullptr && l.lead.length > l.lead.size) return kALeadFileShorterThanItsData;
            break;
        case Walk::BlocksInPlace:
            if (l.side.Rows() != l.blocks) return kNotOneSideMngRowPerBlock;
            for (const BlockPiece& piece : l.pieces) {
                if ((p = PieceProblem(piece, l.size, l.blocks, true)) != nullptr) return p;
            }
            if (l.clearLength > l.size) return kClearedBytesPastTheEndOfTheFile;
            if (l.fixed.output + l.fixed.length > l.size) return kTheFixedPieceReachesPastTheEndOfTheFile;
            if (l.fixed.length != 0 && !NamesABit(l.fixed.pair.word, l.fixed.pair.bit))
                return kTheFixedPieceSPairOutsideTheWords;
            break;
        default: break;
    }
    return nullptr;
}

// The first fault of any record of any row and column: the row is the
// ConfTable row, the value the record's size. (A row without records fails
// the build too: reading through a null pointer is no constant.)
constexpr TableFault ConfOutputsProblem(const OutputRecords* const (&outputs)[kConfTableRows]) {
    for (size_t row = 0; row < kConfTableRows; ++row) {
        for (size_t c = 0; c < kLayoutColumnCount; ++c) {
            const OutputLayout& l = (*outputs[row])[static_cast<LayoutColumn>(c)];
            const char* p = RecordProblem(l);
            if (p != nullptr) return {p, kConfOutputsTable, row, c, l.size};
        }
    }
    return kTableSound;
}

}  // namespace layout_checks
