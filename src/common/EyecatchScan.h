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

    CEyecatchScan(const char* const* texts, size_t count);

    // One pass over the buffer at every offset that is a multiple of 4. The
    // buffer must stay alive and unchanged while Next() is used.
    void Scan(const char* buffer, uint64_t size);

    // First hit of text `text` searched from `start` to the end of the buffer.
    bool Next(size_t text, uint64_t start, uint64_t* hit) const;

private:
    struct Text {
        const char* text;
        size_t length;
        EyecatchPiece first;
        std::vector<uint64_t> candidates;  // ascending offsets where the first piece matches
        bool overflow;
    };
    void AddCandidate(Text& t, uint64_t offset);

    std::vector<Text> m_texts;
    const char* m_buffer = nullptr;
    uint64_t m_size = 0;
};
