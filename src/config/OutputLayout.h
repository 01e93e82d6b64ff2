// The layout model of the configuration files: every table output is one
// constexpr record per layout column, and a handful of generic walkers
// (CExtractConfig::RunOutput) interpret the records over the table images.
// Adding an output means adding its records; see README.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "config/BlockMerge.h"
#include "config/LayoutColumns.h"
#include "config/SideSelect.h"

// ---- file names ----------------------------------------------------------------------

enum class FileNumber : uint8_t {
    None,  // a single file: prefix + suffix
    Hex,   // lower-case hexadecimal without leading zeros ("%x")
    Hex2,  // two lower-case hexadecimal digits ("%02x")
};

// prefix + file number + suffix, e.g. {"hdevprp", FileNumber::Hex, ".dat"}.
struct FileNamePattern {
    const char* prefix;
    FileNumber number;
    const char* suffix;
};

constexpr FileNamePattern OneFile(const char* name) { return {name, FileNumber::None, ".dat"}; }
constexpr FileNamePattern HexFiles(const char* prefix, const char* suffix = ".dat") {
    return {prefix, FileNumber::Hex, suffix};
}
constexpr FileNamePattern Hex2Files(const char* prefix, const char* suffix = ".dat") {
    return {prefix, FileNumber::Hex2, suffix};
}

// Room for any file name a pattern gives (the records are checked against it).
constexpr size_t kFileNameMax = 64;

// The name of file n into out; false when it does not fit.
bool FormatFileName(const FileNamePattern& pattern, uint32_t n, char* out, size_t outSize);

// ---- side bits -----------------------------------------------------------------------

// Consecutive SideMng rows of one rcft_allorgt word: bits first to last.
struct SideRun {
    uint16_t word;
    uint8_t firstBit;
    uint8_t lastBit;
};

// A table's SideMng written as runs, row k of block k in run order.
struct SideRuns {
    static constexpr size_t kMaxRuns = 4;
    uint8_t count = 0;
    SideRun runs[kMaxRuns] = {};

    constexpr SideRuns() = default;
    constexpr SideRuns(std::initializer_list<SideRun> list) {
        for (const SideRun& r : list) runs[count++] = r;
    }
    // Number of rows (blocks with a bit).
    constexpr uint32_t Rows() const {
        uint32_t n = 0;
        for (size_t i = 0; i < count; ++i) n += runs[i].lastBit - runs[i].firstBit + 1u;
        return n;
    }
    // Row k; past the last row a pair that names no bit (the block keeps the first copy).
    constexpr SideMng Row(uint32_t k) const {
        for (size_t i = 0; i < count; ++i) {
            const uint32_t n = runs[i].lastBit - runs[i].firstBit + 1u;
            if (k < n) return {runs[i].word, static_cast<uint64_t>(runs[i].firstBit) + k};
            k -= n;
        }
        return {kRcftAllorgtWords, 0};
    }
};

// ---- records -------------------------------------------------------------------------

// The walker that interprets a record.
enum class Walk : uint8_t {
    Nothing,             // the class writes no file; the row counts as done
    WholeTable,          // one file: `size` bytes of one copy's data
    FilePerBlock,        // one file per block (record), optional lead file
    BlocksInPlace,       // one file: a base copy with every block laid in from its own copy
    EnvironmentMonitor,  // envmon.dat and its marker
    BlockMerge,          // one file: the blocks of `merge` from their copies, 0xFF between them
    PlacedBlocks,        // `placement.fileCount` files: the blocks of `placement` moved into them
};

// Which copy a piece comes from.
enum class CopyRule : uint8_t {
    FirstCopy,  // no second copy is searched and no bit is read
    OnePair,    // the whole output follows `pair`
    PerBlock,   // block k follows row k of `side`
};

// BlocksInPlace: the copy the bytes that no block covers come from.
enum class BaseCopy : uint8_t { Pair, BlockZero };

// Bytes of block k: `length` bytes at data offset source + k * stride (data =
// table image + 24). FilePerBlock places them at record offset `output`;
// BlocksInPlace at output + k * stride.
struct BlockPiece {
    uint64_t source;
    uint64_t stride;
    uint64_t length;
    uint64_t output;
};

// A piece taken once, from the copy its own pair selects.
struct FixedPiece {
    uint64_t source;
    uint64_t length;
    uint64_t output;
    SideMng pair;
};

// FilePerBlock: a file written before the records, from the first copy's data
// offset 0: `length` bytes, then zero bytes up to `size`.
struct LeadFile {
    FileNamePattern name;
    uint64_t length;
    uint64_t size;
};

// Second-copy search from 24 + the first copy's size field.
constexpr uint64_t kBehindFirstCopy = ~0ull;
// WholeTable: as many bytes as the first copy's size field says.
constexpr uint64_t kSizeField = ~0ull;

struct OutputLayout {
    Walk walk;
    FileNamePattern name = {nullptr, FileNumber::None, nullptr};
    CopyRule copy = CopyRule::FirstCopy;
    SideMng pair = {0, 0};                   // OnePair; BlocksInPlace base with BaseCopy::Pair
    SideRuns side = {};                      // PerBlock
    uint64_t searchFrom = kBehindFirstCopy;  // second-copy search start in the table image
    const char* secondEyecatcher = nullptr;  // null: the row's eyecatcher
    uint32_t files = 0;                      // FilePerBlock: files written
    uint32_t blocks = 0;                     // blocks taken from the dump (later files stay zero)
    uint64_t size = 0;                       // bytes of each file (record size, output size)
    BlockPiece pieces[2] = {};               // per block; length 0: unused
    bool blockNumberHead = false;            // FilePerBlock: record starts with k, 32-bit LE
    BlockPiece record0 = {};                 // FilePerBlock: laid into record 0 only, from block 0's copy
    BaseCopy base = BaseCopy::Pair;          // BlocksInPlace
    uint64_t clearLength = 0;                // BlocksInPlace: output bytes zeroed after the base copy
    FixedPiece fixed = {};                   // BlocksInPlace: laid in after the blocks; length 0: none
    LeadFile lead = {{nullptr, FileNumber::None, nullptr}, 0, 0};  // FilePerBlock; null prefix: none
    BlockMap merge = {nullptr, 0, 0};                              // BlockMerge
    BlockPlacement placement = {nullptr, 0, 0, {}};                // PlacedBlocks

    // Every record names its walker, so a column left out of a table does not compile.
    explicit constexpr OutputLayout(Walk w) : walk(w) {}

    // Modifiers, so that each record reads as one line of its table.
    template <class T, class V>
    constexpr OutputLayout With(T OutputLayout::*field, V value) const {
        OutputLayout l = *this;
        l.*field = value;
        return l;
    }
    constexpr OutputLayout WithBlockNumber() const { return With(&OutputLayout::blockNumberHead, true); }
    constexpr OutputLayout SearchFrom(uint64_t offset) const { return With(&OutputLayout::searchFrom, offset); }
    constexpr OutputLayout SecondCopyUnder(const char* eye) const { return With(&OutputLayout::secondEyecatcher, eye); }
    constexpr OutputLayout FirstCopyOnly() const { return With(&OutputLayout::copy, CopyRule::FirstCopy); }
    constexpr OutputLayout Filled(uint32_t n) const { return With(&OutputLayout::blocks, n); }
    constexpr OutputLayout InRecord0(BlockPiece p) const { return With(&OutputLayout::record0, p); }
    constexpr OutputLayout WithLead(LeadFile leadFile) const { return With(&OutputLayout::lead, leadFile); }
    constexpr OutputLayout WithFixed(FixedPiece f) const { return With(&OutputLayout::fixed, f); }
    constexpr OutputLayout ClearingHead(uint64_t n) const { return With(&OutputLayout::clearLength, n); }
    constexpr OutputLayout FirstPiece(BlockPiece p) const { return SetPiece(0, p); }
    constexpr OutputLayout AlsoPiece(BlockPiece p) const { return SetPiece(1, p); }
    constexpr OutputLayout SetPiece(size_t i, BlockPiece p) const {
        OutputLayout l = *this;
        l.pieces[i] = p;
        return l;
    }
};

constexpr OutputLayout WritesNothing() { return OutputLayout(Walk::Nothing); }

// The fields every walker reads.
constexpr OutputLayout Record(Walk walk, FileNamePattern name, CopyRule copy, uint64_t size) {
    OutputLayout l(walk);
    l.name = name;
    l.copy = copy;
    l.size = size;
    return l;
}

// One file of `size` bytes of the copy that `pair` selects.
constexpr OutputLayout WholeTableFile(FileNamePattern name, uint64_t size, SideMng pair) {
    return Record(Walk::WholeTable, name, CopyRule::OnePair, size).With(&OutputLayout::pair, pair);
}

// `files` files of `size` bytes; block k of each copy is `piece`, chosen by row k of `side`.
constexpr OutputLayout BlockFiles(FileNamePattern name, uint32_t files, BlockPiece piece, uint64_t size,
                                  SideRuns side) {
    return Record(Walk::FilePerBlock, name, CopyRule::PerBlock, size)
        .With(&OutputLayout::side, side)
        .With(&OutputLayout::files, files)
        .Filled(files)
        .FirstPiece(piece);
}

// The first copy's data cut into `files` consecutive files of `size` bytes.
constexpr OutputLayout SplitFiles(FileNamePattern name, uint32_t files, uint64_t size) {
    return BlockFiles(name, files, {0, size, size, 0}, size, {}).FirstCopyOnly();
}

// One file of `size` bytes: the base copy, then N blocks of B bytes from data
// offset `first` laid in place, each from its own copy.
constexpr OutputLayout BlocksInPlaceFile(FileNamePattern name, uint64_t size, BaseCopy base, SideMng basePair,
                                         uint32_t blocks, uint64_t first, uint64_t blockSize, SideRuns side) {
    return Record(Walk::BlocksInPlace, name, CopyRule::PerBlock, size)
        .With(&OutputLayout::base, base)
        .With(&OutputLayout::pair, basePair)
        .With(&OutputLayout::side, side)
        .Filled(blocks)
        .FirstPiece({first, blockSize, blockSize, first});
}

// The environment monitor: the 8-byte eyecatcher head, then `size` bytes from
// offset 32 of the table image.
constexpr OutputLayout EnvironmentMonitorFile(uint64_t size) {
    return Record(Walk::EnvironmentMonitor, OneFile("envmon"), CopyRule::FirstCopy, size);
}

// One file of map.size bytes merged block by block from the two copies.
constexpr OutputLayout MergedFile(FileNamePattern name, BlockMap map) {
    return Record(Walk::BlockMerge, name, CopyRule::PerBlock, map.size).With(&OutputLayout::merge, map);
}

// Files 0 to placement.fileCount - 1 of the pattern, filled with the blocks
// that the placement moves into them; the rest of each file is zero.
constexpr OutputLayout PlacedFiles(FileNamePattern name, BlockPlacement placement) {
    return Record(Walk::PlacedBlocks, name, CopyRule::PerBlock, 0)
        .With(&OutputLayout::placement, placement)
        .With(&OutputLayout::files, placement.fileCount);
}

// ---- columns -------------------------------------------------------------------------

using OutputRecords = ByClass<OutputLayout>;

// ---- binding -------------------------------------------------------------------------

// A set of ConfTable rows (the outputs a class writes in its own layout).
struct RowSet {
    uint32_t bits = 0;
    constexpr RowSet() = default;
    constexpr RowSet(std::initializer_list<size_t> rows) {
        for (size_t r : rows) bits |= 1u << r;
    }
    static constexpr RowSet All() {
        RowSet s;
        s.bits = ~0u;
        return s;
    }
    constexpr bool Has(size_t row) const { return row < 32 && (bits >> row & 1u) != 0; }
};
