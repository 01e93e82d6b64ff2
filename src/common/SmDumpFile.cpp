/*
 * Gives access to one dump file by position and searches it for eyecatchers. Open checks that the
 * file belongs to this conversion and fixes its size; after that, small reads go through a few
 * cached pages and long ones through a transfer buffer or straight to the caller, all by way of
 * ReadFile, which puts zeros where bytes are missing and remembers a failure in m_failed. Search
 * asks the index first and reads the file only when that gives no answer. The const methods change
 * the pages, the buffer and the log state without a lock, so calls on one object must not overlap.
 */
#include "common/SmDumpFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "common/ConversionReport.h"
#include "common/EyecatchScan.h"
#include "common/common.h"

namespace {

// 0 means no limit. With 4096 set, Limited(65536) gives 4096, while Limited(1000) stays 1000.
std::atomic<uint64_t> g_bufferLimit{0};
std::atomic<uint64_t> g_largestBuffer{0};
ReadDumpHook g_readDumpHook = nullptr;

uint64_t Limited(uint64_t size) {
    const uint64_t limit = g_bufferLimit.load();
    return limit != 0 && limit < size ? limit : size;
}

// A failed exchange reloads seen, so the loop ends once this size is stored or another thread has
// stored one at least as large. The bytes are left uninitialised; ReadFile fills them before they
// are used.
std::unique_ptr<char[]> NewBuffer(uint64_t size) {
    uint64_t seen = g_largestBuffer.load();
    while (size > seen && !g_largestBuffer.compare_exchange_weak(seen, size)) {}
    return std::unique_ptr<char[]>(new char[static_cast<size_t>(size)]);
}

// Both separators count, whatever the platform: "a/b\c.bin" gives "c.bin". The result points into
// path and lives no longer than it.
const char* BaseName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

// Opens a dump file and logs its "Open" line; false (fd -1) with the code and
// lines of the failure, and *why.
bool OpenDumpFile(const char* path, int* fd, uint64_t* size, std::string* why) {
    *fd = -1;
    const std::string relative = com_OutputRelativeName(path);
    if (!relative.empty()) {
        // Only the very file this conversion wrote, reached without a link.
        const TreeFile opened = com_OpenTreeOutput(relative.c_str(), size);
        if (opened.outcome == TreeFile::Outcome::NotTheOutput) {
            *why = "not the file this conversion wrote";
            return false;
        }
        if (!opened.IsOpen()) {
            // The error is fetched before anything else is called, since later calls could replace
            // it.
            const PlatformError e = plat_LastError();
            *why = std::strerror(e.err);
            com_Fail(Failure(RC_FILE_SIZE).Quiet().At(path, e.err),
                     "!!! Error !!! Failed in the acquisition of the file size.(file=%s,%s)", path,
                     plat_ErrorFields(e).c_str());
            return false;
        }
        com_OutputTrace("Open %s", path);
        *fd = opened.fd;
        return true;
    }
    int sizeErr = 0;
    if (!com_GetFileSize(path, size, &sizeErr)) {
        *why = std::strerror(sizeErr);
        return false;
    }
    // Logged before the open is tried, so a failed open still leaves its "Open" line ahead of the
    // error.
    com_OutputTrace("Open %s", path);
    *fd = plat_OpenRead(path);
    if (*fd < 0) {
        const int err = errno;
        *why = std::strerror(err);
        com_Fail(Failure(RC_OPEN_FILE).At(path, err), "!!! Error !!! Failed to open the file.(file=%s)", path);
        return false;
    }
    return true;
}

// Returns false in every case, so that Open can report and return in one statement.
bool ReportReadFailure(const char* path, const char* reason, std::string* why = nullptr) {
    if (why != nullptr) *why = reason;
    com_Fail(Failure(RC_READ_FILE).At(path, reason), "!!! Error !!! Failed to read the file.(file=%s)", path);
    return false;
}

}  // namespace

void com_SetReadDumpHook(ReadDumpHook hook) { g_readDumpHook = hook; }

uint64_t CSmDumpFile::SetBufferLimitForTest(uint64_t bytes) { return g_bufferLimit.exchange(bytes); }

uint64_t CSmDumpFile::TakeLargestBuffer() { return g_largestBuffer.exchange(0); }

CSmDumpFile::~CSmDumpFile() { Close(); }

// The members are set only after the probe has succeeded, so a failed Open leaves the object
// closed, with the reason in m_whyNotOpen. The indexes are kept by pointer and must outlive their
// use here; null means that searches read the file.
bool CSmDumpFile::Open(const char* path, CSmScanIndex* indexes) {
    Close();
    m_whyNotOpen.clear();
    // A dump file of an earlier run in the same directory is not this dump's.
    if (!com_IsConversionInput(path)) {
        com_OutputTrace("Skip %s (not written by this conversion)", path);
        m_whyNotOpen = "not written by this conversion";
        return false;
    }
    uint64_t size = 0;
    int fd = -1;
    if (!OpenDumpFile(path, &fd, &size, &m_whyNotOpen)) return false;
    // The size is already taken and no byte read yet, so a hook that shortens the file here
    // exercises the zero fill in ReadFile.
    if (g_readDumpHook != nullptr) g_readDumpHook(path);
    if (size == 0) {
        // An empty file has nothing to read either; the log ends at the error line.
        plat_Close(fd);
        return ReportReadFailure(path, "nothing to read", &m_whyNotOpen);
    }
    // What cannot be read at all (a directory in its place) fails here, as a read.
    char probe = 0;
    // Cleared so that a value left by an earlier call is not reported as the reason.
    errno = 0;
    if (plat_ReadAtUpTo(fd, &probe, 1, 0) < 0) {
        const std::string reason = std::strerror(errno);
        plat_Close(fd);
        return ReportReadFailure(path, reason.c_str(), &m_whyNotOpen);
    }
    m_fd = fd;
    m_path = path;
    m_name = BaseName(path);
    m_size = size;
    m_indexes = indexes;
    m_index = nullptr;
    m_indexTried = false;
    m_cutWarned = false;
    m_failed = false;
    m_runAt = m_runEnd = 0;
    // No page of a file starts at UINT64_MAX, so nothing cached from the previous file can match.
    // The page buffers themselves are kept for reuse.
    for (Page& p : m_pages) {
        p.at = UINT64_MAX;
        p.size = 0;
    }
    return true;
}

void CSmDumpFile::Close() {
    if (m_fd < 0) return;
    // Must come before the "Close" line, or the last run of reads would be missing from its place
    // in the log.
    FlushReadLog();
    plat_Close(m_fd);
    m_fd = -1;
    com_OutputTrace("Close %s", m_path.c_str());
}

// Joins reads that follow each other: 0x1000 bytes at 0 and 0x1000 at 0x1000 become one line with
// Size=0x2000. A read elsewhere first writes out the run collected so far. Equal ends mean that no
// run is open.
void CSmDumpFile::LogRead(uint64_t offset, uint64_t length) const {
    if (m_runEnd != m_runAt && offset == m_runEnd) {
        m_runEnd += length;
        return;
    }
    FlushReadLog();
    m_runAt = offset;
    m_runEnd = offset + length;
}

void CSmDumpFile::FlushReadLog() const {
    if (m_runEnd == m_runAt) return;
    com_OutputTrace("Read %s, Offset=0x%llX, Size=0x%llX", m_path.c_str(), static_cast<unsigned long long>(m_runAt),
                    static_cast<unsigned long long>(m_runEnd - m_runAt));
    m_runAt = m_runEnd = 0;
}

// Returns length whatever happens and fills all of out, so callers learn of a failure only from
// m_failed. After the first failure the file is not touched again until the next Open: each read
// gives zeros, and the error is reported once.
uint64_t CSmDumpFile::ReadFile(uint64_t offset, uint64_t length, char* out) const {
    int64_t got = -1;
    if (!m_failed) {
        errno = 0;
        got = plat_ReadAtUpTo(m_fd, out, static_cast<size_t>(length), offset);
    }
    if (got < 0) {
        if (!m_failed) {
            m_failed = true;
            const std::string reason = errno != 0 ? std::strerror(errno) : "the file could not be read";
            ReportReadFailure(m_path.c_str(), reason.c_str());
            com_NoteOutputUnread(m_path.c_str(), reason.c_str());
        }
        got = 0;
    } else if (got != 0) {
        LogRead(offset, static_cast<uint64_t>(got));
    }
    if (static_cast<uint64_t>(got) < length) {
        // Cut short since its size was taken: the rest reads as zero.
        std::memset(out + got, 0, static_cast<size_t>(length - static_cast<uint64_t>(got)));
        if (!m_cutWarned && !m_failed) {
            m_cutWarned = true;
            com_OutputTrace(
                "!!! Warning !!! The file became shorter while it was read; the missing part is taken as zero."
                "(file=%s)",
                m_path.c_str());
        }
    }
    return length;
}

// The range must lie within m_size, because pages are cut there and the loop advances only by
// bytes a page holds. With pages of 4096 bytes, 200 bytes at offset 4000 take 96 from the page at
// 0 and 104 from the page at 4096.
uint64_t CSmDumpFile::ReadIn(uint64_t offset, uint64_t length, char* out) const {
    const uint64_t pageSize = Limited(kPageSize);
    if (length >= pageSize) return ReadFile(offset, length, out);
    // Small reads (fields, entries, table headers) go through the pages.
    uint64_t done = 0;
    while (done < length) {
        const uint64_t at = offset + done;
        const uint64_t start = at / pageSize * pageSize;
        Page* page = nullptr;
        for (Page& p : m_pages) {
            if (p.at == start) page = &p;
        }
        if (page == nullptr) {
            // Replaces the page used longest ago: m_clock grows with each access, so the smallest
            // stamp is the oldest.
            page = &m_pages[0];
            for (Page& p : m_pages) {
                if (p.used < page->used) page = &p;
            }
            if (!page->bytes) page->bytes = NewBuffer(pageSize);
            page->at = start;
            page->size = std::min(pageSize, m_size - start);
            ReadFile(start, page->size, page->bytes.get());
        }
        page->used = ++m_clock;
        const uint64_t n = std::min(length - done, page->size - (at - start));
        std::memcpy(out + done, page->bytes.get() + (at - start), static_cast<size_t>(n));
        done += n;
    }
    return length;
}

char* CSmDumpFile::Transfer() const {
    // StreamIn and SearchFile work out this same size for themselves; the three expressions must
    // stay equal, or they would read past the buffer.
    if (!m_transfer) m_transfer = NewBuffer(std::max<uint64_t>(Limited(kTransferSize), 4 * kEyecatchPartOverlap));
    return m_transfer.get();
}

// False means only that the sink stopped; a failed read shows in m_failed, and the sink gets
// zeros. The data is valid until the sink returns, and the sink must not search or stream this
// object, which would overwrite the same buffer.
bool CSmDumpFile::StreamIn(uint64_t offset, uint64_t length, const Sink& sink) const {
    const uint64_t size = std::max<uint64_t>(Limited(kTransferSize), 4 * kEyecatchPartOverlap);
    char* buffer = Transfer();
    for (uint64_t done = 0; done < length;) {
        const uint64_t n = std::min(size, length - done);
        ReadFile(offset + done, n, buffer);
        if (!sink(buffer, n)) return false;
        done += n;
    }
    return true;
}

const CEyecatchIndex* CSmDumpFile::Index() const {
    if (m_indexTried) return m_index;
    m_indexTried = true;
    if (m_indexes == nullptr) return nullptr;
    const CEyecatchIndex* made = m_indexes->Find(m_name);
    // An index that covers a different number of bytes does not describe this file as it was
    // opened.
    if (made != nullptr && made->Bytes() == m_size) return m_index = made;
    // Not indexed as it was written (a pass run on its own): one read through the file.
    CEyecatchIndex* index = m_indexes->Open(m_name);
    StreamIn(0, m_size, [index](const char* data, uint64_t n) {
        index->Feed(data, n);
        return true;
    });
    // The index was fed zeros in place of unread data, so it is dropped. m_index stays null, and
    // later searches go to SearchFile.
    if (m_failed) {
        m_indexes->Drop(m_name);
        return nullptr;
    }
    return m_index = index;
}

bool CSmDumpFile::Search(const char* eyecatcher, uint64_t start, uint64_t end, uint64_t* found) const {
    if (const CEyecatchIndex* index = Index()) {
        const CEyecatchIndex::Answer answer = index->Search(eyecatcher, start, end, found);
        if (answer != CEyecatchIndex::Answer::kUnknown) return answer == CEyecatchIndex::Answer::kFound;
    }
    return SearchFile(eyecatcher, start, end, found);
}

// The search the index cannot answer reads the file from its start, part by
// part, each part holding the overlap that the text's compares may reach.
bool CSmDumpFile::SearchFile(const char* eyecatcher, uint64_t start, uint64_t end, uint64_t* found) const {
    if (start >= end) return false;
    if (eyecatcher[0] == '\0') {
        *found = start;
        return true;
    }
    const uint64_t size = std::max<uint64_t>(Limited(kTransferSize), 4 * kEyecatchPartOverlap);
    // Start positions tried per part; the overlap behind them lets a compare begun at the last one
    // still find its bytes. With a size of 1024 and an overlap of 250, 774 is rounded down to 772,
    // a multiple of 4.
    const uint64_t step = (size - kEyecatchPartOverlap) & ~uint64_t{3};
    const uint64_t limit = std::min(end, m_size);
    char* buffer = Transfer();
    uint64_t p = start;
    while (p < limit) {
        // Counted to the end of the file and not of the range, so the buffer can hold bytes beyond
        // end; end - p is passed along for that.
        const uint64_t n = std::min(size, m_size - p);
        ReadFile(p, n, buffer);
        uint64_t at = 0;
        switch (com_EyecatchSearchPart(buffer, static_cast<size_t>(n), 0, std::min(step, limit - p), end - p,
                                       eyecatcher, &at)) {
            case EyecatchPart::kFound: *found = p + at; return true;
            case EyecatchPart::kEnded: return false;
            // Here at is the distance to the next part's start, and it must not be 0, or the same
            // part would be read again.
            case EyecatchPart::kGoOn: p += at; break;
        }
    }
    return false;
}
