// The QB320 family class: never created itself; its layout serves every
// output that a model class of the family does not write in its own.
#pragma once

#include "config/ExtractConfig.h"

class CExtractConfigQB320 : public CExtractConfig {
protected:
    using CExtractConfig::CExtractConfig;
};
