// Eyecatcher search at memory speed. The search probes every fourth offset
// and compares the eyecatcher four bytes at a time, abandoning a partial match
// without retrying it (com_EyecatchSerachOnMemory in common.h); here the probes
// for the first four bytes are done a vector of offsets at a time, and one
// pass over a buffer collects the probes of several texts at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The first piece of an eyecatcher (at most four bytes) as a masked word.
struct EyecatchPiece {
    uint32_t word = 0;  // the piece's bytes in host order, zero past its length
    uint32_t mask = 0;  // 0xFF over the piece's bytes
    uint32_t length = 0;
};
EyecatchPiece com_MakeEyecatchPiece(const char* text, size_t length);

// First probe p = from + 4n below limit (limit <= imageSize) at which the piece
// lies inside the image and matches; false when there is none.
bool com_FindEyecatchPiece(const char* image, size_t imageSize, uint64_t from, uint64_t limit,
                           const EyecatchPiece& piece, uint64_t* at);

// The hits of several texts in one buffer, found in one pass. Next() answers
// exactly what com_EyecatchSerachOnMemory(buffer, size, start, size, text)
// would, so a caller can dispatch text by text as before.
class CEyecatchScan {
public:
    // Offsets kept per text; a text with more probes that match its first
    // piece (a hostile buffer) is searched directly instead, so memory stays bounded.
    static constexpr size_t kMaxCandidates = size_t{1} << 16;
    // A thread is worth starting only for this many bytes or more.
    static constexpr uint64_t kMinBytesPerThread = uint64_t{4} << 20;
    static constexpr unsigned kMaxThreads = 4;

    // The probe loops: 256-bit vectors (x86-64 processors that have them),
    // SSE2 (any x86-64, and 32-bit builds with SSE2), and plain code (any
    // build). kBest takes the fastest the build and the processor offer; a
    // path they lack falls back to the next one down.
    enum class Path { kBest, kAvx2, kSse2, kPlain };
    static bool HasPath(Path path);

    CEyecatchScan(const char* const* texts, size_t count, Path path = Path::kBest);

    // One pass over the buffer at every offset that is a multiple of 4. The
    // buffer must stay alive and unchanged while Next() is used. With more
    // than one thread, a buffer of at least twice minBytesPerThread is cut
    // into chunks on 64-byte bounds, one per thread (at most kMaxThreads, the
    // caller's own included), all joined before Scan returns; the hits do
    // not depend on the number of threads.
    void Scan(const char* buffer, uint64_t size, unsigned threads = 1, uint64_t minBytesPerThread = kMinBytesPerThread);

    // First hit of text `text` searched from `start` to the end of the buffer.
    bool Next(size_t text, uint64_t start, uint64_t* hit) const;

    // The first pieces differ from each other in a way that lets a probe be
    // checked against all of them with two table lookups (see the .cpp).
    bool IsHashed() const { return m_hashed; }

private:
    struct Text {
        const char* text;
        size_t length;
        EyecatchPiece first;
        std::vector<uint64_t> candidates;  // ascending offsets where the first piece matches
        bool overflow;
    };
    struct Hits;

    // Candidates of the probes in [from, to): from is a multiple of 64, to is
    // one or the buffer's end.
    void ScanRange(const char* buffer, uint64_t size, uint64_t from, uint64_t to, Hits* hits) const;
    void FindHash();

    std::vector<Text> m_texts;
    Path m_path;
    // The probe filter: every first piece is in slot h(word) of one of the two
    // tables, h(x) = ((x >> shift0) ^ (x >> shift1)) & 7.
    bool m_hashed = false;
    unsigned m_shift[2] = {0, 0};
    uint32_t m_table[2][8] = {};
    const char* m_buffer = nullptr;
    uint64_t m_size = 0;
};
