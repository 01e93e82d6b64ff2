// The demo system dump: every dump type, GUM and result records, out-of-order
// and repeated records, stored, zlib, gzip and lz4 payloads; its SM dumps carry
// configuration tables. Written by tools/make_demo_dump and converted by tests.
#pragma once

#include <cstdint>

#include "ContainerBuilder.h"

namespace kelvotest {

ContainerBuilder BuildDemoContainer(uint32_t family = 2, uint32_t model = 5);

}  // namespace kelvotest
