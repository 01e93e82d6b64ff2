#include "DumpImage.h"

#include "Platform.h"
#include "common.h"

bool CDumpImage::Map(int fd, uint64_t size, const char* path) {
    Release();
    int guard = -1;
    const char* data = plat_MapFile(fd, size, &guard);
    if (data == nullptr) return false;
    m_slot = guard;
    m_data = data;
    m_size = size;
    m_path = path != nullptr ? path : "";
    return true;
}

void CDumpImage::Adopt(std::unique_ptr<char[]> buffer, uint64_t size) {
    Release();
    m_buffer = std::move(buffer);
    m_data = m_buffer.get();
    m_size = m_data != nullptr ? size : 0;
}

void CDumpImage::Release() {
    if (m_slot >= 0) {
        const bool shrunk = plat_UnmapFile(m_data, m_size, m_slot);
        m_slot = -1;
        if (shrunk)
            com_OutputTrace(
                "!!! Warning !!! The file became shorter while it was read; the missing part is taken as "
                "zero.(file=%s)",
                m_path.c_str());
    }
    m_buffer.reset();
    m_data = nullptr;
    m_size = 0;
}
