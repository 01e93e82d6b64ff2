// Side selection: locating the two stored copies of a table image in an SM
// dump buffer and choosing, per block, the copy that the controller marks as
// current in its rcft_allorgt words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/ByteSource.h"
#include "common/ConfigSource.h"

// Table image layout, relative to the first byte of the eyecatcher.
constexpr uint64_t kTableImageSizeOffset = 12;
constexpr uint64_t kTableImageDataOffset = 24;

constexpr size_t kRcftAllorgtWords = 256;
using RcftAllorgtWords = std::array<uint32_t, kRcftAllorgtWords>;

// Bit masks by bit number: entry i is 0x80000000 >> i.
constexpr uint32_t idtobitl[32] = {
    0x80000000, 0x40000000, 0x20000000, 0x10000000, 0x08000000, 0x04000000, 0x02000000, 0x01000000,
    0x00800000, 0x00400000, 0x00200000, 0x00100000, 0x00080000, 0x00040000, 0x00020000, 0x00010000,
    0x00008000, 0x00004000, 0x00002000, 0x00001000, 0x00000800, 0x00000400, 0x00000200, 0x00000100,
    0x00000080, 0x00000040, 0x00000020, 0x00000010, 0x00000008, 0x00000004, 0x00000002, 0x00000001,
};

// The rcft_allorgt bit that selects the copy of one block.
struct SideMng {
    uint64_t word;  // rcft_allorgt word index, 0 to 255
    uint64_t bit;   // index into idtobitl, 0 to 31
};

// True when the pair names a set bit. A pair outside the words or the masks
// names no bit, so its block keeps the first copy.
bool IsSideBitSet(const RcftAllorgtWords& words, const SideMng& side);

// The copy a block comes from and why.
struct CopyPick {
    uint64_t offset;  // of the chosen copy's table image, from the first copy's eyecatcher
    SourceChoice why;
};

// The first copy of a table image in an SM dump and, once searched, its
// second copy. Every offset is relative to the first copy's eyecatcher.
class CTableImage {
public:
    // The first copy's eyecatcher is at offset `at` of the source, which
    // must outlive the image.
    CTableImage(const CByteSource& source, uint64_t at);

    const CByteSource& GetSource() const { return *m_source; }
    // Where the first copy's eyecatcher lies in the source.
    uint64_t GetAt() const { return m_at; }
    // Bytes from the first copy's eyecatcher to the end of the source.
    uint64_t GetRemaining() const { return m_remaining; }
    // The first copy's size field; false when it lies past the buffer end.
    bool HasSizeField() const { return m_hasSize; }
    uint32_t GetSize() const { return m_size; }

    // Second copy: the first hit of the eyecatcher searched from `from` to the
    // end of the source (4-byte steps from `from`).
    bool SearchSecondCopy(const char* eyecatcher, uint64_t from);
    // The usual start: just behind the first copy's data.
    bool SearchSecondCopy(const char* eyecatcher) {
        return SearchSecondCopy(eyecatcher, kTableImageDataOffset + m_size);
    }
    bool HasSecondCopy() const { return m_hasSecond; }
    uint64_t GetSecondCopyOffset() const { return m_secondOffset; }

    // Offset of the table image (copy) that a block owning this pair comes
    // from: the second copy only when it was found and the bit is set.
    uint64_t SelectCopy(const RcftAllorgtWords& words, const SideMng& side) const { return Choose(words, side).offset; }
    // The same with the reason: a pair that names no bit, or a table whose
    // second copy was never looked for, reads the first copy as fixed.
    CopyPick Choose(const RcftAllorgtWords& words, const SideMng& side) const;
    bool WasSearched() const { return m_searched; }

private:
    const CByteSource* m_source;
    uint64_t m_at;
    uint64_t m_remaining;
    bool m_hasSize = false;
    uint32_t m_size = 0;
    bool m_searched = false;
    bool m_hasSecond = false;
    uint64_t m_secondOffset = 0;
};
