#include "config/ExtractConfigVeskar4C4U.h"

std::unique_ptr<CExtractConfig> CExtractConfigVeskar4C_4U::Create(const CConversionOptions* options, int model) {
    return std::unique_ptr<CExtractConfig>(new CExtractConfigVeskar4C_4U(options, model));
}
