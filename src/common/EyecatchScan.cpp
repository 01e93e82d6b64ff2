#include "common/EyecatchScan.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/common.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KELVO_SCAN_AVX2 1
#define KELVO_TARGET_AVX2 __attribute__((target("avx2")))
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

inline uint32_t WordAt(const char* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// The probe's slot: the top three bits of the word times an odd multiplier.
inline unsigned Slot(uint32_t word, uint32_t multiplier) { return (word * multiplier) >> 29; }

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

// The texts' first pieces as the probe loops take them.
struct Pieces {
    static constexpr size_t kMax = 16;  // the vector loops keep this many in registers
    EyecatchPiece piece[kMax];
    size_t count = 0;
    bool masked = false;  // a piece shorter than four bytes
};

// The probes at p + 4k (k below 32) whose bits are set match some first piece
// exactly; each is given to every text whose piece it is.
template <class Add>
void AddLanes(const char* buffer, uint64_t p, uint32_t bits, const Pieces& pieces, Add& add) {
    while (bits != 0) {
        const uint64_t at = p + 4 * static_cast<uint64_t>(__builtin_ctz(bits));
        const uint32_t w = WordAt(buffer + at);
        for (size_t i = 0; i < pieces.count; ++i) {
            if ((w & pieces.piece[i].mask) == pieces.piece[i].word) add(i, at);
        }
        bits &= bits - 1;
    }
}

#if defined(__SSE2__)
inline __m128i Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Every piece compared with eight probes per step, for [p, to); returns where it stopped.
template <class Add>
uint64_t ScanCompareSse2(const char* buffer, uint64_t p, uint64_t to, const Pieces& pieces, Add& add) {
    __m128i words[Pieces::kMax];
    __m128i masks[Pieces::kMax];
    const size_t n = pieces.count;
    for (size_t i = 0; i < n; ++i) {
        words[i] = _mm_set1_epi32(static_cast<int>(pieces.piece[i].word));
        masks[i] = _mm_set1_epi32(static_cast<int>(pieces.piece[i].mask));
    }
    const bool masked = pieces.masked;
    while (to - p >= 32) {
        const __m128i lo = Load(buffer + p);
        const __m128i hi = Load(buffer + p + 16);
        // One test for all texts; hits are rare, and sorted out afterwards.
        __m128i anyLo = _mm_setzero_si128();
        __m128i anyHi = _mm_setzero_si128();
        for (size_t i = 0; i < n; ++i) {
            anyLo = _mm_or_si128(anyLo, _mm_cmpeq_epi32(masked ? _mm_and_si128(lo, masks[i]) : lo, words[i]));
            anyHi = _mm_or_si128(anyHi, _mm_cmpeq_epi32(masked ? _mm_and_si128(hi, masks[i]) : hi, words[i]));
        }
        const unsigned bits = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(anyLo))) |
                              static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(anyHi))) << 4;
        if (bits != 0) AddLanes(buffer, p, bits, pieces, add);
        p += 32;
    }
    return p;
}
#endif

#if defined(KELVO_SCAN_AVX2)
bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

KELVO_TARGET_AVX2 inline __m256i Load256(const char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
KELVO_TARGET_AVX2 inline uint32_t LaneBits(__m256i m) {
    return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(m)));
}

// Eight probes against every first piece at once: the probe's slot picks the
// (at most) two pieces that can be equal to it, and two compares settle it.
KELVO_TARGET_AVX2 inline __m256i HashedMatch(const char* q, __m256i t0, __m256i t1, __m256i k) {
    const __m256i x = Load256(q);
    const __m256i slot = _mm256_srli_epi32(_mm256_mullo_epi32(x, k), 29);
    // vpermd takes the low three bits of each slot lane.
    return _mm256_or_si256(_mm256_cmpeq_epi32(x, _mm256_permutevar8x32_epi32(t0, slot)),
                           _mm256_cmpeq_epi32(x, _mm256_permutevar8x32_epi32(t1, slot)));
}

// The hashed filter over [p, to) in steps of 128 bytes (then one of 64);
// returns where it stopped. The cost per probe does not depend on the bytes.
template <class Add>
KELVO_TARGET_AVX2 uint64_t ScanHashedAvx2(const char* buffer, uint64_t p, uint64_t to, const uint32_t (&table)[2][8],
                                          uint32_t multiplier, const Pieces& pieces, Add& add) {
    const __m256i t0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table[0]));
    const __m256i t1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table[1]));
    const __m256i k = _mm256_set1_epi32(static_cast<int>(multiplier));
    while (to - p >= 128) {
        const char* q = buffer + p;
        const __m256i m0 = HashedMatch(q, t0, t1, k);
        const __m256i m1 = HashedMatch(q + 32, t0, t1, k);
        const __m256i m2 = HashedMatch(q + 64, t0, t1, k);
        const __m256i m3 = HashedMatch(q + 96, t0, t1, k);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(m0, m1), _mm256_or_si256(m2, m3));
        if (!_mm256_testz_si256(any, any)) {
            const uint32_t bits = LaneBits(m0) | LaneBits(m1) << 8 | LaneBits(m2) << 16 | LaneBits(m3) << 24;
            AddLanes(buffer, p, bits, pieces, add);
        }
        p += 128;
    }
    if (to - p >= 64) {
        const __m256i m0 = HashedMatch(buffer + p, t0, t1, k);
        const __m256i m1 = HashedMatch(buffer + p + 32, t0, t1, k);
        const __m256i any = _mm256_or_si256(m0, m1);
        if (!_mm256_testz_si256(any, any)) AddLanes(buffer, p, LaneBits(m0) | LaneBits(m1) << 8, pieces, add);
        p += 64;
    }
    return p;
}

// Every piece compared with sixteen probes per step, for pieces the hash does
// not cover (shorter than four bytes, one or two of them, or too many).
template <class Add>
KELVO_TARGET_AVX2 uint64_t ScanCompareAvx2(const char* buffer, uint64_t p, uint64_t to, const Pieces& pieces,
                                           Add& add) {
    __m256i words[Pieces::kMax];
    __m256i masks[Pieces::kMax];
    const size_t n = pieces.count;
    for (size_t i = 0; i < n; ++i) {
        words[i] = _mm256_set1_epi32(static_cast<int>(pieces.piece[i].word));
        masks[i] = _mm256_set1_epi32(static_cast<int>(pieces.piece[i].mask));
    }
    const bool masked = pieces.masked;
    while (to - p >= 64) {
        const __m256i lo = Load256(buffer + p);
        const __m256i hi = Load256(buffer + p + 32);
        __m256i anyLo = _mm256_setzero_si256();
        __m256i anyHi = _mm256_setzero_si256();
        for (size_t i = 0; i < n; ++i) {
            anyLo = _mm256_or_si256(anyLo, _mm256_cmpeq_epi32(masked ? _mm256_and_si256(lo, masks[i]) : lo, words[i]));
            anyHi = _mm256_or_si256(anyHi, _mm256_cmpeq_epi32(masked ? _mm256_and_si256(hi, masks[i]) : hi, words[i]));
        }
        const __m256i any = _mm256_or_si256(anyLo, anyHi);
        if (!_mm256_testz_si256(any, any)) AddLanes(buffer, p, LaneBits(anyLo) | LaneBits(anyHi) << 8, pieces, add);
        p += 64;
    }
    return p;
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
        __m128i lo = Load(image + p);
        __m128i hi = Load(image + p + 16);
        if (masked) {
            lo = _mm_and_si128(lo, mask);
            hi = _mm_and_si128(hi, mask);
        }
        const unsigned bits = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(lo, word)))) |
                              static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(hi, word)))) << 4;
        if (bits != 0) {
            *at = p + 4 * static_cast<uint64_t>(__builtin_ctz(bits));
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

EyecatchPart com_EyecatchSearchPart(const char* image, size_t imageSize, uint64_t p, uint64_t limit, uint64_t end,
                                    const char* eyecatcher, uint64_t* at) {
    const size_t length = std::strlen(eyecatcher);
    // An empty text is found at the start, before any part is read; a text
    // longer than the overlap is not one the parts can answer for.
    if (length == 0 || length + 4 > kEyecatchPartOverlap) return EyecatchPart::kEnded;
    const EyecatchPiece first = com_MakeEyecatchPiece(eyecatcher, length);
    while (p < limit) {
        uint64_t c = 0;
        if (!com_FindEyecatchPiece(image, imageSize, p, std::min(limit, end), first, &c)) break;
        switch (MatchRest(image, imageSize, end, c, eyecatcher, length, &p)) {
            case Rest::kMatched: *at = c; return EyecatchPart::kFound;
            case Rest::kEnded: return EyecatchPart::kEnded;
            case Rest::kAbandoned: break;
        }
    }
    if (p < limit) p += (limit - p + 3) / 4 * 4;
    if (p >= end || p >= imageSize) return EyecatchPart::kEnded;
    *at = p;
    return EyecatchPart::kGoOn;
}

// The candidates of one range of the buffer, text by text.
struct CEyecatchScan::Hits {
    explicit Hits(size_t texts) : offsets(texts), overflow(texts, 0) {}
    void Add(size_t text, uint64_t at) {
        if (overflow[text] != 0) return;
        std::vector<uint64_t>& v = offsets[text];
        if (v.size() >= kMaxCandidates) {
            overflow[text] = 1;
            std::vector<uint64_t>().swap(v);
            return;
        }
        v.push_back(at);
    }
    std::vector<std::vector<uint64_t>> offsets;
    std::vector<unsigned char> overflow;
};

bool CEyecatchScan::HasPath(Path path) {
    switch (path) {
        case Path::kAvx2:
#if defined(KELVO_SCAN_AVX2)
            return HasAvx2();
#else
            return false;
#endif
        // Alike only in a build where SSE2 is always there.
        // NOLINTNEXTLINE(bugprone-branch-clone)
        case Path::kSse2:
#if defined(__SSE2__)
            return true;
#else
            return false;
#endif
        default: return true;
    }
}

CEyecatchScan::CEyecatchScan(const char* const* texts, size_t count, Path path) : m_path(path) {
    if (m_path == Path::kBest) m_path = Path::kAvx2;
    if (m_path == Path::kAvx2 && !HasPath(Path::kAvx2)) m_path = Path::kSse2;
    if (m_path == Path::kSse2 && !HasPath(Path::kSse2)) m_path = Path::kPlain;
    m_texts.reserve(count);
    for (size_t i = 0; i < count; ++i)
        m_texts.push_back(Text{texts[i], com_MakeEyecatchPiece(texts[i], std::strlen(texts[i]))});
    FindHash();
}

// The probe filter: a probe can match only the pieces in its slot of the two
// tables, so two compares (instead of one per text) reject it. Looked for
// when every first piece is four bytes and there are three to sixteen of them
// (against one or two, comparing with each costs no more); the slot is the
// top three bits of the probe times an odd multiplier, the first of a fixed
// sequence under which no three pieces share a slot (the texts of the
// configuration pass start with words too alike for slots of a few shifted
// bits). A table entry no piece needs holds a piece of another slot, which
// no probe of this slot can equal.
void CEyecatchScan::FindHash() {
    std::vector<uint32_t> words;
    for (const Text& t : m_texts) {
        if (t.first.length < 4) return;
        if (std::find(words.begin(), words.end(), t.first.word) == words.end()) words.push_back(t.first.word);
    }
    if (words.size() < 3 || words.size() > 16) return;
    for (uint32_t i = 0; i < kHashTries; ++i) {
        const uint32_t multiplier = (0x9E3779B9u * (2 * i + 1)) | 1u;
        unsigned load[8] = {};
        bool fits = true;
        for (uint32_t w : words) fits = fits && ++load[Slot(w, multiplier)] <= 2;
        if (!fits) continue;
        unsigned filled[8] = {};
        for (uint32_t w : words) {
            const unsigned s = Slot(w, multiplier);
            m_table[filled[s]++][s] = w;
        }
        for (unsigned s = 0; s < 8; ++s) {
            for (unsigned k = filled[s]; k < 2; ++k) {
                m_table[k][s] =
                    *std::find_if(words.begin(), words.end(), [&](uint32_t w) { return Slot(w, multiplier) != s; });
            }
        }
        m_multiplier = multiplier;
        m_hashed = true;
        return;
    }
}

void CEyecatchScan::ScanRange(const char* buffer, uint64_t size, uint64_t from, uint64_t to, Hits* hits) const {
    const size_t n = m_texts.size();
    uint64_t p = from;
#if defined(__SSE2__)
    if (n > 0 && n <= Pieces::kMax && m_path != Path::kPlain) {
        Pieces pieces;
        pieces.count = n;
        for (size_t i = 0; i < n; ++i) {
            pieces.piece[i] = m_texts[i].first;
            pieces.masked = pieces.masked || m_texts[i].first.mask != 0xFFFFFFFFu;
        }
        auto add = [hits](size_t text, uint64_t at) { hits->Add(text, at); };
#if defined(KELVO_SCAN_AVX2)
        if (m_path == Path::kAvx2) {
            p = m_hashed ? ScanHashedAvx2(buffer, p, to, m_table, m_multiplier, pieces, add)
                         : ScanCompareAvx2(buffer, p, to, pieces, add);
        }
#endif
        p = ScanCompareSse2(buffer, p, to, pieces, add);
    }
#endif
    // The rest probe by probe; with the filter, a probe that is in neither of
    // its slot's table entries is passed over at once.
    for (; p < to; p += 4) {
        if (m_hashed) {
            if (size - p < 4) break;  // no four-byte piece fits
            const uint32_t w = WordAt(buffer + p);
            const unsigned s = Slot(w, m_multiplier);
            if (w != m_table[0][s] && w != m_table[1][s]) continue;
        }
        for (size_t i = 0; i < n; ++i) {
            if (PieceAt(buffer, size, p, m_texts[i].first)) hits->Add(i, p);
        }
    }
}

void CEyecatchScan::Probe(const char* buffer, uint64_t size, std::vector<uint64_t>* candidates) const {
    Hits hits(m_texts.size());
    ScanRange(buffer, size, 0, size, &hits);
    for (size_t i = 0; i < m_texts.size(); ++i) {
        // More than kMaxCandidates in one buffer: the caller learns it from the overflow marker.
        if (hits.overflow[i] != 0) {
            candidates[i].assign(1, UINT64_MAX);
            continue;
        }
        candidates[i].insert(candidates[i].end(), hits.offsets[i].begin(), hits.offsets[i].end());
    }
}

// ---- the index of a file ------------------------------------------------------------------

CEyecatchIndex::CEyecatchIndex(const char* const* texts, size_t count, Budget* budget, CEyecatchScan::Path path)
    : m_budget(budget) {
    for (size_t i = 0; i < count; ++i) {
        const size_t length = std::strlen(texts[i]);
        // A shorter first piece is not kept: searches for it go to the file.
        if (length < 4) continue;
        const EyecatchPiece piece = com_MakeEyecatchPiece(texts[i], length);
        bool known = false;
        for (const Word& w : m_words) known = known || w.piece.word == piece.word;
        if (known) continue;
        m_words.push_back(Word());
        m_words.back().piece = piece;
        m_firsts.emplace_back(texts[i], 4);
    }
    std::vector<const char*> firsts;
    for (const std::string& f : m_firsts) firsts.push_back(f.c_str());
    for (size_t g = 0; g < firsts.size(); g += kGroup)
        m_probes.emplace_back(new CEyecatchScan(firsts.data() + g, std::min(kGroup, firsts.size() - g), path));
    m_scratch.resize(m_words.size());
}

void CEyecatchIndex::Add(size_t word, uint64_t offset, const char* bytes, uint64_t available) {
    Word& w = m_words[word];
    if (w.overflow) return;
    if (m_budget->left == 0) {
        Overflow(&w);
        return;
    }
    --m_budget->left;
    Candidate c;
    c.offset = offset;
    c.present = static_cast<uint32_t>(std::min<uint64_t>(kWindow, available));
    std::memcpy(c.bytes, bytes, c.present);
    w.candidates.push_back(c);
}

void CEyecatchIndex::Overflow(Word* w) {
    w->overflow = true;
    m_budget->left += w->candidates.size();
    std::vector<Candidate>().swap(w->candidates);
    w->open = 0;
}

void CEyecatchIndex::FillWindows(const char* data, uint64_t size) {
    for (Word& w : m_words) {
        for (size_t i = w.open; i < w.candidates.size(); ++i) {
            Candidate& c = w.candidates[i];
            // Every window is filled up to the bytes seen: it goes on with these.
            const uint64_t n = std::min<uint64_t>(kWindow - c.present, size);
            std::memcpy(c.bytes + c.present, data, static_cast<size_t>(n));
            c.present += static_cast<uint32_t>(n);
        }
        while (w.open < w.candidates.size() && w.candidates[w.open].present == kWindow) ++w.open;
    }
}

void CEyecatchIndex::Feed(const char* data, uint64_t size) {
    if (size == 0) return;
    FillWindows(data, size);
    const uint64_t phase = m_end % 4;
    uint64_t skip = 0;
    if (phase != 0) {
        // The probe that began in the bytes before.
        const uint64_t need = 4 - phase;
        if (size < need) {
            std::memcpy(m_tail + phase, data, static_cast<size_t>(size));
            m_end += size;
            return;
        }
        char window[kWindow];
        std::memcpy(window, m_tail, static_cast<size_t>(phase));
        const uint64_t more = std::min<uint64_t>(kWindow - phase, size);
        std::memcpy(window + phase, data, static_cast<size_t>(more));
        for (size_t w = 0; w < m_words.size(); ++w) {
            if (PieceAt(window, 4, 0, m_words[w].piece)) Add(w, m_end - phase, window, phase + more);
        }
        skip = need;
    }
    const char* aligned = data + skip;
    const uint64_t n = size - skip;
    const uint64_t base = m_end + skip;
    for (std::vector<uint64_t>& v : m_scratch) v.clear();
    for (size_t g = 0; g < m_probes.size(); ++g) m_probes[g]->Probe(aligned, n, m_scratch.data() + g * kGroup);
    for (size_t w = 0; w < m_words.size(); ++w) {
        const std::vector<uint64_t>& found = m_scratch[w];
        if (found.size() == 1 && found[0] == UINT64_MAX) {
            Overflow(&m_words[w]);
            continue;
        }
        for (uint64_t o : found) Add(w, base + o, aligned + o, n - o);
    }
    m_end += size;
    const uint64_t rest = m_end % 4;
    std::memcpy(m_tail, data + size - rest, static_cast<size_t>(rest));
}

void CEyecatchIndex::Rewind() {
    for (Word& w : m_words) {
        m_budget->left += w.candidates.size();
        std::vector<Candidate>().swap(w.candidates);
        w.open = 0;
        w.overflow = false;
    }
    m_end = 0;
}

CEyecatchIndex::~CEyecatchIndex() {
    for (const Word& w : m_words) m_budget->left += w.candidates.size();
}

const CEyecatchIndex::Word* CEyecatchIndex::WordOf(const char* text, size_t length) const {
    if (length < 4) return nullptr;
    const EyecatchPiece piece = com_MakeEyecatchPiece(text, length);
    for (const Word& w : m_words)
        if (w.piece.word == piece.word) return w.overflow ? nullptr : &w;
    return nullptr;
}

CEyecatchIndex::Answer CEyecatchIndex::Search(const char* text, uint64_t start, uint64_t end, uint64_t* found) const {
    if (start >= end) return Answer::kNotFound;
    const size_t length = std::strlen(text);
    if (length == 0) {
        *found = start;
        return Answer::kFound;
    }
    const Word* w = length <= kMaxTextLength && start % 4 == 0 ? WordOf(text, length) : nullptr;
    if (w == nullptr) return Answer::kUnknown;
    const uint64_t limit = std::min(end, m_end);
    uint64_t from = start;
    auto it = std::lower_bound(w->candidates.begin(), w->candidates.end(), from,
                               [](const Candidate& c, uint64_t at) { return c.offset < at; });
    for (; it != w->candidates.end() && it->offset < limit; ++it) {
        if (it->offset < from) continue;
        // The window holds every byte the rest of the text is compared with
        // (its size is the file's bytes from there, when the file ends in it).
        uint64_t next = 0;
        switch (MatchRest(it->bytes, it->present, end - it->offset, 0, text, length, &next)) {
            case Rest::kMatched: *found = it->offset; return Answer::kFound;
            case Rest::kEnded: return Answer::kNotFound;
            case Rest::kAbandoned: from = it->offset + next; break;
        }
    }
    return Answer::kNotFound;
}

const char* CEyecatchIndex::WindowAt(const char* text, uint64_t at, size_t* present) const {
    const Word* w = WordOf(text, std::strlen(text));
    if (w == nullptr) return nullptr;
    auto it = std::lower_bound(w->candidates.begin(), w->candidates.end(), at,
                               [](const Candidate& c, uint64_t offset) { return c.offset < offset; });
    if (it == w->candidates.end() || it->offset != at) return nullptr;
    *present = it->present;
    return it->bytes;
}

CSmScanIndex::CSmScanIndex(const char* const* texts, size_t count) : m_texts(texts, texts + count) {}

CEyecatchIndex* CSmScanIndex::Open(const std::string& name) {
    std::unique_ptr<CEyecatchIndex>& slot = m_files[name];
    slot.reset();  // its candidates go back to the budget first
    slot.reset(new CEyecatchIndex(m_texts.data(), m_texts.size(), &m_budget));
    return slot.get();
}

const CEyecatchIndex* CSmScanIndex::Find(const std::string& name) const {
    auto it = m_files.find(name);
    return it != m_files.end() ? it->second.get() : nullptr;
}
