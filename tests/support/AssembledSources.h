// Source tables of the two assembled configuration files, built byte by byte
// from what a test says (sizes, strides and offsets are given by the caller,
// never taken from the converter's constants):
// - ractst: the rcft_actmmt copy of dkcsm03.dmp and the drct_cptrt,
//   rcft_mngpdvt and radc_ldhkt copies of dkcsm05.dmp;
// - aouvolcnct: the VFSPPDIR map and elements of dkcsm00.dmp and the two
//   CVDEVINF copies of dkcsm04.dmp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ContainerBuilder.h"
#include "SmImageBuilder.h"

namespace kelvotest {

void PutLE32(Bytes* b, size_t offset, uint32_t v);
void PutLE16(Bytes* b, size_t offset, uint16_t v);
uint32_t GetLE32(const Bytes& b, size_t offset);
uint16_t GetLE16(const Bytes& b, size_t offset);

// Sizes of the four ractst sources, and the device slots per cdev (W) of
// radc_ldhkt and rcft_mngpdvt.
struct RactstShape {
    size_t actmmt = 67632;
    size_t cptrt = 296512;
    size_t mngpdvt = 426016;
    size_t ldhkt = 426128;
    uint32_t slotsPerCdev = 208;
};

// What one rcft_actmmt entry and its device say.
struct RactstEntry {
    uint16_t index;  // entry number named by the slot
    uint16_t kind;
    uint8_t byte8, byte15;
    uint16_t device;  // cdev << 8 | rdev
    uint32_t value36;
};

class RactstSources {
public:
    explicit RactstSources(const RactstShape& shape = RactstShape());

    // Slot s (0 to 510) names entry `index`; 0xFFFF empties it.
    void SetSlot(size_t slot, uint16_t index);
    // Slot s names the entry, which is written at its index.
    void AddEntry(size_t slot, const RactstEntry& e);
    // radc_ldhkt local IDs and rcft_mngpdvt value of a device.
    void SetDevice(uint16_t device, uint16_t localIdA, uint16_t localIdB, uint16_t prgids);
    // drct_cptrt numerator and denominator of a device.
    void SetRatio(uint16_t device, uint32_t numerator, uint32_t denominator);

    // The copies, each starting with its eyecatcher.
    Bytes actmmt, cptrt, mngpdvt, ldhkt;

    // dkcsm03.dmp: filler with `copyInfo` at offset 48, then the "rcf_actmtt"
    // table image whose data is the rcft_actmmt copy ("actmm" first).
    SmImageBuilder Sm03(uint32_t copyInfo) const;
    // dkcsm05.dmp: the other three copies at 4-aligned offsets.
    SmImageBuilder Sm05() const;

private:
    size_t DeviceSlot(uint16_t device) const;
    RactstShape m_shape;
};

// The 20-byte ractst.dat record the test expects, as the layout lists it.
Bytes RactstRecord(uint16_t prgids, uint16_t kind, uint8_t byte8, uint8_t byte15, uint16_t localIdA, uint16_t localIdB,
                   uint16_t progps, uint32_t value36);
// ractst.dat holding these records.
Bytes RactstFile(const std::vector<Bytes>& records);

// Offsets of the aouvolcnct sources.
struct AouvolcnctShape {
    uint32_t entries = 65536;      // CVDEVINF entries (and VFSPPDIR map entries) in the files
    uint32_t entrySize = 64;       // S
    uint32_t firstEntry = 40;      // E
    uint32_t mapOffset = 3145824;  // M
};

class AouvolcnctSources {
public:
    explicit AouvolcnctSources(const AouvolcnctShape& shape = AouvolcnctShape());

    // Volume number of CVDEVINF entry i in copy 0 (first) or 1 (second).
    // Every entry starts as 0xFFFFFFFF, above any limit.
    void SetVolume(int copy, uint32_t i, uint32_t volume);
    void SetVolumeInBoth(uint32_t i, uint32_t volume);
    // Map entry i selects element m.
    void SetMap(uint32_t i, uint32_t m);
    // Element m: 16-bit number at +4, flag word at +28.
    void SetElement(uint32_t m, uint16_t number, uint32_t flags = 0);

    // The VFSPPDIR image (eyecatcher first) and the two CVDEVINF copies.
    Bytes vfsppdir, cvdevinf[2];

    // dkcsm00.dmp: the rcft_allorgt words, then VFSPPDIR.
    SmImageBuilder Sm00(const std::vector<uint32_t>& allorgt) const;
    // dkcsm04.dmp: the two CVDEVINF copies (or only the first).
    SmImageBuilder Sm04(bool withSecondCopy = true) const;

private:
    AouvolcnctShape m_shape;
};

// Plausible sources for the demo dump: a few active entries of every kind on
// devices of cdev 0 (their slots do not depend on the class's width), and a
// few volumes with their elements.
RactstSources DemoRactstSources(const RactstShape& shape);
AouvolcnctSources DemoAouvolcnctSources(const AouvolcnctShape& shape);
// Appends to SM dump file smNumber of the demo the sources that the model
// assembles from it, sized by the model's layout: VFSPPDIR in SM 00,
// rcft_actmmt in SM 03, CVDEVINF in SM 04, the other ractst sources in SM 05.
void AddDemoAssembledSources(SmImageBuilder* b, int dkcModel, unsigned smNumber);

// The 2 MiB aouvolcnct table with no value set.
Bytes EmptyAouvolcnct();
void SetAouvolcnctValue(Bytes* table, uint32_t record, uint32_t value);

}  // namespace kelvotest
