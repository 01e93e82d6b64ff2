// The tables that stand in two copies and are chosen block by block: one file
// per block, or one file with every block laid in place.
#pragma once

#include "config/OutputLayout.h"

// rcft_vdvtoldvt of the QB320 and Veskar4C families: the second copy is
// searched from here, whatever the first copy's size field says.
constexpr uint64_t kVdvtoldvtSecondCopyAt = 524376;

// rcft_fxhdvt: hdevprp<k>.dat = k (32-bit), block k at data 16 + k * B, zero bytes up to R.
constexpr OutputLayout Hdevprp(uint32_t n, uint64_t b, uint64_t r, SideRuns side) {
    return BlockFiles(HexFiles("hdevprp"), n, {16, b, b, 4}, r, side).WithBlockNumber();
}
// clang-format off
inline constexpr OutputRecords Output_rcft_fxhdvt = {
    //                    N   B       R       SideMng
    .QB310 =      Hdevprp(8,  131072, 131348, {{3, 16, 19}, {2, 28, 31}}),
    .QB320 =      Hdevprp(32, 163840, 164120, {{3, 16, 19}, {2, 28, 31}, {13, 0, 23}}),
    .QB320_MMEM = Hdevprp(32, 40960,  41048,  {{3, 16, 19}, {2, 28, 31}, {13, 0, 23}}),
    .QB320_SMEM = Hdevprp(32, 40960,  41048,  {{3, 16, 19}, {2, 28, 31}, {13, 0, 23}}),
    .TERN5 =      WritesNothing(),
    .Veskar4C =   Hdevprp(32, 163840, 164120, {{3, 16, 19}, {2, 28, 31}, {13, 0, 23}}),
};
// clang-format on

// rcft_fxpdvt: pdevprp<k>.dat = block k, then 16 zero bytes.
constexpr OutputLayout Pdevprp(uint32_t n, uint64_t b, SideRuns side) {
    return BlockFiles(HexFiles("pdevprp"), n, {16, b, b, 0}, b + 16, side);
}
// clang-format off
inline constexpr OutputRecords Output_rcft_fxpdvt = {
    //                    N   B       SideMng
    .QB310 =      Pdevprp(4,  135168, {{3, 21, 24}}),
    .QB320 =      Pdevprp(16, 135168, {{3, 21, 24}, {9, 10, 21}}),
    .QB320_MMEM = Pdevprp(16, 135168, {{3, 21, 24}, {9, 10, 21}}),  // serves no model
    .QB320_SMEM = Pdevprp(16, 33792,  {{3, 21, 24}, {9, 10, 21}}),
    .TERN5 =      WritesNothing(),
    .Veskar4C =   Pdevprp(32, 196608, {{3, 21, 24}, {9, 10, 21}, {124, 0, 15}}),
};
// clang-format on

// rcft_vdvtoldvt: vdv2hdv<k>.dat = block k, then 16 zero bytes. A family-own
// output: every QB320 model reads the QB320 column. The QB310 table is one
// block with the fixed pair word 5, bit 26.
constexpr OutputLayout Vdv2hdv(uint32_t n, SideRuns side) {
    return BlockFiles(HexFiles("vdv2hdv"), n, {16, 131072, 131072, 0}, 131088, side);
}
constexpr OutputLayout Vdv2hdvFixedSearch() {
    return Vdv2hdv(4, {{5, 26, 26}, {24, 1, 3}}).SearchFrom(kVdvtoldvtSecondCopyAt);
}
// clang-format off
inline constexpr OutputRecords Output_rcft_vdvtoldvt = {
    .QB310 =      Vdv2hdv(1, {{5, 26, 26}}),
    .QB320 =      Vdv2hdvFixedSearch(),
    .QB320_MMEM = Vdv2hdvFixedSearch(),  // serves no model
    .QB320_SMEM = Vdv2hdvFixedSearch(),  // serves no model
    .TERN5 =      WritesNothing(),
    .Veskar4C =   Vdv2hdvFixedSearch(),
};
// clang-format on

// rcft_hsemut: hsemut.dat = T bytes of the copy of word 5 bit 25, with 16
// blocks of B bytes from data offset 16 laid in from their own copies. The
// Veskar4C table is one block: the whole table follows word 5 bit 21.
constexpr OutputLayout Hsemut(uint64_t t, uint64_t b) {
    return BlocksInPlaceFile(OneFile("hsemut"), t, BaseCopy::Pair, {5, 25}, 16, 16, b, {{5, 21, 24}, {20, 4, 15}});
}
// clang-format off
inline constexpr OutputRecords Output_rcft_hsemut = {
    //                   T       B
    .QB310 =      Hsemut(32928,  2048),
    .QB320 =      Hsemut(131616, 8192),
    .QB320_MMEM = Hsemut(32928,  2048),
    .QB320_SMEM = Hsemut(32928,  2048),
    .TERN5 =      WritesNothing(),
    .Veskar4C =   WholeTableFile(OneFile("hsemut"), 131616, {5, 21}),
};
// clang-format on

// rcft_eqhdvt: reseqphv00.dat = T bytes of block 0's copy, bytes 0 to 15
// cleared, N blocks of B bytes from data offset 32 laid in from their own
// copies; the QB310 and QB320 classes then take the 32-bit value at 16 from
// the copy of word 11 bit 4.
constexpr FixedPiece kEqhdvtWord11Value = {16, 4, 16, {11, 4}};
constexpr OutputLayout Reseqphv(uint64_t t, uint32_t n, uint64_t b, SideRuns side) {
    return BlocksInPlaceFile(Hex2Files("reseqphv"), t, BaseCopy::BlockZero, {}, n, 32, b, side).ClearingHead(16);
}
// clang-format off
inline constexpr OutputRecords Output_rcft_eqhdvt = {
    //                     T      N   B     SideMng
    .QB310 =      Reseqphv(16432, 8,  2048, {{2, 0, 7}}).WithFixed(kEqhdvtWord11Value),
    .QB320 =      Reseqphv(65584, 32, 2048, {{2, 0, 7}, {18, 8, 31}}).WithFixed(kEqhdvtWord11Value),
    .QB320_MMEM = Reseqphv(16432, 32, 512,  {{2, 0, 7}, {18, 8, 31}}).WithFixed(kEqhdvtWord11Value),
    .QB320_SMEM = Reseqphv(16432, 32, 512,  {{2, 0, 7}, {18, 8, 31}}).WithFixed(kEqhdvtWord11Value),  // serves no model
    .TERN5 =      WritesNothing(),
    .Veskar4C =   Reseqphv(65584, 8,  8192, {{2, 0, 7}}),
};
// clang-format on

// rcft_abhdvt: abreshv00.dat = T bytes of block 0's copy with 32 blocks of B
// bytes from data offset 16 laid in from their own copies. The 16 bytes at
// 31 * B lie inside block 30 and keep what that block's copy gave them:
// clearing them would destroy data the side selection just chose.
constexpr OutputLayout Abreshv(uint64_t t, uint64_t b) {
    return BlocksInPlaceFile(Hex2Files("abreshv"), t, BaseCopy::BlockZero, {}, 32, 16, b, {{1, 0, 7}, {15, 8, 31}});
}
// clang-format off
inline constexpr OutputRecords Output_rcft_abhdvt = {
    //                    T      B
    .QB310 =      Abreshv(16416, 512),
    .QB320 =      Abreshv(65568, 2048),
    .QB320_MMEM = Abreshv(16416, 512),
    .QB320_SMEM = Abreshv(16416, 512),
    .TERN5 =      WritesNothing(),
    .Veskar4C =   Abreshv(65568, 2048),
};
// clang-format on

// rcft_fxcvdvt (QB320 family; no scan text reaches its row): cvdevprp<kk>.dat,
// 16 files of 262176 bytes; file k = 262144 bytes at data 16 + k * 262144 of
// the copy of word 38 bit k, file 0 the first 262160 data bytes of its copy.
constexpr OutputLayout Cvdevprp() {
    return BlockFiles(Hex2Files("cvdevprp"), 16, {16, 262144, 262144, 0}, 262176, {{38, 0, 15}})
        .InRecord0({0, 0, 262160, 0});
}
// clang-format off
inline constexpr OutputRecords Output_rcft_fxcvdvt = {
    .QB310 =      WritesNothing(),
    .QB320 =      Cvdevprp(),
    .QB320_MMEM = Cvdevprp(),  // serves no model
    .QB320_SMEM = Cvdevprp(),  // serves no model
    .TERN5 =      WritesNothing(),
    .Veskar4C =   WritesNothing(),
};
// clang-format on
