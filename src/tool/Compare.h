// kelvotool --compare: what changed in a controller's configuration between
// two system dumps (or output directories that hold a dkc200 tree). Both
// dumps are converted at once in this process, each with its manifest;
// then the two trees are compared file by file, and each changed
// configuration file unit by unit (the blocks, records and entries its
// pieces name; byte ranges where they name none), with where each side's
// bytes came from.
//
// The jobs, one per file: running the sides (Compare.cpp), the tree diff
// (CompareTrees.cpp), the units of a changed file (CompareUnits.*), the text
// report (CompareText.cpp) and the JSON document (CompareJson.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/ConfigSource.h"
#include "common/ConversionReport.h"
#include "tool/ExitStatus.h"

class CConversionOptions;
struct ToolOptions;

constexpr int kCompareSchema = 1;

// The manifest a conversion for --compare writes beside its tree, and the one
// read from an output directory given as a side.
constexpr const char* kCompareManifestName = "manifest.jsonl";

// A file of a side's tree: its size and, where the side knows it, the digest
// of its bytes (two dump files of equal size and digest are the same without
// reading either).
struct SideFile {
    std::string name;  // below root, e.g. dkc200/dump/dkcsm00.dmp
    uint64_t bytes = 0;
    FileDigest digest;
};

// What one side of a comparison holds.
struct CompareSide {
    std::string label;  // "A" or "B"
    std::string input;  // as given
    bool isDump = false;
    std::string root;     // the directory that holds dkc200
    bool kept = true;     // root stays after the run (false: a temporary conversion)
    int model = -1;       // -1: not known (an output directory)
    int exitStatus = -1;  // of its conversion; -1 for an output directory
    // Where each configuration file came from, by name below root (from its
    // manifest; empty without one). manifest: the file read, empty when none.
    std::string manifest;
    std::map<std::string, ConfigFileSource> sources;
    // A dump side: what its conversion names as damaged, by dump file (below
    // root), and what is missing besides (a cut container, outputs not written).
    bool damageKnown = false;
    std::map<std::string, std::vector<std::string>> damage;
    std::vector<std::string> otherDamage;
    // Its files below dkc200/dump and below dkc200/config, each list sorted
    // byte-wise; listed: filled (a side not listed is listed when compared).
    bool listed = false;
    std::vector<SideFile> dumpFiles, configFiles;
    bool Damaged() const { return exitStatus == kExitDamaged; }
};

// Converts the dump sides (isDump) into their roots, all at once, each in this
// process on a thread of its own as a quiet conversion (no execution log, no
// console line), with its manifest beside its tree; types: the dump type
// options given (none: all); salvage: as --salvage asks. Fills each one's exit status, model, damage,
// sources and file lists, with the digests its conversion took. messages[s]:
// what side s's conversion says when it fails, lines with their newlines.
void ConvertDumpSides(CompareSide* sides, size_t count, const std::vector<std::string>& types, bool salvage,
                      std::vector<std::string>* messages);

// Whether the file a source tells of stands below root as the source tells it
// (a plain file of its size): a source of another run tells nothing of it.
bool SourceStandsInTree(const std::string& root, const ConfigFileSource& source);

// Fills the side's file lists from its tree as it stands: names and sizes,
// no digests.
void ListSideFiles(CompareSide* side);
// Gives the side's listed dump files the digests a conversion's record keeps
// for them, where the record names the file with the size it has.
void TakeSideDigests(const std::vector<OutputFileState>& record, CompareSide* side);

// Where one side's bytes of a changed unit came from: the piece that wrote
// its first byte, as the side's manifest states it.
struct UnitSource {
    bool known = false;  // the side has a manifest line for the file
    bool found = false;  // ... and a piece writes that byte
    SourcePiece piece;   // from: moved to the unit's first byte
    std::string file;    // the SM dump file of a copy (or ratio)
};

struct ChangedUnit {
    enum class Kind { Block, Record, Entry, Bytes };
    Kind kind = Kind::Bytes;
    int64_t first = -1, last = -1;  // numbers of a run of blocks, records or entries
    uint64_t at = 0, length = 0;    // bytes of the file the run spans
    // Bytes: the first differing ranges (offset, length) and how many there are.
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    uint64_t rangeCount = 0;
    UnitSource source[2];
};

struct ChangedFile {
    std::string name;  // below the output directory
    uint64_t bytes[2] = {0, 0};
    bool bytesDiffer = false;
    uint64_t firstDifference = 0;
    std::vector<std::string> damage[2];  // dump files only
    bool damageDiffers = false;
    // Configuration files: the table (from A's manifest, else B's) and its units.
    const ConfigFileSource* table = nullptr;
    std::vector<ChangedUnit> units;
    uint64_t unitsLeftOut = 0;
};

struct TreeComparison {
    std::vector<std::string> onlyIn[2];
    std::vector<ChangedFile> changed;
    uint64_t count[2] = {0, 0};
    uint64_t total = 0;  // names in either
    uint64_t Differ() const { return onlyIn[0].size() + onlyIn[1].size() + changed.size(); }
};

struct Comparison {
    TreeComparison dump, config;
    std::string error;  // what stopped it, empty when nothing did
    bool Differ() const { return dump.Differ() != 0 || config.Differ() != 0; }
};

// Compares the dkc200 trees of two sides (config units at most maxUnits per
// file, the rest counted). stop: polled between files; the comparison ends
// early (with what it found so far) when it returns true.
Comparison CompareTrees(const CompareSide& a, const CompareSide& b, size_t maxUnits, bool (*stop)() = nullptr);

// The report for a person and the JSON document (one line, no newline).
std::string CompareText(const CompareSide& a, const CompareSide& b, const Comparison& c);
std::string CompareJson(const CompareSide& a, const CompareSide& b, const Comparison& c, const std::string& error,
                        const std::string& interrupted, int exitStatus, double seconds);

// Reads a side's manifest into its sources; a line whose file is not there
// with the size it states is left out. False (nothing read) when it cannot be opened.
bool ReadSideManifest(const std::string& path, CompareSide* side);

// Why a dump side cannot be converted, told before either side is: its input
// (a system dump, or standard input) and, when given, the directory it would
// be converted into (empty: a temporary one). Empty when nothing is wrong.
using CompareSideCheck = std::string (*)(const std::string& input, const std::string& root, bool withConfig);

// kelvotool --compare with the parsed options; the exit status.
int RunCompare(const ToolOptions& tool, const CConversionOptions& options, CompareSideCheck check);
