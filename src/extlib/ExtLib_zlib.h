// zlib bound at run time, so that containers can be checked and stored
// records converted on a machine without zlib.
#pragma once

#include <cstdint>
#include <memory>

struct libdeflate_decompressor;

// A whole-buffer DEFLATE decoder tried before zlib: several times faster on
// whole payloads. It only ever answers "decoded completely"; anything else is
// decoded again by zlib, whose result and messages are the ones reported.
// One per thread that decodes.
class CFastInflater {
public:
    CFastInflater();
    ~CFastInflater();
    CFastInflater(const CFastInflater&) = delete;
    CFastInflater& operator=(const CFastInflater&) = delete;
    // A zlib or gzip stream (detected as zlib's automatic header detection
    // does) decoded into at most capacity bytes: true with its length.
    bool Decode(const char* input, unsigned long inputLength, char* output, unsigned long capacity,
                unsigned long* outputLength);

private:
    libdeflate_decompressor* m_decompressor;
};

// The outcome of one decode, kept so that it can be reported later, by the
// thread that consumes the record, with exactly the lines of a one-call inflate.
struct ZlibInflateResult {
    bool bound = false;  // inflateInit2_ was bound: a decode was tried
    int initRet = 0;     // inflateInit2_'s result
    int ret = 0;         // inflate's result
    unsigned long totalOut = 0;
    char msg[96] = "---";  // the stream's message, "---" when it had none
};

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

    // InflateData in two halves. Decode logs nothing and touches no shared
    // state, so several threads may decode at once, each with its own fast
    // inflater (null: zlib alone). Report writes the log lines and console
    // messages of that decode and gives InflateData's result.
    bool Decode(const char* input, char* output, unsigned long inputLength, CFastInflater* fast,
                ZlibInflateResult* result) const;
    static bool Report(unsigned long inputLength, const ZlibInflateResult& result, unsigned long* inflatedLength);

    // Test seam: load this library file instead of the system's zlib.
    bool LibraryLoadFrom(const char* const* names, int count);

private:
    CExtLib_zlib() = default;
    void* m_handle = nullptr;
    void* m_zlibVersion = nullptr;
    void* m_inflateInit2 = nullptr;
    void* m_inflate = nullptr;
    void* m_inflateEnd = nullptr;
    std::unique_ptr<CFastInflater> m_fast;
};
