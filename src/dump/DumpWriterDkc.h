// Writer of the controller dumps.
#pragma once

#include "dump/DumpWriter.h"

class CDumpWriterDkc : public CDumpWriter {
public:
    // The writer class of the model; null when its file cannot be created.
    static std::unique_ptr<CDumpWriterDkc> Create(CDataManager* dataManager, DumpDataInfo* info,
                                                  const char* outputDirectory, int model);

protected:
    CDumpWriterDkc(CDataManager* dataManager, DumpDataInfo* info) : CDumpWriter(dataManager, info) {}
    void GetWriteOffset_WriteSize(uint64_t* offset, uint64_t* size) override;
    bool isLastdata() override;
    void ResultAndFinishProccess() override;
    // Bytes of dmpresultt shown for a result record.
    virtual size_t ResultBytes() const { return 128; }
};
