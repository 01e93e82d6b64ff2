#include "ExtractDump.h"

std::unique_ptr<CExtractDump> CExtractDump::Create(COptionManager* options, CExtLib_zlib* zlib, CExtLib_lz4* lz4) {
    return std::unique_ptr<CExtractDump>(new CExtractDump(options, zlib, lz4));
}

CExtractDump::CExtractDump(COptionManager* options, CExtLib_zlib* zlib, CExtLib_lz4* lz4)
    : m_options(options), m_zlib(zlib), m_lz4(lz4) {}

CExtractDump::~CExtractDump() = default;

bool CExtractDump::GetDkcModelbyCGIDump(const char* path, int* model) {
    std::unique_ptr<CDataManager> manager = CDataManager::Create(nullptr, nullptr, nullptr, 0);
    bool ok = manager->OpenReadDump(path) && manager->CheckDumpFileHeader();
    if (ok) {
        *model = manager->GetDkcModel();
        m_model = *model;
    }
    manager->CloseReadDump();
    return ok;
}
