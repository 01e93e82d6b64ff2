// Pass 1 driver: checks the container header, makes the output directories and
// hands every record to the writer of its dump file.
#pragma once

#include <list>
#include <memory>

#include "common/ConversionReport.h"
#include "dump/DataManager.h"
#include "dump/DumpLedger.h"
#include "dump/DumpWriter.h"

// How the split read its container: the records it met, counted whether it
// writes or only counts, and where the reading ended.
struct SplitReading {
    ContainerCounts counts;
    enum class End { NotRead, AtEnd, ReadFailed, Stopped };
    End end = End::NotRead;     // Stopped: by a failure after the record was read, or a stop request
    uint64_t lastOffset = 0;    // of the last record read or tried
    uint32_t lastDataSize = 0;  // the DataSize its header gave, as far as it was read
    bool cut = false;           // the container ends inside the record at lastOffset
};

struct DumpWriterInfo {
    DumpDataInfo info;  // the writer points at this, so a node lives as long as its writer
    std::unique_ptr<CDumpWriter> writer;
};

class CSmScanIndex;

class CExtractDump {
public:
    // Most writers with an open file at a time: a hostile container that names
    // more distinct files fails with the create error instead of exhausting
    // memory and descriptors.
    static constexpr size_t kMaxOpenWriters = 1000;

    static std::unique_ptr<CExtractDump> Create(const CConversionOptions* options, CExtLib_zlib* zlib, CExtLib_lz4* lz4,
                                                CHeldBackBudget::Limits heldBack = CHeldBackBudget::kDefaultLimits);
    ~CExtractDump();
    CExtractDump(const CExtractDump&) = delete;
    CExtractDump& operator=(const CExtractDump&) = delete;

    int GetDkcModel() const { return m_model; }
    const CHeldBackBudget& GetHeldBackBudget() const { return m_heldBack; }
    // The SM dump files the split writes are indexed there for the
    // configuration pass, as they are written (null: not; a dry run never).
    void LendScanIndex(CSmScanIndex* index) { m_scanIndex = index; }
    // A dry run reads the container and decides every record as a conversion
    // does, but makes no directory and writes no file: what the dump files
    // would hold is in the ledger, renamed as the conversion would rename them.
    void SetDryRun(bool dryRun) { m_dryRun = dryRun; }
    // The dump files of the last Exec, and how it read its container.
    const CDumpLedger& GetLedger() const { return m_ledger; }
    const SplitReading& GetReading() const { return m_reading; }
    bool GetDkcModelbyCGIDump(const char* path, int* model);
    // A pipe whose header GetDkcModelbyCGIDump checked, for another split to
    // read (AdoptCheckedInput): a front end checks it before it makes
    // anything, and the conversion reads it from its start. Null when none.
    std::unique_ptr<CReadDump> ReleaseCheckedInput() { return std::move(m_heldInput); }
    void AdoptCheckedInput(std::unique_ptr<CReadDump> input) { m_heldInput = std::move(input); }
    // Opens the input for the manager: a sequential input (a pipe) whose
    // header GetDkcModelbyCGIDump read is handed over and read again from its
    // start; any other is opened by its path.
    bool OpenInput(CDataManager* manager, const char* path);
    bool MakeOutputDirectory();
    bool Exec();

private:
    CExtractDump(const CConversionOptions* options, CExtLib_zlib* zlib, CExtLib_lz4* lz4,
                 CHeldBackBudget::Limits heldBack);

    // Where the reading ended, from the data manager before it closes the input.
    void NoteReadingEnd(CDataManager& dataManager, SplitReading::End end);
    // A conversion's record learns what its dump files hold and lack.
    void PublishLedger();
    DumpWriterInfo* SearchDumpWriterInfo(const DumpDataInfo* info);
    DumpWriterInfo* AddDumpWriterList(CDataManager* dataManager, const DumpWriterInfo* source);
    bool TransitionDumpWriter(CDataManager* dataManager, CDumpWriter** writer);
    void DeleteDumpWriterList(CDumpWriter* writer);
    void DeleteAllDumpWriter();

    int m_model = 0;
    // A pipe can be opened once: the model check keeps it for the split.
    std::unique_ptr<CReadDump> m_heldInput;
    const CConversionOptions* m_options;
    CExtLib_zlib* m_zlib;
    CExtLib_lz4* m_lz4;
    CHeldBackBudget m_heldBack;  // outlives the writers that draw on it
    CHeldBackScratch m_scratch;  // likewise
    CSmScanIndex* m_scanIndex = nullptr;
    CDumpLedger m_ledger;  // likewise
    bool m_dryRun = false;
    SplitReading m_reading;
    std::list<DumpWriterInfo> m_writers;  // in order of creation
};
