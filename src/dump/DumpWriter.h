// Rebuilds one dump stream in sequence-number order: writes records that
// arrive in turn, holds back early ones, skips repeats, restarts the file
// when the stream starts over.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "DataManager.h"
#include "DumpLedger.h"
#include "../common/WriteDump.h"

// What the writers of one split hold back together, against the limits given
// when the split starts. Owned by the split driver and lent to the writers
// through the data manager they write through.
class CHeldBackBudget {
public:
    struct Limits {
        uint64_t bytes;
        size_t records;
    };
    static constexpr Limits kDefaultLimits = {256ull << 20, 65536};

    explicit CHeldBackBudget(Limits limits = kDefaultLimits) : m_limits(limits) {}
    void Take(uint64_t cost) {
        m_bytes += cost;
        ++m_records;
    }
    void Give(uint64_t cost) {
        m_bytes -= cost;
        --m_records;
    }
    bool IsOver() const { return m_bytes > m_limits.bytes || m_records > m_limits.records; }
    uint64_t GetBytes() const { return m_bytes; }
    size_t GetRecords() const { return m_records; }

private:
    Limits m_limits;
    uint64_t m_bytes = 0;
    size_t m_records = 0;
};

class CDumpWriter {
public:
    virtual ~CDumpWriter();
    CDumpWriter(const CDumpWriter&) = delete;
    CDumpWriter& operator=(const CDumpWriter&) = delete;

    // Takes the current record of the data manager. False when a write failed.
    bool Exec(bool* finished);

    // What Exec decides for the current record, and the destructor for the queue.
    enum Pattern {
        PATTERN_NONE = 0,
        PATTERN_WRITE = 1,
        PATTERN_SKIP = 2,
        PATTERN_PENDING = 3,
        PATTERN_WRITE_PENDING = 4,
        PATTERN_DESTROY_PENDING = 5,
        PATTERN_REWIND = 6,
    };
    int CheckWritePattern_exec() const;
    int CheckWritePattern_close() const;

    // Held-back records of all live writers of a split together are bounded
    // (CHeldBackBudget above, by default its kDefaultLimits): a stream that keeps arriving early (a broken or
    // hostile container) would otherwise hold its records without end. Past
    // either limit, the writer that just held a record back writes out its
    // lowest entries, as if its stream had ended there (PendingSkipWrite across
    // the gap); records of the gap that come later are then below the stream's
    // position and skipped. Each entry counts its bytes plus kPendingEntryCost
    // for the bookkeeping.
    static constexpr uint64_t kPendingEntryCost = 128;

protected:
    CDumpWriter(CDataManager* dataManager, DumpDataInfo* info);

    virtual void GetWriteOffset_WriteSize(uint64_t* offset, uint64_t* size) = 0;
    virtual bool isLastdata() = 0;
    virtual void ResultAndFinishProccess() = 0;

    bool Initialize(DumpDataInfo* info, const char* outputDirectory);

    CDataManager* m_dataManager;
    DumpDataInfo* m_info;

private:
    // A held-back record keeps only the bytes it will write (none in a dry run).
    struct PendingEntry {
        uint32_t transSta;
        std::vector<char> data;
        uint64_t size;    // of what it will write
        uint64_t offset;  // of the record in the container
        bool undecoded;   // its payload could not be decoded
    };

    bool WriteCurrentData();
    bool SkipCurrentData();
    bool EntryPendingData();
    void AddPendingData(uint32_t seq, uint32_t transSta, const char* data, uint64_t size);
    // Counts a record written to the file at its place in the stream.
    void CountWritten(uint32_t seq, uint64_t size, uint64_t offset, bool undecoded);
    bool WritePendingData();
    bool WriteOutOverLimit();
    bool DestroyPendingData();
    void DeletePendingData();
    bool RewindData();
    uint64_t Next() const { return static_cast<uint64_t>(m_last) + 1; }

    std::unique_ptr<CWriteDump> m_output;
    // Sorted by sequence number; equal numbers keep their order of arrival.
    std::multimap<uint32_t, PendingEntry> m_pending;
    bool m_first = true;
    // The figures of the file in the split's ledger; its own when there is no ledger.
    DumpFileFigures m_unledgered;
    DumpFileFigures* m_figures = &m_unledgered;
    uint32_t m_base = 0;
    uint32_t m_last = 0;
};

// Safe copy range of a record: [offset, offset+size) inside the read buffer.
void ClampToReadBuffer(uint64_t* offset, uint64_t* size);
