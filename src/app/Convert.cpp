#include "Convert.h"

#include <cstring>
#include <string>

#include "../common/ConversionReport.h"
#include "../common/EyecatchScan.h"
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

bool RunPasses(COptionManager* options, ExtLibraryInfo* libs, int* returnCode, ConversionPass* pass);

// The archive name as the archiver resolves it: a relative name lies below the
// output directory.
std::string ArchivePath(const COptionManager* options) {
    const std::string name = options->GetCompressFileName();
    if (!name.empty() && name[0] == KELVO_SEP[0]) return name;
    return std::string(options->GetOutputDirectory()) + KELVO_SEP + name;
}

// The output subdirectory ("dump" or "config") in which the input dump lies
// (its directory as named, also through ".." or a linked directory), or null.
const char* OutputDirectoryHolding(const COptionManager* options) {
    const std::string dump = options->GetCGIDumpFileName();
    const size_t sep = dump.rfind(KELVO_SEP[0]);
    const std::string parent = sep == std::string::npos ? "." : dump.substr(0, sep + 1);
    const std::string tree = std::string(options->GetOutputDirectory()) + KELVO_SEP "dkc200" KELVO_SEP;
    for (const char* sub : {"dump", "config"})
        if (com_IsSameFile(parent.c_str(), (tree + sub).c_str())) return sub;
    return nullptr;
}

// Whether the input lies below <out>/dkc200 once every link is resolved, or is
// (same device and inode) a file already there: creating or truncating the
// outputs would destroy it.
bool InputInOutputTree(const COptionManager* options) {
    const char* dump = options->GetCGIDumpFileName();
    const std::string real = com_AbsolutePath(dump);
    const std::string tree = std::string(options->GetOutputDirectory()) + KELVO_SEP "dkc200";
    // dkc200 resolved itself (a link there is refused later anyway), and as a name in the resolved output directory.
    const std::string roots[] = {com_AbsolutePath(tree.c_str()),
                                 com_AbsolutePath(options->GetOutputDirectory()) + KELVO_SEP "dkc200"};
    for (const std::string& root : roots) {
        const std::string below = root + KELVO_SEP;
        if (!real.empty() && below.size() > 1 && real.compare(0, below.size(), below) == 0) return true;
    }
    PlatformFileId input;
    return plat_FileIdentity(dump, &input.device, &input.file) &&
           com_OutputTreeHolds(options->GetOutputDirectory(), input);
}

// Refuses, before anything is read or written, options that would make the
// conversion destroy its own input or log, or cut a path short. Each refusal is
// an illegal option with one log line naming the paths.
bool CheckOutputNames(const COptionManager* options) {
    const char* dump = options->GetCGIDumpFileName();
    const char* log = options->GetTraceOutFileName();
    const bool trace = options->GetTraceOutMode();
    if (trace && com_IsSameFile(log, dump)) {
        // Not a single line may go to that log: its first line would truncate the dump.
        com_SetOutputTraceMode(false);
        com_Fail(RC_ILLEGAL_OPTION, "!!! Error !!! The execution log file is the system dump file.(log=%s,file=%s)",
                 log, dump);
        return false;
    }
    if (const char* sub = OutputDirectoryHolding(options)) {
        // The split would truncate the dump while reading it, if it bears an output's name.
        com_Fail(RC_ILLEGAL_OPTION,
                 "!!! Error !!! The system dump file is in the output directory.(file=%s,dir=%s" KELVO_SEP
                 "dkc200" KELVO_SEP "%s)",
                 dump, options->GetOutputDirectory(), sub);
        return false;
    }
    if (InputInOutputTree(options)) {
        com_Fail(RC_ILLEGAL_OPTION,
                 "!!! Error !!! The system dump file is in the output directory.(file=%s,dir=%s" KELVO_SEP "dkc200)",
                 dump, options->GetOutputDirectory());
        return false;
    }
    if (std::strlen(options->GetOutputDirectory()) + 1 + KELVO_RELATIVE_PATH_MAX >= KELVO_PATH_MAX) {
        com_Fail(RC_ILLEGAL_OPTION, "!!! Error !!! The output directory name is too long.(dir=%s)",
                 options->GetOutputDirectory());
        return false;
    }
    if (!options->GetCompressMode()) return true;
    const std::string archive = ArchivePath(options);
    if (com_IsSameFile(archive.c_str(), dump)) {
        com_Fail(RC_ILLEGAL_OPTION, "!!! Error !!! The archive file is the system dump file.(archive=%s,file=%s)",
                 archive.c_str(), dump);
        return false;
    }
    if (trace && com_IsSameFile(archive.c_str(), log)) {
        com_Fail(RC_ILLEGAL_OPTION, "!!! Error !!! The archive file is the execution log file.(archive=%s,log=%s)",
                 archive.c_str(), log);
        return false;
    }
    return true;
}

// An archive or log name the conversion must refuse before anything is read
// or written: missing, or lying inside the tree the conversion writes. Each
// refusal is an illegal option with one log line (none for the log itself).
bool CheckNamedFiles(const COptionManager* options) {
    const bool trace = options->GetTraceOutMode();
    const char* log = options->GetTraceOutFileName();
    const char* out = options->GetOutputDirectory();
    if (trace && log[0] == '\0') {
        com_SetOutputTraceMode(false);
        com_Fail(RC_ILLEGAL_OPTION, "!!! Error !!! The execution log file is not named.");
        return false;
    }
    if (trace && IsBelowOutputTree(out, log)) {
        // Not a single line may go there: it would land among the outputs.
        com_SetOutputTraceMode(false);
        com_Fail(RC_ILLEGAL_OPTION, "!!! Error !!! The execution log file is in the output directory.(log=%s,dir=%s)",
                 log, out);
        return false;
    }
    if (!options->GetCompressMode()) return true;
    if (options->GetCompressFileName()[0] == '\0') {
        com_Fail(RC_ILLEGAL_OPTION, "!!! Error !!! The archive file is not named.");
        return false;
    }
    const std::string archive = ArchivePath(options);
    if (IsBelowOutputTree(out, archive.c_str())) {
        com_Fail(RC_ILLEGAL_OPTION, "!!! Error !!! The archive file is in the output directory.(archive=%s,dir=%s)",
                 archive.c_str(), out);
        return false;
    }
    return true;
}

}  // namespace

std::string AbsoluteName(const char* path) {
    if (path == nullptr || path[0] == '\0') return std::string();
    std::string name = path;
    std::string rest;
    while (!name.empty()) {
        const std::string absolute = com_AbsolutePath(name.c_str());
        if (!absolute.empty()) return absolute + rest;
        const size_t sep = name.find_last_of(KELVO_SEP[0]);
        if (sep == std::string::npos) {
            const std::string here = com_AbsolutePath(".");
            return here.empty() ? std::string() : here + KELVO_SEP + name + rest;
        }
        if (sep == 0) return name + rest;
        const std::string part = name.substr(sep + 1);
        // "." and ".." mean nothing below a directory that is not there.
        if (part == "." || part == "..") return std::string();
        rest = name.substr(sep) + rest;
        name.erase(sep);
    }
    return std::string();
}

bool IsBelowOutputTree(const char* outputDirectory, const char* path) {
    if (outputDirectory == nullptr || path == nullptr || path[0] == '\0') return false;
    const std::string tree = AbsoluteName((std::string(outputDirectory) + KELVO_SEP + "dkc200").c_str());
    const std::string candidate = AbsoluteName(path);
    return !tree.empty() && candidate.size() > tree.size() && candidate.compare(0, tree.size(), tree) == 0 &&
           candidate[tree.size()] == KELVO_SEP[0];
}

bool RunConversion(COptionManager* options, ExtLibraryInfo* libs, int* returnCode, ConversionPass* lastPass) {
    OutputRecordScope record(options->GetOutputDirectory());
    ConversionPass pass = ConversionPass::None;
    const bool ok = RunPasses(options, libs, returnCode, &pass);
    if (lastPass != nullptr) *lastPass = pass;
    if (!ok && com_IsStopRequested()) com_OutputTrace("!!! Error !!! The conversion was interrupted.");
    return ok;
}

namespace {
bool RunPasses(COptionManager* options, ExtLibraryInfo* libs, int* returnCode, ConversionPass* pass) {
    // A missing archiver is known before anything is read or written; the
    // process-wide return code is left alone.
    if (options->GetCompressMode() && !libs->tar->IsLibraryLoad()) {
        *returnCode = RC_TAR_LOAD;
        return false;
    }

    com_SetOutputTraceMode(options->GetTraceOutMode());
    if (options->GetTraceOutMode()) com_SetOutputTraceFileName(options->GetTraceOutFileName());
    if (!CheckNamedFiles(options) || !CheckOutputNames(options)) {
        *returnCode = com_GetRetrunCode();
        return false;
    }

    int model = 0;
    *pass = ConversionPass::Split;
    // The SM dumps are searched as the split writes them, when a configuration pass will read them.
    const std::vector<const char*>& searched = CExtractConfig::SearchedTexts();
    CSmScanIndex scanIndex(searched.data(), searched.size());
    const bool configPass = options->GetConfigFileExtractMode() && options->IsConvertDumpSM(0xFFFFFFFFu);
    {
        std::unique_ptr<CExtractDump> split = CExtractDump::Create(options, libs->zlib.get(), libs->lz4.get());
        split->LendScanIndex(configPass ? &scanIndex : nullptr);
        const bool ok = split->Exec();
        model = split->GetDkcModel();
        if (!ok) {
            *returnCode = com_GetRetrunCode();
            return false;
        }
    }

    com_RunPassHook(2);
    if (options->GetConfigFileExtractMode()) {
        *pass = ConversionPass::Config;
        std::unique_ptr<CExtractConfig> extractor = CExtractConfig::Create(options, model);
        if (extractor) extractor->LendScanIndex(&scanIndex);
        if (extractor && !extractor->Exec()) {
            *returnCode = com_GetRetrunCode();
            return false;
        }
    }

    com_RunPassHook(3);
    if (options->GetCompressMode()) {
        *pass = ConversionPass::Pack;
        std::unique_ptr<CCompressDump> packer = CCompressDump::Create(options, libs->tar.get());
        if (!packer->Exec()) {
            *returnCode = com_GetRetrunCode();
            return false;
        }
    }
    return true;
}
}  // namespace
