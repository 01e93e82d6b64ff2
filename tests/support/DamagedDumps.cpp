/*
 * Builds an intact dump and variations of it with faulty or oddly ordered records.
 * CutAtARecordBoundary supplies the sound records, WholeDump closes them with the final report,
 * and DamagedDumps appends further records through Damaged, which also notes where those expected
 * to stand empty begin. Faults in single records come mostly from their override and truncation
 * fields, whereas WithUndecodableSmRecord alters finished bytes.
 */
#include "DamagedDumps.h"

namespace kelvotest {

ContainerBuilder WholeDump(uint32_t family, uint32_t model) {
    ContainerBuilder b = CutAtARecordBoundary(family, model);
    b.Add(FinalReport());
    return b;
}

ContainerBuilder CutAtARecordBoundary(uint32_t family, uint32_t model) {
    ContainerBuilder b(family, model);
    b.Add(DkcRecord(0x11, 0, 0, 1, Pattern(3000, 1), Compression::Zlib));
    b.Add(DkcRecord(0x11, 0, 0, 2, Pattern(3000, 2), Compression::Zlib));
    b.Add(DkcRecord(0x11, 0, 0, 2, Pattern(3000, 2), Compression::Zlib));
    b.Add(DkcRecord(0x11, 0, 0, 3, Pattern(1000, 3), Compression::Zlib, true));
    b.Add(DkcRecord(0x25, 1, 0x12, 1, Pattern(5000, 4), Compression::Lz4, true));
    b.Add(GumRecord(0x11, 1, 15, Pattern(700, 5)));
    b.Add(DkcRecord(0x91, 0, 0, 1, Pattern(256, 6)));
    return b;
}

Record FinalReport(uint32_t errorCode) {
    Record r = DkcRecord(0x7F, 0, 0, 1, Bytes());
    r.errorCode = errorCode;
    return r;
}

Record UnknownTypeRecord(uint32_t apId) {
    Record r = DkcRecord(0x11, 0, 0, 4, Pattern(800, 7));
    r.apId = apId;
    return r;
}

Record UndecodableRecord(uint32_t seq) {
    Record r = DkcRecord(0x17, 0, 0, seq, Pattern(500, 1), Compression::Stored);
    // Flag 0x4 announces zlib over plain letters. Pattern starts with one letter repeated, and of
    // A to W only H has the low four bits for deflate, yet 0x4848 is no multiple of 31, so no
    // valid zlib header can arise.
    r.overrideTransReserved = true;
    r.transReserved = 0x4;
    return r;
}

Record HeaderOnlyRecord(uint32_t seq) {
    Record r = DkcRecord(0x17, 0, 0, seq, Pattern(500, 1), Compression::Stored, true);
    // The header still announces 160 + 500 = 660 bytes, so this has to be the container's final
    // record; bytes added after it would stand where its payload belongs.
    r.truncateAfterHeader = true;
    r.keepPayloadBytes = 0;
    return r;
}

Bytes WithUndecodableSmRecord(const ContainerBuilder& container, uint32_t sm, uint32_t seq) {
    Bytes bytes = container.Build();
    const auto field = [&bytes](size_t at) {
        return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                     static_cast<uint32_t>(bytes[at + 3]) << 24);
    };
    // Starts behind the 64-byte file header. The data size leaves out the first 32 header bytes,
    // so a record with 716 stored bytes has size 876 and the next begins 908 bytes on. Without a
    // match the bytes come back unchanged.
    for (size_t at = 64; at + 192 <= bytes.size(); at += 32 + field(at + 40)) {
        if (field(at + 36) == kApIdDkc && field(at + 64) == 0x11 && field(at + 68) == sm && field(at + 80) == seq) {
            // A zlib header read as a big-endian number is a multiple of 31; inverting both bytes
            // leaves a remainder of 1: 78 01 becomes 87 FE, which is 34814 = 31 * 1123 + 1. A
            // later repeat of the record keeps its bytes.
            bytes[at + 192] ^= 0xFF;
            bytes[at + 193] ^= 0xFF;
            break;
        }
    }
    return bytes;
}

namespace {
Record Lcp(uint32_t seq, bool last = false) {
    return DkcRecord(0x17, 0, 0, seq, Pattern(100 + seq, seq), Compression::Stored, last);
}

// Adds the records to the whole dump of the model; empty: those that stand
// empty in the conversion's files.
DamagedDump Damaged(const char* name, const std::vector<Record>& records, const std::vector<bool>& empty = {},
                    uint32_t family = 2, uint32_t model = 5) {
    DamagedDump d{name, WholeDump(family, model), {}};
    for (size_t i = 0; i < records.size(); ++i) {
        // The size before the addition is the offset at which this record's header will start.
        // Records beyond the end of empty count as not empty.
        if (i < empty.size() && empty[i]) d.standingEmpty.push_back(d.container.Build().size());
        d.container.Add(records[i]);
    }
    return d;
}

Record Wchk1(uint32_t unit, uint32_t generation, uint32_t seq, bool last) {
    // The generation sits in the upper 16 bits: 5 gives 0x00050001.
    return DkcRecord(0x31, unit, (generation << 16) | 1, seq, Pattern(600 + seq, generation), Compression::Zlib, last);
}
}  // namespace

std::vector<DamagedDump> DamagedDumps() {
    Record illegal = Lcp(1, true);
    illegal.overrideDataSize = true;
    // Less than the 160 bytes that the rest of the header alone accounts for.
    illegal.dataSize = 100;
    Record cut = Lcp(2, true);
    cut.truncateAfterHeader = true;
    // 10 of 102 payload bytes remain, while the header announces 160 + 102 = 262.
    cut.keepPayloadBytes = 10;
    return {
        Damaged("whole", {}),
        Damaged("undecoded payload", {Lcp(1), UndecodableRecord(2), Lcp(3, true)}, {false, true}),
        Damaged("undecoded payload held back", {Lcp(1), UndecodableRecord(3), Lcp(2), Lcp(4, true)}, {false, true}),
        // A repeat is left out whether it can be decoded or not.
        Damaged("undecoded repeat", {Lcp(1), Lcp(2), UndecodableRecord(2), Lcp(3, true)}),
        // The stream starts over: the record that stood empty is gone with the rest.
        Damaged("undecoded, then restarted", {Lcp(1), UndecodableRecord(2), Lcp(1), Lcp(2), Lcp(3, true)}),
        Damaged("gap", {Lcp(1), Lcp(4, true)}),
        Damaged("held back twice, gap filled", {Lcp(1), Lcp(4), Lcp(4), Lcp(2), Lcp(3), Lcp(5, true)}),
        Damaged("no last record", {Lcp(1)}),
        Damaged("a record after the last", {Lcp(1), Lcp(2, true), Lcp(3)}),
        Damaged("cut inside a payload", {Lcp(1), cut}),
        Damaged("cut after a record header", {Lcp(1), Lcp(2), HeaderOnlyRecord(3)}),
        Damaged("illegal data header", {Lcp(1), illegal}),
        {"cut at a record boundary", CutAtARecordBoundary(), {}},
        Damaged("final report with an error code", {FinalReport(5)}),
        Damaged("record of unknown type", {UnknownTypeRecord()}),
        // TERN5: generations 05 (whole) and 06 (without its last record) of
        // one WCHK1 dump become .dm1 and .dmp; three generations keep their names.
        Damaged("WCHK1 generations",
                {Wchk1(1, 5, 1, false), Wchk1(1, 6, 1, false), Wchk1(1, 5, 2, true), Wchk1(2, 7, 1, true)}, {}, 3, 0),
        Damaged("WCHK1 three generations", {Wchk1(1, 1, 1, true), Wchk1(1, 2, 1, true), Wchk1(1, 3, 1, true)}, {}, 3,
                0),
        Damaged("WCHK1 generation sent twice", {Wchk1(1, 5, 1, true), Wchk1(1, 5, 1, true)}, {}, 3, 0),
    };
}

}  // namespace kelvotest
