// The TERN5 family (model 21): its SM dumps yield only the controller table
// from the eyecatcher scan; every other table output writes nothing (its
// column of the output records).
#pragma once

#include "config/ExtractConfig.h"

class CExtractConfigTERN5 : public CExtractConfig {
public:
    static std::unique_ptr<CExtractConfig> Create(const CConversionOptions* options, int model);

protected:
    using CExtractConfig::CExtractConfig;
};
