// Shared by the fuzz targets: the input layout of the container target and the
// seed corpus writer mode (KELVO_FUZZ_SEEDS=<dir> ./target writes seeds, exits).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ContainerBuilder.h"

namespace kelvofuzz {

// Container target input: [control][model index][container bytes...]
//   control bits 0-1: 0 = the bytes are the whole file (random file header),
//                     else a valid file header of the model is put in front;
//   control bits 2-3: option word, index into kOptionWords.
constexpr size_t kControlBytes = 2;

struct ModelRow {
    uint32_t family;
    uint32_t model;
};
// Every model the header check accepts (family 3 takes any model value).
constexpr ModelRow kModels[] = {{1, 5}, {1, 3}, {1, 1}, {2, 5}, {2, 3}, {2, 2}, {2, 1}, {2, 0}, {3, 7}, {4, 5}};
constexpr size_t kModelCount = sizeof(kModels) / sizeof(kModels[0]);

constexpr unsigned int kAllDumps = 0x1FF;
constexpr unsigned int kTrace = 0x2000000;
constexpr unsigned int kOptionWords[] = {kAllDumps, 0x1000, 0x0, kAllDumps | kTrace};

inline uint8_t Control(bool validHeader, unsigned optionIndex) {
    return static_cast<uint8_t>((validHeader ? 1 : 0) | (optionIndex << 2));
}

inline void WriteSeed(const std::string& dir, const std::string& name, const kelvotest::Bytes& data) {
    kelvotest::WriteFileBytes(dir + "/" + name, data);
}

// A container body (without its file header) behind the two control bytes.
inline kelvotest::Bytes ContainerSeed(const kelvotest::ContainerBuilder& b, size_t modelIndex, unsigned optionIndex) {
    kelvotest::Bytes all = b.Build();
    kelvotest::Bytes seed = {Control(true, optionIndex), static_cast<uint8_t>(modelIndex)};
    seed.insert(seed.end(), all.begin() + 64, all.end());
    return seed;
}

// The whole file, header included, as the fuzzer's raw mode sees it.
inline kelvotest::Bytes RawSeed(const kelvotest::Bytes& file, unsigned optionIndex) {
    kelvotest::Bytes seed = {Control(false, optionIndex), 0};
    seed.insert(seed.end(), file.begin(), file.end());
    return seed;
}

// Runs the seed writer when asked to; returns only when not asked.
template <typename Writer>
void MaybeWriteSeedsAndExit(Writer writer) {
    const char* dir = std::getenv("KELVO_FUZZ_SEEDS");
    if (dir == nullptr || *dir == '\0') return;
    writer(std::string(dir));
    std::exit(0);
}

}  // namespace kelvofuzz
