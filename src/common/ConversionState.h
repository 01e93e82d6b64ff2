// One conversion's own state: what it has made and met so far (its output
// record and tree, the container's figures, warnings, lost log lines, its
// failure and return code) and how it is watched (observer, console lines).
// The driver makes one per conversion and binds it to every thread that works
// for it, so that the deep free functions (com_Fail, com_NoteOutputCreated,
// the tree functions, ...) reach it without a parameter. Two conversions on
// two threads keep apart; a call bound to none behaves as the process-wide
// channels always have.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/ConversionReport.h"
#include "common/Diagnostics.h"
#include "common/Platform.h"

class CDigestWorkers;

// The passes of a conversion, in their order.
enum class ConversionPass { None, Split, Config, Pack };

// Where a conversion's console lines go; empty: nowhere.
using ConsoleLines = std::function<void(ConsoleLine kind, const char* message)>;

// How a conversion is run and watched, set before it begins.
struct ConversionSettings {
    // The process's conversion (the API's, kelvotool's): it sets the
    // process-wide return code and writes the execution log the options name.
    // A quiet one touches neither, writes no log line and shows no console
    // line: its code and failure live only in its outcome, so that several
    // can run at once in one process.
    bool processWide = true;
    CConversionObserver* observer = nullptr;  // may be null; lent, not owned
    ConsoleLines console;                     // the console lines of the process's conversion
};

// What one conversion hands back when it ends: its files and what each lacks,
// the container's figures and cut, warnings, lost log lines, the failure with
// its subject, the return code and the pass that ran last.
struct ConversionOutcome {
    std::vector<OutputFileState> files;  // in order of first creation
    bool counted = false;                // the split ran: counts hold what it read
    ContainerCounts counts;
    InputCut cut;
    uint64_t warnings = 0;
    std::vector<std::string> warningTexts;  // the first kKeptWarnings, without their prefix
    uint64_t lostLogLines = 0;
    FailureSubject failure;  // of the last failure that named a path
    int returnCode = 0;      // 0 when it succeeded, else the code of the failure that ended it
    ConversionPass lastPass = ConversionPass::None;
};

class CConversionState {
public:
    explicit CConversionState(ConversionSettings settings = ConversionSettings());
    ~CConversionState();
    CConversionState(const CConversionState&) = delete;
    CConversionState& operator=(const CConversionState&) = delete;

    // The conversion the calling thread works for; null outside any.
    static CConversionState* Current();

    const ConversionSettings& Settings() const { return m_settings; }
    bool IsProcessWide() const { return m_settings.processWide; }
    CConversionObserver* Observer() const { return m_settings.observer; }
    // What it holds now (lastPass is the driver's to set).
    ConversionOutcome Outcome();

    // The parts each common module keeps; only that module reads its own.
    struct DiagnosticsPart {  // Diagnostics.cpp
        std::atomic<int> returnCode{0};
        std::atomic<uint64_t> warnings{0};
        std::atomic<uint64_t> lostTraceLines{0};
        std::mutex lock;  // the kept warnings and the failure
        std::vector<std::string> keptWarnings;
        FailureSubject failure;
    };
    struct RecordPart {  // ConversionReport.cpp
        std::mutex lock;
        bool active = false;
        std::vector<OutputFileState> files;
        std::map<std::string, size_t> index;  // name -> position in files
        // name -> the number of its creation (com_NoteOutputCreated), which a
        // digest landing later must name.
        std::map<std::string, uint64_t> creations;
        uint64_t lastCreation = 0;
        InputCut cut;
        ContainerCounts counts;
        bool counted = false;

        OutputFileState& Entry(const std::string& name);
    };
    struct TreePart {  // OutputTree.cpp
        std::mutex lock;
        bool active = false;
        std::string outputDirectory;
        // Held directories of the tree by their name relative to the output directory.
        std::map<std::string, int> directories;
        std::map<std::string, PlatformFileId> identities;  // name -> the file created
        bool hasInput = false;
        PlatformFileId input;

        void Close();
        // The held directory of a name relative to the output directory, and
        // the name in it; -1 when none holds it.
        int DirectoryOf(const std::string& name, std::string* leaf) const;
    };
    struct DigestPart {  // OutputDigest.cpp
        std::mutex lock;
        // Made on the first digest asked for; finished (threads joined) as the record ends.
        std::shared_ptr<CDigestWorkers> workers;
    };
    DiagnosticsPart diagnostics;
    RecordPart record;
    TreePart tree;
    DigestPart digests;

private:
    ConversionSettings m_settings;
};

// Binds a conversion to the calling thread for the scope's life (the previous
// binding comes back after it). The driver's thread and every thread a
// conversion starts hold one; state may be null (bound to none).
class CConversionScope {
public:
    explicit CConversionScope(CConversionState* state);
    ~CConversionScope();
    CConversionScope(const CConversionScope&) = delete;
    CConversionScope& operator=(const CConversionScope&) = delete;

private:
    CConversionState* m_previous;
};
