// Sequence handling of the dump writers, seen through whole conversions.
#include <gtest/gtest.h>

#include "ContainerBuilder.h"
#include "ConversionRun.h"

using namespace kelvotest;

namespace {
// Picks the writer's lines out of the whole conversion log. "Pending" also catches PendingWrite
// and PendingSkipWrite, and "Rewind" catches both the sequence decision and the file operation
// that follows it.
const std::vector<std::string> kWriterLines = {"DataWrite", "DataSkip", "Pending", "Destroy", "Rewind", "Close dkc200"};

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Length and contents both depend on the number, so a record can be recognised in the log and in
// the file: number 1 gives 101 bytes, logged as 0x65. The sum wraps at 32 bits, so 0xFFFFFFFE
// gives 98 bytes and not a huge one.
Bytes P(uint32_t seq) { return Pattern(100 + seq, seq); }

// The records differ only in sequence number and data, so they all go to dkcsm00.dmp and meet in
// one writer.
ContainerBuilder SmStream(std::initializer_list<uint32_t> seqs, uint32_t family = 1, uint32_t model = 5) {
    ContainerBuilder b(family, model);
    for (uint32_t s : seqs) b.Add(DkcRecord(0x11, 0, 0, s, P(s)));
    return b;
}
}  // namespace

// 1 and 2 are written, 4 waits for 3 and follows it at once. The second 2 lies above the base 1
// but is already written, so it is skipped. After 5, the second 1 is not above the base and
// restarts the file.
TEST(DumpWriterSequence, RepeatedEarlyAndRestartedRecords) {
    ConversionRun run(SmStream({1, 2, 4, 3, 2, 5, 1}), 0x2);
    ASSERT_EQ(run.result, 0);
    const std::string n = "dkc200/dump/dkcsm00.dmp";
    const std::vector<std::string> expected = {
        "DataWrite: " + n + ", SeqNum=0x00000001, WriteLen=0x00000065",
        "DataWrite: " + n + ", SeqNum=0x00000002, WriteLen=0x00000066",
        "Pending  : " + n + ", SeqNum=0x00000004",
        "DataWrite: " + n + ", SeqNum=0x00000003, WriteLen=0x00000067",
        "PendingWrite: " + n + ", SeqNum=0x00000004",
        "DataSkip : " + n + ", SeqNum=0x00000002",
        "DataWrite: " + n + ", SeqNum=0x00000005, WriteLen=0x00000069",
        "Rewind   : " + n + ", SeqNum=0x00000001",
        "Rewind " + n,
        "DataWrite: " + n + ", SeqNum=0x00000001, WriteLen=0x00000065",
        "Close " + n,
    };
    EXPECT_EQ(run.LogMatching(kWriterLines), expected);
    // The restart empties the file, so nothing of records 2 to 5 is left.
    EXPECT_EQ(run.ReadDump("dkcsm00.dmp"), P(1));
}

// A held record is written as PendingWrite once its gap is filled, or as PendingSkipWrite if the
// stream ends with the gap still open. Release goes by number and not by arrival: with 1, 5, 3 the
// 3 is written before the 5. With 1, 3, 3, 2 one 3 is written after 2 and its twin is then
// destroyed, so the data appears once.
TEST(DumpWriterSequence, HeldBackRecordsReachTheFileInOrder) {
    struct Case {
        const char* name;
        std::initializer_list<uint32_t> seqs;
        Bytes content;
        const char* lastWriterLine;
    } cases[] = {
        {"gap filled later",
         {1, 3, 2},
         Concat({P(1), P(2), P(3)}),
         "PendingWrite: dkc200/dump/dkcsm00.dmp, SeqNum=0x00000003"},
        {"gap never filled",
         {1, 3},
         Concat({P(1), P(3)}),
         "PendingSkipWrite: dkc200/dump/dkcsm00.dmp, SeqNum=0x00000003"},
        {"two gaps",
         {1, 5, 3},
         Concat({P(1), P(3), P(5)}),
         "PendingSkipWrite: dkc200/dump/dkcsm00.dmp, SeqNum=0x00000005"},
        {"duplicate pending",
         {1, 3, 3, 2},
         Concat({P(1), P(2), P(3)}),
         "Destroy  : dkc200/dump/dkcsm00.dmp, SeqNum=0x00000003"},
    };
    for (const Case& c : cases) {
        ConversionRun run(SmStream(c.seqs), 0x2);
        ASSERT_EQ(run.result, 0) << c.name;
        EXPECT_EQ(run.ReadDump("dkcsm00.dmp"), c.content) << c.name;
        // Leaves out the direct writes and the close, so the last line tells what became of the
        // last held record.
        const auto lines = run.LogMatching({"PendingWrite", "PendingSkipWrite", "Destroy"});
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.back(), c.lastWriterLine) << c.name;
    }
}

TEST(DumpWriterSequence, RestartBelowBaseWithPendingDestroysThemFirst) {
    // 5 is first (base 5), 7 waits, then 5 again: the queue is drained (7 is
    // not next, but 5 <= base with pending entries -> destroy) before rewinding.
    ConversionRun run(SmStream({5, 7, 5, 6}), 0x2);
    ASSERT_EQ(run.result, 0);
    const std::string n = "dkc200/dump/dkcsm00.dmp";
    const std::vector<std::string> expected = {
        "DataWrite: " + n + ", SeqNum=0x00000005, WriteLen=0x00000069",
        "Pending  : " + n + ", SeqNum=0x00000007",
        "Destroy  : " + n + ", SeqNum=0x00000007",
        "Rewind   : " + n + ", SeqNum=0x00000005",
        "Rewind " + n,
        "DataWrite: " + n + ", SeqNum=0x00000005, WriteLen=0x00000069",
        "DataWrite: " + n + ", SeqNum=0x00000006, WriteLen=0x0000006A",
        "Close " + n,
    };
    EXPECT_EQ(run.LogMatching(kWriterLines), expected);
    // The destroyed 7 must not come back: had it survived the rewind, it would have been written
    // behind 6 when the stream ended.
    EXPECT_EQ(run.ReadDump("dkcsm00.dmp"), Concat({P(5), P(6)}));
}

TEST(DumpWriterSequence, SequenceNumberExtremes) {
    // 0xFFFFFFFF is never followed in turn: next is computed without wrapping,
    // so 0 afterwards is a restart below the base, not a continuation.
    ConversionRun run(SmStream({0xFFFFFFFE, 0xFFFFFFFF, 0}), 0x2);
    ASSERT_EQ(run.result, 0);
    EXPECT_TRUE(run.LogHas("Rewind   : dkc200/dump/dkcsm00.dmp, SeqNum=0x00000000"));
    // Only the 100 bytes of record 0 remain. Had 0 been taken as the continuation, the file would
    // hold 98 + 99 + 100 = 297 bytes.
    EXPECT_EQ(run.ReadDump("dkcsm00.dmp"), P(0));
}

// The true argument marks a record as the last of its file, which closes that file at once. Record
// 7 then finds no open file and creates dkcsm00.dmp anew. It starts a sequence of its own, so it
// is written without waiting for 3, and the end of the conversion closes it without a last mark.
TEST(DumpWriterSequence, LastRecordClosesAndALaterRecordStartsTheFileAgain) {
    ContainerBuilder b(1, 5);
    b.Add(DkcRecord(0x11, 0, 0, 1, P(1)));
    b.Add(DkcRecord(0x11, 0, 0, 2, P(2), Compression::Stored, true));
    b.Add(DkcRecord(0x11, 1, 0, 1, P(9), Compression::Stored, true));
    b.Add(DkcRecord(0x11, 0, 0, 7, P(7)));
    ConversionRun run(b, 0x2);
    ASSERT_EQ(run.result, 0);
    const auto lines = run.LogMatching({"Create", "Close dkc200"});
    const std::vector<std::string> expected = {"Create dkc200/dump/dkcsm00.dmp", "Close dkc200/dump/dkcsm00.dmp",
                                               "Create dkc200/dump/dkcsm01.dmp", "Close dkc200/dump/dkcsm01.dmp",
                                               "Create dkc200/dump/dkcsm00.dmp", "Close dkc200/dump/dkcsm00.dmp"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(run.ReadDump("dkcsm00.dmp"), P(7));
    EXPECT_EQ(run.ReadDump("dkcsm01.dmp"), P(9));
}

TEST(DumpWriterSequence, HeaderOnlyRecordsAdvanceWithoutWriting) {
    ContainerBuilder b(1, 5);
    b.Add(DkcRecord(0x11, 0, 0, 1, P(1)));
    b.Add(DkcRecord(0x11, 0, 0, 2, Bytes()));  // DataSize 160
    b.Add(DkcRecord(0x11, 0, 0, 3, P(3)));
    b.Add(GumRecord(0x11, 1, 1, Bytes()));  // 16-byte payload: DataSize 176
    b.Add(GumRecord(0x11, 2, 15, Bytes{1, 2, 3}));
    ConversionRun run(b, 0x3);
    ASSERT_EQ(run.result, 0);
    EXPECT_TRUE(run.LogHas("DataWrite(Skip): dkc200/dump/dkcsm00.dmp, SeqNum=0x00000002"));
    EXPECT_TRUE(run.LogHas("DataWrite(Skip): dkc200/dump/gumdump1.tar, SeqNum=0x00000001"));
    // Record 2 adds no bytes, so the file has 101 + 103 = 204.
    EXPECT_EQ(run.ReadDump("dkcsm00.dmp"), Concat({P(1), P(3)}));
    // The GUM file leaves out the 16-byte gum_mapp_inft of every payload.
    EXPECT_EQ(run.ReadDump("gumdump1.tar"), (Bytes{1, 2, 3}));
    EXPECT_TRUE(run.LogHas("Close dkc200/dump/gumdump1.tar"));
}

// The amount of result data logged depends on the family: 128 bytes (256 digits) for families 1
// and 2, and 192 bytes (384 digits) for 3 and 4. The 300-byte payload is longer than both, so the
// cut is seen in every case.
TEST(DumpWriterResults, ResultRecordsAreLoggedPerModel) {
    struct Case {
        uint32_t family, model;
        size_t hexDigits;
    } cases[] = {{1, 5, 256}, {2, 0, 256}, {3, 0, 384}, {4, 5, 384}};
    for (const Case& c : cases) {
        ContainerBuilder b(c.family, c.model);
        b.Add(DkcRecord(0x91, 0, 0, 1, Bytes(300, 0xAB)));
        Record final = DkcRecord(0x7F, 0, 0, 1, Bytes());
        // The final report takes its code from this field of the record, as its payload is empty.
        final.errorCode = 0x1234;
        b.Add(final);
        Record gumResult = GumRecord(0x83, 1, 0, Bytes());
        // The code is a little-endian 32-bit value at offset 4, so this byte is logged as
        // 0x00000077 while the raw data shows 77000000 in that place.
        gumResult.payload[4] = 0x77;  // error code of gum_mapp_inft
        b.Add(gumResult);
        b.Add(DkcRecord(0x95, 0, 0, 2, Bytes{0x01}));  // a second result goes to the same writer
        ConversionRun run(b, 0);
        ASSERT_EQ(run.result, 0);
        const auto results = run.LogMatching({"Result   : "});
        // Stops here on a wrong count, since the checks below index four entries.
        ASSERT_EQ(results.size(), 4u);
        std::string hex;
        for (size_t i = 0; i < c.hexDigits / 2; ++i) hex += "AB";
        EXPECT_EQ(results[0], "Result   : Data=" + hex);
        EXPECT_EQ(results[1], "Result   : Final Report.(ErrorCode=0x00001234)");
        EXPECT_EQ(results[2], "Result   : ErrorCode=0x00000077, Data=00000000770000000000000000000000");
        // A short result payload shows zeros, not bytes of an earlier record.
        EXPECT_EQ(results[3], "Result   : Data=01" + std::string(c.hexDigits - 2, '0'));
        // Result records go to the log alone and leave no dump file behind.
        EXPECT_TRUE(run.DumpFiles().empty());
    }
}
