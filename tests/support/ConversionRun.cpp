/*
 * Drives a conversion end to end for tests and keeps what it produced. ConversionRun puts the
 * container, the output tree and the log side by side in one temporary directory, converts during
 * construction and answers queries from the files afterwards, so they last only as long as the
 * object. ConvertThroughDriver carries out the steps with settings and an outcome, ConvertWatched
 * adds an observer to it, and ConvertApi takes the public entry point instead.
 */
#include "ConversionRun.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

#include "TraceCapture.h"
#include "app/Convert.h"
#include "app/OptionManager.h"
#include "common/common.h"
#include "extlib/ExtLib.h"
#include "extlib/ExtLib_zlib.h"
#include "kelvo.h"

namespace kelvotest {

ConversionRun::ConversionRun(const ContainerBuilder& container, unsigned options,
                             const std::function<void(const std::string& out)>& prepare)
    : m_dir("conv") {
    Run(container.Build(), options, prepare);
}

ConversionRun::ConversionRun(const ContainerBuilder& container, unsigned options, WithOutputDigests) : m_dir("conv") {
    Run(container.Build(), options, nullptr, true);
}

ConversionRun::ConversionRun(const Bytes& container, unsigned options) : m_dir("conv") { Run(container, options); }

// The output directory must exist before prepare can put anything into it. The driver sets
// returnCode only on failure, so it stays 0 after a success.
void ConversionRun::Run(const Bytes& container, unsigned options,
                        const std::function<void(const std::string& out)>& prepare, bool outputDigests) {
    m_dump = m_dir / "system.dmp";
    m_out = m_dir / "out";
    m_log = m_dir / "kelvo.log";
    mkdir(m_out.c_str(), 0755);
    if (prepare) prepare(m_out);
    WriteFileBytes(m_dump, container);
    result = ConvertThroughDriver(m_dump, m_out, options | kOptTrace, nullptr, m_log.c_str(), &returnCode,
                                  ConversionSettings(), &outcome, outputDigests);
}

std::vector<std::string> ConversionRun::Log() const { return LogFileLines(m_log); }

std::vector<std::string> ConversionRun::LogMatching(const std::vector<std::string>& prefixes) const {
    std::vector<std::string> out;
    for (const std::string& l : Log())
        for (const std::string& p : prefixes)
            if (l.compare(0, p.size(), p) == 0) {
                out.push_back(l);
                // One match is enough: a line that fits two prefixes is listed once.
                break;
            }
    return out;
}

bool ConversionRun::LogHas(const std::string& line) const {
    const std::vector<std::string> lines = Log();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::vector<std::string> ConversionRun::DumpFiles() const {
    std::vector<std::string> names;
    for (const FileNameList& f : com_SearchFile((m_out + "/dkc200/dump").c_str(), "*")) names.push_back(f.name);
    return names;
}

ContainerBuilder SmallSmDump() {
    ContainerBuilder b(2, 3);
    // The seed is the SM number, so the two dumps differ in content; each record is both the first
    // and the last of its stream.
    for (uint32_t sm : {0x00u, 0x01u}) b.Add(DkcRecord(0x11, sm, 0, 1, Pattern(1000, sm), Compression::Zlib, true));
    return b;
}

int ConvertApi(const std::string& dump, const std::string& out, unsigned options, const char* archive, const char* log,
               int* rc) {
    com_ResetTraceFirstWrite();
    const int result = ConvertSystemDump(dump.c_str(), const_cast<char*>(out.c_str()), options,
                                         const_cast<char*>(archive), const_cast<char*>(log), rc);
    com_SetOutputTraceMode(false);
    return result;
}

int ConvertThroughDriver(const std::string& dump, const std::string& out, unsigned options, const char* archive,
                         const char* log, int* rc, const ConversionSettings& settings, ConversionOutcome* outcome,
                         bool outputDigests) {
    // These resets touch state shared by the whole process, so they depend on the settings.
    if (settings.processWide) {
        com_ResetTraceFirstWrite();
        com_SetReturnCode(RC_NORMAL_END);
    }
    ExtLibraryInfo libs;
    Initialyze(&libs);
    libs.zlib->IsLibraryLoad();
    std::unique_ptr<COptionManager> manager = COptionManager::Create();
    manager->SetAnalyzeOption(dump.c_str(), out.c_str(), options, archive, log);
    // A front end's option the API cannot give.
    manager->SetOutputDigestMode(outputDigests);
    // Takes the outcome when the caller wants none, so that a failure's return code can still be
    // read from it.
    ConversionOutcome kept;
    const bool ok = RunConversion(*manager, &libs, settings, outcome != nullptr ? outcome : &kept);
    if (!ok && rc != nullptr) *rc = (outcome != nullptr ? outcome : &kept)->returnCode;
    // The manager is destroyed while the libraries are still set up; Finalyze has to wait for it.
    manager.reset();
    Finalyze(&libs);
    if (settings.processWide) com_SetOutputTraceMode(false);
    return ok ? 0 : -1;
}

int ConvertWatched(const std::string& dump, const std::string& out, unsigned options, const char* archive,
                   const char* log, int* rc, CConversionObserver* observer, ConversionOutcome* outcome) {
    ConversionSettings settings;
    settings.observer = observer;
    return ConvertThroughDriver(dump, out, options, archive, log, rc, settings, outcome);
}

int RunShell(const std::string& command) {
    // A shell ended by a signal, or a std::system call that fails with -1, has no exit status and
    // gives -1; a command ending with exit 3 gives 3.
    const int st = std::system(command.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace kelvotest
