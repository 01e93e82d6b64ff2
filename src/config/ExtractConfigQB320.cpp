#include "ExtractConfigQB320.h"

// clang-format off
const ConfigTableInfo CExtractConfigQB320::ConfTableQB320[kConfTableRows] = {
    //  eyecatcher       table name
    {"rcft_fxdkct ", "rcft_fxdkct"},
    {"RCF FXHDV G0", "rcft_fxhdvt"},
    {"RCF HSEM G0 ", "rcft_hsemut"},
    {"iSCSI_INIINF", "rcft_chapinft"},
    {"iSCSI_I_TGT",  "rcft_iscsi_i_targett"},
    {"iSCSI_NETINF", "rcft_iscsinft"},
    {"iSCSI_TGTINF", "rcft_alliscwwnt"},
    {"rcft_lmcpt  ", "rcft_lmcpt"},
    {"rcrt_fxpdvt ", "rcft_fxpdvt"},
    {"ptypbkvldr  ", "rcft_ptypbkvldt"},
    {"rcft_phrest ", "rcft_phrest"},
    {"rcft_eqrest ", "rcft_eqrest"},
    {"RCF EQHDV G0", "rcft_eqhdvt"},
    {"vdvtoldvt   ", "rcft_vdvtoldvt"},
    {"rcft_abrest ", "rcft_abrest"},
    {"RCF ABHDV G0", "rcft_abhdvt"},
    {"rcf_actmtt",   "rcft_actmmt"},
    {"sm_ownp",      "own_mngtblst"},
    {"cvdevinf    ", "rcft_fxcvdvt"},
    {"ENVMON  ",     "erwt_dkustndt"},
};

// Virtual entries reach the model class's override. Rows left null have no
// output operation yet.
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

CExtractConfigQB320::CExtractConfigQB320(COptionManager* options, int model) : CExtractConfig(options, model) {}
CExtractConfigQB320::~CExtractConfigQB320() = default;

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
