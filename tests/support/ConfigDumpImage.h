// Configuration dump images ("RCF_CNFDMP1" to "RCF_CNFDMP4") for tests and the demo dump.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ContainerBuilder.h"

namespace kelvotest {

constexpr size_t kConfigDumpImageHeader = 24;

// `lead` filler bytes (0xEE), then image n: the eyecatcher, the size field,
// 8 zero bytes and `dataSize` data bytes whose every 4-byte word holds its
// own data offset xor seed, so that a piece read from the wrong place never
// matches.
Bytes ConfigDumpImage(unsigned n, size_t dataSize, uint32_t sizeField, uint32_t seed, size_t lead = 0);

// Image n as the model's controller keeps it: as long as its layout, mostly
// zero, each region marked with its row number at region offset 16 (after
// the region header). Empty for a model whose images have no offsets.
Bytes DemoConfigDumpImage(int dkcModel, unsigned n);

// The demo SM dump file with the large tables appended: the iSCSI tables in
// SM 01, and the images the model's controller keeps: 1 to 3 in SM 05, 4 in
// SM 09 (SM 01 in the Veskar4C family).
Bytes BuildDemoSmDumpWithImages(int dkcModel, unsigned smNumber);

}  // namespace kelvotest
