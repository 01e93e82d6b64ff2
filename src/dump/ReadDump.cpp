#include "dump/ReadDump.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "common/ConversionReport.h"

namespace {
// A sequential input keeps this much of its beginning for a replay: the file
// header, which the model check reads before the split does.
constexpr size_t kKeptBytes = 4096;
// Skipped bytes of a sequential input are read in pieces of this size.
constexpr size_t kSkipPiece = 64 * 1024;
}  // namespace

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
    m_endedShort = false;
    m_state = PlatformRead::Data;
    m_kept.clear();
    m_replayed = 0;
    m_replaying = false;
    m_fresh = 0;
    m_streamEnded = false;
    m_digest.reset();
    if (m_stream == nullptr) {
        com_Fail(Failure(RC_OPEN_FILE).At(m_fileName.c_str(), errno), "!!! Error !!! Failed to open the file.(file=%s)",
                 m_fileName.c_str());
        return false;
    }
    struct stat st;
    m_sequential = fstat(fileno(m_stream), &st) == 0 && !S_ISREG(st.st_mode);
    return true;
}

bool CReadDump::Replay(bool traced) {
    if (m_stream == nullptr || !m_sequential || m_consumed > m_kept.size()) return false;
    if (traced) com_OutputTrace("Close %s", m_fileName.c_str());
    com_OutputTrace("Open %s", m_fileName.c_str());
    m_consumed = 0;
    m_endedShort = false;
    m_replayed = 0;
    m_replaying = !m_kept.empty();
    return true;
}

size_t CReadDump::Read(char* buffer, size_t size) {
    size_t got = 0;
    m_state = PlatformRead::Data;
    if (m_backAt < m_back.size()) {
        got = std::min(size, m_back.size() - m_backAt);
        std::memcpy(buffer, m_back.data() + m_backAt, got);
        m_backAt += got;
        if (m_backAt == m_back.size()) {
            m_back.clear();
            m_backAt = 0;
        }
        if (got == size) return got;
    }
    if (m_replaying) {
        const size_t replayed = std::min(size - got, m_kept.size() - m_replayed);
        std::memcpy(buffer + got, m_kept.data() + m_replayed, replayed);
        m_replayed += replayed;
        got += replayed;
        m_replaying = m_replayed < m_kept.size();
        if (got == size) return got;
    }
    // A stream is waited on so that a stop request ends the wait.
    const size_t fresh = m_sequential
                             ? plat_ReadWaiting(m_stream, buffer + got, size - got, com_IsStopRequested, &m_state)
                             : std::fread(buffer + got, 1, size - got, m_stream);
    // Only bytes read in order from the start are kept (none after a replay).
    if (m_sequential && m_kept.size() == m_consumed + got && m_kept.size() < kKeptBytes)
        m_kept.append(buffer + got, std::min(fresh, kKeptBytes - m_kept.size()));
    if (m_sequential) {
        m_fresh += fresh;
        if (m_state == PlatformRead::End) m_streamEnded = true;
        if (m_digest) m_digest->Feed(buffer + got, fresh);
    }
    return got + fresh;
}

bool CReadDump::AtEnd() const { return m_sequential ? m_state == PlatformRead::End : std::feof(m_stream) != 0; }

bool CReadDump::ReadFailed() const {
    return m_sequential ? m_state == PlatformRead::Error : std::ferror(m_stream) != 0;
}

bool CReadDump::StartDigest() {
    m_digest.reset();
    if (m_stream == nullptr) return false;
    if (!m_sequential) {
        m_digest = CInputDigest::ForFile(fileno(m_stream));
        return m_digest != nullptr;
    }
    // What came before is what was kept of the stream's start, or it is lost.
    if (m_fresh > m_kept.size()) return false;
    m_digest = CInputDigest::ForStream();
    m_digest->Feed(m_kept.data(), static_cast<size_t>(m_fresh));
    return true;
}

InputFingerprint CReadDump::FinishDigest() {
    if (!m_digest) return InputFingerprint();
    const InputFingerprint fingerprint = m_digest->Finish(m_streamEnded);
    m_digest.reset();
    return fingerprint;
}

void CReadDump::CloseDump() {
    if (m_stream == nullptr) return;
    std::fclose(m_stream);
    m_stream = nullptr;
    com_OutputTrace("Close %s", m_fileName.c_str());
}

bool CReadDump::ReadDump(char* buffer, uint64_t size, bool* eof) {
    *eof = false;
    m_endedShort = false;
    size_t got = 0;
    if (m_stream != nullptr) got = Read(buffer, static_cast<size_t>(size));
    if (got == size && size != 0) {
        Consumed(got);
        return true;
    }
    if (IsStopped()) {
        // Asked to stop while waiting: no failure of the input.
        Consumed(got);
        return false;
    }
    if (got == 0) {
        if (m_stream != nullptr && AtEnd()) {
            *eof = true;
            return true;
        }
        com_Fail(
            Failure(RC_READ_FILE)
                .At(m_fileName.c_str(), m_stream != nullptr && ReadFailed() ? std::strerror(errno) : "nothing to read"),
            "!!! Error !!! Failed to read the file.(file=%s)", m_fileName.c_str());
        return false;
    }
    const bool readError = ReadFailed();
    const int err = errno;
    // What came is read all the same: the bytes of the input are counted whole.
    Consumed(got);
    m_endedShort = !readError;
    com_Fail(Failure(RC_READ_FILE)
                 .At(m_fileName.c_str(), readError ? std::strerror(err) : "the file ends inside a record (cut off)"),
             "!!! Error !!! Failed to read the file.(file=%s,req=%u,read=%u)", m_fileName.c_str(),
             static_cast<unsigned>(size), static_cast<unsigned>(got));
    return false;
}

bool CReadDump::GetFilePosition(uint64_t* position) {
    if (m_stream == nullptr) return false;
    if (m_sequential) {
        *position = m_consumed;
        return true;
    }
    const off_t pos = ftello(m_stream);
    if (pos < 0) return false;
    *position = static_cast<uint64_t>(pos);
    return true;
}

bool CReadDump::SkipDump(uint64_t size, bool* eof) {
    *eof = false;
    m_endedShort = false;
    if (m_stream != nullptr && m_sequential) {
        // Read and dropped; a stream that ends inside them was cut there.
        std::vector<char> piece(static_cast<size_t>(std::min<uint64_t>(size, kSkipPiece)));
        uint64_t left = size;
        while (left != 0) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
            const size_t got = Read(piece.data(), want);
            Consumed(got);
            left -= got;
            if (got == want) continue;
            if (IsStopped()) return false;
            if (!ReadFailed()) {
                *eof = true;  // the stream ends inside the record
                m_endedShort = true;
                return true;
            }
            com_Fail(Failure(RC_READ_FILE).At(m_fileName.c_str(), errno),
                     "!!! Error !!! Failed to read the file.(file=%s)", m_fileName.c_str());
            return false;
        }
        return true;
    }
    // A file that ends inside the bytes skipped was cut there: a seek past its
    // end would pass that for a whole record.
    struct stat st;
    if (m_stream != nullptr && fstat(fileno(m_stream), &st) == 0 && S_ISREG(st.st_mode) &&
        m_consumed + size > static_cast<uint64_t>(st.st_size) && fseeko(m_stream, 0, SEEK_END) == 0) {
        const uint64_t end = static_cast<uint64_t>(st.st_size);
        if (end > m_consumed) Consumed(end - m_consumed);
        *eof = true;
        m_endedShort = true;
        return true;
    }
    if (m_stream != nullptr && size <= static_cast<uint64_t>(INT64_MAX) &&
        fseeko(m_stream, static_cast<off_t>(size), SEEK_CUR) == 0) {
        Consumed(size);
        return true;
    }
    if (m_stream != nullptr && std::feof(m_stream)) {
        *eof = true;
        return true;
    }
    com_Fail(Failure(RC_SEEK_FILE).At(m_fileName.c_str(), errno), "!!! Error !!! Failed to seek the file.(file=%s)",
             m_fileName.c_str());
    return false;
}

int64_t CReadDump::ReadSome(char* buffer, uint64_t size) {
    m_endedShort = false;
    if (m_stream == nullptr) return -1;
    const size_t got = Read(buffer, static_cast<size_t>(size));
    Consumed(got);
    if (got == size) return static_cast<int64_t>(got);
    if (IsStopped()) return -1;
    if (ReadFailed()) {
        com_Fail(Failure(RC_READ_FILE).At(m_fileName.c_str(), errno), "!!! Error !!! Failed to read the file.(file=%s)",
                 m_fileName.c_str());
        return -1;
    }
    return static_cast<int64_t>(got);
}

bool CReadDump::Unread(const char* data, uint64_t size) {
    if (m_stream == nullptr || size > m_consumed) return false;
    if (m_sequential) {
        // Given back before what was given back earlier and is still unread.
        m_back = std::string(data, static_cast<size_t>(size)) + m_back.substr(m_backAt);
        m_backAt = 0;
    } else if (fseeko(m_stream, -static_cast<off_t>(size), SEEK_CUR) != 0) {
        return false;
    }
    m_consumed -= size;
    return true;
}

void CReadDump::Consumed(uint64_t bytes) {
    m_consumed += bytes;
    if (CConversionObserver* observer = com_GetConversionObserver())
        observer->OnInputRead(m_fileName.c_str(), m_consumed);
}
