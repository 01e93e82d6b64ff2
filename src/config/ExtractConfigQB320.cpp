#include "ExtractConfigQB320.h"

// Virtual rows reach the model class's override; own rows always use the
// family's layout.
// clang-format off
const Bind CExtractConfigQB320::funcTable[kConfTableRows] = {
    // 0      1      2      3      4      5      6      7      8      9
    kOwn , kVirt, kVirt, kVirt, kVirt, kVirt, kVirt, kVirt, kVirt, kVirt,
    kVirt, kVirt, kVirt, kOwn , kVirt, kVirt, kOwn , kOwn , kOwn , kVirt,
};
// clang-format on

bool CExtractConfigQB320::GetRcftAllorgt() { return LoadRcftAllorgt(kRcftAllorgtWords); }

bool CExtractConfigQB320::TableExtract(char* at, uint64_t remaining, uint64_t* consumed) {
    return DispatchTable(ConfTableQB320, funcTable, at, remaining, consumed);
}
