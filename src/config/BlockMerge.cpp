#include "BlockMerge.h"

#include <cstring>

namespace {

// length bytes from offset `from` of the copy to dst; bytes the copy does not
// hold become zero. False when the piece was cut.
bool CopyPiece(char* dst, const CopySpan& src, uint64_t from, uint64_t length) {
    uint64_t have = 0;
    if (src.data != nullptr && from < src.size) have = src.size - from < length ? src.size - from : length;
    if (have != 0) std::memcpy(dst, src.data + from, static_cast<size_t>(have));
    if (have < length) std::memset(dst + have, 0, static_cast<size_t>(length - have));
    return have == length;
}

const CopySpan& SourceOf(const SideMng& side, const RcftAllorgtWords& words, const CopySpan& first,
                         const CopySpan* second) {
    return second != nullptr && IsSideBitSet(words, side) ? *second : first;
}

bool FitsIn(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

}  // namespace

bool MergeBlocks(const BlockMap& map, const RcftAllorgtWords& words, const CopySpan& first, const CopySpan* second,
                 char* out) {
    if (second == nullptr) return CopyPiece(out, first, 0, map.size);

    std::memset(out, 0xFF, map.size);
    bool whole = true;
    if (map.size >= kResourcePrefixSize) whole = CopyPiece(out, first, 0, kResourcePrefixSize);
    for (size_t i = 0; i < map.count; ++i) {
        const MergeBlock& b = map.blocks[i];
        if (!FitsIn(b.offset, b.length, map.size)) {
            whole = false;
            continue;
        }
        whole &= CopyPiece(out + b.offset, SourceOf(b.side, words, first, second), b.offset, b.length);
    }
    return whole;
}

bool PlaceBlocks(const PlacedBlock* blocks, size_t count, const RcftAllorgtWords& words, const CopySpan& first,
                 const CopySpan* second, char* const* files, const uint64_t* fileSizes, size_t fileCount) {
    bool whole = true;
    for (size_t i = 0; i < count; ++i) {
        const PlacedBlock& b = blocks[i];
        if (b.file >= fileCount || !FitsIn(b.fileOffset, b.length, fileSizes[b.file])) {
            whole = false;
            continue;
        }
        whole &= CopyPiece(files[b.file] + b.fileOffset, SourceOf(b.side, words, first, second), b.offset, b.length);
    }
    return whole;
}
