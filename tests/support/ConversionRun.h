// Runs a conversion on a container built in a test as ConvertSystemDump runs
// it, with the execution log on, and gives access to the output tree, the log
// and the conversion's outcome.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ContainerBuilder.h"
#include "common/ConversionState.h"

namespace kelvotest {

constexpr unsigned kOptAllDumps = 0x1FF;
constexpr unsigned kOptTrace = 0x2000000;

class ConversionRun {
public:
    // Writes the container and converts it into <tmp>/out with the log on.
    // prepare, when given, runs on the empty output directory before the conversion.
    ConversionRun(const ContainerBuilder& container, unsigned options,
                  const std::function<void(const std::string& out)>& prepare = nullptr);
    // The same through the conversion driver, with the output files' digests
    // asked for (a front end's option the API does not offer).
    struct WithOutputDigests {};
    ConversionRun(const ContainerBuilder& container, unsigned options, WithOutputDigests);
    ConversionRun(const Bytes& container, unsigned options);

    int result = 0;
    int returnCode = 0;
    ConversionOutcome outcome;
    const std::string& out() const { return m_out; }
    const std::string& dump() const { return m_dump; }
    std::string DumpFile(const std::string& name) const { return m_out + "/dkc200/dump/" + name; }
    Bytes ReadDump(const std::string& name) const { return ReadFileBytes(DumpFile(name)); }
    bool HasDump(const std::string& name) const { return FileExists(DumpFile(name)); }
    // Log messages without time stamps.
    std::vector<std::string> Log() const;
    std::vector<std::string> LogMatching(const std::vector<std::string>& prefixes) const;
    bool LogHas(const std::string& line) const;
    // Regular files below dkc200/dump, sorted.
    std::vector<std::string> DumpFiles() const;

private:
    void Run(const Bytes& container, unsigned options,
             const std::function<void(const std::string& out)>& prepare = nullptr, bool outputDigests = false);
    TempDir m_dir;
    std::string m_dump, m_out, m_log;
};

// Two small SM dumps (0x00, 0x01), whole in one zlib record each.
ContainerBuilder SmallSmDump();
// ConvertSystemDump with the test's strings; the log, when on, is truncated
// at its first line and off again afterwards.
int ConvertApi(const std::string& dump, const std::string& out, unsigned options, const char* archive, const char* log,
               int* rc);
// ConvertApi's road through the driver (ConvertSystemDump's steps), with the
// conversion set up as settings say and its outcome handed back (may be
// null): the result and return code are the API's. outputDigests: the output
// files' digests asked for.
int ConvertThroughDriver(const std::string& dump, const std::string& out, unsigned options, const char* archive,
                         const char* log, int* rc, const ConversionSettings& settings,
                         ConversionOutcome* outcome = nullptr, bool outputDigests = false);
// The same, watched by observer (may be null).
int ConvertWatched(const std::string& dump, const std::string& out, unsigned options, const char* archive,
                   const char* log, int* rc, CConversionObserver* observer, ConversionOutcome* outcome = nullptr);
// std::system, and the exit status of the shell (-1 when it did not exit).
int RunShell(const std::string& command);

}  // namespace kelvotest
