// Rebuilds one dump stream in sequence-number order: writes records that
// arrive in turn, holds back early ones, skips repeats, and takes a new pass
// of the stream when it arrives whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/TreeNames.h"
#include "common/WriteDump.h"
#include "dump/DataManager.h"
#include "dump/DumpLedger.h"

// What the writers of one split hold back together, against the limits given
// when the split starts. Owned by the split driver and lent to the writers
// through the data manager they write through.
class CHeldBackBudget {
public:
    struct Limits {
        uint64_t bytes;  // held in memory; past it a record waits in scratch space
        size_t records;  // held at all; past it the lowest are written out across their gap
    };
    static constexpr Limits kDefaultLimits = {16ull << 20, 65536};

    explicit CHeldBackBudget(Limits limits = kDefaultLimits) : m_limits(limits) {}
    void Take(uint64_t cost) {
        m_bytes += cost;
        ++m_records;
    }
    void Give(uint64_t cost) {
        m_bytes -= cost;
        --m_records;
    }
    bool Fits(uint64_t cost) const { return m_bytes + cost <= m_limits.bytes; }
    bool IsOver() const { return m_bytes > m_limits.bytes || m_records > m_limits.records; }
    bool HasTooManyRecords() const { return m_records > m_limits.records; }
    uint64_t GetBytes() const { return m_bytes; }
    size_t GetRecords() const { return m_records; }

private:
    Limits m_limits;
    uint64_t m_bytes = 0;
    size_t m_records = 0;
};

// Scratch space of a split for held-back records that do not fit the memory
// budget: one file in the dump directory, made on first use, appended to and
// read back, removed when the split ends.
class CHeldBackScratch {
public:
    static constexpr const char* kName = KELVO_TREE_DUMP KELVO_SEP ".kelvo-heldback";
    CHeldBackScratch() = default;
    ~CHeldBackScratch() { Remove(); }
    CHeldBackScratch(const CHeldBackScratch&) = delete;
    CHeldBackScratch& operator=(const CHeldBackScratch&) = delete;

    // The output directory it goes below (empty: none, records stay in memory).
    void SetDirectory(const std::string& directory) { m_directory = directory; }
    bool IsAvailable() const { return !m_failed && !m_directory.empty(); }
    // Appends; *at: where it lies. False (with the failure reported) when it
    // cannot be written.
    bool Put(const char* data, uint64_t size, uint64_t* at);
    // size bytes from at, into a buffer of its own (valid until the next Get).
    const char* Get(uint64_t at, uint64_t size);
    uint64_t GetSize() const { return m_size; }
    // Its name relative to the output directory, once made.
    const std::string& GetName() const { return m_name; }
    void Remove();

private:
    bool Open();
    void Fail(int err);
    std::string m_directory;
    std::string m_name;  // kName, or the first free name after it
    std::FILE* m_stream = nullptr;
    int m_readFd = -1;
    bool m_created = false;
    bool m_failed = false;
    uint64_t m_size = 0;
    std::vector<char> m_buffer;
};

class CDumpWriter {
public:
    virtual ~CDumpWriter();
    CDumpWriter(const CDumpWriter&) = delete;
    CDumpWriter& operator=(const CDumpWriter&) = delete;

    // Takes the current record of the data manager. False when a write failed.
    // *finished: the stream's file is whole and nothing more is pending for it.
    bool Exec(bool* finished);
    // The input ended: a new pass that did not come whole gives way to the
    // pass the file holds. The driver calls this before it renames files.
    bool Settle();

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
    // (CHeldBackBudget above): past its memory bytes a record waits in the
    // scratch space; past its records (or without scratch space, past its
    // bytes) the writer that just held a record back writes out its lowest
    // entries across the gap, as if its stream had ended there. Each entry
    // in memory counts kPendingEntryCost for the bookkeeping besides its bytes.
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
    // A held-back record keeps only the bytes it will write (none in a dry
    // run), in memory or in the scratch space.
    struct PendingEntry {
        uint32_t transSta;
        std::vector<char> data;
        bool inScratch;
        uint64_t scratchAt;
        uint64_t size;    // of what it will write
        uint64_t offset;  // of the record in the container
        bool undecoded;   // its payload could not be decoded
        bool last;        // the stream's last record
        uint64_t cost;    // drawn from the budget
    };
    // One pass of the stream: its records from the first on, in order, to one
    // file. The file's own pass is the union of all that came; a new pass that
    // starts again from the first record goes to a file beside it and takes
    // the file's place once it is whole.
    struct Pass {
        std::unique_ptr<CWriteDump> output;
        std::string diskName;                           // relative to the output directory
        std::multimap<uint32_t, PendingEntry> pending;  // equal numbers keep their order of arrival
        uint64_t next = 1;                              // sequence numbers begin at 1
        uint32_t base = 0;                              // the first number written
        bool started = false;                           // something was written
        bool finished = false;                          // its last record was written
        size_t lastsHeld = 0;                           // held-back copies of its last record
        bool logged = true;                             // the log follows this pass
        bool sameStart = true;                          // (a new pass) its first record is the file's first record
        bool divergent = false;                         // (a new pass) it took records the file's pass had already
        DumpFileFigures figures;                        // written, bytes, missing, gaps, undecoded, complete, first
        // Written strictly in order from its start, one pass alone: its file's
        // digest stands for it. Not after a record written across a gap, records
        // taken beside a new pass, or a new pass that replaced the file.
        bool inOrder = true;
    };
    // The current record as the passes take it.
    struct Current {
        uint32_t seq;
        uint64_t offset, size;  // of what it writes, in the read buffer
        bool last;
        bool undecoded;
    };
    enum class Taken { Written, Held, Repeat };

    Taken Feed(Pass* pass, const Current& cur, bool* ok);
    bool Restart(Pass* pass, const Current& cur);
    // Whether the current record is, byte for byte, the first record of the file's pass.
    bool IsFirstOfFile(const Current& cur) const;
    bool StartNewPass(const Current& cur, bool announce);
    bool TakeNewPass();
    bool GiveUpNewPass();
    bool DrainQueue(Pass* pass);
    bool DrainInOrder(Pass* pass);
    bool WriteCurrentData(Pass* pass, const Current& cur);
    bool SkipCurrentData(Pass* pass, const Current& cur);
    bool EntryPendingData(Pass* pass, const Current& cur);
    void AddPendingData(Pass* pass, const Current& cur);
    void CountWritten(Pass* pass, uint32_t seq, uint64_t size, uint64_t offset, bool undecoded, bool last);
    bool WritePendingData(Pass* pass);
    bool WriteOutOverLimit(Pass* pass);
    bool DestroyPendingData(Pass* pass);
    void DeletePendingData(Pass* pass);
    bool FinishPass(Pass* pass);
    int PatternOf(const Pass& pass, uint32_t cur) const;
    // An output of this split removed or renamed, through the held tree when
    // the conversion holds one.
    void RemoveOutput(const std::string& name) const;
    bool RenameOutput(const std::string& from, const std::string& to, PlatformError* error) const;
    void Publish();

    // The file's pass; null when an earlier writer completed the file and it
    // stays as it is unless a new pass comes whole.
    std::unique_ptr<Pass> m_file;
    std::unique_ptr<Pass> m_new;  // a new pass beside the file, while one is coming
    std::string m_outputDirectory;
    // The figures of the file in the split's ledger; its own when there is no ledger.
    DumpFileFigures m_unledgered;
    DumpFileFigures* m_figures = &m_unledgered;
    Pass* Logged() const { return m_new ? m_new.get() : m_file.get(); }
};

// Safe copy range of a record: [offset, offset+size) inside the read buffer.
void ClampToReadBuffer(uint64_t* offset, uint64_t* size);
