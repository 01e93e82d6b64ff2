// Writer of the GUM dump: payloads without their gum_mapp_inft header.
#pragma once

#include "dump/DumpWriter.h"

// Ordering, holding back and file handling stay in CDumpWriter; this class adds the GUM-specific
// range, end test and result trace. Objects come from Create, since the constructor is protected.
class CDumpWriterGum : public CDumpWriter {
public:
    static std::unique_ptr<CDumpWriterGum> Create(CDataManager* dataManager, DumpDataInfo* info,
                                                  const char* outputDirectory);

protected:
    CDumpWriterGum(CDataManager* dataManager, DumpDataInfo* info) : CDumpWriter(dataManager, info) {}
    void GetWriteOffset_WriteSize(uint64_t* offset, uint64_t* size) override;
    bool isLastdata() override;
    void ResultAndFinishProccess() override;
};
