#include "ExtractConfig.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "../app/OptionManager.h"
#include "../common/EyecatchScan.h"
#include "../dump/DkcModel.h"
#include "../dump/WriteDump.h"
#include "ExtractConfigQB320_HMEM.h"
#include "ExtractConfigQB320_MMEM.h"
#include "ExtractConfigQB320_SMEM.h"
#include "ExtractConfigTERN5.h"
#include "ExtractConfigVeskar4C4U.h"
#include "OutputImage.h"

namespace {

constexpr const char* kAllorgtEyecatcher = "rcft_allorgt";
constexpr const char* kAllorgtFileName = "dkcsm00.dmp";
constexpr const char* kBrowsDumpFileName = "dkcsm05.dmp";
constexpr const char* kBrowsDumpExFileName = "dkcsm09.dmp";
constexpr const char* kMadeFromSystemDumpName = "_MadeFromSystemDump";
constexpr const char* kConfigRelativeDirectory = "dkc200" KELVO_SEP "config";

// Model code -> extractor. Models without a row have no extractor.
struct ExtractorByModel {
    int firstModel;
    int lastModel;
    std::unique_ptr<CExtractConfig> (*create)(COptionManager*, int);
};

// dir + separator + name into a path buffer; false (logged) when it does not fit.
bool JoinPath(char (&out)[KELVO_PATH_MAX], const char* dir, const char* name) {
    const int n = std::snprintf(out, sizeof(out), "%s" KELVO_SEP "%s", dir, name);
    if (n >= 0 && static_cast<size_t>(n) < sizeof(out)) return true;
    com_OutputTrace("!!! Error !!! The path is too long.(dir=%s,file=%s)", dir, name);
    out[0] = '\0';
    return false;
}

}  // namespace

const char* const CExtractConfig::kScanTexts[9] = {
    "rcft", "rcrt", "rcf_", "RCF ", "iSCS", "ptyp", "vdvt", "sm_o", "ENVMON  ",
};

// clang-format off
// Rows left null have no output operation yet.
const FamilyOutputOp<CExtractConfig> CExtractConfig::funcTable[kConfTableRows] = {
    &CExtractConfig::Output_rcft_fxdkct,      // 0
    nullptr,                                  // 1  rcft_fxhdvt
    nullptr,                                  // 2  rcft_hsemut
    nullptr,                                  // 3  rcft_chapinft
    nullptr,                                  // 4  rcft_iscsi_i_targett
    nullptr,                                  // 5  rcft_iscsinft
    nullptr,                                  // 6  rcft_alliscwwnt
    &CExtractConfig::Output_rcft_lmcpt,       // 7
    nullptr,                                  // 8  rcft_fxpdvt
    &CExtractConfig::Output_rcft_ptypbkvldt,  // 9
    nullptr,                                  // 10 rcft_phrest
    nullptr,                                  // 11 rcft_eqrest
    nullptr,                                  // 12 rcft_eqhdvt
    nullptr,                                  // 13 rcft_vdvtoldvt
    nullptr,                                  // 14 rcft_abrest
    nullptr,                                  // 15 rcft_abhdvt
    &CExtractConfig::Output_rcft_actmmt,      // 16
    &CExtractConfig::Output_own_mngtblst,     // 17
    &CExtractConfig::Output_rcft_fxcvdvt,     // 18
    &CExtractConfig::Output_erwt_dkustndt,    // 19
};
// clang-format on

int FindConfRow(const ConfigTableInfo* confTable, const char* at, uint64_t remaining) {
    for (size_t r = 0; r < kConfTableRows; ++r) {
        const char* eye = confTable[r].eyecatcher;
        bool match = true;
        // strncmp over 12 characters, stopping at the buffer end (a mismatch).
        for (size_t i = 0; i < kEyecatcherCompareLength; ++i) {
            if (i >= remaining || at[i] != eye[i]) {
                match = false;
                break;
            }
            if (eye[i] == '\0') break;
        }
        if (match) return static_cast<int>(r);
    }
    return -1;
}

std::unique_ptr<CExtractConfig> CExtractConfig::Create(COptionManager* options, int model) {
    static constexpr ExtractorByModel kExtractors[] = {
        {1, 3, &CExtractConfig::CreateQB310},
        {11, 13, &CExtractConfigQB320_HMEM::Create},
        {14, 14, &CExtractConfigQB320_MMEM::Create},
        {15, 15, &CExtractConfigQB320_SMEM::Create},
        {21, 21, &CExtractConfigTERN5::Create},
        {31, 33, &CExtractConfigVeskar4C_4U::Create},
    };
    for (const ExtractorByModel& e : kExtractors) {
        if (model >= e.firstModel && model <= e.lastModel) return e.create(options, model);
    }
    return nullptr;
}

std::unique_ptr<CExtractConfig> CExtractConfig::CreateQB310(COptionManager* options, int model) {
    return std::unique_ptr<CExtractConfig>(new CExtractConfig(options, model));
}

CExtractConfig::CExtractConfig(COptionManager* options, int model)
    : m_model(model), m_options(options), m_doneFlags(new uint32_t[kConfTableRows]()), m_rcftAllorgt{} {
    const char* out = m_options->GetOutputDirectory();
    JoinPath(m_dumpDirectory, out, "dkc200" KELVO_SEP "dump");
    JoinPath(m_configDirectory, out, kConfigRelativeDirectory);
}

CExtractConfig::~CExtractConfig() = default;

bool CExtractConfig::Exec() {
    if (!m_options->IsConvertDumpSM(0xFFFFFFFFu)) {
        com_DisplayMessage("Skip the making of the configuration files.\n");
        com_OutputTrace("Skip the making of the configuration files.");
        return true;
    }
    com_DisplayMessage("Making the configuration files.\n");
    com_OutputTrace("Making the configuration files.");

    Output_common_struct(nullptr, 0, kMadeFromSystemDumpName);
    GetRcftAllorgt();

    const std::vector<FileNameList> files = com_SearchFile(m_dumpDirectory, "dkcsm*");
    for (const FileNameList& f : files) {
        char path[KELVO_PATH_MAX];
        if (JoinPath(path, m_dumpDirectory, f.name.c_str())) FileExtract(path);
    }

    ExtractBrowsDump();
    ExtractBrowsDump_Ex();
    ExtractConfigIndividually();
    return true;
}

bool CExtractConfig::FileExtract(const char* path) {
    std::vector<char> buffer;
    if (!com_ReadDump(path, &buffer)) return false;
    // One pass finds the hits of every scan text; the dispatch stays text by text.
    CEyecatchScan scan(kScanTexts, std::size(kScanTexts));
    scan.Scan(buffer.data(), buffer.size());
    for (size_t t = 0; t < std::size(kScanTexts); ++t) DispatchHits(buffer.data(), buffer.size(), scan, t);
    return true;
}

bool CExtractConfig::ExtractConfigByEyeCatch(char* buffer, uint64_t size, const char* eyecatcher) {
    CEyecatchScan scan(&eyecatcher, 1);
    scan.Scan(buffer, size);
    return DispatchHits(buffer, size, scan, 0);
}

bool CExtractConfig::DispatchHits(char* buffer, uint64_t size, const CEyecatchScan& scan, size_t text) {
    uint64_t start = 0;
    for (;;) {
        uint64_t hit = 0;
        if (!scan.Next(text, start, &hit)) return true;
        uint64_t consumed = 4;
        if (!TableExtract(buffer + hit, size - hit, &consumed)) return false;
        start = hit + consumed;
    }
}

bool CExtractConfig::TableExtract(char* at, uint64_t remaining, uint64_t* consumed) {
    return DispatchTable(this, ConfTable, funcTable, at, remaining, consumed);
}

bool CExtractConfig::GetRcftAllorgt() { return LoadRcftAllorgt(128); }

bool CExtractConfig::LoadRcftAllorgt(size_t words) {
    char path[KELVO_PATH_MAX];
    std::vector<char> buffer;
    if (!JoinPath(path, m_dumpDirectory, kAllorgtFileName) || !com_ReadDump(path, &buffer)) return false;
    uint64_t hit = 0;
    if (!com_EyecatchSerachOnMemory(buffer.data(), buffer.size(), 0, buffer.size(), kAllorgtEyecatcher, &hit))
        return true;
    bool cutOff = false;
    for (size_t i = 0; i < words && i < m_rcftAllorgt.size(); ++i) {
        uint32_t value = 0;
        if (!com_GetLongAt(buffer.data(), buffer.size(), hit + kTableImageDataOffset + 4 * i, &value)) {
            cutOff = true;  // words past the end of the file stay zero
            break;
        }
        m_rcftAllorgt[i] = value;
    }
    if (cutOff) {
        com_OutputTrace(
            "!!! Warning !!! The table reaches past the end of the dump file; the missing part is taken as zero."
            "(table=%s,file=%s)",
            kAllorgtEyecatcher, path);
    }
    return true;
}

bool CExtractConfig::ExtractBrowsDump() {
    char path[KELVO_PATH_MAX];
    std::vector<char> buffer;
    if (!JoinPath(path, m_dumpDirectory, kBrowsDumpFileName) || !com_ReadDump(path, &buffer)) return false;
    ExtractBrowsDumpDetail_1(buffer.data(), buffer.size());
    ExtractBrowsDumpDetail_2(buffer.data(), buffer.size());
    ExtractBrowsDumpDetail_3(buffer.data(), buffer.size());
    return true;
}

bool CExtractConfig::ExtractBrowsDump_Ex() { return ExtractBrowsDumpDetail4From(kBrowsDumpExFileName); }

bool CExtractConfig::ExtractBrowsDumpDetail4From(const char* fileName) {
    char path[KELVO_PATH_MAX];
    std::vector<char> buffer;
    if (!JoinPath(path, m_dumpDirectory, fileName) || !com_ReadDump(path, &buffer)) return false;
    ExtractBrowsDumpDetail_4(buffer.data(), buffer.size());
    return true;
}

// The offset-table outputs are not implemented yet: nothing is written.
bool CExtractConfig::ExtractBrowsDumpDetail_1(char*, uint64_t) { return false; }
bool CExtractConfig::ExtractBrowsDumpDetail_2(char*, uint64_t) { return false; }
bool CExtractConfig::ExtractBrowsDumpDetail_3(char*, uint64_t) { return false; }
bool CExtractConfig::ExtractBrowsDumpDetail_4(char*, uint64_t) { return false; }

// QB310 and TERN5 assemble no ractst table.
bool CExtractConfig::ExtractConfigIndividually_ractst() { return true; }

// The aouvolcnct assembly is not implemented yet: nothing is written.
bool CExtractConfig::SetStructure_aouvolcnct(char*, uint64_t, char*, uint64_t, char*) { return false; }
bool CExtractConfig::ExtractConfigIndividually_aouvolcnct() { return false; }

bool CExtractConfig::ExtractConfigIndividually() {
    if (m_model == DKC_MODEL_TERN5) return true;
    ExtractConfigIndividually_ractst();
    if (IsDkcModelVeskar4C(m_model)) return true;
    ExtractConfigIndividually_aouvolcnct();
    return true;
}

bool CExtractConfig::MakeFile(const char* outputDirectory, const char* relativePath, const char* data,
                              uint64_t size) {
    m_writer = CWriteDump::Create();
    bool ok = m_writer->CreateDump(outputDirectory, relativePath);
    static const char kNoData[1] = {0};
    if (ok) ok = m_writer->WriteDump(data != nullptr ? data : kNoData, size);
    // Bytes still buffered reach the file only at close: losing them there is
    // a failed write, or a short envmon.dat would mark its row done.
    const bool closed = m_writer->CloseDump();
    m_writer.reset();
    return ok && closed;
}

bool CExtractConfig::Output_common_struct(const char* data, uint64_t size, const char* fileName) {
    char relative[KELVO_PATH_MAX];
    if (!JoinPath(relative, kConfigRelativeDirectory, fileName)) return false;
    return MakeFile(m_options->GetOutputDirectory(), relative, data, size);
}

bool CExtractConfig::WriteConfigFile(const char* fileName, const COutputImage& image) {
    return Output_common_struct(image.GetData(), image.GetSize(), fileName);
}

// ---- whole-table outputs shared by every class ------------------------------------

bool CExtractConfig::OutputSideSelectedTable(const ConfigTableInfo* row, char* table, uint64_t remaining,
                                             WholeTable which, ExtractorColumn column) {
    const WholeTableInfo& info = kWholeTables[which];
    const uint32_t fixed = kWholeTableSizes[which][column];
    if (fixed == kNoOutput) return true;

    CTableImage image(table, remaining);
    image.SearchSecondCopy(info.secondEyecatcher != nullptr ? info.secondEyecatcher : row->eyecatcher);
    const uint64_t source = image.SelectCopy(m_rcftAllorgt, info.side);

    uint64_t length = fixed;
    if (fixed == kSizeField) {
        // A table that lies within the file is written whatever its size; only a
        // size field that reaches past the file and above the bound is refused.
        const bool fits = kTableImageDataOffset + image.GetSize() <= remaining;
        if (!fits && image.GetSize() > kMaxSizeFieldTable) {
            com_OutputTrace("!!! Warning !!! The table size is invalid; the table is skipped.(table=%s,size=0x%08X)",
                            row->tableName, image.GetSize());
            return true;
        }
        length = image.GetSize();
    }
    COutputImage out(length, row->tableName, info.fileName);
    if (!image.HasSizeField()) out.ReportCutOff();
    out.CopyFrom(0, table, remaining, source + kTableImageDataOffset, length);
    WriteConfigFile(info.fileName, out);
    return true;
}

bool CExtractConfig::OutputSplitTable(const ConfigTableInfo* row, char* table, uint64_t remaining,
                                      ExtractorColumn column) {
    const uint64_t piece = kWholeTableSizes[kWhole_own_mngtblst][column];
    if (piece == kNoOutput) return true;
    for (unsigned n = 0; n < kOwnFileCount; ++n) {
        char fileName[32];
        std::snprintf(fileName, sizeof(fileName), kOwnFileNameFormat, n);
        COutputImage out(piece, row->tableName, fileName);
        out.CopyFrom(0, table, remaining, kTableImageDataOffset + n * piece, piece);
        WriteConfigFile(fileName, out);
    }
    return true;
}

bool CExtractConfig::OutputEnvmon(const ConfigTableInfo* row, char* table, uint64_t remaining,
                                  ExtractorColumn column) {
    const uint64_t dataSize = kWholeTableSizes[kWhole_erwt_dkustndt][column];
    if (dataSize == kNoOutput) return true;
    COutputImage out(kEnvmonHeadSize + dataSize, row->tableName, kEnvmonFileName);
    out.CopyFrom(0, table, remaining, 0, kEnvmonHeadSize);
    out.CopyFrom(kEnvmonHeadSize, table, remaining, kEnvmonDataOffset, dataSize);
    const bool ok = WriteConfigFile(kEnvmonFileName, out);
    Output_common_struct(nullptr, 0, kEnvmonMarkerName);
    return ok;
}

// ---- QB310 outputs -----------------------------------------------------------------------

bool CExtractConfig::Output_rcft_fxdkct(const ConfigTableInfo* row, char* table, uint64_t remaining) {
    return OutputSideSelectedTable(row, table, remaining, kWhole_rcft_fxdkct, kColQB310);
}
bool CExtractConfig::Output_rcft_lmcpt(const ConfigTableInfo* row, char* table, uint64_t remaining) {
    return OutputSideSelectedTable(row, table, remaining, kWhole_rcft_lmcpt, kColQB310);
}
bool CExtractConfig::Output_rcft_ptypbkvldt(const ConfigTableInfo* row, char* table, uint64_t remaining) {
    return OutputSideSelectedTable(row, table, remaining, kWhole_rcft_ptypbkvldt, kColQB310);
}
bool CExtractConfig::Output_rcft_actmmt(const ConfigTableInfo* row, char* table, uint64_t remaining) {
    return OutputSideSelectedTable(row, table, remaining, kWhole_rcft_actmmt, kColQB310);
}
bool CExtractConfig::Output_own_mngtblst(const ConfigTableInfo* row, char* table, uint64_t remaining) {
    return OutputSplitTable(row, table, remaining, kColQB310);
}
// The QB310 family writes no file for this table; the row only counts as done.
bool CExtractConfig::Output_rcft_fxcvdvt(const ConfigTableInfo*, char*, uint64_t) { return true; }
bool CExtractConfig::Output_erwt_dkustndt(const ConfigTableInfo* row, char* table, uint64_t remaining) {
    return OutputEnvmon(row, table, remaining, kColQB310);
}
