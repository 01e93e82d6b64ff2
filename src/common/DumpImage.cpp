#include "DumpImage.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace {
std::atomic<uint64_t> g_reserveLimit{0};
}  // namespace

void CDumpImage::SetReserveLimitForTest(uint64_t limit) { g_reserveLimit = limit; }

bool CDumpImage::Reserve(uint64_t size) {
    Release();
    const uint64_t limit = g_reserveLimit;
    if (limit != 0 && size > limit) return false;
    if (size <= m_capacity && m_buffer) return true;
    // A 32-bit process cannot hold a file of 4 GiB or more in one buffer.
    if (size >= static_cast<uint64_t>(SIZE_MAX)) return false;
    m_buffer.reset();
    m_capacity = 0;
    m_buffer.reset(new (std::nothrow) char[size == 0 ? 1 : static_cast<size_t>(size)]);
    if (!m_buffer) return false;
    m_capacity = size;
    return true;
}
