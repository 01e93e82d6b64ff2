#include "ExtractConfigQB320.h"

// Virtual entries reach the model class's override. Rows left null have no
// output operation yet.
// clang-format off
const FamilyOutputOp<CExtractConfigQB320> CExtractConfigQB320::funcTable[kConfTableRows] = {
    &CExtractConfigQB320::Output_rcft_fxdkct,      // 0  own
    nullptr,                                       // 1  rcft_fxhdvt           virtual
    nullptr,                                       // 2  rcft_hsemut           virtual
    nullptr,                                       // 3  rcft_chapinft         virtual
    nullptr,                                       // 4  rcft_iscsi_i_targett  virtual
    nullptr,                                       // 5  rcft_iscsinft         virtual
    nullptr,                                       // 6  rcft_alliscwwnt       virtual
    &CExtractConfigQB320::Output_rcft_lmcpt,       // 7  virtual
    nullptr,                                       // 8  rcft_fxpdvt           virtual
    &CExtractConfigQB320::Output_rcft_ptypbkvldt,  // 9  virtual
    nullptr,                                       // 10 rcft_phrest           virtual
    nullptr,                                       // 11 rcft_eqrest           virtual
    nullptr,                                       // 12 rcft_eqhdvt           virtual
    nullptr,                                       // 13 rcft_vdvtoldvt        own
    nullptr,                                       // 14 rcft_abrest           virtual
    nullptr,                                       // 15 rcft_abhdvt           virtual
    &CExtractConfigQB320::Output_rcft_actmmt,      // 16 own
    &CExtractConfigQB320::Output_own_mngtblst,     // 17 own
    nullptr,                                       // 18 rcft_fxcvdvt          own
    &CExtractConfigQB320::Output_erwt_dkustndt,    // 19 virtual
};
// clang-format on

bool CExtractConfigQB320::GetRcftAllorgt() { return LoadRcftAllorgt(kRcftAllorgtWords); }

bool CExtractConfigQB320::TableExtract(char* at, uint64_t remaining, uint64_t* consumed) {
    return DispatchTable(this, ConfTableQB320, funcTable, at, remaining, consumed);
}

bool CExtractConfigQB320::Output_rcft_fxdkct(const ConfigTableInfo* row, char* table, uint64_t remaining) {
    return OutputSideSelectedTable(row, table, remaining, kWhole_rcft_fxdkct, kColQB320);
}
bool CExtractConfigQB320::Output_rcft_lmcpt(const ConfigTableInfo* row, char* table, uint64_t remaining) {
    return OutputSideSelectedTable(row, table, remaining, kWhole_rcft_lmcpt, kColQB320);
}
bool CExtractConfigQB320::Output_rcft_ptypbkvldt(const ConfigTableInfo* row, char* table, uint64_t remaining) {
    return OutputSideSelectedTable(row, table, remaining, kWhole_rcft_ptypbkvldt, kColQB320);
}
bool CExtractConfigQB320::Output_rcft_actmmt(const ConfigTableInfo* row, char* table, uint64_t remaining) {
    return OutputSideSelectedTable(row, table, remaining, kWhole_rcft_actmmt, kColQB320);
}
bool CExtractConfigQB320::Output_own_mngtblst(const ConfigTableInfo* row, char* table, uint64_t remaining) {
    return OutputSplitTable(row, table, remaining, kColQB320);
}
bool CExtractConfigQB320::Output_erwt_dkustndt(const ConfigTableInfo* row, char* table, uint64_t remaining) {
    return OutputEnvmon(row, table, remaining, kColQB320);
}
