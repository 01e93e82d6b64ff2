// The TERN5 family (model 21): its SM dumps yield only the controller table
// from the eyecatcher scan; every other table output writes nothing.
#pragma once

#include "ExtractConfig.h"

class CExtractConfigTERN5 : public CExtractConfig {
public:
    static std::unique_ptr<CExtractConfig> Create(COptionManager* options, int model);

    bool GetRcftAllorgt() override;
    bool ExtractBrowsDump_Ex() override;
    bool TableExtract(char* at, uint64_t remaining, uint64_t* consumed) override;

    static constexpr ConfTableRef ConfTableTERN5 = kConfTable;
    static const FamilyOutputOp<CExtractConfigTERN5> funcTable[kConfTableRows];

protected:
    using CExtractConfig::CExtractConfig;

    // Outputs a derived family may override; in TERN5 they write nothing.
    virtual bool Output_rcft_fxhdvt(const ConfigTableInfo* row, char* table, uint64_t remaining);
    virtual bool Output_rcft_hsemut(const ConfigTableInfo* row, char* table, uint64_t remaining);
    virtual bool Output_rcft_chapinft(const ConfigTableInfo* row, char* table, uint64_t remaining);
    virtual bool Output_rcft_iscsi_i_targett(const ConfigTableInfo* row, char* table, uint64_t remaining);
    virtual bool Output_rcft_iscsinft(const ConfigTableInfo* row, char* table, uint64_t remaining);
    virtual bool Output_rcft_alliscwwnt(const ConfigTableInfo* row, char* table, uint64_t remaining);
    virtual bool Output_rcft_lmcpt(const ConfigTableInfo* row, char* table, uint64_t remaining);
    virtual bool Output_rcft_fxpdvt(const ConfigTableInfo* row, char* table, uint64_t remaining);
    virtual bool Output_rcft_ptypbkvldt(const ConfigTableInfo* row, char* table, uint64_t remaining);
    virtual bool Output_rcft_phrest(const ConfigTableInfo* row, char* table, uint64_t remaining);
    virtual bool Output_rcft_eqrest(const ConfigTableInfo* row, char* table, uint64_t remaining);
    virtual bool Output_rcft_eqhdvt(const ConfigTableInfo* row, char* table, uint64_t remaining);
    virtual bool Output_rcft_abrest(const ConfigTableInfo* row, char* table, uint64_t remaining);
    virtual bool Output_rcft_abhdvt(const ConfigTableInfo* row, char* table, uint64_t remaining);

    // The family's own outputs.
    bool Output_rcft_fxdkct(const ConfigTableInfo* row, char* table, uint64_t remaining);
    bool Output_rcft_vdvtoldvt(const ConfigTableInfo* row, char* table, uint64_t remaining);
    bool Output_rcft_actmmt(const ConfigTableInfo* row, char* table, uint64_t remaining);
    bool Output_own_mngtblst(const ConfigTableInfo* row, char* table, uint64_t remaining);
    bool Output_rcft_fxcvdvt(const ConfigTableInfo* row, char* table, uint64_t remaining);
    bool Output_erwt_dkustndt(const ConfigTableInfo* row, char* table, uint64_t remaining);
};
