#include "dump/DumpWriterGum.h"

namespace {
// The same header size is added to the start and taken off the length, so the two constants must
// change together.
constexpr uint64_t kGumWriteOffset = DataHeader::kSize + DataHeader::kGumMappInftSize;       // 208
constexpr uint32_t kGumSizeBase = DataHeader::kDataSizeBase + DataHeader::kGumMappInftSize;  // 176
constexpr uint32_t kGumLastFuncCode = 15;
}  // namespace

std::unique_ptr<CDumpWriterGum> CDumpWriterGum::Create(CDataManager* dataManager, DumpDataInfo* info,
                                                       const char* outputDirectory) {
    std::unique_ptr<CDumpWriterGum> writer(new CDumpWriterGum(dataManager, info));
    if (info->type == DUMP_TYPE_GUM_DATA && !writer->Initialize(info, outputDirectory)) return nullptr;
    return writer;
}

void CDumpWriterGum::GetWriteOffset_WriteSize(uint64_t* offset, uint64_t* size) {
    // A data size of 180 writes 4 bytes from offset 208; 176 or less writes nothing.
    const uint32_t dataSize = m_dataManager->GetERRXDataSize();
    *offset = kGumWriteOffset;
    *size = dataSize > kGumSizeBase ? dataSize - kGumSizeBase : 0;
}

bool CDumpWriterGum::isLastdata() { return m_dataManager->GetOzGUMFuncCode() == kGumLastFuncCode; }

void CDumpWriterGum::ResultAndFinishProccess() {
    if (m_info->type != DUMP_TYPE_GUM_RESULT) return;
    com_OutputTrace("Result   : ErrorCode=0x%08X, Data=%s", m_dataManager->GetOzGUMErrorCode(),
                    com_Bin2Str(reinterpret_cast<const unsigned char*>(m_dataManager->GetOzGUMgum_mapp_inft()),
                                DataHeader::kGumMappInftSize)
                        .c_str());
}
