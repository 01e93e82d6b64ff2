// Pass 2: configuration extraction from the SM dump files. CExtractConfig is
// the framework and the extractor of the QB310 family; the other classes
// derive from it as thin types: what each class is (parent, layout column,
// outputs it writes in its own layout, constants, creation) is one row of
// CExtractConfig::kClasses, and the operations read that row.
//
// Its operations stand in one file per job: the driver (ExtractConfig.cpp),
// the class rows (ExtractConfigClasses.cpp), the walkers of the rows reached
// by eyecatcher (ExtractConfigWalkers.cpp), the assembled tables
// (ExtractConfigAssembled.cpp), paths, SM dump opening and the writing of
// every file (ExtractConfigFiles.cpp), and the names of the files a model's
// conversion can make (ExtractConfigNames.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/ByteSource.h"
#include "common/ModelTable.h"
#include "common/TreeNames.h"
#include "common/common.h"
#include "config/AssembledLayout.h"
#include "config/ConfigTable.h"
#include "config/OutputLayout.h"
#include "config/SideSelect.h"
#include "config/SourceNotes.h"

class CConversionOptions;
class COutputImage;
class CByteSource;
class CSmDumpFile;
class CSmScanIndex;
class CExtractConfig;

// One extractor class as data.
struct ExtractorClassInfo {
    ExtractorClass parent;   // the class itself at the root
    LayoutColumn layout;     // the column of the outputs it writes for models of the classes below it
    RowSet ownRows;          // the rows it writes in its own layout (the others come from its parent)
    size_t allorgtWords;     // rcft_allorgt words read from dkcsm00.dmp
    const char* image4File;  // the SM dump file that holds configuration dump image 4
    std::unique_ptr<CExtractConfig> (*create)(const CConversionOptions*, int);  // null: never created itself
};

class CExtractConfig {
public:
    // The extractor class of the model; null for a model without one.
    static std::unique_ptr<CExtractConfig> Create(const CConversionOptions* options, int model);

    // Runs the whole extraction. True when it ran to its end: configuration
    // files never fail a conversion; false only when an interrupt stopped it.
    bool Exec();

    // Every text the pass searches the SM dumps for: the split indexes them
    // as it writes the files (CSmScanIndex), so that no file is read back only
    // to be searched.
    static const std::vector<const char*>& SearchedTexts();
    // The split's index of the SM dump files of this conversion (null: the
    // pass indexes each file it opens itself, by reading it once).
    void LendScanIndex(CSmScanIndex* index) { m_scanIndex = index; }

    bool GetRcftAllorgt();
    bool ExtractBrowsDump_Ex();
    // Dispatch of one eyecatcher hit at offset `at` of the file. Virtual only
    // so that a test can record the hits.
    virtual bool TableExtract(const CByteSource& file, uint64_t at, uint64_t* consumed);
    bool ExtractBrowsDumpDetail_1(const CByteSource& file);
    bool ExtractBrowsDumpDetail_2(const CByteSource& file);
    bool ExtractBrowsDumpDetail_3(const CByteSource& file);
    bool ExtractBrowsDumpDetail_4(const CByteSource& file);
    bool ExtractConfigIndividually_ractst();
    // sm00, sm04: dkcsm00.dmp and dkcsm04.dmp; table: the 2 MiB aouvolcnct table.
    bool SetStructure_aouvolcnct(const CByteSource& sm00, const CByteSource& sm04, std::vector<char>* table);
    virtual ~CExtractConfig();

    CExtractConfig(const CExtractConfig&) = delete;
    CExtractConfig& operator=(const CExtractConfig&) = delete;

    bool FileExtract(const char* path);
    bool ExtractBrowsDump();
    bool ExtractConfigIndividually();
    bool ExtractConfigIndividually_aouvolcnct();
    bool MakeFile(const char* outputDirectory, const char* relativePath, const char* data, uint64_t size);
    bool MakeFile(const char* outputDirectory, const char* relativePath, const CByteSource& bytes, uint64_t offset,
                  uint64_t size);
    bool Output_common_struct(const char* data, uint64_t size, const char* fileName);
    // size bytes of an SM dump from offset on, passed through its bounded buffer.
    bool Output_common_struct(const CByteSource& bytes, uint64_t offset, uint64_t size, const char* fileName);

    int GetDkcModel() const { return m_model; }
    const RcftAllorgtWords& GetRcftAllorgtWords() const { return m_rcftAllorgt; }
    bool IsRowDone(size_t row) const { return row < kConfTableRows && m_doneFlags[row] != 0; }

    // Every family scans for the same rows.
    static constexpr ConfTableRef ConfTable = kConfTable;

    // The extractor classes, indexed by ExtractorClass.
    static const ExtractorClassInfo kClasses[kExtractorClassCount];

    // The layout column the output of a row is read with: that of the nearest
    // class from the model's class up that writes the row in its own layout
    // (the model's own column when it is the model's class).
    LayoutColumn LayoutFor(size_t row) const;
    // The same for a known model, without an extractor.
    static LayoutColumn LayoutOfModel(int model, size_t row);
    // Every name below dkc200/config a conversion of a dump of the model can
    // write, sorted; empty for a model without an extractor class.
    static std::vector<std::string> FileNames(int model);

protected:
    static std::unique_ptr<CExtractConfig> CreateQB310(const CConversionOptions* options, int model);
    CExtractConfig(const CConversionOptions* options, int model);

    static constexpr const char* kConfigRelativeDirectory = KELVO_TREE_CONFIG;

    // The table that says which copy of a two-copy table is current.

    static constexpr const char* kAllorgtEyecatcher = "rcft_allorgt";
    // dir + separator + name into a path buffer; false (logged) when it does not fit.
    static bool JoinPath(char (&out)[KELVO_PATH_MAX], const char* dir, const char* name);

    // The scan texts that start every table reached by eyecatcher.
    static constexpr const auto& kScanTexts = kConfScanTexts;

    // The row of the model's class and the model's own layout column.
    const ExtractorClassInfo& ClassInfo() const;
    LayoutColumn ModelLayout() const;

    // Dispatches the hits of one scan text in the file, in ascending offset,
    // until an output operation fails.
    bool DispatchHits(const CByteSource& file, size_t text);

    // Fills the first `words` rcft_allorgt words from dkcsm00.dmp.
    bool LoadRcftAllorgt(size_t words);
    // The body of every ExtractBrowsDumpDetail_n: the files of configuration
    // dump image n (1 to 4) in the model's layout. Always true.
    bool CutConfigDumpImage(unsigned image, const CByteSource& file);

    // The generic walkers: one output of a row as its record describes it, over
    // the table image with its second copy located as the record says.
    bool RunOutput(const ConfigTableInfo& row, const OutputLayout& layout, const CByteSource& file, uint64_t at);
    CTableImage LocateCopies(const ConfigTableInfo& row, const OutputLayout& layout, const CByteSource& file,
                             uint64_t at) const;
    bool WalkWholeTable(const ConfigTableInfo& row, const OutputLayout& layout, const CTableImage& image);
    bool WalkFilePerBlock(const ConfigTableInfo& row, const OutputLayout& layout, const CTableImage& image);
    bool WalkBlocksInPlace(const ConfigTableInfo& row, const OutputLayout& layout, const CTableImage& image);
    bool WalkEnvironmentMonitor(const ConfigTableInfo& row, const OutputLayout& layout, const CTableImage& image);
    bool WalkBlockMerge(const ConfigTableInfo& row, const OutputLayout& layout, const CTableImage& image);
    bool WalkPlacedBlocks(const ConfigTableInfo& row, const OutputLayout& layout, const CTableImage& image);
    // Writes an assembled output below dkc200/config through MakeFile.
    bool WriteConfigFile(const char* fileName, COutputImage& image);
    // The one way every configuration file is written; marker: an empty file
    // that marks something, cut from nothing.
    bool WriteOutput(const CByteSource& bytes, uint64_t offset, uint64_t size, const char* fileName, bool marker);
    // Opens an SM dump file (a path, or a name in the dump directory) for
    // reading by offset; a file of this conversion that cannot be opened is
    // recorded as unread.
    bool OpenSm(const char* path, CSmDumpFile* file);
    bool OpenSmFile(const char* fileName, CSmDumpFile* file);

    bool ReadDump_aouvolcnct(CSmDumpFile* sm00, CSmDumpFile* sm04);
    bool SetAouVolDefined(std::vector<char>* table);
    bool Output_aouvolcnct(const std::vector<char>& table);
    // One warning for a source that the end of its dump file cuts short.
    static void ReportSourceCutOff(const char* tableName, const char* dumpFileName);

    int m_model;
    const CConversionOptions* m_options;
    // Where each SM dump file's searches are answered from: the split's, or
    // the pass's own.
    CSmScanIndex* m_scanIndex = nullptr;
    std::unique_ptr<CSmScanIndex> m_ownIndex;
    char m_dumpDirectory[KELVO_PATH_MAX];
    char m_configDirectory[KELVO_PATH_MAX];
    std::unique_ptr<uint32_t[]> m_doneFlags;  // one per ConfTable row
    RcftAllorgtWords m_rcftAllorgt;
    // Where each file comes from: kept only while an observer asks for it,
    // otherwise a record that keeps nothing.
    CSourceNotes m_notes;
    std::vector<SourcePiece> m_aouvolcnctPieces;  // what the assembly set, for the four files
    // How far the current output has read into each SM dump file, whoever
    // watches: a file cut from bytes that stand early is recorded as such.
    CReadReach m_reach;
};
