/*
 * Finds the two copies of a table image in a byte source and picks one of them for each block. The
 * constructor fixes the first copy and reads its size field, SearchSecondCopy has to run before
 * Choose can consider a second copy, and Choose tests the block's bit and returns the offset
 * together with the reason.
 */
#include "config/SideSelect.h"

#include "common/common.h"

bool IsSideBitSet(const RcftAllorgtWords& words, const SideMng& side) {
    if (side.word >= words.size() || side.bit >= sizeof(idtobitl) / sizeof(idtobitl[0])) return false;
    // Bit 0 is the highest: for word 4, bit 22 the mask is 0x80000000 >> 22 = 0x200.
    return (words[side.word] & idtobitl[side.bit]) != 0;
}

CTableImage::CTableImage(const CByteSource& source, uint64_t at)
    : m_source(&source), m_at(at), m_remaining(at < source.Size() ? source.Size() - at : 0) {
    // With the field at offset 12, at least 16 bytes must remain before it is read.
    m_hasSize = m_remaining >= kTableImageSizeOffset + 4 && source.GetLongAt(at + kTableImageSizeOffset, &m_size);
    if (!m_hasSize) m_size = 0;
}

bool CTableImage::SearchSecondCopy(const char* eyecatcher, uint64_t from) {
    uint64_t found = 0;
    m_searched = true;
    // from may lie past the end of the source (a size field beyond it): nothing is found then.
    m_hasSecond = from < m_remaining && m_source->Search(eyecatcher, m_at + from, m_source->Size(), &found);
    m_secondOffset = m_hasSecond ? found - m_at : 0;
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
        // The second copy wanted was looked for up to the end of the file.
        if (set) m_source->NoteReach(m_source->Size());
    } else if (set) {
        why.reason = CopyReason::BitSet;
        pick.offset = m_secondOffset;
    } else {
        why.reason = CopyReason::BitClear;
    }
    return pick;
}
