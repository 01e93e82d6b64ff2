// Pass 2: configuration extraction from the SM dump files. CExtractConfig is
// the framework and the extractor of the QB310 family; the other families
// derive from it and bind their outputs through their own funcTable.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "../common/common.h"
#include "AssembledLayout.h"
#include "ConfigTable.h"
#include "OutputLayout.h"
#include "SideSelect.h"

class CConversionOptions;
class CWriteDump;
class COutputImage;
class CEyecatchScan;
class CDumpImage;

class CExtractConfig {
public:
    // The extractor class of the model; null for a model without one.
    static std::unique_ptr<CExtractConfig> Create(const CConversionOptions* options, int model);

    // Runs the whole extraction. Always true: configuration files never fail a conversion.
    bool Exec();

    // Virtual operations, in their slot order.
    virtual bool GetRcftAllorgt();
    virtual bool ExtractBrowsDump_Ex();
    virtual bool TableExtract(char* at, uint64_t remaining, uint64_t* consumed);
    virtual bool ExtractBrowsDumpDetail_1(char* buffer, uint64_t size);
    virtual bool ExtractBrowsDumpDetail_2(char* buffer, uint64_t size);
    virtual bool ExtractBrowsDumpDetail_3(char* buffer, uint64_t size);
    virtual bool ExtractBrowsDumpDetail_4(char* buffer, uint64_t size);
    virtual bool ExtractConfigIndividually_ractst();
    // sm00, sm04: dkcsm00.dmp and dkcsm04.dmp whole; table: the 2 MiB aouvolcnct table.
    virtual bool SetStructure_aouvolcnct(char* sm00, uint64_t sm00Size, char* sm04, uint64_t sm04Size,
                                         std::vector<char>* table);
    virtual ~CExtractConfig();

    CExtractConfig(const CExtractConfig&) = delete;
    CExtractConfig& operator=(const CExtractConfig&) = delete;

    // Non-virtual framework operations.
    bool FileExtract(const char* path);
    bool ExtractConfigByEyeCatch(char* buffer, uint64_t size, const char* eyecatcher);
    bool ExtractBrowsDump();
    bool ExtractConfigIndividually();
    bool ExtractConfigIndividually_aouvolcnct();
    bool MakeFile(const char* outputDirectory, const char* relativePath, const char* data, uint64_t size);
    bool Output_common_struct(const char* data, uint64_t size, const char* fileName);

    int GetDkcModel() const { return m_model; }
    const RcftAllorgtWords& GetRcftAllorgtWords() const { return m_rcftAllorgt; }
    bool IsRowDone(size_t row) const { return row < kConfTableRows && m_doneFlags[row] != 0; }

    // The QB310 family's tables: every row bound to the class's own output.
    static constexpr ConfTableRef ConfTable = kConfTable;
    static const Bind funcTable[kConfTableRows];
    // Outputs this class overrides (the root overrides none).
    static constexpr RowSet OutputOverrides = {};

    // The layout column the output of a row is read with: the model's column
    // when the model's own class supplies the operation, else the column of
    // the class that does (the family class for an own binding, the nearest
    // class above the model's that overrides a virtual one).
    LayoutColumn LayoutFor(size_t row, Bind bind) const;

protected:
    static std::unique_ptr<CExtractConfig> CreateQB310(const CConversionOptions* options, int model);
    CExtractConfig(const CConversionOptions* options, int model);

    // The scan texts that start every table reached by eyecatcher.
    static const char* const kScanTexts[9];

    // Dispatches the hits of one text of the scan, in ascending offset, until
    // an output operation fails.
    bool DispatchHits(char* buffer, uint64_t size, const CEyecatchScan& scan, size_t text);

    // TableExtract of every family: the family's ConfTable and funcTable.
    bool DispatchTable(const ConfigTableInfo* confTable, const Bind* funcs, char* at, uint64_t remaining,
                       uint64_t* consumed);

    // Fills the first `words` rcft_allorgt words from dkcsm00.dmp.
    bool LoadRcftAllorgt(size_t words);
    // Runs ExtractBrowsDumpDetail_4 on one SM dump file of the dump directory.
    bool ExtractBrowsDumpDetail4From(const char* fileName);
    // The body of every ExtractBrowsDumpDetail_n: the files of configuration
    // dump image n (1 to 4) in the model's layout. Always true.
    bool CutConfigDumpImage(unsigned image, const char* buffer, uint64_t size);

    // The generic walkers: one output of a row as its record describes it.
    bool RunOutput(const ConfigTableInfo& row, const OutputLayout& layout, char* table, uint64_t remaining);
    CTableImage LocateCopies(const ConfigTableInfo& row, const OutputLayout& layout, char* table,
                             uint64_t remaining) const;
    bool WalkWholeTable(const ConfigTableInfo& row, const OutputLayout& layout, char* table, uint64_t remaining);
    bool WalkFilePerBlock(const ConfigTableInfo& row, const OutputLayout& layout, char* table, uint64_t remaining);
    bool WalkBlocksInPlace(const ConfigTableInfo& row, const OutputLayout& layout, char* table, uint64_t remaining);
    bool WalkEnvironmentMonitor(const ConfigTableInfo& row, const OutputLayout& layout, char* table,
                                uint64_t remaining);
    bool WalkBlockMerge(const ConfigTableInfo& row, const OutputLayout& layout, char* table, uint64_t remaining);
    bool WalkPlacedBlocks(const ConfigTableInfo& row, const OutputLayout& layout, char* table, uint64_t remaining);
    // Writes an assembled output below dkc200/config through MakeFile.
    bool WriteConfigFile(const char* fileName, const COutputImage& image);

    // The assembled tables read the records of the model's own layout column.
    LayoutColumn ModelLayout() const;
    bool ReadDump_aouvolcnct(CDumpImage* sm00, CDumpImage* sm04);
    bool SetAouVolDefined(std::vector<char>* table);
    bool Output_aouvolcnct(const std::vector<char>& table);
    // One warning for a source that the end of its dump file cuts short.
    static void ReportSourceCutOff(const char* tableName, const char* dumpFileName);

    int m_model;
    const CConversionOptions* m_options;
    std::unique_ptr<CWriteDump> m_writer;  // only inside MakeFile
    // The SM dump files are read into these for the whole pass: their buffers
    // grow to the largest file and are reused (two for the tables read from
    // two files at once).
    std::unique_ptr<CDumpImage> m_image;
    std::unique_ptr<CDumpImage> m_second;
    char m_dumpDirectory[KELVO_PATH_MAX];
    char m_configDirectory[KELVO_PATH_MAX];
    std::unique_ptr<uint32_t[]> m_doneFlags;  // one per ConfTable row
    RcftAllorgtWords m_rcftAllorgt;
};
