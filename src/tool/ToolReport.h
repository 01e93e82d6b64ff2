// kelvotool's account of a conversion: the progress line on a terminal and the
// summary at the end.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/ConversionReport.h"
#include "common/ConversionState.h"
#include "tool/ToolText.h"

// Something the container as a whole lacks, beyond what its dump files lack.
struct ContainerLack {
    enum class Kind { NoFinalReport, FinalReportError, UnknownRecords, Skipped };
    Kind kind;
    bool atOffset;  // offset: where it shows in the container (the unknown records: each at its own)
    uint64_t offset;
    std::string text;
};
// Decided from the split's counts alone: no final report (only for a
// container read to its end and not cut off, which is told as such), a final
// report that gives an error code, records of unknown type. The summary,
// --verify and the JSON reports all say it in these words.
std::vector<ContainerLack> ContainerLacks(const ContainerCounts& counts, bool cut);
// "offset 0x00000000_00001200": where --verify and the summary name a record.
std::string OffsetText(uint64_t offset);
// "ApId=0x00000007, SubCode=0x00000025" of a record of unknown type.
std::string UnknownRecordText(const UnknownRecord& record);

class CToolReport : public CConversionObserver {
public:
    // progressLine: keep one updating line on err (a terminal). The input's
    // size is the total of the progress line.
    CToolReport(std::string input, std::string outputDirectory, bool progressLine, FILE* err);

    void OnInputRead(const char* path, uint64_t position) override;
    void OnOutputWrite(const char* name, uint64_t bytes) override;
    void OnOutputCreated(const char* name) override;
    void OnConfigProgress(uint64_t done, uint64_t total) override;
    bool IsStopRequested() const override { return m_stop != nullptr && m_stop->load() != 0; }
    bool WantsConfigSources() const override { return static_cast<bool>(m_sources); }
    void OnConfigSource(const ConfigFileSource& source) override {
        if (m_sources) m_sources(source);
    }
    // Hands where each configuration file came from to fn as the pass tells it
    // (without fn the pass notes nothing).
    void WatchConfigSources(std::function<void(const ConfigFileSource&)> fn) { m_sources = std::move(fn); }
    void OnContainerCounted(const ContainerCounts& counts) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_fingerprint = counts.fingerprint;
    }
    // The input's fingerprint as the split ended (not known before it ends).
    InputFingerprint Fingerprint() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_fingerprint;
    }

    // The flag a signal handler sets to ask the conversion to stop (a
    // lock-free atomic: the handler may run on any thread).
    void WatchStopFlag(const std::atomic<int>* flag) { m_stop = flag; }
    // Width of the terminal the progress line must fit; 0: unknown (80 is taken).
    void SetWidth(unsigned columns) { m_width = columns; }

    // Prints a console message of the conversion without tearing the progress line.
    void Message(const char* text);
    // Removes the progress line for good.
    void EndProgress();

    struct DirectoryCount {
        std::string directory;
        uint64_t files = 0;
        uint64_t bytes = 0;
    };
    struct Summary {
        std::vector<OutputFileState> files;  // every output of the conversion, in order of first creation
        std::vector<DirectoryCount> directories;
        std::vector<OutputFileState> failed;   // outputs that could not be written
        std::vector<OutputFileState> damaged;  // written, but lacking records, bytes or tables
        std::vector<std::string> earlier;      // files below dkc200 this conversion did not write
        InputCut cut;                          // the container ends where a record should go on
        ContainerCounts counts;                // the records the split read, as it counted them
        std::vector<ContainerLack> container;  // what the container as a whole lacks
        std::string archive;                   // the archive written, empty when none
        uint64_t archiveBytes = 0;
        uint64_t warnings = 0;
        std::vector<std::string> warningTexts;  // the first ones
        uint64_t lostLogLines = 0;
        std::string log;  // the execution log, when one was asked for
        double seconds = 0;

        // The input's size and SHA-256, as the split read it (not known when
        // it did not run or did not read a pipe to its end).
        const InputFingerprint& Fingerprint() const { return counts.fingerprint; }
        bool counted = false;  // the split ran: counts hold what it read

        // Something is missing from what the conversion was to deliver.
        bool Damaged() const {
            return !failed.empty() || !damaged.empty() || cut.cut || !container.empty() || lostLogLines != 0;
        }
    };
    // What the conversion left below the output directory, from its outcome
    // (the record of the files it wrote, its counts and warnings). archive: an
    // archive written by the conversion (not an earlier file even when it lies
    // below dkc200); may be empty. log: the execution log asked for, may be empty.
    Summary Collect(const ConversionOutcome& outcome, const std::string& archive,
                    const std::string& log = std::string()) const;
    // full: the whole summary; otherwise only what is damaged or missing
    // (nothing for a clean run).
    void PrintSummary(const Summary& summary, FILE* out, bool full = true) const;

    // The text of the progress line for a position (for tests), cut to the width.
    std::string ProgressText(uint64_t position, double seconds) const;

private:
    void Draw(bool force);

    std::string m_input;
    std::string m_outputDirectory;
    bool m_progress;
    FILE* m_err;
    uint64_t m_total = 0;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDraw;
    mutable std::mutex m_lock;
    InputFingerprint m_fingerprint;
    uint64_t m_position = 0;
    std::string m_current;
    bool m_lineShown = false;
    const std::atomic<int>* m_stop = nullptr;
    unsigned m_width = 0;
    std::function<void(const ConfigFileSource&)> m_sources;
    bool m_configPass = false;
    uint64_t m_configDone = 0;
    uint64_t m_configTotal = 0;
};

// What a dump file lacks, decided from the split's figures alone: one text per
// kind of lack ("1 record stands empty (...)", "ends before its last record"),
// the records lost with how many bytes that leaves out where it can be told.
// Empty when whole.
// The summary, --verify and the JSON reports all say it in these words.
std::vector<std::string> DumpFileLacks(const DumpFileFigures& figures);
// What a record that stands empty does to the rest of its file: every later
// byte stands early ("its bytes from 0x124F80 on stand early"); empty when no
// byte follows it.
std::string StandsEarly(const DumpFileFigures& figures);
// DumpFileLacks, then StandsEarly: all that is wrong with a dump file as the
// split left it.
std::vector<std::string> DumpFileDamage(const DumpFileFigures& figures);
// The same for a file of a conversion, with what the conversion added: a file
// that could not be written whole, an SM dump the configuration pass could
// not read.
std::vector<std::string> DumpFileLacks(const OutputFileState& file);
// Why an output could not be written, in the system's words.
std::string FailureReason(const OutputFileState& file);
// The lacks as one text, "; " between them.
std::string DamageText(const OutputFileState& file);

// A name as a terminal may show it: as it is, or, when it holds a control
// character (ESC, BEL, a newline), quoted as a shell would take it back, the
// control characters as $'\033' ("ls" does the same).
std::string Shown(const std::string& name);

// "kelvotool: <message of the code>: <path>: <reason>" and its line end, the
// path and reason when the failing step named them (subject: its last failure
// that named a path). inputName: the input as given; standard input read for
// "-" is shown as "-".
std::string ErrorLine(int code, const FailureSubject& subject, const std::string& inputName);
// After a failure that left files below outputDirectory: they are incomplete (a line without its end).
std::string IncompleteTreeLine(const std::string& outputDirectory);
// After a failure: the hint that --salvage goes past the damage that stopped
// the reading (a line with its end), empty when it was no such damage.
std::string SalvageHint(int returnCode, const InputCut& cut);

// Bytes as a short text: "512 B", "1.5 KiB", "20.0 MiB", ...
std::string FormatBytes(uint64_t bytes);
