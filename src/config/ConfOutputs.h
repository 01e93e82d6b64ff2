// The output of every ConfTable row: its records, one per layout column. The
// families share them; CExtractConfig::LayoutFor picks the column.
#pragma once

#include "BlockTableLayout.h"
#include "ConfigTable.h"
#include "IscsiTableLayout.h"
#include "OutputLayout.h"
#include "OutputLayoutChecks.h"
#include "ResourceTableLayout.h"
#include "WholeTableLayout.h"

// clang-format off
inline constexpr const OutputRecords* kConfOutputs[kConfTableRows] = {
    &Output_rcft_fxdkct,           // 0
    &Output_rcft_fxhdvt,           // 1
    &Output_rcft_hsemut,           // 2
    &Output_rcft_chapinft,         // 3
    &Output_rcft_iscsi_i_targett,  // 4
    &Output_rcft_iscsinft,         // 5
    &Output_rcft_alliscwwnt,       // 6
    &Output_rcft_lmcpt,            // 7
    &Output_rcft_fxpdvt,           // 8
    &Output_rcft_ptypbkvldt,       // 9
    &Output_rcft_phrest,           // 10
    &Output_rcft_eqrest,           // 11
    &Output_rcft_eqhdvt,           // 12
    &Output_rcft_vdvtoldvt,        // 13
    &Output_rcft_abrest,           // 14
    &Output_rcft_abhdvt,           // 15
    &Output_rcft_actmmt,           // 16
    &Output_own_mngtblst,          // 17
    &Output_rcft_fxcvdvt,          // 18
    &Output_erwt_dkustndt,         // 19
};
// clang-format on

// A fault stops the build naming itself, the row, the column and the size.
inline constexpr TableFault kConfOutputsFault = layout_checks::ConfOutputsProblem(kConfOutputs);
static_assert(TableSoundAt<kConfOutputsFault>);
