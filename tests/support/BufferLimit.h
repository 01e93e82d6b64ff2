// Lowers the buffers the configuration pass reads SM dumps through for one
// test, so that a file of some hundred KiB stands for one far larger than
// the buffers (a dump of several GiB, a 32-bit process).
#pragma once

#include <cstdint>

#include "common/SmDumpFile.h"

namespace kelvotest {

class BufferLimit {
public:
    explicit BufferLimit(uint64_t bytes) : m_before(CSmDumpFile::SetBufferLimitForTest(bytes)) {
        CSmDumpFile::TakeLargestBuffer();
    }
    ~BufferLimit() { CSmDumpFile::SetBufferLimitForTest(m_before); }
    BufferLimit(const BufferLimit&) = delete;
    BufferLimit& operator=(const BufferLimit&) = delete;

private:
    uint64_t m_before;
};

}  // namespace kelvotest
