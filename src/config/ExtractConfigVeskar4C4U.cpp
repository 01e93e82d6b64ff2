#include "ExtractConfigVeskar4C4U.h"

// clang-format off
const Bind CExtractConfigVeskar4C_4U::funcTable[kConfTableRows] = {
    // 0      1      2      3      4      5      6      7      8      9
    kOwn , kVirt, kVirt, kVirt, kVirt, kVirt, kVirt, kVirt, kVirt, kVirt,
    kVirt, kVirt, kVirt, kOwn , kVirt, kVirt, kOwn , kOwn , kOwn , kVirt,
};
// clang-format on

std::unique_ptr<CExtractConfig> CExtractConfigVeskar4C_4U::Create(const CConversionOptions* options, int model) {
    return std::unique_ptr<CExtractConfig>(new CExtractConfigVeskar4C_4U(options, model));
}

bool CExtractConfigVeskar4C_4U::TableExtract(char* at, uint64_t remaining, uint64_t* consumed) {
    return DispatchTable(ConfTableVeskar4C4U, funcTable, at, remaining, consumed);
}
