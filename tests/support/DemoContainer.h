// The demo system dump: every dump type, GUM and result records, out-of-order
// and repeated records, stored, zlib, gzip and lz4 payloads; its SM dumps carry
// configuration tables. Written by tools/make_demo_dump and converted by tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ContainerBuilder.h"

namespace kelvotest {

// SM dump numbers of the demo container (SM 09 only with the images).
std::vector<uint32_t> DemoSmNumbers(bool withConfigDumpImages);

// What changes in a controller between two of its dumps, for kelvotool
// --compare: each change touches the SM dump 00 (or the LCP dump) of the demo
// and, in the demo's QB320 model (family 2, model 5), these files only.
struct DemoChanges {
    // A few records of rcft_hsemut changed in both copies (in the QB320 layout
    // blocks 2, 3 and 9 of hsemut.dat).
    bool records = false;
    // rcft_allorgt word 3 bit 17 set: block 1 of rcft_fxhdvt (hdevprp1.dat) is
    // taken from its second copy.
    bool secondCopy = false;
    // rcft_lmcpt is missing (its eyecatchers overwritten): no lmcpt.dat.
    bool missingTable = false;
    // The LCP dump's record cannot be decoded (it says zlib and holds plain
    // bytes): lcp00.dmp stands empty and the conversion names it damaged.
    bool damagedRecord = false;
    // That many MiB of zeros in front of dkcsm00.dmp: its tables lie that far
    // into the file (no change of the configuration).
    uint32_t sm0LeadMiB = 0;
    // The changes named by a comma-separated list of "records", "secondcopy",
    // "missing", "damaged"; false for an unknown name.
    bool Parse(const std::string& list);
};

// withConfigDumpImages: the SM dumps also carry the large tables: the four
// configuration dump images the model's controller keeps and its iSCSI tables
// (some 150 MB inflated, mostly zeros).
ContainerBuilder BuildDemoContainer(uint32_t family = 2, uint32_t model = 5, bool withConfigDumpImages = false,
                                    const DemoChanges& changes = DemoChanges());

// Adds WCHK1 dumps in two generations, the newer one unfinished (its writer is
// still open when the generations are renamed at the end of the split), and a
// second unit with one generation.
void AddDemoWchk1Generations(ContainerBuilder* b);

}  // namespace kelvotest
