#include "ReadDump.h"

#include <cerrno>
#include <cstring>

#include "../common/ConversionReport.h"

std::unique_ptr<CReadDump> CReadDump::Create() { return std::unique_ptr<CReadDump>(new CReadDump()); }

CReadDump::~CReadDump() {
    // Callers close first; this only keeps an early return from leaking the stream.
    if (m_stream != nullptr) std::fclose(m_stream);
}

bool CReadDump::OpenDump(const char* path) {
    if (path == nullptr) path = "";
    m_fileName = path;
    com_OutputTrace("Open %s", path);
    if (m_stream != nullptr) std::fclose(m_stream);
    // 64-bit offsets: built with _FILE_OFFSET_BITS=64.
    m_stream = plat_OpenStream(path, kPlatformReadMode);
    m_consumed = 0;
    if (m_stream == nullptr) {
        com_NoteFailure(RC_OPEN_FILE, m_fileName.c_str(), std::strerror(errno));
        com_Fail(RC_OPEN_FILE, "!!! Error !!! Failed to open the file.(file=%s)", m_fileName.c_str());
        return false;
    }
    return true;
}

void CReadDump::CloseDump() {
    if (m_stream == nullptr) return;
    std::fclose(m_stream);
    m_stream = nullptr;
    com_OutputTrace("Close %s", m_fileName.c_str());
}

bool CReadDump::ReadDump(char* buffer, uint64_t size, bool* eof) {
    *eof = false;
    size_t got = 0;
    if (m_stream != nullptr) got = std::fread(buffer, 1, static_cast<size_t>(size), m_stream);
    if (got == size && size != 0) {
        Consumed(got);
        return true;
    }
    if (got == 0) {
        if (m_stream != nullptr && std::feof(m_stream)) {
            *eof = true;
            return true;
        }
        com_NoteFailure(RC_READ_FILE, m_fileName.c_str(),
                        m_stream != nullptr && std::ferror(m_stream) ? std::strerror(errno) : "nothing to read");
        com_Fail(RC_READ_FILE, "!!! Error !!! Failed to read the file.(file=%s)", m_fileName.c_str());
        return false;
    }
    com_NoteFailure(RC_READ_FILE, m_fileName.c_str(),
                    std::ferror(m_stream) ? std::strerror(errno) : "the file ends inside a record (cut off)");
    com_Fail(RC_READ_FILE, "!!! Error !!! Failed to read the file.(file=%s,req=%u,read=%u)", m_fileName.c_str(),
             static_cast<unsigned>(size), static_cast<unsigned>(got));
    return false;
}

bool CReadDump::GetFilePosition(uint64_t* position) {
    if (m_stream == nullptr) return false;
    const off_t pos = ftello(m_stream);
    if (pos < 0) return false;
    *position = static_cast<uint64_t>(pos);
    return true;
}

bool CReadDump::SkipDump(uint64_t size, bool* eof) {
    *eof = false;
    if (m_stream != nullptr && size <= static_cast<uint64_t>(INT64_MAX) &&
        fseeko(m_stream, static_cast<off_t>(size), SEEK_CUR) == 0) {
        Consumed(size);
        return true;
    }
    if (m_stream != nullptr && std::feof(m_stream)) {
        *eof = true;
        return true;
    }
    com_NoteFailure(RC_SEEK_FILE, m_fileName.c_str(), std::strerror(errno));
    com_Fail(RC_SEEK_FILE, "!!! Error !!! Failed to seek the file.(file=%s)", m_fileName.c_str());
    return false;
}

void CReadDump::Consumed(uint64_t bytes) {
    m_consumed += bytes;
    if (CConversionObserver* observer = com_GetConversionObserver())
        observer->OnInputRead(m_fileName.c_str(), m_consumed);
}
