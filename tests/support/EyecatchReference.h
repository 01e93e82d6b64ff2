// The eyecatcher search written out probe by probe, as the plain reference the
// vectorised search and the one-pass scan are compared with: probes start,
// start + 4, ... below end; compares the text four bytes at a time; a piece
// that differs abandons the partial match, and the next probe starts again
// with the first piece. Bytes past the image never match.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace kelvotest {

inline bool PlainEyecatchSearch(const void* imageData, size_t imageSize, uint64_t start, uint64_t end,
                                const std::string& eye, uint64_t* found) {
    const char* image = static_cast<const char*>(imageData);
    if (start >= end) return false;
    if (eye.empty()) {
        *found = start;
        return true;
    }
    uint64_t p = start;
    size_t k = 0;
    while (p < end && p < imageSize) {
        const size_t n = std::min<size_t>(4, eye.size() - k);
        if (n <= imageSize - p && std::memcmp(image + p, eye.data() + k, n) == 0) {
            k += 4;
            if (k >= eye.size()) {
                *found = p - (k - 4);
                return true;
            }
        } else {
            k = 0;
        }
        p += 4;
    }
    return false;
}

}  // namespace kelvotest
