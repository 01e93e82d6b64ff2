#include "dump/DumpWriterDkc.h"

#include "common/ModelTable.h"
#include "dump/DumpWriterDkcTERN5.h"
#include "dump/DumpWriterDkcVeskar4C.h"

std::unique_ptr<CDumpWriterDkc> CDumpWriterDkc::Create(CDataManager* dataManager, DumpDataInfo* info,
                                                       const char* outputDirectory, int model) {
    std::unique_ptr<CDumpWriterDkc> writer;
    switch (DumpClassOf(model)) {
        case DumpClass::TERN5: writer.reset(new CDumpWriterDkcTERN5(dataManager, info)); break;
        case DumpClass::Veskar4C: writer.reset(new CDumpWriterDkcVeskar4C(dataManager, info)); break;
        case DumpClass::Dkc: writer.reset(new CDumpWriterDkc(dataManager, info)); break;
    }
    // Only data records go to a file; result and final-report writers just trace, so they are
    // never initialized.
    if (info->type == DUMP_TYPE_DKC_DATA && !writer->Initialize(info, outputDirectory)) return nullptr;
    return writer;
}

void CDumpWriterDkc::GetWriteOffset_WriteSize(uint64_t* offset, uint64_t* size) {
    // A data size below the base gives 0 instead of wrapping to a huge unsigned length; the record
    // still takes its place in the sequence.
    const uint32_t dataSize = m_dataManager->GetERRXDataSize();
    *offset = DataHeader::kSize;
    *size = dataSize >= DataHeader::kDataSizeBase ? dataSize - DataHeader::kDataSizeBase : 0;
}

bool CDumpWriterDkc::isLastdata() { return m_dataManager->GetERRXTransFrame() == DataHeader::kLastTransFrame; }

void CDumpWriterDkc::ResultAndFinishProccess() {
    if (m_info->type == DUMP_TYPE_DKC_RESULT) {
        com_OutputTrace(
            "Result   : Data=%s",
            com_Bin2Str(reinterpret_cast<const unsigned char*>(m_dataManager->GetGMFTdmpresultt()), ResultBytes())
                .c_str());
    } else if (m_info->type == DUMP_TYPE_FINAL_REPORT) {
        com_OutputTrace("Result   : Final Report.(ErrorCode=0x%08X)", m_dataManager->GetGMFTErrorCode());
    }
}
