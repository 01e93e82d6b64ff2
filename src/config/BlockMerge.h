// Rebuilding a resource table from its two stored copies, block by block.
// The functions here only move bytes between spans: the caller locates the
// copies, owns the output buffers and writes the files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SideSelect.h"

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

// Names no rcft_allorgt bit, so the block always comes from the first copy.
constexpr SideMng kFirstCopyOnly = {kRcftAllorgtWords, 0};

// The data of one copy of a table, as far as the file buffer holds it.
struct CopySpan {
    const char* data;
    uint64_t size;
};

// The table prefix: data bytes that belong to no block and always come from
// the first copy.
constexpr uint32_t kResourcePrefixSize = 16;

// Fills out (map.size bytes). With a second copy: the prefix from the first
// copy, every block from the copy its bit names, every other byte 0xFF.
// Without one: the first map.size data bytes of the first copy. A piece that
// reaches past its copy keeps the bytes that exist and is zero behind them.
// Returns false when that happened.
bool MergeBlocks(const BlockMap& map, const RcftAllorgtWords& words, const CopySpan& first, const CopySpan* second,
                 char* out);

// Copies every block from the copy its bit names (the first copy when there is
// no second) to its place in files[block.file]; the rest of the files is left
// as the caller filled it. A piece that reaches past its copy is zero behind
// the bytes that exist; a block that does not fit its file is not copied.
// Returns false when either happened.
bool PlaceBlocks(const PlacedBlock* blocks, size_t count, const RcftAllorgtWords& words, const CopySpan& first,
                 const CopySpan* second, char* const* files, const uint64_t* fileSizes, size_t fileCount);
