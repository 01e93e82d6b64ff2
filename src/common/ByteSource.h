// The bytes of an SM dump as the configuration pass reads them: by offset,
// never as one buffer the size of the file. A file is read through bounded
// buffers that are reused (SmDumpFile.h); bytes in memory (an assembled
// configuration file on its way out, a test's image) are the same interface.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// How far the configuration pass has read into each SM dump file since it
// began its current output: what that output's files were cut from, so that
// one cut from bytes that stand early in their dump file (behind a record
// that stands empty) is named. A few words per SM dump file; a read costs one
// comparison.
class CReadReach {
public:
    struct Reach {
        std::string file;   // the SM dump file's name, without directory
        uint64_t end = 0;   // the end of the furthest byte read; 0: none
        uint64_t kept = 0;  // what every output reads (the rcft_allorgt words)
    };
    // The index of a file's entry, made on first use.
    size_t Slot(const std::string& file);
    void Note(size_t slot, uint64_t end) {
        if (end > m_reach[slot].end) m_reach[slot].end = end;
    }
    // An output begins: only what every output reads stays.
    void BeginOutput();
    // What was read so far is read by every output (kept through BeginOutput).
    void KeepForEveryOutput();
    const std::vector<Reach>& Reaches() const { return m_reach; }

private:
    std::vector<Reach> m_reach;
};

class CByteSource {
public:
    virtual ~CByteSource() = default;

    uint64_t Size() const { return m_size; }
    // The dump file the bytes are of (its name without directory), for the
    // record of where configuration bytes come from; empty for memory.
    const std::string& Name() const { return m_name; }

    // Copies the bytes of [offset, offset + length) that lie in the source to
    // out: how many, counted from offset (0 when offset is past the end).
    uint64_t Read(uint64_t offset, uint64_t length, char* out) const;
    // Hands the bytes of [offset, offset + length) that lie in the source to
    // sink in order, in pieces no larger than the source's buffer; false as
    // soon as sink returns false.
    using Sink = std::function<bool(const char* data, uint64_t size)>;
    bool Stream(uint64_t offset, uint64_t length, const Sink& sink) const;
    // What com_EyecatchSerachOnMemory over the whole source answers.
    virtual bool Search(const char* eyecatcher, uint64_t start, uint64_t end, uint64_t* found) const = 0;

    // Little-endian fields: false (and *out untouched) when the field does not
    // lie wholly inside the source.
    bool GetLongAt(uint64_t offset, uint32_t* out) const;
    bool GetShortAt(uint64_t offset, uint16_t* out) const;

    // Reads from here on reach into reach (a source with a name only).
    void ReportReachTo(CReadReach* reach);
    // Bytes up to end decided what is being cut, though none was read (a
    // search for a second copy that found none).
    void NoteReach(uint64_t end) const {
        if (m_reach != nullptr) m_reach->Note(m_reachSlot, end);
    }

protected:
    CByteSource() = default;
    CByteSource(const CByteSource&) = default;
    CByteSource& operator=(const CByteSource&) = default;
    // [offset, offset + length) lies inside the source; the bytes read (fewer
    // only when a file became shorter or could not be read).
    virtual uint64_t ReadIn(uint64_t offset, uint64_t length, char* out) const = 0;
    virtual bool StreamIn(uint64_t offset, uint64_t length, const Sink& sink) const = 0;

    uint64_t m_size = 0;
    std::string m_name;

private:
    CReadReach* m_reach = nullptr;
    size_t m_reachSlot = 0;
};

class CMemorySource final : public CByteSource {
public:
    // The bytes stay the caller's and must outlive the source.
    CMemorySource(const char* data, uint64_t size, const char* name = "");
    const char* Data() const { return m_data; }
    bool Search(const char* eyecatcher, uint64_t start, uint64_t end, uint64_t* found) const override;

private:
    uint64_t ReadIn(uint64_t offset, uint64_t length, char* out) const override;
    bool StreamIn(uint64_t offset, uint64_t length, const Sink& sink) const override;
    const char* m_data;
};
