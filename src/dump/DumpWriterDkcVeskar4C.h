// Controller dump writer of the Veskar4C models; as TERN5.
#pragma once

#include "dump/DumpWriterDkcTERN5.h"

class CDumpWriterDkcVeskar4C : public CDumpWriterDkcTERN5 {
public:
    CDumpWriterDkcVeskar4C(CDataManager* dataManager, DumpDataInfo* info) : CDumpWriterDkcTERN5(dataManager, info) {}
};
