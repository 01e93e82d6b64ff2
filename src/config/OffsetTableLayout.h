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

#include "../common/ModelTable.h"
#include "OutputLayout.h"
#include "SideSelect.h"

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

// Every table output of the images, by table name (the operation is Output_ + name).
enum class OffsetOut : uint8_t {
    None,
    rcft_aryt, rcft_cfrevt, rcft_cacextentt, rcft_256fcspt, rcft_cndkat, rcft_exlut, rcft_extcnnctcnfgt,
    rcft_extcnnctcnfg2t, rcft_havolattrt, rcft_zorvpdkct, rcft_vid_prtmngt, rcft_mxcnft, rcft_mngldvt,
    rcft_mngpdvt, rcft_mngrdvt, rcft_cnpdvt, t_syscstt, t_sysoptt, t_tuningt, radc_ldhkt, radc_actblt,
    radc_pdhkt, scs_replaceable_hddt, scs_hdd_configt, sm_extcncrndt, rcft_extwwnt, drct_cbakt, drct_cptrt,
    rcft_mngvdst, rcft_aluastst, rcft_vasacnft, rcft_rsg_rscinft,
    rcft_ldvnm_mngt, rcft_fxvdvt, rcft_256lunsect, rcft_policyt, rcft_poolnm_mngt, rcft_rsginft,
    rcft_sfptypet, rcft_mpusrt, rcft_vid_ldvmngt, rcft_vid_stst, rcft_vid_vdkcboxmngt, rcft_vid_vstst,
    rcft_vid_vrmapcntt, rcft_vid_vldv2ldvt, rcft_webclprt, rcft_aluat,
    rcft_smscsiraidt,
    rcft_ldv2devnmt, rcft_devgrp_lmmngt, rcft_cpygrp_mngt, rcft_SnpShtstt, rcft_pdvkeyt, rcft_alua_hgmngt,
    rcft_chipmodet,
    Count,
};
constexpr size_t kOffsetOutCount = static_cast<size_t>(OffsetOut::Count);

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
    uint64_t offset[kLayoutColumnCount];  // kNoBoundary throughout: the layout has no images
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
#define OFFSET_ROW7(image, row, q1, q2, q3, h, m, s, v, use) {image, row, {q1, q2, q3, h, m, s, NONE, v}, use},
#define OFFSET_ROW5(image, row, q, h, m, s, v, use) {image, row, {q, q, q, h, m, s, NONE, v}, use},
#include "OffsetTables.def"
#undef OFFSET_ROW5
#undef OFFSET_ROW7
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
    ByClass<Blocks> column;  // TERN5 has no images: its cell is never read
};

// clang-format off
inline constexpr BlockSeriesInfo kBlockSeries[] = {
    //  output                       name                         s   t     QB310             QB320             QB320 14          QB320 15          TERN5             Veskar4C
    {OffsetOut::rcft_256fcspt,    Hex2Files("dhchap"),                16, 16, {{{ 32, 90592},     { 32, 90592},     {  4, 90592},     {  2, 90592},     {  0, 0},         { 32, 90592}}}},
    {OffsetOut::rcft_exlut,       Hex2Files("exlut"),                 16,  0, {{{  1, 65552},     {  1, 262160},    {  1, 65552},     {  1, 65552},     {  0, 0},         {  1, 262160}}}},
    {OffsetOut::rcft_mngvdst,     HexFiles("mngvds"),                 16,  0, {{{  2, 208896},    {  8, 159744},    {  8, 50688},     {  8, 50688},     {  0, 0},         {  8, 159744}}}},
    {OffsetOut::rcft_mngpdvt,     Hex2Files("mngpdv"),                16, 16, {{{  0, 0},         {  2, 212992},    {  2, 67584},     {  2, 67584},     {  0, 0},         {  2, 212992}}}},
    {OffsetOut::rcft_fxvdvt,      HexFiles("ldevprp"),                16, 16, {{{  4, 196608},    { 16, 196608},    { 16, 196608},    { 16, 196608},    {  0, 0},         { 16, 196608}}}},
    {OffsetOut::rcft_256lunsect,  Hex2Files("lunsec"),                16, 16, {{{ 64, 109072},    { 64, 109072},    {  8, 109072},    {  4, 109072},    {  0, 0},         { 64, 109072}}}},
    {OffsetOut::rcft_vid_ldvmngt, Hex2Files("vidldev"),               16, 16, {{{  4, 131072},    { 16, 131072},    { 16, 32768},     { 16, 32768},     {  0, 0},         { 16, 131072}}}},
    {OffsetOut::rcft_SnpShtstt,   Hex2Files("snapshotset"),            0,  0, {{{256, 262144},    {256, 262144},    {256, 262144},    {256, 262144},    {  0, 0},         {256, 262144}}}},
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

using LayoutFiles = ByModelLayout<FileGroupList>;
// The same files in every layout that has images (TERN5 has none), or one
// list per extractor-class layout, or one per layout.
constexpr LayoutFiles ByFamily(FileGroupList q, FileGroupList h, FileGroupList m, FileGroupList s, FileGroupList v) {
    return PerColumn(ByClass<FileGroupList>{{q, h, m, s, kNoFiles, v}});
}
constexpr LayoutFiles AllLayouts(FileGroupList f) { return ByFamily(f, f, f, f, f); }
constexpr LayoutFiles ByLayout(FileGroupList q1, FileGroupList q2, FileGroupList q3, FileGroupList h, FileGroupList m,
                               FileGroupList s, FileGroupList v) {
    return {{q1, q2, q3, h, m, s, kNoFiles, v}};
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
    {OffsetOut::None,                 "",                     nullptr,              {}},
    {OffsetOut::rcft_aryt,            "rcft_aryt",            "aryunt.dat",         {}},
    {OffsetOut::rcft_cfrevt,          "rcft_cfrevt",          "cfrev.dat",          {}},
    {OffsetOut::rcft_cacextentt,      "rcft_cacextentt",      nullptr,              AllLayouts(Files(kChextntFiles))},
    {OffsetOut::rcft_256fcspt,        "rcft_256fcspt",        nullptr,              {}},
    {OffsetOut::rcft_cndkat,          "rcft_cndkat",          "dkacnt.dat",         ByFamily(kNoFiles, kNoFiles, kNoFiles, kNoFiles, Files(kDkacntFilesVeskar4C))},
    {OffsetOut::rcft_exlut,           "rcft_exlut",           nullptr,              {}},
    {OffsetOut::rcft_extcnnctcnfgt,   "rcft_extcnnctcnfgt",   "extconf.dat",        {}},
    {OffsetOut::rcft_extcnnctcnfg2t,  "rcft_extcnnctcnfg2t",  "extconf2.dat",       {}},
    {OffsetOut::rcft_havolattrt,      "rcft_havolattrt",      "havolattr.dat",      {}},
    {OffsetOut::rcft_zorvpdkct,       "rcft_zorvpdkct",       "zorvdkc.dat",        {}},
    {OffsetOut::rcft_vid_prtmngt,     "rcft_vid_prtmngt",     "zorvvidport.dat",    {}},
    {OffsetOut::rcft_mxcnft,          "rcft_mxcnft",          "maxcnf.dat",         {}},
    {OffsetOut::rcft_mngldvt,         "rcft_mngldvt",         "mngldv.dat",         {}},
    {OffsetOut::rcft_mngpdvt,         "rcft_mngpdvt",         "mngpdv.dat",         {}},
    {OffsetOut::rcft_mngrdvt,         "rcft_mngrdvt",         "mngrdv.dat",         {}},
    {OffsetOut::rcft_cnpdvt,          "rcft_cnpdvt",          "pdevcnt.dat",        ByFamily(kNoFiles, Files(kPdevcntFiles), Files(kPdevcntFiles), Files(kPdevcntFilesQB320_15), Files(kPdevcntFiles))},
    {OffsetOut::t_syscstt,            "t_syscstt",            "syscst.dat",         {}},
    {OffsetOut::t_sysoptt,            "t_sysoptt",            nullptr,              ByFamily(Files(kSysoptQB310), Files(kSysoptQB310), Files(kSysoptQB320_14_15), Files(kSysoptQB320_14_15), Files(kSysoptVeskar4C))},
    {OffsetOut::t_tuningt,            "t_tuningt",            "tuning.dat",         {}},
    {OffsetOut::radc_ldhkt,           "radc_ldhkt",           "ldhkt.dat",          ByFamily(kNoFiles, Files(kLdhktLarge), Files(kLdhktSmall), Files(kLdhktSmall), Files(kLdhktLarge))},
    {OffsetOut::radc_actblt,          "radc_actblt",          "acfgt.dat",          {}},
    {OffsetOut::radc_pdhkt,           "radc_pdhkt",           "pdhkt.dat",          {}},
    {OffsetOut::scs_replaceable_hddt, "scs_replaceable_hddt", "cmptlst.dat",        {}},
    {OffsetOut::scs_hdd_configt,      "scs_hdd_configt",      "hddcnf.dat",         ByFamily(kNoFiles, kNoFiles, kNoFiles, kNoFiles, Files(kHddcnfFilesVeskar4C))},
    {OffsetOut::sm_extcncrndt,        "sm_extcncrndt",        nullptr,              ByFamily(Files(kExtdevFilesQB310), Files(kExtdevFilesQB320), Files(kExtdevFilesQB320), Files(kExtdevFilesQB320), Files(kExtdevFilesVeskar4C))},
    {OffsetOut::rcft_extwwnt,         "rcft_extwwnt",         nullptr,              ByFamily(Files(kExtwwnFilesQB310), Files(kExtwwnFilesQB320), Files(kExtwwnFilesQB320), Files(kExtwwnFilesQB320), Files(kExtwwnFilesVeskar4C))},
    {OffsetOut::drct_cbakt,           "drct_cbakt",           "cpback.dat",         {}},
    {OffsetOut::drct_cptrt,           "drct_cptrt",           "cpypnt.dat",         ByFamily(kNoFiles, Files(kCpypntFiles), Files(kCpypntFiles), Files(kCpypntFilesQB320_15), Files(kCpypntFiles))},
    {OffsetOut::rcft_mngvdst,         "rcft_mngvdst",         nullptr,              {}},
    {OffsetOut::rcft_aluastst,        "rcft_aluastst",        "aluasts.dat",        {}},
    {OffsetOut::rcft_vasacnft,        "rcft_vasacnft",        nullptr,              ByFamily(Files(kAlubindQB310), Files(kAlubindLarge), Files(kAlubindQB320_14_15), Files(kAlubindQB320_14_15), Files(kAlubindLarge))},
    {OffsetOut::rcft_rsg_rscinft,     "rcft_rsg_rscinft",     nullptr,              ByLayout(Files(kRsgQB310_1), Files(kRsgQB310_2), Files(kRsgQB310_3), Files(kRsgQB320), Files(kRsgQB320_14), Files(kRsgQB320_15), Files(kRsgQB320))},
    {OffsetOut::rcft_ldvnm_mngt,      "rcft_ldvnm_mngt",      nullptr,              ByFamily(Files(kNicknameQB310), Files(kNicknameQB320), Files(kNicknameQB320_14_15), Files(kNicknameQB320_14_15), Files(kNicknameVeskar4C))},
    {OffsetOut::rcft_fxvdvt,          "rcft_fxvdvt",          nullptr,              {}},
    {OffsetOut::rcft_256lunsect,      "rcft_256lunsect",      nullptr,              {}},
    {OffsetOut::rcft_policyt,         "rcft_policyt",         "policy.dat",         {}},
    {OffsetOut::rcft_poolnm_mngt,     "rcft_poolnm_mngt",     "poolgrpname.dat",    {}},
    {OffsetOut::rcft_rsginft,         "rcft_rsginft",         "rsginf.dat",         ByFamily(kNoFiles, Files(kRsginfQB320), Files(kRsginfQB320), Files(kRsginfQB320), kNoFiles)},
    {OffsetOut::rcft_sfptypet,        "rcft_sfptypet",        "sfptype.dat",        {}},
    {OffsetOut::rcft_mpusrt,          "rcft_mpusrt",          "unimpuser.dat",      {}},
    {OffsetOut::rcft_vid_ldvmngt,     "rcft_vid_ldvmngt",     nullptr,              {}},
    {OffsetOut::rcft_vid_stst,        "rcft_vid_stst",        "vidst.dat",          {}},
    {OffsetOut::rcft_vid_vdkcboxmngt, "rcft_vid_vdkcboxmngt", "vidvdkcmng.dat",     {}},
    {OffsetOut::rcft_vid_vstst,       "rcft_vid_vstst",       nullptr,              AllLayouts(Files(kVidvldevFiles))},
    {OffsetOut::rcft_vid_vrmapcntt,   "rcft_vid_vrmapcntt",   nullptr,              ByFamily(Files(kVidvrmapLarge), Files(kVidvrmapLarge), Files(kVidvrmapQB320_14), Files(kVidvrmapQB320_15), Files(kVidvrmapLarge))},
    {OffsetOut::rcft_vid_vldv2ldvt,   "rcft_vid_vldv2ldvt",   nullptr,              AllLayouts(Files(kVtorldevFiles))},
    {OffsetOut::rcft_webclprt,        "rcft_webclprt",        nullptr,              ByFamily(Files(kWeblprSmall), Files(kWeblprLarge), Files(kWeblprSmall), Files(kWeblprSmall), Files(kWeblprLarge))},
    {OffsetOut::rcft_aluat,           "rcft_aluat",           nullptr,              ByFamily(Files(kAluaLarge), Files(kAluaLarge), Files(kAluaQB320_14), Files(kAluaQB320_15), Files(kAluaLarge))},
    {OffsetOut::rcft_smscsiraidt,     "rcft_smscsiraidt",     nullptr,              ByFamily(Files(kOpnpathQB310), Files(kOpnpathQB310), Files(kOpnpathQB320_14), Files(kOpnpathQB320_15), Files(kOpnpathVeskar4C))},
    {OffsetOut::rcft_ldv2devnmt,      "rcft_ldv2devnmt",      nullptr,              {}},
    {OffsetOut::rcft_devgrp_lmmngt,   "rcft_devgrp_lmmngt",   nullptr,              AllLayouts(Files(kDevgrpFiles))},
    {OffsetOut::rcft_cpygrp_mngt,     "rcft_cpygrp_mngt",     nullptr,              AllLayouts(Files(kCpygrpFiles))},
    {OffsetOut::rcft_SnpShtstt,       "rcft_SnpShtstt",       nullptr,              {}},
    {OffsetOut::rcft_pdvkeyt,         "rcft_pdvkeyt",         "pdevkey.dat",        {}},
    {OffsetOut::rcft_alua_hgmngt,     "rcft_alua_hgmngt",     nullptr,              ByFamily(Files(kAluaHgFiles4), Files(kAluaHgFiles4), Files(kAluaHgFiles4), Files(kAluaHgFiles4), Files(kAluaHgFiles8))},
    {OffsetOut::rcft_chipmodet,       "rcft_chipmodet",       "chipmode.dat",       {}},
};
// clang-format on

constexpr const OffsetOutputInfo& OutputInfo(OffsetOut out) { return kOffsetOutputs[static_cast<size_t>(out)]; }

}  // namespace cnfdmp
// clang-format on
