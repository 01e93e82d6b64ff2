// The QB320 family: the layouts shared by its three extractor classes.
#pragma once

#include "ExtractConfig.h"

class CExtractConfigQB320 : public CExtractConfig {
public:
    bool GetRcftAllorgt() override;
    bool TableExtract(char* at, uint64_t remaining, uint64_t* consumed) override;

    static constexpr ConfTableRef ConfTableQB320 = kConfTable;
    static const Bind funcTable[kConfTableRows];
    // The family class defines every virtually bound output itself.
    static constexpr RowSet OutputOverrides = {};

protected:
    using CExtractConfig::CExtractConfig;
};
