/*
 * Builds an output file's name from its pattern and number, reporting whether it fits the buffer.
 */
#include "config/OutputLayout.h"

#include <cstdio>

bool FormatFileName(const FileNamePattern& pattern, uint32_t n, char* out, size_t outSize) {
    int written = -1;
    switch (pattern.number) {
        case FileNumber::None: written = std::snprintf(out, outSize, "%s%s", pattern.prefix, pattern.suffix); break;
        case FileNumber::Hex:
            written = std::snprintf(out, outSize, "%s%x%s", pattern.prefix, static_cast<unsigned>(n), pattern.suffix);
            break;
        case FileNumber::Hex2:
            written = std::snprintf(out, outSize, "%s%02x%s", pattern.prefix, static_cast<unsigned>(n), pattern.suffix);
            break;
    }
    // snprintf's count excludes the terminator, so "hdevprp1a.dat" (13 characters) needs outSize
    // 14; an unhandled number kind leaves -1 and fails.
    return written >= 0 && static_cast<size_t>(written) < outSize;
}
