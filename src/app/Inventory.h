// kelvotool's reading modes: what a container holds (--list) and whether it is
// whole (--verify), found by reading it the way a conversion does and writing
// nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class COptionManager;
struct ExtLibraryInfo;

// One dump file the conversion would make, with what its records look like.
struct InventoryFile {
    std::string name;  // relative to the output directory
    std::string kind;  // SM, PM, ..., GUM
    std::string unit;  // the unit numbers in the name, "-" for none
    uint64_t records = 0;
    uint64_t stored = 0;                     // payload bytes as stored in the container
    uint64_t inflated = 0;                   // payload bytes after decompression, repeats left out
    uint64_t holds = 0;                      // bytes the file will hold (the stream as it ends)
    bool stores[3] = {false, false, false};  // stored, zlib (or gzip), lz4
    uint64_t gaps = 0;                       // sequence numbers missing in the stream the file ends with
    uint64_t restarts = 0;                   // times the stream started over (the file is rewritten)
    uint64_t repeats = 0;                    // records whose sequence number was already written
    uint64_t decodeFailures = 0;
    bool complete = false;  // its last record was seen
    // Sequence numbers of the stream as it stands, as runs [first, last]
    // keyed by first: a stream in order is one run, whatever its length.
    std::map<uint32_t, uint32_t> seen;
    uint64_t seenCount = 0;
    uint32_t first = 0;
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
    uint64_t records = 0;
    uint64_t resultRecords = 0;
    uint64_t unknownRecords = 0;
    uint64_t skippedRecords = 0;  // of dump types not selected
    // Damage that ends the reading (header, cut-off input, read error): its
    // return code, 0 when the container was read to its end.
    int stopCode = 0;
    uint64_t stopOffset = 0;
    bool cutOff = false;  // the container ends inside a record
    std::vector<InventoryProblem> problems;
};

// One line of --verify: at an offset of the container, or about a dump file.
struct InventoryFinding {
    bool atOffset = false;
    uint64_t offset = 0;
    std::string file;  // the dump file it concerns, empty for the container
    std::string text;
};

// Reads the whole container named by the options; never writes a file.
void TakeInventory(COptionManager* options, ExtLibraryInfo* libs, Inventory* inventory);

// Everything --verify names, in the order it names them.
std::vector<InventoryFinding> VerifyFindings(const Inventory& inventory);
// The exit status of --list and of --verify.
int ListStatus(const Inventory& inventory);
int VerifyStatus(const Inventory& inventory);
// Compression kinds seen in a dump file's records: "stored", "zlib", "lz4".
std::vector<std::string> CompressionNames(const InventoryFile& file);

// --list: one line per dump file and a total. Returns the exit status.
int PrintList(const Inventory& inventory, const char* path, FILE* out);
// --verify: every problem, one line each, and the verdict. Exit 1 when any.
int PrintVerify(const Inventory& inventory, const char* path, FILE* out);
