// kelvotool: command-line front end of the converter.
#include <errno.h>
#include <lz4.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "../common/ConversionReport.h"
#include "../common/common.h"
#include "../extlib/ExtLib.h"
#include "../extlib/ExtLib_tar.h"
#include "../extlib/ExtLib_zlib.h"
#include "Convert.h"
#include "Inventory.h"
#include "OptionManager.h"
#include "ToolReport.h"
#include "version.h"

namespace {
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// RunConversion succeeded, but the summary lists at least one output that could not be written; a
// conversion that stopped early gives kExitFailed instead.
constexpr int kExitIncomplete = 3;
constexpr const char* kProgram = "kelvotool";

// Filled by Collect while main parses the command line, and printed only if parsing fails.
std::string g_usageMessage;
// The console sink is a plain function with no context argument, so ToReport finds the report
// here. It points to a local of Convert and is set only while the sink may be called.
CToolReport* g_report = nullptr;

void Collect(const char* message) { g_usageMessage += message; }

// Strips every trailing newline, so that a path and a reason can follow the text on the same line.
// text must not be null.
std::string Chomp(const char* text) {
    std::string s = text;
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// A failing step's own console message: the message of a return code (alone or
// with its errno), or an archiver error. kelvotool reports each failure once,
// at the end, with its path and reason, so these are not shown as they come.
bool IsFailureMessage(const char* message) {
    if (std::strncmp(message, "!!! ", 4) == 0) return true;
    // Each code after RC_NORMAL_END up to RC_SEEK_FILE is tried, and only as many characters as
    // its text has are compared, so a message with an errno behind the text still matches. Every
    // text in this range must be non-empty: comparing zero characters counts as equal.
    for (unsigned long code = RC_NORMAL_END + 1; code <= RC_SEEK_FILE; ++code) {
        const std::string text = Chomp(com_GetErrorMessage(code));
        if (std::strncmp(message, text.c_str(), text.size()) == 0) return true;
    }
    return false;
}

// Needs g_report set, so Convert installs this sink after setting the pointer and removes it
// before clearing it.
void ToReport(const char* message) {
    if (!IsFailureMessage(message)) g_report->Message(message);
}

// "kelvotool: <message of the code>: <path>: <reason>", the path and reason
// when the failing step named them.
std::string ErrorLine(int code) {
    std::string line = std::string(kProgram) + ": " + Chomp(com_GetErrorMessage(static_cast<unsigned long>(code)));
    const FailureSubject subject = com_GetLastFailure();
    // The last failure recorded may belong to another code than the one being reported; its path
    // and reason are used only when the codes agree.
    if (subject.code == code && !subject.path.empty()) {
        line += ": " + subject.path;
        if (!subject.reason.empty()) line += ": " + subject.reason;
    }
    return line + "\n";
}

void PrintVersion(ExtLibraryInfo* libs) {
    const char* zlib = libs->zlib && libs->zlib->IsLibraryLoad() ? libs->zlib->GetVersion() : nullptr;
    const char* archive = libs->tar ? libs->tar->GetVersion() : nullptr;
    std::printf("%s %s\n", kKelvoToolName, kKelvoVersion);
    std::printf("%s %s\n", "zlib Library Version", zlib != nullptr ? zlib : "---");
    std::printf("%s %s\n", "lz4 Library Version", LZ4_versionString());
    std::printf("%s %s\n", "libarchive Library Version", archive != nullptr ? archive : "---");
}

// Makes the output directory with its parents, as mkdir -p does.
bool MakeDirectories(const std::string& path, int* err) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        *err = S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
        return *err == 0;
    }
    // The search starts one character before the last, so a trailing slash does not count as the
    // separator: for "out/a/" it starts at index 4, finds the slash at 3 and makes "out" first. A
    // slash at index 0 means the parent is the root, which needs no making.
    const size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
    if (slash != std::string::npos && slash != 0 && !MakeDirectories(path.substr(0, slash), err)) return false;
    // EEXIST is no failure: another process may have made the directory since the stat, and for
    // "out//" the recursion has already made "out/".
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        *err = errno;
        return false;
    }
    *err = 0;
    return true;
}

// Serves List and Verify from one inventory, without running a conversion. Without a valid header
// there is nothing to print but the error of the code that stopped the inventory; otherwise the
// printing function's result becomes the exit code.
int ReadingMode(COptionManager* options, ExtLibraryInfo* libs) {
    Inventory inventory;
    TakeInventory(options, libs, &inventory);
    const char* path = options->GetCGIDumpFileName();
    if (!inventory.headerValid) {
        std::fputs(ErrorLine(inventory.stopCode).c_str(), stderr);
        return kExitFailed;
    }
    if (options->GetToolMode() == COptionManager::ToolMode::List) return PrintList(inventory, path, stdout);
    return PrintVerify(inventory, path, stdout);
}

int Convert(COptionManager* options, ExtLibraryInfo* libs) {
    const bool display = options->GetDisplayMessageMode();
    const std::string outputDirectory = options->GetOutputDirectory();

    // A missing output directory is made, parents and all.
    // Not for an input that cannot be read: the conversion fails at once then.
    struct stat st;
    if (stat(outputDirectory.c_str(), &st) != 0 && access(options->GetCGIDumpFileName(), R_OK) == 0) {
        int err = 0;
        if (!MakeDirectories(outputDirectory, &err)) {
            std::fprintf(stderr, "%s: %s: %s: %s\n", kProgram, Chomp(com_GetErrorMessage(RC_MAKE_DIRECTORY)).c_str(),
                         outputDirectory.c_str(), std::strerror(err));
            return kExitFailed;
        }
        if (display) std::fprintf(stderr, "%s: created the output directory %s\n", kProgram, outputDirectory.c_str());
    }

    // The progress line needs both display mode and a terminal on stderr, so redirected output
    // does not fill with redraws.
    CToolReport report(options->GetCGIDumpFileName(), outputDirectory, display && isatty(STDERR_FILENO) == 1, stderr);
    g_report = &report;
    com_SetConsoleSink(display ? ToReport : nullptr);
    com_SetDisplayMessageMode(display);
    com_SetConversionObserver(&report);
    com_SetReturnCode(RC_NORMAL_END);

    int returnCode = 0;
    bool ok = false;
    // Running out of memory is turned into a return code here, so that the observer and sink are
    // still detached below and the failure is reported like others.
    try {
        ok = RunConversion(options, libs, &returnCode);
    } catch (const std::bad_alloc&) {
        com_Fail(RC_NO_MEMORY, "!!! Error !!! Internal error, Insufficient memory.");
        returnCode = RC_NO_MEMORY;
    }
    // The observer and the sink both lead to the local report, so they are detached before it goes
    // away. The progress line is removed before anything else is printed to stderr.
    com_SetConversionObserver(nullptr);
    com_SetConsoleSink(nullptr);
    report.EndProgress();
    g_report = nullptr;

    // Collected after a failed conversion too, because the message below depends on what had been
    // written by then.
    const CToolReport::Summary summary =
        report.Collect(options->GetCompressMode() ? options->GetCompressFileName() : "");
    if (!ok) {
        std::fputs(ErrorLine(returnCode).c_str(), stderr);
        // A conversion that failed before writing or trying to write any output gets the error
        // line alone.
        if (!summary.directories.empty() || !summary.failed.empty())
            std::fprintf(stderr, "%s: the conversion stopped; the files written so far below %s%s%s are incomplete\n",
                         kProgram, outputDirectory.c_str(), KELVO_SEP, "dkc200");
    }
    if (display) report.PrintSummary(summary, stderr);
    if (!ok) return kExitFailed;
    return summary.failed.empty() ? kExitOk : kExitIncomplete;
}
}  // namespace

int main(int argc, char** argv) {
    ExtLibraryInfo libs;
    Initialyze(&libs);
    std::unique_ptr<COptionManager> options = COptionManager::Create();

    // While the options are parsed, their messages are gathered instead of shown, so that a
    // failure can be printed as one line behind the program's name.
    com_SetConsoleSink(Collect);
    const bool parsed = options->AnalyzeOption(argc, argv);
    com_SetConsoleSink(nullptr);
    // Help and Version are answered before the parse result is looked at, so they work even when
    // parsing failed.
    switch (options->GetToolMode()) {
        case COptionManager::ToolMode::Help: options->DisplayUsage(&libs, stdout); return kExitOk;
        case COptionManager::ToolMode::Version: PrintVersion(&libs); return kExitOk;
        default: break;
    }
    if (!parsed) {
        // One line that names the problem, not the whole usage text.
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, Chomp(g_usageMessage.c_str()).c_str(), kProgram);
        return kExitUsage;
    }
    if (options->GetToolMode() != COptionManager::ToolMode::Convert) return ReadingMode(options.get(), &libs);
    return Convert(options.get(), &libs);
}
