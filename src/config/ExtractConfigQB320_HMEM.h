// QB320 models 11 to 13: every table output as the QB320 family writes it.
#pragma once

#include "config/ExtractConfigQB320.h"

class CExtractConfigQB320_HMEM : public CExtractConfigQB320 {
public:
    static std::unique_ptr<CExtractConfig> Create(const CConversionOptions* options, int model);

protected:
    using CExtractConfigQB320::CExtractConfigQB320;
};
