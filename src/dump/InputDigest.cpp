/*
 * Computes a SHA-256 and a byte count in one of two ways. For a file, HashFile loops over reads at
 * increasing offsets until one comes short. For a stream, Feed copies bytes into a fixed set of
 * pieces whose indices travel from m_free through m_filling and m_full back to m_free, with
 * HashStream as the consumer. m_mutex guards both queues and m_closing, while a piece's contents
 * belong to whichever side holds its index. Finish joins the thread before it reads the hash and
 * the count.
 */
#include "dump/InputDigest.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "common/ConversionState.h"
#include "common/Platform.h"

namespace {
// A file is read in pieces of this size.
constexpr size_t kFilePiece = 1024 * 1024;
}  // namespace

std::unique_ptr<CInputDigest> CInputDigest::ForFile(int fd) {
    const int own = plat_DuplicateForRead(fd);
    if (own < 0) return nullptr;
    std::unique_ptr<CInputDigest> digest(new CInputDigest());
    // Set before Start, since the thread may read m_fd at once; from here on the destructor closes
    // it.
    digest->m_fd = own;
    digest->Start(&CInputDigest::HashFile);
    if (!digest->m_threaded) digest->HashFile();  // no thread to be had: hashed here, now
    return digest;
}

std::unique_ptr<CInputDigest> CInputDigest::ForStream() {
    std::unique_ptr<CInputDigest> digest(new CInputDigest());
    try {
        digest->m_pieces.resize(kPieces);
        for (size_t i = 0; i < kPieces; ++i) {
            digest->m_pieces[i].data.reset(new char[kPiece]);
            digest->m_free.push_back(i);
        }
    } catch (const std::bad_alloc&) {
        // m_threaded is still false here, so Feed never waits on the emptied m_free.
        digest->m_pieces.clear();
        digest->m_free.clear();
        return digest;  // hashed as it is fed
    }
    digest->Start(&CInputDigest::HashStream);
    return digest;
}

void CInputDigest::Start(void (CInputDigest::*body)()) {
    try {
        // The hashing works for the split's conversion (its stop requests).
        CConversionState* conversion = CConversionState::Current();
        m_thread = std::thread([this, body, conversion] {
            CConversionScope bound(conversion);
            (this->*body)();
        });
        // Written while the thread may already run, so neither thread body may read it.
        m_threaded = true;
    } catch (const std::system_error&) {
        m_threaded = false;
    }
}

CInputDigest::~CInputDigest() {
    // Makes HashFile stop at its next check and HashStream drain its queue without hashing.
    m_abandon = true;
    {
        // Without the lock the flag could change between the thread's test and its wait, and the
        // wakeup would be lost.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_changed.notify_all();
    // The join comes before the close because HashFile reads from m_fd.
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) plat_Close(m_fd);
}

bool CInputDigest::StopAsked() const { return m_abandon.load(std::memory_order_relaxed) || com_IsStopRequested(); }

void CInputDigest::HashFile() {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kFilePiece]);
    if (!buffer) {
        m_failed = true;
        return;
    }
    for (;;) {
        if (StopAsked()) {
            m_failed = true;
            return;
        }
        // m_bytes doubles as the offset: after two full pieces the next read starts at 2097152. A
        // file of exactly 1 MiB takes a second read, which returns 0 and ends the loop.
        const int64_t got = plat_ReadAtUpTo(m_fd, buffer.get(), kFilePiece, m_bytes);
        if (got < 0) {
            m_failed = true;
            return;
        }
        m_sha.Update(buffer.get(), static_cast<size_t>(got));
        m_bytes += static_cast<uint64_t>(got);
        if (static_cast<size_t>(got) < kFilePiece) return;  // the end of the file
    }
}

void CInputDigest::HashStream() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_full.empty() || m_closing; });
        if (m_full.empty()) return;  // closing, and everything fed is hashed
        const size_t index = m_full.front();
        m_full.pop_front();
        // Hashing runs unlocked so that Feed can go on; the index is in neither queue now, so
        // nothing else touches the piece.
        lock.unlock();
        Piece& piece = m_pieces[index];
        if (!m_abandon.load(std::memory_order_relaxed)) m_sha.Update(piece.data.get(), piece.used);
        m_bytes += piece.used;
        // Reset before the index goes back to m_free, because Feed appends at used.
        piece.used = 0;
        lock.lock();
        m_free.push_back(index);
        m_changed.notify_all();
    }
}

void CInputDigest::Feed(const char* data, size_t size) {
    if (!m_threaded) {
        m_sha.Update(data, size);
        m_bytes += size;
        return;
    }
    while (size != 0) {
        // 300 KiB fed with no piece begun fills one piece, which is queued, and leaves 45056 bytes
        // in a second one that waits for more data or for Finish.
        if (m_filling == SIZE_MAX) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_free.empty(); });
            m_filling = m_free.back();
            m_free.pop_back();
        }
        Piece& piece = m_pieces[m_filling];
        const size_t take = std::min(size, kPiece - piece.used);
        std::memcpy(piece.data.get() + piece.used, data, take);
        piece.used += take;
        data += take;
        size -= take;
        if (piece.used == kPiece) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_full.push_back(m_filling);
            }
            m_filling = SIZE_MAX;
            m_changed.notify_all();
        }
    }
}

InputFingerprint CInputDigest::Finish(bool streamEnded) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The last piece is rarely full, so it is queued here; the thread empties m_full before it
        // heeds m_closing.
        if (m_filling != SIZE_MAX && m_pieces[m_filling].used != 0) m_full.push_back(m_filling);
        m_filling = SIZE_MAX;
        m_closing = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
    InputFingerprint fingerprint;
    fingerprint.bytes = m_bytes;
    // A descriptor marks a file; m_failed can be read without a lock after the join.
    const bool whole = m_fd >= 0 ? !m_failed : streamEnded;
    fingerprint.known = whole;
    if (fingerprint.known) fingerprint.sha256 = m_sha.FinalHex();
    return fingerprint;
}
