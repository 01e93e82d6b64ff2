#include "ExtractConfigTERN5.h"

namespace {
// In this family (and Veskar4C) the fourth configuration dump image is read from SM 01.
constexpr const char* kBrowsDumpExFileNameTERN5 = "dkcsm01.dmp";
}  // namespace

// clang-format off
const FamilyOutputOp<CExtractConfigTERN5> CExtractConfigTERN5::funcTable[kConfTableRows] = {
    &CExtractConfigTERN5::Output_rcft_fxdkct,           // 0  own
    &CExtractConfigTERN5::Output_rcft_fxhdvt,           // 1  virtual
    &CExtractConfigTERN5::Output_rcft_hsemut,           // 2  virtual
    &CExtractConfigTERN5::Output_rcft_chapinft,         // 3  virtual
    &CExtractConfigTERN5::Output_rcft_iscsi_i_targett,  // 4  virtual
    &CExtractConfigTERN5::Output_rcft_iscsinft,         // 5  virtual
    &CExtractConfigTERN5::Output_rcft_alliscwwnt,       // 6  virtual
    &CExtractConfigTERN5::Output_rcft_lmcpt,            // 7  virtual
    &CExtractConfigTERN5::Output_rcft_fxpdvt,           // 8  virtual
    &CExtractConfigTERN5::Output_rcft_ptypbkvldt,       // 9  virtual
    &CExtractConfigTERN5::Output_rcft_phrest,           // 10 virtual
    &CExtractConfigTERN5::Output_rcft_eqrest,           // 11 virtual
    &CExtractConfigTERN5::Output_rcft_eqhdvt,           // 12 virtual
    &CExtractConfigTERN5::Output_rcft_vdvtoldvt,        // 13 own
    &CExtractConfigTERN5::Output_rcft_abrest,           // 14 virtual
    &CExtractConfigTERN5::Output_rcft_abhdvt,           // 15 virtual
    &CExtractConfigTERN5::Output_rcft_actmmt,           // 16 own
    &CExtractConfigTERN5::Output_own_mngtblst,          // 17 own
    &CExtractConfigTERN5::Output_rcft_fxcvdvt,          // 18 own
    &CExtractConfigTERN5::Output_erwt_dkustndt,         // 19 own
};
// clang-format on

std::unique_ptr<CExtractConfig> CExtractConfigTERN5::Create(COptionManager* options, int model) {
    return std::unique_ptr<CExtractConfig>(new CExtractConfigTERN5(options, model));
}

bool CExtractConfigTERN5::GetRcftAllorgt() { return LoadRcftAllorgt(kRcftAllorgtWords); }

bool CExtractConfigTERN5::ExtractBrowsDump_Ex() { return ExtractBrowsDumpDetail4From(kBrowsDumpExFileNameTERN5); }

bool CExtractConfigTERN5::TableExtract(char* at, uint64_t remaining, uint64_t* consumed) {
    return DispatchTable(this, ConfTableTERN5, funcTable, at, remaining, consumed);
}

bool CExtractConfigTERN5::Output_rcft_fxdkct(const ConfigTableInfo* row, char* table, uint64_t remaining) {
    return OutputSideSelectedTable(row, table, remaining, kWhole_rcft_fxdkct, kColTERN5);
}

// The remaining TERN5 tables have no configuration file: the row counts as done.
bool CExtractConfigTERN5::Output_rcft_fxhdvt(const ConfigTableInfo*, char*, uint64_t) { return true; }
bool CExtractConfigTERN5::Output_rcft_hsemut(const ConfigTableInfo*, char*, uint64_t) { return true; }
bool CExtractConfigTERN5::Output_rcft_chapinft(const ConfigTableInfo*, char*, uint64_t) { return true; }
bool CExtractConfigTERN5::Output_rcft_iscsi_i_targett(const ConfigTableInfo*, char*, uint64_t) { return true; }
bool CExtractConfigTERN5::Output_rcft_iscsinft(const ConfigTableInfo*, char*, uint64_t) { return true; }
bool CExtractConfigTERN5::Output_rcft_alliscwwnt(const ConfigTableInfo*, char*, uint64_t) { return true; }
bool CExtractConfigTERN5::Output_rcft_lmcpt(const ConfigTableInfo*, char*, uint64_t) { return true; }
bool CExtractConfigTERN5::Output_rcft_fxpdvt(const ConfigTableInfo*, char*, uint64_t) { return true; }
bool CExtractConfigTERN5::Output_rcft_ptypbkvldt(const ConfigTableInfo*, char*, uint64_t) { return true; }
bool CExtractConfigTERN5::Output_rcft_phrest(const ConfigTableInfo*, char*, uint64_t) { return true; }
bool CExtractConfigTERN5::Output_rcft_eqrest(const ConfigTableInfo*, char*, uint64_t) { return true; }
bool CExtractConfigTERN5::Output_rcft_eqhdvt(const ConfigTableInfo*, char*, uint64_t) { return true; }
bool CExtractConfigTERN5::Output_rcft_abrest(const ConfigTableInfo*, char*, uint64_t) { return true; }
bool CExtractConfigTERN5::Output_rcft_abhdvt(const ConfigTableInfo*, char*, uint64_t) { return true; }
bool CExtractConfigTERN5::Output_rcft_vdvtoldvt(const ConfigTableInfo*, char*, uint64_t) { return true; }
bool CExtractConfigTERN5::Output_rcft_actmmt(const ConfigTableInfo*, char*, uint64_t) { return true; }
bool CExtractConfigTERN5::Output_own_mngtblst(const ConfigTableInfo*, char*, uint64_t) { return true; }
bool CExtractConfigTERN5::Output_rcft_fxcvdvt(const ConfigTableInfo*, char*, uint64_t) { return true; }
bool CExtractConfigTERN5::Output_erwt_dkustndt(const ConfigTableInfo*, char*, uint64_t) { return true; }
