// A whole SM dump file in memory for the configuration pass, which reads each
// file as one buffer. A regular file is mapped read-only (no zero-fill and no
// copy: reading a 1 GiB file that way costs a tenth of copying it); a file
// that cannot be mapped (not a regular file, or the mapping fails) is read into
// a buffer of its own, as before.
//
// A mapped file that another process shrinks would make every access past its
// new end raise SIGBUS. While a mapping lives, a SIGBUS handler is in place
// that, for a fault inside one of these mappings, puts zero pages over the
// rest of that mapping and lets the access go on: the missing bytes read as
// zero (the cut-off rule of the outputs) and the release logs one warning.
// Faults anywhere else go to the handler that was there before (the default
// one ends the process as it would have). The handler is installed with the
// first live mapping and the previous one restored with the last
// (PlatformPosix.cpp). The Windows build reads every file into a buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CDumpImage {
public:
    CDumpImage() = default;
    ~CDumpImage() { Release(); }
    CDumpImage(const CDumpImage&) = delete;
    CDumpImage& operator=(const CDumpImage&) = delete;

    // Empty (size 0, data null) after a failure or Release.
    const char* data() const { return m_data; }
    uint64_t size() const { return m_size; }
    bool IsMapped() const { return m_slot >= 0; }
    // Unmaps or frees now; logs a warning when the file shrank while mapped.
    void Release();

    // Maps `size` bytes of the open descriptor; false when it cannot be mapped.
    bool Map(int fd, uint64_t size, const char* path);
    // Takes a buffer that was read.
    void Adopt(std::unique_ptr<char[]> buffer, uint64_t size);

private:
    const char* m_data = nullptr;
    uint64_t m_size = 0;
    std::unique_ptr<char[]> m_buffer;
    int m_slot = -1;     // guard slot of a mapping
    std::string m_path;  // for the warning
};
