// Container reader of the Veskar4C models; behaves as TERN5.
#pragma once

#include "dump/DataManagerTERN5.h"

class CDataManagerVeskar4C : public CDataManagerTERN5 {
public:
    CDataManagerVeskar4C(const CConversionOptions* options, CExtLib_zlib* zlib, CExtLib_lz4* lz4, int model)
        : CDataManagerTERN5(options, zlib, lz4, model) {}
};
