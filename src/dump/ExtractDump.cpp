#include "dump/ExtractDump.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "common/ConversionOptions.h"
#include "common/ConversionReport.h"
#include "common/TreeNames.h"
#include "dump/DumpWriterDkc.h"
#include "dump/DumpWriterGum.h"

std::unique_ptr<CExtractDump> CExtractDump::Create(const CConversionOptions* options, CExtLib_zlib* zlib,
                                                   CExtLib_lz4* lz4, CHeldBackBudget::Limits heldBack) {
    return std::unique_ptr<CExtractDump>(new CExtractDump(options, zlib, lz4, heldBack));
}

CExtractDump::CExtractDump(const CConversionOptions* options, CExtLib_zlib* zlib, CExtLib_lz4* lz4,
                           CHeldBackBudget::Limits heldBack)
    : m_options(options), m_zlib(zlib), m_lz4(lz4), m_heldBack(heldBack) {}

CExtractDump::~CExtractDump() { DeleteAllDumpWriter(); }

bool CExtractDump::GetDkcModelbyCGIDump(const char* path, int* model) {
    std::unique_ptr<CDataManager> manager = CDataManager::Create(nullptr, nullptr, nullptr, 0);
    // A pipe the front end checked already is read again from its start.
    bool ok = (m_heldInput ? manager->AdoptReader(std::move(m_heldInput), false) : manager->OpenReadDump(path)) &&
              manager->CheckDumpFileHeader();
    if (ok) {
        *model = manager->GetDkcModel();
        m_model = *model;
    }
    m_heldInput.reset();
    if (ok && manager->IsSequentialInput())
        m_heldInput = manager->ReleaseReader();
    else
        manager->CloseReadDump();
    return ok;
}

bool CExtractDump::OpenInput(CDataManager* manager, const char* path) {
    if (m_heldInput) return manager->AdoptReader(std::move(m_heldInput));
    return manager->OpenReadDump(path);
}

bool CExtractDump::MakeOutputDirectory() {
    // A conversion holds its output directories open from here to its end.
    const bool withConfig = m_options->IsConvertDumpSM(0xFFFFFFFFu);
    if (com_IsOutputRecordActive()) return com_OpenOutputTree(withConfig);
    const std::string root = std::string(m_options->GetOutputDirectory()) + KELVO_SEP KELVO_TREE_ROOT;
    if (!com_MakeDirectory(root.c_str())) return false;
    const std::string out = std::string(m_options->GetOutputDirectory()) + KELVO_SEP;
    if (!com_MakeDirectory((out + KELVO_TREE_DUMP).c_str())) return false;
    if (withConfig && !com_MakeDirectory((out + KELVO_TREE_CONFIG).c_str())) return false;
    return true;
}

// Type and file name together are the key, so streams of one type with different names get
// separate writers.
DumpWriterInfo* CExtractDump::SearchDumpWriterInfo(const DumpDataInfo* info) {
    for (DumpWriterInfo& node : m_writers)
        if (node.info.type == info->type && std::strcmp(node.info.fileName, info->fileName) == 0) return &node;
    return nullptr;
}

DumpWriterInfo* CExtractDump::AddDumpWriterList(CDataManager* dataManager, const DumpWriterInfo* source) {
    const bool withFile = source->info.type == DUMP_TYPE_GUM_DATA || source->info.type == DUMP_TYPE_DKC_DATA;
    if (withFile) {
        size_t open = 0;
        for (const DumpWriterInfo& node : m_writers)
            if (node.info.type == DUMP_TYPE_GUM_DATA || node.info.type == DUMP_TYPE_DKC_DATA) ++open;
        if (open >= kMaxOpenWriters) {
            com_Fail(Failure(RC_CREATE_FILE).ShowErrno(EMFILE),
                     "!!! Error !!! Failed to create the file.(file=%s%s%s,errno=%d,msg=%s)",
                     m_options->GetOutputDirectory(), KELVO_SEP, source->info.fileName, EMFILE, std::strerror(EMFILE));
            return nullptr;
        }
    }
    m_writers.emplace_back();
    DumpWriterInfo& node = m_writers.back();
    node.info = source->info;
    const char* outputDirectory = m_options->GetOutputDirectory();
    switch (node.info.type) {
        case DUMP_TYPE_GUM_DATA:
        case DUMP_TYPE_GUM_RESULT:
            node.writer = CDumpWriterGum::Create(dataManager, &node.info, outputDirectory);
            break;
        case DUMP_TYPE_DKC_DATA:
        case DUMP_TYPE_DKC_RESULT:
        case DUMP_TYPE_FINAL_REPORT:
            node.writer = CDumpWriterDkc::Create(dataManager, &node.info, outputDirectory, m_model);
            break;
        default: break;
    }
    if (!node.writer) {
        m_writers.pop_back();
        return nullptr;
    }
    return &node;
}

bool CExtractDump::TransitionDumpWriter(CDataManager* dataManager, CDumpWriter** writer) {
    *writer = nullptr;
    DumpWriterInfo probe;
    dataManager->GetDumpDataInfo(&probe.info, true);
    if (probe.info.type == DUMP_TYPE_NOT_SELECTED) {
        ++m_reading.counts.unselected;
        return true;
    }
    ContainerCounts& counts = m_reading.counts;
    if (probe.info.type == DUMP_TYPE_UNKNOWN) {
        if (counts.unknownRecords.size() < ContainerCounts::kKeptUnknown)
            counts.unknownRecords.push_back(
                UnknownRecord{dataManager->GetRecordOffset(), dataManager->GetERRXApId(), probe.info.SubCode});
        ++counts.unknown;
        com_OutputTrace("!!! Warning !!! Type Unknown.(Check APID and SubCode.)");
        return true;
    }
    if (CDataManager::isResultCheck(&probe.info)) ++counts.results;
    if (probe.info.type == DUMP_TYPE_FINAL_REPORT) {
        ++counts.finalReports;
        const uint32_t code = dataManager->GetGMFTErrorCode();
        if (code != 0 && counts.failedReports++ == 0) {
            counts.reportErrorCode = code;
            counts.reportErrorOffset = dataManager->GetRecordOffset();
        }
    }
    DumpWriterInfo* node = SearchDumpWriterInfo(&probe.info);
    if (node == nullptr) node = AddDumpWriterList(dataManager, &probe);
    if (node == nullptr) return false;
    *writer = node->writer.get();
    return true;
}

void CExtractDump::DeleteDumpWriterList(CDumpWriter* writer) {
    for (auto it = m_writers.begin(); it != m_writers.end(); ++it) {
        if (it->writer.get() != writer) continue;
        // The destructor may still write held-back records and reads the node's info while doing
        // so, so it runs before the node is erased.
        it->writer.reset();
        m_writers.erase(it);
        return;
    }
}

void CExtractDump::DeleteAllDumpWriter() {
    // Head first, each writer before its node.
    while (!m_writers.empty()) {
        m_writers.front().writer.reset();
        m_writers.pop_front();
    }
}

void CExtractDump::NoteReadingEnd(CDataManager& dataManager, SplitReading::End end) {
    m_reading.end = end;
    m_reading.lastOffset = dataManager.GetRecordOffset();
    m_reading.lastDataSize = dataManager.GetERRXDataSize();
    m_reading.counts.consumed = dataManager.GetConsumed();
    m_reading.counts.sequential = dataManager.IsSequentialInput();
    m_reading.counts.readToEnd = end == SplitReading::End::AtEnd;
    m_reading.counts.model = m_model;
    m_reading.cut = end != SplitReading::End::NotRead && dataManager.IsInputCut();
    m_reading.counts.skipped = dataManager.GetSkipped();
    // Of a file, the rest is still hashed after a failure: the report names
    // the input it belongs to all the same.
    m_reading.counts.fingerprint = dataManager.FinishInputDigest();
}

bool CExtractDump::Exec() {
    com_DisplayMessage("Making the dump files.\n");
    com_OutputTrace("Making the dump files.");
    m_reading = SplitReading();
    m_ledger.Clear();
    if (!GetDkcModelbyCGIDump(m_options->GetCGIDumpFileName(), &m_model)) {
        DeleteAllDumpWriter();
        return false;
    }
    std::unique_ptr<CDataManager> dataManager = CDataManager::Create(m_options, m_zlib, m_lz4, m_model);
    dataManager->LendHeldBackBudget(&m_heldBack);
    m_scratch.SetDirectory(m_dryRun ? std::string() : m_options->GetOutputDirectory());
    dataManager->LendHeldBackScratch(&m_scratch);
    dataManager->LendDumpLedger(&m_ledger);
    dataManager->SetDryRun(m_dryRun);
    dataManager->SetDumpDigest(!m_dryRun && m_options->GetOutputDigestMode());
    dataManager->SetSalvage(m_options->GetSalvageMode());
    dataManager->LendScanIndex(m_dryRun ? nullptr : m_scanIndex);
    if (!OpenInput(dataManager.get(), m_options->GetCGIDumpFileName())) {
        DeleteAllDumpWriter();
        return false;
    }
    // Hashed from here, beside the split (the model check read only the header).
    if (m_options->GetInputDigestMode()) dataManager->StartInputDigest();
    // The file being read is never truncated as an output.
    PlatformFileId input;
    if (!m_dryRun && plat_DescriptorIdentity(dataManager->GetInputDescriptor(), &input, nullptr))
        com_NoteConversionInput(input);
    // Running out of memory (a new writer node, a held-back copy) ends the split
    // here like any failing step: the writers write through the data manager
    // when they are destroyed, so they must go before it does.
    SplitReading::End end = SplitReading::End::NotRead;
    try {
        bool ok = dataManager->CheckDumpFileHeader() && (m_dryRun || MakeOutputDirectory());
        // An interrupt ends the split between records, as a failure would.
        while (ok && !com_IsStopRequested()) {
            bool eof = false;
            end = SplitReading::End::ReadFailed;
            if (!dataManager->ReadDumpData(&eof)) break;
            if (eof) {
                NoteReadingEnd(*dataManager, SplitReading::End::AtEnd);
                dataManager->CloseReadDump();
                // New passes that did not come whole give way before any file is renamed.
                for (DumpWriterInfo& node : m_writers) node.writer->Settle();
                dataManager->RenameWCHK1Dump(m_options->GetOutputDirectory());
                DeleteAllDumpWriter();
                m_scratch.Remove();
                PublishLedger();
                return !dataManager->HasWriteFailed();
            }
            ++m_reading.counts.records;
            end = SplitReading::End::Stopped;
            CDumpWriter* writer = nullptr;
            if (!TransitionDumpWriter(dataManager.get(), &writer)) break;
            if (writer == nullptr) continue;
            bool finished = false;
            if (!writer->Exec(&finished)) break;
            if (finished) DeleteDumpWriterList(writer);
            if (dataManager->HasWriteFailed()) break;
        }
    } catch (const std::bad_alloc&) {
        com_Fail(Failure(RC_NO_MEMORY), "!!! Error !!! Internal error, Insufficient memory.");
    }
    NoteReadingEnd(*dataManager, end);
    // Pending records of the live writers are still written before the files close.
    dataManager->CloseReadDump();
    DeleteAllDumpWriter();
    m_scratch.Remove();
    PublishLedger();
    return false;
}

void CExtractDump::PublishLedger() {
    if (m_dryRun) return;
    com_NoteContainerCounts(m_reading.counts);
    if (m_reading.cut) com_NoteInputCut(m_reading.lastOffset);
    for (const DumpLedgerEntry& entry : m_ledger.Entries())
        if (!entry.name.empty()) com_NoteDumpFile(entry.name.c_str(), entry.figures);
}
