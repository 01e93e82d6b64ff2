// The QB320 family: the layouts shared by its three extractor classes.
#pragma once

#include "ExtractConfig.h"

class CExtractConfigQB320 : public CExtractConfig {
public:
    bool GetRcftAllorgt() override;
    bool TableExtract(char* at, uint64_t remaining, uint64_t* consumed) override;

    static constexpr ConfTableRef ConfTableQB320 = kConfTable;
    static const FamilyOutputOp<CExtractConfigQB320> funcTable[kConfTableRows];

protected:
    using CExtractConfig::CExtractConfig;

    // Outputs the model classes may override.
    virtual bool Output_rcft_lmcpt(const ConfigTableInfo* row, char* table, uint64_t remaining);
    virtual bool Output_rcft_ptypbkvldt(const ConfigTableInfo* row, char* table, uint64_t remaining);
    virtual bool Output_erwt_dkustndt(const ConfigTableInfo* row, char* table, uint64_t remaining);

    // The family's own outputs, the same for every QB320 model.
    bool Output_rcft_fxdkct(const ConfigTableInfo* row, char* table, uint64_t remaining);
    bool Output_rcft_actmmt(const ConfigTableInfo* row, char* table, uint64_t remaining);
    bool Output_own_mngtblst(const ConfigTableInfo* row, char* table, uint64_t remaining);
};
