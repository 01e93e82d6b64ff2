// The container file header that names the controller model (the models
// themselves are in the model table, common/ModelTable.h).
#pragma once

#include <cstddef>
#include <cstdint>

// Container file header.
constexpr size_t kFileHeaderSize = 64;
constexpr char kFileHeaderMagic[8] = {'D', 'u', 'm', 'p', 'C', 'G', 'I', '\0'};
constexpr size_t kFileHeaderFamilyOffset = 16;
constexpr size_t kFileHeaderModelOffset = 20;
