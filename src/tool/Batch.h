// kelvotool --batch: many system dumps converted in one run, each into its own
// directory below -d, N at a time. Each conversion is kelvotool itself in a
// child process (the library's return code and log settings are process-wide,
// so two conversions cannot share a process), its JSON document read from a
// pipe. A finished conversion records the input it was made from in its
// directory, so that a batch run again converts only what did not finish.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/ConversionReport.h"

class CConversionOptions;
struct ToolOptions;
struct JsonValue;

// The record a finished conversion leaves in its directory, written last.
constexpr const char* kBatchRecordName = ".kelvo-batch";

// The system dumps of a batch in its order: a directory's regular files
// sorted by name (hidden ones left out), or the lines of a list file ("-":
// standard input; empty lines and lines beginning with '#' left out). False
// with *problem when the source cannot be read.
bool ReadBatchSource(const std::string& source, std::vector<std::string>* inputs, std::string* problem);

// The directory name of each input: its file name without the last
// extension; a name taken already gets "-2", "-3", ... in the batch's order.
std::vector<std::string> BatchDirectoryNames(const std::vector<std::string>& inputs);

// not known: the file could not be read (problem says why).
struct BatchFingerprint : InputFingerprint {
    std::string problem;
};

// The input's size and SHA-256. A conversion's document that carries them
// (container.bytes and container.sha256) gives them; otherwise known is
// taken when given, and else the file is read here.
BatchFingerprint Fingerprint(const std::string& path, const JsonValue* document = nullptr,
                             const BatchFingerprint* known = nullptr);

// Conversions at once by default: the cores this process may run on, each
// conversion counted with its decoding threads; at least 1.
unsigned DefaultBatchJobs();

// kelvotool --batch with the parsed options; the exit status.
int RunBatch(const ToolOptions& tool, const CConversionOptions& options);
