/*
 * Builds two tables in memory, ractst and aouvolcnct, from structures found by their eyecatchers
 * in dump files. For ractst, GetRactstSource copies a source, then Set_rcfo_ractstt walks the
 * rcft_actmmt slots and uses device numbers to look up three other copies through the Get_
 * functions. For aouvolcnct, Initialize_aouvolcnct must size the table before AssembleAouvolcnct,
 * which reads the dumps directly and overwrites single records. Both assemblies can also report
 * which file positions the bytes came from, and that report has to stay in step with the writes.
 */
#include "config/AssembledTables.h"

#include <algorithm>

#include "common/common.h"

namespace {

bool ShortAt(const std::vector<char>& copy, uint64_t offset, uint16_t* out) {
    return com_GetShortAt(copy.data(), copy.size(), offset, out);
}
bool LongAt(const std::vector<char>& copy, uint64_t offset, uint32_t* out) {
    return com_GetLongAt(copy.data(), copy.size(), offset, out);
}

// Offset of the 8-byte slot of a device in radc_ldhkt and rcft_mngpdvt; false
// when rdev is above the class's limit.
bool DeviceSlot(uint16_t device, const RactstLayout& layout, uint64_t* offset) {
    unsigned char cdev = 0, rdev = 0;
    com_PdevToCdevRdev(&cdev, &rdev, device);
    // Slots of consecutive cdevs adjoin, so a too large rdev would land in the next cdev's slots:
    // with 32 slots per cdev, cdev 1 rdev 32 computes the same offset as cdev 2 rdev 0. The offset
    // is not written on this path.
    if (rdev > layout.slotRdevLimit) return false;
    *offset = (uint64_t{cdev} * layout.slotsPerCdev + rdev + kDeviceSlotBias) * kDeviceSlotSize;
    return true;
}

bool IsRactstKind(uint16_t kind) {
    const uint32_t k = uint32_t{kind} - kRactstFirstKind;  // kinds below 80 wrap far above the range
    // The range test must come first, since a wrapped k would be an invalid shift count. Kind 83
    // gives k = 3 and tests bit 3 of the mask.
    return k < kRactstKindRange && (kRactstKindMask & (1u << k)) != 0;
}

}  // namespace

bool GetRactstSource(const CByteSource& file, RactstSource source, const RactstLayout& layout, RactstCopy* copy) {
    const RactstSourceInfo& info = kRactstSources[source];
    const uint64_t size = file.Size();
    uint64_t at = 0;
    if (!file.Search(info.eyecatcher, 0, size, &at)) return false;
    // This search starts at the first hit and overwrites the position, so a source with an inner
    // eyecatcher is copied from the inner one on.
    if (info.innerEyecatcher != nullptr && !file.Search(info.innerEyecatcher, at, size, &at)) return false;
    const uint64_t wanted = layout.sourceBytes[source];
    // With 200 bytes wanted and a hit 120 bytes before the end of the file, 120 bytes are copied
    // and cutOff is set.
    const uint64_t present = std::min<uint64_t>(wanted, size - at);
    copy->bytes.resize(static_cast<size_t>(present));
    file.Read(at, present, copy->bytes.data());
    copy->cutOff = present < wanted;
    copy->at = at;
    return true;
}

bool Get_localID(const std::vector<char>& ldhkt, uint16_t device, const RactstLayout& layout, uint16_t* idA,
                 uint16_t* idB) {
    uint64_t slot = 0;
    // Both IDs are read into locals first, so the caller's variables change only when both reads
    // succeed.
    uint16_t a = 0, b = 0;
    if (!DeviceSlot(device, layout, &slot) || !ShortAt(ldhkt, slot + kLdhktLocalIdA, &a) ||
        !ShortAt(ldhkt, slot + kLdhktLocalIdB, &b))
        return false;
    *idA = a;
    *idB = b;
    return true;
}

uint16_t Get_prgids(const std::vector<char>& mngpdvt, uint16_t device, const RactstLayout& layout) {
    uint64_t slot = 0;
    uint16_t value = 0;
    // A stored zero and an absent slot give the same result here; NoteRactstRecord repeats the
    // read to tell them apart.
    if (!DeviceSlot(device, layout, &slot) || !ShortAt(mngpdvt, slot + kMngpdvtPrgids, &value)) return 0;
    return value;
}

uint64_t Get_progps(const std::vector<char>& cptrt, uint16_t device, const RactstLayout& layout) {
    unsigned char cdev = 0, rdev = 0;
    com_PdevToCdevRdev(&cdev, &rdev, device);
    if (cdev > layout.progpsCdevLimit || rdev > layout.progpsRdevLimit) return 0;
    // The pair's offset is linear in cdev and rdev. The limits tested above belong to this lookup
    // and are separate from slotRdevLimit, which DeviceSlot applies.
    const uint64_t at = uint64_t{cdev} * kCptrtPerCdev + uint64_t{rdev} * kCptrtPerRdev + kCptrtOffset;
    uint32_t numerator = 0, denominator = 0;
    if (!LongAt(cptrt, at + kCptrtNumerator, &numerator) || !LongAt(cptrt, at + kCptrtDenominator, &denominator))
        return 0;
    if (denominator == 0) return 0;
    // The widening comes before the multiplication, so a full 32-bit numerator cannot overflow.
    // The division truncates: 2 over 3 gives 666.
    return uint64_t{numerator} * kProgpsScale / denominator;
}

namespace {

// The pieces of one ractst record, when they are asked for.
class CRecordPieces {
public:
    // record is an offset in the ractst image and entry an offset in the rcft_actmmt copy. The
    // copies are held by reference and must outlive this object.
    CRecordPieces(std::vector<SourcePiece>* pieces, const RactstCopies& copies, uint64_t record, uint32_t n,
                  uint64_t entry)
        : m_pieces(pieces), m_copies(copies), m_record(record), m_n(n), m_entry(entry) {}
    // length bytes at record offset `at` from offset `from` of a source copy.
    void Copy(uint32_t at, uint32_t length, RactstSource source, uint64_t from) {
        SourcePiece p = Piece(at, length);
        p.file = static_cast<int>(source);
        // Adding the copy's start turns an offset in the copy into a file position: offset 100 in
        // a copy that starts at 4096 becomes 4196.
        p.from = m_copies[source].at + from;
        p.present = length;
        Add(p);
    }
    void Fill(uint32_t at, uint32_t length, uint8_t value) {
        SourcePiece p = Piece(at, length);
        p.kind = SourcePiece::Kind::Fill;
        p.value = value;
        Add(p);
    }
    // The two output bytes are computed, not copied, so the piece carries two file positions: the
    // numerator's in from and the denominator's in value.
    void Ratio(uint32_t at, uint64_t numerator, uint64_t denominator) {
        SourcePiece p = Piece(at, 2);
        p.kind = SourcePiece::Kind::Ratio;
        p.file = kRactst_drct_cptrt;
        p.from = m_copies[kRactst_drct_cptrt].at + numerator;
        p.value = m_copies[kRactst_drct_cptrt].at + denominator;
        Add(p);
    }

private:
    SourcePiece Piece(uint32_t at, uint32_t length) const {
        SourcePiece p;
        p.at = m_record + at;
        p.length = length;
        p.block = m_n;
        p.entryFile = kRactst_rcft_actmmt;
        p.entryAt = m_copies[kRactst_rcft_actmmt].at + m_entry;
        // Reverses the offset calculation in Set_rcfo_ractstt to get the entry's index back.
        p.entry = static_cast<int64_t>((m_entry - kActmmtEntryOffset) / kActmmtEntrySize);
        return p;
    }
    void Add(const SourcePiece& p) {
        // The null test sits here alone, so the other methods may be called whether or not pieces
        // are wanted.
        if (m_pieces != nullptr) m_pieces->push_back(p);
    }
    std::vector<SourcePiece>* m_pieces;
    const RactstCopies& m_copies;
    uint64_t m_record;
    uint32_t m_n;
    uint64_t m_entry;
};

// Where each field of record n came from: the same reads as the record's, told as pieces.
void NoteRactstRecord(std::vector<SourcePiece>* pieces, const RactstCopies& copies, const RactstLayout& layout,
                      uint64_t record, uint32_t n, uint64_t entry, uint16_t device, uint16_t idB, bool ownsIdA) {
    CRecordPieces note(pieces, copies, record, n, entry);
    uint64_t slot = 0;
    uint16_t value = 0;
    // Devices here passed Get_localID, so their slot exists in radc_ldhkt.
    const bool hasSlot = DeviceSlot(device, layout, &slot);
    // When the value is not in the copy no piece is noted, and the record holds the 0 that
    // Get_prgids returned.
    if (hasSlot && ShortAt(copies[kRactst_rcft_mngpdvt].bytes, slot + kMngpdvtPrgids, &value))
        note.Copy(kRecPrgids, 2, kRactst_rcft_mngpdvt, slot + kMngpdvtPrgids);
    note.Copy(kRecKind, 2, kRactst_rcft_actmmt, entry + kActmmtEntryKind);
    note.Copy(kRecByteA, 1, kRactst_rcft_actmmt, entry + kActmmtEntryByteA);
    note.Copy(kRecByteB, 1, kRactst_rcft_actmmt, entry + kActmmtEntryByteB);
    if (ownsIdA)
        note.Copy(kRecLocalIdA, 2, kRactst_radc_ldhkt, slot + kLdhktLocalIdA);
    else
        note.Fill(kRecLocalIdA, 2, 0xFF);
    note.Copy(kRecLocalIdB, 2, kRactst_radc_ldhkt, slot + kLdhktLocalIdB);
    unsigned char cdev = 0, rdev = 0;
    // The ratio is looked up by local ID B, as in Set_rcfo_ractstt, not by the entry's device
    // number.
    com_PdevToCdevRdev(&cdev, &rdev, idB);
    // Repeats the limits and reads of Get_progps and must change with it. A zero denominator is
    // still noted, because the pair was read even though the field is 0.
    if (cdev <= layout.progpsCdevLimit && rdev <= layout.progpsRdevLimit) {
        const uint64_t at = uint64_t{cdev} * kCptrtPerCdev + uint64_t{rdev} * kCptrtPerRdev + kCptrtOffset;
        uint32_t numerator = 0, denominator = 0;
        const std::vector<char>& cptrt = copies[kRactst_drct_cptrt].bytes;
        if (LongAt(cptrt, at + kCptrtNumerator, &numerator) && LongAt(cptrt, at + kCptrtDenominator, &denominator))
            note.Ratio(kRecProgps, at + kCptrtNumerator, at + kCptrtDenominator);
    }
    note.Copy(kRecValue, 4, kRactst_rcft_actmmt, entry + kActmmtEntryValue);
}

}  // namespace

std::vector<char> Set_rcfo_ractstt(const RactstCopies& copies, const RactstLayout& layout,
                                   std::vector<SourcePiece>* pieces) {
    // The zero fill is what remains in the bytes before the first record and in records that no
    // entry reaches.
    std::vector<char> image(kRactstSize, 0);
    const std::vector<char>& actmmt = copies[kRactst_rcft_actmmt].bytes;
    uint32_t n = 0;
    // The slot offset moves on every pass but n only for a kept entry, so records are packed
    // without gaps. The test on n keeps the record writes inside the image.
    for (uint32_t slot = kActmmtFirstSlot; slot <= kActmmtLastSlot && n < kRactstRecords; slot += kActmmtSlotStep) {
        uint16_t index = 0;
        if (!ShortAt(actmmt, slot, &index)) break;  // the copy ends inside the slots
        if (index == kActmmtEmptySlot) continue;
        const uint64_t entry = kActmmtEntryOffset + uint64_t{index} * kActmmtEntrySize;
        // This check covers the whole entry, which is why the reads through e below need no checks
        // of their own.
        if (entry + kActmmtEntrySize > actmmt.size()) continue;  // not in the copy
        const char* e = actmmt.data() + entry;

        const uint16_t kind = com_GetShort(e + kActmmtEntryKind);
        if (!IsRactstKind(kind)) continue;
        // Only the low 16 bits of the stored 32-bit value are the device number.
        const uint16_t device = static_cast<uint16_t>(com_GetLong(e + kActmmtEntryDevice) & 0xFFFF);
        uint16_t idA = 0, idB = 0;
        // A device without local IDs drops the entry, whereas a missing prgids or progps value
        // only leaves a zero in its field.
        if (!Get_localID(copies[kRactst_radc_ldhkt].bytes, device, layout, &idA, &idB)) continue;

        const uint64_t record = kRactstFirstRecord + uint64_t{n} * kRactstRecordSize;
        char* r = image.data() + record;
        com_SetShort(r + kRecPrgids, Get_prgids(copies[kRactst_rcft_mngpdvt].bytes, device, layout));
        com_SetShort(r + kRecKind, kind);
        r[kRecByteA] = e[kActmmtEntryByteA];
        r[kRecByteB] = e[kActmmtEntryByteB];
        // Kinds 80 and 81 own no local ID A.
        const bool ownsIdA = kind != kRactstFirstKind && kind != kRactstFirstKind + 1;
        com_SetShort(r + kRecLocalIdA, ownsIdA ? idA : kRactstNoLocalIdA);
        com_SetShort(r + kRecLocalIdB, idB);
        const uint64_t progps = Get_progps(copies[kRactst_drct_cptrt].bytes, idB, layout);
        // The field holds the low 16 bits of the quotient: 70 over 1 gives 70000, stored as 4464.
        com_SetShort(r + kRecProgps, static_cast<uint16_t>(progps & 0xFFFF));
        com_SetLong(r + kRecValue, com_GetLong(e + kActmmtEntryValue));
        if (pieces != nullptr) NoteRactstRecord(pieces, copies, layout, record, n, entry, device, idB, ownsIdA);
        ++n;
    }
    return image;
}

void Initialize_aouvolcnct(std::vector<char>* table) {
    // Gives the table the exact size that AssembleAouvolcnct insists on, discarding earlier
    // contents.
    table->assign(kAouvolcnctSize, 0);
    for (uint32_t r = 0; r < kAouvolcnctRecords; ++r) {
        char* rec = table->data() + uint64_t{r} * kAouvolcnctRecordSize;
        com_SetLong(rec + kAouvolcnctRecordValue, kAouvolcnctNoValue);
        com_SetLong(rec + kAouvolcnctRecordNumber, r);
    }
}

bool AssembleAouvolcnct(const CByteSource& sm00, const CByteSource& sm04, const RcftAllorgtWords& words,
                        const AouvolcnctLayout& layout, std::vector<char>* table, AouvolcnctCutOff* cutOff,
                        AouvolcnctTrace* trace) {
    *cutOff = AouvolcnctCutOff();
    if (table->size() != kAouvolcnctSize) return false;
    // The three searches finish before the table is touched. The second CVDEVINF search starts a
    // fixed distance behind the first hit so that it finds the other copy.
    uint64_t v = 0, c1 = 0, c2 = 0;
    if (!sm00.Search(kVfsppdirEyecatcher, 0, sm00.Size(), &v) ||
        !sm04.Search(kCvdevinfEyecatcher, 0, sm04.Size(), &c1) ||
        !sm04.Search(kCvdevinfEyecatcher, c1 + kCvdevinfSecondSearch, sm04.Size(), &c2))
        return false;
    if (trace != nullptr) {
        trace->vfsppdir = v;
        trace->cvdevinf[0] = c1;
        trace->cvdevinf[1] = c2;
    }

    const uint32_t sideWord = words[kCvdevinfSideWord];
    for (uint32_t i = 0; i < layout.entries; ++i) {
        // Bits count from the most significant end, one for each group of kCvdevinfEntriesPerBit
        // entries: group 0 tests 0x80000000 and group 3 tests 0x10000000. The layout's entry count
        // must stay within 32 groups, or the shift count leaves its valid range.
        const bool second = (sideWord & (0x80000000u >> (i / kCvdevinfEntriesPerBit))) != 0;
        const uint64_t copy = second ? c2 : c1;
        uint32_t volume = 0, m = 0, flags = 0;
        uint16_t number = 0;
        if (!sm04.GetLongAt(copy + layout.firstEntry + uint64_t{layout.entrySize} * i, &volume)) {
            cutOff->cvdevinf = true;
            continue;
        }
        // The volume number comes from the dump and indexes the table in the write below, so
        // volumeLimit must keep that record inside the table.
        if (volume > layout.volumeLimit) continue;
        if (!sm00.GetLongAt(v + layout.mapOffset + kVfsppdirMapEntrySize * i, &m)) {
            cutOff->vfsppdir = true;
            continue;
        }
        if (m >= kVfsppdirElements) continue;
        // The added 1 skips one element's length after the eyecatcher, so element 0 starts at v +
        // kVfsppdirElementSize.
        const uint64_t element = v + kVfsppdirElementSize * (uint64_t{m} + 1);
        if (!sm00.GetLongAt(element + kVfsppdirElementFlags, &flags) ||
            !sm00.GetShortAt(element + kVfsppdirElementNumber, &number)) {
            cutOff->vfsppdir = true;
            continue;
        }
        if ((flags & kVfsppdirSkipFlag) != 0) continue;
        // If two entries name the same volume, the later one wins. Volumes that no entry sets keep
        // the value they had on entry.
        com_SetLong(table->data() + uint64_t{volume} * kAouvolcnctRecordSize + kAouvolcnctRecordValue,
                    number & kAouvolcnctValueMask);
        if (trace != nullptr) {
            // The element's number, masked, in the low half; the high half zero.
            SourcePiece p;
            p.at = uint64_t{volume} * kAouvolcnctRecordSize + kAouvolcnctRecordValue;
            p.length = p.present = 2;
            p.file = 0;
            p.from = element + kVfsppdirElementNumber;
            p.mask = kAouvolcnctValueMask;
            // Records which state of the side bit picked the CVDEVINF copy; word, bit and value
            // let a reader repeat the test.
            p.choice.reason = second ? CopyReason::BitSet : CopyReason::BitClear;
            p.choice.word = kCvdevinfSideWord;
            p.choice.bit = i / kCvdevinfEntriesPerBit;
            p.choice.value = sideWord;
            p.entry = i;
            p.entryFile = 1;
            p.entryAt = copy + layout.firstEntry + uint64_t{layout.entrySize} * i;
            trace->pieces.push_back(p);
            // The store above writes four bytes but only two come from the file, so the upper two
            // get a fill piece of their own.
            SourcePiece high;
            high.kind = SourcePiece::Kind::Fill;
            high.at = p.at + 2;
            high.length = 2;
            high.entry = i;
            trace->pieces.push_back(high);
        }
    }
    return true;
}
