/*
 * Assembles one output file in a zero-filled buffer of fixed size, checking or clipping each write
 * against that size. While noting is on, each write that lands also appends a SourcePiece, in call
 * order, so a later piece may overlay an earlier one. NoteTo must come before the writes to be
 * recorded, and Decided before the copies it explains; TakePieces then hands the list over.
 */
#include "config/OutputImage.h"

#include <algorithm>
#include <cstring>

#include "common/ByteSource.h"
#include "common/common.h"
#include "config/SideSelect.h"
#include "config/SourceNotes.h"

COutputImage::COutputImage(uint64_t size, const char* tableName, const char* fileName)
    : m_data(static_cast<size_t>(size), 0), m_tableName(tableName), m_fileName(fileName) {}

bool COutputImage::CopyFrom(uint64_t dstOffset, const CByteSource& source, uint64_t srcOffset, uint64_t length) {
    // Subtracting after the offset check keeps the test free of wraparound, which dstOffset +
    // length could suffer.
    if (dstOffset > m_data.size() || length > m_data.size() - dstOffset) {
        // A caller bug, not a dump defect: the piece does not fit its own output.
        com_OutputTrace("!!! Error !!! The piece does not fit the output.(table=%s,file=%s,offset=0x%llX,size=0x%llX)",
                        m_tableName.c_str(), m_fileName.c_str(), static_cast<unsigned long long>(dstOffset),
                        static_cast<unsigned long long>(length));
        return false;
    }
    // The bytes that lie within the source are copied; only the missing tail stays zero.
    const uint64_t present = source.Read(srcOffset, length, m_data.data() + dstOffset);
    if (m_noted) {
        // Where the piece starts in its file (it may start past the file's end).
        SourcePiece p = m_noted->notes->CopyPiece(dstOffset, source, srcOffset, length, present);
        // CopyPiece gets only the position; the copy, choice and block come from the latest
        // Decided call.
        p.copy = m_noted->why.Copy();
        p.choice = m_noted->why;
        p.block = m_noted->block;
        NotePiece(p);
    }
    if (present == length) return true;
    ReportCutOff();
    return false;
}

void COutputImage::PutLong(uint64_t offset, uint32_t value) {
    // In a 10-byte output, offset 6 fits, while offset 7 leaves 3 bytes and writes nothing.
    if (offset > m_data.size() || m_data.size() - offset < 4) return;
    com_SetLong(m_data.data() + offset, value);
    if (m_noted) {
        SourcePiece p;
        p.kind = SourcePiece::Kind::Number;
        p.at = offset;
        p.length = 4;
        p.value = value;
        NotePiece(p);
    }
}

void COutputImage::Clear(uint64_t offset, uint64_t length) { FillRange(offset, length, 0); }

void COutputImage::FillRange(uint64_t offset, uint64_t length, uint8_t value) {
    if (offset >= m_data.size()) return;
    // The check above keeps this subtraction from wrapping. With 16 bytes, offset 12 and length 8,
    // 4 bytes are set, and the note carries the clipped length.
    length = std::min(length, m_data.size() - offset);
    std::memset(m_data.data() + offset, value, static_cast<size_t>(length));
    if (m_noted && length != 0) {
        SourcePiece p;
        p.kind = SourcePiece::Kind::Fill;
        p.at = offset;
        p.length = length;
        p.value = value;
        NotePiece(p);
    }
}

void COutputImage::Fill(uint8_t value) { FillRange(0, m_data.size(), value); }

void COutputImage::NoteTo(const CSourceNotes* notes) {
    // Turning noting off drops pieces not yet taken.
    if (notes == nullptr || !notes->IsKept()) {
        m_noted.reset();
        return;
    }
    // A new record also discards earlier pieces and resets the block to -1 until Decided is
    // called.
    m_noted.reset(new Noted());
    m_noted->notes = notes;
}

void COutputImage::NoteMissing(uint64_t offset, uint64_t length) {
    if (!m_noted || length == 0) return;
    SourcePiece p;
    p.at = offset;
    p.length = length;
    p.copy = m_noted->why.Copy();
    p.choice = m_noted->why;
    p.block = m_noted->block;
    NotePiece(p);
}

void COutputImage::NotePiece(SourcePiece piece) { m_noted->pieces.push_back(piece); }

std::vector<SourcePiece> COutputImage::TakePieces() {
    if (!m_noted) return std::vector<SourcePiece>();
    // The move leaves the list empty but noting on, so later pieces start a new list.
    return std::move(m_noted->pieces);
}

void COutputImage::ReportCutOff() {
    if (m_cutOff) return;
    m_cutOff = true;
    com_OutputTrace(
        "!!! Warning !!! The table reaches past the end of the dump file; the missing part is written as zero."
        "(table=%s,file=%s)",
        m_tableName.c_str(), m_fileName.c_str());
}

bool COutputImage::CopyFrom(uint64_t dstOffset, const CTableImage& table, uint64_t srcOffset, uint64_t length) {
    // An offset past the source's end reads nothing; one that would wrap is no offset in it.
    const uint64_t at = table.GetAt() + srcOffset < table.GetAt() ? UINT64_MAX : table.GetAt() + srcOffset;
    return CopyFrom(dstOffset, table.GetSource(), at, length);
}
