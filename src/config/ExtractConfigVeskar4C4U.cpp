#include "ExtractConfigVeskar4C4U.h"

// Rows left null have no output operation yet (the TERN5 family's writes
// nothing, so inheriting it would mark them done without a file).
// clang-format off
const FamilyOutputOp<CExtractConfigVeskar4C_4U> CExtractConfigVeskar4C_4U::funcTable[kConfTableRows] = {
    &CExtractConfigVeskar4C_4U::Output_rcft_fxdkct,      // 0  own
    nullptr,                                             // 1  rcft_fxhdvt           virtual
    nullptr,                                             // 2  rcft_hsemut           virtual
    nullptr,                                             // 3  rcft_chapinft         virtual
    nullptr,                                             // 4  rcft_iscsi_i_targett  virtual
    nullptr,                                             // 5  rcft_iscsinft         virtual
    nullptr,                                             // 6  rcft_alliscwwnt       virtual
    &CExtractConfigVeskar4C_4U::Output_rcft_lmcpt,       // 7  virtual
    nullptr,                                             // 8  rcft_fxpdvt           virtual
    &CExtractConfigVeskar4C_4U::Output_rcft_ptypbkvldt,  // 9  virtual
    nullptr,                                             // 10 rcft_phrest           virtual
    nullptr,                                             // 11 rcft_eqrest           virtual
    nullptr,                                             // 12 rcft_eqhdvt           virtual
    nullptr,                                             // 13 rcft_vdvtoldvt        own
    nullptr,                                             // 14 rcft_abrest           virtual
    nullptr,                                             // 15 rcft_abhdvt           virtual
    &CExtractConfigVeskar4C_4U::Output_rcft_actmmt,      // 16 own
    &CExtractConfigVeskar4C_4U::Output_own_mngtblst,     // 17 own
    &CExtractConfigVeskar4C_4U::Output_rcft_fxcvdvt,     // 18 own
    &CExtractConfigVeskar4C_4U::Output_erwt_dkustndt,    // 19 virtual
};
// clang-format on

std::unique_ptr<CExtractConfig> CExtractConfigVeskar4C_4U::Create(COptionManager* options, int model) {
    return std::unique_ptr<CExtractConfig>(new CExtractConfigVeskar4C_4U(options, model));
}

bool CExtractConfigVeskar4C_4U::TableExtract(char* at, uint64_t remaining, uint64_t* consumed) {
    return DispatchTable(this, ConfTableVeskar4C4U, funcTable, at, remaining, consumed);
}

bool CExtractConfigVeskar4C_4U::Output_rcft_fxdkct(const ConfigTableInfo* row, char* table, uint64_t remaining) {
    return OutputSideSelectedTable(row, table, remaining, kWhole_rcft_fxdkct, kColVeskar4C4U);
}
bool CExtractConfigVeskar4C_4U::Output_rcft_lmcpt(const ConfigTableInfo* row, char* table, uint64_t remaining) {
    return OutputSideSelectedTable(row, table, remaining, kWhole_rcft_lmcpt, kColVeskar4C4U);
}
bool CExtractConfigVeskar4C_4U::Output_rcft_ptypbkvldt(const ConfigTableInfo* row, char* table,
                                                       uint64_t remaining) {
    return OutputSideSelectedTable(row, table, remaining, kWhole_rcft_ptypbkvldt, kColVeskar4C4U);
}
bool CExtractConfigVeskar4C_4U::Output_rcft_actmmt(const ConfigTableInfo* row, char* table, uint64_t remaining) {
    return OutputSideSelectedTable(row, table, remaining, kWhole_rcft_actmmt, kColVeskar4C4U);
}
bool CExtractConfigVeskar4C_4U::Output_own_mngtblst(const ConfigTableInfo* row, char* table, uint64_t remaining) {
    return OutputSplitTable(row, table, remaining, kColVeskar4C4U);
}
// The Veskar4C family writes no file for this table; the row only counts as done.
bool CExtractConfigVeskar4C_4U::Output_rcft_fxcvdvt(const ConfigTableInfo*, char*, uint64_t) { return true; }
bool CExtractConfigVeskar4C_4U::Output_erwt_dkustndt(const ConfigTableInfo* row, char* table, uint64_t remaining) {
    return OutputEnvmon(row, table, remaining, kColVeskar4C4U);
}
