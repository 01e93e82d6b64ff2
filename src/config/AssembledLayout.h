// Constants of the two tables that the extractor assembles from several
// sources instead of cutting them out of one table image: ractst (joined by
// device number from four copies) and aouvolcnct (volume numbers mapped to the
// values of the VFSPPDIR elements).
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/OutputLayout.h"

// ---- ractst --------------------------------------------------------------------------------

enum RactstSource : size_t {
    kRactst_rcft_actmmt,
    kRactst_drct_cptrt,
    kRactst_rcft_mngpdvt,
    kRactst_radc_ldhkt,
    kRactstSourceCount,
};

// Where a source copy starts: the eyecatcher searched from offset 0 of the
// file and, where there is one, a second text searched from that hit on.
struct RactstSourceInfo {
    RactstSource source;
    const char* fileName;
    const char* eyecatcher;
    const char* innerEyecatcher;  // null: the copy starts at `eyecatcher`
    const char* tableName;        // in warnings
};

// clang-format off
constexpr RactstSourceInfo kRactstSources[kRactstSourceCount] = {
    // source               file           found by        then       table
    {kRactst_rcft_actmmt,  "dkcsm03.dmp", "rcf_actmtt",   "actmm",   "rcft_actmmt"},
    {kRactst_drct_cptrt,   "dkcsm05.dmp", "drct_cptrr",   nullptr,   "drct_cptrt"},
    {kRactst_rcft_mngpdvt, "dkcsm05.dmp", "VPDV KA",      nullptr,   "rcft_mngpdvt"},
    {kRactst_radc_ldhkt,   "dkcsm05.dmp", "radc_ldhkr",   nullptr,   "radc_ldhkt"},
};
// clang-format on

// The ractst constants of one extractor class: bytes copied from each source
// (counted from the copy's eyecatcher) and the device addressing. radc_ldhkt
// and rcft_mngpdvt: device (cdev, rdev) owns the 8-byte slot
// cdev * slotsPerCdev + rdev + 2. drct_cptrt: the 24-byte piece at
// cdev * 2304 + rdev * 24 + 32, for cdev and rdev up to their limits.
struct RactstLayout {
    bool built;  // false: the class assembles no ractst
    uint32_t sourceBytes[kRactstSourceCount];
    uint32_t slotsPerCdev;
    uint32_t slotRdevLimit;
    uint32_t progpsCdevLimit;
    uint32_t progpsRdevLimit;
};

constexpr RactstLayout Ractst(uint32_t actmmt, uint32_t cptrt, uint32_t mngpdvt, uint32_t ldhkt, uint32_t slotsPerCdev,
                              uint32_t slotRdevLimit, uint32_t progpsCdevLimit) {
    return {true, {actmmt, cptrt, mngpdvt, ldhkt}, slotsPerCdev, slotRdevLimit, progpsCdevLimit, 95};
}
constexpr RactstLayout NoRactst() { return {false, {0, 0, 0, 0}, 0, 0, 0, 0}; }

// clang-format off
inline constexpr ByClass<RactstLayout> kRactstLayouts = {
    //                   rcft_actmmt  drct_cptrt  rcft_mngpdvt  radc_ldhkt  W    rdev limit  progps cdev limit
    .QB310 =      NoRactst(),
    .QB320 =      Ractst(67632,       296512,     426016,       426128,     208, 207,        127),  // QB320_HMEM
    .QB320_MMEM = Ractst(67632,       296512,     135200,       135312,     66,  65,         127),
    .QB320_SMEM = Ractst(67632,       74176,      135200,       135312,     66,  65,         31),
    .TERN5 =      NoRactst(),
    .Veskar4C =   Ractst(67632,       501312,     426016,       426128,     208, 207,        127),
};
// clang-format on

// rcft_actmmt copy: slots of 4 bytes (first 2: entry index) and 64-byte entries.
constexpr uint32_t kActmmtFirstSlot = 20;
constexpr uint32_t kActmmtLastSlot = 2060;
constexpr uint32_t kActmmtSlotStep = 4;
constexpr uint16_t kActmmtEmptySlot = 0xFFFF;
constexpr uint32_t kActmmtEntryOffset = 2064;
constexpr uint32_t kActmmtEntrySize = 64;
constexpr uint32_t kActmmtEntryKind = 6;     // 16 bits
constexpr uint32_t kActmmtEntryByteA = 8;    // 8 bits
constexpr uint32_t kActmmtEntryByteB = 15;   // 8 bits
constexpr uint32_t kActmmtEntryDevice = 16;  // low 16 bits of a 32-bit value
constexpr uint32_t kActmmtEntryValue = 36;   // 32 bits

// Kinds kept: kind - 80 is a bit of this mask (80, 81, 82, 84).
constexpr uint32_t kRactstFirstKind = 80;
constexpr uint32_t kRactstKindMask = 0x17;
constexpr uint32_t kRactstKindRange = 5;

// Device slots.
constexpr uint32_t kDeviceSlotSize = 8;
constexpr uint32_t kDeviceSlotBias = 2;
constexpr uint32_t kLdhktLocalIdA = 4;
constexpr uint32_t kLdhktLocalIdB = 6;
constexpr uint32_t kMngpdvtPrgids = 0;
constexpr uint32_t kCptrtPerCdev = 2304;
constexpr uint32_t kCptrtPerRdev = 24;
constexpr uint32_t kCptrtOffset = 32;
constexpr uint32_t kCptrtNumerator = 0;
constexpr uint32_t kCptrtDenominator = 4;
constexpr uint64_t kProgpsScale = 1000;

// ractst.dat: 4 zero bytes, 256 records of 20 bytes, 32 zero bytes.
constexpr const char* kRactstFileName = "ractst.dat";
constexpr const char* kCopyInfoFileName = ".CopyInfo";
constexpr uint32_t kCopyInfoOffset = 48;  // in dkcsm03.dmp
constexpr uint32_t kRactstSize = 5156;
constexpr uint32_t kRactstFirstRecord = 4;
constexpr uint32_t kRactstRecordSize = 20;
constexpr uint32_t kRactstRecords = 256;
constexpr uint16_t kRactstNoLocalIdA = 0xFFFF;

// Record fields.
constexpr uint32_t kRecPrgids = 0;
constexpr uint32_t kRecKind = 2;
constexpr uint32_t kRecByteA = 5;
constexpr uint32_t kRecByteB = 6;
constexpr uint32_t kRecLocalIdA = 8;
constexpr uint32_t kRecLocalIdB = 10;
constexpr uint32_t kRecProgps = 12;
constexpr uint32_t kRecValue = 16;

static_assert(kRactstFirstRecord + kRactstRecords * kRactstRecordSize + 32 == kRactstSize, "ractst.dat layout");

// With full copies every device a limit admits lies inside its copy: only a
// copy cut short by the end of its file can leave a read without bytes.
constexpr bool RactstDevicesFit(const RactstLayout& d) {
    if (!d.built) return true;
    if (d.slotRdevLimit >= d.slotsPerCdev) return false;
    const uint64_t lastSlotEnd = (255ull * d.slotsPerCdev + d.slotRdevLimit + kDeviceSlotBias + 1) * kDeviceSlotSize;
    const uint64_t lastCptrtEnd =
        uint64_t{d.progpsCdevLimit} * kCptrtPerCdev + uint64_t{d.progpsRdevLimit} * kCptrtPerRdev + kCptrtOffset + 8;
    return lastSlotEnd <= d.sourceBytes[kRactst_rcft_mngpdvt] && lastSlotEnd <= d.sourceBytes[kRactst_radc_ldhkt] &&
           lastCptrtEnd <= d.sourceBytes[kRactst_drct_cptrt] &&
           kActmmtEntryOffset <= d.sourceBytes[kRactst_rcft_actmmt];
}
constexpr bool RactstLayoutsFit() {
    for (LayoutColumn c : kClassCellColumn)
        if (!RactstDevicesFit(kRactstLayouts[c])) return false;
    return true;
}
static_assert(RactstLayoutsFit(), "a device admitted by its limits lies outside its source copy");
static_assert(kActmmtLastSlot + kActmmtSlotStep == kActmmtEntryOffset, "slots end where the entries begin");

// ---- aouvolcnct -----------------------------------------------------------------------------

constexpr const char* kVfsppdirFileName = "dkcsm00.dmp";
constexpr const char* kVfsppdirEyecatcher = "VFSPPDIR";
constexpr const char* kCvdevinfFileName = "dkcsm04.dmp";
constexpr const char* kCvdevinfEyecatcher = "CVDEVINF";
constexpr uint64_t kCvdevinfSecondSearch = 4;  // the second copy is searched from C1 + 4

// The sources of one model layout; the QB310 models differ in the number of
// entries. TERN5 and Veskar4C assemble no aouvolcnct.
struct AouvolcnctLayout {
    bool built;
    uint32_t entries;      // n
    uint32_t entrySize;    // S, of a CVDEVINF entry
    uint32_t firstEntry;   // E, offset of CVDEVINF entry 0
    uint32_t volumeLimit;  // highest volume number taken
    uint32_t mapOffset;    // M, offset of VFSPPDIR map entry 0
};

constexpr AouvolcnctLayout Aouvolcnct(uint32_t n, uint32_t s, uint32_t e, uint32_t limit, uint32_t m) {
    return {true, n, s, e, limit, m};
}
constexpr AouvolcnctLayout NoAouvolcnct() { return {false, 0, 0, 0, 0, 0}; }

// clang-format off
inline constexpr ByModelLayout<AouvolcnctLayout> kAouvolcnctLayouts = {
    //                       n      S    E    limit   M
    .QB310_1 =    Aouvolcnct(32768, 48,  32,  16383,  3145824),
    .QB310_2 =    Aouvolcnct(8192,  48,  32,  16383,  3145824),
    .QB310_3 =    Aouvolcnct(4096,  48,  32,  16383,  3145824),
    .QB320 =      Aouvolcnct(65536, 64,  40,  65535,  3145824),  // QB320_HMEM
    .QB320_MMEM = Aouvolcnct(65536, 64,  40,  16383,  2359392),
    .QB320_SMEM = Aouvolcnct(65536, 64,  40,  16383,  2359392),  // the QB320_MMEM operation
    .TERN5 =      NoAouvolcnct(),
    .Veskar4C =   NoAouvolcnct(),
};
// clang-format on

// VFSPPDIR: 16-byte map entries whose first 32-bit value m selects the
// 32-byte element m + 1 counted from the eyecatcher.
constexpr uint64_t kVfsppdirMapEntrySize = 16;
constexpr uint64_t kVfsppdirElementSize = 32;
constexpr uint32_t kVfsppdirElements = 65536;   // m at or above this is skipped
constexpr uint64_t kVfsppdirElementNumber = 4;  // 16 bits
constexpr uint64_t kVfsppdirElementFlags = 28;  // 32 bits
constexpr uint32_t kVfsppdirSkipFlag = 0x40000000;
constexpr uint32_t kAouvolcnctValueMask = 0x7FFF;

// The copy of entry i: rcft_allorgt word 38, one bit per 4096 entries.
constexpr size_t kCvdevinfSideWord = 38;
constexpr uint32_t kCvdevinfEntriesPerBit = 4096;

// Output: 65536 records of 32 bytes, written as four files of 16384 records.
constexpr uint32_t kAouvolcnctRecords = 65536;
constexpr uint32_t kAouvolcnctRecordSize = 32;
constexpr uint32_t kAouvolcnctRecordValue = 0;
constexpr uint32_t kAouvolcnctRecordNumber = 4;
constexpr uint32_t kAouvolcnctNoValue = 0xFFFFFFFF;
constexpr uint64_t kAouvolcnctSize = uint64_t{kAouvolcnctRecords} * kAouvolcnctRecordSize;
constexpr uint32_t kAouvolcnctFiles = 4;
constexpr FileNamePattern kAouvolcnctFileName = Hex2Files("aouvolcnct");
constexpr uint64_t kAouvolcnctFileSize = kAouvolcnctSize / kAouvolcnctFiles;

constexpr bool AouvolcnctLayoutsFit() {
    for (size_t c = 0; c < kLayoutColumnCount; ++c) {
        const AouvolcnctLayout& l = kAouvolcnctLayouts[static_cast<LayoutColumn>(c)];
        if (l.volumeLimit >= kAouvolcnctRecords) return false;  // every volume taken has a record
        if ((l.entries + kCvdevinfEntriesPerBit - 1) / kCvdevinfEntriesPerBit > 32) return false;  // bits of one word
    }
    return true;
}
static_assert(AouvolcnctLayoutsFit(), "aouvolcnct layout outside the table or the selecting word");
static_assert(kAouvolcnctSize == 2u * 1024 * 1024 && kAouvolcnctFileSize == 524288, "aouvolcnct file sizes");
