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
    m_searched = true;
    m_hasSecond = com_EyecatchSerachOnMemory(m_table, m_remaining, from, m_remaining, eyecatcher, &found);
    m_secondOffset = m_hasSecond ? found : 0;
    return m_hasSecond;
}

CopyPick CTableImage::Choose(const RcftAllorgtWords& words, const SideMng& side) const {
    CopyPick pick{0, SourceChoice()};
    if (!m_searched || side.word >= words.size() || side.bit >= sizeof(idtobitl) / sizeof(idtobitl[0])) return pick;
    SourceChoice& why = pick.why;
    why.word = static_cast<uint32_t>(side.word);
    why.bit = static_cast<uint32_t>(side.bit);
    why.value = words[side.word];
    const bool set = (why.value & idtobitl[side.bit]) != 0;
    if (!m_hasSecond) {
        why.reason = CopyReason::NoSecondCopy;
    } else if (set) {
        why.reason = CopyReason::BitSet;
        pick.offset = m_secondOffset;
    } else {
        why.reason = CopyReason::BitClear;
    }
    return pick;
}
