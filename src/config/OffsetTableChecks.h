// Internal consistency of the offset tables and the output layouts, checked
// at compile time (static_assert in OffsetImage.cpp) and by the tests, which
// print the fault. Each check returns null or a description of the first fault.
#pragma once

#include "OffsetTableLayout.h"

namespace cnfdmp {

// Rows numbered 0.. per image, row 0 zero (or missing in a layout without images), ascending per layout, one END per
// image, a missing boundary followed only by missing ones.
constexpr const char* CheckOffsetRows() {
    for (unsigned image = 1; image <= kImageCount; ++image) {
        const ImageRows rows = RowsOfImage(image);
        if (rows.begin == kOffsetRowCount) return "an image has no rows";
        for (size_t i = rows.begin; i < rows.end; ++i) {
            const OffsetRow& r = kOffsetRows[i];
            if (r.image != image) return "the rows of an image are not together";
            if (r.row != i - rows.begin) return "rows are not numbered in order";
            const bool last = i + 1 == rows.end;
            if ((r.use.kind == RegionKind::End) != last) return "END is not the last row";
            for (size_t l = 0; l < kLayoutColumnCount; ++l) {
                if (kOffsetRows[rows.begin].offset[l] == kNoBoundary) {
                    // A layout without images has no boundary at all.
                    if (r.offset[l] != kNoBoundary) return "a layout without images has a boundary";
                    continue;
                }
                if (i == rows.begin && r.offset[l] != 0) return "row 0 is not zero";
                if (i == rows.begin) continue;
                const uint64_t prev = kOffsetRows[i - 1].offset[l];
                if (r.offset[l] == kNoBoundary) continue;
                if (prev == kNoBoundary) return "a boundary follows a missing one";
                if (r.offset[l] <= prev) return "offsets do not ascend";
            }
        }
    }
    return nullptr;
}

constexpr uint64_t RegionSize(size_t index, LayoutColumn layout) {
    const uint64_t a = kOffsetRows[index].offset[layout];
    const uint64_t b = kOffsetRows[index + 1].offset[layout];
    return (a == kNoBoundary || b == kNoBoundary) ? 0 : b - a;
}

// Every two-copy table: its second copy row in the same image, marked as the
// second copy of the same table, with a region of the same size in every layout.
constexpr const char* CheckTwoCopyRegions() {
    for (size_t i = 0; i < kOffsetRowCount; ++i) {
        const OffsetRow& r = kOffsetRows[i];
        if (r.use.kind == RegionKind::SecondCopy) {
            bool named = false;
            for (size_t j = 0; j < kOffsetRowCount; ++j) {
                const OffsetRow& f = kOffsetRows[j];
                if (f.image == r.image && f.use.kind == RegionKind::FirstCopy && f.use.secondCopyRow == r.row)
                    named = true;
            }
            if (!named) return "a second copy without its first";
        }
        if (r.use.kind != RegionKind::FirstCopy) continue;
        const size_t second = i - r.row + r.use.secondCopyRow;
        if (r.use.secondCopyRow <= r.row || second + 1 >= kOffsetRowCount || kOffsetRows[second].image != r.image)
            return "a second copy row outside the image";
        const OffsetRow& s = kOffsetRows[second];
        if (s.use.kind != RegionKind::SecondCopy || s.use.out != r.use.out) return "a first copy names the wrong row";
        for (size_t l = 0; l < kLayoutColumnCount; ++l) {
            const auto layout = static_cast<LayoutColumn>(l);
            if (RegionSize(i, layout) != RegionSize(second, layout)) return "two copies differ in size";
        }
    }
    return nullptr;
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

constexpr const char* CheckOutputFits(OffsetOut out, LayoutColumn layout, uint64_t regionSize) {
    const OffsetOutputInfo& info = kOffsetOutputs[static_cast<size_t>(out)];
    const FileGroupList own = info.files[layout];
    for (size_t g = 0; g < own.count; ++g) {
        const FileGroup& group = own.groups[g];
        if (group.count == 0) return "a group without files";
        if (group.pieces[0].from == PieceFrom::End) return "a group without pieces";
        for (const Piece& p : group.pieces)
            if (p.from == PieceFrom::Chosen && p.side.bit + (group.count - 1) * p.bitStride > 31)
                return "a side bit past bit 31";
        if (GroupReadEnd(group, regionSize) > regionSize) return "an output reads past its region";
    }
    if (own.count != 0) return nullptr;
    const size_t series = FindBlockSeries(out);
    if (series != kBlockSeriesCount && kBlockSeries[series].column[layout].count != 0) {
        if (GroupReadEnd(SeriesGroup(kBlockSeries[series], layout), regionSize) > regionSize)
            return "a block series reads past its region";
        return nullptr;
    }
    return nullptr;
}

// Outputs listed in enum order; every region read by its outputs lies within
// the region in every layout that has it; every region output writes files
// in some layout unless it is the table that produces none.
constexpr const char* CheckOutputs() {
    for (size_t i = 0; i < kOffsetOutCount; ++i)
        if (static_cast<size_t>(kOffsetOutputs[i].out) != i) return "outputs out of enum order";
    for (const BlockSeriesInfo& s : kBlockSeries) {
        const OffsetOutputInfo& info = kOffsetOutputs[static_cast<size_t>(s.out)];
        for (size_t l = 0; l < kLayoutColumnCount; ++l) {
            const auto layout = static_cast<LayoutColumn>(l);
            const bool hasImages = kOffsetRows[0].offset[layout] != kNoBoundary;
            if (hasImages && s.column[layout].count == 0 && info.plainFile == nullptr)
                return "a series column without a plain file";
        }
    }
    for (size_t i = 0; i + 1 < kOffsetRowCount; ++i) {
        const OffsetRow& r = kOffsetRows[i];
        if (r.use.kind != RegionKind::Single && r.use.kind != RegionKind::FirstCopy) continue;
        for (size_t l = 0; l < kLayoutColumnCount; ++l) {
            const auto layout = static_cast<LayoutColumn>(l);
            const uint64_t size = RegionSize(i, layout);
            if (size == 0) continue;
            const char* fault = CheckOutputFits(r.use.out, layout, size);
            if (fault == nullptr && r.use.then != OffsetOut::None) fault = CheckOutputFits(r.use.then, layout, size);
            if (fault != nullptr) return fault;
        }
    }
    return nullptr;
}

}  // namespace cnfdmp
