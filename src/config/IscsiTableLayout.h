// The iSCSI configuration tables. The second copies are searched from fixed
// offsets of the table image, as the controller lays them out, even where an
// offset falls inside a large first copy's data.
#pragma once

#include "config/OutputLayout.h"

// rcft_chapinft and rcft_alliscwwnt: one file per block, block k at data
// 16 + k * B followed by 16 bytes: in record 0 the 16-byte header of block 0's
// copy, elsewhere zero. Files past `filled` are written all zero.
constexpr OutputLayout HeaderedBlocks(const char* prefix, uint64_t b, uint32_t filled, uint32_t files,
                                      uint64_t searchFrom, SideRuns side) {
    return BlockFiles(Hex2Files(prefix), files, {16, b, b, 0}, b + 16, side)
        .InRecord0({0, 0, 16, b})
        .Filled(filled)
        .SearchFrom(searchFrom);
}
// A SideMng row per block, also for the blocks of a class that fills fewer.
constexpr SideRuns kWords84To87 = {{84, 0, 31}, {85, 0, 31}, {86, 0, 31}, {87, 0, 31}};
constexpr SideRuns kWords80To83 = {{80, 0, 31}, {81, 0, 31}, {82, 0, 31}, {83, 0, 31}};

// clang-format off
inline constexpr OutputRecords Output_rcft_chapinft = {
    //                                        B       filled files search from  SideMng
    .QB310 =      HeaderedBlocks("iscsichap", 163872, 128,   128,  20977688,    kWords84To87),
    .QB320 =      HeaderedBlocks("iscsichap", 163872, 128,   128,  20977688,    kWords84To87),
    .QB320_MMEM = HeaderedBlocks("iscsichap", 163872, 16,    128,  20977688,    kWords84To87),
    .QB320_SMEM = HeaderedBlocks("iscsichap", 163872, 8,     8,    1311128,     {{84, 0, 7}}),
    .TERN5 =      WritesNothing(),
    .Veskar4C =   HeaderedBlocks("iscsichap", 163872, 128,   128,  20977688,    kWords84To87),
};

inline constexpr OutputRecords Output_rcft_alliscwwnt = {
    //                                          B       filled files search from  SideMng
    .QB310 =      HeaderedBlocks("iscsitarget", 139280, 128,   128,  17829912,    kWords80To83),
    .QB320 =      HeaderedBlocks("iscsitarget", 139280, 128,   128,  17829912,    kWords80To83),
    .QB320_MMEM = HeaderedBlocks("iscsitarget", 139280, 16,    128,  17829912,    kWords80To83),
    .QB320_SMEM = HeaderedBlocks("iscsitarget", 139280, 8,     8,    1114392,     {{80, 0, 7}}),
    .TERN5 =      WritesNothing(),
    .Veskar4C =   HeaderedBlocks("iscsitarget", 139280, 128,   128,  17829912,    kWords80To83),
};
// clang-format on

// rcft_iscsi_i_targett: iscsiiniport.dat = data bytes 0 to 272 + P - 1 of the
// first copy and 16 zero bytes, written first; then iscsiinitarget<kk>.dat =
// target header k (32 bytes at H + 32k), body k (Bt bytes at H + 512 + k * Bt)
// and 16 zero bytes, from the copy of word 90 bit k.
constexpr uint64_t kInitiatorPortHead = 272;
constexpr OutputLayout IscsiTargets(uint64_t p, uint64_t h, uint64_t bt, uint64_t searchFrom) {
    return BlockFiles(Hex2Files("iscsiinitarget"), 16, {h, 32, 32, 0}, 32 + bt + 16, {{90, 0, 15}})
        .AlsoPiece({h + 512, bt, bt, 32})
        .WithLead({OneFile("iscsiiniport"), kInitiatorPortHead + p, kInitiatorPortHead + p + 16})
        .SearchFrom(searchFrom);
}
// clang-format off
inline constexpr OutputRecords Output_rcft_iscsi_i_targett = {
    //                         P      H       Bt      search from
    .QB310 =      IscsiTargets(77824, 78096,  163840, 2622232),
    .QB320 =      IscsiTargets(77824, 78096,  163840, 2622232),
    .QB320_MMEM = IscsiTargets(9728,  10000,  159744, 2556696),
    .QB320_SMEM = IscsiTargets(4864,  5136,   159744, 2556696),
    .TERN5 =      WritesNothing(),
    .Veskar4C =   IscsiTargets(77824, 117008, 163840, 2622232),
};
// clang-format on

// rcft_iscsinft, always from the first copy: iscsinetinf<kk>.dat, k = 0 to 3 =
// A part k (data 16 + k * A), C part k (data 16 + 4A + k * C), then 16 bytes:
// the header (data 0 to 15) in file 0, zero in the others. QB310: one file.
constexpr OutputLayout NetworkParts(uint64_t a, uint64_t c) {
    return BlockFiles(Hex2Files("iscsinetinf"), 4, {16, a, a, 0}, a + c + 16, {})
        .AlsoPiece({16 + 4 * a, c, c, a})
        .InRecord0({0, 0, 16, a + c})
        .FirstCopyOnly();
}
// clang-format off
inline constexpr OutputRecords Output_rcft_iscsinft = {
    //                         A      C
    .QB310 =      WholeTableFile(OneFile("iscsinetinf"), 260112, {}).FirstCopyOnly(),
    .QB320 =      NetworkParts(60928, 16384),
    .QB320_MMEM = NetworkParts(7616,  4096),
    .QB320_SMEM = NetworkParts(3808,  4096),
    .TERN5 =      WritesNothing(),
    .Veskar4C =   NetworkParts(60928, 16384),
};
// clang-format on
