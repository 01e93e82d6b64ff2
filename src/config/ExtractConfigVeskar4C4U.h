// The Veskar4C family (models 31 to 33): the TERN5 framework with full table
// outputs of its own.
#pragma once

#include "config/ExtractConfigTERN5.h"

class CExtractConfigVeskar4C_4U : public CExtractConfigTERN5 {
public:
    static std::unique_ptr<CExtractConfig> Create(const CConversionOptions* options, int model);

protected:
    using CExtractConfigTERN5::CExtractConfigTERN5;
};
