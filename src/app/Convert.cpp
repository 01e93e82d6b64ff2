#include "Convert.h"

#include "../common/ConversionReport.h"
#include "../common/common.h"
#include "../config/ExtractConfig.h"
#include "../dump/ExtractDump.h"
#include "../extlib/CompressDump.h"
#include "../extlib/ExtLib.h"
#include "../extlib/ExtLib_tar.h"
#include "OptionManager.h"

namespace {
// The files written are recorded while the passes run (packing takes only
// those) and kept afterwards for the caller's report.
struct OutputRecordScope {
    explicit OutputRecordScope(const char* outputDirectory) { com_BeginOutputRecord(outputDirectory); }
    ~OutputRecordScope() { com_EndOutputRecord(); }
};

bool RunPasses(COptionManager* options, ExtLibraryInfo* libs, int* returnCode);
}  // namespace

bool RunConversion(COptionManager* options, ExtLibraryInfo* libs, int* returnCode) {
    OutputRecordScope record(options->GetOutputDirectory());
    return RunPasses(options, libs, returnCode);
}

namespace {
bool RunPasses(COptionManager* options, ExtLibraryInfo* libs, int* returnCode) {
    // A missing archiver is known before anything is read or written; the
    // process-wide return code is left alone.
    if (options->GetCompressMode() && !libs->tar->IsLibraryLoad()) {
        *returnCode = RC_TAR_LOAD;
        return false;
    }

    com_SetOutputTraceMode(options->GetTraceOutMode());
    if (options->GetTraceOutMode()) com_SetOutputTraceFileName(options->GetTraceOutFileName());

    int model = 0;
    {
        std::unique_ptr<CExtractDump> split = CExtractDump::Create(options, libs->zlib.get(), libs->lz4.get());
        const bool ok = split->Exec();
        model = split->GetDkcModel();
        if (!ok) {
            *returnCode = com_GetRetrunCode();
            return false;
        }
    }

    if (options->GetConfigFileExtractMode()) {
        std::unique_ptr<CExtractConfig> extractor = CExtractConfig::Create(options, model);
        if (extractor && !extractor->Exec()) {
            *returnCode = com_GetRetrunCode();
            return false;
        }
    }

    if (options->GetCompressMode()) {
        std::unique_ptr<CCompressDump> packer = CCompressDump::Create(options, libs->tar.get());
        if (!packer->Exec()) {
            *returnCode = com_GetRetrunCode();
            return false;
        }
    }
    return true;
}
}  // namespace
