// What a conversion tells about itself beyond its result: the output files it
// made, and (for a front end that shows progress) how far it has read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---- outputs of the conversion -----------------------------------------------------
// Every output file the running conversion creates, by its name relative to
// the output directory, and whether all of its bytes were written. Packing
// takes only these files, so files of an earlier run that lie in the same
// directory never pass for output of this dump. The record lasts until the
// next conversion starts, so a front end can report it afterwards.
struct OutputFileState {
    std::string name;  // relative to the output directory, e.g. dkc200/dump/dkcsm00.dmp
    bool failed = false;
    bool incomplete = false;  // a dump file closed before its stream's last record came
    int err = 0;              // errno of the failure, 0 when unknown
};

// outputDirectory: where the names are relative to.
void com_BeginOutputRecord(const char* outputDirectory);
void com_EndOutputRecord();
void com_NoteOutputCreated(const char* name);
void com_NoteOutputFailed(const char* name, int err);
void com_NoteOutputRenamed(const char* from, const char* to);
void com_NoteOutputIncomplete(const char* name);
// Whether packing may take this file: always while no conversion records;
// otherwise only a file created by the conversion and written whole.
bool com_IsPackableOutput(const char* name);
// Whether the configuration pass may read this dump file (a path as built
// from the output directory): always while no conversion records; otherwise
// only a file created by the conversion and written whole, so that dump files
// of an earlier run never give configuration files of this dump.
bool com_IsConversionInput(const char* path);
// The files of the last conversion, in order of first creation.
std::vector<OutputFileState> com_GetOutputRecord();
// Warning lines of the execution log since the conversion began (counted
// whether or not the log is written).
void com_CountWarning();
uint64_t com_GetWarningCount();

// ---- subject of the last failure ----------------------------------------------------------
// What a failing step was working on, for a front end's error line: the file
// or directory and the reason (the system's text of errno, or a short text of
// what was wrong with the file). Kept process-wide like the return code.
struct FailureSubject {
    int code = 0;
    std::string path;
    std::string reason;
};
void com_NoteFailure(int code, const char* path, const char* reason);
FailureSubject com_GetLastFailure();
void com_ClearLastFailure();

// ---- progress observer ----------------------------------------------------------------
// A front end may watch a conversion through this; the library itself never
// installs one (it prints nothing), and with none installed each call site
// costs one pointer test. Calls may come from more than one thread.
class CConversionObserver {
public:
    virtual ~CConversionObserver() = default;
    // position: bytes of the file consumed so far by the reader that has it open.
    virtual void OnInputRead(const char* path, uint64_t position) = 0;
    // name: an output file relative to the output directory; bytes just written to it.
    virtual void OnOutputWrite(const char* name, uint64_t bytes) = 0;
};

void com_SetConversionObserver(CConversionObserver* observer);
CConversionObserver* com_GetConversionObserver();
