#include "ExtractConfigQB320_SMEM.h"

std::unique_ptr<CExtractConfig> CExtractConfigQB320_SMEM::Create(COptionManager* options, int model) {
    return std::unique_ptr<CExtractConfig>(new CExtractConfigQB320_SMEM(options, model));
}

bool CExtractConfigQB320_SMEM::Output_rcft_lmcpt(const ConfigTableInfo* row, char* table, uint64_t remaining) {
    return OutputSideSelectedTable(row, table, remaining, kWhole_rcft_lmcpt, kColQB320_SMEM);
}
bool CExtractConfigQB320_SMEM::Output_rcft_ptypbkvldt(const ConfigTableInfo* row, char* table,
                                                      uint64_t remaining) {
    return OutputSideSelectedTable(row, table, remaining, kWhole_rcft_ptypbkvldt, kColQB320_SMEM);
}
bool CExtractConfigQB320_SMEM::Output_erwt_dkustndt(const ConfigTableInfo* row, char* table, uint64_t remaining) {
    return OutputEnvmon(row, table, remaining, kColQB320_SMEM);
}
