#include "app/Convert.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ConversionOptions.h"
#include "common/ConversionReport.h"
#include "common/EyecatchScan.h"
#include "common/TreeNames.h"
#include "common/common.h"
#include "config/ExtractConfig.h"
#include "dump/ExtractDump.h"
#include "extlib/CompressDump.h"
#include "extlib/ExtLib.h"
#include "extlib/ExtLib_tar.h"

namespace {
// The files written are recorded while the passes run (packing takes only
// those) and handed back in the conversion's outcome.
struct OutputRecordScope {
    // RunPasses returns from many places; tying the end of the record to the destructor closes it
    // on all of them.
    explicit OutputRecordScope(const char* outputDirectory) { com_BeginOutputRecord(outputDirectory); }
    ~OutputRecordScope() { com_EndOutputRecord(); }
};

bool RunPasses(const CConversionOptions* options, ExtLibraryInfo* libs, int* returnCode, ConversionPass* pass,
               const COutputDirectoryLock* taken, std::unique_ptr<CReadDump>* checkedInput,
               const std::vector<CallerFile>& callerFiles);

// The archive name as the archiver resolves it: a relative name lies below the
// output directory.
std::string ArchivePath(const CConversionOptions* options) {
    const std::string name = options->GetCompressFileName();
    if (!name.empty() && name[0] == KELVO_SEP[0]) return name;
    return std::string(options->GetOutputDirectory()) + KELVO_SEP + name;
}

// The output subdirectory ("dump" or "config") in which the input dump lies
// (its directory as named, also through ".." or a linked directory), or null.
const char* OutputDirectoryHolding(const CConversionOptions* options) {
    const std::string dump = options->GetCGIDumpFileName();
    const size_t sep = dump.rfind(KELVO_SEP[0]);
    const std::string parent = sep == std::string::npos ? "." : dump.substr(0, sep + 1);
    const std::string tree = std::string(options->GetOutputDirectory()) + KELVO_SEP KELVO_TREE_ROOT KELVO_SEP;
    for (const char* sub : {"dump", "config"})
        if (com_IsSameFile(parent.c_str(), (tree + sub).c_str())) return sub;
    return nullptr;
}

// Whether the input lies below <out>/dkc200 once every link is resolved, or is
// (same device and inode) a file already there: creating or truncating the
// outputs would destroy it.
bool InputInOutputTree(const CConversionOptions* options) {
    const char* dump = options->GetCGIDumpFileName();
    const std::string real = com_AbsolutePath(dump);
    const std::string tree = std::string(options->GetOutputDirectory()) + KELVO_SEP KELVO_TREE_ROOT;
    // dkc200 resolved itself (a link there is refused later anyway), and as a name in the resolved output directory.
    const std::string roots[] = {com_AbsolutePath(tree.c_str()),
                                 com_AbsolutePath(options->GetOutputDirectory()) + KELVO_SEP KELVO_TREE_ROOT};
    for (const std::string& root : roots) {
        const std::string below = root + KELVO_SEP;
        if (!real.empty() && below.size() > 1 && real.compare(0, below.size(), below) == 0) return true;
    }
    PlatformFileId input;
    return plat_FileIdentity(dump, &input.device, &input.file) &&
           com_OutputTreeHolds(options->GetOutputDirectory(), input);
}

// "format" filled in, for an error line of the log.
__attribute__((format(printf, 1, 2))) std::string Line(const char* format, ...) {
    // Text too long for the buffer is cut by vsnprintf, which still ends it with a null.
    char line[3 * KELVO_PATH_MAX + 128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    return line;
}

// Equal spellings match even when neither file exists yet; com_IsSameFile then finds one file
// under two different names.
bool SameName(const std::string& a, const std::string& b) { return a == b || com_IsSameFile(a.c_str(), b.c_str()); }

// Why a name of the output tree cannot be another file's, in words.
std::string InTreeReason(const char* outputDirectory, const std::string& path) {
    const std::string out = AbsoluteName(outputDirectory);
    const std::string tree = out + KELVO_SEP + KELVO_TREE_ROOT;
    const std::string name = AbsoluteName(path.c_str());
    if (name == out) return "is the output directory";
    if (name == tree || name == out + KELVO_SEP KELVO_TREE_DUMP || name == out + KELVO_SEP KELVO_TREE_CONFIG)
        return "is the directory " + name + " of the output tree";
    return "lies below " + tree + ", where the conversion writes its outputs";
}
}  // namespace

std::string OutputDirectoryTooLong(const std::string& directory) {
    const size_t longest = KELVO_PATH_MAX - 1 - 1 - KELVO_RELATIVE_PATH_MAX;
    if (directory.size() <= longest) return std::string();
    return "the name is too long for the output tree (" + std::to_string(directory.size()) + " characters; at most " +
           std::to_string(longest) + ")";
}

bool FindNameRefusal(const CConversionOptions& conversion, const std::vector<CallerFile>& callerFiles, NameRefusal* r) {
    const CConversionOptions* options = &conversion;
    using File = NameRefusal::File;
    const std::string dump = options->GetCGIDumpFileName();
    const char* out = options->GetOutputDirectory();
    const bool trace = options->GetTraceOutMode();
    const std::string log = options->GetTraceOutFileName();
    const bool pack = options->GetCompressMode();
    const std::string archive = pack ? ArchivePath(options) : std::string();
    const auto refuse = [r, trace, &log](File file, const std::string& path, std::string reason, std::string logLine,
                                         size_t callerFile = 0) {
        r->file = file;
        r->callerFile = callerFile;
        r->path = path;
        r->reason = std::move(reason);
        r->logLine = std::move(logLine);
        // Not a single line may go to a log that is the file refused: the
        // refusal would write into it.
        r->logOff = trace && (file == File::Log || SameName(path, log));
        return true;
    };

    if (trace && log.empty())
        return refuse(File::Log, log, "the execution log file is not named",
                      "!!! Error !!! The execution log file is not named.");
    // A log in the tree would land among the outputs (or take a directory's name).
    if (trace && IsInOutputTree(out, log.c_str()))
        return refuse(
            File::Log, log, InTreeReason(out, log),
            Line("!!! Error !!! The execution log file is in the output directory.(log=%s,dir=%s)", log.c_str(), out));
    if (pack && options->GetCompressFileName()[0] == '\0')
        return refuse(File::Archive, "", "the archive file is not named",
                      "!!! Error !!! The archive file is not named.");
    if (pack && IsInOutputTree(out, archive.c_str()))
        return refuse(File::Archive, archive, InTreeReason(out, archive),
                      Line("!!! Error !!! The archive file is in the output directory.(archive=%s,dir=%s)",
                           archive.c_str(), out));
    for (size_t i = 0; i < callerFiles.size(); ++i) {
        const CallerFile& file = callerFiles[i];
        if (!file.path.empty() && IsInOutputTree(out, file.path.c_str()))
            return refuse(File::Caller, file.path, InTreeReason(out, file.path),
                          Line("!!! Error !!! The %s file is in the output directory.(%s=%s,dir=%s)", file.kind,
                               file.kind, file.path.c_str(), out),
                          i);
    }
    // Its first line would truncate the dump.
    if (trace && com_IsSameFile(log.c_str(), dump.c_str()))
        return refuse(File::Log, log, "is the system dump file",
                      Line("!!! Error !!! The execution log file is the system dump file.(log=%s,file=%s)", log.c_str(),
                           dump.c_str()));
    // The split would truncate the dump while reading it, if it bears an output's name.
    const std::string tree = AbsoluteName(out) + KELVO_SEP + KELVO_TREE_ROOT;
    if (const char* sub = OutputDirectoryHolding(options))
        return refuse(File::Input, dump, "lies below " + tree + ", where the conversion writes its outputs",
                      Line("!!! Error !!! The system dump file is in the output directory.(file=%s,dir=%s" KELVO_SEP
                               KELVO_TREE_ROOT KELVO_SEP "%s)",
                           dump.c_str(), out, sub));
    if (InputInOutputTree(options))
        return refuse(File::Input, dump, "lies below " + tree + ", where the conversion writes its outputs",
                      Line("!!! Error !!! The system dump file is in the output directory.(file=%s,dir=%s" KELVO_SEP
                               KELVO_TREE_ROOT ")",
                           dump.c_str(), out));
    const std::string tooLong = OutputDirectoryTooLong(out);
    if (!tooLong.empty())
        return refuse(File::OutputDirectory, out, tooLong,
                      Line("!!! Error !!! The output directory name is too long.(dir=%s)", out));
    if (pack && com_IsSameFile(archive.c_str(), dump.c_str()))
        return refuse(File::Archive, archive, "is the system dump file",
                      Line("!!! Error !!! The archive file is the system dump file.(archive=%s,file=%s)",
                           archive.c_str(), dump.c_str()));
    if (pack && trace && SameName(archive, log))
        return refuse(File::Archive, archive, "is also the execution log file",
                      Line("!!! Error !!! The archive file is the execution log file.(archive=%s,log=%s)",
                           archive.c_str(), log.c_str()));
    for (size_t i = 0; i < callerFiles.size(); ++i) {
        const CallerFile& file = callerFiles[i];
        if (file.path.empty()) continue;
        const std::string line = Line("!!! Error !!! The %s file is another file of the conversion.(%s=%s)", file.kind,
                                      file.kind, file.path.c_str());
        if (com_IsSameFile(file.path.c_str(), dump.c_str()))
            return refuse(File::Caller, file.path, "is the system dump file", line, i);
        if (trace && SameName(file.path, log))
            return refuse(File::Caller, file.path, "is also the execution log file", line, i);
        if (pack && SameName(file.path, archive))
            return refuse(File::Caller, file.path, "is also the archive file", line, i);
        for (size_t earlier = 0; earlier < i; ++earlier)
            if (!callerFiles[earlier].path.empty() && SameName(file.path, callerFiles[earlier].path))
                return refuse(File::Caller, file.path,
                              std::string("is also the ") + callerFiles[earlier].kind + " file", line, i);
    }
    return false;
}

bool IsInOutputTree(const char* outputDirectory, const char* path) {
    if (outputDirectory == nullptr || path == nullptr || path[0] == '\0') return false;
    const std::string out = AbsoluteName(outputDirectory);
    const std::string tree = AbsoluteName((std::string(outputDirectory) + KELVO_SEP + KELVO_TREE_ROOT).c_str());
    const std::string candidate = AbsoluteName(path);
    if (candidate.empty() || tree.empty()) return false;
    return candidate == out || candidate == tree ||
           (candidate.size() > tree.size() && candidate.compare(0, tree.size(), tree) == 0 &&
            candidate[tree.size()] == KELVO_SEP[0]);
}

COutputDirectoryLock::State COutputDirectoryLock::Take(const char* directory) {
    Release();
    PlatformError error;
    switch (plat_LockDirectory(directory, &m_lock, &error)) {
        case PlatformLock::Held: m_state = State::Held; break;
        case PlatformLock::Busy: m_state = State::Busy; break;
        case PlatformLock::Unavailable: m_state = State::Unavailable; break;
    }
    return m_state;
}

void COutputDirectoryLock::Release() {
    if (m_state == State::Held) plat_UnlockDirectory(m_lock);
    m_state = State::Free;
    m_lock = -1;
}

bool RunConversion(const CConversionOptions& options, ExtLibraryInfo* libs, const ConversionSettings& settings,
                   ConversionOutcome* outcome, const COutputDirectoryLock* taken,
                   std::unique_ptr<CReadDump>* checkedInput, const std::vector<CallerFile>& callerFiles) {
    CConversionState state(settings);
    CConversionScope bound(&state);
    ConversionPass pass = ConversionPass::None;
    int returnCode = RC_NORMAL_END;
    // What it made so far is told even when something is thrown through it.
    const auto handBack = [&](bool ok) {
        if (outcome == nullptr) return;
        *outcome = state.Outcome();
        outcome->lastPass = pass;
        outcome->returnCode = ok ? RC_NORMAL_END : returnCode;
    };
    bool ok = false;
    try {
        OutputRecordScope record(options.GetOutputDirectory());
        ok = RunPasses(&options, libs, &returnCode, &pass, taken, checkedInput, callerFiles);
        if (!ok && com_IsStopRequested()) com_OutputTrace("!!! Error !!! The conversion was interrupted.");
    } catch (...) {
        try {
            handBack(false);
        } catch (...) {
            // Nothing more can be told; what was thrown first goes on.
        }
        throw;
    }
    handBack(ok);
    return ok;
}

namespace {
bool RunPasses(const CConversionOptions* options, ExtLibraryInfo* libs, int* returnCode, ConversionPass* pass,
               const COutputDirectoryLock* taken, std::unique_ptr<CReadDump>* checkedInput,
               const std::vector<CallerFile>& callerFiles) {
    // A missing archiver is known before anything is read or written; the
    // process-wide return code is left alone.
    if (options->GetCompressMode() && !libs->tar->IsLibraryLoad()) {
        *returnCode = RC_TAR_LOAD;
        return false;
    }

    com_SetOutputTraceMode(options->GetTraceOutMode());
    if (options->GetTraceOutMode()) com_SetOutputTraceFileName(options->GetTraceOutFileName());
    NameRefusal refusal;
    if (FindNameRefusal(*options, callerFiles, &refusal)) {
        if (refusal.logOff) com_SetOutputTraceMode(false);
        com_Fail(Failure(RC_ILLEGAL_OPTION), "%s", refusal.logLine.c_str());
        *returnCode = com_GetRetrunCode();
        return false;
    }
    // Two conversions into one directory would cut one's configuration files
    // out of the other's SM dumps: the second is refused before it makes
    // anything. Held to the end of the last pass. A directory that cannot be
    // held at all is left to the split, which fails on it as before.
    COutputDirectoryLock own;
    if (taken == nullptr && own.Take(options->GetOutputDirectory()) == COutputDirectoryLock::State::Busy) {
        const char* out = options->GetOutputDirectory();
        com_Fail(Failure(RC_MAKE_DIRECTORY).At(out, kOutputDirectoryInUse),
                 "!!! Error !!! The output directory is in use by another conversion.(dir=%s)", out);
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
        if (checkedInput != nullptr) split->AdoptCheckedInput(std::move(*checkedInput));
        const bool ok = split->Exec();
        model = split->GetDkcModel();
        if (!ok) {
            *returnCode = com_GetRetrunCode();
            return false;
        }
    }

    CConversionObserver* observer = com_GetConversionObserver();
    if (observer != nullptr) observer->OnPassBoundary(2);
    if (options->GetConfigFileExtractMode()) {
        *pass = ConversionPass::Config;
        std::unique_ptr<CExtractConfig> extractor = CExtractConfig::Create(options, model);
        if (extractor) extractor->LendScanIndex(&scanIndex);
        if (extractor && !extractor->Exec()) {
            *returnCode = com_GetRetrunCode();
            return false;
        }
    }

    if (observer != nullptr) observer->OnPassBoundary(3);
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
