#include "ExtractConfig.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "../common/ConversionOptions.h"
#include "../common/ConversionReport.h"
#include "../common/EyecatchScan.h"
#include "../common/SmDumpFile.h"
#include "../common/ModelTable.h"
#include "../dump/WriteDump.h"
#include "ExtractConfigQB320.h"
#include "AssembledTables.h"
#include "ConfOutputs.h"
#include "ExtractConfigQB320_HMEM.h"
#include "ExtractConfigQB320_MMEM.h"
#include "ExtractConfigQB320_SMEM.h"
#include "ExtractConfigTERN5.h"
#include "ExtractConfigVeskar4C4U.h"
#include "OffsetImage.h"
#include "OutputImage.h"
#include "SourceNotes.h"

namespace {

constexpr const char* kAllorgtEyecatcher = "rcft_allorgt";
constexpr const char* kAllorgtFileName = "dkcsm00.dmp";
constexpr const char* kBrowsDumpFileName = "dkcsm05.dmp";
constexpr const char* kMadeFromSystemDumpName = "_MadeFromSystemDump";
constexpr const char* kConfigRelativeDirectory = "dkc200" KELVO_SEP "config";

// dir + separator + name into a path buffer; false (logged) when it does not fit.
bool JoinPath(char (&out)[KELVO_PATH_MAX], const char* dir, const char* name) {
    const int n = std::snprintf(out, sizeof(out), "%s" KELVO_SEP "%s", dir, name);
    if (n >= 0 && static_cast<size_t>(n) < sizeof(out)) return true;
    com_OutputTrace("!!! Error !!! The path is too long.(dir=%s,file=%s)", dir, name);
    out[0] = '\0';
    return false;
}

// An SM dump file this conversion wrote that cannot be opened or read loses
// its tables: that is recorded for the front end (the pass itself goes on,
// as ever).
bool OpenSmDump(const char* path, CSmDumpFile* file, CSmScanIndex* indexes) {
    if (file->Open(path, indexes)) return true;
    if (com_IsConversionInput(path)) {
        const FailureSubject failure = com_GetLastFailure();
        std::string reason = failure.path == path ? failure.reason : std::string();
        if (reason.empty()) {
            reason = com_GetErrorMessage(static_cast<unsigned long>(com_GetRetrunCode()));
            while (!reason.empty() && (reason.back() == '\n' || reason.back() == '.')) reason.pop_back();
        }
        com_NoteOutputUnread(path, reason.c_str());
    }
    return false;
}

}  // namespace

const std::vector<const char*>& CExtractConfig::SearchedTexts() {
    static const std::vector<const char*> texts = [] {
        std::vector<const char*> t(std::begin(kScanTexts), std::end(kScanTexts));
        t.push_back(kAllorgtEyecatcher);
        // Second copies are searched under the row's eyecatcher or the record's
        // own, for the rows a scan text reaches.
        for (size_t r = 0; r < kConfTableRows; ++r) {
            const char* eye = kConfTable[r].eyecatcher;
            if (std::none_of(std::begin(kScanTexts), std::end(kScanTexts),
                             [eye](const char* text) { return std::strncmp(eye, text, std::strlen(text)) == 0; }))
                continue;
            t.push_back(eye);
            for (size_t c = 0; c < kLayoutColumnCount; ++c) {
                const char* second = (*kConfOutputs[r])[static_cast<LayoutColumn>(c)].secondEyecatcher;
                if (second != nullptr) t.push_back(second);
            }
        }
        t.insert(t.end(), std::begin(cnfdmp::kImageEyecatcher), std::end(cnfdmp::kImageEyecatcher));
        for (const RactstSourceInfo& src : kRactstSources) {
            t.push_back(src.eyecatcher);
            if (src.innerEyecatcher != nullptr) t.push_back(src.innerEyecatcher);
        }
        t.push_back(kVfsppdirEyecatcher);
        t.push_back(kCvdevinfEyecatcher);
        return t;
    }();
    return texts;
}

namespace {

using EC = ExtractorClass;
// The row sets of the classes that write some outputs in a layout of their own.
constexpr RowSet kQB320_MMEMRows = {kRow_rcft_fxhdvt,          kRow_rcft_hsemut,   kRow_rcft_chapinft,
                                    kRow_rcft_iscsi_i_targett, kRow_rcft_iscsinft, kRow_rcft_alliscwwnt,
                                    kRow_rcft_lmcpt,           kRow_rcft_phrest,   kRow_rcft_eqrest,
                                    kRow_rcft_eqhdvt,          kRow_rcft_abrest,   kRow_rcft_abhdvt};
constexpr RowSet kQB320_SMEMRows = {
    kRow_rcft_fxhdvt,     kRow_rcft_hsemut, kRow_rcft_chapinft, kRow_rcft_iscsi_i_targett, kRow_rcft_iscsinft,
    kRow_rcft_alliscwwnt, kRow_rcft_lmcpt,  kRow_rcft_fxpdvt,   kRow_rcft_ptypbkvldt,      kRow_rcft_phrest,
    kRow_rcft_eqrest,     kRow_rcft_abrest, kRow_rcft_abhdvt,   kRow_erwt_dkustndt};

// The file of configuration dump image 4.
constexpr const char* kImage4File = "dkcsm09.dmp";
constexpr const char* kImage4FileTERN5 = "dkcsm01.dmp";  // also Veskar4C

// The C++ classes in ExtractorClass order, for the check of the parent column.
using ClassTypes = std::tuple<CExtractConfig, CExtractConfigQB320, CExtractConfigQB320_HMEM, CExtractConfigQB320_MMEM,
                              CExtractConfigQB320_SMEM, CExtractConfigTERN5, CExtractConfigVeskar4C_4U>;
static_assert(std::tuple_size_v<ClassTypes> == kExtractorClassCount, "one C++ class per extractor class");

}  // namespace

// A family class (the root, QB320, TERN5, Veskar4C_4U) writes every row in
// its own layout; the classes below it only the rows they list.
// clang-format off
constexpr ExtractorClassInfo CExtractConfig::kClasses[kExtractorClassCount] = {
    // parent         layout             own rows          words               image 4           create
    {EC::QB310,       kLayoutQB310_1,    RowSet::All(),    128,                kImage4File,      &CExtractConfig::CreateQB310},
    {EC::QB310,       kLayoutQB320,      RowSet::All(),    kRcftAllorgtWords,  kImage4File,      nullptr},
    {EC::QB320,       kLayoutQB320,      {},               kRcftAllorgtWords,  kImage4File,      &CExtractConfigQB320_HMEM::Create},
    {EC::QB320,       kLayoutQB320_MMEM, kQB320_MMEMRows,  kRcftAllorgtWords,  kImage4File,      &CExtractConfigQB320_MMEM::Create},
    {EC::QB320_MMEM,  kLayoutQB320_SMEM, kQB320_SMEMRows,  kRcftAllorgtWords,  kImage4File,      &CExtractConfigQB320_SMEM::Create},
    {EC::QB310,       kLayoutTERN5,      RowSet::All(),    kRcftAllorgtWords,  kImage4FileTERN5, &CExtractConfigTERN5::Create},
    {EC::TERN5,       kLayoutVeskar4C,   RowSet::All(),    kRcftAllorgtWords,  kImage4FileTERN5, &CExtractConfigVeskar4C_4U::Create},
};
// clang-format on

namespace {

constexpr const ExtractorClassInfo& Row(ExtractorClass c) { return CExtractConfig::kClasses[static_cast<size_t>(c)]; }

template <size_t I>
using ClassType = std::tuple_element_t<I, ClassTypes>;

// True when class A is a proper ancestor of class C in the C++ inheritance.
template <size_t C, size_t A>
constexpr bool kIsAncestor = C != A&& std::is_base_of_v<ClassType<A>, ClassType<C>>;

// The parent column of class C names its nearest ancestor (itself for a class
// that has none).
template <size_t C, size_t... A>
constexpr bool ParentIsNearestAncestor(std::index_sequence<A...>) {
    constexpr size_t p = static_cast<size_t>(Row(static_cast<ExtractorClass>(C)).parent);
    if constexpr (p == C) {
        return !(kIsAncestor<C, A> || ...);
    } else {
        return kIsAncestor<C, p> && ((!kIsAncestor<C, A> || A == p || kIsAncestor<p, A>)&&...);
    }
}
template <size_t... C>
constexpr bool EveryParentIsTheBaseClass(std::index_sequence<C...> all) {
    return (ParentIsNearestAncestor<C>(all) && ...);
}
static_assert(EveryParentIsTheBaseClass(std::make_index_sequence<kExtractorClassCount>()),
              "the parent column of CExtractConfig::kClasses contradicts the class inheritance");

// Every model's class reaches a class that writes every row, so each row has a layout.
constexpr bool EveryModelHasEveryRow() {
    for (const DkcModelInfo& m : kDkcModels) {
        ExtractorClass c = m.extractor;
        while (Row(c).ownRows.bits != RowSet::All().bits) {
            if (Row(c).parent == c) return false;
            c = Row(c).parent;
        }
    }
    return true;
}
static_assert(EveryModelHasEveryRow(), "a class chain of CExtractConfig::kClasses leaves rows without a layout");

}  // namespace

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

std::unique_ptr<CExtractConfig> CExtractConfig::Create(const CConversionOptions* options, int model) {
    const DkcModelInfo* info = FindDkcModel(model);
    if (info == nullptr) return nullptr;
    return Row(info->extractor).create(options, model);
}

const ExtractorClassInfo& CExtractConfig::ClassInfo() const {
    return Row(FindDkcModel(m_model)->extractor);  // Create made this object only for a known model
}

LayoutColumn CExtractConfig::ModelLayout() const {
    return FindDkcModel(m_model)->layout;  // Create made this object only for a known model
}

LayoutColumn CExtractConfig::LayoutFor(size_t row) const {
    const ExtractorClass own = FindDkcModel(m_model)->extractor;
    ExtractorClass c = own;
    while (!Row(c).ownRows.Has(row) && Row(c).parent != c) c = Row(c).parent;
    return c == own ? ModelLayout() : Row(c).layout;
}

std::unique_ptr<CExtractConfig> CExtractConfig::CreateQB310(const CConversionOptions* options, int model) {
    return std::unique_ptr<CExtractConfig>(new CExtractConfig(options, model));
}

CExtractConfig::CExtractConfig(const CConversionOptions* options, int model)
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
    CConversionObserver* observer = com_GetConversionObserver();
    // Sources are noted only for an observer that asks: otherwise every note is one pointer test.
    if (observer != nullptr && observer->WantsConfigSources()) m_notes.reset(new CSourceNotes(observer));

    Output_common_struct(nullptr, 0, kMadeFromSystemDumpName);
    GetRcftAllorgt();

    std::vector<FileNameList> files;
    if (com_IsOutputRecordActive()) {
        // A conversion lists its held dump directory, never one swapped in at its name.
        std::vector<std::string> names;
        com_ListTreeDirectory("dkc200" KELVO_SEP "dump", "dkcsm*", &names);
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
    m_notes.reset();
    return true;
}

bool CExtractConfig::OpenSm(const char* path, CSmDumpFile* file) {
    // Without the split's index (a pass run on its own) the files are indexed here, once each.
    if (m_scanIndex == nullptr) {
        if (!m_ownIndex) m_ownIndex.reset(new CSmScanIndex(SearchedTexts().data(), SearchedTexts().size()));
        m_scanIndex = m_ownIndex.get();
    }
    return OpenSmDump(path, file, m_scanIndex);
}

bool CExtractConfig::OpenSmFile(const char* fileName, CSmDumpFile* file) {
    char path[KELVO_PATH_MAX];
    return JoinPath(path, m_dumpDirectory, fileName) && OpenSm(path, file);
}

bool CExtractConfig::FileExtract(const char* path) {
    CSmDumpFile file;
    if (!OpenSm(path, &file)) return false;
    // The hits come from the index the split made as it wrote the file; the
    // dispatch goes text by text as ever.
    for (size_t t = 0; t < std::size(kScanTexts); ++t) DispatchHits(file, t);
    return true;
}

bool CExtractConfig::DispatchHits(const CByteSource& file, size_t text) {
    uint64_t start = 0;
    for (;;) {
        uint64_t hit = 0;
        if (!file.Search(kScanTexts[text], start, file.Size(), &hit) || com_IsStopRequested()) return true;
        uint64_t consumed = 4;
        if (!TableExtract(file, hit, &consumed)) return false;
        start = hit + consumed;
    }
}

bool CExtractConfig::TableExtract(const CByteSource& file, uint64_t at, uint64_t* consumed) {
    *consumed = 4;
    // The row is told by the first 12 bytes; the table is read only for a row still to be written.
    char head[kEyecatcherCompareLength];
    const uint64_t present = file.Read(at, sizeof(head), head);
    const int found = FindConfRow(ConfTable, head, present);
    if (found < 0) return true;
    const size_t row = static_cast<size_t>(found);
    if (m_doneFlags[row] != 0) return true;
    const bool ok = RunOutput(ConfTable[row], (*kConfOutputs[row])[LayoutFor(row)], file, at);
    if (ok) m_doneFlags[row] = 1;
    return ok;
}

bool CExtractConfig::GetRcftAllorgt() { return LoadRcftAllorgt(ClassInfo().allorgtWords); }

bool CExtractConfig::LoadRcftAllorgt(size_t words) {
    CSmDumpFile file;
    if (!OpenSmFile(kAllorgtFileName, &file)) return false;
    uint64_t hit = 0;
    if (!file.Search(kAllorgtEyecatcher, 0, file.Size(), &hit)) return true;
    if (m_notes) m_notes->SetAllorgt(hit + kTableImageDataOffset);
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
    cnfdmp::CutOffsetImage(
        image, model->layout, file, m_rcftAllorgt,
        [this](const char* fileName, const CByteSource& bytes, uint64_t offset, uint64_t length) {
            return Output_common_struct(bytes, offset, length, fileName);
        },
        m_notes.get());
    if (m_notes) m_notes->EndContext();
    return true;
}

// ---- assembled tables ---------------------------------------------------------------------

void CExtractConfig::ReportSourceCutOff(const char* tableName, const char* dumpFileName) {
    com_OutputTrace(
        "!!! Warning !!! The table reaches past the end of the dump file; what lies past it is left out."
        "(table=%s,file=%s)",
        tableName, dumpFileName);
}

// The classes without a ractst record (QB310, TERN5) write nothing.
bool CExtractConfig::ExtractConfigIndividually_ractst() {
    const RactstLayout& layout = kRactstLayouts[ModelLayout()];
    if (!layout.built) return true;

    char path[KELVO_PATH_MAX];
    CSmDumpFile file;
    // The context ends with the assembly, however it ends.
    struct ContextEnd {
        CSourceNotes* notes;
        ~ContextEnd() {
            if (notes != nullptr) notes->EndContext();
        }
    } endContext{m_notes.get()};
    if (m_notes) m_notes->AssembledContext("ractst");
    const char* loaded = nullptr;
    bool hasCopyInfo = false;
    uint32_t copyInfo = 0;
    RactstCopies copies;
    // The sources in table order; each file is read once. A missing file or
    // eyecatcher ends the assembly with nothing written.
    for (const RactstSourceInfo& src : kRactstSources) {
        if (loaded == nullptr || std::strcmp(loaded, src.fileName) != 0) {
            if (!OpenSmFile(src.fileName, &file)) return true;
            loaded = src.fileName;
            if (src.source == kRactst_rcft_actmmt) hasCopyInfo = file.GetLongAt(kCopyInfoOffset, &copyInfo);
        }
        RactstCopy& copy = copies[src.source];
        if (!GetRactstSource(file, src.source, layout, &copy)) return true;
        if (copy.cutOff) ReportSourceCutOff(src.tableName, src.fileName);
        if (m_notes) m_notes->AddSource(src.tableName, src.fileName, copy.at);
    }

    std::vector<SourcePiece> pieces;
    const std::vector<char> image = Set_rcfo_ractstt(copies, layout, m_notes ? &pieces : nullptr);
    if (m_notes) {
        // The pieces name their sources by number; the notes by file.
        for (SourcePiece& p : pieces) {
            if (p.file >= 0) p.file = m_notes->FileIndex(kRactstSources[p.file].fileName);
            if (p.entryFile >= 0) p.entryFile = m_notes->FileIndex(kRactstSources[p.entryFile].fileName);
        }
        m_notes->SetPending(std::move(pieces));
    }
    if (!Output_common_struct(image.data(), image.size(), kRactstFileName)) return false;
    if (!hasCopyInfo) {
        // Zero bytes would claim a copy the dump never named.
        com_OutputTrace(
            "!!! Warning !!! The copy information lies past the end of the dump file; %s is not written."
            "(file=%s)",
            kCopyInfoFileName, kRactstSources[kRactst_rcft_actmmt].fileName);
        return true;
    }
    char bytes[4];
    com_SetLong(bytes, copyInfo);
    if (m_notes) {
        SourcePiece p;
        p.at = 0;
        p.length = p.present = sizeof(bytes);
        p.file = m_notes->FileIndex(kRactstSources[kRactst_rcft_actmmt].fileName);
        p.from = kCopyInfoOffset;
        m_notes->SetPending({p});
    }
    if (!Output_common_struct(bytes, sizeof(bytes), kCopyInfoFileName)) return false;
    // Hidden where the system knows the attribute; the result is not examined.
    if (JoinPath(path, m_configDirectory, kCopyInfoFileName)) plat_AddHiddenAttribute(path);
    return true;
}

bool CExtractConfig::ExtractConfigIndividually_aouvolcnct() {
    std::vector<char> table;
    Initialize_aouvolcnct(&table);
    const bool ok = SetAouVolDefined(&table) && Output_aouvolcnct(table);
    m_aouvolcnctPieces.clear();
    if (m_notes) m_notes->EndContext();
    return ok;
}

bool CExtractConfig::ReadDump_aouvolcnct(CSmDumpFile* sm00, CSmDumpFile* sm04) {
    return OpenSmFile(kVfsppdirFileName, sm00) && OpenSmFile(kCvdevinfFileName, sm04);
}

bool CExtractConfig::SetAouVolDefined(std::vector<char>* table) {
    CSmDumpFile sm00;
    CSmDumpFile sm04;
    if (!ReadDump_aouvolcnct(&sm00, &sm04)) return false;
    return SetStructure_aouvolcnct(sm00, sm04, table);
}

bool CExtractConfig::SetStructure_aouvolcnct(const CByteSource& sm00, const CByteSource& sm04,
                                             std::vector<char>* table) {
    const AouvolcnctLayout& layout = kAouvolcnctLayouts[ModelLayout()];
    if (!layout.built) return false;
    AouvolcnctCutOff cut;
    AouvolcnctTrace trace;
    if (!AssembleAouvolcnct(sm00, sm04, m_rcftAllorgt, layout, table, &cut, m_notes ? &trace : nullptr)) return false;
    if (m_notes) {
        m_notes->AssembledContext("aouvolcnct");
        m_notes->AddSource(kVfsppdirEyecatcher, kVfsppdirFileName, trace.vfsppdir);
        m_notes->AddSource(kCvdevinfEyecatcher, kCvdevinfFileName, trace.cvdevinf[0]);
        m_notes->AddSource(kCvdevinfEyecatcher, kCvdevinfFileName, trace.cvdevinf[1]);
        // The trace names dkcsm00.dmp 0 and dkcsm04.dmp 1; the notes by file.
        const int files[2] = {m_notes->FileIndex(kVfsppdirFileName), m_notes->FileIndex(kCvdevinfFileName)};
        for (SourcePiece& p : trace.pieces) {
            if (p.file >= 0) p.file = files[p.file];
            if (p.entryFile >= 0) p.entryFile = files[p.entryFile];
        }
        m_aouvolcnctPieces = std::move(trace.pieces);
    }
    if (cut.cvdevinf) ReportSourceCutOff(kCvdevinfEyecatcher, kCvdevinfFileName);
    if (cut.vfsppdir) ReportSourceCutOff(kVfsppdirEyecatcher, kVfsppdirFileName);
    return true;
}

bool CExtractConfig::Output_aouvolcnct(const std::vector<char>& table) {
    bool ok = false;
    for (uint32_t f = 0; f < kAouvolcnctFiles; ++f) {
        if (m_notes) {
            // Each file: its records unset, then the values the assembly set in it.
            const uint64_t start = uint64_t{f} * kAouvolcnctFileSize;
            std::vector<SourcePiece> pieces(1);
            pieces[0].kind = SourcePiece::Kind::Records;
            pieces[0].length = kAouvolcnctFileSize;
            pieces[0].value = start / kAouvolcnctRecordSize;
            for (const SourcePiece& p : m_aouvolcnctPieces) {
                if (p.at < start || p.at - start >= kAouvolcnctFileSize) continue;
                pieces.push_back(p);
                pieces.back().at -= start;
            }
            m_notes->SetPending(std::move(pieces));
        }
        char name[kFileNameMax];
        ok = FormatFileName(kAouvolcnctFileName, f, name, sizeof(name)) &&
             Output_common_struct(table.data() + f * kAouvolcnctFileSize, kAouvolcnctFileSize, name);
    }
    return ok;
}

// Which layouts assemble what is said by their records alone: a layout without
// one reads no file and writes nothing.
bool CExtractConfig::ExtractConfigIndividually() {
    ExtractConfigIndividually_ractst();
    if (kAouvolcnctLayouts[ModelLayout()].built) ExtractConfigIndividually_aouvolcnct();
    return true;
}

bool CExtractConfig::MakeFile(const char* outputDirectory, const char* relativePath, const char* data, uint64_t size) {
    static const char kNoData[1] = {0};
    const CMemorySource bytes(data != nullptr ? data : kNoData, data != nullptr ? size : 0);
    return MakeFile(outputDirectory, relativePath, bytes, 0, size);
}

bool CExtractConfig::MakeFile(const char* outputDirectory, const char* relativePath, const CByteSource& bytes,
                              uint64_t offset, uint64_t size) {
    std::unique_ptr<CWriteDump> writer = CWriteDump::Create();
    bool ok = writer->CreateDump(outputDirectory, relativePath);
    if (ok) ok = writer->WriteDump(bytes, offset, size);
    // Bytes still buffered reach the file only at close: losing them there is
    // a failed write, or a short envmon.dat would mark its row done.
    const bool closed = writer->CloseDump();
    return ok && closed;
}

bool CExtractConfig::Output_common_struct(const char* data, uint64_t size, const char* fileName) {
    static const char kNoData[1] = {0};
    const CMemorySource bytes(data != nullptr ? data : kNoData, data != nullptr ? size : 0);
    return WriteOutput(bytes, 0, size, fileName, data == nullptr && size == 0);
}

bool CExtractConfig::Output_common_struct(const CByteSource& bytes, uint64_t offset, uint64_t size,
                                          const char* fileName) {
    return WriteOutput(bytes, offset, size, fileName, false);
}

bool CExtractConfig::WriteOutput(const CByteSource& bytes, uint64_t offset, uint64_t size, const char* fileName,
                                 bool marker) {
    char relative[KELVO_PATH_MAX];
    if (!JoinPath(relative, kConfigRelativeDirectory, fileName)) return false;
    const bool ok = MakeFile(m_options->GetOutputDirectory(), relative, bytes, offset, size);
    if (m_notes) m_notes->Written(fileName, size, ok, marker);
    return ok;
}

bool CExtractConfig::WriteConfigFile(const char* fileName, COutputImage& image) {
    if (m_notes) m_notes->SetPending(image.TakePieces());
    return Output_common_struct(image.GetData(), image.GetSize(), fileName);
}

// ---- the walkers ---------------------------------------------------------------------

bool CExtractConfig::RunOutput(const ConfigTableInfo& row, const OutputLayout& layout, const CByteSource& file,
                               uint64_t at) {
    if (layout.walk == Walk::Nothing) return true;
    const CTableImage image = LocateCopies(row, layout, file, at);
    if (m_notes) {
        int index = -1;
        for (size_t r = 0; r < kConfTableRows; ++r)
            if (&ConfTable[r] == &row) index = static_cast<int>(r);
        m_notes->TableContext(row.tableName, row.eyecatcher, index, image);
    }
    bool ok = true;
    switch (layout.walk) {
        case Walk::WholeTable: ok = WalkWholeTable(row, layout, image); break;
        case Walk::FilePerBlock: ok = WalkFilePerBlock(row, layout, image); break;
        case Walk::BlocksInPlace: ok = WalkBlocksInPlace(row, layout, image); break;
        case Walk::EnvironmentMonitor: ok = WalkEnvironmentMonitor(row, layout, image); break;
        case Walk::BlockMerge: ok = WalkBlockMerge(row, layout, image); break;
        case Walk::PlacedBlocks: ok = WalkPlacedBlocks(row, layout, image); break;
        case Walk::Nothing: break;
    }
    if (m_notes) m_notes->EndContext();
    return ok;
}

CTableImage CExtractConfig::LocateCopies(const ConfigTableInfo& row, const OutputLayout& layout,
                                         const CByteSource& file, uint64_t at) const {
    CTableImage image(file, at);
    if (layout.copy == CopyRule::FirstCopy) return image;
    const char* eyecatcher = layout.secondEyecatcher != nullptr ? layout.secondEyecatcher : row.eyecatcher;
    if (layout.searchFrom == kBehindFirstCopy)
        image.SearchSecondCopy(eyecatcher);
    else
        image.SearchSecondCopy(eyecatcher, layout.searchFrom);
    return image;
}

bool CExtractConfig::WalkWholeTable(const ConfigTableInfo& row, const OutputLayout& layout, const CTableImage& image) {
    const CopyPick pick = image.Choose(m_rcftAllorgt, layout.pair);
    const uint64_t source = pick.offset;
    uint64_t length = layout.size;
    if (length == kSizeField) {
        // A table that lies within the file is written whatever its size; only a
        // size field that reaches past the file and above the bound is refused.
        const bool fits = kTableImageDataOffset + image.GetSize() <= image.GetRemaining();
        if (!fits && image.GetSize() > kMaxSizeFieldTable) {
            com_OutputTrace("!!! Warning !!! The table size is invalid; the table is skipped.(table=%s,size=0x%08X)",
                            row.tableName, image.GetSize());
            return true;
        }
        length = image.GetSize();
    }
    char fileName[kFileNameMax];
    if (!FormatFileName(layout.name, 0, fileName, sizeof(fileName))) return true;
    const uint64_t from = source + kTableImageDataOffset;
    if (image.HasSizeField() && from <= image.GetRemaining() && length <= image.GetRemaining() - from) {
        // The whole table lies in the file: written from it, through the file's buffer.
        if (m_notes) {
            SourcePiece p = m_notes->CopyPiece(0, image.GetSource(), image.GetAt() + from, length, length);
            p.copy = pick.why.Copy();
            p.choice = pick.why;
            m_notes->SetPending({p});
        }
        Output_common_struct(image.GetSource(), image.GetAt() + from, length, fileName);
        return true;
    }
    COutputImage out(length, row.tableName, fileName);
    out.NoteTo(m_notes.get());
    out.Decided(pick.why);
    if (!image.HasSizeField()) out.ReportCutOff();
    out.CopyFrom(0, image, source + kTableImageDataOffset, length);
    WriteConfigFile(fileName, out);
    return true;
}

bool CExtractConfig::WalkFilePerBlock(const ConfigTableInfo& row, const OutputLayout& layout,
                                      const CTableImage& image) {
    char fileName[kFileNameMax];
    if (layout.lead.name.prefix != nullptr && FormatFileName(layout.lead.name, 0, fileName, sizeof(fileName))) {
        COutputImage lead(layout.lead.size, row.tableName, fileName);
        lead.NoteTo(m_notes.get());
        lead.CopyFrom(0, image, kTableImageDataOffset, layout.lead.length);
        WriteConfigFile(fileName, lead);
    }
    for (uint32_t k = 0; k < layout.files; ++k) {
        if (!FormatFileName(layout.name, k, fileName, sizeof(fileName))) continue;
        COutputImage out(layout.size, row.tableName, fileName);
        out.NoteTo(m_notes.get());
        if (k < layout.blocks) {
            const CopyPick pick = image.Choose(m_rcftAllorgt, layout.side.Row(k));
            out.Decided(pick.why, k);
            const uint64_t data = pick.offset + kTableImageDataOffset;
            if (layout.blockNumberHead) out.PutLong(0, k);
            for (const BlockPiece& p : layout.pieces) {
                if (p.length != 0) out.CopyFrom(p.output, image, data + p.source + k * p.stride, p.length);
            }
            const BlockPiece& p0 = layout.record0;
            if (k == 0 && p0.length != 0) out.CopyFrom(p0.output, image, data + p0.source, p0.length);
        }
        WriteConfigFile(fileName, out);
    }
    return true;
}

bool CExtractConfig::WalkBlocksInPlace(const ConfigTableInfo& row, const OutputLayout& layout,
                                       const CTableImage& image) {
    char fileName[kFileNameMax];
    if (!FormatFileName(layout.name, 0, fileName, sizeof(fileName))) return true;
    COutputImage out(layout.size, row.tableName, fileName);
    out.NoteTo(m_notes.get());
    const SideMng basePair = layout.base == BaseCopy::Pair ? layout.pair : layout.side.Row(0);
    const CopyPick base = image.Choose(m_rcftAllorgt, basePair);
    out.Decided(base.why);
    out.CopyFrom(0, image, base.offset + kTableImageDataOffset, layout.size);
    out.Clear(0, layout.clearLength);
    for (uint32_t k = 0; k < layout.blocks; ++k) {
        const CopyPick pick = image.Choose(m_rcftAllorgt, layout.side.Row(k));
        out.Decided(pick.why, k);
        const uint64_t data = pick.offset + kTableImageDataOffset;
        for (const BlockPiece& p : layout.pieces) {
            if (p.length != 0) out.CopyFrom(p.output + k * p.stride, image, data + p.source + k * p.stride, p.length);
        }
    }
    const FixedPiece& f = layout.fixed;
    if (f.length != 0) {
        const CopyPick pick = image.Choose(m_rcftAllorgt, f.pair);
        out.Decided(pick.why);
        const uint64_t data = pick.offset + kTableImageDataOffset;
        out.CopyFrom(f.output, image, data + f.source, f.length);
    }
    WriteConfigFile(fileName, out);
    return true;
}

bool CExtractConfig::WalkEnvironmentMonitor(const ConfigTableInfo& row, const OutputLayout& layout,
                                            const CTableImage& image) {
    char fileName[kFileNameMax];
    if (!FormatFileName(layout.name, 0, fileName, sizeof(fileName))) return true;
    COutputImage out(kEnvmonHeadSize + layout.size, row.tableName, fileName);
    out.NoteTo(m_notes.get());
    out.CopyFrom(0, image, 0, kEnvmonHeadSize);
    out.CopyFrom(kEnvmonHeadSize, image, kEnvmonDataOffset, layout.size);
    const bool ok = WriteConfigFile(fileName, out);
    Output_common_struct(nullptr, 0, kEnvmonMarkerName);
    return ok;
}

bool CExtractConfig::WalkBlockMerge(const ConfigTableInfo& row, const OutputLayout& layout, const CTableImage& image) {
    char fileName[kFileNameMax];
    if (!FormatFileName(layout.name, 0, fileName, sizeof(fileName))) return true;
    // Sized by the map, not by the size field, which may say less than is written.
    COutputImage out(layout.merge.size, row.tableName, fileName);
    out.NoteTo(m_notes.get());
    MergeBlocks(layout.merge, m_rcftAllorgt, image, &out);
    WriteConfigFile(fileName, out);
    return true;
}

bool CExtractConfig::WalkPlacedBlocks(const ConfigTableInfo& row, const OutputLayout& layout,
                                      const CTableImage& image) {
    const BlockPlacement& placement = layout.placement;
    char names[kMaxPlacedFiles][kFileNameMax];
    std::vector<COutputImage> files;
    files.reserve(placement.fileCount);
    for (uint32_t f = 0; f < placement.fileCount && f < kMaxPlacedFiles; ++f) {
        if (!FormatFileName(layout.name, f, names[f], sizeof(names[f]))) return true;
        files.emplace_back(placement.fileSizes[f], row.tableName, names[f]);
        files.back().NoteTo(m_notes.get());
    }
    PlaceBlocks(placement, m_rcftAllorgt, image, files.data());
    // A failed write does not stop the following files.
    for (size_t f = 0; f < files.size(); ++f) WriteConfigFile(names[f], files[f]);
    return true;
}
