#include "config/BlockMerge.h"

#include "config/OutputImage.h"

namespace {

// A piece of the table data laid over bytes that may already hold something:
// what the file buffer lacks must read zero, not the bytes underneath.
void LayIn(COutputImage* out, uint64_t at, const CTableImage& image, const CopyPick& pick, int64_t block,
           uint64_t offset, uint64_t length) {
    const uint64_t copy = pick.offset;
    out->Decided(pick.why, block);
    const uint64_t size = out->GetSize();
    if (at <= size && length <= size - at) out->Clear(at, length);
    // CopyFrom reports a piece that does not fit the output and copies nothing of
    // it.
    out->CopyFrom(at, image, copy + kTableImageDataOffset + offset, length);
}

}  // namespace

void MergeBlocks(const BlockMap& map, const RcftAllorgtWords& words, const CTableImage& image, COutputImage* out) {
    // Without a second copy nothing is chosen: the first copy's bytes, whatever the bits say.
    const CopyPick first{0, SourceChoice()};
    if (!image.HasSecondCopy()) {
        LayIn(out, 0, image, first, -1, 0, map.size);
        return;
    }
    out->Fill(0xFF);
    LayIn(out, 0, image, first, -1, 0, kResourcePrefixSize);
    for (size_t i = 0; i < map.count; ++i) {
        const MergeBlock& b = map.blocks[i];
        LayIn(out, b.offset, image, image.Choose(words, b.side), static_cast<int64_t>(i), b.offset, b.length);
    }
}

void PlaceBlocks(const BlockPlacement& placement, const RcftAllorgtWords& words, const CTableImage& image,
                 COutputImage* files) {
    for (size_t i = 0; i < placement.count; ++i) {
        const PlacedBlock& b = placement.blocks[i];
        if (b.file >= placement.fileCount || b.file >= kMaxPlacedFiles) continue;
        LayIn(&files[b.file], b.fileOffset, image, image.Choose(words, b.side), static_cast<int64_t>(i), b.offset,
              b.length);
    }
}
