// A whole SM dump file in memory for the configuration pass, which reads each
// file as one buffer. The buffer is kept across reads and only grows, so a
// pass that reads its files one after another through one image allocates for
// the largest file once; it is never zero-filled first, since the read fills
// it.
//
// Nothing is mapped: a file that another process cuts short while it is read
// only makes the read return fewer bytes. The missing tail then reads as zero
// (the cut-off rule of the outputs) and one warning names the file. Bytes that
// were added after the size was taken are left out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CDumpImage {
public:
    CDumpImage() = default;
    CDumpImage(const CDumpImage&) = delete;
    CDumpImage& operator=(const CDumpImage&) = delete;

    // Empty (size 0, data null) after a failed read of an opened file, or Release.
    char* data() const { return m_size != 0 || m_loaded ? m_buffer.get() : nullptr; }
    uint64_t size() const { return m_size; }
    // Empties the image; the buffer is kept for the next read.
    void Release() {
        m_size = 0;
        m_loaded = false;
        m_path.clear();
        m_origin = 0;
    }

    // Room for size bytes (what was there may be lost); false without memory
    // or when the size cannot be held in this process's address space.
    bool Reserve(uint64_t size);
    // Test hook: Reserve refuses more than limit bytes (0: no limit), as a
    // 32-bit process refuses a large file, without making gigabytes of files.
    static void SetReserveLimitForTest(uint64_t limit);
    // Marks the first size bytes as the image of the file at path (null: of a
    // part of a file, which Holds never matches), starting at offset origin
    // of the file.
    void SetLoaded(uint64_t size, const char* path, uint64_t origin = 0) {
        m_size = size;
        m_loaded = true;
        m_path = path != nullptr ? path : "";
        m_origin = origin;
    }
    // The offset in the file of the image's first byte (0 but for a part).
    uint64_t origin() const { return m_origin; }
    // True while the image holds the whole file read from path (as it was named).
    bool Holds(const char* path) const { return m_loaded && path != nullptr && !m_path.empty() && m_path == path; }
    uint64_t Capacity() const { return m_capacity; }
    // The buffer that Reserve made room in.
    char* Buffer() const { return m_buffer.get(); }

private:
    std::unique_ptr<char[]> m_buffer;
    uint64_t m_capacity = 0;
    uint64_t m_size = 0;
    bool m_loaded = false;
    std::string m_path;
    uint64_t m_origin = 0;
};
