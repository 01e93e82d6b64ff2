// An SM dump file of the conversion, read by the configuration pass by
// offset: positioned reads into bounded buffers that are reused, so that no
// buffer grows with the file and a file of any size (on a 32-bit system too)
// gives every table. Searches are answered from the index the split made
// while it wrote the file (EyecatchScan.h); a file the split did not index
// (a pass run on its own) is indexed by one read through it, and a search the
// index cannot answer reads the file from the search's start.
//
// Nothing is mapped: a file that another process cuts short while it is read
// only makes a read return fewer bytes. The missing part then reads as zero
// (the cut-off rule of the outputs) and one warning names the file.
//
// The execution log gets "Open %s", the reads actually made, coalesced where
// one goes on where the last ended ("Read %s, Offset=0x%llX, Size=0x%llX"),
// and "Close %s".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/ByteSource.h"

class CSmScanIndex;
class CEyecatchIndex;

class CSmDumpFile final : public CByteSource {
public:
    // Bytes read at once into the buffer a stream or a search goes through.
    static constexpr uint64_t kTransferSize = uint64_t{1} << 20;
    // The pages that small reads (fields, headers, entries) go through.
    static constexpr uint64_t kPageSize = uint64_t{64} << 10;
    static constexpr size_t kPages = 8;

    CSmDumpFile() = default;
    ~CSmDumpFile() override;
    CSmDumpFile(const CSmDumpFile&) = delete;
    CSmDumpFile& operator=(const CSmDumpFile&) = delete;

    // Opens the file for reading. While a conversion records, only a dump
    // file it wrote whole is opened, through its held directory and while it
    // is still the file created (device and inode); anything else is skipped
    // with a log line. False with the code and lines of the failure; an empty
    // file is a read that fails. indexes: where the split's index of the file
    // is, and where one made here is kept for the next opening (may be null).
    bool Open(const char* path, CSmScanIndex* indexes);
    // Why the last Open failed, as a summary shows it (the system's text of
    // the error, or what was wrong with the file); empty when it did not.
    const std::string& WhyNotOpen() const { return m_whyNotOpen; }
    // Logs the reads still unlogged and "Close %s"; nothing when not open.
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    const std::string& Path() const { return m_path; }

    bool Search(const char* eyecatcher, uint64_t start, uint64_t end, uint64_t* found) const override;

    // Test hook: the transfer buffer and the pages hold at most this many
    // bytes (0: the sizes above), so that a small file stands for one far
    // larger than the buffers. Returns the limit before.
    static uint64_t SetBufferLimitForTest(uint64_t bytes);
    // The largest buffer any file has allocated since the last call (test check).
    static uint64_t TakeLargestBuffer();

private:
    uint64_t ReadIn(uint64_t offset, uint64_t length, char* out) const override;
    bool StreamIn(uint64_t offset, uint64_t length, const Sink& sink) const override;

    // A positioned read from the file, logged; fewer bytes past a new end of
    // the file (warned once) or after an error (reported once).
    uint64_t ReadFile(uint64_t offset, uint64_t length, char* out) const;
    void LogRead(uint64_t offset, uint64_t length) const;
    void FlushReadLog() const;
    const CEyecatchIndex* Index() const;
    bool SearchFile(const char* eyecatcher, uint64_t start, uint64_t end, uint64_t* found) const;
    char* Transfer() const;

    struct Page {
        uint64_t at = UINT64_MAX;
        uint64_t size = 0;
        uint64_t used = 0;  // for the choice of the page to reuse
        std::unique_ptr<char[]> bytes;
    };

    int m_fd = -1;
    std::string m_path;
    CSmScanIndex* m_indexes = nullptr;
    mutable const CEyecatchIndex* m_index = nullptr;
    mutable bool m_indexTried = false;
    mutable Page m_pages[kPages];
    mutable uint64_t m_clock = 0;
    mutable std::unique_ptr<char[]> m_transfer;
    mutable uint64_t m_runAt = 0;
    mutable uint64_t m_runEnd = 0;
    mutable bool m_cutWarned = false;
    mutable bool m_failed = false;
    std::string m_whyNotOpen;
};
