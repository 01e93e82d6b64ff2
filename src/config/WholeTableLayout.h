// The configuration files written as whole tables: one piece of one copy,
// chosen once for the whole table, or the table split into equal files.
#pragma once

#include "OutputLayout.h"

// A size field above this whose table reaches past the end of the file is
// taken for garbage: the table is skipped instead of writing a file of that
// many zero bytes. A table that lies within the file is written whatever its size.
constexpr uint32_t kMaxSizeFieldTable = 0x4000000;

// rcft_fxdkct: dkcprp.dat, word 4 bit 22. QB310 writes a fixed size, the
// other classes the first copy's size field.
inline constexpr OutputRecords Output_rcft_fxdkct = {
    WholeTableFile(OneFile("dkcprp"), 9344, {4, 22}),        // QB310
    WholeTableFile(OneFile("dkcprp"), kSizeField, {4, 22}),  // QB320
    WholeTableFile(OneFile("dkcprp"), kSizeField, {4, 22}),  // QB320_MMEM
    WholeTableFile(OneFile("dkcprp"), kSizeField, {4, 22}),  // QB320_SMEM
    WholeTableFile(OneFile("dkcprp"), kSizeField, {4, 22}),  // TERN5
    WholeTableFile(OneFile("dkcprp"), kSizeField, {4, 22}),  // Veskar4C
};

// rcft_lmcpt: lmcpt.dat, word 4 bit 27.
inline constexpr OutputRecords Output_rcft_lmcpt = {
    WholeTableFile(OneFile("lmcpt"), 192, {4, 27}),  // QB310
    WholeTableFile(OneFile("lmcpt"), 192, {4, 27}),  // QB320
    WholeTableFile(OneFile("lmcpt"), 64, {4, 27}),   // QB320_MMEM
    WholeTableFile(OneFile("lmcpt"), 64, {4, 27}),   // QB320_SMEM
    WritesNothing(),                                 // TERN5
    WholeTableFile(OneFile("lmcpt"), 192, {4, 27}),  // Veskar4C
};

// rcft_ptypbkvldt: pdevtypebk.dat, word 127 bit 7; the second copy has its own eyecatcher.
constexpr OutputLayout Pdevtypebk(uint64_t size) {
    return WholeTableFile(OneFile("pdevtypebk"), size, {127, 7}).SecondCopyUnder("ptypbkvld2r ");
}
inline constexpr OutputRecords Output_rcft_ptypbkvldt = {
    Pdevtypebk(400),   // QB310
    Pdevtypebk(1552),  // QB320
    Pdevtypebk(1552),  // QB320_MMEM
    Pdevtypebk(400),   // QB320_SMEM
    WritesNothing(),   // TERN5
    Pdevtypebk(1552),  // Veskar4C
};

// rcft_actmmt: actmn.dat, word 127 bit 1.
inline constexpr OutputRecords Output_rcft_actmmt = {
    WholeTableFile(OneFile("actmn"), 67632, {127, 1}),  // QB310
    WholeTableFile(OneFile("actmn"), 67632, {127, 1}),  // QB320
    WholeTableFile(OneFile("actmn"), 67632, {127, 1}),  // QB320_MMEM
    WholeTableFile(OneFile("actmn"), 67632, {127, 1}),  // QB320_SMEM
    WritesNothing(),                                    // TERN5
    WholeTableFile(OneFile("actmn"), 67632, {127, 1}),  // Veskar4C
};

// own_mngtblst: the first copy cut into own00.dat to own07.dat; the size field is not read.
inline constexpr OutputRecords Output_own_mngtblst = {
    SplitFiles(Hex2Files("own"), 8, 262144),  // QB310
    SplitFiles(Hex2Files("own"), 8, 262144),  // QB320
    SplitFiles(Hex2Files("own"), 8, 262144),  // QB320_MMEM
    SplitFiles(Hex2Files("own"), 8, 262144),  // QB320_SMEM
    WritesNothing(),                          // TERN5
    SplitFiles(Hex2Files("own"), 8, 262144),  // Veskar4C
};

// erwt_dkustndt: envmon.dat = 8 + M bytes, then the marker _EnvmonCreated.
inline constexpr OutputRecords Output_erwt_dkustndt = {
    EnvironmentMonitorFile(1024),  // QB310
    EnvironmentMonitorFile(2304),  // QB320
    EnvironmentMonitorFile(2304),  // QB320_MMEM
    EnvironmentMonitorFile(768),   // QB320_SMEM
    WritesNothing(),               // TERN5
    EnvironmentMonitorFile(2324),  // Veskar4C
};

// erwt_dkustndt: the eyecatcher head, then the data from offset 32 of the image.
constexpr const char* kEnvmonMarkerName = "_EnvmonCreated";
constexpr uint64_t kEnvmonHeadSize = 8;
constexpr uint64_t kEnvmonDataOffset = 32;
