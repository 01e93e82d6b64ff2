// Sequence handling of the dump writers, seen through whole conversions.
#include <gtest/gtest.h>

#include "ContainerBuilder.h"
#include "ConversionRun.h"

using namespace kelvotest;

namespace {
const std::vector<std::string> kWriterLines = {"DataWrite", "DataSkip", "Pending", "Destroy", "Rewind", "Close dkc200"};

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes P(uint32_t seq) { return Pattern(100 + seq, seq); }

ContainerBuilder SmStream(std::initializer_list<uint32_t> seqs, uint32_t family = 1, uint32_t model = 5) {
    ContainerBuilder b(family, model);
    for (uint32_t s : seqs) b.Add(DkcRecord(0x11, 0, 0, s, P(s)));
    return b;
}
}  // namespace

// The writer's lines for one SM dump (its name written @) and what its file
// holds at the end, for streams that arrive early, twice, or start again.
TEST(DumpWriterSequence, HeldBackRepeatedAndRestartedRecords) {
    struct Case {
        const char* name;
        std::initializer_list<uint32_t> seqs;
        Bytes content;
        std::vector<std::string> lines;
    } cases[] = {
        {"repeated, early and restarted",
         {1, 2, 4, 3, 2, 5, 1},
         P(1),
         {"DataWrite: @, SeqNum=0x00000001, WriteLen=0x00000065",
          "DataWrite: @, SeqNum=0x00000002, WriteLen=0x00000066", "Pending  : @, SeqNum=0x00000004",
          "DataWrite: @, SeqNum=0x00000003, WriteLen=0x00000067", "PendingWrite: @, SeqNum=0x00000004",
          "DataSkip : @, SeqNum=0x00000002", "DataWrite: @, SeqNum=0x00000005, WriteLen=0x00000069",
          "Rewind   : @, SeqNum=0x00000001", "Rewind @", "DataWrite: @, SeqNum=0x00000001, WriteLen=0x00000065",
          "Close @"}},
        {"gap filled later",
         {1, 3, 2},
         Concat({P(1), P(2), P(3)}),
         {"DataWrite: @, SeqNum=0x00000001, WriteLen=0x00000065", "Pending  : @, SeqNum=0x00000003",
          "DataWrite: @, SeqNum=0x00000002, WriteLen=0x00000066", "PendingWrite: @, SeqNum=0x00000003", "Close @"}},
        {"gap never filled",
         {1, 3},
         Concat({P(1), P(3)}),
         {"DataWrite: @, SeqNum=0x00000001, WriteLen=0x00000065", "Pending  : @, SeqNum=0x00000003",
          "PendingSkipWrite: @, SeqNum=0x00000003", "Close @"}},
        {"two gaps",
         {1, 5, 3},
         Concat({P(1), P(3), P(5)}),
         {"DataWrite: @, SeqNum=0x00000001, WriteLen=0x00000065", "Pending  : @, SeqNum=0x00000005",
          "Pending  : @, SeqNum=0x00000003", "PendingSkipWrite: @, SeqNum=0x00000003",
          "PendingSkipWrite: @, SeqNum=0x00000005", "Close @"}},
        {"duplicate held back",
         {1, 3, 3, 2},
         Concat({P(1), P(2), P(3)}),
         {"DataWrite: @, SeqNum=0x00000001, WriteLen=0x00000065", "Pending  : @, SeqNum=0x00000003",
          "Pending  : @, SeqNum=0x00000003", "DataWrite: @, SeqNum=0x00000002, WriteLen=0x00000066",
          "PendingWrite: @, SeqNum=0x00000003", "Destroy  : @, SeqNum=0x00000003", "Close @"}},
        // 5 is first (the base), 7 waits, then 5 again: the held-back records
        // are destroyed first (7 is not next, but 5 is at the base), then the
        // file is rewound.
        {"restart at the base with records held back",
         {5, 7, 5, 6},
         Concat({P(5), P(6)}),
         {"DataWrite: @, SeqNum=0x00000005, WriteLen=0x00000069", "Pending  : @, SeqNum=0x00000007",
          "Destroy  : @, SeqNum=0x00000007", "Rewind   : @, SeqNum=0x00000005", "Rewind @",
          "DataWrite: @, SeqNum=0x00000005, WriteLen=0x00000069",
          "DataWrite: @, SeqNum=0x00000006, WriteLen=0x0000006A", "Close @"}},
    };
    const std::string file = "dkc200/dump/dkcsm00.dmp";
    for (const Case& c : cases) {
        ConversionRun run(SmStream(c.seqs), 0x2);
        ASSERT_EQ(run.result, 0) << c.name;
        EXPECT_EQ(run.ReadDump("dkcsm00.dmp"), c.content) << c.name;
        std::vector<std::string> lines = run.LogMatching(kWriterLines);
        for (std::string& line : lines)
            for (size_t at = line.find(file); at != std::string::npos; at = line.find(file))
                line.replace(at, file.size(), "@");
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

TEST(DumpWriterSequence, SequenceNumberExtremes) {
    // 0xFFFFFFFF is never followed in turn: next is computed without wrapping,
    // so 0 afterwards is a restart below the base, not a continuation.
    ConversionRun run(SmStream({0xFFFFFFFE, 0xFFFFFFFF, 0}), 0x2);
    ASSERT_EQ(run.result, 0);
    EXPECT_TRUE(run.LogHas("Rewind   : dkc200/dump/dkcsm00.dmp, SeqNum=0x00000000"));
    EXPECT_EQ(run.ReadDump("dkcsm00.dmp"), P(0));
}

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
    EXPECT_EQ(run.ReadDump("dkcsm00.dmp"), Concat({P(1), P(3)}));
    // The GUM file leaves out the 16-byte gum_mapp_inft of every payload.
    EXPECT_EQ(run.ReadDump("gumdump1.tar"), (Bytes{1, 2, 3}));
    EXPECT_TRUE(run.LogHas("Close dkc200/dump/gumdump1.tar"));
}

TEST(DumpWriterResults, ResultRecordsAreLoggedPerModel) {
    struct Case {
        uint32_t family, model;
        size_t hexDigits;
    } cases[] = {{1, 5, 256}, {2, 0, 256}, {3, 0, 384}, {4, 5, 384}};
    for (const Case& c : cases) {
        ContainerBuilder b(c.family, c.model);
        b.Add(DkcRecord(0x91, 0, 0, 1, Bytes(300, 0xAB)));
        Record final = DkcRecord(0x7F, 0, 0, 1, Bytes());
        final.errorCode = 0x1234;
        b.Add(final);
        Record gumResult = GumRecord(0x83, 1, 0, Bytes());
        gumResult.payload[4] = 0x77;  // error code of gum_mapp_inft
        b.Add(gumResult);
        b.Add(DkcRecord(0x95, 0, 0, 2, Bytes{0x01}));  // a second result goes to the same writer
        ConversionRun run(b, 0);
        ASSERT_EQ(run.result, 0);
        const auto results = run.LogMatching({"Result   : "});
        ASSERT_EQ(results.size(), 4u);
        std::string hex;
        for (size_t i = 0; i < c.hexDigits / 2; ++i) hex += "AB";
        EXPECT_EQ(results[0], "Result   : Data=" + hex);
        EXPECT_EQ(results[1], "Result   : Final Report.(ErrorCode=0x00001234)");
        EXPECT_EQ(results[2], "Result   : ErrorCode=0x00000077, Data=00000000770000000000000000000000");
        // A short result payload shows zeros, not bytes of an earlier record.
        EXPECT_EQ(results[3], "Result   : Data=01" + std::string(c.hexDigits - 2, '0'));
        EXPECT_TRUE(run.DumpFiles().empty());
    }
}
