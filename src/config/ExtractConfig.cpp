// The pass driver: the order of the steps, the scan of the SM dump files and
// the dispatch of each table found, the rcft_allorgt words and the cutting of
// the configuration dump images.
#include "config/ExtractConfig.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "common/ConversionOptions.h"
#include "common/ConversionReport.h"
#include "common/EyecatchScan.h"
#include "common/ModelTable.h"
#include "common/SmDumpFile.h"
#include "common/TreeNames.h"
#include "config/AssembledTables.h"
#include "config/ConfOutputs.h"
#include "config/OffsetImage.h"

namespace {

constexpr const char* kAllorgtFileName = "dkcsm00.dmp";
constexpr const char* kBrowsDumpFileName = "dkcsm05.dmp";
constexpr const char* kMadeFromSystemDumpName = "_MadeFromSystemDump";

}  // namespace

// Tries the rows in order and returns the first match, so an eyecatcher that is the beginning of
// another would have to stand behind it. The caller passes as remaining how many bytes at `at` are
// really there.
int FindConfRow(const ConfigTableInfo* confTable, const char* at, uint64_t remaining) {
    for (size_t r = 0; r < kConfTableRows; ++r) {
        const char* eye = confTable[r].eyecatcher;
        bool match = true;
        // strncmp over 12 characters, stopping at the buffer end (a mismatch).
        for (size_t i = 0; i < kEyecatcherCompareLength; ++i) {
            // The bound is tested before the byte is read. A table whose eyecatcher is cut by the
            // end of the data matches no row.
            if (i >= remaining || at[i] != eye[i]) {
                match = false;
                break;
            }
            // The NUL itself has already been compared at this point. "sm_ownp" therefore matches
            // only when a zero byte follows its 7 characters, while a 12-character eyecatcher such
            // as "iSCSI_INIINF" ends by the loop bound.
            if (eye[i] == '\0') break;
        }
        if (match) return static_cast<int>(r);
    }
    return -1;
}

bool CExtractConfig::Exec() {
    if (!m_options->IsConvertDumpSM(0xFFFFFFFFu)) {
        com_DisplayMessage("Skip the making of the configuration files.\n");
        com_OutputTrace("Skip the making of the configuration files.");
        return true;
    }
    com_DisplayMessage("Making the configuration files.\n");
    com_OutputTrace("Making the configuration files.");
    CConversionObserver* observer = com_GetConversionObserver();
    // Sources are kept only for an observer that asks: otherwise the notes keep nothing.
    if (observer != nullptr && observer->WantsConfigSources()) m_notes = CSourceNotes(observer);

    Output_common_struct(nullptr, 0, kMadeFromSystemDumpName);
    GetRcftAllorgt();

    std::vector<FileNameList> files;
    if (com_IsOutputRecordActive()) {
        // A conversion lists its held dump directory, never one swapped in at its name.
        std::vector<std::string> names;
        com_ListTreeDirectory(KELVO_TREE_DUMP, "dkcsm*", &names);
        // A dump file it wrote that is no regular file there any more (a link
        // or nothing in its place) is still looked for, so that the tables it
        // held are said to be missing.
        const std::string dumpPrefix = KELVO_TREE_DUMP KELVO_SEP;
        for (const OutputFileState& f : com_OutputsSoFar()) {
            if (f.failed || f.name.compare(0, dumpPrefix.size(), dumpPrefix) != 0) continue;
            const std::string leaf = f.name.substr(dumpPrefix.size());
            if (wildcardmatch("dkcsm*", leaf.c_str()) && std::find(names.begin(), names.end(), leaf) == names.end())
                names.push_back(leaf);
        }
        std::sort(names.begin(), names.end());
        for (std::string& n : names) files.push_back(FileNameList{std::move(n)});
    } else {
        files = com_SearchFile(m_dumpDirectory, "dkcsm*");
    }
    for (size_t i = 0; i < files.size(); ++i) {
        // An interrupt ends the pass between files, as a failure would.
        if (com_IsStopRequested()) return false;
        if (observer != nullptr) observer->OnConfigProgress(i, files.size());
        char path[KELVO_PATH_MAX];
        if (JoinPath(path, m_dumpDirectory, files[i].name.c_str())) FileExtract(path);
    }
    if (observer != nullptr) observer->OnConfigProgress(files.size(), files.size());
    if (com_IsStopRequested()) return false;
    ExtractBrowsDump();
    ExtractBrowsDump_Ex();
    if (com_IsStopRequested()) return false;
    ExtractConfigIndividually();
    m_notes = CSourceNotes();
    return true;
}

// False only when the file cannot be opened. When DispatchHits gives up on one text after a failed
// output, the remaining texts of the file are still searched.
bool CExtractConfig::FileExtract(const char* path) {
    CSmDumpFile file;
    if (!OpenSm(path, &file)) return false;
    // The hits come from the index the split made as it wrote the file; the
    // dispatch goes text by text as ever.
    for (size_t t = 0; t < std::size(kScanTexts); ++t) DispatchHits(file, t);
    return true;
}

// Visits the hits of one scan text in file order. True means no more hits or a requested stop;
// false means an output failed, which ends this text for this file.
bool CExtractConfig::DispatchHits(const CByteSource& file, size_t text) {
    uint64_t start = 0;
    for (;;) {
        uint64_t hit = 0;
        if (!file.Search(kScanTexts[text], start, file.Size(), &hit) || com_IsStopRequested()) return true;
        uint64_t consumed = 4;
        if (!TableExtract(file, hit, &consumed)) return false;
        // TableExtract sets consumed to 4 in every case, so after a hit at 100 the search resumes
        // at 104, inside the table, not behind it.
        start = hit + consumed;
    }
}

bool CExtractConfig::TableExtract(const CByteSource& file, uint64_t at, uint64_t* consumed) {
    *consumed = 4;
    // The row is told by the first 12 bytes; the table is read only for a row still to be written.
    char head[kEyecatcherCompareLength];
    // Near the end of the file fewer than 12 bytes are read. FindConfRow gets that count as its
    // limit, so it never looks at the unset rest of head.
    const uint64_t present = file.Read(at, sizeof(head), head);
    const int found = FindConfRow(ConfTable, head, present);
    // A scan text also hits tables that are no row: "rcft" finds "rcft_allorgt", for instance.
    // That is no failure, and the search goes on.
    if (found < 0) return true;
    const size_t row = static_cast<size_t>(found);
    if (m_doneFlags[row] != 0) return true;
    const bool ok = RunOutput(ConfTable[row], (*kConfOutputs[row])[LayoutFor(row)], file, at);
    // A failed row stays open for a hit in a later file. Among the walkers only
    // WalkEnvironmentMonitor can return false; the others return true even when a file was not
    // written, so their rows count as done after the first hit. A layout that writes nothing is
    // marked done too.
    if (ok) m_doneFlags[row] = 1;
    return ok;
}

bool CExtractConfig::GetRcftAllorgt() { return LoadRcftAllorgt(ClassInfo().allorgtWords); }

bool CExtractConfig::LoadRcftAllorgt(size_t words) {
    CSmDumpFile file;
    if (!OpenSmFile(kAllorgtFileName, &file)) return false;
    // The words choose the copies of every output: what they were read from
    // is read by each of them.
    struct KeepReach {
        CReadReach& reach;
        ~KeepReach() { reach.KeepForEveryOutput(); }
    } keep{m_reach};
    uint64_t hit = 0;
    if (!file.Search(kAllorgtEyecatcher, 0, file.Size(), &hit)) {
        file.NoteReach(file.Size());  // not found up to the end: every word is taken as zero
        return true;
    }
    m_notes.SetAllorgt(hit + kTableImageDataOffset);
    bool cutOff = false;
    for (size_t i = 0; i < words && i < m_rcftAllorgt.size(); ++i) {
        uint32_t value = 0;
        if (!file.GetLongAt(hit + kTableImageDataOffset + 4 * i, &value)) {
            cutOff = true;  // words past the end of the file stay zero
            break;
        }
        m_rcftAllorgt[i] = value;
    }
    if (cutOff) {
        com_OutputTrace(
            "!!! Warning !!! The table reaches past the end of the dump file; the missing part is taken as zero."
            "(table=%s,file=%s)",
            kAllorgtEyecatcher, file.Path().c_str());
    }
    return true;
}

bool CExtractConfig::ExtractBrowsDump() {
    CSmDumpFile file;
    if (!OpenSmFile(kBrowsDumpFileName, &file)) return false;
    ExtractBrowsDumpDetail_1(file);
    ExtractBrowsDumpDetail_2(file);
    ExtractBrowsDumpDetail_3(file);
    return true;
}

// Image 4 is not in the file of images 1 to 3. The class row names it: dkcsm01.dmp for TERN5 and
// Veskar4C_4U, dkcsm09.dmp for the other classes.
bool CExtractConfig::ExtractBrowsDump_Ex() {
    CSmDumpFile file;
    if (!OpenSmFile(ClassInfo().image4File, &file)) return false;
    ExtractBrowsDumpDetail_4(file);
    return true;
}

// Every family cuts the images the same way; only the model's offsets and
// files differ, and those are data (OffsetTableLayout.h).
bool CExtractConfig::ExtractBrowsDumpDetail_1(const CByteSource& file) { return CutConfigDumpImage(1, file); }
bool CExtractConfig::ExtractBrowsDumpDetail_2(const CByteSource& file) { return CutConfigDumpImage(2, file); }
bool CExtractConfig::ExtractBrowsDumpDetail_3(const CByteSource& file) { return CutConfigDumpImage(3, file); }
bool CExtractConfig::ExtractBrowsDumpDetail_4(const CByteSource& file) { return CutConfigDumpImage(4, file); }

bool CExtractConfig::CutConfigDumpImage(unsigned image, const CByteSource& file) {
    const DkcModelInfo* model = FindDkcModel(m_model);
    if (model == nullptr || !model->configDumpImages) return true;
    m_reach.BeginOutput();
    cnfdmp::CutOffsetImage(
        image, model->layout, file, m_rcftAllorgt,
        [this](const char* fileName, const CByteSource& bytes, uint64_t offset, uint64_t length) {
            return Output_common_struct(bytes, offset, length, fileName);
        },
        &m_notes);
    m_notes.EndContext();
    return true;
}
