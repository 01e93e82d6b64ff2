// Controller models and the container file header that names them.
#pragma once

#include <cstddef>
#include <cstdint>

// Container file header.
constexpr size_t kFileHeaderSize = 64;
constexpr char kFileHeaderMagic[8] = {'D', 'u', 'm', 'p', 'C', 'G', 'I', '\0'};
constexpr size_t kFileHeaderFamilyOffset = 16;
constexpr size_t kFileHeaderModelOffset = 20;

// Family 3 names one model whatever its model field says.
constexpr uint32_t kAnyModel = 0xFFFFFFFFu;

struct DkcModelRow {
    uint32_t family;
    uint32_t modelInFamily;
    int dkcModel;
};

// family, model within family -> DkcModel
constexpr DkcModelRow kDkcModelTable[] = {
    {1, 5, 1},
    {1, 3, 2},
    {1, 1, 3},
    {2, 5, 11},
    {2, 3, 12},
    {2, 2, 13},
    {2, 1, 14},
    {2, 0, 15},
    {3, kAnyModel, 21},
    {4, 5, 31},
};

constexpr int DKC_MODEL_TERN5 = 21;
inline bool IsDkcModelVeskar4C(int model) { return model >= 31 && model <= 33; }
inline bool IsDkcModelQB320(int model) { return model >= 11 && model <= 15; }
inline bool IsDkcModelQB310(int model) { return model >= 1 && model <= 3; }
