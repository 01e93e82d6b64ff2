// The output of every ConfTable row: its records, one per layout column. The
// families share them; each family's funcTable only says how it binds a row.
#pragma once

#include "ConfigTable.h"
#include "OutputLayout.h"
#include "ResourceTableLayout.h"
#include "WholeTableLayout.h"

// Rows whose output is not built yet; the TERN5 family writes nothing for them.
inline constexpr OutputRecords kNotBuiltYet = {
    NotBuilt(), NotBuilt(), NotBuilt(), NotBuilt(), WritesNothing(), NotBuilt(),
};

// rcft_fxcvdvt: no scan text reaches this row. QB310 and Veskar4C write nothing for it.
inline constexpr OutputRecords Output_rcft_fxcvdvt = {
    WritesNothing(), NotBuilt(), NotBuilt(), NotBuilt(), WritesNothing(), WritesNothing(),
};

// clang-format off
inline constexpr const OutputRecords* kConfOutputs[kConfTableRows] = {
    &Output_rcft_fxdkct,       // 0
    &kNotBuiltYet,             // 1  rcft_fxhdvt
    &kNotBuiltYet,             // 2  rcft_hsemut
    &kNotBuiltYet,             // 3  rcft_chapinft
    &kNotBuiltYet,             // 4  rcft_iscsi_i_targett
    &kNotBuiltYet,             // 5  rcft_iscsinft
    &kNotBuiltYet,             // 6  rcft_alliscwwnt
    &Output_rcft_lmcpt,        // 7
    &kNotBuiltYet,             // 8  rcft_fxpdvt
    &Output_rcft_ptypbkvldt,   // 9
    &Output_rcft_phrest,       // 10
    &Output_rcft_eqrest,       // 11
    &kNotBuiltYet,             // 12 rcft_eqhdvt
    &kNotBuiltYet,             // 13 rcft_vdvtoldvt
    &Output_rcft_abrest,       // 14
    &kNotBuiltYet,             // 15 rcft_abhdvt
    &Output_rcft_actmmt,       // 16
    &Output_own_mngtblst,      // 17
    &Output_rcft_fxcvdvt,      // 18
    &Output_erwt_dkustndt,     // 19
};
// clang-format on
