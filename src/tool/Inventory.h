// kelvotool's reading modes: what a container holds (--list) and whether it is
// whole (--verify), found by reading it the way a conversion does and writing
// nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/ConversionReport.h"

class CConversionOptions;
struct ExtLibraryInfo;

// One dump file the conversion would make, with what it would hold and lack:
// the figures its writers keep in a conversion, from a split that only counts.
struct InventoryFile {
    std::string name;  // relative to the output directory
    DumpFileFigures figures;
};

// Something a verification reports: where, and what.
struct InventoryProblem {
    uint64_t offset;
    std::string text;
    std::string file;  // the dump file it concerns, empty for the container
};

struct Inventory {
    int model = 0;
    bool headerValid = false;
    uint64_t bytes = 0;                // size of the container file
    std::vector<InventoryFile> files;  // in order of the first record
    ContainerCounts counts;            // as the split counted them
    // What ended the reading early, as it ends the conversion's split (a bad
    // header, cut-off input, a read error, a dump file it could not make):
    // its return code, 0 when the container was read to its end.
    int stopCode = 0;
    FailureSubject failure;  // what that failure was working on
    uint64_t stopOffset = 0;
    bool cutOff = false;  // the container ends inside a record
    std::vector<InventoryProblem> problems;
};

// One line of --verify, one problem: at an offset of the container, or about a
// dump file. The verdict counts them as the JSON report lists them.
struct InventoryFinding {
    bool atOffset = false;
    uint64_t offset = 0;
    std::string file;  // the dump file it concerns, empty for the container
    std::string text;
};

// Reads the whole container named by the options as a conversion's split
// reads it, deciding every record as the split does; never writes a file.
void TakeInventory(const CConversionOptions* options, ExtLibraryInfo* libs, Inventory* inventory);

// Everything --verify names, in the order it names them.
std::vector<InventoryFinding> VerifyFindings(const Inventory& inventory);
// The exit status of --list and of --verify.
int ListStatus(const Inventory& inventory);
int VerifyStatus(const Inventory& inventory);
// Compression kinds seen in a dump file's records: "stored", "zlib", "lz4".
std::vector<std::string> CompressionNames(const DumpFileFigures& figures);

// --list: one line per dump file and a total. Returns the exit status.
int PrintList(const Inventory& inventory, const char* path, FILE* out);
// --verify: every problem, one line each, and the verdict. Exit 1 when any.
int PrintVerify(const Inventory& inventory, const char* path, FILE* out);
