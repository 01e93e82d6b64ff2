// What a conversion tells about itself beyond its result: the output files it
// made and what they hold, and (for a front end that shows progress) how far
// it has read. The record sits on the output tree, whose life it sets.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Diagnostics.h"
#include "common/OutputTree.h"
#include "common/Platform.h"

struct ConfigFileSource;

// ---- outputs of the conversion -----------------------------------------------------
// A record of a dump file that stands empty in it: its payload could not be decoded.
struct UndecodedRecord {
    uint64_t offset;  // of the record in the container
    uint32_t seqNum;
    uint64_t fileOffset = 0;  // where its empty place stands in the dump file: every later byte stands early
};

// The SHA-256 of each kDigestPiece bytes of a file (the last piece shorter), when known.
constexpr uint64_t kDigestPiece = 1 << 20;
struct FileDigest {
    bool known = false;
    uint64_t bytes = 0;                                 // the file's size the pieces cover
    std::vector<std::array<unsigned char, 32>> pieces;  // (bytes + kDigestPiece - 1) / kDigestPiece of them
};

// What a dump file of the split holds and lacks, kept by its writers as they
// decide, the same whether the split writes the file (a conversion) or only
// counts (kelvotool --list and --verify).
struct DumpFileFigures {
    std::string type;  // SM, PM, LM, SYS, LCP, SAS, WCHK1, Rapid or GUM
    std::string unit;  // the unit numbers in its name, "-" for none
    // Every record of the file in the container, whichever stream it belongs to.
    uint64_t records = 0;
    uint64_t stored = 0;        // their payload bytes as stored in the container
    uint64_t inflated = 0;      // their payload bytes after decoding, repeats left out
    unsigned compressions = 0;  // a bit per kind seen, 1 << the compression type (0 stored, 1 zlib, 2 lz4)
    uint64_t restarts = 0;      // times the stream started over (the file is written anew)
    uint64_t repeats = 0;       // records left out: their place in the stream was taken already
    // The stream the file ends with, since it last (re)started.
    uint64_t written = 0;                           // records written (an undecoded one included)
    uint64_t bytes = 0;                             // bytes the file holds
    uint64_t missing = 0;                           // sequence numbers it goes on past without their records
    std::vector<UndecodedRecord> undecodedRecords;  // in the order they were written
    // The runs of sequence numbers it goes on past (the first kMaxGaps of them;
    // `missing` counts them all). A run from 1 is the stream's start missing.
    struct Gap {
        uint64_t from, to;
        uint64_t fileOffset;  // where the records would stand in the file
    };
    static constexpr size_t kMaxGaps = 8;
    std::vector<Gap> gaps;
    bool complete = false;  // its last record was written
    // A new pass of other data took the stream up and came incomplete: the
    // file holds records of both collections.
    bool mixed = false;
    // Of the pass the file holds: its first record's bytes, for telling a
    // stray copy of it from a new pass of other data.
    bool hasFirst = false;
    uint32_t firstSeq = 0;
    uint64_t firstSize = 0;
    uint64_t firstHash = 0;

    // The stream starts over: the file is empty again.
    void StartOver();
    // Where the file's bytes begin to stand early: at the first record that
    // stands empty or is missing (UINT64_MAX when none does).
    uint64_t EarlyFrom() const;
};

// Every output file the running conversion creates, by its name relative to
// the output directory, and whether all of its bytes were written. Packing
// takes only these files, so files of an earlier run that lie in the same
// directory never pass for output of this dump. The record is the
// conversion's own (ConversionState.h); a front end reads it in the
// conversion's outcome.
// What an output is, told by whoever creates it (a reader of the record never
// guesses it from the name).
enum class OutputKind : uint8_t {
    Other,
    DumpFile,    // made by the split below dkc200/dump (a stand-in pass too)
    ConfigFile,  // made by the configuration pass below dkc200/config
    Archive,     // made by packing (dkc200/dump/dump.tgz): in the archive, not a dump file
};

struct OutputFileState {
    std::string name;  // relative to the output directory, e.g. dkc200/dump/dkcsm00.dmp
    OutputKind kind = OutputKind::Other;
    bool failed = false;
    bool incomplete = false;  // a dump file closed before its stream's last record came
    int err = 0;              // errno of the failure, 0 when unknown
    DumpFileFigures dump;     // of a dump file, as the split ended
    // Of a dump or configuration file, taken beside its writer when the
    // options ask for it (GetOutputDigestMode); it lands here once its last
    // piece is hashed, before the conversion hands back its outcome. Unknown
    // for a file not written strictly in order from its start by one pass,
    // one whose writing failed, and any not done when a stop was asked for.
    FileDigest digest;
    // An SM dump file the configuration pass could not read: the tables it
    // holds are not written. unreadReason says why.
    bool unread = false;
    std::string unreadReason;
    // A configuration file cut from bytes of an SM dump file that stand early
    // there (at or after a record that stands empty): that dump file and the
    // offset its early bytes begin at, one entry per such dump file.
    struct EarlySource {
        std::string dumpFile;  // relative to the output directory
        uint64_t from;
    };
    std::vector<EarlySource> earlySources;
};

// The container ended inside a record: its header or payload cut off (a
// record header without any payload ends the split as at a normal end).
struct InputCut {
    bool cut = false;
    uint64_t offset = 0;  // of the record whose payload is missing
};

// outputDirectory: where the names are relative to. Beginning also starts the
// output tree and the conversion's diagnostics (warnings, lost log lines, the
// last failure) afresh. Of the conversion bound to the calling thread; with
// none bound nothing records, and every note below is dropped.
void com_BeginOutputRecord(const char* outputDirectory);
void com_EndOutputRecord();
// True when a conversion is recording.
bool com_IsOutputRecordActive();
// Returns a number naming this creation of the file's entry (0 when none
// records), for a note that comes later from another thread.
uint64_t com_NoteOutputCreated(const char* name, OutputKind kind);
// kind: of a file not recorded yet (one that could not be created).
void com_NoteOutputFailed(const char* name, int err, OutputKind kind);
void com_NoteOutputRenamed(const char* from, const char* to);
// A file made in this run replaces an earlier one of this run (to): the
// record keeps to's place and takes from's state.
void com_NoteOutputReplaced(const char* from, const char* to);
// A file made in this run was removed again: it is no output.
void com_NoteOutputRemoved(const char* name);
// What a dump file of this conversion holds and lacks as the split ended;
// one that lacks its last record is incomplete.
void com_NoteDumpFile(const char* name, const DumpFileFigures& figures);
// The digest of a file, from the creation com_NoteOutputCreated numbered
// (name: what it was called then); it lands in that creation's entry, under
// whatever name it bears now, and is dropped when the entry was made anew,
// failed or is gone.
void com_NoteOutputDigest(const char* name, uint64_t creation, const FileDigest& digest);
// An output of this conversion that a later pass could not read (a path as
// built from the output directory); nothing when it is not one.
void com_NoteOutputUnread(const char* path, const char* reason);
// A configuration file of this conversion (relative to the output directory)
// was cut from the SM dump file dumpFile (its name in the dump directory)
// read up to end: where that reaches bytes that stand early, it is noted.
void com_NoteConfigSourceReach(const char* configName, const char* dumpFile, uint64_t end);
void com_NoteInputCut(uint64_t offset);
// A record of a type no dump has (its ApId and SubCode name none).
struct UnknownRecord {
    uint64_t offset;  // in the container
    uint32_t apId;
    uint32_t subCode;
};
// What a salvaging split skipped of its container: byte ranges that held no
// record it could read (the first kMaxRanges of them; count and bytes of all).
struct SkippedBytes {
    struct Range {
        uint64_t from, to;
    };
    static constexpr size_t kMaxRanges = 16;
    std::vector<Range> ranges;
    uint64_t count = 0;
    uint64_t bytes = 0;
};
// The size and SHA-256 of every byte of the container, taken as the split
// read it. Known only when every byte was hashed: a pipe the split did not
// read to its end, or a stop request before a file was hashed to its end,
// leaves it unknown.
struct InputFingerprint {
    bool known = false;
    uint64_t bytes = 0;  // hashed; of a pipe not read to its end, what came
    std::string sha256;  // 64 lower-case hexadecimal digits (sha256sum's), empty when not known
};
// The records a split read from the container, as it counted them (whether
// it writes or only counts), and how much of the container it read.
struct ContainerCounts {
    // Unknown records kept with their offsets; the rest are only counted.
    static constexpr size_t kKeptUnknown = 10;

    uint64_t records = 0;     // data records read
    uint64_t results = 0;     // result and final-report records among them
    uint64_t unknown = 0;     // of an unknown type
    uint64_t unselected = 0;  // of dump types not selected
    uint64_t consumed = 0;    // bytes of the container read or skipped
    bool sequential = false;  // read as a stream (a pipe)
    int model = 0;            // the controller model its file header gives
    // The split met the end of the container (no failure or stop ended it).
    bool readToEnd = false;
    // The first kKeptUnknown records of an unknown type.
    std::vector<UnknownRecord> unknownRecords;
    // The controller's final report closes every system dump and says
    // whether the dump collection went well.
    uint64_t finalReports = 0;
    uint64_t failedReports = 0;      // final reports with an ErrorCode other than 0
    uint32_t reportErrorCode = 0;    // of the first of them
    uint64_t reportErrorOffset = 0;  // where its record stands
    SkippedBytes skipped;            // by a salvaging split
    InputFingerprint fingerprint;    // when the options ask for it (GetInputDigestMode)
};
// The counts of this conversion's split (its observer hears of them too).
void com_NoteContainerCounts(const ContainerCounts& counts);
// Whether packing may take this file: always while no conversion records;
// otherwise only a file created by the conversion and written whole.
bool com_IsPackableOutput(const char* name);
// Whether the configuration pass may read this dump file (a path as built
// from the output directory): always while no conversion records; otherwise
// only a file created by the conversion and written whole, so that dump files
// of an earlier run never give configuration files of this dump.
bool com_IsConversionInput(const char* path);
// The files the running conversion has made so far, in order of first
// creation, for a later pass that reads what an earlier one made.
std::vector<OutputFileState> com_OutputsSoFar();

// ---- progress observer ----------------------------------------------------------------
// A front end may watch a conversion through this, set on the conversion
// (ConversionSettings); the library itself never sets one (it prints
// nothing), and with none each call site costs one pointer test. Calls may
// come from more than one thread.
class CConversionObserver {
public:
    virtual ~CConversionObserver() = default;
    // position: bytes of the file consumed so far by the reader that has it open.
    virtual void OnInputRead(const char* path, uint64_t position) = 0;
    // name: an output file relative to the output directory; bytes just written to it.
    virtual void OnOutputWrite(const char* name, uint64_t bytes) = 0;
    // An output file is made (before its "Create" console line): it is the one
    // being written from now on, though its first bytes may come later.
    virtual void OnOutputCreated(const char* /*name*/) {}
    // The configuration pass: SM dump files done of the files it reads.
    virtual void OnConfigProgress(uint64_t /*done*/, uint64_t /*total*/) {}
    // Polled between records and files; must be cheap and safe from any thread.
    virtual bool IsStopRequested() const { return false; }
    // Whether to be told where each configuration file came from (asked once,
    // when the configuration pass begins: without it the pass notes nothing).
    virtual bool WantsConfigSources() const { return false; }
    // One configuration file written (or not: source.written), with its source.
    virtual void OnConfigSource(const ConfigFileSource& /*source*/) {}
    // The split's figures of the container, as it ends (before the configuration pass).
    virtual void OnContainerCounted(const ContainerCounts& /*counts*/) {}
    // Between the passes, with the number of the pass about to start (2:
    // configuration, 3: packing), whether or not it runs; tests act there.
    virtual void OnPassBoundary(int /*pass*/) {}
};

// A front end that handles interrupts asks the running conversion to stop
// through its observer; the passes look at record and file boundaries and
// then end as after a failure, with the files written so far closed.
// False with no observer.
bool com_IsStopRequested();
// The running conversion's observer, or null.
CConversionObserver* com_GetConversionObserver();
