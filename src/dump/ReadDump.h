// Sequential binary file reader with end of file reported as a state.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "../common/common.h"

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
    bool SkipDump(uint64_t size, bool* eof);
    // Bytes read or skipped since the file was opened.
    uint64_t GetConsumed() const { return m_consumed; }
    const char* GetFileName() const { return m_fileName.c_str(); }
    // The open file's descriptor, -1 when none is open.
    int GetFileDescriptor() const { return m_stream != nullptr ? fileno(m_stream) : -1; }

private:
    CReadDump() = default;
    std::string m_fileName;
    FILE* m_stream = nullptr;
    uint64_t m_consumed = 0;
    void Consumed(uint64_t bytes);
};
