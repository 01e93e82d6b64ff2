// Container reader of the TERN5 model: WCHK1 generations and their renaming.
#pragma once

#include "DataManager.h"

class CDataManagerTERN5 : public CDataManager {
public:
    CDataManagerTERN5(COptionManager* options, CExtLib_zlib* zlib, CExtLib_lz4* lz4, int model)
        : CDataManager(options, zlib, lz4, model) {}
};
