// Controller dump writer of the TERN5 model: longer result records.
#pragma once

#include "dump/DumpWriterDkc.h"

class CDumpWriterDkcTERN5 : public CDumpWriterDkc {
public:
    CDumpWriterDkcTERN5(CDataManager* dataManager, DumpDataInfo* info) : CDumpWriterDkc(dataManager, info) {}

protected:
    size_t ResultBytes() const override { return 192; }
};
