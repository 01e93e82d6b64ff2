// Rebuilding a resource table from its two stored copies, block by block.
// The walkers here only move bytes: the caller locates the copies, owns the
// output images and writes the files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/SideSelect.h"

class COutputImage;

// One block of a resource table: where it stands in the table data (offsets
// count from the first data byte, offset 24 of the table image) and the
// rcft_allorgt bit that names its copy.
struct MergeBlock {
    uint32_t offset;
    uint32_t length;
    SideMng side;
};

// The blocks of one table for one extractor class, in order, and the number
// of bytes the merged file has.
struct BlockMap {
    const MergeBlock* blocks;
    size_t count;
    uint32_t size;
};

// A block that moves to another place: one of several output files, at its
// own offset there.
struct PlacedBlock {
    uint32_t offset;
    uint32_t length;
    SideMng side;
    uint32_t file;
    uint32_t fileOffset;
};

constexpr size_t kMaxPlacedFiles = 4;

// The blocks of a table spread over several files, and the size of each file.
struct BlockPlacement {
    const PlacedBlock* blocks;
    size_t count;
    uint32_t fileCount;
    uint32_t fileSizes[kMaxPlacedFiles];
};

// Names no rcft_allorgt bit, so the block always comes from the first copy.
constexpr SideMng kFirstCopyOnly = {kRcftAllorgtWords, 0};

// The table prefix: data bytes that belong to no block and always come from
// the first copy.
constexpr uint32_t kResourcePrefixSize = 16;

// Fills out (map.size bytes). With a second copy: the prefix from the first
// copy, every block from the copy its bit names, every other byte 0xFF.
// Without one: the first map.size data bytes of the first copy. Of a block
// that reaches past the file buffer only the bytes that exist are copied, the
// rest of it is zero (out reports it).
void MergeBlocks(const BlockMap& map, const RcftAllorgtWords& words, const CTableImage& image, COutputImage* out);

// Copies every block from the copy its bit names (the first copy when there is
// no second) to its place in files[block.file]; the rest of the files keeps
// what the caller put there. A block cut by the end of the file buffer is
// zero behind the bytes that exist.
void PlaceBlocks(const BlockPlacement& placement, const RcftAllorgtWords& words, const CTableImage& image,
                 COutputImage* files);
