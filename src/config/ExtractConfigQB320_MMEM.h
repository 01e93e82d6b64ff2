// QB320 model 14: smaller controller memory, so several tables are shorter.
#pragma once

#include "ExtractConfigQB320.h"

class CExtractConfigQB320_MMEM : public CExtractConfigQB320 {
public:
    static std::unique_ptr<CExtractConfig> Create(const CConversionOptions* options, int model);
    // Outputs written in this class's layout (the others are the family's).
    static constexpr RowSet OutputOverrides = {kRow_rcft_fxhdvt,          kRow_rcft_hsemut,   kRow_rcft_chapinft,
                                               kRow_rcft_iscsi_i_targett, kRow_rcft_iscsinft, kRow_rcft_alliscwwnt,
                                               kRow_rcft_lmcpt,           kRow_rcft_phrest,   kRow_rcft_eqrest,
                                               kRow_rcft_eqhdvt,          kRow_rcft_abrest,   kRow_rcft_abhdvt};

protected:
    using CExtractConfigQB320::CExtractConfigQB320;
};
