// QB320 model 14: smaller controller memory, so several tables are shorter.
#pragma once

#include "ExtractConfigQB320.h"

class CExtractConfigQB320_MMEM : public CExtractConfigQB320 {
public:
    static std::unique_ptr<CExtractConfig> Create(COptionManager* options, int model);

protected:
    using CExtractConfigQB320::CExtractConfigQB320;

    bool Output_rcft_lmcpt(const ConfigTableInfo* row, char* table, uint64_t remaining) override;
};
