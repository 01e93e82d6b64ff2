#include "DataManager.h"

#include <cstring>

#include "DataManagerTERN5.h"
#include "DataManagerVeskar4C.h"
#include "DkcModel.h"

std::unique_ptr<CDataManager> CDataManager::Create(COptionManager* options, CExtLib_zlib* zlib, CExtLib_lz4* lz4,
                                                   int model) {
    if (model == DKC_MODEL_TERN5) return std::unique_ptr<CDataManager>(new CDataManagerTERN5(options, zlib, lz4, model));
    if (IsDkcModelVeskar4C(model))
        return std::unique_ptr<CDataManager>(new CDataManagerVeskar4C(options, zlib, lz4, model));
    return std::unique_ptr<CDataManager>(new CDataManager(options, zlib, lz4, 0));
}

CDataManager::CDataManager(COptionManager* options, CExtLib_zlib* zlib, CExtLib_lz4* lz4, int model)
    : m_model(model),
      m_options(options),
      m_zlib(zlib),
      m_lz4(lz4),
      m_readBuf(kBufferSize),
      m_inflateBuf(kBufferSize) {}

CDataManager::~CDataManager() { CloseReadDump(); }

bool CDataManager::OpenReadDump(const char* path) {
    m_reader = CReadDump::Create();
    return m_reader->OpenDump(path);
}

void CDataManager::CloseReadDump() {
    if (!m_reader) return;
    m_reader->CloseDump();
    m_reader.reset();
}

namespace {
bool HeaderFail(const char* why) {
    com_Fail(RC_NOT_SYSTEM_DUMP, "!!! Error !!! Not System dump file.(%s)", why);
    return false;
}
}  // namespace

bool CDataManager::CheckDumpFileHeader() {
    if (!m_reader) return HeaderFail("Illegal header");
    bool eof = false;
    if (!m_reader->ReadDump(m_readBuf.data(), kFileHeaderSize, &eof)) return HeaderFail("Illegal header");
    if (eof) return HeaderFail("Illegal header(EOF)");
    if (std::memcmp(m_readBuf.data(), kFileHeaderMagic, sizeof(kFileHeaderMagic)) != 0)
        return HeaderFail("Illegal header");

    const uint32_t family = com_GetLong(m_readBuf.data() + kFileHeaderFamilyOffset);
    const uint32_t model = com_GetLong(m_readBuf.data() + kFileHeaderModelOffset);
    bool familyKnown = false;
    for (const DkcModelRow& row : kDkcModelTable) {
        if (row.family != family) continue;
        familyKnown = true;
        if (row.modelInFamily == kAnyModel || row.modelInFamily == model) {
            m_model = row.dkcModel;
            return true;
        }
    }
    return HeaderFail(familyKnown ? "Illegal model" : "Not ORV Qxxx");
}
