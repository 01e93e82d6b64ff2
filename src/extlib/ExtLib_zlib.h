// zlib bound at run time, so that containers can be checked and stored
// records converted on a machine without zlib.
#pragma once

#include <cstdint>
#include <memory>

class CExtLib_zlib {
public:
    // Most bytes one payload may inflate to.
    static constexpr unsigned long kInflateCapacity = 665600;

    static std::unique_ptr<CExtLib_zlib> Create();
    ~CExtLib_zlib();
    CExtLib_zlib(const CExtLib_zlib&) = delete;
    CExtLib_zlib& operator=(const CExtLib_zlib&) = delete;

    bool LibraryLoad();
    void LibraryFree();
    bool IsLibraryLoad() const { return m_handle != nullptr; }
    const char* GetVersion() const;
    // Inflates one whole zlib- or gzip-wrapped payload into output (room for
    // at least kInflateCapacity bytes).
    bool InflateData(const char* input, char* output, unsigned long inputLength, unsigned long* inflatedLength);

    // Test seam: load this library file instead of the system's zlib.
    bool LibraryLoadFrom(const char* const* names, int count);

private:
    CExtLib_zlib() = default;
    void* m_handle = nullptr;
    void* m_zlibVersion = nullptr;
    void* m_inflateInit2 = nullptr;
    void* m_inflate = nullptr;
    void* m_inflateEnd = nullptr;
};
