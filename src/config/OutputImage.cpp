#include "OutputImage.h"

#include <algorithm>
#include <cstring>

#include "../common/common.h"
#include "SideSelect.h"

COutputImage::COutputImage(uint64_t size, const char* tableName, const char* fileName)
    : m_data(static_cast<size_t>(size), 0), m_tableName(tableName), m_fileName(fileName) {}

bool COutputImage::CopyFrom(uint64_t dstOffset, const char* image, uint64_t imageSize, uint64_t srcOffset,
                            uint64_t length) {
    if (dstOffset > m_data.size() || length > m_data.size() - dstOffset) {
        // A caller bug, not a dump defect: the piece does not fit its own output.
        com_OutputTrace("!!! Error !!! The piece does not fit the output.(table=%s,file=%s,offset=0x%llX,size=0x%llX)",
                        m_tableName.c_str(), m_fileName.c_str(), static_cast<unsigned long long>(dstOffset),
                        static_cast<unsigned long long>(length));
        return false;
    }
    // The bytes that lie within the image are copied; only the missing tail stays zero.
    const uint64_t present = image == nullptr || srcOffset >= imageSize ? 0 : std::min(length, imageSize - srcOffset);
    if (present != 0) std::memcpy(m_data.data() + dstOffset, image + srcOffset, static_cast<size_t>(present));
    if (present == length) return true;
    ReportCutOff();
    return false;
}

void COutputImage::PutLong(uint64_t offset, uint32_t value) {
    if (offset > m_data.size() || m_data.size() - offset < 4) return;
    com_SetLong(m_data.data() + offset, value);
}

void COutputImage::Clear(uint64_t offset, uint64_t length) {
    if (offset >= m_data.size()) return;
    length = std::min(length, m_data.size() - offset);
    std::memset(m_data.data() + offset, 0, static_cast<size_t>(length));
}

void COutputImage::Fill(uint8_t value) { std::fill(m_data.begin(), m_data.end(), static_cast<char>(value)); }

void COutputImage::ReportCutOff() {
    if (m_cutOff) return;
    m_cutOff = true;
    com_OutputTrace(
        "!!! Warning !!! The table reaches past the end of the dump file; the missing part is written as zero."
        "(table=%s,file=%s)",
        m_tableName.c_str(), m_fileName.c_str());
}

bool COutputImage::CopyFrom(uint64_t dstOffset, const CTableImage& table, uint64_t srcOffset, uint64_t length) {
    return CopyFrom(dstOffset, table.GetImage(), table.GetRemaining(), srcOffset, length);
}
