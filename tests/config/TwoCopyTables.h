// Helpers for the tests of tables kept in two copies and chosen block by
// block: the rcft_allorgt situations every class is checked under, the two
// copies of a table placed in an SM dump image, and the expected bytes
// worked out here from the layouts written out in the tests.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "ConfigRun.h"

namespace kelvotest {

// An rcft_allorgt (word, bit) pair.
using WordBit = std::pair<size_t, unsigned>;

// The pairs of consecutive SideMng rows: word, bits first to last.
struct BitRun {
    size_t word;
    unsigned first, last;
};
inline std::vector<WordBit> Rows(std::initializer_list<BitRun> runs) {
    std::vector<WordBit> rows;
    for (const BitRun& r : runs)
        for (unsigned b = r.first; b <= r.last; ++b) rows.emplace_back(r.word, b);
    return rows;
}

// prefix + k in "%x" or "%02x" + ".dat".
inline std::string NumberedFile(const char* prefix, unsigned k, bool twoDigits) {
    char name[64];
    if (twoDigits)
        std::snprintf(name, sizeof(name), "%s%02x.dat", prefix, k);
    else
        std::snprintf(name, sizeof(name), "%s%x.dat", prefix, k);
    return name;
}

inline Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// n bytes of `from` at src into `out` at `at`.
inline void Put(Bytes* out, size_t at, const Bytes& from, size_t src, size_t n) {
    std::copy(from.begin() + static_cast<std::ptrdiff_t>(src), from.begin() + static_cast<std::ptrdiff_t>(src + n),
              out->begin() + static_cast<std::ptrdiff_t>(at));
}

// The rcft_allorgt words of a run and whether the second copies stand in the file.
struct Scenario {
    const char* what;
    std::vector<uint32_t> words;
    bool second;

    bool Second(WordBit pair) const { return second && (words[pair.first] & (0x80000000u >> pair.second)) != 0; }
};

// Single bits (the first block of each table, and the whole-table bit 25 of
// word 5 without bit 21), words shared by several tables with bits set and
// clear, every bit, and every bit without second copies.
inline std::vector<Scenario> Scenarios() {
    std::vector<uint32_t> mixed(256);
    for (size_t i = 0; i < mixed.size(); ++i) mixed[i] = 0x9E3779B9u * static_cast<uint32_t>(i + 1);
    return {
        {"single bits",
         AllorgtWords({{3, 16}, {3, 21}, {5, 26}, {5, 25}, {2, 0}, {1, 0}, {84, 0}, {80, 0}, {90, 0}, {38, 0}}), true},
        {"shared words", mixed, true},
        {"every bit", std::vector<uint32_t>(256, 0xFFFFFFFF), true},
        {"every bit, no second copy", std::vector<uint32_t>(256, 0xFFFFFFFF), false},
    };
}

// The two copies of one table's data.
struct Copies {
    Bytes first, second;
    const Bytes& Side(const Scenario& s, WordBit pair) const { return s.Second(pair) ? second : first; }
};

// Places the first copy and, when asked, the second; the second one's
// eyecatcher at least minDistance behind the first one's.
inline Copies AddCopies(SmImageBuilder* b, const std::string& eye, size_t dataSize, uint32_t seed, bool withSecond,
                        size_t minDistance = 0) {
    Copies c{Pattern(dataSize, seed), Pattern(dataSize, seed + 1)};
    const size_t at = b->AddTable(eye, c.first);
    if (withSecond) {
        const size_t end = b->Size();
        b->AddTable(eye, c.second, at + minDistance > end + 16 ? at + minDistance - end : 16);
    }
    return c;
}

}  // namespace kelvotest
