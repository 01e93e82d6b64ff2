// Internal consistency of the offset tables and the output layouts, checked
// at compile time (static_assert through TableCheck in OffsetImage.cpp, which
// names the fault, row, layout column and value). Each check returns
// kTableSound or the first fault.
#pragma once

#include "config/OffsetTableLayout.h"
#include "config/TableCheck.h"

namespace cnfdmp {

inline constexpr char kOffsetRowsTable[] = "kOffsetRows";
inline constexpr char kOffsetOutputsTable[] = "kOffsetOutputs";
inline constexpr char kBlockSeriesTable[] = "kBlockSeries";

inline constexpr char kAnImageHasNoRows[] = "an image has no rows";
inline constexpr char kTheRowsOfAnImageAreNotTogether[] = "the rows of an image are not together";
inline constexpr char kRowsAreNotNumberedInOrder[] = "rows are not numbered in order";
inline constexpr char kENDIsNotTheLastRow[] = "END is not the last row";
inline constexpr char kALayoutWithoutImagesHasABoundary[] = "a layout without images has a boundary";
inline constexpr char kRow0IsNotZero[] = "row 0 is not zero";
inline constexpr char kABoundaryFollowsAMissingOne[] = "a boundary follows a missing one";
inline constexpr char kOffsetsDoNotAscend[] = "offsets do not ascend";
inline constexpr char kASecondCopyWithoutItsFirst[] = "a second copy without its first";
inline constexpr char kASecondCopyRowOutsideTheImage[] = "a second copy row outside the image";
inline constexpr char kAFirstCopyNamesTheWrongRow[] = "a first copy names the wrong row";
inline constexpr char kTwoCopiesDifferInSize[] = "two copies differ in size";
inline constexpr char kAGroupWithoutFiles[] = "a group without files";
inline constexpr char kAGroupWithoutPieces[] = "a group without pieces";
inline constexpr char kASideBitPastBit31[] = "a side bit past bit 31";
inline constexpr char kAnOutputReadsPastItsRegion[] = "an output reads past its region";
inline constexpr char kABlockSeriesReadsPastItsRegion[] = "a block series reads past its region";
inline constexpr char kASeriesColumnWithoutAPlainFile[] = "a series column without a plain file";

// Rows numbered 0.. per image, row 0 zero (or missing in a layout without
// images), ascending per layout, one END per image, a missing boundary
// followed only by missing ones. The row of a fault is its index in kOffsetRows.
constexpr TableFault CheckOffsetRows() {
    for (unsigned image = 1; image <= kImageCount; ++image) {
        const ImageRows rows = RowsOfImage(image);
        if (rows.begin == kOffsetRowCount) return {kAnImageHasNoRows, kOffsetRowsTable, rows.begin, 0, image};
        for (size_t i = rows.begin; i < rows.end; ++i) {
            const OffsetRow& r = kOffsetRows[i];
            if (r.image != image) return {kTheRowsOfAnImageAreNotTogether, kOffsetRowsTable, i, 0, r.image};
            if (r.row != i - rows.begin) return {kRowsAreNotNumberedInOrder, kOffsetRowsTable, i, 0, r.row};
            const bool last = i + 1 == rows.end;
            if ((r.use.kind == RegionKind::End) != last) return {kENDIsNotTheLastRow, kOffsetRowsTable, i, 0, r.row};
            for (size_t l = 0; l < kLayoutColumnCount; ++l) {
                const uint64_t at = r.offset[l];
                if (kOffsetRows[rows.begin].offset[l] == kNoBoundary) {
                    // A layout without images has no boundary at all.
                    if (at != kNoBoundary) return {kALayoutWithoutImagesHasABoundary, kOffsetRowsTable, i, l, at};
                    continue;
                }
                if (i == rows.begin && at != 0) return {kRow0IsNotZero, kOffsetRowsTable, i, l, at};
                if (i == rows.begin) continue;
                const uint64_t prev = kOffsetRows[i - 1].offset[l];
                if (at == kNoBoundary) continue;
                if (prev == kNoBoundary) return {kABoundaryFollowsAMissingOne, kOffsetRowsTable, i, l, at};
                if (at <= prev) return {kOffsetsDoNotAscend, kOffsetRowsTable, i, l, at};
            }
        }
    }
    return kTableSound;
}

constexpr uint64_t RegionSize(size_t index, LayoutColumn layout) {
    const uint64_t a = kOffsetRows[index].offset[layout];
    const uint64_t b = kOffsetRows[index + 1].offset[layout];
    return (a == kNoBoundary || b == kNoBoundary) ? 0 : b - a;
}

// Every two-copy table: its second copy row in the same image, marked as the
// second copy of the same table, with a region of the same size in every layout.
constexpr TableFault CheckTwoCopyRegions() {
    for (size_t i = 0; i < kOffsetRowCount; ++i) {
        const OffsetRow& r = kOffsetRows[i];
        if (r.use.kind == RegionKind::SecondCopy) {
            bool named = false;
            for (size_t j = 0; j < kOffsetRowCount; ++j) {
                const OffsetRow& f = kOffsetRows[j];
                if (f.image == r.image && f.use.kind == RegionKind::FirstCopy && f.use.secondCopyRow == r.row)
                    named = true;
            }
            if (!named) return {kASecondCopyWithoutItsFirst, kOffsetRowsTable, i, 0, r.row};
        }
        if (r.use.kind != RegionKind::FirstCopy) continue;
        const size_t second = i - r.row + r.use.secondCopyRow;
        if (r.use.secondCopyRow <= r.row || second + 1 >= kOffsetRowCount || kOffsetRows[second].image != r.image)
            return {kASecondCopyRowOutsideTheImage, kOffsetRowsTable, i, 0, r.use.secondCopyRow};
        const OffsetRow& s = kOffsetRows[second];
        if (s.use.kind != RegionKind::SecondCopy || s.use.out != r.use.out)
            return {kAFirstCopyNamesTheWrongRow, kOffsetRowsTable, i, 0, r.use.secondCopyRow};
        for (size_t l = 0; l < kLayoutColumnCount; ++l) {
            const auto layout = static_cast<LayoutColumn>(l);
            if (RegionSize(i, layout) != RegionSize(second, layout))
                return {kTwoCopiesDifferInSize, kOffsetRowsTable, i, l, RegionSize(second, layout)};
        }
    }
    return kTableSound;
}

// The furthest region byte a group reads, plus one.
constexpr uint64_t GroupReadEnd(const FileGroup& g, uint64_t regionSize) {
    uint64_t end = 0;
    for (const Piece& p : g.pieces) {
        if (p.from != PieceFrom::Region && p.from != PieceFrom::Chosen) continue;
        const uint64_t length = p.length == kWholeRegion ? regionSize : p.length;
        const uint64_t e = p.offset + (g.count == 0 ? 0 : (g.count - 1) * p.stride) + length;
        if (e > end) end = e;
    }
    return end;
}

// The files of one output in one layout, read from a region of regionSize
// bytes. The row of a fault is the output's index in kOffsetOutputs (or
// kBlockSeries); the value, how far it reads.
constexpr TableFault CheckOutputFits(OffsetOut out, LayoutColumn layout, uint64_t regionSize) {
    const size_t index = static_cast<size_t>(out);
    const OffsetOutputInfo& info = kOffsetOutputs[index];
    const FileGroupList own = info.files[layout];
    for (size_t g = 0; g < own.count; ++g) {
        const FileGroup& group = own.groups[g];
        if (group.count == 0) return {kAGroupWithoutFiles, kOffsetOutputsTable, index, layout, g};
        if (group.pieces[0].from == PieceFrom::End)
            return {kAGroupWithoutPieces, kOffsetOutputsTable, index, layout, g};
        for (const Piece& p : group.pieces) {
            const uint64_t lastBit = p.side.bit + (group.count - 1) * p.bitStride;
            if (p.from == PieceFrom::Chosen && lastBit > 31)
                return {kASideBitPastBit31, kOffsetOutputsTable, index, layout, lastBit};
        }
        const uint64_t end = GroupReadEnd(group, regionSize);
        if (end > regionSize) return {kAnOutputReadsPastItsRegion, kOffsetOutputsTable, index, layout, end};
    }
    if (own.count != 0) return kTableSound;
    const size_t series = FindBlockSeries(out);
    if (series != kBlockSeriesCount && kBlockSeries[series].column[layout].count != 0) {
        const uint64_t end = GroupReadEnd(SeriesGroup(kBlockSeries[series], layout), regionSize);
        if (end > regionSize) return {kABlockSeriesReadsPastItsRegion, kBlockSeriesTable, series, layout, end};
    }
    return kTableSound;
}

// Every region read by its outputs lies within
// the region in every layout that has it; every block series has blocks or a
// plain file in every layout with images.
constexpr TableFault CheckOutputs() {
    for (size_t i = 0; i < kBlockSeriesCount; ++i) {
        const BlockSeriesInfo& s = kBlockSeries[i];
        const OffsetOutputInfo& info = kOffsetOutputs[static_cast<size_t>(s.out)];
        for (size_t l = 0; l < kLayoutColumnCount; ++l) {
            const auto layout = static_cast<LayoutColumn>(l);
            const bool hasImages = kOffsetRows[0].offset[layout] != kNoBoundary;
            if (hasImages && s.column[layout].count == 0 && info.plainFile == nullptr)
                return {kASeriesColumnWithoutAPlainFile, kBlockSeriesTable, i, l, 0};
        }
    }
    for (size_t i = 0; i + 1 < kOffsetRowCount; ++i) {
        const OffsetRow& r = kOffsetRows[i];
        if (r.use.kind != RegionKind::Single && r.use.kind != RegionKind::FirstCopy) continue;
        for (size_t l = 0; l < kLayoutColumnCount; ++l) {
            const auto layout = static_cast<LayoutColumn>(l);
            const uint64_t size = RegionSize(i, layout);
            if (size == 0) continue;
            TableFault fault = CheckOutputFits(r.use.out, layout, size);
            if (IsSound(fault) && r.use.then != OffsetOut::None) fault = CheckOutputFits(r.use.then, layout, size);
            if (!IsSound(fault)) return fault;
        }
    }
    return kTableSound;
}

}  // namespace cnfdmp
