/*
 * Builds made-up source tables for ractst and aouvolcnct, and records and tables in the layout of
 * the results. A shape fixes sizes and offsets; the constructors then make zeroed tables behind
 * their eyecatchers and fill index or volume words with all ones. The setters write single fields,
 * and the Sm methods pack the tables as they stand, so the setters have to run first. Table writes
 * are bounds-checked and throw when a shape is too small. AddDemoAssembledSources takes its shapes
 * from a model's layout row instead of from the caller.
 */
#include "AssembledSources.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "common/ModelTable.h"
#include "config/AssembledLayout.h"

namespace kelvotest {

void PutLE32(Bytes* b, size_t offset, uint32_t v) {
    if (offset + 4 > b->size()) throw std::out_of_range("PutLE32 at " + std::to_string(offset));
    for (int i = 0; i < 4; ++i) (*b)[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutLE16(Bytes* b, size_t offset, uint16_t v) {
    if (offset + 2 > b->size()) throw std::out_of_range("PutLE16 at " + std::to_string(offset));
    (*b)[offset] = static_cast<uint8_t>(v);
    (*b)[offset + 1] = static_cast<uint8_t>(v >> 8);
}

uint32_t GetLE32(const Bytes& b, size_t offset) {
    return static_cast<uint32_t>(b.at(offset)) | static_cast<uint32_t>(b.at(offset + 1)) << 8 |
           static_cast<uint32_t>(b.at(offset + 2)) << 16 | static_cast<uint32_t>(b.at(offset + 3)) << 24;
}

uint16_t GetLE16(const Bytes& b, size_t offset) { return static_cast<uint16_t>(b.at(offset) | b.at(offset + 1) << 8); }

namespace {

// `size` zero bytes that begin with the text.
Bytes Headed(const std::string& eyecatcher, size_t size) {
    // A size below the text's length is raised, so the eyecatcher is always whole and the copy
    // stays inside the buffer.
    Bytes b(std::max(size, eyecatcher.size()), 0);
    std::copy(eyecatcher.begin(), eyecatcher.end(), b.begin());
    return b;
}

}  // namespace

// ---- ractst ---------------------------------------------------------------------------

RactstSources::RactstSources(const RactstShape& shape)
    : actmmt(Headed("actmm", shape.actmmt)),
      cptrt(Headed("drct_cptrr", shape.cptrt)),
      mngpdvt(Headed("VPDV KA", shape.mngpdvt)),
      ldhkt(Headed("radc_ldhkr", shape.ldhkt)),
      m_shape(shape) {
    // Zero would name entry 0, which is a real entry, so slots start as 0xFFFF. Slot 510 lies at
    // 2060 and ends at 2064, where the entries begin. The size condition lets a short table keep
    // fewer slots instead of throwing.
    for (size_t s = 0; s < 511 && 20 + 4 * s + 2 <= actmmt.size(); ++s) SetSlot(s, 0xFFFF);
}

void RactstSources::SetSlot(size_t slot, uint16_t index) { PutLE16(&actmmt, 20 + 4 * slot, index); }

void RactstSources::AddEntry(size_t slot, const RactstEntry& e) {
    SetSlot(slot, e.index);
    // The entry's place follows from its index, not from the slot: index 10 lies at 2704 whichever
    // slot names it.
    const size_t at = 2064 + 64 * size_t{e.index};
    PutLE16(&actmmt, at + 6, e.kind);
    actmmt.at(at + 8) = e.byte8;
    actmmt.at(at + 15) = e.byte15;
    // Only the low half of the 32-bit field names the device.
    PutLE32(&actmmt, at + 16, 0xA5C30000u | e.device);
    PutLE32(&actmmt, at + 36, e.value36);
}

// Two 8-byte slots precede the first device. With 256 slots per cdev, device 0x0102 gets (256 + 2
// + 2) * 8 = 2080. An rdev of slotsPerCdev or more would land on a slot of the next cdev.
size_t RactstSources::DeviceSlot(uint16_t device) const {
    const size_t cdev = device >> 8, rdev = device & 0xFF;
    return (cdev * m_shape.slotsPerCdev + rdev + 2) * 8;
}

// One slot offset serves both tables, so ldhkt and mngpdvt have to be laid out with the same
// slotsPerCdev.
void RactstSources::SetDevice(uint16_t device, uint16_t localIdA, uint16_t localIdB, uint16_t prgids) {
    const size_t slot = DeviceSlot(device);
    PutLE16(&ldhkt, slot + 4, localIdA);
    PutLE16(&ldhkt, slot + 6, localIdB);
    PutLE16(&mngpdvt, slot, prgids);
}

void RactstSources::SetRatio(uint16_t device, uint32_t numerator, uint32_t denominator) {
    // A cdev spans 2304 bytes, 96 pairs of 24 bytes, behind a 32-byte head: 0x0010 lies at 416.
    // The demo passes localIdB here, not the device number of the entry.
    const size_t at = static_cast<size_t>(device >> 8) * 2304 + static_cast<size_t>(device & 0xFF) * 24 + 32;
    PutLE32(&cptrt, at, numerator);
    PutLE32(&cptrt, at + 4, denominator);
}

SmImageBuilder RactstSources::Sm03(uint32_t copyInfo) const {
    SmImageBuilder b(0);
    Bytes head = Pattern(64, 0x0303);
    PutLE32(&head, 48, copyInfo);
    b.AddRaw(head);
    b.AddTable("rcf_actmtt", actmmt);
    return b;
}

SmImageBuilder RactstSources::Sm05() const {
    SmImageBuilder b;
    b.AddImage(cptrt);
    b.AddImage(mngpdvt);
    b.AddImage(ldhkt);
    return b;
}

Bytes RactstRecord(uint16_t prgids, uint16_t kind, uint8_t byte8, uint8_t byte15, uint16_t localIdA, uint16_t localIdB,
                   uint16_t progps, uint32_t value36) {
    // Bytes 4, 7, 14 and 15 are not covered by a field and stay zero.
    Bytes r(20, 0);
    PutLE16(&r, 0, prgids);
    PutLE16(&r, 2, kind);
    r[5] = byte8;
    r[6] = byte15;
    PutLE16(&r, 8, localIdA);
    PutLE16(&r, 10, localIdB);
    PutLE16(&r, 12, progps);
    PutLE32(&r, 16, value36);
    return r;
}

Bytes RactstFile(const std::vector<Bytes>& records) {
    // Four leading bytes, 256 records of 20 and 32 trailing bytes make 5156. Records not given
    // stay zero; each one given must be 20 bytes long, or it runs into the next.
    Bytes file(5156, 0);
    if (records.size() > 256) throw std::invalid_argument("ractst.dat holds 256 records");
    for (size_t n = 0; n < records.size(); ++n)
        std::copy(records[n].begin(), records[n].end(), file.begin() + 4 + 20 * n);
    return file;
}

// ---- aouvolcnct -----------------------------------------------------------------------

AouvolcnctSources::AouvolcnctSources(const AouvolcnctShape& shape)
    : vfsppdir(Headed("VFSPPDIR", shape.mapOffset + 16 * size_t{shape.entries})), m_shape(shape) {
    // Volume 0 is a valid number, so an entry that was never set holds all ones instead of zero.
    for (Bytes& copy : cvdevinf) {
        copy = Headed("CVDEVINF", shape.firstEntry + size_t{shape.entrySize} * shape.entries);
        for (uint32_t i = 0; i < shape.entries; ++i)
            PutLE32(&copy, shape.firstEntry + size_t{shape.entrySize} * i, 0xFFFFFFFFu);
    }
}

void AouvolcnctSources::SetVolume(int copy, uint32_t i, uint32_t volume) {
    PutLE32(&cvdevinf[copy], m_shape.firstEntry + size_t{m_shape.entrySize} * i, volume);
}

void AouvolcnctSources::SetVolumeInBoth(uint32_t i, uint32_t volume) {
    SetVolume(0, i, volume);
    SetVolume(1, i, volume);
}

void AouvolcnctSources::SetMap(uint32_t i, uint32_t m) { PutLE32(&vfsppdir, m_shape.mapOffset + 16 * size_t{i}, m); }

void AouvolcnctSources::SetElement(uint32_t m, uint16_t number, uint32_t flags) {
    // Element 0 starts at 32 and element 1 at 64. Elements share vfsppdir with the map, so a large
    // m would overwrite map words before it runs off the end.
    const size_t at = 32 * (size_t{m} + 1);
    PutLE16(&vfsppdir, at + 4, number);
    PutLE32(&vfsppdir, at + 28, flags);
}

SmImageBuilder AouvolcnctSources::Sm00(const std::vector<uint32_t>& allorgt) const {
    SmImageBuilder b;
    b.AddRcftAllorgt(allorgt);
    b.AddImage(vfsppdir);
    return b;
}

SmImageBuilder AouvolcnctSources::Sm04(bool withSecondCopy) const {
    SmImageBuilder b;
    b.AddImage(cvdevinf[0]);
    if (withSecondCopy) b.AddImage(cvdevinf[1]);
    return b;
}

// Needs an actmmt of at least 4664 bytes, since the last entry has index 40. For k = 2, slot 4
// names entry 20 of device 3, whose localIdB 18 has the ratio 1200 to 5.
RactstSources DemoRactstSources(const RactstShape& shape) {
    RactstSources s(shape);
    for (uint16_t k = 0; k < 5; ++k) {
        const uint16_t device = static_cast<uint16_t>(1 + k);
        const uint16_t localIdB = static_cast<uint16_t>(16 + k);
        s.SetDevice(device, static_cast<uint16_t>(0x100 + k), localIdB, static_cast<uint16_t>(0x2000 + k));
        s.SetRatio(localIdB, 1000u + 100u * k, 3u + k);
        s.AddEntry(2 * k, {static_cast<uint16_t>(10 * k), static_cast<uint16_t>(80 + k), static_cast<uint8_t>(k),
                           static_cast<uint8_t>(0x10 + k), device, 0x01000000u * k + 0x1234});
    }
    return s;
}

// Needs at least 32 entries, or a setter throws. The two copies differ so that a result shows
// which one was read: for k = 7 they hold 21 and 22, the map names element 8, and its flags are
// the rarer 0x40000000.
AouvolcnctSources DemoAouvolcnctSources(const AouvolcnctShape& shape) {
    AouvolcnctSources s(shape);
    for (uint32_t k = 0; k < 32; ++k) {
        s.SetVolume(0, k, 3 * k);
        s.SetVolume(1, k, 3 * k + 1);
        s.SetMap(k, k + 1);
        s.SetElement(k + 1, static_cast<uint16_t>(0x100 + k), k % 8 == 7 ? 0x40000000u : 0x80000000u);
    }
    return s;
}

// Adds nothing when the model's layout row is not built or the SM number holds no source. Unlike
// Sm00 and Sm03 it adds neither rcft_allorgt nor the 64-byte head with copyInfo.
void AddDemoAssembledSources(SmImageBuilder* b, int dkcModel, unsigned smNumber) {
    const DkcModelInfo* model = FindDkcModel(dkcModel);
    if (model == nullptr) throw std::invalid_argument("no model " + std::to_string(dkcModel));
    const RactstLayout& r = kRactstLayouts[model->layout];
    const AouvolcnctLayout& a = kAouvolcnctLayouts[model->layout];
    if (r.built && (smNumber == 3 || smNumber == 5)) {
        RactstShape shape;
        shape.actmmt = r.sourceBytes[kRactst_rcft_actmmt];
        shape.cptrt = r.sourceBytes[kRactst_drct_cptrt];
        shape.mngpdvt = r.sourceBytes[kRactst_rcft_mngpdvt];
        shape.ldhkt = r.sourceBytes[kRactst_radc_ldhkt];
        shape.slotsPerCdev = r.slotsPerCdev;
        const RactstSources s = DemoRactstSources(shape);
        if (smNumber == 3) {
            b->AddTable("rcf_actmtt", s.actmmt);
        } else {
            for (const Bytes* copy : {&s.cptrt, &s.mngpdvt, &s.ldhkt}) b->AddImage(*copy);
        }
    }
    if (a.built && (smNumber == 0 || smNumber == 4)) {
        AouvolcnctShape shape;
        shape.entries = a.entries;
        shape.entrySize = a.entrySize;
        shape.firstEntry = a.firstEntry;
        shape.mapOffset = a.mapOffset;
        const AouvolcnctSources s = DemoAouvolcnctSources(shape);
        if (smNumber == 0) {
            b->AddImage(s.vfsppdir);
        } else {
            b->AddImage(s.cvdevinf[0]);
            b->AddImage(s.cvdevinf[1]);
        }
    }
}

// Each of the 65536 records holds all ones and then its own number; the other 24 bytes stay zero.
Bytes EmptyAouvolcnct() {
    Bytes table(65536 * 32, 0);
    for (uint32_t r = 0; r < 65536; ++r) {
        PutLE32(&table, 32 * size_t{r}, 0xFFFFFFFFu);
        PutLE32(&table, 32 * size_t{r} + 4, r);
    }
    return table;
}

// Replaces only the first word, so the record's number behind it is kept.
void SetAouvolcnctValue(Bytes* table, uint32_t record, uint32_t value) { PutLE32(table, 32 * size_t{record}, value); }

}  // namespace kelvotest
