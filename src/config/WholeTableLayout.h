// Constants of the configuration files written as whole tables: where each
// comes from and how many bytes each extractor class writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ConfigTable.h"
#include "SideSelect.h"

enum WholeTable : size_t {
    kWhole_rcft_fxdkct,
    kWhole_rcft_lmcpt,
    kWhole_rcft_ptypbkvldt,
    kWhole_rcft_actmmt,
    kWhole_own_mngtblst,
    kWhole_erwt_dkustndt,
    kWholeTableCount,
};

// Copy choice. A null second eyecatcher searches the row's own eyecatcher;
// a null file name marks a table that takes its first copy only.
struct WholeTableInfo {
    ConfRow row;
    const char* fileName;
    SideMng side;
    const char* secondEyecatcher;
};

constexpr WholeTableInfo kWholeTables[kWholeTableCount] = {
    // row                   file              (word, bit)  second-copy eyecatcher
    {kRow_rcft_fxdkct,       "dkcprp.dat",     {4, 22},     nullptr},
    {kRow_rcft_lmcpt,        "lmcpt.dat",      {4, 27},     nullptr},
    {kRow_rcft_ptypbkvldt,   "pdevtypebk.dat", {127, 7},    "ptypbkvld2r "},
    {kRow_rcft_actmmt,       "actmn.dat",      {127, 1},    nullptr},
    {kRow_own_mngtblst,      nullptr,          {0, 0},      nullptr},
    {kRow_erwt_dkustndt,     nullptr,          {0, 0},      nullptr},
};

// Columns of the size table: one per extractor class that owns an output.
// kColQB320 serves CExtractConfigQB320 and CExtractConfigQB320_HMEM.
enum ExtractorColumn : size_t {
    kColQB310,
    kColQB320,
    kColQB320_MMEM,
    kColQB320_SMEM,
    kColTERN5,
    kColVeskar4C4U,
    kExtractorColumnCount,
};

constexpr uint32_t kSizeField = 0xFFFFFFFFu;  // as many bytes as the size field says
constexpr uint32_t kNoOutput = 0;             // the class writes no file for the table

// Bytes written per table and class. own_mngtblst: bytes per file;
// erwt_dkustndt: bytes behind the 8-byte eyecatcher head.
constexpr uint32_t kWholeTableSizes[kWholeTableCount][kExtractorColumnCount] = {
    //  QB310   QB320(HMEM)  QB320_MMEM  QB320_SMEM  TERN5       Veskar4C4U
    {9344,      kSizeField,  kSizeField, kSizeField, kSizeField, kSizeField},  // dkcprp.dat
    {192,       192,         64,         64,         kNoOutput,  192},         // lmcpt.dat
    {400,       1552,        1552,       400,        kNoOutput,  1552},        // pdevtypebk.dat
    {67632,     67632,       67632,      67632,      kNoOutput,  67632},       // actmn.dat
    {262144,    262144,      262144,     262144,     kNoOutput,  262144},      // own00.dat .. own07.dat
    {1024,      2304,        2304,       768,        kNoOutput,  2324},        // envmon.dat (after the head)
};

// own_mngtblst: the data cut into consecutive files "own%02x.dat".
constexpr const char* kOwnFileNameFormat = "own%02x.dat";
constexpr unsigned kOwnFileCount = 8;

// erwt_dkustndt: the eyecatcher head, then the data from offset 32 of the image.
constexpr const char* kEnvmonFileName = "envmon.dat";
constexpr const char* kEnvmonMarkerName = "_EnvmonCreated";
constexpr uint64_t kEnvmonHeadSize = 8;
constexpr uint64_t kEnvmonDataOffset = 32;

// A size field above this whose table reaches past the end of the file is
// taken for garbage: the table is skipped instead of writing a file of that
// many zero bytes. A table that lies within the file is written whatever its size.
constexpr uint32_t kMaxSizeFieldTable = 0x4000000;
