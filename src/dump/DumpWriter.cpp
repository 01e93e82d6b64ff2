#include "DumpWriter.h"

#include "../common/ConversionReport.h"

CDumpWriter::CDumpWriter(CDataManager* dataManager, DumpDataInfo* info) : m_dataManager(dataManager), m_info(info) {}

CDumpWriter::~CDumpWriter() {
    // Whatever is still held back reaches the file, in order, even across gaps.
    while (!m_pending.empty()) {
        const bool ok = CheckWritePattern_close() == PATTERN_WRITE_PENDING ? WritePendingData() : DestroyPendingData();
        if (!ok) break;
    }
    while (!m_pending.empty()) DeletePendingData();
    if (m_dataManager != nullptr) m_dataManager->CloseWriteDump(&m_output);
}

bool CDumpWriter::Initialize(DumpDataInfo* info, const char* outputDirectory) {
    if (CDumpLedger* ledger = m_dataManager->GetDumpLedger()) {
        std::string type;
        std::string unit;
        m_dataManager->DescribeDumpFile(*info, &type, &unit);
        m_figures = ledger->Open(info->fileName, type, unit);
    }
    return m_dataManager->CreateWriteDump(outputDirectory, info->fileName, &m_output);
}

void ClampToReadBuffer(uint64_t* offset, uint64_t* size) {
    const uint64_t limit = CDataManager::kBufferSize;
    if (*offset > limit) *offset = limit;
    if (*size > limit - *offset) *size = limit - *offset;
}

int CDumpWriter::CheckWritePattern_exec() const {
    const uint32_t cur = m_dataManager->GetGMFTSeqNum();
    const uint64_t next = Next();
    if (!m_pending.empty()) {
        const uint32_t h = m_pending.begin()->first;
        if (h == next) return PATTERN_WRITE_PENDING;
        if (h < next) return PATTERN_DESTROY_PENDING;
    }
    if (cur == next) return PATTERN_WRITE;
    if (cur > next) return PATTERN_PENDING;
    if (m_base < cur) return PATTERN_SKIP;
    return m_pending.empty() ? PATTERN_REWIND : PATTERN_DESTROY_PENDING;
}

int CDumpWriter::CheckWritePattern_close() const {
    if (m_pending.empty()) return PATTERN_NONE;
    return m_pending.begin()->first >= Next() ? PATTERN_WRITE_PENDING : PATTERN_DESTROY_PENDING;
}

bool CDumpWriter::Exec(bool* finished) {
    if (CDataManager::isResultCheck(m_info)) {
        ResultAndFinishProccess();
        return true;
    }
    DumpFileFigures& figures = *m_figures;
    ++figures.records;
    figures.stored += m_dataManager->GetStoredPayloadLength();
    figures.compressions |= 1u << (m_dataManager->isDataCompress() ? m_dataManager->GetDataCompressType() : 0);
    const uint32_t dataSize = m_dataManager->GetERRXDataSize();
    const uint64_t inflated = dataSize > DataHeader::kDataSizeBase ? dataSize - DataHeader::kDataSizeBase : 0;
    bool repeat = false;  // its place in the stream is taken: written, or held back already
    for (;;) {
        if (m_first) {
            m_first = false;
            m_base = m_dataManager->GetGMFTSeqNum();
            if (!WriteCurrentData()) return false;
            break;
        }
        const int pattern = CheckWritePattern_exec();
        if (pattern == PATTERN_WRITE) {
            if (!WriteCurrentData()) return false;
            break;
        }
        if (pattern == PATTERN_SKIP) {
            repeat = true;
            SkipCurrentData();
            break;
        }
        if (pattern == PATTERN_PENDING) {
            // A copy held back already: this one is dropped when their place comes.
            repeat = m_pending.count(m_dataManager->GetGMFTSeqNum()) != 0;
            if (!EntryPendingData()) return false;
            break;
        }
        if (pattern == PATTERN_WRITE_PENDING) {
            if (!WritePendingData()) return false;
        } else if (pattern == PATTERN_DESTROY_PENDING) {
            DestroyPendingData();
        } else {
            m_first = true;
            if (!RewindData()) return false;
        }
    }
    if (repeat)
        ++figures.repeats;
    else
        figures.inflated += inflated;
    *finished = isLastdata();
    figures.complete = *finished;
    return true;
}

bool CDumpWriter::WriteCurrentData() {
    const uint32_t cur = m_dataManager->GetGMFTSeqNum();
    m_last = cur;
    uint64_t offset = 0;
    uint64_t size = 0;
    GetWriteOffset_WriteSize(&offset, &size);
    ClampToReadBuffer(&offset, &size);
    CountWritten(cur, size, m_dataManager->GetRecordOffset(), m_dataManager->IsPayloadDecodeFailed());
    if (size == 0) {
        com_OutputTrace("DataWrite(Skip): %s, SeqNum=0x%08X", m_info->fileName, cur);
        return true;
    }
    com_OutputTrace("DataWrite: %s, SeqNum=0x%08X, WriteLen=0x%08X", m_info->fileName, cur,
                    static_cast<unsigned>(size));
    return m_dataManager->WriteDumpData(m_output.get(), m_dataManager->GetReadBuf() + offset, size);
}

bool CDumpWriter::SkipCurrentData() {
    com_OutputTrace("DataSkip : %s, SeqNum=0x%08X", m_info->fileName, m_dataManager->GetGMFTSeqNum());
    return true;
}

bool CDumpWriter::EntryPendingData() {
    const uint32_t cur = m_dataManager->GetGMFTSeqNum();
    com_OutputTrace("Pending  : %s, SeqNum=0x%08X", m_info->fileName, cur);
    uint64_t offset = 0;
    uint64_t size = 0;
    GetWriteOffset_WriteSize(&offset, &size);
    ClampToReadBuffer(&offset, &size);
    AddPendingData(cur, m_dataManager->GetERRXTransSta(), m_dataManager->GetReadBuf() + offset, size);
    return WriteOutOverLimit();
}

bool CDumpWriter::WriteOutOverLimit() {
    CHeldBackBudget* budget = m_dataManager->GetHeldBackBudget();
    while (!m_pending.empty() && budget != nullptr && budget->IsOver()) {
        // A repeat of the record just written out is covered already, as in the destructor.
        if (m_pending.begin()->first < Next()) {
            DestroyPendingData();
            continue;
        }
        com_OutputTrace("!!! Warning !!! Too many held-back records, written out early.(file=%s,SeqNum=0x%08X)",
                        m_info->fileName, m_pending.begin()->first);
        if (!WritePendingData()) return false;
    }
    return true;
}

void CDumpWriter::CountWritten(uint32_t seq, uint64_t size, uint64_t offset, bool undecoded) {
    if (undecoded) m_figures->undecodedRecords.push_back(UndecodedRecord{offset, seq, m_figures->bytes});
    ++m_figures->written;
    m_figures->bytes += size;
}

void CDumpWriter::AddPendingData(uint32_t seq, uint32_t transSta, const char* data, uint64_t size) {
    // A dry run writes nothing: what it holds back is counted, not copied.
    const uint64_t copied = m_dataManager->IsDryRun() ? 0 : size;
    PendingEntry entry{transSta, std::vector<char>(data, data + copied), size, m_dataManager->GetRecordOffset(),
                       m_dataManager->IsPayloadDecodeFailed()};
    if (CHeldBackBudget* budget = m_dataManager->GetHeldBackBudget()) budget->Take(size + kPendingEntryCost);
    m_pending.emplace_hint(m_pending.upper_bound(seq), seq, std::move(entry));
}

void CDumpWriter::DeletePendingData() {
    const uint64_t size = m_pending.begin()->second.size;
    if (CHeldBackBudget* budget = m_dataManager->GetHeldBackBudget()) budget->Give(size + kPendingEntryCost);
    m_pending.erase(m_pending.begin());
}

bool CDumpWriter::WritePendingData() {
    const uint32_t h = m_pending.begin()->first;
    com_OutputTrace(h == Next() ? "PendingWrite: %s, SeqNum=0x%08X" : "PendingSkipWrite: %s, SeqNum=0x%08X",
                    m_info->fileName, h);
    // The numbers between never came: the file goes on without them.
    if (h > Next()) m_figures->missing += h - Next();
    m_last = h;
    const PendingEntry& entry = m_pending.begin()->second;
    CountWritten(h, entry.size, entry.offset, entry.undecoded);
    bool ok = true;
    if (entry.size != 0) ok = m_dataManager->WriteDumpData(m_output.get(), entry.data.data(), entry.size);
    DeletePendingData();
    return ok;
}

bool CDumpWriter::DestroyPendingData() {
    com_OutputTrace("Destroy  : %s, SeqNum=0x%08X", m_info->fileName, m_pending.begin()->first);
    DeletePendingData();
    return true;
}

bool CDumpWriter::RewindData() {
    const uint32_t cur = m_dataManager->GetGMFTSeqNum();
    com_OutputTrace("Rewind   : %s, SeqNum=0x%08X", m_info->fileName, cur);
    m_base = cur;
    m_figures->StartOver();
    return !m_output || m_dataManager->RewindDump(m_output.get());
}
