// kelvotool --json: the reading modes and the conversion as one JSON
// document each, from what they found and what the conversion recorded. The
// fields are those of the man page's JSON REPORTS section (schema 1).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tool/ConfigManifest.h"
#include "tool/Inventory.h"
#include "tool/ToolReport.h"

constexpr int kJsonSchema = 1;

// --list or --verify ("list", "verify"). error: the line that says why the
// container could not be read, empty when it could.
std::string InventoryJson(const Inventory& inventory, const char* mode, const char* input, const std::string& error,
                          int exitStatus, double seconds);

// What a conversion reports about itself besides the record of its outputs.
struct ReportOutcome {
    std::string input;
    std::string outputDirectory;
    bool inputSized = false;  // a regular file: inputBytes is its size
    uint64_t inputBytes = 0;
    int model = -1;             // -1: not known
    std::string error;          // what stopped the conversion, empty when nothing did
    std::string interruptedBy;  // the signal that stopped it, empty when none
    int exitStatus = 0;
    // Files besides the tree that could not be written (the manifest): name and reason.
    std::vector<std::pair<std::string, std::string>> failures;
    const SourceBriefs* sources = nullptr;  // where the configuration files came from
};

// The conversion's document: the outcome with the summary collected from
// the record of the files it wrote.
std::string ConversionJson(const ReportOutcome& outcome, const CToolReport::Summary& summary);
