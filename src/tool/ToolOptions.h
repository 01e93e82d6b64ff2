// kelvotool's command line: its own options (the modes and what only the
// tool takes) from one table, the conversion's handed to COptionManager.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/Convert.h"

class COptionManager;
struct ExtLibraryInfo;

// What kelvotool is asked to do. Only double-dash names select another mode
// than the conversion: no option name or leading part of one begins with two
// dashes, so none of them changes the meaning of a conversion's option.
enum class ToolMode { Convert, Help, Version, List, Verify, Compare, Batch };

struct ToolOptions {
    ToolMode mode = ToolMode::Convert;
    // --json: the report is one JSON document on stdout instead of text.
    bool json = false;
    // --manifest: the absolute name of the file that gets one JSON line per
    // configuration file (where it came from); empty when not asked for.
    std::string manifestFile;
    // --explain: the configuration file whose source is told in words; empty when not asked for.
    std::string explainName;
    // --compare: the two sides (system dumps or output directories), as given.
    std::string compareSides[2];
    // --batch: the directory of system dumps or the list file ("-": standard input).
    std::string batchSource;
    // -j: conversions at once (0: not given); --share K/N: this run converts the
    // dumps whose place in the batch, counted from 0, is K-1 modulo N (N 0: all).
    unsigned batchJobs = 0;
    unsigned shareIndex = 0;
    unsigned shareCount = 0;
    // After a refused command line: what is wrong, in words.
    std::string usageProblem;
};

// What follows an option word on the command line.
enum class ToolOptionValue {
    None,
    File,
    Directory,
    ConfigName,
    TwoPaths,
    Number,
    Operands,  // "--": what follows is the system dump file, not an option (no word to complete)
};
struct ToolOptionWord {
    const char* name;
    ToolOptionValue value;
};
// Every option word kelvotool takes: the conversion's, in the order an
// abbreviation is matched, then the tool's own. The shell completion is
// generated from these.
std::vector<ToolOptionWord> KelvotoolOptionWords();

// Fills both from argv; false with tool->usageProblem when the command line
// is refused (help and version stop at once, whatever follows them).
bool AnalyzeKelvotoolOptions(int argc, char** argv, COptionManager* conversion, ToolOptions* tool);

// The usage text: the conversion's, with the tool's lines.
void DisplayKelvotoolUsage(COptionManager* conversion, ExtLibraryInfo* libs, FILE* out);

// The files kelvotool writes besides the conversion's own, for the library's
// name rules, and the option that names the file a refusal of those rules names.
std::vector<CallerFile> ToolCallerFiles(const ToolOptions& tool);
const char* RefusedOption(const NameRefusal& refusal);
