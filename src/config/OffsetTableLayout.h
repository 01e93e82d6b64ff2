// Constants of the tables cut out of the four configuration dump images at
// fixed offsets: the region boundaries per layout (OffsetTables.def) and, per
// table, the files each layout writes from its region(s), as lists of pieces.
//
// A file is the concatenation of its pieces. A group is a run of files named
// by one pattern; file i of a group (named with number first + i) reads every
// piece at offset + i * stride and, for a side-selected piece, at bit
// + i * bitStride.
#pragma once

// Tables laid out by hand, column under column.
// clang-format off

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/ModelTable.h"
#include "config/OutputLayout.h"
#include "config/SideSelect.h"

namespace cnfdmp {

constexpr unsigned kImageCount = 4;
constexpr uint64_t kImageDataOffset = 24;  // the image data follow a table-image header
constexpr uint64_t kImageSizeOffset = 12;
// "RCF_CNFDMP1" to "RCF_CNFDMP4".
inline constexpr const char* kImageEyecatcher[kImageCount] = {"RCF_CNFDMP1", "RCF_CNFDMP2", "RCF_CNFDMP3",
                                                              "RCF_CNFDMP4"};

// A QB310 image of the first kind may end after one of these rows: when its
// size field equals the row's offset, only the regions that end there or
// earlier are output. Any other size (larger included) means the whole table.
constexpr unsigned kShortImage = 1;
inline constexpr uint8_t kShortImageEndRows[] = {27, 28};
constexpr bool ReadsImageSize(LayoutColumn layout) { return layout <= kLayoutQB310_3; }

// ---- outputs ------------------------------------------------------------------------------

// Every table output of the images, by table name (OffsetOutputs.def).
enum class OffsetOut : uint8_t {
    None,
#define OFFSET_OUTPUT(table, ...) table,
#include "config/OffsetOutputs.def"
#undef OFFSET_OUTPUT
    Count,
};
constexpr size_t kOffsetOutCount = static_cast<size_t>(OffsetOut::Count);

// ---- columns with images -----------------------------------------------------------------
// TERN5 has no images: the offset tables have no TERN5 cell.

// One value per layout column with images.
template <class T>
struct ImageLayouts {
    T QB310_1;
    T QB310_2;
    T QB310_3;
    T QB320;
    T QB320_MMEM;
    T QB320_SMEM;
    T Veskar4C;
};
// One value per extractor-class layout with images, the QB310 models sharing one.
template <class T>
struct ImageClasses {
    T QB310;
    T QB320;
    T QB320_MMEM;
    T QB320_SMEM;
    T Veskar4C;
};

template <class T>
using PerLayoutColumn = std::array<T, kLayoutColumnCount>;

// The cells by layout column; TERN5 gets `none`.
template <class T>
constexpr PerLayoutColumn<T> Spread(const ImageLayouts<T>& v, T none) {
    PerLayoutColumn<T> a{};
    a[kLayoutQB310_1] = v.QB310_1;
    a[kLayoutQB310_2] = v.QB310_2;
    a[kLayoutQB310_3] = v.QB310_3;
    a[kLayoutQB320] = v.QB320;
    a[kLayoutQB320_MMEM] = v.QB320_MMEM;
    a[kLayoutQB320_SMEM] = v.QB320_SMEM;
    a[kLayoutTERN5] = none;
    a[kLayoutVeskar4C] = v.Veskar4C;
    return a;
}
template <class T>
constexpr PerLayoutColumn<T> Spread(const ImageClasses<T>& v, T none) {
    return Spread(ImageLayouts<T>{.QB310_1 = v.QB310,
                                  .QB310_2 = v.QB310,
                                  .QB310_3 = v.QB310,
                                  .QB320 = v.QB320,
                                  .QB320_MMEM = v.QB320_MMEM,
                                  .QB320_SMEM = v.QB320_SMEM,
                                  .Veskar4C = v.Veskar4C},
                  none);
}

// ---- region boundaries ------------------------------------------------------------------

constexpr uint64_t kNoBoundary = UINT64_MAX;

enum class RegionKind : uint8_t { Nothing, Single, FirstCopy, SecondCopy, End };

struct RegionUse {
    RegionKind kind;
    OffsetOut out;
    OffsetOut then;          // a second output of the same region, or None
    uint8_t secondCopyRow;   // FirstCopy: the row where the second copy starts
};

struct OffsetRow {
    uint8_t image;  // 1 to 4
    uint8_t row;
    PerLayoutColumn<uint64_t> offset;  // kNoBoundary throughout: the layout has no images
    RegionUse use;
};

// clang-format off
inline constexpr OffsetRow kOffsetRows[] = {
#define NONE kNoBoundary
#define OUT(t) RegionUse{RegionKind::Single, OffsetOut::t, OffsetOut::None, 0}
#define OUT2(t, u) RegionUse{RegionKind::Single, OffsetOut::t, OffsetOut::u, 0}
#define FIRST(t, r) RegionUse{RegionKind::FirstCopy, OffsetOut::t, OffsetOut::None, r}
#define SECOND(t) RegionUse{RegionKind::SecondCopy, OffsetOut::t, OffsetOut::None, 0}
#define NOTHING RegionUse{RegionKind::Nothing, OffsetOut::None, OffsetOut::None, 0}
#define END RegionUse{RegionKind::End, OffsetOut::None, OffsetOut::None, 0}
#define OFFSET_ROW_BY_LAYOUT(image, row, use, ...) {image, row, Spread(ImageLayouts<uint64_t>{__VA_ARGS__}, NONE), use},
#define OFFSET_ROW_BY_CLASS(image, row, use, ...) {image, row, Spread(ImageClasses<uint64_t>{__VA_ARGS__}, NONE), use},
#include "config/OffsetTables.def"
#undef OFFSET_ROW_BY_CLASS
#undef OFFSET_ROW_BY_LAYOUT
#undef END
#undef NOTHING
#undef SECOND
#undef FIRST
#undef OUT2
#undef OUT
#undef NONE
};
// clang-format on
constexpr size_t kOffsetRowCount = sizeof(kOffsetRows) / sizeof(kOffsetRows[0]);

// The rows of one image: [begin, end) indexes into kOffsetRows.
struct ImageRows {
    size_t begin;
    size_t end;
};
constexpr ImageRows RowsOfImage(unsigned image) {
    ImageRows r{kOffsetRowCount, kOffsetRowCount};
    for (size_t i = 0; i < kOffsetRowCount; ++i) {
        if (kOffsetRows[i].image != image) continue;
        if (r.begin == kOffsetRowCount) r.begin = i;
        r.end = i + 1;
    }
    return r;
}

// ---- files --------------------------------------------------------------------------------

enum class PieceFrom : uint8_t {
    End,     // no more pieces
    Region,  // the region (the first copy of a two-copy table)
    Chosen,  // the copy that side selection picks
    Zero,    // zero bytes
    Fill,    // bytes of one value
};

constexpr uint64_t kWholeRegion = UINT64_MAX;  // length: the region's size

struct Piece {
    PieceFrom from;
    uint64_t offset;
    uint64_t length;
    uint64_t stride;
    uint8_t fill;
    SideMng side;
    uint8_t bitStride;
};
constexpr Piece R(uint64_t offset, uint64_t length, uint64_t stride = 0) {
    return {PieceFrom::Region, offset, length, stride, 0, {0, 0}, 0};
}
constexpr Piece Z(uint64_t length) { return {PieceFrom::Zero, 0, length, 0, 0, {0, 0}, 0}; }
constexpr Piece Fill(uint8_t value, uint64_t length) { return {PieceFrom::Fill, 0, length, 0, value, {0, 0}, 0}; }
// Side-selected piece: the copy chosen by rcft_allorgt word `word`, bit `bit`.
constexpr Piece S(uint64_t word, uint64_t bit, uint64_t offset, uint64_t length, uint64_t stride = 0,
                  uint8_t bitStride = 0) {
    return {PieceFrom::Chosen, offset, length, stride, 0, {word, bit}, bitStride};
}

constexpr size_t kMaxPieces = 5;
struct FileGroup {
    FileNamePattern name;
    uint16_t first;  // number of the first file
    uint16_t count;
    Piece pieces[kMaxPieces];
};

struct FileGroupList {
    const FileGroup* groups;
    size_t count;
};
template <size_t N>
constexpr FileGroupList Files(const FileGroup (&groups)[N]) {
    return {groups, N};
}
template <size_t N>
constexpr FileGroupList Files(const std::array<FileGroup, N>& groups) {
    return {groups.data(), N};
}
constexpr FileGroupList kNoFiles{nullptr, 0};

// ---- block series ---------------------------------------------------------------------------
// File k = region bytes [source + k * block, block), then `trailer` zero bytes.

struct Blocks {
    uint16_t count;  // 0: the layout writes the region as a plain file instead
    uint64_t block;
};
struct BlockSeriesInfo {
    OffsetOut out;
    FileNamePattern name;
    uint64_t source;
    uint64_t trailer;
    PerLayoutColumn<Blocks> column;
};
constexpr PerLayoutColumn<Blocks> SeriesBlocks(const ImageClasses<Blocks>& blocks) { return Spread(blocks, Blocks{}); }

// clang-format off
inline constexpr BlockSeriesInfo kBlockSeries[] = {
    //  output                     name                      s   t   blocks {N, b}
    {OffsetOut::rcft_256fcspt,    Hex2Files("dhchap"),      16, 16, SeriesBlocks({.QB310 = { 32,  90592}, .QB320 = { 32,  90592}, .QB320_MMEM = {  4,  90592}, .QB320_SMEM = {  2,  90592}, .Veskar4C = { 32,  90592}})},
    {OffsetOut::rcft_exlut,       Hex2Files("exlut"),       16,  0, SeriesBlocks({.QB310 = {  1,  65552}, .QB320 = {  1, 262160}, .QB320_MMEM = {  1,  65552}, .QB320_SMEM = {  1,  65552}, .Veskar4C = {  1, 262160}})},
    {OffsetOut::rcft_mngvdst,     HexFiles("mngvds"),       16,  0, SeriesBlocks({.QB310 = {  2, 208896}, .QB320 = {  8, 159744}, .QB320_MMEM = {  8,  50688}, .QB320_SMEM = {  8,  50688}, .Veskar4C = {  8, 159744}})},
    {OffsetOut::rcft_mngpdvt,     Hex2Files("mngpdv"),      16, 16, SeriesBlocks({.QB310 = {  0,      0}, .QB320 = {  2, 212992}, .QB320_MMEM = {  2,  67584}, .QB320_SMEM = {  2,  67584}, .Veskar4C = {  2, 212992}})},
    {OffsetOut::rcft_fxvdvt,      HexFiles("ldevprp"),      16, 16, SeriesBlocks({.QB310 = {  4, 196608}, .QB320 = { 16, 196608}, .QB320_MMEM = { 16, 196608}, .QB320_SMEM = { 16, 196608}, .Veskar4C = { 16, 196608}})},
    {OffsetOut::rcft_256lunsect,  Hex2Files("lunsec"),      16, 16, SeriesBlocks({.QB310 = { 64, 109072}, .QB320 = { 64, 109072}, .QB320_MMEM = {  8, 109072}, .QB320_SMEM = {  4, 109072}, .Veskar4C = { 64, 109072}})},
    {OffsetOut::rcft_vid_ldvmngt, Hex2Files("vidldev"),     16, 16, SeriesBlocks({.QB310 = {  4, 131072}, .QB320 = { 16, 131072}, .QB320_MMEM = { 16,  32768}, .QB320_SMEM = { 16,  32768}, .Veskar4C = { 16, 131072}})},
    {OffsetOut::rcft_SnpShtstt,   Hex2Files("snapshotset"),  0,  0, SeriesBlocks({.QB310 = {256, 262144}, .QB320 = {256, 262144}, .QB320_MMEM = {256, 262144}, .QB320_SMEM = {256, 262144}, .Veskar4C = {256, 262144}})},
};
// clang-format on

constexpr size_t kBlockSeriesCount = sizeof(kBlockSeries) / sizeof(kBlockSeries[0]);
// Index of the output's row in kBlockSeries; kBlockSeriesCount when it has none.
// (An index, not a pointer: compared with null, a pointer stops being a
// constant expression in the sanitizer build.)
constexpr size_t FindBlockSeries(OffsetOut out) {
    for (size_t i = 0; i < kBlockSeriesCount; ++i)
        if (kBlockSeries[i].out == out) return i;
    return kBlockSeriesCount;
}
constexpr FileGroup SeriesGroup(const BlockSeriesInfo& s, LayoutColumn column) {
    const Blocks& b = s.column[column];
    if (s.trailer == 0) return {s.name, 0, b.count, {R(s.source, b.block, b.block)}};
    return {s.name, 0, b.count, {R(s.source, b.block, b.block), Z(s.trailer)}};
}

// ---- interleaved series -----------------------------------------------------------------
// extdev: header, array P of n blocks of p bytes, array Q of n blocks of q; file k = P[k] + Q[k].
// extwwn: the block series behind both arrays and a 16-byte header.

struct ExtdevLayout {
    uint16_t n;
    uint64_t p;
    uint64_t q;
    uint64_t wwnBlock;
};
constexpr ExtdevLayout kExtdevQB310{16, 114688, 131072, 98304};
constexpr ExtdevLayout kExtdevQB320{64, 114688, 131072, 98304};
constexpr ExtdevLayout kExtdevVeskar4C{128, 65536, 73728, 131072};
constexpr uint16_t kExtwwnFiles = 8;

constexpr std::array<FileGroup, 1> ExtdevFiles(const ExtdevLayout& e) {
    return {{{Hex2Files("extdev"), 0, e.n, {R(16, e.p, e.p), R(16 + e.n * e.p, e.q, e.q)}}}};
}
constexpr std::array<FileGroup, 1> ExtwwnFiles(const ExtdevLayout& e) {
    const uint64_t s = 16 + e.n * (e.p + e.q) + 16;
    return {{{Hex2Files("extwwn"), 0, kExtwwnFiles, {R(s, e.wwnBlock, e.wwnBlock)}}}};
}
inline constexpr auto kExtdevFilesQB310 = ExtdevFiles(kExtdevQB310);
inline constexpr auto kExtdevFilesQB320 = ExtdevFiles(kExtdevQB320);
inline constexpr auto kExtdevFilesVeskar4C = ExtdevFiles(kExtdevVeskar4C);
inline constexpr auto kExtwwnFilesQB310 = ExtwwnFiles(kExtdevQB310);
inline constexpr auto kExtwwnFilesQB320 = ExtwwnFiles(kExtdevQB320);
inline constexpr auto kExtwwnFilesVeskar4C = ExtwwnFiles(kExtdevVeskar4C);

// ldevnickname: header, bitmap of m bytes, array A of n blocks of a, array B of n blocks of c.
constexpr std::array<FileGroup, 2> NicknameFiles(uint64_t m, uint16_t n, uint64_t a, uint64_t c) {
    return {{
        {OneFile("ldevnickname_bmp"), 0, 1, {R(16, m)}},
        {HexFiles("ldevnickname", "0.dat"), 0, n, {R(16 + m, a, a), R(16 + m + n * a, c, c), Z(16)}},
    }};
}
inline constexpr auto kNicknameQB310 = NicknameFiles(2064, 4, 32768, 131072);
inline constexpr auto kNicknameQB320 = NicknameFiles(8208, 16, 32768, 131072);
inline constexpr auto kNicknameQB320_14_15 = NicknameFiles(2064, 16, 8192, 32768);
inline constexpr auto kNicknameVeskar4C = NicknameFiles(8208, 16, 32768, 131072);

// ---- lead files and padded series -----------------------------------------------------

inline constexpr FileGroup kVidvldevFiles[] = {
    {Hex2Files("vidvldev"), 0, 1, {R(0, 4), Z(28)}},
    {Hex2Files("vidvldev"), 1, 4, {R(16, 262144, 262144), Z(16)}},
};

constexpr std::array<FileGroup, 3> AluaHgFiles(uint16_t luns) {
    return {{
        {OneFile("aluahgentry"), 0, 1, {R(16, 512)}},
        {OneFile("aluahgpthg"), 0, 1, {R(528, 16384)}},
        {Hex2Files("aluahglun"), 0, luns, {R(16912, 262144, 262144)}},
    }};
}
inline constexpr auto kAluaHgFiles4 = AluaHgFiles(4);
inline constexpr auto kAluaHgFiles8 = AluaHgFiles(8);

inline constexpr FileGroup kChextntFiles[] = {
    {Hex2Files("chextnt"), 0, 3, {R(16, 131104, 131104), Z(16)}},
    {Hex2Files("chextnt"), 3, 1, {R(393328, 131008), Fill(0xFF, 96), Z(16)}},
};

// ---- composite outputs ------------------------------------------------------------------

// sysopt: head of h bytes, four option blocks, tail of e bytes.
constexpr uint64_t kSysoptBlock = 137216;
constexpr std::array<FileGroup, 2> SysoptFiles(uint64_t h, uint64_t tailAt, uint64_t e) {
    return {{
        {HexFiles("sysopt"), 0, 1, {R(0, h), R(tailAt, e)}},
        {HexFiles("sysopt"), 1, 4, {R(h, kSysoptBlock, kSysoptBlock), Z(16)}},
    }};
}
inline constexpr auto kSysoptQB310 = SysoptFiles(16976, 565840, 2048);
inline constexpr auto kSysoptQB320_14_15 = SysoptFiles(16960, 565824, 2048);
inline constexpr auto kSysoptVeskar4C = SysoptFiles(16976, 565840, 2032);

inline constexpr FileGroup kPdevcntFiles[] = {
    {Hex2Files("pdevcnt"), 0, 1, {R(0, 196624), Z(16)}},
    {Hex2Files("pdevcnt"), 1, 1, {R(196624, 196608), Z(16)}},
};
inline constexpr FileGroup kPdevcntFilesQB320_15[] = {
    {Hex2Files("pdevcnt"), 0, 1, {R(0, 98320), Z(16)}},
};

constexpr std::array<FileGroup, 2> LdhktFiles(uint64_t b) {
    return {{
        {Hex2Files("ldhkt"), 0, 1, {R(0, 16 + b), R(16 + 2 * b, 128)}},
        {Hex2Files("ldhkt"), 1, 1, {R(16 + b, b), Z(16)}},
    }};
}
inline constexpr auto kLdhktLarge = LdhktFiles(212992);
inline constexpr auto kLdhktSmall = LdhktFiles(67584);

inline constexpr FileGroup kCpypntFiles[] = {
    {Hex2Files("cpypnt"), 0, 1, {R(0, 147472), R(294928, 768), R(296464, 48)}},
    {Hex2Files("cpypnt"), 1, 1, {R(147472, 147456), R(295696, 768), Z(16)}},
};
inline constexpr FileGroup kCpypntFilesQB320_15[] = {
    {Hex2Files("cpypnt"), 0, 1, {R(0, 74176)}},
};

inline constexpr FileGroup kDkacntFilesVeskar4C[] = {
    {Hex2Files("dkacnt"), 0, 1, {R(0, 32), R(48, 150848), R(301744, 4), Z(12)}},
    {Hex2Files("dkacnt"), 1, 1, {R(32, 16), R(150896, 150848), R(301748, 4), Z(12)}},
};

// hddcnf: two blocks of 65536 per file; the first file carries the header and common bytes.
inline constexpr FileGroup kHddcnfFilesVeskar4C[] = {
    {OneFile("hddcnf"), 0, 1, {R(1248, 65536), R(525536, 65536), R(0, 1248)}},
    {Hex2Files("hddcnf"), 1, 7, {R(1248 + 65536, 65536, 65536), R(525536 + 65536, 65536, 65536), Z(1248)}},
};

inline constexpr FileGroup kAlubindQB310[] = {
    {Hex2Files("alubind"), 0, 1, {R(524304, 262160)}},
    {Hex2Files("alubind"), 1, 1, {R(786464, 262144), Z(16)}},
    {OneFile("aluid2index"), 0, 1, {R(1048608, 65552)}},
    {OneFile("aluindex2id"), 0, 1, {R(1114160, 1040)}},
};
inline constexpr FileGroup kAlubindQB320_14_15[] = {
    {Hex2Files("alubind"), 0, 1, {R(524304, 65552)}},
    {Hex2Files("alubind"), 1, 7, {R(589856, 65536, 65536), Z(16)}},
    {OneFile("aluid2index"), 0, 1, {R(1048608, 65552)}},
    {OneFile("aluindex2id"), 0, 1, {R(1114160, 1040)}},
};
inline constexpr FileGroup kAlubindLarge[] = {
    {Hex2Files("alubind"), 0, 1, {R(2097168, 262160)}},
    {Hex2Files("alubind"), 1, 7, {R(2359328, 262144, 262144), Z(16)}},
    {OneFile("aluid2index"), 0, 1, {R(4194336, 262160)}},
    {OneFile("aluindex2id"), 0, 1, {R(4456496, 1040)}},
};

// vidvrmap: K bytes after the header, then the u32 at header offset 8.
constexpr std::array<FileGroup, 1> VidvrmapFiles(uint64_t k) {
    return {{{OneFile("vidvrmap"), 0, 1, {R(16, k), R(8, 4), Z(12)}}}};
}
inline constexpr auto kVidvrmapLarge = VidvrmapFiles(4672);
inline constexpr auto kVidvrmapQB320_14 = VidvrmapFiles(4224);
inline constexpr auto kVidvrmapQB320_15 = VidvrmapFiles(4192);

// weblpr: two arrays of a bytes, a 2560-byte piece P, then the u32s X and Y.
constexpr std::array<FileGroup, 2> WeblprFiles(uint64_t a) {
    const uint64_t p = 16 + 2 * a;
    return {{
        {Hex2Files("weblpr"), 0, 1, {R(p, 2560), Z(4), R(p + 2560 + 4, 4), Z(120)}},
        {Hex2Files("weblpr"), 1, 2, {R(16, a, a), R(p + 2560, 4), Z(12)}},
    }};
}
inline constexpr auto kWeblprSmall = WeblprFiles(19200);
inline constexpr auto kWeblprLarge = WeblprFiles(69120);

// opnpath file j = H1 + A[j] + H2 + B[j] + C[j]; then F as fport.dat.
struct OpnpathLayout {
    uint16_t n;
    uint64_t g;
    uint64_t w;
    uint64_t c;
    uint64_t fportAt;
    uint64_t fport;
};
constexpr std::array<FileGroup, 2> OpnpathFiles(const OpnpathLayout& o) {
    return {{
        {Hex2Files("opnpath"),
         0,
         o.n,
         {R(16, 16), R(32, 196608, 196608), R(o.g, 16), R(o.g + 16, o.w, o.w), R(o.c, 32768, 32768)}},
        {OneFile("fport"), 0, 1, {R(o.fportAt, o.fport)}},
    }};
}
inline constexpr auto kOpnpathQB310 = OpnpathFiles({16, 3146272, 2048, 3179056, 5280496, 90144});
inline constexpr auto kOpnpathQB320_14 = OpnpathFiles({2, 393312, 2048, 397424, 660272, 11296});
inline constexpr auto kOpnpathQB320_15 = OpnpathFiles({1, 196672, 2048, 198736, 330256, 5664});
inline constexpr auto kOpnpathVeskar4C = OpnpathFiles({32, 6292000, 1024, 6324784, 8950512, 90144});

inline constexpr FileGroup kRsginfQB320[] = {{OneFile("rsginf"), 0, 1, {R(0, 57504)}}};

// ---- two-copy outputs ---------------------------------------------------------------------

inline constexpr FileGroup kVtorldevFiles[] = {
    {Hex2Files("vtorldev"), 0, 8, {S(78, 9, 16, 262144, 262144, 1), Z(16)}},
};

constexpr std::array<FileGroup, 1> AluaFiles(uint64_t length) {
    return {{{Hex2Files("alua"), 0, 1, {S(78, 0, 16, length), Z(16)}}}};
}
inline constexpr auto kAluaLarge = AluaFiles(262144);
inline constexpr auto kAluaQB320_14 = AluaFiles(32768);
inline constexpr auto kAluaQB320_15 = AluaFiles(16384);

inline constexpr FileGroup kDevgrpFiles[] = {
    {Hex2Files("devgrp"), 0, 1, {S(49, 22, 16, 272), S(49, 22, 288, 16384), S(49, 22, 16672, 65536), Z(16)}},
};
inline constexpr FileGroup kCpygrpFiles[] = {
    {OneFile("cpygrp"), 0, 1, {S(49, 23, 0, kWholeRegion)}},
};

// rsg files: n ldv blocks, n vdv blocks of 131072, the port table (padded to
// prtFile bytes) and two host-group blocks, each piece chosen by its own bit of word 56.
struct RsgLayout {
    uint16_t n;
    uint64_t ldv;
    uint64_t vdvAt;
    uint64_t prtAt;
    uint64_t prt;
    uint64_t prtFile;
    uint64_t hstAt;
    uint64_t hst;
};
constexpr std::array<FileGroup, 4> RsgFiles(const RsgLayout& r) {
    return {{
        {Hex2Files("rsgldv"), 0, r.n, {S(56, 5, 16, r.ldv, r.ldv, 1)}},
        {Hex2Files("rsgvdv"), 0, r.n, {S(56, 9, r.vdvAt, 131072, 131072, 1)}},
        {Hex2Files("rsgprt"), 0, 1, {S(56, 13, r.prtAt, r.prt), Z(r.prtFile - r.prt)}},
        {Hex2Files("rsghstgrp"), 0, 2, {S(56, 14, r.hstAt, r.hst, r.hst, 1)}},
    }};
}
inline constexpr auto kRsgQB310_1 = RsgFiles({1, 131072, 131088, 262160, 1024, 1024, 263184, 131072});
inline constexpr auto kRsgQB310_2 = RsgFiles({1, 131072, 131088, 262160, 512, 1024, 262672, 131072});
inline constexpr auto kRsgQB310_3 = RsgFiles({1, 131072, 131088, 262160, 128, 1024, 262288, 131072});
inline constexpr auto kRsgQB320 = RsgFiles({4, 131072, 524304, 1048592, 1024, 1024, 1049616, 131072});
inline constexpr auto kRsgQB320_14 = RsgFiles({4, 32768, 131088, 655376, 128, 128, 655504, 16384});
inline constexpr auto kRsgQB320_15 = RsgFiles({4, 32768, 131088, 655376, 64, 64, 655440, 8192});

// ---- the outputs --------------------------------------------------------------------------

using LayoutFiles = PerLayoutColumn<FileGroupList>;
constexpr LayoutFiles FilesByClass(const ImageClasses<FileGroupList>& files) { return Spread(files, kNoFiles); }
constexpr LayoutFiles FilesByLayout(const ImageLayouts<FileGroupList>& files) { return Spread(files, kNoFiles); }
// The same files in every layout that has images.
constexpr LayoutFiles AllLayouts(FileGroupList f) {
    return FilesByClass({.QB310 = f, .QB320 = f, .QB320_MMEM = f, .QB320_SMEM = f, .Veskar4C = f});
}

// A layout's files: its own list if any, else its block-series row if it has
// blocks, else the region unchanged as plainFile, else nothing.
struct OffsetOutputInfo {
    OffsetOut out;
    const char* tableName;
    const char* plainFile;
    LayoutFiles files;
};

// clang-format off
inline constexpr OffsetOutputInfo kOffsetOutputs[kOffsetOutCount] = {
    {OffsetOut::None, "", nullptr, {}},
#define OFFSET_OUTPUT(table, plainFile, ...) {OffsetOut::table, #table, plainFile, __VA_ARGS__},
#include "config/OffsetOutputs.def"
#undef OFFSET_OUTPUT
};
// clang-format on

constexpr const OffsetOutputInfo& OutputInfo(OffsetOut out) { return kOffsetOutputs[static_cast<size_t>(out)]; }

}  // namespace cnfdmp
// clang-format on
