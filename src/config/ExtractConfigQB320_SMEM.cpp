#include "config/ExtractConfigQB320_SMEM.h"

std::unique_ptr<CExtractConfig> CExtractConfigQB320_SMEM::Create(const CConversionOptions* options, int model) {
    return std::unique_ptr<CExtractConfig>(new CExtractConfigQB320_SMEM(options, model));
}
