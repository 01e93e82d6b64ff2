// Pass 1 driver: checks the container header, makes the output directories and
// hands every record to the writer of its dump file.
#pragma once

#include <list>
#include <memory>

#include "DataManager.h"
#include "DumpWriter.h"

struct DumpWriterInfo {
    DumpDataInfo info;  // the writer points at this, so a node lives as long as its writer
    std::unique_ptr<CDumpWriter> writer;
};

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
    bool GetDkcModelbyCGIDump(const char* path, int* model);
    // Opens the input for the manager: a sequential input (a pipe) whose
    // header GetDkcModelbyCGIDump read is handed over and read again from its
    // start; any other is opened by its path.
    bool OpenInput(CDataManager* manager, const char* path);
    bool MakeOutputDirectory();
    bool Exec();

private:
    CExtractDump(const CConversionOptions* options, CExtLib_zlib* zlib, CExtLib_lz4* lz4,
                 CHeldBackBudget::Limits heldBack);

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
    CHeldBackBudget m_heldBack;           // outlives the writers that draw on it
    std::list<DumpWriterInfo> m_writers;  // in order of creation
};
