// QB320 model 15: the smallest controller memory of the family.
#pragma once

#include "ExtractConfigQB320_MMEM.h"

class CExtractConfigQB320_SMEM : public CExtractConfigQB320_MMEM {
public:
    static std::unique_ptr<CExtractConfig> Create(const CConversionOptions* options, int model);
    // Outputs written in this class's layout (the others come from QB320_MMEM or the family).
    static constexpr RowSet OutputOverrides = {
        kRow_rcft_fxhdvt,     kRow_rcft_hsemut, kRow_rcft_chapinft, kRow_rcft_iscsi_i_targett, kRow_rcft_iscsinft,
        kRow_rcft_alliscwwnt, kRow_rcft_lmcpt,  kRow_rcft_fxpdvt,   kRow_rcft_ptypbkvldt,      kRow_rcft_phrest,
        kRow_rcft_eqrest,     kRow_rcft_abrest, kRow_rcft_abhdvt,   kRow_erwt_dkustndt};

protected:
    using CExtractConfigQB320_MMEM::CExtractConfigQB320_MMEM;
};
