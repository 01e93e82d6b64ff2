/*
 * Decompresses one lz4 block into the caller's buffer. InflateData chains Decode, which touches no
 * member and logs nothing, with Report, which does the logging.
 */
#include "extlib/ExtLib_lz4.h"

#include <cstdio>
#include <lz4.h>

#include "common/common.h"

std::unique_ptr<CExtLib_lz4> CExtLib_lz4::Create() { return std::unique_ptr<CExtLib_lz4>(new CExtLib_lz4()); }

const char* CExtLib_lz4::GetVersion() {
    if (m_version[0] == '\0') std::snprintf(m_version, sizeof(m_version), "%d.%d.%d", 1, 1, 3);
    return m_version;
}

const char* CExtLib_lz4::LinkedVersion() { return LZ4_versionString(); }

bool CExtLib_lz4::InflateData(const char* input, char* output, unsigned long inputLength,
                              unsigned long* inflatedLength) {
    return Report(Decode(input, output, inputLength), inflatedLength);
}

int CExtLib_lz4::Decode(const char* input, char* output, unsigned long inputLength) {
    // The output buffer must hold kInflateCapacity (665600) bytes, since lz4 is told that limit
    // whatever the caller allocated.
    return LZ4_decompress_safe(input, output, static_cast<int>(inputLength), static_cast<int>(kInflateCapacity));
}

bool CExtLib_lz4::Report(int ret, unsigned long* inflatedLength) {
    // lz4 signals malformed input by a negative result, and *inflatedLength then stays untouched.
    if (ret < 0) {
        com_DisplayFailure("!!! lz4 API(decompress) Error !!! ret=%d\n", ret);
        com_OutputTrace("!!! lz4 API(decompress) Error !!! ret=%d", ret);
        return false;
    }
    *inflatedLength = static_cast<unsigned long>(ret);
    com_OutputTrace("lz4 API(decompress) Success. data_size=%u", static_cast<unsigned>(ret));
    return true;
}
