// QB320 model 15: the smallest controller memory of the family.
#pragma once

#include "config/ExtractConfigQB320_MMEM.h"

class CExtractConfigQB320_SMEM : public CExtractConfigQB320_MMEM {
public:
    static std::unique_ptr<CExtractConfig> Create(const CConversionOptions* options, int model);

protected:
    using CExtractConfigQB320_MMEM::CExtractConfigQB320_MMEM;
};
