// The input's fingerprint (its size and SHA-256), taken on a thread of its
// own while the split reads the container, so that the split does not wait
// for the hashing. A regular file is hashed by reading it in order from its
// start through a descriptor of its own: the split seeks over payloads and
// the decoding threads read records out of order, but the hash must take
// every byte once and in order. A stream (a pipe) can be read only once: the
// reader hands over every byte that comes in, as it comes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/ConversionReport.h"
#include "common/Sha256.h"

class CInputDigest {
public:
    // The file open as fd, read from offset 0 to its end (fd itself is never
    // read nor moved); null when no descriptor of its own can be had.
    static std::unique_ptr<CInputDigest> ForFile(int fd);
    // The bytes given to Feed, in that order.
    static std::unique_ptr<CInputDigest> ForStream();
    ~CInputDigest();  // gives the hashing up
    CInputDigest(const CInputDigest&) = delete;
    CInputDigest& operator=(const CInputDigest&) = delete;

    // The next bytes of a stream. Blocks only while the hashing is a few
    // pieces behind (memory stays bounded).
    void Feed(const char* data, size_t size);
    // Waits for the hashing to end: a file is hashed to its end even when
    // the split stopped early; a stream is known only when streamEnded (every
    // byte of it was fed). A stop request ends a file's hashing where it
    // stands: unknown unless it was done.
    InputFingerprint Finish(bool streamEnded);

    static constexpr size_t kPiece = 256 * 1024;
    static constexpr size_t kPieces = 4;  // of a stream, waiting or being hashed

private:
    CInputDigest() = default;
    void HashFile();
    void HashStream();
    void Start(void (CInputDigest::*body)());
    bool StopAsked() const;

    CSha256 m_sha;
    uint64_t m_bytes = 0;  // hashed (written by the thread, read after the join)
    bool m_failed = false;
    std::atomic<bool> m_abandon{false};
    std::thread m_thread;
    bool m_threaded = false;  // without a thread, a stream is hashed as it is fed

    // A file.
    int m_fd = -1;
    // A stream: pieces filled by Feed and hashed by the thread.
    struct Piece {
        std::unique_ptr<char[]> data;
        size_t used = 0;
    };
    std::vector<Piece> m_pieces;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<size_t> m_full;  // in the order filled
    std::vector<size_t> m_free;
    size_t m_filling = SIZE_MAX;  // the piece Feed fills, SIZE_MAX when none
    bool m_closing = false;
};
