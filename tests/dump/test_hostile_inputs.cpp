// Pass 1 against hostile and broken containers: every case ends with a known
// return code, never reads or writes outside its buffers, keeps memory bounded
// and writes nothing outside <outdir>/dkc200.
#include <algorithm>
#include <cstring>
#include <ftw.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

#include "ContainerBuilder.h"
#include "app/OptionManager.h"
#include "dump/DataManager.h"
#include "dump/DumpWriter.h"
#include "dump/DumpWriterDkc.h"
#include "dump/ExtractDump.h"
#include "extlib/ExtLib.h"
#include "extlib/ExtLib_zlib.h"
#include "kelvo.h"

using namespace kelvotest;

namespace {

constexpr unsigned kAll = 0x1FF;
constexpr uint32_t kMiB = 0x100000;
constexpr uint32_t kInflateCap = 665600;
constexpr int kUntouched = -7;  // the caller's code before a call

struct Outcome {
    int result;
    int rc;
};

class HostileFixture : public ::testing::Test {
protected:
    std::string Container() const { return dir_ / "in.dmp"; }
    std::string Out() const { return dir_ / "out"; }
    std::string Log() const { return dir_ / "kelvo.log"; }
    std::string Dump(const std::string& name) const { return Out() + "/dkc200/dump/" + name; }

    Outcome Convert(const ContainerBuilder& b, unsigned options = kAll) {
        b.WriteTo(Container());
        return ConvertFile(options);
    }
    Outcome ConvertFile(unsigned options) {
        mkdir(Out().c_str(), 0755);
        Outcome o{0, kUntouched};
        o.result = ConvertSystemDump(Container().c_str(), const_cast<char*>(Out().c_str()), options, nullptr,
                                     const_cast<char*>(Log().c_str()), &o.rc);
        return o;
    }
    // Pass 1 alone, with the given held-back limits and the log on.
    Outcome Split(const ContainerBuilder& b, unsigned options, CHeldBackBudget::Limits limits) {
        b.WriteTo(Container());
        mkdir(Out().c_str(), 0755);
        ExtLibraryInfo libs;
        Initialyze(&libs);
        std::unique_ptr<COptionManager> opts = COptionManager::Create();
        opts->SetAnalyzeOption(Container().c_str(), Out().c_str(), options | KELVO_OPT_TRACE, nullptr, Log().c_str());
        com_SetOutputTraceFileName(Log().c_str());
        com_SetOutputTraceMode(true);
        com_SetReturnCode(0);
        std::unique_ptr<CExtractDump> split = CExtractDump::Create(opts.get(), libs.zlib.get(), libs.lz4.get(), limits);
        const bool ok = split->Exec();
        // Accounting of held-back records is back at zero after the split.
        EXPECT_EQ(split->GetHeldBackBudget().GetRecords(), 0u);
        EXPECT_EQ(split->GetHeldBackBudget().GetBytes(), 0u);
        com_SetOutputTraceMode(false);
        Finalyze(&libs);
        return Outcome{ok ? 0 : -1, ok ? kUntouched : com_GetRetrunCode()};
    }
    void ExpectOk(const Outcome& o) {
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.rc, kUntouched);
    }
    void ExpectFail(const Outcome& o, int rc) {
        EXPECT_EQ(o.result, -1);
        EXPECT_EQ(o.rc, rc);
    }

    TempDir dir_{"hostile"};
};

// Concatenated payloads of the given record seeds, as the writer should append them.
Bytes Payloads(std::initializer_list<uint32_t> seeds, size_t size) {
    Bytes all;
    for (uint32_t s : seeds) {
        const Bytes p = Pattern(size, s);
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// zlib or gzip stream of `total` zero bytes, deflated piecewise so the input is never held whole.
Bytes DeflateZeros(size_t total, int windowBits) {
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY), Z_OK);
    const Bytes zeros(kMiB, 0);
    Bytes out;
    Bytes chunk(64 * 1024);
    for (size_t done = 0; done < total;) {
        const size_t n = std::min<size_t>(zeros.size(), total - done);
        done += n;
        s.next_in = const_cast<Bytef*>(zeros.data());
        s.avail_in = static_cast<uInt>(n);
        const int flush = done == total ? Z_FINISH : Z_NO_FLUSH;
        do {
            s.next_out = chunk.data();
            s.avail_out = static_cast<uInt>(chunk.size());
            deflate(&s, flush);
            out.insert(out.end(), chunk.begin(), chunk.end() - s.avail_out);
        } while (s.avail_out == 0);
    }
    deflateEnd(&s);
    return out;
}

// A record whose stored payload is taken as is, with the compression flag given.
Record RawPayloadRecord(uint32_t seq, Bytes stored, uint32_t transReserved, bool last = false) {
    Record r = DkcRecord(0x11, 0, 0, seq, std::move(stored), Compression::Stored, last);
    r.overrideTransReserved = true;
    r.transReserved = transReserved;
    return r;
}

// ---- record sizes at the buffer limits ------------------------------------------------

struct SizeCase {
    const char* name;
    uint32_t storedLength;   // payload bytes in the file
    uint32_t transReserved;  // compression flags
    bool setDataSize;
    uint32_t dataSize;
    int rc;            // 0: conversion succeeds
    int64_t fileSize;  // dkcsm00.dmp afterwards, -1: not created
};

class HostileRecordSize : public HostileFixture, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(HostileRecordSize, LimitsOfTheReadAndInflateBuffers) {
    const SizeCase& c = GetParam();
    Record r = RawPayloadRecord(1, Pattern(c.storedLength, 3), c.transReserved, true);
    r.overrideDataSize = c.setDataSize;
    r.dataSize = c.dataSize;
    const Outcome o = Convert(ContainerBuilder().Add(r));
    if (c.rc == 0)
        ExpectOk(o);
    else
        ExpectFail(o, c.rc);
    if (c.fileSize < 0) {
        EXPECT_FALSE(FileExists(Dump("dkcsm00.dmp")));
    } else {
        const Bytes got = ReadFileBytes(Dump("dkcsm00.dmp"));
        ASSERT_EQ(static_cast<int64_t>(got.size()), c.fileSize);
        if (c.fileSize > 0) {
            EXPECT_TRUE(got == Pattern(c.storedLength, 3));
        }
    }
}

constexpr uint32_t kMaxStored = kMiB - 192;
INSTANTIATE_TEST_SUITE_P(
    Hostile, HostileRecordSize,
    ::testing::Values(SizeCase{"StoredFillsTheReadBuffer", kMaxStored, 0, false, 0, 0, kMaxStored},
                      SizeCase{"StoredOneByteTooLong", kMaxStored + 1, 0, false, 0, RC_ILLEGAL_DATA_HEADER, -1},
                      // Not a valid zlib stream: the record is read whole, then emptied.
                      SizeCase{"CompressedFillsTheInflateBuffer", kMiB, 0x4, false, 0, 0, 0},
                      SizeCase{"CompressedOneByteTooLong", kMiB + 1, 0x4, false, 0, RC_ILLEGAL_DATA_HEADER, -1},
                      SizeCase{"Lz4OneByteTooLong", kMiB + 1, 0x8, false, 0, RC_ILLEGAL_DATA_HEADER, -1},
                      SizeCase{"HeaderOnly", 0, 0, true, 160, 0, 0},
                      SizeCase{"DataSizeBelowHeader", 0, 0, true, 159, RC_ILLEGAL_DATA_HEADER, -1},
                      SizeCase{"DataSizeZero", 16, 0, true, 0, RC_ILLEGAL_DATA_HEADER, -1},
                      SizeCase{"DataSizeAllOnes", 16, 0, true, 0xFFFFFFFFu, RC_ILLEGAL_DATA_HEADER, -1},
                      SizeCase{"CompressedDataSizeAllOnes", 16, 0x4, true, 0xFFFFFFFFu, RC_ILLEGAL_DATA_HEADER, -1}),
    [](const ::testing::TestParamInfo<SizeCase>& param) { return std::string(param.param.name); });

// ---- payloads that inflate too far or not at all -------------------------------------------

struct InflateCase {
    const char* name;
    Bytes (*stored)();  // made when the case runs: the bombs take seconds to deflate
    uint32_t transReserved;
    int64_t firstSize;  // bytes the first record adds to the file; -1: any (undefined content)
};

class HostileInflate : public HostileFixture, public ::testing::WithParamInterface<InflateCase> {};

// The bad record is emptied and the stream goes on with the next record.
TEST_P(HostileInflate, BadPayloadEmptiesOnlyItsRecord) {
    const InflateCase& c = GetParam();
    const Bytes next = Pattern(500, 9);
    const Outcome o = Convert(ContainerBuilder()
                                  .Add(RawPayloadRecord(1, c.stored(), c.transReserved))
                                  .Add(DkcRecord(0x11, 0, 0, 2, next, Compression::Zlib, true)));
    ExpectOk(o);
    const Bytes got = ReadFileBytes(Dump("dkcsm00.dmp"));
    if (c.firstSize >= 0) {
        ASSERT_EQ(got.size(), static_cast<size_t>(c.firstSize) + next.size());
    }
    ASSERT_GE(got.size(), next.size());
    EXPECT_TRUE(std::equal(next.begin(), next.end(), got.end() - next.size()));
}

Bytes Lz4Block(std::initializer_list<uint8_t> bytes) { return Bytes(bytes); }

// Bytes that barely compress, so that half a compressed stream is far from its end.
Bytes Noise(size_t size) {
    Bytes b(size);
    uint32_t x = 12345;
    for (uint8_t& c : b) c = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 23);
    return b;
}

Bytes FirstHalf(const Bytes& b) { return Bytes(b.begin(), b.begin() + b.size() / 2); }

INSTANTIATE_TEST_SUITE_P(
    Hostile, HostileInflate,
    ::testing::Values(
        InflateCase{"ZlibAtTheCap", [] { return Compress(Compression::Zlib, Pattern(kInflateCap, 1)); }, 0x4,
                    kInflateCap},
        InflateCase{"ZlibOneBytePastTheCap", [] { return Compress(Compression::Zlib, Pattern(kInflateCap + 1, 1)); },
                    0x4, 0},
        InflateCase{"GzipOneBytePastTheCap", [] { return Compress(Compression::Gzip, Pattern(kInflateCap + 1, 1)); },
                    0x4, 0},
        InflateCase{"Lz4OneBytePastTheCap", [] { return Compress(Compression::Lz4, Pattern(kInflateCap + 1, 1)); }, 0x8,
                    0},
        InflateCase{"ZlibBomb", [] { return DeflateZeros(256u * kMiB, 15); }, 0x4, 0},
        InflateCase{"GzipBomb", [] { return DeflateZeros(256u * kMiB, 31); }, 0x4, 0},
        InflateCase{"ZlibTruncated", [] { return FirstHalf(Compress(Compression::Zlib, Noise(5000))); }, 0x4, 0},
        InflateCase{"Lz4Truncated", [] { return FirstHalf(Compress(Compression::Lz4, Noise(5000))); }, 0x8, 0},
        InflateCase{"ZlibGarbage", [] { return Pattern(300, 5); }, 0x4, 0},
        // One literal, then a match 16 bytes back: before the start of the output.
        InflateCase{"Lz4OffsetBeforeStart",
                    [] {
                        return Lz4Block({0x14, 'A', 0x10, 0x00, 0x50, 'B', 'C', 'D', 'E', 'F'});
                    },
                    0x8, 0},
        InflateCase{"Lz4OffsetFarBack",
                    [] {
                        return Lz4Block({0x14, 'A', 0xFF, 0xFF, 0x50, 'B', 'C', 'D', 'E', 'F'});
                    },
                    0x8, 0},
        // Offset 0 is not a valid match; whatever the library makes of it stays inside the record.
        InflateCase{"Lz4OffsetZero",
                    [] {
                        return Lz4Block({0x14, 'A', 0x00, 0x00, 0x50, 'B', 'C', 'D', 'E', 'F'});
                    },
                    0x8, -1},
        // A literal run longer than the block.
        InflateCase{"Lz4LiteralsPastInput",
                    [] {
                        return Lz4Block({0xF0, 0xFF, 0xFF, 0x10, 'A', 'B'});
                    },
                    0x8, 0},
        // A match length that would run far past the output capacity.
        InflateCase{"Lz4MatchPastCapacity",
                    [] {
                        Bytes b = {0x1F, 'A', 0x01, 0x00};
                        b.insert(b.end(), 2700, 0xFF);  // 2700 * 255 > 665600
                        b.insert(b.end(), {0x00, 0x50, 'B', 'C', 'D', 'E', 'F'});
                        return b;
                    },
                    0x8, 0}),
    [](const ::testing::TestParamInfo<InflateCase>& param) { return std::string(param.param.name); });

// ---- many output files -------------------------------------------------------------------------

// Distinct SM numbers make distinct files; only the open ones count against the cap.
TEST_F(HostileFixture, HostileManyFilesOpenWritersAreCapped) {
    const size_t cap = CExtractDump::kMaxOpenWriters;
    {
        ContainerBuilder b;
        for (uint32_t i = 0; i <= cap; ++i) b.Add(DkcRecord(0x11, i, 0, 1, Pattern(8, i)));
        ExpectFail(Convert(b), RC_CREATE_FILE);
        // Every file opened before the cap was reached is complete on disk.
        EXPECT_EQ(ReadFileBytes(Dump("dkcsm00.dmp")), Pattern(8, 0));
        char last[32];
        std::snprintf(last, sizeof(last), "dkcsm%02x.dmp", static_cast<unsigned>(cap - 1));
        EXPECT_EQ(ReadFileBytes(Dump(last)), Pattern(8, static_cast<uint32_t>(cap - 1)));
        std::snprintf(last, sizeof(last), "dkcsm%02x.dmp", static_cast<unsigned>(cap));
        EXPECT_FALSE(FileExists(Dump(last)));
    }
    {
        // Streams that finish close their writers: thrice the cap in all is fine.
        ContainerBuilder b;
        for (uint32_t i = 0; i < 3 * cap; ++i)
            b.Add(DkcRecord(0x11, i, 0, 1, Pattern(8, i), Compression::Stored, true));
        ExpectOk(Convert(b));
        EXPECT_EQ(ReadFileBytes(Dump("dkcsmbb7.dmp")), Pattern(8, 3 * cap - 1));
    }
}

// ---- held-back records ------------------------------------------------------------------------

// Past the record limit the lowest held-back record is written as if the
// stream ended there; the gap record that comes later is then skipped as
// already passed.
TEST_F(HostileFixture, HostileHeldBackLowestRecordIsWrittenOutEarly) {
    ContainerBuilder b;
    for (uint32_t seq : {1u, 3u, 4u, 5u, 6u, 2u}) b.Add(DkcRecord(0x11, 0, 0, seq, Pattern(1000, seq)));
    ExpectOk(Split(b, kAll, {CHeldBackBudget::kDefaultLimits.bytes, 3}));
    EXPECT_EQ(ReadFileBytes(Dump("dkcsm00.dmp")), Payloads({1, 3, 4, 5, 6}, 1000));
    const std::string log = ReadTextFile(Log());
    EXPECT_NE(log.find("!!! Warning !!! Too many held-back records, written out early.(file=dkc200/dump/dkcsm00.dmp,"
                       "SeqNum=0x00000003)"),
              std::string::npos);
    EXPECT_NE(log.find("PendingSkipWrite: dkc200/dump/dkcsm00.dmp, SeqNum=0x00000003"), std::string::npos);
    EXPECT_NE(log.find("DataSkip : dkc200/dump/dkcsm00.dmp, SeqNum=0x00000002"), std::string::npos);
}

// Past the memory budget held-back records wait in scratch space below the
// output tree: a stream in reverse order comes whole, and the scratch file
// is gone afterwards.
TEST_F(HostileFixture, HostileHeldBackPastTheMemoryBudgetWaitsInScratch) {
    ContainerBuilder b;
    for (uint32_t seq = 40; seq >= 1; --seq)
        b.Add(DkcRecord(0x11, 0, 0, seq, Pattern(1000, seq), Compression::Stored, seq == 40));
    // A scratch file an earlier run left behind is neither used nor truncated.
    mkdir(Out().c_str(), 0755);
    mkdir((Out() + "/dkc200").c_str(), 0755);
    mkdir((Out() + "/dkc200/dump").c_str(), 0755);
    const std::string earlier = Out() + "/dkc200/dump/.kelvo-heldback";
    WriteFileBytes(earlier, Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r'});
    ExpectOk(Split(b, kAll, {3 * (1000 + CDumpWriter::kPendingEntryCost), 100}));
    Bytes all;
    for (uint32_t seq = 1; seq <= 40; ++seq) {
        const Bytes p = Pattern(1000, seq);
        all.insert(all.end(), p.begin(), p.end());
    }
    EXPECT_EQ(ReadFileBytes(Dump("dkcsm00.dmp")), all);
    EXPECT_EQ(ReadTextFile(Log()).find("written out early"), std::string::npos);
    std::vector<std::string> names;
    for (const FileNameList& f : com_SearchFile((Out() + "/dkc200/dump").c_str(), ".*")) names.push_back(f.name);
    EXPECT_EQ(names, std::vector<std::string>{".kelvo-heldback"});
    EXPECT_EQ(ReadFileBytes(earlier), (Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
}

// Several write-outs for one record: a repeat of a record just written out is
// dropped, not written a second time.
TEST_F(HostileFixture, HostileHeldBackWriteOutDropsRepeats) {
    ContainerBuilder b;
    b.Add(DkcRecord(0x11, 0, 0, 1, Pattern(10, 1)));
    b.Add(DkcRecord(0x11, 0, 0, 3, Pattern(100, 3)));
    b.Add(DkcRecord(0x11, 0, 0, 3, Pattern(100, 3)));
    b.Add(DkcRecord(0x11, 0, 0, 4, Pattern(3000, 4)));  // 3, its repeat and 4 are more than two
    ExpectOk(Split(b, kAll, {CHeldBackBudget::kDefaultLimits.bytes, 2}));
    Bytes expected = Pattern(10, 1);
    for (const Bytes& p : {Pattern(100, 3), Pattern(3000, 4)}) expected.insert(expected.end(), p.begin(), p.end());
    EXPECT_EQ(ReadFileBytes(Dump("dkcsm00.dmp")), expected);
}

// ---- sequence numbers at the ends of their range ------------------------------------------

struct SeqCase {
    const char* name;
    std::vector<uint32_t> arrive;
    std::vector<uint32_t> file;  // records in the file afterwards, in order
};

class HostileSequence : public HostileFixture, public ::testing::WithParamInterface<SeqCase> {};

TEST_P(HostileSequence, ExtremeSequenceNumbers) {
    ContainerBuilder b;
    for (uint32_t seq : GetParam().arrive) b.Add(DkcRecord(0x11, 0, 0, seq, Pattern(64, seq & 0xFFFF)));
    ExpectOk(Convert(b));
    Bytes expected;
    for (uint32_t seq : GetParam().file) {
        const Bytes p = Pattern(64, seq & 0xFFFF);
        expected.insert(expected.end(), p.begin(), p.end());
    }
    EXPECT_EQ(ReadFileBytes(Dump("dkcsm00.dmp")), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, HostileSequence,
    ::testing::Values(SeqCase{"StartsAtZero", {0, 1, 2}, {0, 1, 2}},
                      // A new pass from 0 that never comes whole leaves the file as it was.
                      SeqCase{"ZeroRepeatedRestarts", {0, 1, 0}, {0, 1}},
                      // After the last number no next one exists; the numbers before it never came.
                      SeqCase{"LastNumberThenZero", {0xFFFFFFFEu, 0xFFFFFFFFu, 0, 1}, {0, 1, 0xFFFFFFFEu, 0xFFFFFFFFu}},
                      SeqCase{"LastNumberHeldBackToTheEnd", {0, 0xFFFFFFFFu, 1}, {0, 1, 0xFFFFFFFFu}},
                      // The repeat is already covered once the first copy is written: no second copy.
                      SeqCase{"LastNumberHeldBackAndRepeated", {5, 0xFFFFFFFFu, 0xFFFFFFFFu, 6}, {5, 6, 0xFFFFFFFFu}}),
    [](const ::testing::TestParamInfo<SeqCase>& param) { return std::string(param.param.name); });

// ---- containers that end too early ------------------------------------------------------------

struct CutCase {
    const char* name;
    Compression compression;
    bool cutHeader;
    size_t keep;  // bytes kept of the cut header or payload
    int rc;
};

class HostileTruncated : public HostileFixture, public ::testing::WithParamInterface<CutCase> {};

TEST_P(HostileTruncated, ContainerEndsInsideARecord) {
    const CutCase& c = GetParam();
    ContainerBuilder b;
    b.Add(DkcRecord(0x11, 0, 0, 1, Pattern(2000, 1), c.compression));
    Record cut = DkcRecord(0x11, 0, 0, 2, Pattern(2000, 2), c.compression);
    if (c.cutHeader) {
        Bytes raw = EncodeRecord(cut);
        raw.resize(c.keep);
        b.AddRaw(raw);
    } else {
        cut.truncateAfterHeader = true;
        cut.keepPayloadBytes = c.keep;
        b.Add(cut);
    }
    const Outcome o = Convert(b);
    if (c.rc == 0)
        ExpectOk(o);
    else
        ExpectFail(o, c.rc);
    // What was written before stays on disk.
    EXPECT_EQ(ReadFileBytes(Dump("dkcsm00.dmp")), Pattern(2000, 1));
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileTruncated,
                         ::testing::Values(CutCase{"HeaderOneByte", Compression::Stored, true, 1, RC_READ_FILE},
                                           CutCase{"HeaderAllButOneByte", Compression::Stored, true, 191, RC_READ_FILE},
                                           CutCase{"StoredPayloadMissing", Compression::Stored, false, 0, 0},
                                           CutCase{"StoredPayloadHalf", Compression::Stored, false, 1000, RC_READ_FILE},
                                           CutCase{"ZlibPayloadMissing", Compression::Zlib, false, 0, 0},
                                           CutCase{"ZlibPayloadPart", Compression::Zlib, false, 10, RC_READ_FILE},
                                           CutCase{"Lz4PayloadPart", Compression::Lz4, false, 10, RC_READ_FILE}),
                         [](const ::testing::TestParamInfo<CutCase>& param) { return std::string(param.param.name); });

// ---- output confinement ------------------------------------------------------------------------

std::vector<std::string> g_walked;
int Collect(const char* path, const struct stat*, int, struct FTW*) {
    g_walked.push_back(path);
    return 0;
}

// Whatever the record fields say, every file and directory made lies below <out>/dkc200.
TEST_F(HostileFixture, HostileOutputStaysBelowDkc200) {
    const uint32_t extremes[] = {0, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x2F2E2E2Fu /* "/../" */};
    for (size_t model : {0u, 1u}) {
        ContainerBuilder b = model == 0 ? ContainerBuilder(1, 5) : ContainerBuilder(3, 0);
        for (uint32_t apId : {1u, 2u, 0x30001u, 0x2E2E2F2Eu}) {
            for (uint32_t sub = 0; sub < 0x100; ++sub) {
                for (uint32_t a : extremes) {
                    Record r = DkcRecord(sub, a, ~a, a, Pattern(4, sub), Compression::Stored, (sub & 1) != 0);
                    r.apId = apId;
                    b.Add(r);
                }
            }
        }
        ExpectOk(Convert(b, kAll | KELVO_OPT_TRACE));
        g_walked.clear();
        nftw(dir_.path().c_str(), Collect, 16, FTW_PHYS);
        size_t dumps = 0;
        for (const std::string& p : g_walked) {
            if (p == dir_.path() || p == Container() || p == Log() || p == Out()) continue;
            ASSERT_EQ(p.rfind(Out() + "/dkc200", 0), 0u) << p;
            EXPECT_EQ(p.find("/.."), std::string::npos) << p;
            if (p.rfind(Out() + "/dkc200/dump/", 0) == 0) ++dumps;
        }
        EXPECT_GT(dumps, 10u);
        RemoveTree(Out());
    }
}

}  // namespace
