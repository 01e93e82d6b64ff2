/*
 * Limits each read to the bytes a source has, then passes it to the derived class's ReadIn or
 * StreamIn, which therefore need no range checks. On the way the end of the range is noted in a
 * CReadReach, if one is attached, under the slot of the source's file name.
 */
#include "common/ByteSource.h"

#include <cstring>

#include "common/common.h"

size_t CReadReach::Slot(const std::string& file) {
    for (size_t i = 0; i < m_reach.size(); ++i)
        if (m_reach[i].file == file) return i;
    // Entries are only appended, so the slot numbers that sources hold stay valid.
    m_reach.push_back(Reach{file, 0, 0});
    return m_reach.size() - 1;
}

void CReadReach::BeginOutput() {
    for (Reach& r : m_reach) r.end = r.kept;
}

void CReadReach::KeepForEveryOutput() {
    for (Reach& r : m_reach) r.kept = r.end;
}

void CByteSource::ReportReachTo(CReadReach* reach) {
    m_reach = m_name.empty() ? nullptr : reach;
    if (m_reach != nullptr) m_reachSlot = m_reach->Slot(m_name);
}

uint64_t CByteSource::Read(uint64_t offset, uint64_t length, char* out) const {
    if (offset >= m_size || length == 0) return 0;
    // Compared by subtraction, since offset + length could overflow. With size 100, offset 90 and
    // length 20, 10 bytes are read and the reach becomes 100.
    if (length > m_size - offset) length = m_size - offset;
    NoteReach(offset + length);
    return ReadIn(offset, length, out);
}

bool CByteSource::Stream(uint64_t offset, uint64_t length, const Sink& sink) const {
    // An empty range is a success without a call of sink.
    if (offset >= m_size || length == 0) return true;
    if (length > m_size - offset) length = m_size - offset;
    NoteReach(offset + length);
    return StreamIn(offset, length, sink);
}

bool CByteSource::GetLongAt(uint64_t offset, uint32_t* out) const {
    char bytes[4];
    // With size 10 and offset 7 only 3 bytes remain: the answer is false before any read, so no
    // reach is noted.
    if (offset > m_size || m_size - offset < 4 || Read(offset, 4, bytes) != 4) return false;
    *out = com_GetLong(bytes);
    return true;
}

bool CByteSource::GetShortAt(uint64_t offset, uint16_t* out) const {
    char bytes[2];
    if (offset > m_size || m_size - offset < 2 || Read(offset, 2, bytes) != 2) return false;
    *out = com_GetShort(bytes);
    return true;
}

CMemorySource::CMemorySource(const char* data, uint64_t size, const char* name) : m_data(data) {
    // Null data gives size 0, so Read and Stream return before they touch the pointer.
    m_size = data != nullptr ? size : 0;
    m_name = name != nullptr ? name : "";
}

bool CMemorySource::Search(const char* eyecatcher, uint64_t start, uint64_t end, uint64_t* found) const {
    return com_EyecatchSerachOnMemory(m_data, static_cast<size_t>(m_size), start, end, eyecatcher, found);
}

uint64_t CMemorySource::ReadIn(uint64_t offset, uint64_t length, char* out) const {
    std::memcpy(out, m_data + offset, static_cast<size_t>(length));
    return length;
}

bool CMemorySource::StreamIn(uint64_t offset, uint64_t length, const Sink& sink) const {
    return sink(m_data + offset, length);
}
