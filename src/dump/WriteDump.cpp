/*
 * Writes one output file at a time through a buffered stdio stream and reports its creation,
 * writes and failures to the conversion. CreateDump opens the file, WriteDump appends to it,
 * RewindDump empties it for reuse and CloseDump flushes and closes it. A successful WriteDump may
 * only have filled the buffer, so an error such as a full disk can first show in CloseDump, whose
 * result matters as much.
 */
#include "WriteDump.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "../common/ConversionReport.h"

std::unique_ptr<CWriteDump> CWriteDump::Create() { return std::unique_ptr<CWriteDump>(new CWriteDump()); }

CWriteDump::CWriteDump() : m_writeBuffer(new char[kWriteBufferSize]) {}

// The stream uses m_writeBuffer until it is closed, and members are destroyed only after this body
// has run.
CWriteDump::~CWriteDump() { CloseDump(); }

bool CWriteDump::CreateDump(const char* directory, const char* fileName) {
    m_directory = directory != nullptr ? directory : "";
    m_fileName = fileName != nullptr ? fileName : "";
    com_OutputTrace("Create %s", m_fileName.c_str());
    com_DisplayMessage("Create %s\n", m_fileName.c_str());
    const std::string path = m_directory + KELVO_SEP + m_fileName;
    CloseDump();
    const int fd = com_CreateOutputFile(m_directory.c_str(), m_fileName.c_str());
    if (fd >= 0) {
        m_stream = fdopen(fd, "wb");
        if (m_stream == nullptr) {
            // A failed fdopen leaves the descriptor to the caller, and close may overwrite the
            // errno to be reported.
            const int err = errno;
            close(fd);
            errno = err;
        }
    }
    if (m_stream == nullptr) {
        const int err = errno;
        com_FailErrno(RC_CREATE_FILE, err, "!!! Error !!! Failed to create the file.(file=%s,errno=%d,msg=%s)",
                      path.c_str(), err, std::strerror(err));
        com_NoteOutputFailed(m_fileName.c_str(), err);
        com_NoteFailure(RC_CREATE_FILE, path.c_str(), std::strerror(err));
        return false;
    }
    // setvbuf has to come before any other operation on the stream.
    std::setvbuf(m_stream, m_writeBuffer.get(), _IOFBF, kWriteBufferSize);
    com_NoteOutputCreated(m_fileName.c_str());
    return true;
}

bool CWriteDump::WriteDump(const char* data, uint64_t size) {
    com_OutputTrace("Write %s, WriteSize=0x%08X", m_fileName.c_str(), static_cast<unsigned>(size));
    // Cleared so that a short write is not reported with an older call's error.
    errno = 0;
    if (m_stream != nullptr && std::fwrite(data, 1, static_cast<size_t>(size), m_stream) == size) {
        if (CConversionObserver* observer = com_GetConversionObserver())
            observer->OnOutputWrite(m_fileName.c_str(), size);
        return true;
    }
    ReportWriteError(m_stream == nullptr ? EBADF : errno);
    return false;
}

bool CWriteDump::RewindDump() {
    if (m_stream == nullptr) return true;
    com_OutputTrace("Rewind %s", m_fileName.c_str());
    std::fflush(m_stream);
    // ftruncate does not move the file offset; without this seek the next write would leave a gap
    // of zeros at the front.
    fseeko(m_stream, 0, SEEK_SET);
    if (ftruncate(fileno(m_stream), 0) != 0) {
        // Nothing sensible to do: the next writes start at offset 0 regardless.
    }
    return true;
}

bool CWriteDump::CloseDump() {
    if (m_stream == nullptr) return true;
    errno = 0;
    bool ok = std::fflush(m_stream) == 0;
    int err = errno;
    // fclose runs even after a failed flush, to release the stream, but the first error is the one
    // kept.
    if (std::fclose(m_stream) != 0 && ok) {
        ok = false;
        err = errno;
    }
    // A later call, such as the destructor's, then finds nothing to close and does not report the
    // error again.
    m_stream = nullptr;
    if (!ok) ReportWriteError(err);
    com_OutputTrace("Close %s", m_fileName.c_str());
    return ok;
}

void CWriteDump::ReportWriteError(int err) {
    com_FailErrno(RC_WRITE_FILE, err, "!!! Error !!! Failed to write the file.(file=%s,errno=%d,msg=%s)",
                  m_fileName.c_str(), err, std::strerror(err));
    com_NoteOutputFailed(m_fileName.c_str(), err);
    com_NoteFailure(RC_WRITE_FILE, (m_directory + KELVO_SEP + m_fileName).c_str(), std::strerror(err));
}
