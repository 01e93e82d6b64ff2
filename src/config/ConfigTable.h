// Rows of the eyecatcher tables that drive the scan of the SM dump files, and
// the generic row lookup shared by every extractor family.
#pragma once

#include <cstddef>
#include <cstdint>

// One row of a ConfTable.
struct ConfigTableInfo {
    const char* eyecatcher;  // compared over at most 12 characters, NUL included
    const char* tableName;
};

// Every family's ConfTable has these rows, in this order.
enum ConfRow : size_t {
    kRow_rcft_fxdkct = 0,
    kRow_rcft_fxhdvt = 1,
    kRow_rcft_hsemut = 2,
    kRow_rcft_chapinft = 3,
    kRow_rcft_iscsi_i_targett = 4,
    kRow_rcft_iscsinft = 5,
    kRow_rcft_alliscwwnt = 6,
    kRow_rcft_lmcpt = 7,
    kRow_rcft_fxpdvt = 8,
    kRow_rcft_ptypbkvldt = 9,
    kRow_rcft_phrest = 10,
    kRow_rcft_eqrest = 11,
    kRow_rcft_eqhdvt = 12,
    kRow_rcft_vdvtoldvt = 13,
    kRow_rcft_abrest = 14,
    kRow_rcft_abhdvt = 15,
    kRow_rcft_actmmt = 16,
    kRow_own_mngtblst = 17,
    kRow_rcft_fxcvdvt = 18,
    kRow_erwt_dkustndt = 19,
};
constexpr size_t kConfTableRows = 20;

// The rows themselves: the texts are the same in every family, so every
// family's ConfTable names this one table.
// clang-format off
inline constexpr ConfigTableInfo kConfTable[kConfTableRows] = {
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
// clang-format on

// The type of the ConfTable name: a reference to kConfTable, the one row table of every family.
using ConfTableRef = const ConfigTableInfo (&)[kConfTableRows];

// Width of the eyecatcher field of a table image; rows are compared over it.
constexpr size_t kEyecatcherCompareLength = 12;

// Row whose eyecatcher matches the text at `at`, compared like strncmp over
// 12 characters but never past `remaining`; -1 when no row matches.
int FindConfRow(const ConfigTableInfo* confTable, const char* at, uint64_t remaining);
