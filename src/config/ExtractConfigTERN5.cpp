#include "config/ExtractConfigTERN5.h"

std::unique_ptr<CExtractConfig> CExtractConfigTERN5::Create(const CConversionOptions* options, int model) {
    return std::unique_ptr<CExtractConfig>(new CExtractConfigTERN5(options, model));
}
