// Input layout of the configuration-pass fuzz target: a model, a control byte
// and one or more SM dump files. Large dumps are mostly repetition (cleared
// tables, arrays of empty entries, images of tens of megabytes with a few
// bytes set), so a file is stored as literal bytes with "holes": runs made of
// one 192-byte pattern repeated (192 is a multiple of the 48- and 64-byte
// entries and of every word). The seeds of full-size dumps stay small and the
// fuzzer can move a table to any depth of an image by changing one length.
//
//   input  := model(1) control(1) part ( kPartMarker part )*
//   part   := sm(1) holes(1) hole{holes} bytes...
//   hole   := at(LE32) length(LE32) pattern(192)
//
// A hole puts `length` bytes of its pattern (all zero: a sparse gap) in front
// of literal byte `at` of the part; holes go in order of `at`. The file is
// dkcsmNN.dmp with NN = sm & 0x0F in lower-case hexadecimal; a later part of
// the same number is ignored.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvofuzz {

constexpr uint8_t kPartMarker[4] = {0x00, 'S', 'M', 0xFF};
constexpr size_t kHolePeriod = 192;
constexpr size_t kHoleHeader = 8 + kHolePeriod;
constexpr size_t kMinHole = 64 * 1024;              // shorter runs stay literal
constexpr uint64_t kMaxFileBytes = 160ull << 20;    // holes beyond this are ignored
constexpr uint64_t kMaxPatternBytes = 24ull << 20;  // non-zero hole bytes per input (they are written)
constexpr unsigned kSmNumbers = 16;

struct Hole {
    uint64_t at;
    uint64_t length;
    const uint8_t* pattern;  // kHolePeriod bytes
};

struct SmPart {
    unsigned sm;
    std::vector<Hole> holes;
    const uint8_t* bytes;
    size_t size;
};

inline uint32_t FuzzLe32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Splits the parts after the two leading bytes; holes out of order, past the
// literal bytes or past the caps are dropped.
inline std::vector<SmPart> ParseSmParts(const uint8_t* data, size_t size) {
    std::vector<SmPart> parts;
    uint64_t patternBytes = 0;
    size_t begin = 0;
    while (begin <= size) {
        size_t end = size;
        for (size_t i = begin; i + sizeof(kPartMarker) <= size; ++i) {
            if (std::memcmp(data + i, kPartMarker, sizeof(kPartMarker)) == 0) {
                end = i;
                break;
            }
        }
        const uint8_t* p = data + begin;
        size_t n = end - begin;
        if (n >= 2) {
            SmPart part;
            part.sm = p[0] % kSmNumbers;
            const size_t holes = p[1];
            p += 2;
            n -= 2;
            std::vector<Hole> all;
            for (size_t h = 0; h < holes && n >= kHoleHeader; ++h, p += kHoleHeader, n -= kHoleHeader)
                all.push_back(Hole{FuzzLe32(p), FuzzLe32(p + 4), p + 8});
            uint64_t fileBytes = n;
            uint64_t last = 0;
            for (const Hole& h : all) {
                if (h.at < last || h.at > n || h.length == 0 || fileBytes + h.length > kMaxFileBytes) continue;
                const bool zero = std::all_of(h.pattern, h.pattern + kHolePeriod, [](uint8_t b) { return b == 0; });
                if (!zero && patternBytes + h.length > kMaxPatternBytes) continue;
                if (!zero) patternBytes += h.length;
                fileBytes += h.length;
                last = h.at;
                part.holes.push_back(h);
            }
            part.bytes = p;
            part.size = n;
            const bool seen = std::any_of(parts.begin(), parts.end(), [&](const SmPart& q) { return q.sm == part.sm; });
            if (!seen) parts.push_back(part);
        }
        begin = end + sizeof(kPartMarker);
    }
    return parts;
}

// Encodes one file as a part: every run of at least kMinHole bytes that
// repeats with period kHolePeriod becomes a hole.
inline std::vector<uint8_t> EncodeSmPart(unsigned sm, const std::vector<uint8_t>& file) {
    std::vector<uint8_t> holes;
    std::vector<uint8_t> literal;
    size_t count = 0;
    size_t i = 0;
    size_t copied = 0;
    auto put32 = [&holes](uint64_t v) {
        for (int k = 0; k < 4; ++k) holes.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    while (i + kHolePeriod < file.size()) {
        size_t j = i + kHolePeriod;
        // Whole blocks first: seeds of full-size images are tens of megabytes.
        constexpr size_t kBlock = 4096;
        while (j + kBlock <= file.size() && std::memcmp(&file[j], &file[j - kHolePeriod], kBlock) == 0) j += kBlock;
        while (j < file.size() && file[j] == file[j - kHolePeriod]) ++j;
        if (j - i >= kMinHole && count < 255) {
            literal.insert(literal.end(), file.begin() + copied, file.begin() + i);
            put32(literal.size());
            put32(j - i);
            holes.insert(holes.end(), file.begin() + i, file.begin() + i + kHolePeriod);
            ++count;
            i = copied = j;
        } else {
            // A run that breaks at j breaks at j for every later start before it.
            i = std::max(i + 1, j - kHolePeriod + 1);
        }
    }
    literal.insert(literal.end(), file.begin() + copied, file.end());
    std::vector<uint8_t> part = {static_cast<uint8_t>(sm), static_cast<uint8_t>(count)};
    part.insert(part.end(), holes.begin(), holes.end());
    part.insert(part.end(), literal.begin(), literal.end());
    if (std::search(part.begin(), part.end(), std::begin(kPartMarker), std::end(kPartMarker)) != part.end())
        throw std::runtime_error("seed part holds the part marker");
    return part;
}

// The file of a part in memory (for checking the encoder).
inline std::vector<uint8_t> DecodeSmPart(const SmPart& part) {
    std::vector<uint8_t> file;
    size_t copied = 0;
    for (const Hole& h : part.holes) {
        file.insert(file.end(), part.bytes + copied, part.bytes + h.at);
        copied = h.at;
        for (uint64_t left = h.length; left > 0;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(left, kHolePeriod));
            file.insert(file.end(), h.pattern, h.pattern + n);
            left -= n;
        }
    }
    file.insert(file.end(), part.bytes + copied, part.bytes + part.size);
    return file;
}

// model index, control byte, then the parts.
inline std::vector<uint8_t> SmInput(uint8_t modelIndex, uint8_t control,
                                    const std::vector<std::vector<uint8_t>>& parts) {
    std::vector<uint8_t> input = {modelIndex, control};
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) input.insert(input.end(), std::begin(kPartMarker), std::end(kPartMarker));
        input.insert(input.end(), parts[i].begin(), parts[i].end());
    }
    return input;
}

}  // namespace kelvofuzz
