#include "ExtractConfigTERN5.h"

namespace {
// In this family (and Veskar4C) the fourth configuration dump image is read from SM 01.
constexpr const char* kBrowsDumpExFileNameTERN5 = "dkcsm01.dmp";
}  // namespace

// clang-format off
const Bind CExtractConfigTERN5::funcTable[kConfTableRows] = {
    // 0      1      2      3      4      5      6      7      8      9
    kOwn , kVirt, kVirt, kVirt, kVirt, kVirt, kVirt, kVirt, kVirt, kVirt,
    kVirt, kVirt, kVirt, kOwn , kVirt, kVirt, kOwn , kOwn , kOwn , kOwn ,
};
// clang-format on

std::unique_ptr<CExtractConfig> CExtractConfigTERN5::Create(const CConversionOptions* options, int model) {
    return std::unique_ptr<CExtractConfig>(new CExtractConfigTERN5(options, model));
}

bool CExtractConfigTERN5::GetRcftAllorgt() { return LoadRcftAllorgt(kRcftAllorgtWords); }

bool CExtractConfigTERN5::ExtractBrowsDump_Ex() { return ExtractBrowsDumpDetail4From(kBrowsDumpExFileNameTERN5); }

bool CExtractConfigTERN5::TableExtract(char* at, uint64_t remaining, uint64_t* consumed) {
    return DispatchTable(ConfTableTERN5, funcTable, at, remaining, consumed);
}
