// QB320 model 14: smaller controller memory, so several tables are shorter.
#pragma once

#include "config/ExtractConfigQB320.h"

class CExtractConfigQB320_MMEM : public CExtractConfigQB320 {
public:
    static std::unique_ptr<CExtractConfig> Create(const CConversionOptions* options, int model);

protected:
    using CExtractConfigQB320::CExtractConfigQB320;
};
