/*
 * Cuts one configuration dump image into output files and hands each to a sink. CutOffsetImage
 * finds the image, walks its rows and describes each region, or pair of copies, as an
 * OutputSources clipped to what the dump holds. WriteOffsetOutput asks GroupsOf for the file
 * groups of the layout and produces their files one by one. A file that is one wholly present
 * piece goes to the sink straight from the dump through DirectFile; others are built in memory by
 * AssembleFile. Both paths pick a copy through SourceOf, and the notes for a file are set pending
 * just before its sink call.
 */
#include "config/OffsetImage.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/common.h"
#include "config/OffsetTableChecks.h"
#include "config/OutputImage.h"
#include "config/SourceNotes.h"

namespace cnfdmp {

// The offset tables are checked as the build reads them; a fault names itself.
constexpr TableFault kRowsFault = CheckOffsetRows();
constexpr TableFault kCopiesFault = CheckTwoCopyRegions();
constexpr TableFault kOutputsFault = CheckOutputs();
static_assert(TableSoundAt<kRowsFault> && TableSoundAt<kCopiesFault> && TableSoundAt<kOutputsFault>,
              "the offset tables are inconsistent");

uint64_t PieceLength(const Piece& piece, uint64_t regionSize) {
    return piece.length == kWholeRegion ? regionSize : piece.length;
}

// The sum stops at the first End piece, or at the end of the array when all five slots are used,
// as in the opnpath group. Zero and fill pieces count too: rsgprt with 512 bytes read and 512 of
// padding gives 1024.
uint64_t FileSize(const FileGroup& group, uint64_t regionSize) {
    uint64_t size = 0;
    for (const Piece& p : group.pieces) {
        if (p.from == PieceFrom::End) break;
        size += PieceLength(p, regionSize);
    }
    return size;
}

// The order of the tests is the precedence: the layout's own list, then a block series with
// blocks, then the plain file. For example, rcft_mngpdvt has count 0 for QB310, so its series is
// passed over there. The last two results point into scratch, so the next call with the same
// scratch overwrites them.
FileGroupList GroupsOf(OffsetOut out, LayoutColumn layout, FileGroup* scratch) {
    const OffsetOutputInfo& info = OutputInfo(out);
    if (info.files[layout].count != 0) return info.files[layout];
    const size_t series = FindBlockSeries(out);
    if (series != kBlockSeriesCount && kBlockSeries[series].column[layout].count != 0) {
        *scratch = SeriesGroup(kBlockSeries[series], layout);
        return {scratch, 1};
    }
    if (info.plainFile != nullptr) {
        *scratch = FileGroup{{info.plainFile, FileNumber::None, ""}, 0, 1, {R(0, kWholeRegion)}};
        return {scratch, 1};
    }
    return kNoFiles;
}

namespace {

// The copy a piece of file `index` is read from.
const RegionRef& SourceOf(const Piece& piece, unsigned index, const OutputSources& sources) {
    // A second size of 0 marks a single region, so even a Chosen piece then reads the first copy.
    if (piece.from != PieceFrom::Chosen || sources.second.size == 0) return sources.first;
    // The bit moves with the file number: vtorldev starts at bit 9 with bitStride 1, so file 3
    // tests bit 12 of word 78.
    const SideMng side{piece.side.word, piece.side.bit + uint64_t{index} * piece.bitStride};
    return IsSideBitSet(*sources.words, side) ? sources.second : sources.first;
}

// Why SourceOf takes the copy it takes.
SourceChoice ChoiceOf(const Piece& piece, unsigned index, const OutputSources& sources) {
    SourceChoice why;
    if (piece.from != PieceFrom::Chosen || sources.second.size == 0) return why;
    const SideMng side{piece.side.word, piece.side.bit + uint64_t{index} * piece.bitStride};
    // Must come before words is indexed directly below; a side outside the words leaves the
    // default choice.
    if (side.word >= sources.words->size() || side.bit >= 32) return why;
    why.word = static_cast<uint32_t>(side.word);
    why.bit = static_cast<uint32_t>(side.bit);
    why.value = (*sources.words)[side.word];
    why.reason = IsSideBitSet(*sources.words, side) ? CopyReason::BitSet : CopyReason::BitClear;
    return why;
}

// The block a file of a group is, when the group has more than one.
int64_t BlockOf(const FileGroup& group, unsigned index) { return group.count > 1 ? int64_t{group.first} + index : -1; }

}  // namespace

const CByteSource* DirectFile(const FileGroup& group, unsigned index, const OutputSources& sources, uint64_t* at) {
    const Piece& p = group.pieces[0];
    if (p.from != PieceFrom::Region && p.from != PieceFrom::Chosen) return nullptr;
    // A second piece, even zero padding, means the file is not one contiguous run of the dump and
    // has to be assembled.
    if (group.pieces[1].from != PieceFrom::End) return nullptr;
    const RegionRef& src = SourceOf(p, index, sources);
    // File 3 of mngvds on QB320 starts at 16 + 3 * 159744 = 479248.
    const uint64_t offset = p.offset + uint64_t{index} * p.stride;
    const uint64_t length = PieceLength(p, src.size);
    // Comparing offset first keeps the subtraction from wrapping below zero. A file that is only
    // partly present is refused here, and AssembleFile then pads it.
    if (src.source == nullptr || offset > src.available || length > src.available - offset) return nullptr;
    *at = src.offset + offset;
    return src.source;
}

void AssembleFile(const FileGroup& group, unsigned index, const OutputSources& sources, COutputImage* out) {
    uint64_t at = 0;
    bool cutOff = false;
    for (const Piece& p : group.pieces) {
        if (p.from == PieceFrom::End) break;
        // The first copy's size serves for either copy, because CheckTwoCopyRegions requires both
        // to be equally large in every layout.
        const uint64_t length = PieceLength(p, sources.first.size);
        // Zero pieces match neither branch: the buffer is already zero, so they only advance the
        // position.
        if (p.from == PieceFrom::Fill) {
            out->FillRange(at, length, p.fill);
        } else if (p.from == PieceFrom::Region || p.from == PieceFrom::Chosen) {
            const RegionRef& src = SourceOf(p, index, sources);
            const uint64_t offset = p.offset + uint64_t{index} * p.stride;
            // The bytes that exist are kept; only the part past the buffer stays zero.
            const uint64_t present = offset >= src.available ? 0 : std::min(length, src.available - offset);
            if (out->IsNoting()) out->Decided(ChoiceOf(p, index, sources), BlockOf(group, index));
            // A null source comes with 0 available bytes, so this test also guards the
            // dereference.
            if (present != 0) out->CopyFrom(at, *src.source, src.offset + offset, present);
            if (present != length) {
                cutOff = true;
                out->NoteMissing(at + present, length - present);
            }
        }
        // Advances by the full length even when bytes are missing, so later pieces keep their
        // place in the file.
        at += length;
    }
    // Reported once per file, however many pieces were short.
    if (cutOff) out->ReportCutOff();
}

bool WriteOffsetOutput(OffsetOut out, LayoutColumn layout, const OutputSources& sources, const FileSink& sink) {
    FileGroup scratch{};
    const FileGroupList groups = GroupsOf(out, layout, &scratch);
    const char* tableName = OutputInfo(out).tableName;
    bool result = true;
    for (size_t g = 0; g < groups.count; ++g) {
        const FileGroup& group = groups.groups[g];
        const uint64_t size = FileSize(group, sources.first.size);
        for (unsigned i = 0; i < group.count; ++i) {
            char name[kFileNameMax];
            if (!FormatFileName(group.name, group.first + i, name, sizeof(name))) continue;  // checked: never
            uint64_t from = 0;
            if (const CByteSource* direct = DirectFile(group, i, sources, &from)) {
                SourcePiece piece = sources.notes->CopyPiece(0, *direct, from, size, size);
                piece.choice = ChoiceOf(group.pieces[0], i, sources);
                piece.copy = piece.choice.Copy();
                piece.block = BlockOf(group, i);
                sources.notes->SetPending({piece});
                result = sink(name, *direct, from, size);
                continue;
            }
            COutputImage file(size, tableName, name);
            // Attached before assembling, since AssembleFile asks IsNoting and records missing
            // bytes as it goes.
            file.NoteTo(sources.notes);
            AssembleFile(group, i, sources, &file);
            sources.notes->SetPending(file.TakePieces());
            const CMemorySource bytes(file.GetData(), file.GetSize());
            result = sink(name, bytes, 0, file.GetSize());
        }
    }
    return result;
}

namespace {

// Keeps the nominal size while clipping only the available part: a region of 100 bytes starting 60
// bytes before the end of the file gets available 60 and size 100. The first test keeps
// file.Size() - dataStart from wrapping.
RegionRef RegionAt(const CByteSource& file, uint64_t dataStart, uint64_t offset, uint64_t size) {
    if (dataStart > file.Size() || offset >= file.Size() - dataStart) return {nullptr, 0, 0, size};
    const uint64_t start = dataStart + offset;
    return {&file, start, std::min(size, file.Size() - start), size};
}

// The last row a short QB310 image reaches, from its size field; the image's
// last row when the size names no short layout.
size_t LastRowOf(unsigned image, LayoutColumn layout, const ImageRows& rows, const CByteSource& file,
                 uint64_t eyecatcherAt) {
    // Rows are numbered from 0 within an image, so this is the number of its END row.
    const size_t last = rows.end - 1 - rows.begin;
    uint32_t size = 0;
    if (image != kShortImage || !ReadsImageSize(layout) || !file.GetLongAt(eyecatcherAt + kImageSizeOffset, &size))
        return last;
    for (uint8_t row : kShortImageEndRows)
        if (kOffsetRows[rows.begin + row].offset[layout] == size) return row;
    return last;
}

}  // namespace

void CutOffsetImage(unsigned image, LayoutColumn layout, const CByteSource& file, const RcftAllorgtWords& words,
                    const FileSink& sink, CSourceNotes* notes) {
    if (image < 1 || image > kImageCount) return;
    CSourceNotes none;  // keeps nothing
    // Lets the code below, and everything given these sources, use notes without a null test; none
    // outlives all of those calls.
    if (notes == nullptr) notes = &none;
    const char* eyecatcher = kImageEyecatcher[image - 1];
    uint64_t at = 0;
    if (!file.Search(eyecatcher, 0, file.Size(), &at)) return;
    const uint64_t dataStart = at + kImageDataOffset;
    const ImageRows rows = RowsOfImage(image);
    const size_t lastRow = LastRowOf(image, layout, rows, file, at);

    // Leaves out the END row, which only closes the region before it, so row i + 1 is still in the
    // same image.
    for (size_t i = rows.begin; i + 1 < rows.end; ++i) {
        const OffsetRow& row = kOffsetRows[i];
        const RegionUse& use = row.use;
        // Second copies are not visited on their own; they are read along with the row of their
        // first copy.
        if (use.kind != RegionKind::Single && use.kind != RegionKind::FirstCopy) continue;
        // The row where the region ends, or where the second copy ends for a two-copy table. With
        // lastRow 27, a single region at row 26 ends at 27 and is kept, while one at row 27 ends
        // at 28 and is skipped.
        const size_t endRow = use.kind == RegionKind::FirstCopy ? use.secondCopyRow + 1u : row.row + 1u;
        if (endRow > lastRow) continue;
        const uint64_t start = row.offset[layout];
        const uint64_t end = kOffsetRows[i + 1].offset[layout];
        // Covers layouts without images and a layout whose boundaries stop before the image's last
        // row.
        if (start == kNoBoundary || end == kNoBoundary) continue;

        OutputSources sources{RegionAt(file, dataStart, start, end - start), {nullptr, 0, 0, 0}, &words, notes};
        bool present = sources.first.available != 0;
        uint64_t second = 0;
        if (use.kind == RegionKind::FirstCopy) {
            // This boundary exists whenever the first copy has both of its own, since the
            // compile-time check demands equal region sizes.
            second = kOffsetRows[rows.begin + use.secondCopyRow].offset[layout];
            sources.second = RegionAt(file, dataStart, second, end - start);
            present = present || sources.second.available != 0;
        }
        FileGroup scratch{};
        // The warning is limited to outputs that would have written files in this layout; the
        // others are skipped silently below.
        if (!present && GroupsOf(use.out, layout, &scratch).count != 0) {
            // Nothing of the table is in the file: no file of zeros is made up for it.
            com_OutputTrace(
                "!!! Warning !!! The table lies past the end of the dump file; it is skipped.(table=%s,image=%s)",
                OutputInfo(use.out).tableName, eyecatcher);
            continue;
        }
        if (!present) continue;
        const bool twoCopies = use.kind == RegionKind::FirstCopy;
        notes->ImageContext(OutputInfo(use.out).tableName, eyecatcher, static_cast<int>(row.row), file,
                            dataStart + start, twoCopies, dataStart + second);
        WriteOffsetOutput(use.out, layout, sources, sink);
        // The second output reads the same sources, but the context is set again because it
        // carries the table name.
        if (use.then != OffsetOut::None) {
            notes->ImageContext(OutputInfo(use.then).tableName, eyecatcher, static_cast<int>(row.row), file,
                                dataStart + start, twoCopies, dataStart + second);
            WriteOffsetOutput(use.then, layout, sources, sink);
        }
    }
}

}  // namespace cnfdmp
