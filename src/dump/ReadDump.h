// Sequential binary file reader with end of file reported as a state. A
// stream that cannot seek (a pipe) is read strictly in order: skipped bytes
// are read and dropped, and its first bytes are kept so that the header a
// model check read can be read again by the split (Replay).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "common/ConversionReport.h"
#include "common/common.h"
#include "dump/InputDigest.h"

class CReadDump {
public:
    static std::unique_ptr<CReadDump> Create();
    ~CReadDump();
    CReadDump(const CReadDump&) = delete;
    CReadDump& operator=(const CReadDump&) = delete;

    bool OpenDump(const char* path);
    void CloseDump();
    // Reads exactly size bytes; a clean end of file before the first byte
    // sets *eof and succeeds.
    bool ReadDump(char* buffer, uint64_t size, bool* eof);
    bool GetFilePosition(uint64_t* position);
    // Moves past size bytes; an input that ends before them sets *eof (it
    // was cut inside a record) and succeeds.
    bool SkipDump(uint64_t size, bool* eof);
    // Reads up to size bytes, fewer only where the input ends: how many, or
    // -1 on a read error or a stop request.
    int64_t ReadSome(char* buffer, uint64_t size);
    // The last size bytes read (data) are read again next: a search for the
    // next record read past the one it found.
    bool Unread(const char* data, uint64_t size);
    // Whether the open input cannot seek (a pipe, a socket, a device).
    bool IsSequential() const { return m_sequential; }
    // Reading starts over at the beginning, as after closing and opening the
    // input again: false when a sequential input was read past what it keeps.
    // Traces the close and the open as they would be.
    // traced: the log tells it as the file closed and opened again.
    bool Replay(bool traced = true);
    // Whether the last read or skip came short at the end of the input: it
    // ended inside what was asked for (a record cut off there).
    bool EndedShort() const { return m_endedShort; }
    // Whether the last read or skip of a stream was cut short by a request to
    // stop the conversion (a stalled writer does not hold it up).
    bool IsStopped() const { return m_state == PlatformRead::Stopped; }
    // Bytes read or skipped since the file was opened (those of a short read included).
    uint64_t GetConsumed() const { return m_consumed; }
    const char* GetFileName() const { return m_fileName.c_str(); }
    // The open file's descriptor, -1 when none is open.
    int GetFileDescriptor() const { return m_stream != nullptr ? fileno(m_stream) : -1; }
    // The input's fingerprint is taken from here on, of every byte from its
    // start (a stream's first bytes, read before, are still kept); false when
    // it cannot be. FinishDigest waits for it (see CInputDigest::Finish).
    bool StartDigest();
    InputFingerprint FinishDigest();

private:
    CReadDump() = default;
    std::string m_fileName;
    FILE* m_stream = nullptr;
    uint64_t m_consumed = 0;
    bool m_sequential = false;
    bool m_endedShort = false;
    // How the last read of a sequential input ended (it is read past stdio).
    PlatformRead m_state = PlatformRead::Data;
    bool AtEnd() const;
    bool ReadFailed() const;
    // The first bytes of a sequential input, and how far a replay has served them.
    std::string m_kept;
    // Bytes of a sequential input given back (Unread), served before the stream.
    std::string m_back;
    size_t m_backAt = 0;
    size_t m_replayed = 0;
    bool m_replaying = false;
    // Bytes a sequential input gave (each once), and whether it came to its end.
    uint64_t m_fresh = 0;
    bool m_streamEnded = false;
    std::unique_ptr<CInputDigest> m_digest;
    void Consumed(uint64_t bytes);
    // fread that serves a replay first; keeps a sequential input's first bytes.
    size_t Read(char* buffer, size_t size);
};
