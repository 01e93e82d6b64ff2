// Reads and decodes the compressed records of a container ahead of the split,
// on worker threads, into a bounded pool of buffers. It logs nothing and
// writes nothing: the data manager takes the records in container order and
// reports each one exactly as if it had read and inflated it itself, so files,
// return codes and log lines do not depend on the number of threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "extlib/ExtLib_zlib.h"

class CExtLib_zlib;

class CInflateAhead {
public:
    static constexpr unsigned kMaxThreads = 4;

    // Decoding threads of later splits: 1 keeps every record on the split's own
    // thread; 0 (the default) uses the cores there are, at most kMaxThreads.
    static void SetThreadCount(unsigned threads);
    static unsigned GetThreadCount();
    // Test hook: called on a worker before each decode (set it while no split runs).
    using WorkerHook = void (*)();
    static void SetWorkerHook(WorkerHook hook);

    // One record read and decoded ahead.
    struct Record {
        uint64_t position = 0;      // of its data header
        uint64_t storedLength = 0;  // compressed payload bytes
        int type = 0;               // 1 zlib, 2 lz4
        ZlibInflateResult zlib;     // zlib's outcome (type 1)
        int lz4Result = 0;          // LZ4_decompress_safe's result (type 2)
        bool decoded = false;       // the decoder's success
        unsigned long length = 0;   // decoded bytes in output
        std::unique_ptr<char[]> input;
        std::unique_ptr<char[]> output;
    };

    // Starts the threads on the records from firstRecord on, reading the very
    // file the split has open (fd; a descriptor of its own for positioned
    // reads, never the file's name opened again); null when the thread count
    // is 1 or no such descriptor can be had (the split then reads every record
    // itself).
    static std::unique_ptr<CInflateAhead> Start(int fd, uint64_t firstRecord, CExtLib_zlib* zlib);
    ~CInflateAhead();  // stops and joins the threads
    CInflateAhead(const CInflateAhead&) = delete;
    CInflateAhead& operator=(const CInflateAhead&) = delete;

    // The compressed record whose header is at position, once decoded; null
    // when it was not read ahead as such (the caller reads it itself). Records
    // before position are given up. The record is the caller's until Release.
    const Record* Take(uint64_t position, uint64_t storedLength, int type);
    void Release(const Record* record);

private:
    enum class SlotState { kFree, kDecoding, kReady, kTaken };
    struct Slot {
        SlotState state = SlotState::kFree;
        Record record;
    };

    CInflateAhead(int fd, uint64_t firstRecord, CExtLib_zlib* zlib, unsigned threads);
    void Worker();
    void Decode(Record* record, CFastInflater* fast);
    bool ReadNext(Slot* slot);  // with the lock held
    bool ReadAt(char* buffer, size_t size, uint64_t offset) const;
    Slot* FindSlot(SlotState state);

    int m_fd;
    CExtLib_zlib* m_zlib;
    std::mutex m_mutex;
    std::condition_variable m_work;   // a slot became free, or stop
    std::condition_variable m_ready;  // a record was decoded, or the walk ended
    std::vector<Slot> m_slots;
    uint64_t m_next;           // header position of the next record to read
    bool m_walkEnded = false;  // end of file, a short or illegal record: nothing more is read ahead
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};
