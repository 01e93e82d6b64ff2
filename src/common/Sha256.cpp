/*
 * Computes SHA-256 over input given in pieces of any size. Update hands whole 64-byte blocks to
 * Blocks straight from the caller's memory and keeps the remainder in m_block, where Final adds
 * the padding. Blocks chooses on each call between portable rounds and the SHA instructions; both
 * take and leave m_state as plain a to h words, so the choice may change in the middle of a
 * message. Between calls m_used stays below 64, which leaves Final room for its first padding
 * byte.
 */
#include "common/Sha256.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define KELVO_SHA_X86 1
#endif

namespace {
constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

inline uint32_t Rotr(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

// The casts come before the shifts because a byte promotes to int, and 0x80 or more shifted by 24
// would not fit it. Bytes 01 02 03 04 give 0x01020304 on any host, at any alignment.
inline uint32_t BigEndian32(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

void PortableBlocks(uint32_t state[8], const unsigned char* data, size_t blocks) {
    for (; blocks != 0; --blocks, data += 64) {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i) w[i] = BigEndian32(data + 4 * i);
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i) {
            const uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
            const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#ifdef KELVO_SHA_X86
bool ProcessorHasSha() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    const bool sse41 = (c & (1u << 19)) != 0 && (c & (1u << 9)) != 0;  // SSE4.1 and SSSE3
    if (!sse41 || __get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    return (b & (1u << 29)) != 0;
}

// The rounds on the SHA extensions, four at a time; the state is kept as the
// instructions want it (ABEF and CDGH). The 32-bit build may start a thread on
// a stack aligned to 4 bytes only: the vectors need it realigned.
#ifdef __i386__
__attribute__((force_align_arg_pointer))
#endif
__attribute__((target("sha,sse4.1,ssse3"))) void
FastBlocks(uint32_t state[8], const unsigned char* data, size_t blocks) {
    // Reverses the bytes in each 32-bit lane: the lowest mask bytes are 03 02 01 00, so memory 01
    // 02 03 04 becomes 0x01020304, as BigEndian32 gives.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
    __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
    tmp = _mm_shuffle_epi32(tmp, 0xB1);                // CDAB
    state1 = _mm_shuffle_epi32(state1, 0x1B);          // EFGH
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);  // ABEF
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);       // CDGH
    for (; blocks != 0; --blocks, data += 64) {
        const __m128i abefSaved = state0;
        const __m128i cdghSaved = state1;
        __m128i w[4];
        for (int i = 0; i < 4; ++i)
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
            // w[g % 4] holds the words of group g - 4 until they are replaced
            // by those of group g.
            if (g >= 4) {
                // For g = 4 the registers hold words 0-3, 4-7, 8-11 and 12-15. msg1 gives w[i-16]
                // + s0, the alignr picks words 9-12 as w[i-7], and msg2 adds s1, which for the
                // upper two words needs the two just made.
                const __m128i prev = w[(g + 3) % 4];
                const __m128i mixed = _mm_add_epi32(_mm_sha256msg1_epu32(w[g % 4], w[(g + 1) % 4]),
                                                    _mm_alignr_epi8(prev, w[(g + 2) % 4], 4));
                w[g % 4] = _mm_sha256msg2_epu32(mixed, prev);
            }
            __m128i msg = _mm_add_epi32(w[g % 4], _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRound[4 * g])));
            // Each instruction does two rounds with the low two words of msg and returns the new
            // ABEF, while the old ABEF serves as the new CDGH. So state0 and state1 swap roles
            // here and swap back in the second call; 0x0E brings the upper two words down in
            // between.
            state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
            msg = _mm_shuffle_epi32(msg, 0x0E);
            state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
        }
        state0 = _mm_add_epi32(state0, abefSaved);
        state1 = _mm_add_epi32(state1, cdghSaved);
    }
    tmp = _mm_shuffle_epi32(state0, 0x1B);        // FEBA
    state1 = _mm_shuffle_epi32(state1, 0xB1);     // DCHG
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);  // DCBA
    state1 = _mm_alignr_epi8(state1, tmp, 8);     // HGFE
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), state1);
}

// Set during static initialisation and false until then, so a digest made earlier by another
// static initialiser takes the portable rounds, with the same result.
const bool g_hasSha = ProcessorHasSha();
#else
const bool g_hasSha = false;
#endif

// Relaxed order is enough: both kinds of rounds give the same state, and no other data is
// published through this flag.
std::atomic<bool> g_portable{false};
}  // namespace

bool CSha256::HasFastRounds() { return g_hasSha && !g_portable.load(std::memory_order_relaxed); }
void CSha256::UsePortable(bool portable) { g_portable.store(portable, std::memory_order_relaxed); }

void CSha256::Reset() {
    static constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(m_state, kInitial, sizeof(m_state));
    m_length = 0;
    m_used = 0;
}

void CSha256::Blocks(const unsigned char* data, size_t blocks) {
#ifdef KELVO_SHA_X86
    if (HasFastRounds()) {
        FastBlocks(m_state, data, blocks);
        return;
    }
#endif
    PortableBlocks(m_state, data, blocks);
}

// From empty, 100 bytes go as one block and leave 36 in m_block; 30 more then fill it with 28, and
// the last 2 start the next one.
void CSha256::Update(const void* data, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    m_length += size;
    if (m_used != 0) {
        const size_t take = std::min(size, sizeof(m_block) - m_used);
        std::memcpy(m_block + m_used, p, take);
        m_used += take;
        p += take;
        size -= take;
        // Still not full: going on would set m_used to the remaining size, 0, and lose the bytes
        // collected.
        if (m_used < sizeof(m_block)) return;
        Blocks(m_block, 1);
        m_used = 0;
    }
    const size_t whole = size / 64;
    if (whole != 0) Blocks(p, whole);
    p += whole * 64;
    size -= whole * 64;
    if (size != 0) std::memcpy(m_block, p, size);
    m_used = size;
}

void CSha256::Final(unsigned char digest[kDigestSize]) {
    const uint64_t bits = m_length * 8;
    m_block[m_used++] = 0x80;
    // The length needs the last 8 bytes. A tail of 55 bytes gives m_used = 56 and fits one block;
    // a tail of 56 gives 57, so this block is zero-filled and a second one carries the length.
    if (m_used > 56) {
        std::memset(m_block + m_used, 0, sizeof(m_block) - m_used);
        Blocks(m_block, 1);
        m_used = 0;
    }
    std::memset(m_block + m_used, 0, 56 - m_used);
    // Highest byte first: 3 bytes of input are 24 bits, so m_block[63] is 0x18 and the seven
    // before it are 0.
    for (int i = 0; i < 8; ++i) m_block[56 + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    Blocks(m_block, 1);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<unsigned char>(m_state[i] >> (24 - 8 * j));
    Reset();
}

std::string CSha256::FinalHex() {
    unsigned char digest[kDigestSize];
    Final(digest);
    static const char kDigits[] = "0123456789abcdef";
    std::string hex(2 * kDigestSize, '0');
    for (size_t i = 0; i < kDigestSize; ++i) {
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 0xF];
    }
    return hex;
}
