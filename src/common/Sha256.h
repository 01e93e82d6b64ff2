// SHA-256 (FIPS 180-4), for the fingerprint of a conversion's input and the
// digests of its dump files (when asked for). None of the libraries the
// converter links offers it on every system it is built for, so it is kept
// here: portable C++, and the x86 SHA instructions where the processor has
// them (found at run time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CSha256 {
public:
    static constexpr size_t kDigestSize = 32;

    CSha256() { Reset(); }
    void Reset();
    void Update(const void* data, size_t size);
    // The digest of everything given since the last Reset; the object is
    // reset afterwards.
    void Final(unsigned char digest[kDigestSize]);
    // Final as 64 lower-case hexadecimal digits, as sha256sum prints it.
    std::string FinalHex();

    // Whether the processor's SHA instructions are used (for tests and
    // benchmarks); UsePortable(true) keeps to the portable rounds.
    static bool HasFastRounds();
    static void UsePortable(bool portable);

private:
    void Blocks(const unsigned char* data, size_t blocks);

    uint32_t m_state[8];
    uint64_t m_length = 0;  // bytes given
    unsigned char m_block[64];
    size_t m_used = 0;  // bytes of m_block filled
};
