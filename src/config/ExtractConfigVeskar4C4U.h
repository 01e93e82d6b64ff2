// The Veskar4C family (models 31 to 33): the TERN5 framework with full table
// outputs of its own.
#pragma once

#include "ExtractConfigTERN5.h"

class CExtractConfigVeskar4C_4U : public CExtractConfigTERN5 {
public:
    static std::unique_ptr<CExtractConfig> Create(const CConversionOptions* options, int model);

    bool TableExtract(char* at, uint64_t remaining, uint64_t* consumed) override;

    static constexpr ConfTableRef ConfTableVeskar4C4U = kConfTable;
    static const Bind funcTable[kConfTableRows];
    // Every output is this class's own layout.
    static constexpr RowSet OutputOverrides = RowSet::All();

protected:
    using CExtractConfigTERN5::CExtractConfigTERN5;
};
