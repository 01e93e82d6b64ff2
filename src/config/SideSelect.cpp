#include "SideSelect.h"

#include "../common/common.h"

bool IsSideBitSet(const RcftAllorgtWords& words, const SideMng& side) {
    if (side.word >= words.size() || side.bit >= sizeof(idtobitl) / sizeof(idtobitl[0])) return false;
    return (words[side.word] & idtobitl[side.bit]) != 0;
}

CTableImage::CTableImage(const char* table, uint64_t remaining) : m_table(table), m_remaining(remaining) {
    m_hasSize = com_GetLongAt(m_table, m_remaining, kTableImageSizeOffset, &m_size);
    if (!m_hasSize) m_size = 0;
}

bool CTableImage::SearchSecondCopy(const char* eyecatcher, uint64_t from) {
    uint64_t found = 0;
    m_hasSecond = com_EyecatchSerachOnMemory(m_table, m_remaining, from, m_remaining, eyecatcher, &found);
    m_secondOffset = m_hasSecond ? found : 0;
    return m_hasSecond;
}

uint64_t CTableImage::SelectCopy(const RcftAllorgtWords& words, const SideMng& side) const {
    if (m_hasSecond && IsSideBitSet(words, side)) return m_secondOffset;
    return 0;
}
