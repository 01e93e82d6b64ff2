#include "config/ExtractConfigQB320_MMEM.h"

std::unique_ptr<CExtractConfig> CExtractConfigQB320_MMEM::Create(const CConversionOptions* options, int model) {
    return std::unique_ptr<CExtractConfig>(new CExtractConfigQB320_MMEM(options, model));
}
