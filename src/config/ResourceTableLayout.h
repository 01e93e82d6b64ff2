// Block maps of the three resource tables that are rebuilt from their two
// copies (rcft_phrest, rcft_eqrest, rcft_abrest), with one column per
// extractor class that writes them, and the maps derived from them at compile
// time. TERN5 writes none of these tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "config/BlockMerge.h"
#include "config/OutputLayout.h"

// Offset / length of a block in one class's layout.
struct BlockSpan {
    uint32_t offset;
    uint32_t length;
};

// One row of a block-map table: `count` equal blocks one after the other,
// block k selected by bit firstBit + k of `word`; the cells give the first
// block per class (TERN5, which writes none of these tables, has none).
struct BlockMapRow {
    uint64_t word;
    uint64_t firstBit;
    uint32_t count;
    ByClass<BlockSpan> at;
};

// ---- rcft_phrest -> rescnd.dat -----------------------------------------------------

constexpr size_t kPhrestBlocks = 14;

// clang-format off
inline constexpr BlockMapRow kPhrestRows[] = {
    // word bit n  the first block (offset, length) per class
    {0,     0, 1, {.QB310 = {16, 144},     .QB320 = {16, 144},      .QB320_MMEM = {16, 32},       .QB320_SMEM = {16, 32},      .TERN5 = {}, .Veskar4C = {16, 144}}},
    {0,     1, 1, {.QB310 = {160, 64},     .QB320 = {160, 64},      .QB320_MMEM = {48, 16},       .QB320_SMEM = {48, 16},      .TERN5 = {}, .Veskar4C = {160, 64}}},
    {0,     3, 1, {.QB310 = {224, 64},     .QB320 = {224, 64},      .QB320_MMEM = {64, 64},       .QB320_SMEM = {64, 64},      .TERN5 = {}, .Veskar4C = {224, 64}}},
    {0,    26, 1, {.QB310 = {288, 16},     .QB320 = {288, 16},      .QB320_MMEM = {128, 16},      .QB320_SMEM = {128, 16},     .TERN5 = {}, .Veskar4C = {288, 16}}},
    {0,     2, 1, {.QB310 = {304, 16},     .QB320 = {304, 16},      .QB320_MMEM = {144, 16},      .QB320_SMEM = {144, 16},     .TERN5 = {}, .Veskar4C = {304, 16}}},
    {0,     4, 1, {.QB310 = {320, 16},     .QB320 = {320, 16},      .QB320_MMEM = {160, 16},      .QB320_SMEM = {160, 16},     .TERN5 = {}, .Veskar4C = {320, 16}}},
    {0,    15, 1, {.QB310 = {336, 80},     .QB320 = {336, 112},     .QB320_MMEM = {176, 64},      .QB320_SMEM = {176, 64},     .TERN5 = {}, .Veskar4C = {336, 112}}},
    {0,     5, 1, {.QB310 = {416, 32},     .QB320 = {448, 32},      .QB320_MMEM = {240, 32},      .QB320_SMEM = {240, 32},     .TERN5 = {}, .Veskar4C = {448, 32}}},
    {0,     6, 1, {.QB310 = {448, 64},     .QB320 = {480, 64},      .QB320_MMEM = {272, 64},      .QB320_SMEM = {272, 64},     .TERN5 = {}, .Veskar4C = {480, 80}}},
    {0,     8, 1, {.QB310 = {512, 3072},   .QB320 = {544, 12288},   .QB320_MMEM = {336, 12288},   .QB320_SMEM = {336, 3072},   .TERN5 = {}, .Veskar4C = {560, 12288}}},
    {0,     9, 1, {.QB310 = {3584, 3072},  .QB320 = {12832, 12288}, .QB320_MMEM = {12624, 12288}, .QB320_SMEM = {3408, 3072},  .TERN5 = {}, .Veskar4C = {12848, 12288}}},
    {0,    10, 1, {.QB310 = {6656, 3072},  .QB320 = {25120, 12288}, .QB320_MMEM = {24912, 12288}, .QB320_SMEM = {6480, 3072},  .TERN5 = {}, .Veskar4C = {25136, 12288}}},
    {0,    11, 1, {.QB310 = {9728, 3072},  .QB320 = {37408, 12288}, .QB320_MMEM = {37200, 12288}, .QB320_SMEM = {9552, 3072},  .TERN5 = {}, .Veskar4C = {37424, 12288}}},
    {0,     7, 1, {.QB310 = {12816, 640},  .QB320 = {49712, 640},   .QB320_MMEM = {49504, 80},    .QB320_SMEM = {12640, 48},   .TERN5 = {}, .Veskar4C = {49728, 640}}},
};
inline constexpr ByClass<uint32_t> kPhrestSize = {.QB310 = 13648,  .QB320 = 50544,  .QB320_MMEM = 49776,  .QB320_SMEM = 12880, .TERN5 = 0,     .Veskar4C = 50560};
// clang-format on

// ---- rcft_eqrest -> reseqp.dat -----------------------------------------------------

constexpr size_t kEqrestBlocks = 28;

// clang-format off
inline constexpr BlockMapRow kEqrestRows[] = {
    // word bit  n  the first block (offset, length) per class
    {2,    13,  1, {.QB310 = {16, 208},     .QB320 = {16, 208},      .QB320_MMEM = {16, 48},       .QB320_SMEM = {16, 48},      .TERN5 = {}, .Veskar4C = {16, 208}}},
    {2,    15,  1, {.QB310 = {224, 80},     .QB320 = {224, 80},      .QB320_MMEM = {64, 80},       .QB320_SMEM = {64, 80},      .TERN5 = {}, .Veskar4C = {224, 80}}},
    {2,    20,  1, {.QB310 = {304, 16},     .QB320 = {304, 16},      .QB320_MMEM = {144, 16},      .QB320_SMEM = {144, 16},     .TERN5 = {}, .Veskar4C = {304, 16}}},
    {2,    15,  1, {.QB310 = {320, 32},     .QB320 = {320, 32},      .QB320_MMEM = {160, 32},      .QB320_SMEM = {160, 32},     .TERN5 = {}, .Veskar4C = {320, 32}}},
    {2,    22,  1, {.QB310 = {352, 80},     .QB320 = {352, 112},     .QB320_MMEM = {192, 64},      .QB320_SMEM = {192, 64},     .TERN5 = {}, .Veskar4C = {352, 112}}},
    {2,    14,  1, {.QB310 = {432, 64},     .QB320 = {464, 64},      .QB320_MMEM = {256, 64},      .QB320_SMEM = {256, 64},     .TERN5 = {}, .Veskar4C = {464, 64}}},
    {2,    16,  1, {.QB310 = {496, 3072},   .QB320 = {528, 12288},   .QB320_MMEM = {320, 12288},   .QB320_SMEM = {320, 3072},   .TERN5 = {}, .Veskar4C = {528, 12288}}},
    {2,    17,  1, {.QB310 = {3568, 3072},  .QB320 = {12816, 12288}, .QB320_MMEM = {12608, 12288}, .QB320_SMEM = {3392, 3072},  .TERN5 = {}, .Veskar4C = {12816, 12288}}},
    {2,    18,  1, {.QB310 = {6640, 3072},  .QB320 = {25104, 12288}, .QB320_MMEM = {24896, 12288}, .QB320_SMEM = {6464, 3072},  .TERN5 = {}, .Veskar4C = {25104, 12288}}},
    {2,    19,  1, {.QB310 = {9712, 3072},  .QB320 = {37392, 12288}, .QB320_MMEM = {37184, 12288}, .QB320_SMEM = {9536, 3072},  .TERN5 = {}, .Veskar4C = {37392, 12288}}},
    {2,    12,  1, {.QB310 = {12800, 4},    .QB320 = {49696, 4},     .QB320_MMEM = {49488, 4},     .QB320_SMEM = {12624, 4},    .TERN5 = {}, .Veskar4C = {49696, 4}}},
    {2,     8,  1, {.QB310 = {12816, 1024}, .QB320 = {49712, 4096},  .QB320_MMEM = {49504, 4096},  .QB320_SMEM = {12640, 4096}, .TERN5 = {}, .Veskar4C = {49712, 4096}}},
    {2,     9,  1, {.QB310 = {13840, 1024}, .QB320 = {53808, 4096},  .QB320_MMEM = {53600, 4096},  .QB320_SMEM = {16736, 4096}, .TERN5 = {}, .Veskar4C = {53808, 4096}}},
    {2,    10,  1, {.QB310 = {14864, 1024}, .QB320 = {57904, 4096},  .QB320_MMEM = {57696, 4096},  .QB320_SMEM = {20832, 4096}, .TERN5 = {}, .Veskar4C = {57904, 4096}}},
    {2,    11,  1, {.QB310 = {15888, 1024}, .QB320 = {62000, 4096},  .QB320_MMEM = {61792, 4096},  .QB320_SMEM = {24928, 4096}, .TERN5 = {}, .Veskar4C = {62000, 4096}}},
    {17,   20, 12, {.QB310 = {16912, 1024}, .QB320 = {66096, 4096},  .QB320_MMEM = {65888, 4096},  .QB320_SMEM = {29024, 4096}, .TERN5 = {}, .Veskar4C = {66096, 4096}}},  // bits 20 to 31
    {17,   16,  1, {.QB310 = {29216, 4112}, .QB320 = {115264, 8208}, .QB320_MMEM = {115056, 8208}, .QB320_SMEM = {78192, 8208}, .TERN5 = {}, .Veskar4C = {115264, 8208}}},
};
inline constexpr ByClass<uint32_t> kEqrestSize = {.QB310 = 33488,  .QB320 = 123632, .QB320_MMEM = 123424, .QB320_SMEM = 86560, .TERN5 = 0,     .Veskar4C = 123632};
// clang-format on

// ---- rcft_abrest -> abres.dat (QB310) or abres00.dat to abres03.dat ---------------

// A slice length: one of the class's lengths s1 to s6, or a fixed length.
struct AbrestSliceLength {
    uint8_t classLength;  // 1 to 6: s1 to s6; 0: fixedBytes
    uint32_t fixedBytes;
};
constexpr AbrestSliceLength s1{1, 0}, s2{2, 0}, s3{3, 0}, s4{4, 0}, s5{5, 0}, s6{6, 0};
constexpr AbrestSliceLength FixedSlice(uint32_t bytes) { return {0, bytes}; }

constexpr size_t kAbrestMaxSlices = 12;

// One area: a run of equal slices, each a block with its own bit.
struct AbrestArea {
    uint32_t slices;
    AbrestSliceLength sliceLength;
    uint64_t word;
    uint8_t bits[kAbrestMaxSlices];  // idtobitl index, slice by slice
    uint32_t skippedAfter;           // bytes of no area behind this one
};

constexpr size_t kAbrestAreaCount = 18;

// clang-format off
inline constexpr AbrestArea kAbrestAreas[kAbrestAreaCount] = {
    // slices  length           word  bits                                         skipped   area
    {4,        s1,              1,    {8, 9, 10, 11},                               0},      // 1
    {12,       s1,              17,   {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},   0},      // 2
    {4,        s2,              1,    {16, 17, 18, 19},                             16},     // 3
    {4,        s2,              1,    {12, 13, 14, 15},                             16},     // 4
    {4,        s2,              1,    {12, 13, 14, 15},                             16},     // 5
    {4,        s2,              1,    {16, 17, 18, 19},                             16},     // 6
    {8,        s2,              1,    {16, 17, 18, 19, 16, 17, 18, 19},             32},     // 7
    {4,        s3,              1,    {20, 21, 22, 23},                             16},     // 8
    {2,        s4,              1,    {24, 25},                                     16},     // 9
    {4,        s5,              1,    {20, 21, 22, 23},                             16},     // 10
    {1,        FixedSlice(16),  1,    {26},                                         0},      // 11
    {4,        s3,              1,    {20, 21, 22, 23},                             16},     // 12
    {1,        FixedSlice(16),  1,    {26},                                         0},      // 13
    {1,        FixedSlice(32),  1,    {31},                                         0},      // 14
    {1,        FixedSlice(32),  1,    {27},                                         0},      // 15
    {1,        s6,              1,    {30},                                         0},      // 16
    {1,        FixedSlice(48),  1,    {26},                                         0},      // 17
    {1,        FixedSlice(128), 1,    {28},                                         0},      // 18
};

// Slice lengths per class and the end E of the data the operation reads.
struct AbrestClassLengths {
    uint32_t s[6];  // s1 to s6
    uint32_t end;
};
inline constexpr ByClass<AbrestClassLengths> kAbrestLengths = {
    //                  s1     s2      s3      s4      s5     s6     E
    .QB310 =          {{1024,  4352,  6144,  3072,  768,  80},  179728},
    .QB320 =          {{4096,  13312, 24576, 12288, 3072, 64},  619008},
    .QB320_MMEM =     {{4096,  4224,  24576, 12288, 3072, 64},  400896},
    .QB320_SMEM =     {{4096,  4224,  6144,  3072,  768,  64},  225792},
    .TERN5 =          {{0,     0,     0,     0,     0,    0},   0},       // none
    .Veskar4C =       {{4096,  13312, 24576, 12288, 3072, 64},  619008},
};
// clang-format on

constexpr size_t kAbrestFileCount = 4;
static_assert(kAbrestFileCount <= kMaxPlacedFiles, "the four-file abrest output has more files than a placement holds");

// File map of the four-file output: what each file holds, from offset 0.
constexpr uint8_t kAbrestPrefix = 0;        // the 16-byte table prefix
constexpr uint8_t kAbrestSeparator = 0xFF;  // 16 zero bytes of no area
constexpr uint32_t kAbrestSeparatorSize = 16;
constexpr size_t kAbrestMaxPieces = 10;

struct AbrestFile {
    uint8_t pieces[kAbrestMaxPieces];  // kAbrestPrefix, an area number (1 to 18) or kAbrestSeparator
    size_t pieceCount;
    ByClass<uint32_t> size;  // bytes of the file; 0: the class writes abres.dat instead (or none)
};

// clang-format off
inline constexpr AbrestFile kAbrestFiles[kAbrestFileCount] = {
    //  content                                      pieces  bytes of the file per class
    {{kAbrestPrefix, 1, 2, 11, 13, 14, 15, 16, 17, 18}, 10, {.QB310 = 0,    .QB320 = 65888,  .QB320_MMEM = 65888,  .QB320_SMEM = 65888,  .TERN5 = 0,    .Veskar4C = 65888}},   // abres00.dat
    {{3, kAbrestSeparator, 6, kAbrestSeparator, 7},      5, {.QB310 = 0,    .QB320 = 213184, .QB320_MMEM = 67776,  .QB320_SMEM = 67776,  .TERN5 = 0,    .Veskar4C = 213184}},  // abres01.dat
    {{4, kAbrestSeparator, 5},                           3, {.QB310 = 0,    .QB320 = 106656, .QB320_MMEM = 33952,  .QB320_SMEM = 33952,  .TERN5 = 0,    .Veskar4C = 106656}},  // abres02.dat
    {{8, kAbrestSeparator, 9, kAbrestSeparator, 10, kAbrestSeparator, 12},
                                                         7, {.QB310 = 0,    .QB320 = 233664, .QB320_MMEM = 233664, .QB320_SMEM = 58560,  .TERN5 = 0,    .Veskar4C = 233664}},  // abres03.dat
};
// clang-format on

// ---- derived at compile time ---------------------------------------------------------

namespace resource_layout {

constexpr size_t CountBlocks(const BlockMapRow* rows, size_t n) {
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) count += rows[i].count;
    return count;
}

// The rows of a block-map table expanded into the map of one layout.
template <size_t Blocks, size_t Rows>
constexpr std::array<MergeBlock, Blocks> ExpandRows(const BlockMapRow (&rows)[Rows], LayoutColumn column) {
    std::array<MergeBlock, Blocks> map{};
    size_t b = 0;
    for (size_t r = 0; r < Rows; ++r) {
        for (uint32_t k = 0; k < rows[r].count && b < Blocks; ++k, ++b) {
            const BlockSpan& s = rows[r].at[column];
            map[b] = MergeBlock{s.offset + k * s.length, s.length, SideMng{rows[r].word, rows[r].firstBit + k}};
        }
    }
    return map;
}

constexpr uint32_t SliceBytes(const AbrestArea& a, LayoutColumn column) {
    return a.sliceLength.classLength == 0 ? a.sliceLength.fixedBytes
                                          : kAbrestLengths[column].s[a.sliceLength.classLength - 1];
}

// Data offset of each area in one layout, and at [kAbrestAreaCount] the end of the data.
constexpr std::array<uint32_t, kAbrestAreaCount + 1> AbrestAreaOffsets(LayoutColumn column) {
    std::array<uint32_t, kAbrestAreaCount + 1> at{};
    uint32_t next = kResourcePrefixSize;
    for (size_t a = 0; a < kAbrestAreaCount; ++a) {
        at[a] = next;
        next += kAbrestAreas[a].slices * SliceBytes(kAbrestAreas[a], column) + kAbrestAreas[a].skippedAfter;
    }
    at[kAbrestAreaCount] = next;
    return at;
}

constexpr size_t CountAbrestSlices() {
    size_t n = 0;
    for (const AbrestArea& a : kAbrestAreas) n += a.slices;
    return n;
}

}  // namespace resource_layout

constexpr size_t kAbrestBlocks = resource_layout::CountAbrestSlices();
// The four-file output places the prefix as well.
constexpr size_t kAbrestPlacedBlocks = kAbrestBlocks + 1;

inline constexpr auto kAbrestAreaOffsets = PerClass(resource_layout::AbrestAreaOffsets);

namespace resource_layout {

// Every slice of every area, in area order: the one-file map of a class.
constexpr std::array<MergeBlock, kAbrestBlocks> AbrestBlocks(LayoutColumn column) {
    std::array<MergeBlock, kAbrestBlocks> blocks{};
    size_t b = 0;
    for (size_t a = 0; a < kAbrestAreaCount; ++a) {
        const AbrestArea& area = kAbrestAreas[a];
        const uint32_t len = SliceBytes(area, column);
        for (uint32_t k = 0; k < area.slices && b < kAbrestBlocks; ++k, ++b)
            blocks[b] = MergeBlock{kAbrestAreaOffsets[column][a] + k * len, len, SideMng{area.word, area.bits[k]}};
    }
    return blocks;
}

// The prefix and every slice placed in its file of the four-file output.
constexpr std::array<PlacedBlock, kAbrestPlacedBlocks> AbrestPlacedBlocks(LayoutColumn column) {
    std::array<PlacedBlock, kAbrestPlacedBlocks> blocks{};
    size_t b = 0;
    for (uint32_t f = 0; f < kAbrestFileCount; ++f) {
        uint32_t at = 0;
        const AbrestFile& file = kAbrestFiles[f];
        for (size_t p = 0; p < file.pieceCount; ++p) {
            const uint8_t piece = file.pieces[p];
            if (piece == kAbrestSeparator) {
                at += kAbrestSeparatorSize;
            } else if (piece == kAbrestPrefix) {
                if (b < kAbrestPlacedBlocks) blocks[b++] = PlacedBlock{0, kResourcePrefixSize, kFirstCopyOnly, f, at};
                at += kResourcePrefixSize;
            } else {
                const AbrestArea& area = kAbrestAreas[piece - 1];
                const uint32_t len = SliceBytes(area, column);
                for (uint32_t k = 0; k < area.slices && b < kAbrestPlacedBlocks; ++k, ++b) {
                    blocks[b] = PlacedBlock{kAbrestAreaOffsets[column][piece - 1] + k * len, len,
                                            SideMng{area.word, area.bits[k]}, f, at + k * len};
                }
                at += area.slices * len;
            }
        }
    }
    return blocks;
}

}  // namespace resource_layout

inline constexpr auto kPhrestMaps =
    PerClass([](LayoutColumn c) { return resource_layout::ExpandRows<kPhrestBlocks>(kPhrestRows, c); });
inline constexpr auto kEqrestMaps =
    PerClass([](LayoutColumn c) { return resource_layout::ExpandRows<kEqrestBlocks>(kEqrestRows, c); });
inline constexpr auto kAbrestMaps = PerClass(resource_layout::AbrestBlocks);
inline constexpr auto kAbrestPlacedBlockLists = PerClass(resource_layout::AbrestPlacedBlocks);

constexpr BlockMap PhrestMap(LayoutColumn c) { return {kPhrestMaps[c].data(), kPhrestBlocks, kPhrestSize[c]}; }
constexpr BlockMap EqrestMap(LayoutColumn c) { return {kEqrestMaps[c].data(), kEqrestBlocks, kEqrestSize[c]}; }
// The one-file map: its output ends where the data the operation reads end.
constexpr BlockMap AbrestMap(LayoutColumn c) {
    return {kAbrestMaps[c].data(), kAbrestBlocks, kAbrestAreaOffsets[c][kAbrestAreaCount]};
}
// The four-file output of a class.
constexpr BlockPlacement AbrestPlacement(LayoutColumn c) {
    BlockPlacement p = {kAbrestPlacedBlockLists[c].data(), kAbrestPlacedBlocks, kAbrestFileCount, {}};
    for (size_t f = 0; f < kAbrestFileCount; ++f) p.fileSizes[f] = kAbrestFiles[f].size[c];
    return p;
}

// ---- the output records, one per extractor-class layout ------------------------------

// rcft_phrest: rescnd.dat.
// clang-format off
inline constexpr OutputRecords Output_rcft_phrest = {
    .QB310 =      MergedFile(OneFile("rescnd"), PhrestMap(kLayoutQB310_1)),
    .QB320 =      MergedFile(OneFile("rescnd"), PhrestMap(kLayoutQB320)),
    .QB320_MMEM = MergedFile(OneFile("rescnd"), PhrestMap(kLayoutQB320_MMEM)),
    .QB320_SMEM = MergedFile(OneFile("rescnd"), PhrestMap(kLayoutQB320_SMEM)),
    .TERN5 =      WritesNothing(),
    .Veskar4C =   MergedFile(OneFile("rescnd"), PhrestMap(kLayoutVeskar4C)),
};
// clang-format on

// rcft_eqrest: reseqp.dat.
// clang-format off
inline constexpr OutputRecords Output_rcft_eqrest = {
    .QB310 =      MergedFile(OneFile("reseqp"), EqrestMap(kLayoutQB310_1)),
    .QB320 =      MergedFile(OneFile("reseqp"), EqrestMap(kLayoutQB320)),
    .QB320_MMEM = MergedFile(OneFile("reseqp"), EqrestMap(kLayoutQB320_MMEM)),
    .QB320_SMEM = MergedFile(OneFile("reseqp"), EqrestMap(kLayoutQB320_SMEM)),
    .TERN5 =      WritesNothing(),
    .Veskar4C =   MergedFile(OneFile("reseqp"), EqrestMap(kLayoutVeskar4C)),
};
// clang-format on

// rcft_abrest: abres.dat in QB310, abres00.dat to abres03.dat elsewhere.
// clang-format off
inline constexpr OutputRecords Output_rcft_abrest = {
    .QB310 =      MergedFile(OneFile("abres"), AbrestMap(kLayoutQB310_1)),
    .QB320 =      PlacedFiles(Hex2Files("abres"), AbrestPlacement(kLayoutQB320)),
    .QB320_MMEM = PlacedFiles(Hex2Files("abres"), AbrestPlacement(kLayoutQB320_MMEM)),
    .QB320_SMEM = PlacedFiles(Hex2Files("abres"), AbrestPlacement(kLayoutQB320_SMEM)),
    .TERN5 =      WritesNothing(),
    .Veskar4C =   PlacedFiles(Hex2Files("abres"), AbrestPlacement(kLayoutVeskar4C)),
};
// clang-format on

// ---- consistency of the tables ---------------------------------------------------------

namespace resource_layout {

// Blocks in order, not overlapping, inside [16, size), each naming a real bit.
constexpr bool IsSoundMap(const BlockMap& map) {
    uint32_t end = kResourcePrefixSize;
    for (size_t i = 0; i < map.count; ++i) {
        const MergeBlock& b = map.blocks[i];
        if (b.length == 0 || b.offset < end || b.length > map.size - b.offset) return false;
        if (b.side.word >= kRcftAllorgtWords || b.side.bit >= 32) return false;
        end = b.offset + b.length;
    }
    return end <= map.size;
}

// Every placed block inside its file, none overlapping another, the prefix
// alone in taking the first copy only, and each file's pieces within its size.
constexpr bool IsSoundPlacement(LayoutColumn column) {
    const auto& blocks = kAbrestPlacedBlockLists[column];
    for (size_t i = 0; i < blocks.size(); ++i) {
        const PlacedBlock& b = blocks[i];
        if (b.file >= kAbrestFileCount || b.length == 0) return false;
        const uint32_t size = kAbrestFiles[b.file].size[column];
        if (b.fileOffset > size || b.length > size - b.fileOffset) return false;
        const bool prefix = b.offset == 0;
        if (prefix != (b.side.word == kFirstCopyOnly.word)) return false;
        if (!prefix && (b.offset < kResourcePrefixSize || b.side.bit >= 32)) return false;
        if (b.offset + b.length > kAbrestLengths[column].end) return false;
        for (size_t j = 0; j < i; ++j) {
            const PlacedBlock& o = blocks[j];
            if (o.file == b.file && o.fileOffset < b.fileOffset + b.length && b.fileOffset < o.fileOffset + o.length)
                return false;
        }
    }
    return true;
}

// The maps of every layout that writes the tables (each record writes them or nothing).
constexpr bool AllMapsSound() {
    for (LayoutColumn c : kClassCellColumn) {
        const bool merges = Output_rcft_phrest[c].walk == Walk::BlockMerge;
        if (merges != (Output_rcft_eqrest[c].walk == Walk::BlockMerge)) return false;
        if (merges != (Output_rcft_abrest[c].walk != Walk::Nothing)) return false;
        if (!merges) continue;
        if (!IsSoundMap(PhrestMap(c)) || !IsSoundMap(EqrestMap(c)) || !IsSoundMap(AbrestMap(c))) return false;
        if (kAbrestAreaOffsets[c][kAbrestAreaCount] != kAbrestLengths[c].end) return false;
        if (Output_rcft_abrest[c].walk == Walk::PlacedBlocks && !IsSoundPlacement(c)) return false;
    }
    return true;
}

constexpr bool BitsFitSlices() {
    for (const AbrestArea& a : kAbrestAreas) {
        if (a.slices == 0 || a.slices > kAbrestMaxSlices) return false;
        for (uint32_t k = 0; k < a.slices; ++k)
            if (a.bits[k] >= 32) return false;
    }
    return true;
}

}  // namespace resource_layout

static_assert(resource_layout::CountBlocks(kPhrestRows, std::size(kPhrestRows)) == kPhrestBlocks,
              "the rows of kPhrestRows do not make kPhrestBlocks blocks");
static_assert(resource_layout::CountBlocks(kEqrestRows, std::size(kEqrestRows)) == kEqrestBlocks,
              "the rows of kEqrestRows do not make kEqrestBlocks blocks");
static_assert(kAbrestBlocks == 61, "the abrest areas do not make the 61 slices of the table");
static_assert(resource_layout::BitsFitSlices(), "an abrest area without slices, with too many, or with a bit past 31");
static_assert(resource_layout::AllMapsSound(),
              "a resource block map is out of order, overlaps, leaves [16, N) or disagrees with its end");
