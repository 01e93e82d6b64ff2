// lz4 decompression (the library is linked).
#pragma once

#include <memory>

class CExtLib_lz4 {
public:
    static constexpr unsigned long kInflateCapacity = 665600;

    static std::unique_ptr<CExtLib_lz4> Create();
    bool LibraryLoad() { return true; }
    void LibraryFree() {}
    bool IsLibraryLoad() const { return true; }
    const char* GetVersion();
    // The version of the lz4 library linked in (GetVersion's text is the
    // adapter's own, fixed): what kelvotool --version names.
    static const char* LinkedVersion();
    bool InflateData(const char* input, char* output, unsigned long inputLength, unsigned long* inflatedLength);
    // InflateData in two halves: Decode (LZ4_decompress_safe's result; safe on
    // any thread) and Report (its log lines and console message).
    static int Decode(const char* input, char* output, unsigned long inputLength);
    static bool Report(int ret, unsigned long* inflatedLength);

private:
    CExtLib_lz4() = default;
    char m_version[16] = {0};
};
