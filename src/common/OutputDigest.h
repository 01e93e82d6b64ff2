// The digests of output files by pieces (kDigestPiece bytes), taken beside
// their writers: the writer hands each piece over once its bytes reached the
// file, and the conversion's digest workers read it back (from the page
// cache) and hash it, so that the writer never waits for a hash. Outside a
// conversion, or when no worker can be had, the writer's own thread reads
// and hashes each piece as it hands it over.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/ConversionReport.h"

class CConversionState;
class CDigestWorkers;

// One file's digest in the making. Made by its writer when it created the
// file; the writer tells it of every byte that went out in order.
class COutputDigest {
public:
    // readFd: a descriptor the file can be read back by, taken over (closed
    // when the last piece is hashed). name and creation: its entry in the
    // record (com_NoteOutputCreated), where the digest lands when it is done.
    COutputDigest(int readFd, const std::string& name, uint64_t creation);
    ~COutputDigest();  // gives the digest up unless Close came first
    COutputDigest(const COutputDigest&) = delete;
    COutputDigest& operator=(const COutputDigest&) = delete;

    // n more bytes went out; true when a piece is complete and waits to be
    // handed over (the caller makes sure its bytes reached the file first).
    bool Wrote(uint64_t n) {
        if (n != 0) m_restarted = false;
        m_bytes += n;
        return m_bytes - m_handedOver >= kDigestPiece;
    }
    // Hands the complete pieces over. Waits only while the workers' queue is full.
    void HandOver();
    // The file is empty again: what was taken of it is stale.
    void Restart();
    // The file bears another name now (its entry moved with it).
    void Renamed(const std::string& name);
    // The file's bytes do not stand for it (a failure, or a file its writer
    // does not vouch for): no digest lands.
    void Forgo();
    // The file is closed whole: the last piece goes, and the digest lands
    // once every piece is hashed.
    void Close();
    // Waits for the pieces handed over; the digest once closed whole.
    FileDigest Get() const;

    struct Shared;
    struct Job {
        std::shared_ptr<Shared> file;
        uint64_t generation, offset, length;
    };
    // Reads a piece back and hashes it (on whichever thread runs it).
    static void Run(const Job& job, char* buffer, size_t size);
    // What Run reads a piece back through.
    static constexpr size_t kReadChunk = 64 * 1024;

private:
    void Submit(uint64_t offset, uint64_t length);

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<CDigestWorkers> m_workers;  // null: each piece is hashed on the writer's thread
    uint64_t m_bytes = 0;                       // written since the start
    uint64_t m_handedOver = 0;                  // of them, handed over
    bool m_restarted = false;                   // emptied, and nothing written since
};

// The digest workers of one conversion: a few threads and a bounded queue of
// pieces (no bytes are held: each worker reads its piece back).
class CDigestWorkers {
public:
    static constexpr size_t kWorkers = 3;
    static constexpr size_t kQueue = 16;

    explicit CDigestWorkers(CConversionState* conversion);
    ~CDigestWorkers();
    CDigestWorkers(const CDigestWorkers&) = delete;
    CDigestWorkers& operator=(const CDigestWorkers&) = delete;

    // False when no worker takes it (none could be started, or they are
    // finished): the caller runs it itself.
    bool Submit(COutputDigest::Job job);
    // Every piece queued is hashed and the workers are joined.
    void Finish();

private:
    void Work();

    CConversionState* m_conversion;
    std::mutex m_lock;
    std::condition_variable m_work;  // a piece queued, or finishing
    std::condition_variable m_room;  // a piece taken, or finishing
    std::deque<COutputDigest::Job> m_queue;
    bool m_finishing = false;
    std::vector<std::thread> m_threads;
};

// The workers of the conversion bound to the calling thread, made on the
// first call; null outside any conversion.
std::shared_ptr<CDigestWorkers> com_OutputDigestWorkers();
// Waits for the conversion's last pieces and joins its workers (a later
// digest makes new ones). Nothing outside any conversion.
void com_FinishOutputDigests();
