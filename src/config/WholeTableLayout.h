// The configuration files written as whole tables: one piece of one copy,
// chosen once for the whole table, or the table split into equal files.
#pragma once

#include "config/OutputLayout.h"

// A size field above this whose table reaches past the end of the file is
// taken for garbage: the table is skipped instead of writing a file of that
// many zero bytes. A table that lies within the file is written whatever its size.
constexpr uint32_t kMaxSizeFieldTable = 0x4000000;

// rcft_fxdkct: dkcprp.dat, word 4 bit 22. QB310 writes a fixed size, the
// other classes the first copy's size field.
// clang-format off
inline constexpr OutputRecords Output_rcft_fxdkct = {
    .QB310 =      WholeTableFile(OneFile("dkcprp"), 9344, {4, 22}),
    .QB320 =      WholeTableFile(OneFile("dkcprp"), kSizeField, {4, 22}),
    .QB320_MMEM = WholeTableFile(OneFile("dkcprp"), kSizeField, {4, 22}),
    .QB320_SMEM = WholeTableFile(OneFile("dkcprp"), kSizeField, {4, 22}),
    .TERN5 =      WholeTableFile(OneFile("dkcprp"), kSizeField, {4, 22}),
    .Veskar4C =   WholeTableFile(OneFile("dkcprp"), kSizeField, {4, 22}),
};
// clang-format on

// rcft_lmcpt: lmcpt.dat, word 4 bit 27.
// clang-format off
inline constexpr OutputRecords Output_rcft_lmcpt = {
    .QB310 =      WholeTableFile(OneFile("lmcpt"), 192, {4, 27}),
    .QB320 =      WholeTableFile(OneFile("lmcpt"), 192, {4, 27}),
    .QB320_MMEM = WholeTableFile(OneFile("lmcpt"), 64, {4, 27}),
    .QB320_SMEM = WholeTableFile(OneFile("lmcpt"), 64, {4, 27}),
    .TERN5 =      WritesNothing(),
    .Veskar4C =   WholeTableFile(OneFile("lmcpt"), 192, {4, 27}),
};
// clang-format on

// rcft_ptypbkvldt: pdevtypebk.dat, word 127 bit 7; the second copy has its own eyecatcher.
constexpr OutputLayout Pdevtypebk(uint64_t size) {
    return WholeTableFile(OneFile("pdevtypebk"), size, {127, 7}).SecondCopyUnder("ptypbkvld2r ");
}
// clang-format off
inline constexpr OutputRecords Output_rcft_ptypbkvldt = {
    .QB310 =      Pdevtypebk(400),
    .QB320 =      Pdevtypebk(1552),
    .QB320_MMEM = Pdevtypebk(1552),
    .QB320_SMEM = Pdevtypebk(400),
    .TERN5 =      WritesNothing(),
    .Veskar4C =   Pdevtypebk(1552),
};
// clang-format on

// rcft_actmmt: actmn.dat, word 127 bit 1.
// clang-format off
inline constexpr OutputRecords Output_rcft_actmmt = {
    .QB310 =      WholeTableFile(OneFile("actmn"), 67632, {127, 1}),
    .QB320 =      WholeTableFile(OneFile("actmn"), 67632, {127, 1}),
    .QB320_MMEM = WholeTableFile(OneFile("actmn"), 67632, {127, 1}),
    .QB320_SMEM = WholeTableFile(OneFile("actmn"), 67632, {127, 1}),
    .TERN5 =      WritesNothing(),
    .Veskar4C =   WholeTableFile(OneFile("actmn"), 67632, {127, 1}),
};
// clang-format on

// own_mngtblst: the first copy cut into own00.dat to own07.dat; the size field is not read.
// clang-format off
inline constexpr OutputRecords Output_own_mngtblst = {
    .QB310 =      SplitFiles(Hex2Files("own"), 8, 262144),
    .QB320 =      SplitFiles(Hex2Files("own"), 8, 262144),
    .QB320_MMEM = SplitFiles(Hex2Files("own"), 8, 262144),
    .QB320_SMEM = SplitFiles(Hex2Files("own"), 8, 262144),
    .TERN5 =      WritesNothing(),
    .Veskar4C =   SplitFiles(Hex2Files("own"), 8, 262144),
};
// clang-format on

// erwt_dkustndt: envmon.dat = 8 + M bytes, then the marker _EnvmonCreated.
// clang-format off
inline constexpr OutputRecords Output_erwt_dkustndt = {
    .QB310 =      EnvironmentMonitorFile(1024),
    .QB320 =      EnvironmentMonitorFile(2304),
    .QB320_MMEM = EnvironmentMonitorFile(2304),
    .QB320_SMEM = EnvironmentMonitorFile(768),
    .TERN5 =      WritesNothing(),
    .Veskar4C =   EnvironmentMonitorFile(2324),
};
// clang-format on

// erwt_dkustndt: the eyecatcher head, then the data from offset 32 of the image.
constexpr const char* kEnvmonMarkerName = "_EnvmonCreated";
constexpr uint64_t kEnvmonHeadSize = 8;
constexpr uint64_t kEnvmonDataOffset = 32;
