// The demo system dump: every dump type, GUM and result records, out-of-order
// and repeated records, stored, zlib, gzip and lz4 payloads; its SM dumps carry
// configuration tables. Written by tools/make_demo_dump and converted by tests.
#pragma once

#include <cstdint>
#include <vector>

#include "ContainerBuilder.h"

namespace kelvotest {

// SM dump numbers of the demo container (SM 09 only with the images).
std::vector<uint32_t> DemoSmNumbers(bool withConfigDumpImages);

// withConfigDumpImages: the SM dumps also carry the large tables: the four
// configuration dump images the model's controller keeps and its iSCSI tables
// (some 150 MB inflated, mostly zeros). sm0LeadMiB: that many MiB of zeros
// in front of dkcsm00.dmp (its tables then lie that far into the file).
ContainerBuilder BuildDemoContainer(uint32_t family = 2, uint32_t model = 5, bool withConfigDumpImages = false,
                                    uint32_t sm0LeadMiB = 0);

// Adds WCHK1 dumps in two generations, the newer one unfinished (its writer is
// still open when the generations are renamed at the end of the split), and a
// second unit with one generation.
void AddDemoWchk1Generations(ContainerBuilder* b);

}  // namespace kelvotest
