// The whole-buffer decoder tried before zlib, over libdeflate.
#include <libdeflate.h>

#include "extlib/ExtLib_zlib.h"

CFastInflater::CFastInflater() : m_decompressor(libdeflate_alloc_decompressor()) {}

CFastInflater::~CFastInflater() {
    if (m_decompressor != nullptr) libdeflate_free_decompressor(m_decompressor);
}

bool CFastInflater::Decode(const char* input, unsigned long inputLength, char* output, unsigned long capacity,
                           unsigned long* outputLength) {
    if (m_decompressor == nullptr || inputLength < 2) return false;
    const auto* in = reinterpret_cast<const unsigned char*>(input);
    size_t used = 0;
    size_t produced = 0;
    libdeflate_result r;
    if (in[0] == 0x1F && in[1] == 0x8B) {
        // zlib checks a gzip header's own CRC (flag bit 1), this decoder skips
        // it: such rare headers go to zlib.
        if (inputLength < 4 || (in[3] & 0x02) != 0) return false;
        r = libdeflate_gzip_decompress_ex(m_decompressor, input, inputLength, output, capacity, &used, &produced);
    } else {
        r = libdeflate_zlib_decompress_ex(m_decompressor, input, inputLength, output, capacity, &used, &produced);
    }
    if (r != LIBDEFLATE_SUCCESS) return false;
    *outputLength = static_cast<unsigned long>(produced);
    return true;
}
