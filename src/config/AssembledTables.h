// The assembly of ractst and aouvolcnct over SM dumps and source copies. The
// extractor opens the SM dump files, calls these and writes what they return.
// Every read is bounds-checked; what lies outside its file or copy counts as
// absent (see each function).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/ByteSource.h"
#include "common/ConfigSource.h"
#include "config/AssembledLayout.h"
#include "config/SideSelect.h"

// ---- ractst --------------------------------------------------------------------------------

// One source copy: the class's fixed number of bytes from the copy's
// eyecatcher on, or fewer when the file ends first (cutOff).
struct RactstCopy {
    std::vector<char> bytes;
    bool cutOff = false;
    uint64_t at = 0;  // where the copy starts in its file
};
using RactstCopies = std::array<RactstCopy, kRactstSourceCount>;

// Finds the source's eyecatcher(s) in an SM dump and copies the source;
// false when an eyecatcher is missing.
bool GetRactstSource(const CByteSource& file, RactstSource source, const RactstLayout& layout, RactstCopy* copy);

// Local IDs A and B of a device from the radc_ldhkt copy; false when rdev is
// above the class's limit or the slot is not in the copy.
bool Get_localID(const std::vector<char>& ldhkt, uint16_t device, const RactstLayout& layout, uint16_t* idA,
                 uint16_t* idB);
// The device's 16-bit value from the rcft_mngpdvt copy; 0 when rdev is above
// the limit or the slot is not in the copy.
uint16_t Get_prgids(const std::vector<char>& mngpdvt, uint16_t device, const RactstLayout& layout);
// numerator * 1000 / denominator of the device in the drct_cptrt copy, in
// 64-bit unsigned arithmetic; 0 when cdev or rdev is above its limit, the
// denominator is 0 or the pair is not in the copy.
uint64_t Get_progps(const std::vector<char>& cptrt, uint16_t device, const RactstLayout& layout);

// The 5156 bytes of ractst.dat: one record per kept rcft_actmmt entry, in slot
// order, at most 256. An entry whose 64 bytes are not in the copy (an index
// from 1024 on, or a copy cut short) is skipped like an empty slot.
// pieces (may be null): where each field of each record came from; their
// file numbers are RactstSource numbers.
std::vector<char> Set_rcfo_ractstt(const RactstCopies& copies, const RactstLayout& layout,
                                   std::vector<SourcePiece>* pieces = nullptr);

// ---- aouvolcnct -----------------------------------------------------------------------------

// The 2 MiB table with every record unset: value 0xFFFFFFFF, its own number.
void Initialize_aouvolcnct(std::vector<char>* table);

// Which source ran past the end of its file.
struct AouvolcnctCutOff {
    bool cvdevinf = false;
    bool vfsppdir = false;
};

// Sets, for each CVDEVINF entry i below the layout's count, the record of its
// volume number to the 15-bit number of the VFSPPDIR element that map entry i
// selects. False (table unchanged) when VFSPPDIR or either CVDEVINF copy is
// missing. An entry, map entry or element that runs past its file is skipped
// and noted in *cutOff.
// Where the assembly found its sources and, piece by piece, what it set in
// the table (file 0 is dkcsm00.dmp, file 1 dkcsm04.dmp).
struct AouvolcnctTrace {
    uint64_t vfsppdir = 0;
    uint64_t cvdevinf[2] = {0, 0};
    std::vector<SourcePiece> pieces;
};
bool AssembleAouvolcnct(const CByteSource& sm00, const CByteSource& sm04, const RcftAllorgtWords& words,
                        const AouvolcnctLayout& layout, std::vector<char>* table, AouvolcnctCutOff* cutOff,
                        AouvolcnctTrace* trace = nullptr);
