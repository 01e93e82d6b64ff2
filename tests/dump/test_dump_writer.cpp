// Sequence handling of the dump writers, seen through whole conversions.
#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ContainerBuilder.h"
#include "ConversionRun.h"
#include "DigestPieces.h"
#include "common/ConversionReport.h"
#include "common/Sha256.h"

using namespace kelvotest;

namespace {
const std::vector<std::string> kWriterLines = {"DataWrite", "DataSkip", "Pending",     "Destroy",
                                               "Rewind",    "Restore",  "Close dkc200"};

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Length and contents both depend on the number, so a record can be recognised in the log and in
// the file: number 1 gives 101 bytes, logged as 0x65. The sum wraps at 32 bits, so 0xFFFFFFFE
// gives 98 bytes and not a huge one.
Bytes P(uint32_t seq) { return Pattern(100 + seq, seq); }

ContainerBuilder SmStream(std::initializer_list<uint32_t> seqs, uint32_t family = 1, uint32_t model = 5) {
    ContainerBuilder b(family, model);
    for (uint32_t s : seqs) b.Add(DkcRecord(0x11, 0, 0, s, P(s)));
    return b;
}

// One record of a stream: its number, its collection (0 the first, 1 a
// later one with other data) and whether it is the stream's last.
struct Arrival {
    uint32_t seq;
    uint32_t collection = 0;
    bool last = false;
    bool undecodable = false;  // says zlib, holds plain bytes
};
constexpr bool L = true;
Bytes Data(const Arrival& a) { return a.collection == 0 ? P(a.seq) : Pattern(100 + a.seq, 1000 + a.seq); }

// What the record of the conversion says the file lacks, in a few words.
std::string Lacks(const ConversionRun& run, const std::string& name) {
    for (const OutputFileState& f : run.outcome.files) {
        if (f.name != name) continue;
        std::string text;
        for (const DumpFileFigures::Gap& g : f.dump.gaps)
            text += "missing " + std::to_string(g.from) + "-" + std::to_string(g.to) + "; ";
        if (!f.dump.complete) text += "no last; ";
        if (f.dump.mixed) text += "mixed; ";
        return text;
    }
    return "not in the record";
}

// The digest the record of the conversion keeps for the file (unknown when it is not there).
FileDigest DigestOf(const ConversionRun& run, const std::string& name) {
    for (const OutputFileState& f : run.outcome.files)
        if (f.name == name) return f.digest;
    return FileDigest();
}

// Whether a known digest is that of the bytes, piece by piece.
bool DigestIsOf(const FileDigest& digest, const Bytes& bytes) {
    const FileDigest expected = PieceDigests(bytes);
    return digest.known && digest.bytes == expected.bytes && digest.pieces == expected.pieces;
}

std::vector<std::string> WriterLines(const ConversionRun& run) {
    const std::string file = "dkc200/dump/dkcsm00.dmp";
    std::vector<std::string> lines = run.LogMatching(kWriterLines);
    for (std::string& line : lines)
        for (size_t at = line.find(file); at != std::string::npos; at = line.find(file))
            line.replace(at, file.size(), "@");
    return lines;
}
}  // namespace

// The writer's lines for one SM dump (its name written @) and what its file
// holds at the end, for streams that arrive in order, early, twice, or start
// again: every record that came is in the file once, in order.
TEST(DumpWriterSequence, HeldBackRepeatedAndRestartedRecords) {
    struct Case {
        const char* name;
        std::vector<Arrival> arrivals;
        std::vector<Arrival> content;
        std::vector<std::string> lines;  // empty: not compared
        std::string lacks;
    } cases[] = {
        // The file has 1 to 5 when the last 1 comes; no new pass follows it.
        {"repeated, early and restarted",
         {{1}, {2}, {4}, {3}, {2}, {5}, {1}},
         {{1}, {2}, {3}, {4}, {5}},
         {"DataWrite: @, SeqNum=0x00000001, WriteLen=0x00000065",
          "DataWrite: @, SeqNum=0x00000002, WriteLen=0x00000066", "Pending  : @, SeqNum=0x00000004",
          "DataWrite: @, SeqNum=0x00000003, WriteLen=0x00000067", "PendingWrite: @, SeqNum=0x00000004",
          "DataSkip : @, SeqNum=0x00000002", "DataWrite: @, SeqNum=0x00000005, WriteLen=0x00000069",
          "Rewind   : @, SeqNum=0x00000001", "Rewind @", "DataWrite: @, SeqNum=0x00000001, WriteLen=0x00000065",
          "Restore  : @, SeqNum=0x00000001", "Close @"},
         "no last; "},
        {"gap filled later",
         {{1}, {3}, {2}},
         {{1}, {2}, {3}},
         {"DataWrite: @, SeqNum=0x00000001, WriteLen=0x00000065", "Pending  : @, SeqNum=0x00000003",
          "DataWrite: @, SeqNum=0x00000002, WriteLen=0x00000066", "PendingWrite: @, SeqNum=0x00000003", "Close @"},
         "no last; "},
        {"gap never filled",
         {{1}, {3}},
         {{1}, {3}},
         {"DataWrite: @, SeqNum=0x00000001, WriteLen=0x00000065", "Pending  : @, SeqNum=0x00000003",
          "PendingSkipWrite: @, SeqNum=0x00000003", "Close @"},
         "missing 2-2; no last; "},
        {"two gaps",
         {{1}, {5}, {3}},
         {{1}, {3}, {5}},
         {"DataWrite: @, SeqNum=0x00000001, WriteLen=0x00000065", "Pending  : @, SeqNum=0x00000005",
          "Pending  : @, SeqNum=0x00000003", "PendingSkipWrite: @, SeqNum=0x00000003",
          "PendingSkipWrite: @, SeqNum=0x00000005", "Close @"},
         "missing 2-2; missing 4-4; no last; "},
        {"duplicate held back",
         {{1}, {3}, {3}, {2}},
         {{1}, {2}, {3}},
         {"DataWrite: @, SeqNum=0x00000001, WriteLen=0x00000065", "Pending  : @, SeqNum=0x00000003",
          "Pending  : @, SeqNum=0x00000003", "DataWrite: @, SeqNum=0x00000002, WriteLen=0x00000066",
          "PendingWrite: @, SeqNum=0x00000003", "Destroy  : @, SeqNum=0x00000003", "Close @"},
         "no last; "},
        // A start again with a record held back, then the whole new pass:
        // the lines of a rewind, and the new pass in the file.
        {"restart with records held back, new pass whole",
         {{1}, {3}, {1, 1}, {2, 1}, {3, 1, L}},
         {{1, 1}, {2, 1}, {3, 1}},
         {"DataWrite: @, SeqNum=0x00000001, WriteLen=0x00000065", "Pending  : @, SeqNum=0x00000003",
          "Destroy  : @, SeqNum=0x00000003", "Rewind   : @, SeqNum=0x00000001", "Rewind @",
          "DataWrite: @, SeqNum=0x00000001, WriteLen=0x00000065",
          "DataWrite: @, SeqNum=0x00000002, WriteLen=0x00000066",
          "DataWrite: @, SeqNum=0x00000003, WriteLen=0x00000067", "Close @"},
         ""},
        // The queue first: 3 is written before the start again is seen.
        {"restart once the queue is written, new pass whole",
         {{1}, {3}, {2}, {1}, {2}, {3, 0, L}},
         {{1}, {2}, {3}},
         {"DataWrite: @, SeqNum=0x00000001, WriteLen=0x00000065", "Pending  : @, SeqNum=0x00000003",
          "DataWrite: @, SeqNum=0x00000002, WriteLen=0x00000066", "PendingWrite: @, SeqNum=0x00000003",
          "Rewind   : @, SeqNum=0x00000001", "Rewind @", "DataWrite: @, SeqNum=0x00000001, WriteLen=0x00000065",
          "DataWrite: @, SeqNum=0x00000002, WriteLen=0x00000066",
          "DataWrite: @, SeqNum=0x00000003, WriteLen=0x00000067", "Close @"},
         ""},
        // The last record early: it waits, and closes the file when its gap fills.
        {"last record before the one ahead of it",
         {{1}, {3, 0, L}, {2}},
         {{1}, {2}, {3}},
         {"DataWrite: @, SeqNum=0x00000001, WriteLen=0x00000065", "Pending  : @, SeqNum=0x00000003",
          "DataWrite: @, SeqNum=0x00000002, WriteLen=0x00000066", "PendingWrite: @, SeqNum=0x00000003", "Close @"},
         ""},
        {"reverse order",
         {{4, 0, L}, {3}, {2}, {1}},
         {{1}, {2}, {3}, {4}},
         {"Pending  : @, SeqNum=0x00000004", "Pending  : @, SeqNum=0x00000003", "Pending  : @, SeqNum=0x00000002",
          "DataWrite: @, SeqNum=0x00000001, WriteLen=0x00000065", "PendingWrite: @, SeqNum=0x00000002",
          "PendingWrite: @, SeqNum=0x00000003", "PendingWrite: @, SeqNum=0x00000004", "Close @"},
         ""},
        {"stray copy of the first record after the stream is complete",
         {{1}, {2}, {3, 0, L}, {1}},
         {{1}, {2}, {3}},
         {},
         ""},
        {"copy of the first record in the middle",
         {{1}, {2}, {1}, {3}, {4, 0, L}},
         {{1}, {2}, {3}, {4}},
         {"DataWrite: @, SeqNum=0x00000001, WriteLen=0x00000065",
          "DataWrite: @, SeqNum=0x00000002, WriteLen=0x00000066", "Rewind   : @, SeqNum=0x00000001", "Rewind @",
          "DataWrite: @, SeqNum=0x00000001, WriteLen=0x00000065", "Pending  : @, SeqNum=0x00000003",
          "Pending  : @, SeqNum=0x00000004", "Restore  : @, SeqNum=0x00000001", "Close @"},
         ""},
        {"first record missing",
         {{2}, {3, 0, L}},
         {{2}, {3}},
         {"Pending  : @, SeqNum=0x00000002", "Pending  : @, SeqNum=0x00000003",
          "PendingSkipWrite: @, SeqNum=0x00000002", "PendingWrite: @, SeqNum=0x00000003", "Close @"},
         "missing 1-1; "},
        // Without its first record a repeat of the second is no start again.
        {"first record missing, the second repeated", {{2}, {3}, {2}, {4, 0, L}}, {{2}, {3}, {4}}, {}, "missing 1-1; "},
        {"whole re-send after the stream is complete",
         {{1}, {2, 0, L}, {1}, {2, 0, L}},
         {{1}, {2}},
         {"DataWrite: @, SeqNum=0x00000001, WriteLen=0x00000065",
          "DataWrite: @, SeqNum=0x00000002, WriteLen=0x00000066", "Close @",
          "DataWrite: @, SeqNum=0x00000001, WriteLen=0x00000065",
          "DataWrite: @, SeqNum=0x00000002, WriteLen=0x00000066", "Close @"},
         ""},
        {"whole collection of other data after the stream is complete",
         {{1}, {2, 0, L}, {1, 1}, {3, 1, L}, {2, 1}},
         {{1, 1}, {2, 1}, {3, 1}},
         {},
         ""},
        // Repeats after the end start nothing: the new collection begins at its record 1.
        {"repeats after the end, then a whole collection of other data",
         {{1}, {2, 0, L}, {2, 0, L}, {1, 1}, {2, 1, L}},
         {{1, 1}, {2, 1}},
         {},
         ""},
        // A place whose payload could not be decoded waits for an intact copy.
        {"undecodable copy, then an intact one",
         {{1}, {2, 0, false, true}, {3, 0, L}, {2}},
         {{1}, {2}, {3}},
         {"DataWrite: @, SeqNum=0x00000001, WriteLen=0x00000065", "Pending  : @, SeqNum=0x00000002",
          "Pending  : @, SeqNum=0x00000003", "DataWrite: @, SeqNum=0x00000002, WriteLen=0x00000066",
          "Destroy  : @, SeqNum=0x00000002", "PendingWrite: @, SeqNum=0x00000003", "Close @"},
         ""},
        // Not whole: the earlier whole pass stays.
        {"part of a collection of other data after the stream is complete",
         {{1}, {2, 0, L}, {1, 1}, {2, 1}},
         {{1}, {2}},
         {},
         ""},
        // Neither pass whole: nothing that came is dropped, and the file says it mixes them.
        {"part of a collection of other data in the middle",
         {{1}, {2}, {1, 1}, {3, 1}},
         {{1}, {2}, {3, 1}},
         {},
         "no last; mixed; "},
    };
    for (const Case& c : cases) {
        ContainerBuilder b(1, 5);
        for (const Arrival& a : c.arrivals) {
            Record r = DkcRecord(0x11, 0, 0, a.seq, Data(a), Compression::Stored, a.last);
            r.overrideTransReserved = a.undecodable;
            r.transReserved = a.undecodable ? 0x4 : 0;
            b.Add(r);
        }
        ConversionRun run(b, 0x2, ConversionRun::WithOutputDigests{});
        ASSERT_EQ(run.result, 0) << c.name;
        Bytes content;
        for (const Arrival& a : c.content) {
            const Bytes d = Data(a);
            content.insert(content.end(), d.begin(), d.end());
        }
        EXPECT_EQ(run.ReadDump("dkcsm00.dmp"), content) << c.name;
        if (!c.lines.empty()) {
            EXPECT_EQ(WriterLines(run), c.lines) << c.name;
        }
        EXPECT_EQ(Lacks(run, "dkc200/dump/dkcsm00.dmp"), c.lacks) << c.name;
        // A digest, where there is one, is of the file's bytes.
        const FileDigest digest = DigestOf(run, "dkc200/dump/dkcsm00.dmp");
        if (digest.known) {
            EXPECT_TRUE(DigestIsOf(digest, content)) << c.name;
        }
        // Nothing of a pass given up, and no scratch space, is left behind.
        EXPECT_EQ(run.DumpFiles(), std::vector<std::string>{"dkcsm00.dmp"}) << c.name;
    }
}

TEST(DumpWriterSequence, SequenceNumberExtremes) {
    // 0xFFFFFFFF is never followed in turn: next is computed without wrapping.
    // Numbers begin at 1: those far above it wait for the gap before them,
    // and 0 goes before them all.
    ConversionRun run(SmStream({0xFFFFFFFE, 0xFFFFFFFF, 0}), 0x2);
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(run.ReadDump("dkcsm00.dmp"), Concat({P(0), P(0xFFFFFFFE), P(0xFFFFFFFF)}));
}

TEST(DumpWriterSequence, LastRecordClosesAndALaterRecordIsARepeat) {
    ContainerBuilder b(1, 5);
    b.Add(DkcRecord(0x11, 0, 0, 1, P(1)));
    b.Add(DkcRecord(0x11, 0, 0, 2, P(2), Compression::Stored, true));
    b.Add(DkcRecord(0x11, 1, 0, 1, P(9), Compression::Stored, true));
    b.Add(DkcRecord(0x11, 0, 0, 7, P(7)));
    ConversionRun run(b, 0x2);
    ASSERT_EQ(run.result, 0);
    const auto lines = run.LogMatching({"Create", "Close dkc200", "DataSkip", "Restore", "!!! Warning"});
    // The file is complete: 7 starts no new pass (only a first record does), and the file stays.
    const std::vector<std::string> expected = {"Create dkc200/dump/dkcsm00.dmp", "Close dkc200/dump/dkcsm00.dmp",
                                               "Create dkc200/dump/dkcsm01.dmp", "Close dkc200/dump/dkcsm01.dmp",
                                               "DataSkip : dkc200/dump/dkcsm00.dmp, SeqNum=0x00000007"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(run.ReadDump("dkcsm00.dmp"), Concat({P(1), P(2)}));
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

// A file an earlier run left where a new pass would be written beside the dump
// file is neither used nor truncated; the new pass takes another name.
TEST(DumpWriterSequence, ANewPassLeavesAFileOfAnEarlierRunAlone) {
    ContainerBuilder b(1, 5);
    b.Add(DkcRecord(0x11, 0, 0, 1, P(1)));
    b.Add(DkcRecord(0x11, 0, 0, 2, P(2), Compression::Stored, true));
    b.Add(DkcRecord(0x11, 0, 0, 1, P(11)));
    b.Add(DkcRecord(0x11, 0, 0, 2, P(12), Compression::Stored, true));
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    ConversionRun run(b, 0x2, [&earlier](const std::string& out) {
        ASSERT_EQ(mkdir((out + "/dkc200").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((out + "/dkc200/dump").c_str(), 0755), 0);
        WriteFileBytes(out + "/dkc200/dump/.dkcsm00.dmp.new", earlier);
    });
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(run.ReadDump("dkcsm00.dmp"), Concat({P(11), P(12)}));
    EXPECT_EQ(run.ReadDump(".dkcsm00.dmp.new"), earlier);
}

// Asked for, a dump file has a digest only when it was written strictly in
// order from its start by one pass: one written across a gap, replaced by a new pass, or fed
// by two passes has none (its bytes are compared by reading them).
TEST(DumpWriterDigest, KnownOnlyForAFileWrittenInOrder) {
    struct Case {
        const char* name;
        std::vector<Arrival> arrivals;
        bool known;
    } cases[] = {
        {"in order", {{1}, {2}, {3, 0, L}}, true},
        {"held back, gap filled", {{1}, {3, 0, L}, {2}}, true},
        {"reverse order", {{3, 0, L}, {2}, {1}}, true},
        {"repeats and a stray first record after the end", {{1}, {2, 0, L}, {2}, {1}}, true},
        {"without its last record", {{1}, {2}}, true},
        {"gap never filled", {{1}, {3, 0, L}}, false},
        {"first record missing", {{2}, {3, 0, L}}, false},
        {"new pass whole replaces the file", {{1}, {2, 0, L}, {1, 1}, {2, 1, L}}, false},
        {"new pass incomplete beside the file", {{1}, {2}, {1, 1}, {3, 1}}, false},
    };
    for (const Case& c : cases) {
        ContainerBuilder b(1, 5);
        for (const Arrival& a : c.arrivals) b.Add(DkcRecord(0x11, 0, 0, a.seq, Data(a), Compression::Stored, a.last));
        b.Add(DkcRecord(0x11, 1, 0, 1, P(9), Compression::Stored, true));
        ConversionRun run(b, 0x2, ConversionRun::WithOutputDigests{});
        ASSERT_EQ(run.result, 0) << c.name;
        const FileDigest digest = DigestOf(run, "dkc200/dump/dkcsm00.dmp");
        EXPECT_EQ(digest.known, c.known) << c.name;
        if (digest.known) {
            EXPECT_TRUE(DigestIsOf(digest, run.ReadDump("dkcsm00.dmp"))) << c.name;
        }
        // A file beside it, written in order, keeps its own.
        const FileDigest other = DigestOf(run, "dkc200/dump/dkcsm01.dmp");
        EXPECT_TRUE(DigestIsOf(other, P(9))) << c.name;
    }
    // Not asked for (the API cannot), none is taken.
    ContainerBuilder b(1, 5);
    b.Add(DkcRecord(0x11, 0, 0, 1, P(1), Compression::Stored, true));
    ConversionRun run(b, 0x2);
    ASSERT_EQ(run.result, 0);
    EXPECT_FALSE(DigestOf(run, "dkc200/dump/dkcsm00.dmp").known);
}

namespace {
// Asks the conversion to stop once its first output bytes went out.
class StopAtFirstWrite : public CConversionObserver {
public:
    void OnInputRead(const char*, uint64_t) override {}
    void OnOutputWrite(const char*, uint64_t) override { m_written = true; }
    bool IsStopRequested() const override { return m_written; }

private:
    std::atomic<bool> m_written{false};
};
}  // namespace

// A conversion asked to stop hands back no digest of a file it had not done
// by then, though its writers close what they wrote.
TEST(DumpWriterDigest, NoneAfterAStop) {
    TempDir dir("conv");
    ContainerBuilder b(1, 5);
    const Bytes big(3 * kDigestPiece, 'z');
    b.Add(DkcRecord(0x11, 0, 0, 1, Bytes(big.begin(), big.begin() + 600000), Compression::Zlib, false));
    b.Add(DkcRecord(0x11, 0, 0, 2, Bytes(big.begin(), big.begin() + 600000), Compression::Zlib, true));
    b.WriteTo(dir / "system.dmp");
    mkdir((dir / "out").c_str(), 0755);
    StopAtFirstWrite stop;
    ConversionSettings settings;
    settings.processWide = false;
    settings.observer = &stop;
    ConversionOutcome outcome;
    int rc = 0;
    const int result =
        ConvertThroughDriver(dir / "system.dmp", dir / "out", 0x2, nullptr, nullptr, &rc, settings, &outcome, true);
    EXPECT_EQ(result, -1);
    ASSERT_FALSE(outcome.files.empty());
    // Stopped after the first record: in order from its start, it would have one else.
    EXPECT_EQ(ReadFileBytes(dir / "out/dkc200/dump/dkcsm00.dmp").size(), 600000u);
    for (const OutputFileState& f : outcome.files) EXPECT_FALSE(f.digest.known) << f.name;
}
