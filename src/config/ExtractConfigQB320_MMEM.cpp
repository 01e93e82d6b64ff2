#include "ExtractConfigQB320_MMEM.h"

std::unique_ptr<CExtractConfig> CExtractConfigQB320_MMEM::Create(COptionManager* options, int model) {
    return std::unique_ptr<CExtractConfig>(new CExtractConfigQB320_MMEM(options, model));
}

bool CExtractConfigQB320_MMEM::Output_rcft_lmcpt(const ConfigTableInfo* row, char* table, uint64_t remaining) {
    return OutputSideSelectedTable(row, table, remaining, kWhole_rcft_lmcpt, kColQB320_MMEM);
}
