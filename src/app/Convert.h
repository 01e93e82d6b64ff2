// The conversion driver shared by the exported API and kelvotool.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/ConversionState.h"

class CConversionOptions;
class CReadDump;
struct ExtLibraryInfo;

// Why a conversion is refused an output directory another one holds, in words.
constexpr const char* kOutputDirectoryInUse = "in use by another conversion";

// Why the output directory's name leaves too little room for the tree below
// it (KELVO_RELATIVE_PATH_MAX), in words; empty when it leaves enough.
std::string OutputDirectoryTooLong(const std::string& directory);

// The output directory held for one conversion, from before anything is
// made in it to the end of its last pass: a second conversion into the same
// directory, in another process or in this one, finds it Busy and is refused.
// Released when destroyed.
class COutputDirectoryLock {
public:
    enum class State {
        Free,         // not taken yet, or released
        Held,         // this conversion holds the directory
        Busy,         // another conversion holds it
        Unavailable,  // it cannot be held (missing, unreadable, no locks on its file system): the
                      // conversion goes on without, and meets the directory as it would have
    };
    COutputDirectoryLock() = default;
    COutputDirectoryLock(const COutputDirectoryLock&) = delete;
    COutputDirectoryLock& operator=(const COutputDirectoryLock&) = delete;
    ~COutputDirectoryLock() { Release(); }

    State Take(const char* directory);
    void Release();
    State GetState() const { return m_state; }

private:
    State m_state = State::Free;
    intptr_t m_lock = -1;
};

// A file the caller writes beside the conversion's own (kelvotool's manifest),
// which the name rules keep apart from them.
struct CallerFile {
    std::string path;  // absolute; empty: not written this time
    const char* kind;  // in the log lines: "manifest"
};

// Runs the passes that the options ask for, strictly one after the other, as
// one conversion of its own (CConversionState, bound to the threads that work
// for it) set up and watched as settings say. False on failure. Everything it
// has to tell goes into outcome (may be null): its files and what they lack,
// the container's figures, warnings, the failure and its return code, and the
// pass that ran last (None: the options were refused before any ran). The
// output directory is held while the passes run, unless the caller has taken
// it already (taken, whatever came of it): kelvotool takes it before it makes
// the directories of its own files there. checkedInput (may be null or hold
// null): a pipe whose header the caller checked
// (CExtractDump::ReleaseCheckedInput), read by the split from its start.
// callerFiles: the caller's own files, refused by the same rules as the log.
bool RunConversion(const CConversionOptions& options, ExtLibraryInfo* libs, const ConversionSettings& settings,
                   ConversionOutcome* outcome, const COutputDirectoryLock* taken = nullptr,
                   std::unique_ptr<CReadDump>* checkedInput = nullptr,
                   const std::vector<CallerFile>& callerFiles = std::vector<CallerFile>());

// Whether path is the output directory, outputDirectory/dkc200 or lies below
// it, the tree a conversion writes, as the system resolves both (parts that do
// not exist yet taken as named): no other file of the conversion may be there.
bool IsInOutputTree(const char* outputDirectory, const char* path);

// A name of the options that a conversion refuses before anything is read or
// written: it would destroy the input or another of its files, land among the
// outputs, or cut a path short. The one list of these rules, for the library
// and for kelvotool (which checks them before it makes anything).
struct NameRefusal {
    // The file refused.
    enum class File { Input, OutputDirectory, Log, Archive, Caller };
    File file = File::Input;
    size_t callerFile = 0;  // File::Caller: its place among the caller's files
    std::string path;
    std::string reason;   // in words, for kelvotool's line
    std::string logLine;  // the error line of the execution log
    bool logOff = false;  // the refused file is the log: no line may go there
};
bool FindNameRefusal(const CConversionOptions& options, const std::vector<CallerFile>& callerFiles,
                     NameRefusal* refusal);
