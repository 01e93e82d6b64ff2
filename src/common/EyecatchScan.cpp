#include "EyecatchScan.h"

#include <algorithm>
#include <cstring>

#include "common.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KELVO_SCAN_AVX2 1
#endif

namespace {

// The piece of up to four bytes at p, zero-padded; false when it does not lie
// inside the image.
inline bool PieceAt(const char* image, size_t imageSize, uint64_t p, const EyecatchPiece& piece) {
    if (p >= imageSize || piece.length > imageSize - p) return false;
    uint32_t w = 0;
    std::memcpy(&w, image + p, std::min<uint64_t>(4, imageSize - p));
    return (w & piece.mask) == piece.word;
}

enum class Rest { kMatched, kAbandoned, kEnded };

// The first piece matched at c: compares the following pieces at c + 4,
// c + 8, ... A piece that differs abandons the whole partial match, and the
// next probe (stored in *next) starts again with the first piece.
Rest MatchRest(const char* image, size_t imageSize, uint64_t end, uint64_t c, const char* eye, size_t length,
               uint64_t* next) {
    uint64_t q = c;
    for (size_t k = 4; k < length; k += 4) {
        // No probe at or past the end of the search or of the image.
        if (end - q <= 4 || q + 4 >= imageSize) return Rest::kEnded;
        q += 4;
        const size_t n = std::min<size_t>(4, length - k);
        if (n > imageSize - q || std::memcmp(image + q, eye + k, n) != 0) {
            if (end - q <= 4 || q + 4 >= imageSize) return Rest::kEnded;
            *next = q + 4;
            return Rest::kAbandoned;
        }
    }
    return Rest::kMatched;
}

#if defined(__SSE2__)
inline int MatchBits(__m128i v, __m128i word, __m128i mask, bool masked) {
    if (masked) v = _mm_and_si128(v, mask);
    return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, word)));
}
inline __m128i Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
#endif

#if defined(KELVO_SCAN_AVX2)
// The pass over all texts with 256-bit vectors, on processors that have them:
// sixteen probes per step. Returns the offset where it stopped.
template <class Add>
__attribute__((target("avx2"))) uint64_t ScanAvx2(const char* buffer, uint64_t size, const EyecatchPiece* pieces,
                                                  size_t n, Add add) {
    constexpr size_t kMax = 16;
    __m256i words[kMax];
    __m256i masks[kMax];
    bool masked = false;
    for (size_t i = 0; i < n; ++i) {
        words[i] = _mm256_set1_epi32(static_cast<int>(pieces[i].word));
        masks[i] = _mm256_set1_epi32(static_cast<int>(pieces[i].mask));
        masked = masked || pieces[i].mask != 0xFFFFFFFFu;
    }
    uint64_t p = 0;
    while (size - p >= 64) {
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(buffer + p));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(buffer + p + 32));
        __m256i any = _mm256_setzero_si256();
        for (size_t i = 0; i < n; ++i) {
            const __m256i a = masked ? _mm256_and_si256(lo, masks[i]) : lo;
            const __m256i b = masked ? _mm256_and_si256(hi, masks[i]) : hi;
            any =
                _mm256_or_si256(any, _mm256_or_si256(_mm256_cmpeq_epi32(a, words[i]), _mm256_cmpeq_epi32(b, words[i])));
        }
        if (!_mm256_testz_si256(any, any)) {
            for (size_t i = 0; i < n; ++i) {
                const __m256i a = masked ? _mm256_and_si256(lo, masks[i]) : lo;
                const __m256i b = masked ? _mm256_and_si256(hi, masks[i]) : hi;
                unsigned bits =
                    static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(a, words[i])))) |
                    (static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(b, words[i]))))
                     << 8);
                while (bits != 0) {
                    add(i, p + 4 * static_cast<uint64_t>(__builtin_ctz(bits)));
                    bits &= bits - 1;
                }
            }
        }
        p += 64;
    }
    return p;
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

}  // namespace

EyecatchPiece com_MakeEyecatchPiece(const char* text, size_t length) {
    EyecatchPiece piece;
    piece.length = static_cast<uint32_t>(std::min<size_t>(4, length));
    const unsigned char ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(&piece.word, text, piece.length);
    std::memcpy(&piece.mask, ones, piece.length);
    return piece;
}

bool com_FindEyecatchPiece(const char* image, size_t imageSize, uint64_t from, uint64_t limit,
                           const EyecatchPiece& piece, uint64_t* at) {
    limit = std::min<uint64_t>(limit, imageSize);
    uint64_t p = from;
    if (p >= limit) return false;
#if defined(__SSE2__)
    // Eight probes per step while all of them lie below limit and their
    // 32 bytes inside the image.
    const __m128i word = _mm_set1_epi32(static_cast<int>(piece.word));
    const __m128i mask = _mm_set1_epi32(static_cast<int>(piece.mask));
    const bool masked = piece.mask != 0xFFFFFFFFu;
    while (p < limit && limit - p > 28 && imageSize - p >= 32) {
        const int lo = MatchBits(Load(image + p), word, mask, masked);
        const int hi = MatchBits(Load(image + p + 16), word, mask, masked);
        if ((lo | hi) != 0) {
            const int bits = lo | (hi << 4);
            *at = p + 4 * static_cast<uint64_t>(__builtin_ctz(static_cast<unsigned>(bits)));
            return true;
        }
        p += 32;
    }
#endif
    for (; p < limit; p += 4) {
        if (PieceAt(image, imageSize, p, piece)) {
            *at = p;
            return true;
        }
    }
    return false;
}

bool com_EyecatchSerachOnMemory(const char* image, size_t imageSize, uint64_t start, uint64_t end,
                                const char* eyecatcher, uint64_t* found) {
    if (start >= end) return false;
    const size_t length = std::strlen(eyecatcher);
    if (length == 0) {
        *found = start;
        return true;
    }
    const EyecatchPiece first = com_MakeEyecatchPiece(eyecatcher, length);
    uint64_t p = start;
    for (;;) {
        uint64_t c = 0;
        // Past the image nothing can match: the probes stop there, so an end
        // far beyond the image neither loops for long nor wraps p.
        if (!com_FindEyecatchPiece(image, imageSize, p, end, first, &c)) return false;
        switch (MatchRest(image, imageSize, end, c, eyecatcher, length, &p)) {
            case Rest::kMatched: *found = c; return true;
            case Rest::kEnded: return false;
            case Rest::kAbandoned: break;
        }
    }
}

CEyecatchScan::CEyecatchScan(const char* const* texts, size_t count) {
    m_texts.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const size_t length = std::strlen(texts[i]);
        m_texts.push_back(Text{texts[i], length, com_MakeEyecatchPiece(texts[i], length), {}, false});
    }
}

void CEyecatchScan::AddCandidate(Text& t, uint64_t offset) {
    if (t.overflow) return;
    if (t.candidates.size() >= kMaxCandidates) {
        t.overflow = true;
        std::vector<uint64_t>().swap(t.candidates);
        return;
    }
    t.candidates.push_back(offset);
}

void CEyecatchScan::Scan(const char* buffer, uint64_t size) {
    m_buffer = buffer;
    m_size = size;
    for (Text& t : m_texts) {
        t.candidates.clear();
        t.overflow = false;
    }
    uint64_t p = 0;
#if defined(__SSE2__)
    constexpr size_t kVectorTexts = 16;
    const size_t n = m_texts.size();
#if defined(KELVO_SCAN_AVX2)
    if (n > 0 && n <= kVectorTexts && HasAvx2()) {
        EyecatchPiece pieces[kVectorTexts];
        for (size_t i = 0; i < n; ++i) pieces[i] = m_texts[i].first;
        p = ScanAvx2(buffer, size, pieces, n, [this](size_t i, uint64_t at) { AddCandidate(m_texts[i], at); });
    }
#endif
    if (n > 0 && n <= kVectorTexts) {
        __m128i words[kVectorTexts];
        __m128i masks[kVectorTexts];
        bool masked = false;
        for (size_t i = 0; i < n; ++i) {
            words[i] = _mm_set1_epi32(static_cast<int>(m_texts[i].first.word));
            masks[i] = _mm_set1_epi32(static_cast<int>(m_texts[i].first.mask));
            masked = masked || m_texts[i].first.mask != 0xFFFFFFFFu;
        }
        while (size - p >= 32) {
            const __m128i lo = Load(buffer + p);
            const __m128i hi = Load(buffer + p + 16);
            // One test for all texts; hits are rare, so sorting them out per
            // text afterwards costs nothing measurable.
            __m128i any = _mm_setzero_si128();
            for (size_t i = 0; i < n; ++i) {
                const __m128i a = masked ? _mm_and_si128(lo, masks[i]) : lo;
                const __m128i b = masked ? _mm_and_si128(hi, masks[i]) : hi;
                any = _mm_or_si128(any, _mm_or_si128(_mm_cmpeq_epi32(a, words[i]), _mm_cmpeq_epi32(b, words[i])));
            }
            if (_mm_movemask_epi8(any) != 0) {
                for (size_t i = 0; i < n; ++i) {
                    unsigned bits = static_cast<unsigned>(MatchBits(lo, words[i], masks[i], masked)) |
                                    (static_cast<unsigned>(MatchBits(hi, words[i], masks[i], masked)) << 4);
                    while (bits != 0) {
                        AddCandidate(m_texts[i], p + 4 * static_cast<uint64_t>(__builtin_ctz(bits)));
                        bits &= bits - 1;
                    }
                }
            }
            p += 32;
        }
    }
#endif
    for (; p < size; p += 4) {
        for (Text& t : m_texts) {
            if (PieceAt(buffer, size, p, t.first)) AddCandidate(t, p);
        }
    }
}

bool CEyecatchScan::Next(size_t text, uint64_t start, uint64_t* hit) const {
    const Text& t = m_texts[text];
    // Candidates are the probes from offset 0; any other start is searched directly.
    if (t.overflow || start % 4 != 0 || t.length == 0)
        return com_EyecatchSerachOnMemory(m_buffer, m_size, start, m_size, t.text, hit);
    if (start >= m_size) return false;
    // Between candidates no first piece matches, so a partial match can only
    // begin at a candidate; candidates inside an abandoned partial match were
    // probed with a later piece and are skipped.
    uint64_t from = start;
    auto it = std::lower_bound(t.candidates.begin(), t.candidates.end(), from);
    for (; it != t.candidates.end(); ++it) {
        if (*it < from) continue;
        switch (MatchRest(m_buffer, m_size, m_size, *it, t.text, t.length, &from)) {
            case Rest::kMatched: *hit = *it; return true;
            case Rest::kEnded: return false;
            case Rest::kAbandoned: break;
        }
    }
    return false;
}
