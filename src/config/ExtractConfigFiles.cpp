// What every step of the pass stands on: the paths, the SM dump files it
// opens (and the texts it searches them for), and the writing of every
// configuration file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/ByteSource.h"
#include "common/ConversionOptions.h"
#include "common/ConversionReport.h"
#include "common/EyecatchScan.h"
#include "common/SmDumpFile.h"
#include "common/TreeNames.h"
#include "common/WriteDump.h"
#include "config/AssembledTables.h"
#include "config/ConfOutputs.h"
#include "config/ExtractConfig.h"
#include "config/OffsetImage.h"
#include "config/OutputImage.h"

namespace {

// An SM dump file this conversion wrote that cannot be opened or read loses
// its tables: that is recorded for the front end (the pass itself goes on,
// as ever).
bool OpenSmDump(const char* path, CSmDumpFile* file, CSmScanIndex* indexes) {
    if (file->Open(path, indexes)) return true;
    if (com_IsConversionInput(path)) com_NoteOutputUnread(path, file->WhyNotOpen().c_str());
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

CExtractConfig::CExtractConfig(const CConversionOptions* options, int model)
    : m_model(model), m_options(options), m_doneFlags(new uint32_t[kConfTableRows]()), m_rcftAllorgt{} {
    const char* out = m_options->GetOutputDirectory();
    JoinPath(m_dumpDirectory, out, KELVO_TREE_DUMP);
    JoinPath(m_configDirectory, out, kConfigRelativeDirectory);
}

CExtractConfig::~CExtractConfig() = default;

bool CExtractConfig::JoinPath(char (&out)[KELVO_PATH_MAX], const char* dir, const char* name) {
    const int n = std::snprintf(out, sizeof(out), "%s" KELVO_SEP "%s", dir, name);
    if (n >= 0 && static_cast<size_t>(n) < sizeof(out)) return true;
    com_OutputTrace("!!! Error !!! The path is too long.(dir=%s,file=%s)", dir, name);
    out[0] = '\0';
    return false;
}

bool CExtractConfig::OpenSm(const char* path, CSmDumpFile* file) {
    // Without the split's index (a pass run on its own) the files are indexed here, once each.
    if (m_scanIndex == nullptr) {
        if (!m_ownIndex) m_ownIndex.reset(new CSmScanIndex(SearchedTexts().data(), SearchedTexts().size()));
        m_scanIndex = m_ownIndex.get();
    }
    if (!OpenSmDump(path, file, m_scanIndex)) return false;
    file->ReportReachTo(&m_reach);
    return true;
}

bool CExtractConfig::OpenSmFile(const char* fileName, CSmDumpFile* file) {
    char path[KELVO_PATH_MAX];
    return JoinPath(path, m_dumpDirectory, fileName) && OpenSm(path, file);
}

bool CExtractConfig::MakeFile(const char* outputDirectory, const char* relativePath, const char* data, uint64_t size) {
    static const char kNoData[1] = {0};
    const CMemorySource bytes(data != nullptr ? data : kNoData, data != nullptr ? size : 0);
    return MakeFile(outputDirectory, relativePath, bytes, 0, size);
}

bool CExtractConfig::MakeFile(const char* outputDirectory, const char* relativePath, const CByteSource& bytes,
                              uint64_t offset, uint64_t size) {
    std::unique_ptr<CWriteDump> writer = CWriteDump::Create(OutputKind::ConfigFile);
    if (m_options->GetOutputDigestMode()) writer->TakeDigest();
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
    // What it was cut from, for the record: a marker is cut from nothing.
    if (ok && !marker)
        for (const CReadReach::Reach& r : m_reach.Reaches())
            if (r.end != 0) com_NoteConfigSourceReach(relative, r.file.c_str(), r.end);
    m_notes.Written(fileName, size, ok, marker);
    return ok;
}

bool CExtractConfig::WriteConfigFile(const char* fileName, COutputImage& image) {
    m_notes.SetPending(image.TakePieces());
    return Output_common_struct(image.GetData(), image.GetSize(), fileName);
}
