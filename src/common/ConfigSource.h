// Where the bytes of a configuration file came from, told by the
// configuration pass as it decides them: the table or image and the SM dump
// file, where each copy stands, and piece by piece what was copied from where
// (and which rcft_allorgt bit chose the copy), filled or computed. A front end
// asks for these through its observer (CConversionObserver); with none asking,
// the pass builds nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Why a piece comes from the copy it comes from.
enum class CopyReason : uint8_t {
    FixedFirstCopy,  // the output reads one copy only: no second copy is looked for, or no bit names this piece
    NoSecondCopy,    // a bit would choose, but the table has no second copy
    BitClear,        // the rcft_allorgt bit is clear: the first copy
    BitSet,          // the bit is set: the second copy
};

struct SourceChoice {
    CopyReason reason = CopyReason::FixedFirstCopy;
    uint32_t word = 0;   // the rcft_allorgt word and bit (every reason but FixedFirstCopy)
    uint32_t bit = 0;    // index into idtobitl: mask 0x80000000 >> bit
    uint32_t value = 0;  // the word as read
    bool NamesBit() const { return reason != CopyReason::FixedFirstCopy; }
    uint8_t Copy() const { return reason == CopyReason::BitSet ? 2 : 1; }
};

// One step of building a file. A file starts as `bytes` zero bytes and the
// pieces are applied in order (a later one writes over an earlier one).
struct SourcePiece {
    enum class Kind : uint8_t {
        Copy,     // present bytes from `from` of dump file `file` (masked by `mask` when not 0); the rest of
                  // `length` (past the end of the dump file) is left as it was
        Fill,     // length bytes of `value`
        Number,   // `value`, 32-bit little-endian
        Ratio,    // 16-bit: low 16 bits of numerator * 1000 / denominator (32-bit values at `from` and `value` of
                  // `file`), 0 when the denominator is 0
        Records,  // length / 32 records of 32 bytes: 0xFFFFFFFF, the record's number (from `value` on), zero
    };
    Kind kind = Kind::Copy;
    uint64_t at = 0;
    uint64_t length = 0;
    int file = -1;  // index into ConfigFileSource::dumpFiles
    uint64_t from = 0;
    uint64_t present = 0;
    uint64_t value = 0;
    uint32_t mask = 0;    // Copy: AND-ed with the little-endian value copied; 0: none
    uint8_t copy = 0;     // Copy: 1 first copy, 2 second copy, 0 none (an assembled source)
    SourceChoice choice;  // Copy of a table: why that copy
    int64_t block = -1;   // the block, piece or target number; -1: none
    // Assembled tables: the entry that made this piece, and where it stands.
    int64_t entry = -1;
    int entryFile = -1;
    uint64_t entryAt = 0;
};

// A table an assembled file reads.
struct SourceTable {
    std::string table;
    int file = -1;
    uint64_t at = 0;  // of its eyecatcher
};

struct ConfigFileSource {
    std::string name;                    // relative to the output directory: dkc200/config/hdevprp3.dat
    std::string kind;                    // "table" (found by eyecatcher), "image" (a configuration dump image region),
                                         // "assembled", "marker" (an empty file that marks something)
    std::string table;                   // the table name; empty for a marker
    std::string eyecatcher;              // table: its ConfTable row's; image: the image's
    int row = -1;                        // table: the ConfTable row; image: the offset-table row of the region
    std::vector<std::string> dumpFiles;  // SM dump files read; [0] holds the table or image
    bool hasFirst = false;               // table: the first copy's eyecatcher; image: the region (first copy)
    uint64_t first = 0;                  // offsets in dumpFiles[0]
    bool searched = false;               // a second copy was looked for
    bool hasSecond = false;              // ... and found at `second`
    uint64_t second = 0;
    bool hasAllorgt = false;  // where rcft_allorgt word 0 stands in dkcsm00.dmp
    uint64_t allorgtAt = 0;
    std::vector<SourceTable> sources;  // assembled: the tables read
    uint64_t bytes = 0;
    bool written = false;
    std::vector<SourcePiece> pieces;
};

// What the pieces make of a file, byte by byte: from the dump, filled or
// computed, and zero (never written, or past the end of the dump file).
struct SourceTally {
    uint64_t dumpBytes = 0;
    uint64_t secondCopyBytes = 0;  // of dumpBytes
    uint64_t otherBytes = 0;       // filled, numbers, computed
    uint64_t zeroBytes = 0;
    uint64_t cutBytes = 0;  // of zeroBytes: what a piece would have copied past the end of its dump file
};
SourceTally TallySource(const ConfigFileSource& source);
