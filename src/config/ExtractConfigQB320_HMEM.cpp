#include "config/ExtractConfigQB320_HMEM.h"

std::unique_ptr<CExtractConfig> CExtractConfigQB320_HMEM::Create(const CConversionOptions* options, int model) {
    return std::unique_ptr<CExtractConfig>(new CExtractConfigQB320_HMEM(options, model));
}
