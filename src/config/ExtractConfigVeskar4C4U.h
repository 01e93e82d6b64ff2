// The Veskar4C family (models 31 to 33): the TERN5 framework with full table
// outputs of its own.
#pragma once

#include "ExtractConfigTERN5.h"

class CExtractConfigVeskar4C_4U : public CExtractConfigTERN5 {
public:
    static std::unique_ptr<CExtractConfig> Create(COptionManager* options, int model);

    bool TableExtract(char* at, uint64_t remaining, uint64_t* consumed) override;

    static constexpr ConfTableRef ConfTableVeskar4C4U = kConfTable;
    static const FamilyOutputOp<CExtractConfigVeskar4C_4U> funcTable[kConfTableRows];

protected:
    using CExtractConfigTERN5::CExtractConfigTERN5;

    bool Output_rcft_lmcpt(const ConfigTableInfo* row, char* table, uint64_t remaining) override;
    bool Output_rcft_ptypbkvldt(const ConfigTableInfo* row, char* table, uint64_t remaining) override;
    virtual bool Output_erwt_dkustndt(const ConfigTableInfo* row, char* table, uint64_t remaining);

    // The family's own outputs.
    bool Output_rcft_fxdkct(const ConfigTableInfo* row, char* table, uint64_t remaining);
    bool Output_rcft_actmmt(const ConfigTableInfo* row, char* table, uint64_t remaining);
    bool Output_own_mngtblst(const ConfigTableInfo* row, char* table, uint64_t remaining);
    bool Output_rcft_fxcvdvt(const ConfigTableInfo* row, char* table, uint64_t remaining);
};
