// Lowers the largest buffer the configuration pass may reserve for one test,
// so that a file of some hundred KiB stands for one too large for a 32-bit
// process.
#pragma once

#include <cstdint>

#include "common/DumpImage.h"

namespace kelvotest {

class ReserveLimit {
public:
    explicit ReserveLimit(uint64_t bytes) { CDumpImage::SetReserveLimitForTest(bytes); }
    ~ReserveLimit() { CDumpImage::SetReserveLimitForTest(0); }
    ReserveLimit(const ReserveLimit&) = delete;
    ReserveLimit& operator=(const ReserveLimit&) = delete;
};

}  // namespace kelvotest
