// Pass 1 driver: container header check and split into dump files.
#pragma once

#include <memory>

#include "DataManager.h"

class CExtractDump {
public:
    static std::unique_ptr<CExtractDump> Create(COptionManager* options, CExtLib_zlib* zlib, CExtLib_lz4* lz4);
    ~CExtractDump();
    CExtractDump(const CExtractDump&) = delete;
    CExtractDump& operator=(const CExtractDump&) = delete;

    int GetDkcModel() const { return m_model; }
    // Header check of a named container; the model goes to *model and to this driver.
    bool GetDkcModelbyCGIDump(const char* path, int* model);

private:
    CExtractDump(COptionManager* options, CExtLib_zlib* zlib, CExtLib_lz4* lz4);

    int m_model = 0;
    COptionManager* m_options;
    CExtLib_zlib* m_zlib;
    CExtLib_lz4* m_lz4;
};
