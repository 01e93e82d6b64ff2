// Owner of one open system dump container: file header check, record
// reading and classification.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "../common/common.h"
#include "ReadDump.h"
#include "WriteDump.h"

class COptionManager;
class CExtLib_zlib;
class CExtLib_lz4;

class CDataManager {
public:
    static constexpr size_t kBufferSize = 0x100000;  // read and inflate buffers, 1 MiB each

    static std::unique_ptr<CDataManager> Create(COptionManager* options, CExtLib_zlib* zlib, CExtLib_lz4* lz4,
                                                int model);
    virtual ~CDataManager();
    CDataManager(const CDataManager&) = delete;
    CDataManager& operator=(const CDataManager&) = delete;

    int GetDkcModel() const { return m_model; }
    bool OpenReadDump(const char* path);
    void CloseReadDump();
    bool CheckDumpFileHeader();

    char* GetReadBuf() { return m_readBuf.data(); }

protected:
    CDataManager(COptionManager* options, CExtLib_zlib* zlib, CExtLib_lz4* lz4, int model);

    int m_model;
    COptionManager* m_options;
    std::unique_ptr<CReadDump> m_reader;
    CExtLib_zlib* m_zlib;
    CExtLib_lz4* m_lz4;
    std::vector<char> m_readBuf;
    std::vector<char> m_inflateBuf;
    bool m_noRecordYet = true;
};
