#include "common/WriteDump.h"

#include <cerrno>
#include <cstring>

#include "common/ByteSource.h"
#include "common/ConversionReport.h"
#include "common/EyecatchScan.h"

std::unique_ptr<CWriteDump> CWriteDump::Create(OutputKind kind) {
    return std::unique_ptr<CWriteDump>(new CWriteDump(kind));
}

CWriteDump::CWriteDump(OutputKind kind) : m_kind(kind), m_writeBuffer(new char[kWriteBufferSize]) {}

CWriteDump::~CWriteDump() { CloseDump(); }

bool CWriteDump::CreateDump(const char* directory, const char* fileName) {
    m_directory = directory != nullptr ? directory : "";
    m_fileName = fileName != nullptr ? fileName : "";
    if (m_announce) {
        com_OutputTrace("Create %s", LogName());
        if (CConversionObserver* observer = com_GetConversionObserver()) observer->OnOutputCreated(LogName());
        com_DisplayMessage("Create %s\n", LogName());
    }
    const std::string path = m_directory + KELVO_SEP + m_fileName;
    CloseDump();
    m_digest.reset();
    const int fd = com_CreateOutputFile(m_directory.c_str(), m_fileName.c_str());
    if (fd >= 0) {
        m_stream = fdopen(fd, "wb");
        if (m_stream == nullptr) {
            const PlatformError e = plat_LastError();
            plat_Close(fd);
            errno = e.err;
        }
    }
    if (m_stream == nullptr) {
        const PlatformError e = plat_LastError();
        com_Fail(Failure(RC_CREATE_FILE).ShowErrno(e.err).At(path.c_str(), e.err),
                 "!!! Error !!! Failed to create the file.(file=%s,%s)", path.c_str(), plat_ErrorFields(e).c_str());
        com_NoteOutputFailed(m_fileName.c_str(), e.err, m_kind);
        return false;
    }
    std::setvbuf(m_stream, m_writeBuffer.get(), _IOFBF, kWriteBufferSize);
    const uint64_t creation = com_NoteOutputCreated(m_fileName.c_str(), m_kind);
    if (m_takeDigest) StartDigest(creation);
    return true;
}

void CWriteDump::StartDigest(uint64_t creation) {
    // The workers read the file back through a descriptor of their own; it
    // must be the file just created (never another that took its name).
    const std::string path = m_directory + KELVO_SEP + m_fileName;
    int readFd = plat_OpenRead(path.c_str());
    PlatformFileId written, read;
    uint64_t size = 0;
    if (readFd >= 0 && (!plat_DescriptorIdentity(fileno(m_stream), &written, &size) ||
                        !plat_DescriptorIdentity(readFd, &read, &size) || !(written == read))) {
        plat_Close(readFd);
        readFd = -1;  // unknown: nothing to read it back by
    }
    m_digest.reset(new COutputDigest(readFd, m_fileName, creation));
}

void CWriteDump::HandOver() {
    // The workers read the piece from the file: it must be there, not in the stream's buffer.
    if (std::fflush(m_stream) != 0) {
        m_digest->Forgo();
        return;
    }
    m_digest->HandOver();
}

void CWriteDump::Renamed(const char* fileName) {
    m_fileName = fileName;
    if (m_digest) m_digest->Renamed(m_fileName);
}

void CWriteDump::ForgoDigest() {
    if (m_digest) m_digest->Forgo();
}

bool CWriteDump::WriteDump(const char* data, uint64_t size) {
    if (!m_quiet) com_OutputTrace("Write %s, WriteSize=0x%08X", LogName(), static_cast<unsigned>(size));
    errno = 0;
    if (m_stream != nullptr && std::fwrite(data, 1, static_cast<size_t>(size), m_stream) == size) {
        // The bytes are looked at for the configuration pass as they go by, once.
        if (m_scan != nullptr) m_scan->Feed(data, size);
        if (CConversionObserver* observer = com_GetConversionObserver()) observer->OnOutputWrite(LogName(), size);
        Digested(size);
        return true;
    }
    ReportWriteError(m_stream == nullptr ? plat_Error(EBADF) : plat_LastError());
    return false;
}

bool CWriteDump::WriteDump(const CByteSource& source, uint64_t offset, uint64_t size) {
    if (!m_quiet) com_OutputTrace("Write %s, WriteSize=0x%08X", LogName(), static_cast<unsigned>(size));
    errno = 0;
    uint64_t written = 0;
    const bool streamed =
        m_stream != nullptr && source.Stream(offset, size, [this, &written](const char* data, uint64_t n) {
            if (std::fwrite(data, 1, static_cast<size_t>(n), m_stream) != n) return false;
            written += n;
            if (m_scan != nullptr) m_scan->Feed(data, n);
            if (CConversionObserver* observer = com_GetConversionObserver()) observer->OnOutputWrite(LogName(), n);
            Digested(n);
            return true;
        });
    if (streamed && written == size) return true;
    ReportWriteError(m_stream == nullptr ? plat_Error(EBADF) : streamed ? plat_Error(EIO) : plat_LastError());
    return false;
}

bool CWriteDump::RewindDump() {
    if (m_stream == nullptr) return true;
    com_OutputTrace("Rewind %s", LogName());
    errno = 0;
    // The old bytes must go: a file that keeps its tail is no restart.
    if (std::fflush(m_stream) != 0 || std::fseek(m_stream, 0, SEEK_SET) != 0 || !plat_TruncateToZero(m_stream)) {
        ReportWriteError(plat_LastError());
        return false;
    }
    if (m_scan != nullptr) m_scan->Rewind();
    // Empty again and written from its start: the digest begins again too.
    if (m_digest) m_digest->Restart();
    return true;
}

bool CWriteDump::CloseDump() {
    if (m_stream == nullptr) return true;
    errno = 0;
    bool ok = std::fflush(m_stream) == 0;
    PlatformError e = plat_LastError();
    if (std::fclose(m_stream) != 0 && ok) {
        ok = false;
        e = plat_LastError();
    }
    m_stream = nullptr;
    if (!ok) ReportWriteError(e);
    if (m_digest) m_digest->Close();
    if (!m_quiet) com_OutputTrace("Close %s", LogName());
    return ok;
}

bool CWriteDump::GetDigest(FileDigest* digest) const {
    *digest = m_digest ? m_digest->Get() : FileDigest();
    return digest->known;
}

void CWriteDump::ReportWriteError(const PlatformError& e) {
    // The file does not hold what was handed to it.
    if (m_digest) m_digest->Forgo();
    const std::string path = m_directory + KELVO_SEP + m_fileName;
    com_Fail(Failure(RC_WRITE_FILE).ShowErrno(e.err).At(path.c_str(), e.err),
             "!!! Error !!! Failed to write the file.(file=%s,%s)", m_fileName.c_str(), plat_ErrorFields(e).c_str());
    com_NoteOutputFailed(m_fileName.c_str(), e.err, m_kind);
}
