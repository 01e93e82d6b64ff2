// kelvotool: command-line front end of the converter.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <errno.h>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "app/Convert.h"
#include "app/OptionManager.h"
#include "app/version.h"
#include "common/ConversionReport.h"
#include "common/TreeNames.h"
#include "common/common.h"
#include "dump/ReadDump.h"
#include "extlib/ExtLib.h"
#include "extlib/ExtLib_lz4.h"
#include "extlib/ExtLib_tar.h"
#include "extlib/ExtLib_zlib.h"
#include "tool/Batch.h"
#include "tool/Compare.h"
#include "tool/ConfigManifest.h"
#include "tool/ExitStatus.h"
#include "tool/Inventory.h"
#include "tool/ToolFiles.h"
#include "tool/ToolJson.h"
#include "tool/ToolOptions.h"
#include "tool/ToolReport.h"
#include "tool/ToolSignals.h"
#include "tool/ToolTemporary.h"
#include "tool/ToolText.h"

namespace {
// The input as given with -i: standard input is "-", whatever name it is read by.
std::string g_inputName;
std::string InputShown(const std::string& path) {
    return Shown(path == kStandardInput && g_inputName == "-" ? g_inputName : path);
}

std::string ErrorLine(int code, const FailureSubject& subject) { return ErrorLine(code, subject, g_inputName); }

void PrintVersion(ExtLibraryInfo* libs) {
    const char* zlib = libs->zlib && libs->zlib->IsLibraryLoad() ? libs->zlib->GetVersion() : nullptr;
    const char* archive = libs->tar ? libs->tar->GetVersion() : nullptr;
    std::printf("%s %s\n", kKelvoToolName, kKelvoVersion);
    std::printf("%s %s\n", "zlib Library Version", zlib != nullptr ? zlib : "---");
    std::printf("%s %s\n", "lz4 Library Version", CExtLib_lz4::LinkedVersion());
    // The archiver names itself ("libarchive 3.6.2"): its version follows the name once.
    const char* kArchiver = "libarchive ";
    if (archive != nullptr && std::strncmp(archive, kArchiver, std::strlen(kArchiver)) == 0)
        archive += std::strlen(kArchiver);
    std::printf("%s %s\n", "libarchive Library Version", archive != nullptr ? archive : "---");
}

std::string Parent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The nearest part of path that exists (path itself, or a directory above it).
std::string NearestExisting(std::string path) {
    struct stat st;
    while (stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        const std::string parent = Parent(path);
        if (parent == path) break;
        path = parent;
    }
    return path;
}

// A name still to be made below the existing directory that the file system
// cannot hold (a part longer than it allows): its problem, else empty.
std::string PartTooLong(const std::string& path, const std::string& existing) {
    const long longest = pathconf(existing.c_str(), _PC_NAME_MAX);
    const size_t limit = longest > 0 ? static_cast<size_t>(longest) : 255;
    size_t at = path.compare(0, existing.size(), existing) == 0 ? existing.size() : 0;
    while (at < path.size()) {
        while (at < path.size() && path[at] == '/') ++at;
        const size_t end = std::min(path.find('/', at), path.size());
        if (end - at > limit)
            return std::string(std::strerror(ENAMETOOLONG)) + " (a part of " + std::to_string(end - at) +
                   " bytes; at most " + std::to_string(limit) + ")";
        at = end;
    }
    return std::string();
}

// "kelvotool: -log /x/y.log: reason": one line of a refusal.
int Refuse(const char* option, const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "%s: %s %s: %s\n", kProgram, option, InputShown(path).c_str(), reason.c_str());
    return kExitUsage;
}

// Why the input cannot be converted or read: empty when it can. A regular
// file, or a pipe read in order; a device is named as such, not opened.
std::string InputProblem(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return std::string();
    if (S_ISCHR(st.st_mode) && std::strcmp(path, kStandardInput) == 0 && isatty(STDIN_FILENO) == 1)
        return "standard input is a terminal (pipe the system dump in)";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device, not a regular file";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    close(fd);
    return std::string();
}

// Whether the output directory can hold the tree: empty when it can.
std::string OutputDirectoryProblem(const std::string& directory) {
    const std::string tooLong = OutputDirectoryTooLong(directory);
    if (!tooLong.empty()) return tooLong;
    const std::string existing = NearestExisting(directory);
    struct stat st;
    if (stat(existing.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return existing == directory ? std::strerror(ENOTDIR) : existing + ": " + std::strerror(ENOTDIR);
    if (access(existing.c_str(), W_OK | X_OK) != 0) return existing + ": " + std::strerror(errno);
    return PartTooLong(directory, existing);
}

// Whether the directories of the tree that stand already below the output
// directory are directories: empty when they are. A file or a link in their
// place would stop the split after it began; the tree is never followed
// through a link.
std::string OutputTreeProblem(const std::string& directory, bool withConfig) {
    const std::string tree = directory + "/" KELVO_TREE_ROOT;
    for (const std::string& path :
         {tree, directory + "/" KELVO_TREE_DUMP, withConfig ? directory + "/" KELVO_TREE_CONFIG : std::string()}) {
        struct stat st;
        if (path.empty()) continue;
        if (lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) continue;
            return Shown(path) + ": " + std::strerror(errno);
        }
        if (S_ISDIR(st.st_mode)) continue;
        const char* what = S_ISLNK(st.st_mode) ? "a symbolic link" : S_ISREG(st.st_mode) ? "a file" : "no directory";
        return Shown(path) + " is " + what + ", not a directory";
    }
    return std::string();
}

// Whether a file the conversion writes besides its tree (the log, the
// archive) can be made at path: empty when it can. Nothing is left behind:
// a file made to try is removed again. madeLater: path lies below the output
// directory, which is made after the checks.
std::string WritableFileProblem(const std::string& path, bool madeLater) {
    if (path.size() >= KELVO_PATH_MAX)
        return "the name is too long (" + std::to_string(path.size()) + " characters; at most " +
               std::to_string(KELVO_PATH_MAX - 1) + ")";
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
        if (!S_ISREG(st.st_mode)) return "not a regular file";
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return std::strerror(errno);
        close(fd);
        return std::string();
    }
    if (errno != ENOENT) return std::strerror(errno);
    const std::string parent = Parent(path);
    if (stat(parent.c_str(), &st) != 0) {
        if (errno != ENOENT) return parent + ": " + std::strerror(errno);
        if (!madeLater) return "its directory " + parent + " does not exist";
        const std::string existing = NearestExisting(parent);
        if (stat(existing.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return existing + ": " + std::strerror(ENOTDIR);
        if (access(existing.c_str(), W_OK | X_OK) != 0) return existing + ": " + std::strerror(errno);
        return PartTooLong(path, existing);
    }
    if (!S_ISDIR(st.st_mode)) return parent + ": " + std::strerror(ENOTDIR);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return std::strerror(errno);
    close(fd);
    unlink(path.c_str());
    return std::string();
}

bool IsBelow(const std::string& path, const std::string& directory) {
    return !directory.empty() && path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
           path[directory.size()] == '/';
}

// Why standard output failed, as its first failing write said (0: it did not).
int g_stdoutError = 0;

// A JSON document, one line on stdout, sent at once so that a failure is known
// with its reason.
void PrintDocument(const std::string& document) {
    errno = 0;
    const bool written = std::fwrite(document.data(), 1, document.size(), stdout) == document.size() &&
                         std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0;
    if (!written && g_stdoutError == 0) g_stdoutError = errno != 0 ? errno : EIO;
}

// What a conversion's document says of its input and output before anything else.
ReportOutcome OutcomeOf(const COptionManager* options, int model) {
    ReportOutcome outcome;
    outcome.input = options->GetInputName();
    outcome.outputDirectory = options->GetOutputDirectory();
    outcome.model = model;
    struct stat st;
    outcome.inputSized = stat(options->GetCGIDumpFileName(), &st) == 0 && S_ISREG(st.st_mode);
    if (outcome.inputSized) outcome.inputBytes = static_cast<uint64_t>(st.st_size);
    return outcome;
}

// The document of a conversion refused before it began: nothing read or written.
std::string RefusalJson(const COptionManager* options, int model, const std::string& error) {
    ReportOutcome outcome = OutcomeOf(options, model);
    outcome.error = error;
    outcome.exitStatus = kExitUsage;
    return ConversionJson(outcome, CToolReport::Summary());
}

// Asks a wait of the library to stop once a stop signal came.
class CStopOnSignal : public CConversionObserver {
public:
    void OnInputRead(const char*, uint64_t) override {}
    void OnOutputWrite(const char*, uint64_t) override {}
    bool IsStopRequested() const override { return StopSignal() != 0; }
};

// Takes the output directory for the conversion, which exists by now: 0, or
// the status of a refusal when another conversion holds it. That is found
// only with the directory there, so with --json a document says why nothing came.
int HoldOutputDirectory(const COptionManager* options, const ToolOptions& tool, int model, COutputDirectoryLock* lock) {
    const std::string out = options->GetOutputDirectory();
    if (lock->Take(out.c_str()) != COutputDirectoryLock::State::Busy) return 0;
    Refuse("-d", out, kOutputDirectoryInUse);
    if (tool.json) PrintDocument(RefusalJson(options, model, "-d " + InputShown(out) + ": " + kOutputDirectoryInUse));
    return kExitUsage;
}

// Everything refusable, before anything is made: exit status 2 with one line
// naming the path and the reason, or 0 when the conversion may begin. An
// output directory that exists already is held (lock) before a log, archive
// or manifest is tried there.
int CheckBeforeConverting(const COptionManager* options, const ToolOptions& tool, int* model,
                          COutputDirectoryLock* lock, std::unique_ptr<CReadDump>* checkedInput) {
    const char* input = options->GetCGIDumpFileName();
    const std::string out = options->GetOutputDirectory();
    const std::string problem = InputProblem(input);
    if (!problem.empty()) return Refuse("-i", input, problem);
    // A pipe can be read once: its header is waited for and checked here as
    // a file's is, and the conversion reads it again from the bytes kept.
    com_SetReturnCode(RC_NORMAL_END);
    // A pipe's header may be long in coming (a named pipe no writer has
    // opened yet): a stop ends the wait, before anything is made.
    CStopOnSignal stopWhileChecking;
    ConversionOutcome checked;
    if (!CheckDumpHeader(input, &stopWhileChecking, true, model, checkedInput, &checked)) {
        if (StopSignal() != 0) return kExitUsage;  // told by the caller
        std::fputs(ErrorLine(checked.returnCode, checked.failure).c_str(), stderr);
        return kExitUsage;
    }
    // A name no conversion of this dump makes is told now, not after one has run.
    if (!tool.explainName.empty()) {
        const std::string unknown = UnknownConfigFileProblem(tool.explainName, *model);
        if (!unknown.empty()) return Refuse("--explain", tool.explainName, unknown);
    }
    std::string outProblem = OutputDirectoryProblem(out);
    if (outProblem.empty()) outProblem = OutputTreeProblem(out, options->IsConvertDumpSM(0xFFFFFFFFu));
    if (!outProblem.empty()) return Refuse("-d", out, outProblem);
    // The rules of the library's own refusals, before anything is made.
    NameRefusal refusal;
    if (FindNameRefusal(*options, ToolCallerFiles(tool), &refusal))
        return Refuse(RefusedOption(refusal), refusal.path, refusal.reason);

    struct stat st;
    if (stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        if (const int refused = HoldOutputDirectory(options, tool, *model, lock)) return refused;

    const std::string absoluteOut = AbsoluteName(out.c_str());
    const std::pair<const char*, std::string> named[] = {
        {"-log", options->GetTraceOutMode() ? options->GetTraceOutFileName() : ""},
        {"-c", options->GetCompressMode() ? options->GetCompressFileName() : ""},
        {"--manifest", tool.manifestFile},
    };
    for (const auto& n : named) {
        if (n.second.empty()) continue;
        const std::string why = WritableFileProblem(n.second, IsBelow(n.second, absoluteOut));
        if (!why.empty()) return Refuse(n.first, n.second, why);
    }
    return 0;
}

// What --compare checks of a dump side before it converts either: the input
// as a conversion checks it, and the directory it would be kept in.
std::string CompareSideProblem(const std::string& input, const std::string& root, bool withConfig) {
    const std::string problem = InputProblem(input.c_str());
    if (!problem.empty()) return problem;
    if (!IsStreamInput(input.c_str())) {
        com_SetReturnCode(RC_NORMAL_END);
        int model = -1;
        ConversionOutcome checked;
        if (!CheckDumpHeader(input.c_str(), nullptr, true, &model, nullptr, &checked)) {
            const int code = checked.returnCode;
            const FailureSubject& subject = checked.failure;
            std::string why = LibraryMessage(code);
            if (subject.code == code && !subject.reason.empty()) why += ": " + subject.reason;
            return why;
        }
    }
    if (root.empty()) return std::string();
    const std::string outProblem = OutputDirectoryProblem(root);
    return !outProblem.empty() ? outProblem : OutputTreeProblem(root, withConfig);
}

// The text of an error line for a JSON document: without the program's name.
std::string WithoutProgram(const std::string& line) {
    const std::string prefix = std::string(kProgram) + ": ";
    return Chomped(line.compare(0, prefix.size(), prefix) == 0 ? line.substr(prefix.size()) : line);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int ReadingMode(const COptionManager* options, const ToolOptions& tool, ExtLibraryInfo* libs) {
    const auto start = std::chrono::steady_clock::now();
    const char* path = options->GetCGIDumpFileName();
    const std::string problem = InputProblem(path);
    if (!problem.empty()) return Refuse("-i", path, problem);
    Inventory inventory;
    TakeInventory(options, libs, &inventory);
    const bool list = tool.mode == ToolMode::List;
    // No system dump, nothing to read: refused as a conversion refuses it.
    if (!inventory.headerValid) {
        std::fputs(ErrorLine(inventory.stopCode, inventory.failure).c_str(), stderr);
        return kExitUsage;
    }
    const int status = list ? ListStatus(inventory) : VerifyStatus(inventory);
    const std::string input = InputShown(path);
    if (tool.json) {
        PrintDocument(InventoryJson(inventory, list ? "list" : "verify", options->GetInputName().c_str(), std::string(),
                                    status, SecondsSince(start)));
        return status;
    }
    if (list) return PrintList(inventory, input.c_str(), stdout);
    return PrintVerify(inventory, input.c_str(), stdout);
}

unsigned TerminalWidth() {
    struct winsize size;
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 0;
}

// Where the configuration files came from, as the pass tells it, for
// --manifest (one line per file as it is written), --json (the summary of
// each) and --explain (the one file asked about).
class CSourceWatch {
public:
    CSourceWatch(COptionManager* options, const ToolOptions& tool)
        : m_options(options), m_tool(tool), m_explain(tool.explainName), m_json(tool.json) {}
    ~CSourceWatch() { RemoveTemporaryOutput(); }
    bool Wanted() const { return m_json || !m_explain.empty() || !m_tool.manifestFile.empty(); }

    // --explain without -d: a private temporary directory, removed at the end.
    bool MakeTemporaryOutput() {
        if (m_explain.empty() || (m_options->GetFlags() & COptionManager::FLAG_OUTDIR) != 0) return true;
        std::string pattern;
        m_temporary = MakeTemporaryDirectory("kelvotool", &pattern);
        if (m_temporary.empty()) {
            std::fprintf(stderr, "%s: --explain: cannot make a temporary directory in %s: %s\n", kProgram,
                         Parent(pattern).c_str(), std::strerror(errno));
            return false;
        }
        m_options->UseOutputDirectory(m_temporary);
        // A second signal removes it before the tool ends.
        HoldTemporaryTree(m_temporary.c_str());
        return true;
    }
    // The conversion writes into a temporary directory that is removed at the end.
    bool Temporary() const { return !m_temporary.empty(); }
    // Opens the manifest (its directory made when it lies below the output directory).
    bool Open() {
        const std::string& path = m_tool.manifestFile;
        if (path.empty()) return true;
        if (m_manifest.Open(path)) return true;
        std::fprintf(stderr, "%s: --manifest %s: %s\n", kProgram, Shown(path).c_str(), std::strerror(errno));
        return false;
    }
    void Watch(CToolReport* report) {
        m_report = report;
        if (!Wanted()) return;
        report->WatchConfigSources([this](const ConfigFileSource& source) { Take(source); });
    }
    const SourceBriefs* Briefs() const { return m_json ? &m_briefs : nullptr; }

    // The status after the manifest is closed and the explanation told (or
    // the file asked about found missing), and the temporary tree removed.
    // What made it worse goes into outcome (may be null), as on stderr.
    int Finish(int status, ReportOutcome* outcome = nullptr) {
        if (m_manifest.IsOpen() && !m_manifest.Close()) {
            const std::string reason = std::strerror(m_manifest.Error() != 0 ? m_manifest.Error() : EIO);
            std::fprintf(stderr, "%s: --manifest %s: %s could not be written (%s); it ends with the last whole one\n",
                         kProgram, Shown(m_tool.manifestFile).c_str(),
                         Counted(m_manifest.LostLines(), "line", "lines").c_str(), reason.c_str());
            if (outcome != nullptr) outcome->failures.push_back({m_tool.manifestFile, reason});
            if (status == kExitOk) status = kExitIncomplete;
        }
        if (!m_explain.empty()) {
            if (m_explained) {
                std::fputs(ExplainSource(m_found).c_str(), stdout);
            } else if (status == kExitOk || status == kExitIncomplete) {
                const std::string error =
                    "--explain " + Shown(m_explain) + ": the conversion made no configuration file of that name";
                std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
                if (outcome != nullptr) outcome->error = error;
                status = kExitFailed;
            }
        }
        RemoveTemporaryOutput();
        return status;
    }

private:
    // The input every manifest line names, as the split read it (the
    // configuration pass begins after the split).
    const ManifestInput* Input() {
        if (!m_inputKnown) {
            m_inputKnown = true;
            m_input.name = m_options->GetInputName();
            if (m_report != nullptr) m_input.fingerprint = m_report->Fingerprint();
        }
        return &m_input;
    }
    void Take(const ConfigFileSource& source) {
        if (m_manifest.IsOpen()) m_manifest.Write(ManifestLine(source, Input()) + "\n");
        if (m_json) {
            SourceBrief& brief = m_briefs[source.name];
            brief.tally = TallySource(source);
            brief.source = source;
            brief.source.pieces.clear();
        }
        if (!m_explain.empty() && NamesConfigFile(m_explain, source)) {
            m_found = source;
            m_explained = true;
        }
    }
    // Only what this conversion wrote there, then the directories it made.
    void RemoveTemporaryOutput() {
        if (m_temporary.empty()) return;
        HoldTemporaryTree(nullptr);
        RemoveTemporaryTree(m_temporary.c_str());
        m_temporary.clear();
    }

    COptionManager* m_options;
    const ToolOptions& m_tool;
    const CToolReport* m_report = nullptr;
    std::string m_explain;
    bool m_json;
    CManifestFile m_manifest;
    SourceBriefs m_briefs;
    ConfigFileSource m_found;
    bool m_explained = false;
    bool m_inputKnown = false;
    ManifestInput m_input;
    std::string m_temporary;
};

// The conversion's end as it is told on stderr, or as a JSON document on
// stdout with the few lines that tell an error or damage still on stderr.
class CConversionEnd {
public:
    CConversionEnd(const COptionManager* options, const ToolOptions& tool, const CToolReport& report,
                   const CToolReport::Summary& summary, int model, CSourceWatch* sources)
        : m_json(tool.json),
          m_report(report),
          m_summary(summary),
          m_sources(sources),
          m_outcome(OutcomeOf(options, model)) {
        m_outcome.sources = sources->Briefs();
        // A stream's size is what came through it.
        const ContainerCounts& counts = summary.counts;
        if (!m_outcome.inputSized && summary.counted && counts.sequential) {
            m_outcome.inputSized = true;
            m_outcome.inputBytes = counts.consumed;
        }
        // A stream's header is checked by the split alone: its model is the split's.
        if (m_outcome.model <= 0 && summary.counted && counts.model != 0) m_outcome.model = counts.model;
    }
    void Error(const std::string& line) {
        std::fputs(line.c_str(), stderr);
        m_outcome.error = WithoutProgram(line);
    }
    void Interrupted(int signal) { m_outcome.interruptedBy = SignalName(signal); }
    // The summary, when text is asked for. full: the whole of it.
    void Summary(bool full) {
        if (!m_json) m_report.PrintSummary(m_summary, stderr, full);
    }
    int Status(int status) {
        status = m_sources->Finish(status, &m_outcome);
        if (m_json) {
            m_outcome.exitStatus = status;
            PrintDocument(ConversionJson(m_outcome, m_summary));
        }
        return status;
    }

private:
    bool m_json;
    const CToolReport& m_report;
    const CToolReport::Summary& m_summary;
    CSourceWatch* m_sources;
    ReportOutcome m_outcome;
};

// What an interrupt left: the pass it stopped and what is incomplete.
std::string InterruptedLine(int signal, ConversionPass pass, const COptionManager* options, bool json, bool temporary) {
    const std::string config = Shown(std::string(options->GetOutputDirectory()) + KELVO_SEP KELVO_TREE_CONFIG);
    std::string line = std::string(kProgram) + ": interrupted by " + SignalName(signal) + "; the conversion stopped";
    switch (pass) {
        case ConversionPass::Split:
            return line + " while making the dump files; " +
                   (temporary ? std::string("its temporary output is removed")
                    : json    ? std::string("the dump files whose damage the report names are incomplete")
                              : std::string("those named above are incomplete")) +
                   ", and the configuration files were not made";
        case ConversionPass::Config:
            return line + " while making the configuration files; " +
                   (temporary ? "its temporary output is removed" : config + " is incomplete");
        case ConversionPass::Pack:
            return line + " while packing; the archive " + Shown(options->GetCompressFileName()) + " was not made";
        default: return line + " before anything was written";
    }
}

// After a failure: what stands incomplete, empty when nothing was written.
std::string StoppedLine(ConversionPass pass, const COptionManager* options, const CToolReport::Summary& summary,
                        bool temporary) {
    const std::string tree = Shown(std::string(options->GetOutputDirectory()) + KELVO_SEP + KELVO_TREE_ROOT);
    if (temporary) return std::string(kProgram) + ": the conversion stopped; its temporary output is removed";
    // Packing comes last: the files below dkc200 were all written, only the archive is missing.
    if (pass == ConversionPass::Pack)
        return std::string(kProgram) + ": the conversion stopped while packing; the archive " +
               Shown(options->GetCompressFileName()) + " is missing or incomplete; the files below " + tree +
               " are as the summary tells";
    if (summary.directories.empty() && summary.failed.empty()) return std::string();
    return IncompleteTreeLine(options->GetOutputDirectory());
}

int Convert(COptionManager* options, const ToolOptions& tool, ExtLibraryInfo* libs) {
    // A JSON document replaces the messages, the progress line and the summary.
    const bool json = tool.json;
    // --explain tells one file on stdout: the messages go as with --json.
    const bool explain = !tool.explainName.empty();
    const bool display = options->GetDisplayMessageMode() && !json && !explain;
    CSourceWatch sources(options, tool);
    if (!sources.MakeTemporaryOutput()) return kExitFailed;
    const std::string outputDirectory = options->GetOutputDirectory();

    int model = -1;
    // Held to the end, from before anything is made in the directory (the
    // directories of the log, archive and manifest, the manifest itself).
    COutputDirectoryLock directoryLock;
    std::unique_ptr<CReadDump> checkedInput;
    // While the passes run, a signal asks them to stop at their next boundary;
    // before and after them (the report written to a pipe that stalls) there
    // is no boundary to wait for, and a signal ends the tool as without the handler.
    InstallStopHandler(StopRules());
    SetStopsAtBoundary(true);
    const int checked = CheckBeforeConverting(options, tool, &model, &directoryLock, &checkedInput);
    SetStopsAtBoundary(false);
    if (const int signal = StopSignal()) {
        std::fprintf(stderr, "%s\n", InterruptedLine(signal, ConversionPass::None, options, json, false).c_str());
        return sources.Finish(kExitSignalBase + signal);
    }
    if (checked != 0) return sources.Finish(checked);

    // A missing output directory is made, parents and all; so are the
    // directories of a log or archive named below it.
    struct stat st;
    const bool made = stat(outputDirectory.c_str(), &st) != 0;
    int err = 0;
    if (!MakeDirectories(outputDirectory, &err)) {
        std::fprintf(stderr, "%s: %s: %s: %s\n", kProgram, LibraryMessage(RC_MAKE_DIRECTORY).c_str(),
                     Shown(outputDirectory).c_str(), std::strerror(err));
        return sources.Finish(kExitFailed);
    }
    if (directoryLock.GetState() == COutputDirectoryLock::State::Free)
        if (const int refused = HoldOutputDirectory(options, tool, model, &directoryLock))
            return sources.Finish(refused);
    const std::string absoluteOut = AbsoluteName(outputDirectory.c_str());
    for (const std::string& file :
         {std::string(options->GetTraceOutMode() ? options->GetTraceOutFileName() : ""),
          std::string(options->GetCompressMode() ? options->GetCompressFileName() : ""), tool.manifestFile}) {
        if (IsBelow(file, absoluteOut) && !MakeDirectories(Parent(file), &err)) {
            std::fprintf(stderr, "%s: %s: %s: %s\n", kProgram, LibraryMessage(RC_MAKE_DIRECTORY).c_str(),
                         Shown(Parent(file)).c_str(), std::strerror(err));
            return sources.Finish(kExitFailed);
        }
    }
    if (made && display)
        std::fprintf(stderr, "%s: created the output directory %s\n", kProgram, Shown(outputDirectory).c_str());
    if (!sources.Open()) return sources.Finish(kExitFailed);

    CToolReport report(options->GetCGIDumpFileName(), outputDirectory, display && isatty(STDERR_FILENO) == 1, stderr);
    report.SetWidth(TerminalWidth());
    report.WatchStopFlag(StopFlag());
    sources.Watch(&report);
    // kelvotool's single conversion is the process's. It reports each failure
    // once, at the end, with its path and reason, so a failure's own console
    // lines are not shown as they come.
    ConversionSettings settings;
    settings.observer = &report;
    if (display)
        settings.console = [&report](ConsoleLine kind, const char* message) {
            if (kind != ConsoleLine::Failure) report.Message(message);
        };
    com_SetReturnCode(RC_NORMAL_END);

    bool ok = false;
    ConversionOutcome outcome;
    SetStopsAtBoundary(true);
    try {
        ok = RunConversion(*options, libs, settings, &outcome, &directoryLock, &checkedInput, ToolCallerFiles(tool));
    } catch (const std::bad_alloc&) {
        com_Fail(Failure(RC_NO_MEMORY), "!!! Error !!! Internal error, Insufficient memory.");
        outcome.returnCode = RC_NO_MEMORY;
    }
    SetStopsAtBoundary(false);
    report.EndProgress();
    const int returnCode = outcome.returnCode;
    const ConversionPass lastPass = outcome.lastPass;

    const std::string archive = ok && options->GetCompressMode() ? options->GetCompressFileName() : "";
    const CToolReport::Summary summary =
        report.Collect(outcome, archive, options->GetTraceOutMode() ? options->GetTraceOutFileName() : "");
    CConversionEnd end(options, tool, report, summary, model, &sources);
    const int stopSignal = StopSignal();
    if (!ok && stopSignal != 0) {
        // Errors and what is incomplete are shown even with -nodisp.
        end.Summary(display);
        end.Interrupted(stopSignal);
        std::fprintf(stderr, "%s\n", InterruptedLine(stopSignal, lastPass, options, json, sources.Temporary()).c_str());
        return end.Status(kExitSignalBase + stopSignal);
    }
    if (!ok) {
        end.Error(ErrorLine(returnCode, outcome.failure));
        const std::string line = StoppedLine(lastPass, options, summary, sources.Temporary());
        if (!line.empty()) std::fprintf(stderr, "%s\n", line.c_str());
    }
    end.Summary(display);
    if (!ok) {
        if (!options->GetSalvageMode() && stopSignal == 0)
            std::fputs(SalvageHint(returnCode, summary.cut).c_str(), stderr);
        return end.Status(kExitFailed);
    }
    if (!summary.Damaged()) return end.Status(kExitOk);
    std::fprintf(stderr, "%s: the conversion finished, but not everything could be delivered (%s)\n", kProgram,
                 json ? "see the report" : "see above");
    return end.Status(kExitIncomplete);
}
// A standard descriptor the caller closed is taken by /dev/null opened for
// reading: no file the tool opens gets its number, and writing to it fails.
void HoldClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int held = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
}

// What went to stdout must have arrived: a report lost on the way (a full
// disk, a closed descriptor) is a failure with a message, never success.
int FinishStandardOutput(int status) {
    errno = 0;
    bool failed = std::fflush(stdout) != 0;
    int err = g_stdoutError != 0 ? g_stdoutError : errno;
    failed = failed || g_stdoutError != 0;
    failed = std::ferror(stdout) != 0 || failed;
    if (std::fclose(stdout) != 0 && !failed) {
        failed = true;
        err = errno;
    }
    if (!failed) return status;
    std::fprintf(stderr, "%s: standard output: %s\n", kProgram, std::strerror(err != 0 ? err : EIO));
    return status == kExitOk || status == kExitIncomplete ? kExitFailed : status;
}

int Run(int argc, char** argv) {
    ExtLibraryInfo libs;
    Initialyze(&libs);
    std::unique_ptr<COptionManager> options = COptionManager::Create();
    ToolOptions tool;
    const bool parsed = AnalyzeKelvotoolOptions(argc, argv, options.get(), &tool);
    switch (tool.mode) {
        case ToolMode::Help: DisplayKelvotoolUsage(options.get(), &libs, stdout); return kExitOk;
        case ToolMode::Version: PrintVersion(&libs); return kExitOk;
        default: break;
    }
    if (!parsed) {
        // One line that names the problem, not the whole usage text.
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, Shown(tool.usageProblem).c_str(), kProgram);
        return kExitUsage;
    }
    g_inputName = options->GetInputName();
    if (tool.mode == ToolMode::Compare) return RunCompare(tool, *options, CompareSideProblem);
    if (tool.mode == ToolMode::Batch) return RunBatch(tool, *options);
    if (tool.mode != ToolMode::Convert) return ReadingMode(options.get(), tool, &libs);
    return Convert(options.get(), tool, &libs);
}
}  // namespace

int main(int argc, char** argv) {
    HoldClosedStandardDescriptors();
    // A reader that went away (| head -c 10) is a write error like any other:
    // exit 1 with a message, not an end by SIGPIPE that says nothing.
    std::signal(SIGPIPE, SIG_IGN);
    return FinishStandardOutput(Run(argc, argv));
}
