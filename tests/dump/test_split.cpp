// Classification, record reading and the split driver, through conversions.
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <gtest/gtest.h>
#include <new>
#include <sys/stat.h>

#include "ContainerBuilder.h"
#include "ConversionRun.h"
#include "DemoContainer.h"
#include "TraceCapture.h"
#include "app/OptionManager.h"
#include "common/ConversionReport.h"
#include "common/common.h"
#include "dump/DataManagerTERN5.h"
#include "dump/ExtractDump.h"
#include "extlib/ExtLib.h"
#include "extlib/ExtLib_lz4.h"
#include "extlib/ExtLib_zlib.h"
#include "kelvo.h"

using namespace kelvotest;

// Out-of-memory injection for the whole test program: when armed, the next
// allocation of exactly that many bytes fails once; all others pass through.
namespace {
// Zero means disarmed. A test sets it to a size that no other allocation is likely to ask for, and
// clears it again afterwards.
size_t g_failAllocationOfSize = 0;
}  // namespace

// Replaces the global operator for the whole program; the standard array form ends up here as
// well. A request for zero bytes becomes one byte, since malloc may return null for zero while
// operator new must not.
void* operator new(std::size_t size) {
    if (size != 0 && size == g_failAllocationOfSize) {
        // Disarmed before the throw, so that handling the failure can allocate the same size
        // again.
        g_failAllocationOfSize = 0;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
// GCC 12 in C++20 takes the free of this replacement pair for a mismatch once
// it has inlined the allocation: both sides are ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
// The sized form has to be replaced too, so that memory from malloc goes back through free
// whichever form the compiler calls.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {
// The seed stands for the record, so comparing a file with the patterns shows which records were
// written and in what order.
Bytes P(uint32_t seed, size_t n = 300) { return Pattern(n, seed); }
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}
// Works on a copy and marks it as the last record of its file.
Record Last(Record r) {
    r.transFrame = kLastFrame;
    return r;
}
}  // namespace

// Each case is converted in a container of its own, so the directory must hold exactly one name.
// The numbers are printed in hex with a minimum width: 0x1E gives 1e, 0x100 gives 100, and 0x2A in
// the rapid name gives 002a.
TEST(DumpClassification, OutputNamesPerSubCode) {
    struct Case {
        uint32_t apId, subCode, a0, a1;
        const char* file;
    } cases[] = {
        {1, 0x11, 0x1E, 0, "dkcsm1e.dmp"},       {2, 0x13, 3, 0, "dkclm03.dmp"},
        {1, 0x15, 0x100, 0, "sys100.dmp"},       {1, 0x17, 0, 0, "lcp00.dmp"},
        {1, 0x25, 1, 0x12, "dkcpm01_12.dmp"},    {1, 0x27, 5, 0, "sas05.dmp"},
        {1, 0x29, 0x2A, 0, "dkcrapid002a.dmp"},  {1, 0x31, 2, 3, "dkcwchk1-02_03.dmp"},
        {1, 0x11, 0x80000001, 0, "dkcsm01.dmp"},  // bit 31 of A0 is not part of the number
        {0x30001, 0x11, 0, 0, "gumdump1.tar"},   {0x30001, 0x13, 0, 0, "gumdump2.tar"},
    };
    for (const Case& c : cases) {
        ContainerBuilder b(1, 5);
        Record r = Last(DkcRecord(c.subCode, c.a0, c.a1, 1, Bytes(40, 7)));
        // Set after DkcRecord has filled in its own id, to reach the GUM names and the second
        // controller id.
        r.apId = c.apId;
        b.Add(r);
        ConversionRun run(b, kOptAllDumps);
        ASSERT_EQ(run.result, 0) << c.file;
        EXPECT_EQ(run.DumpFiles(), std::vector<std::string>{c.file}) << c.file;
    }
}

TEST(DumpClassification, UnknownRecordsWarnAndGoOn) {
    ContainerBuilder b(1, 5);
    b.Add(DkcRecord(0x55, 0, 0, 1, P(1)));  // unknown controller SubCode
    Record gum21 = DkcRecord(0x15, 0, 0, 1, P(2));
    gum21.apId = kApIdGum;  // System Trace code under the GUM id: unknown
    b.Add(gum21);
    Record other = DkcRecord(0x11, 0, 0, 1, P(3), Compression::Stored);
    other.apId = 7;
    other.overrideTransReserved = true;
    // The payload is plain bytes that claim zlib. Were the bit honoured here, the record would go
    // to inflate; instead it is read as it stands and only warned about.
    other.transReserved = 0x4;  // compression counts only for the known ids
    b.Add(other);
    b.Add(Last(DkcRecord(0x11, 0, 0, 1, P(4))));
    ConversionRun run(b, kOptAllDumps);
    ASSERT_EQ(run.result, 0);
    // One warning each for the unknown SubCode, the GUM record and id 7; the fourth record is
    // known.
    EXPECT_EQ(run.LogMatching({"!!! Warning !!! Type Unknown.(Check APID and SubCode.)"}).size(), 3u);
    // Index 2 is the third record, the one with id 7. Column 56 is where the Compress field
    // starts, behind the offset and the size.
    EXPECT_EQ(run.LogMatching({"DataRead"})[2].find("Compress=false"), 56u);
    EXPECT_EQ(run.ReadDump("dkcsm00.dmp"), P(4));
    EXPECT_TRUE(
        run.LogHas("DumpData : TransSta=0x00000000, APID=0x00000001, SubCode=0x00000055, "
                   "AddInfo=[0x00000000, 0x00000000], SeqNum=0x00000001"));
}

TEST(DumpClassification, OptionSelection) {
    ContainerBuilder b(1, 5);
    // The four SM numbers tell the two SM options apart: 0x2 takes them all, 0x1000 only 01 and
    // 0e.
    for (uint32_t sm : {0x00u, 0x01u, 0x0Eu, 0x1Eu}) b.Add(Last(DkcRecord(0x11, sm, 0, 1, P(sm))));
    b.Add(Last(DkcRecord(0x25, 0, 0, 1, P(9))));
    b.Add(DkcRecord(0x91, 0, 0, 1, P(10)));
    // The third case shows that 0x1000 narrows the choice even when 0x2 is set as well. With no
    // option at all the dump directory is still made, but stays empty.
    struct Case {
        unsigned options;
        std::vector<std::string> files;
        bool configDir;
    } cases[] = {
        {0, {}, false},
        {0x1000, {"dkcsm01.dmp", "dkcsm0e.dmp"}, false},
        {0x1002, {"dkcsm01.dmp", "dkcsm0e.dmp"}, false},
        {0x2, {"dkcsm00.dmp", "dkcsm01.dmp", "dkcsm0e.dmp", "dkcsm1e.dmp"}, true},
        {0x4, {"dkcpm00_00.dmp"}, false},
    };
    for (const Case& c : cases) {
        ConversionRun run(b, c.options);
        ASSERT_EQ(run.result, 0) << c.options;
        EXPECT_EQ(run.DumpFiles(), c.files) << std::hex << c.options;
        EXPECT_TRUE(FileExists(run.out() + "/dkc200/dump")) << c.options;
        EXPECT_EQ(FileExists(run.out() + "/dkc200/config"), c.configDir) << std::hex << c.options;
        // Results are always reported, whatever is selected.
        EXPECT_EQ(run.LogMatching({"Result   : Data="}).size(), 1u) << c.options;
    }
}

TEST(DumpClassification, UnselectedPayloadsAreSkippedUnread) {
    ContainerBuilder b(1, 5);
    Record unreadable = Last(DkcRecord(0x25, 0, 0, 1, P(2), Compression::Stored));
    unreadable.overrideTransReserved = true;
    unreadable.transReserved = 0x4;  // would not inflate, but nobody reads it
    b.Add(unreadable);
    b.Add(Last(DkcRecord(0x11, 0, 0, 1, P(3), Compression::Zlib)));
    ConversionRun run(b, 0x2);
    ASSERT_EQ(run.result, 0);
    // One line proves the skip: had the PM record been read, its zlib bit would have started a
    // second inflate.
    EXPECT_EQ(run.LogMatching({"zlib API(inflate) Start"}).size(), 1u);
    EXPECT_EQ(run.ReadDump("dkcsm00.dmp"), P(3));
}

TEST(DumpRecords, CompressedPayloadsInflateInPlace) {
    ContainerBuilder b(1, 5);
    const Compression kinds[] = {Compression::Stored, Compression::Zlib, Compression::Gzip, Compression::Lz4};
    // The index is both the SM number and the kind of compression, so each kind ends in a file of
    // its own and all of them must give the same 60000 byte size.
    for (uint32_t i = 0; i < 4; ++i) b.Add(Last(DkcRecord(0x11, i, 0, 1, P(i, 60000), kinds[i])));
    Record both = Last(DkcRecord(0x11, 4, 0, 1, P(4, 5000), Compression::Zlib));
    both.overrideTransReserved = true;
    both.transReserved = 0xC;  // zlib wins over lz4
    b.Add(both);
    ConversionRun run(b, 0x2);
    ASSERT_EQ(run.result, 0);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(run.ReadDump("dkcsm0" + std::to_string(i) + ".dmp"), P(i, 60000)) << i;
    EXPECT_EQ(run.ReadDump("dkcsm04.dmp"), P(4, 5000));
    // Two lines because gzip goes through inflate as well. The record with both bits set inflates
    // to 5000 bytes and so does not match.
    EXPECT_EQ(run.LogMatching({"zlib API(inflate) Success. stream.total_out=60000"}).size(), 2u);
    EXPECT_TRUE(run.LogHas("lz4 API(decompress) Success. data_size=60000"));
    // The DataRead line names the first record's position and its whole size.
    const std::string first = run.LogMatching({"DataRead"})[0];
    // The first record starts behind the 64 byte file header, at 0x40. Its size is 60000 bytes of
    // payload plus the 192 byte header, 60192 or 0xEB20.
    EXPECT_EQ(first.substr(0, 70), "DataRead : Offset=0x00000000_00000040, Size=0x0000EB20, Compress=false");
    // The fixed text takes 77 characters; the other 384 are twice the 192 bytes of the record
    // header.
    EXPECT_EQ(first.size(), 77u + 384u);
}

// A payload that cannot be decoded does not fail the conversion. Its record counts as empty, so
// the file holds records 1 and 5 back to back.
TEST(DumpRecords, CorruptOrOversizedCompressedPayloadsEmptyTheirRecord) {
    ContainerBuilder b(1, 5);
    b.Add(DkcRecord(0x11, 0, 0, 1, P(1)));
    Record badZlib = DkcRecord(0x11, 0, 0, 2, P(2), Compression::Stored);
    badZlib.overrideTransReserved = true;
    badZlib.transReserved = 0x4;  // claims zlib, holds plain bytes
    b.Add(badZlib);
    b.Add(DkcRecord(0x11, 0, 0, 3, Bytes(665601, 0), Compression::Lz4));  // inflates past the limit
    b.Add(DkcRecord(0x11, 0, 0, 4, Bytes(665601, 0), Compression::Zlib));
    b.Add(Last(DkcRecord(0x11, 0, 0, 5, P(5))));
    ConversionRun run(b, 0x2);
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(run.ReadDump("dkcsm00.dmp"), [] {
        Bytes all = P(1);
        Bytes five = P(5);
        all.insert(all.end(), five.begin(), five.end());
        return all;
    }());
    // The plain bytes fail at the zlib header check, before anything is inflated.
    EXPECT_TRUE(run.LogHas("!!! inflate Error !!! ret=-3(msg=incorrect header check)"));
    EXPECT_FALSE(run.LogMatching({"!!! lz4 API(decompress) Error !!! ret="}).empty());
    // Here inflate reports no error of its own (ret=0). The output limit of 0xA2800, 665600 bytes,
    // is full one byte before the stream ends, and that is what makes it fail.
    EXPECT_FALSE(run.LogMatching({"!!! inflate NOT Z_STREAM_END Error !!! ret=0 inflate_size=0x000a2800"}).empty());
    // Each waits in its place for an intact copy, and takes it empty at the
    // end; the last record waits behind them.
    const std::vector<std::string> waited = {"PendingWrite: dkc200/dump/dkcsm00.dmp, SeqNum=0x00000002",
                                             "PendingWrite: dkc200/dump/dkcsm00.dmp, SeqNum=0x00000003",
                                             "PendingWrite: dkc200/dump/dkcsm00.dmp, SeqNum=0x00000004",
                                             "PendingWrite: dkc200/dump/dkcsm00.dmp, SeqNum=0x00000005"};
    EXPECT_EQ(run.LogMatching({"PendingWrite"}), waited);
}

// Each container holds two good records and then a broken tail. The offset in the lines is the
// tail's: 64 bytes of file header plus two records of 192 + 300 bytes make 1048, or 0x418.
TEST(DumpSplitFailures, EndsWithCodeAndLine) {
    const Bytes good = EncodeRecord(DkcRecord(0x11, 0, 0, 1, P(1)));
    Record small = DkcRecord(0x11, 0, 0, 2, P(2));
    small.overrideDataSize = true;
    // One below the minimum of 160, the part of the 192 byte header that DataSize counts.
    small.dataSize = 159;
    Record huge = DkcRecord(0x11, 0, 0, 2, Bytes());
    huge.overrideDataSize = true;
    // Adding the 32 header bytes that DataSize leaves out would wrap to 31 in 32 bits, so a check
    // made on such a sum would let this through.
    huge.dataSize = 0xFFFFFFFF;
    // A stored payload shares the 0x100000 bytes with its header, so the most it can have is
    // 0x100000 - 192, and this has one byte more.
    Record tooBigStored = DkcRecord(0x11, 0, 0, 2, Bytes(0x100000 - 192 + 1, 1));
    Record tooBigCompressed = DkcRecord(0x11, 0, 0, 2, Bytes());
    tooBigCompressed.overrideTransReserved = true;
    tooBigCompressed.transReserved = 0x8;
    tooBigCompressed.overrideDataSize = true;
    // A compressed payload may use the full 0x100000 bytes without the header taken off; this is
    // again one byte over. The check goes by the header, so no payload has to follow.
    tooBigCompressed.dataSize = 160 + 0x100001;
    Record cutPayload = DkcRecord(0x11, 0, 0, 2, P(2));
    cutPayload.truncateAfterHeader = true;
    cutPayload.keepPayloadBytes = 10;
    Bytes cutHeader = EncodeRecord(DkcRecord(0x11, 0, 0, 2, P(2)));
    // Leaves 100 of the 192 header bytes.
    cutHeader.resize(100);

    struct Case {
        const char* name;
        Bytes tail;
        int rc;
        std::string line;
    } cases[] = {
        {"DataSize 159", EncodeRecord(small), 15, "!!! Error !!! Illegal data header.(Offset=0x00000000_00000418)"},
        {"DataSize all ones", EncodeRecord(huge), 15, "!!! Error !!! Illegal data header.(Offset=0x00000000_00000418)"},
        {"stored payload over the buffer", EncodeRecord(tooBigStored), 15,
         "!!! Error !!! Illegal data header.(Offset=0x00000000_00000418)"},
        {"compressed payload over the buffer", EncodeRecord(tooBigCompressed), 15,
         "!!! Error !!! Illegal data header.(Offset=0x00000000_00000418)"},
        {"partial header", cutHeader, 17,
         "!!! Error !!! Failed in the reading of the data header.(Offset=0x00000000_00000418)"},
        {"partial payload", EncodeRecord(cutPayload), 17, ""},
    };
    for (const Case& c : cases) {
        ContainerBuilder b(1, 5);
        b.AddRaw(good);
        // Number 2 never arrives, so this record is still waiting for it when the tail ends the
        // split.
        b.Add(DkcRecord(0x11, 0, 0, 3, P(3)));  // held back when the failure comes
        b.AddRaw(c.tail);                       // the container ends here
        ConversionRun run(b, 0x2);
        EXPECT_EQ(run.result, -1) << c.name;
        EXPECT_EQ(run.returnCode, c.rc) << c.name;
        // The partial payload has no line to look for and is checked by its return code alone.
        if (!c.line.empty()) {
            EXPECT_TRUE(run.LogHas(c.line)) << c.name;
        }
        // What was written stays and the held-back record is flushed.
        Bytes expected = P(1);
        const Bytes three = P(3);
        expected.insert(expected.end(), three.begin(), three.end());
        EXPECT_EQ(run.ReadDump("dkcsm00.dmp"), expected) << c.name;
    }
}

TEST(DumpSplitFailures, DataSizeBelowMinimumLogsTheHeader) {
    ContainerBuilder b(1, 5);
    Record small = DkcRecord(0x11, 0, 0, 2, Bytes());
    small.overrideDataSize = true;
    small.dataSize = 0;
    b.Add(small);
    ConversionRun run(b, 0x2);
    EXPECT_EQ(run.returnCode, 15);
    // The matches come in the order of the log, so this also checks that the error line is
    // followed by the header it complains about.
    const auto lines = run.LogMatching({"!!! Error !!! Illegal", "DataRead"});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "!!! Error !!! Illegal data header.(Offset=0x00000000_00000040)");
    // Size is 0 here, although for a readable record it includes the 192 byte header.
    EXPECT_EQ(lines[1].substr(0, 70), "DataRead : Offset=0x00000000_00000040, Size=0x00000000, Compress=false");
}

TEST(DumpSplitFailures, ContainerWithoutRecordsOrWithEmptyTail) {
    ConversionRun noRecords(ContainerBuilder(1, 5), 0x2);
    // A container that is only its file header is an error with a code of its own, unlike a file
    // that is no dump at all.
    EXPECT_EQ(noRecords.returnCode, 21);
    EXPECT_TRUE(noRecords.LogHas("!!! Error !!! No dump data."));

    // A payload missing entirely at the end drops the record, the input ends normally.
    ContainerBuilder b(1, 5);
    b.Add(DkcRecord(0x11, 0, 0, 1, P(1)));
    Record cut = DkcRecord(0x11, 0, 0, 2, P(2));
    cut.truncateAfterHeader = true;
    b.Add(cut);
    ConversionRun run(b, 0x2);
    // Compare the partial payload above: with 10 bytes left the split fails with 17, with none it
    // ends well and just leaves the record out.
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.ReadDump("dkcsm00.dmp"), P(1));

    ConversionRun notADump(Bytes{'n', 'o'}, 0x2);
    EXPECT_EQ(notADump.returnCode, 14);
    // The output directories are made only once the input has been accepted.
    EXPECT_FALSE(FileExists(notADump.out() + "/dkc200"));
}

TEST(DumpSplitFailures, OutputDirectoryProblems) {
    ContainerBuilder b(1, 5);
    b.Add(Last(DkcRecord(0x11, 0, 0, 1, P(1))));
    TempDir dir;
    b.WriteTo(dir / "c.dmp");
    WriteFileBytes(dir / "dkc200", Bytes{1});  // a file where the directory should go
    int rc = 0;
    // The output directory is the temporary directory itself, so the split meets the plain file
    // named dkc200 where it has to make its first directory.
    EXPECT_EQ(
        ConvertSystemDump((dir / "c.dmp").c_str(), const_cast<char*>(dir.path().c_str()), 0x2, nullptr, nullptr, &rc),
        -1);
    EXPECT_EQ(rc, RC_MAKE_DIRECTORY);
}

TEST(DumpSplitFailures, ZlibRecordWithoutZlibLibrary) {
    TempDir dir;
    ContainerBuilder b(1, 5);
    b.Add(Last(DkcRecord(0x11, 0, 0, 1, P(1), Compression::Zlib)));
    b.Add(Last(DkcRecord(0x11, 1, 0, 1, P(2), Compression::Lz4)));
    b.WriteTo(dir / "c.dmp");
    // The split is driven directly instead of through ConvertSystemDump, so that the test can hand
    // it a zlib object whose library did not load.
    auto options = COptionManager::Create();
    options->SetAnalyzeOption((dir / "c.dmp").c_str(), dir.path().c_str(), 0x2, nullptr, nullptr);
    auto zlib = CExtLib_zlib::Create();
    const char* const none[] = {"libdoes-not-exist.so"};
    EXPECT_FALSE(zlib->LibraryLoadFrom(none, 1));
    EXPECT_STREQ(zlib->GetVersion(), "---");
    auto lz4 = CExtLib_lz4::Create();
    TraceCapture trace;
    // The return code is kept outside the split object, so it is cleared first; otherwise a code
    // from earlier could be taken for this one.
    com_SetReturnCode(0);
    auto split = CExtractDump::Create(options.get(), zlib.get(), lz4.get());
    EXPECT_FALSE(split->Exec());
    EXPECT_EQ(com_GetRetrunCode(), RC_ZLIB_LOAD);
    EXPECT_TRUE(trace.Has("!!! Error !!! Failed to load zlib library."));

    // Without zlib, stored and lz4 records still convert.
    ContainerBuilder plain(1, 5);
    plain.Add(Last(DkcRecord(0x11, 1, 0, 1, P(2), Compression::Lz4)));
    // Written over the first container under the same name, so the options still point at the
    // right input and only a new split object is needed.
    plain.WriteTo(dir / "c.dmp");
    auto again = CExtractDump::Create(options.get(), zlib.get(), lz4.get());
    EXPECT_TRUE(again->Exec());
    EXPECT_EQ(ReadFileBytes(dir / "dkc200/dump/dkcsm01.dmp"), P(2));
}

TEST(DumpSplitFailures, OutOfMemoryEndsTheSplitLikeAFailingStep) {
    // The copy of a held-back record cannot be made: code 20, the error line,
    // then the usual end of a failed split (the other writer's held-back record
    // is still written, both files are closed).
    constexpr size_t kUnlucky = 54321;
    ContainerBuilder b(1, 5);
    b.Add(DkcRecord(0x11, 0, 0, 1, P(1)));
    b.Add(DkcRecord(0x11, 0, 0, 3, P(3)));
    b.Add(DkcRecord(0x11, 1, 0, 1, P(4)));
    // Number 3 comes before 2 and must be copied to wait. The copy takes exactly the payload's
    // size, which is what the armed allocation looks for.
    b.Add(DkcRecord(0x11, 1, 0, 3, P(5, kUnlucky)));
    b.Add(Last(DkcRecord(0x11, 1, 0, 2, P(6))));
    // Armed only after the records were made, since making the payload may itself take a buffer of
    // this size.
    g_failAllocationOfSize = kUnlucky;
    ConversionRun run(b, 0x2);
    // Cleared in case the failure did not fire, so that it cannot hit a later test.
    g_failAllocationOfSize = 0;
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.returnCode, RC_NO_MEMORY);
    // The line about holding back comes before the copy is tried, so it appears although the copy
    // fails. After the error the input is closed, the other file gets its waiting record, and both
    // outputs are closed.
    const std::vector<std::string> expected = {
        "Pending  : dkc200/dump/dkcsm01.dmp, SeqNum=0x00000003",
        "!!! Error !!! Internal error, Insufficient memory.",
        "Close " + run.dump(),
        "PendingSkipWrite: dkc200/dump/dkcsm00.dmp, SeqNum=0x00000003",
        "Close dkc200/dump/dkcsm00.dmp",
        "Close dkc200/dump/dkcsm01.dmp",
    };
    const auto lines = run.LogMatching({"Pending", "!!! Error", "Close"});
    ASSERT_GE(lines.size(), expected.size());
    // Only the end of the log is compared; the waiting record of the first file has logged its own
    // line earlier.
    EXPECT_EQ(std::vector<std::string>(lines.end() - expected.size(), lines.end()), expected);
    EXPECT_EQ(run.ReadDump("dkcsm00.dmp"), Concat({P(1), P(3)}));
    EXPECT_EQ(run.ReadDump("dkcsm01.dmp"), P(4));
}

TEST(DumpSplitFailures, TooManyDistinctFilesFailCleanly) {
    ContainerBuilder b(1, 5);
    // The loop includes the limit, so it asks for one file more than may be open. The last one
    // fails and those before it stay on disk.
    for (uint32_t i = 0; i <= CExtractDump::kMaxOpenWriters; ++i) b.Add(DkcRecord(0x25, i, 0, 1, Bytes{1}));
    ConversionRun run(b, 0x4);
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.returnCode, RC_CREATE_FILE);
    EXPECT_EQ(run.DumpFiles().size(), CExtractDump::kMaxOpenWriters);
}

TEST(DumpWCHK1, GenerationsAreRenamedAtTheEnd) {
    struct Case {
        const char* name;
        // The generation sits above bit 16 of the second address word and the number of the file
        // below it: generation 0xFF with number 1 is 0x00FF0001.
        std::vector<uint32_t> generations;
        // With two generations the older one gets dm1 and the newer dmp. 00 counts as newer than
        // ff because the counter wraps. Three generations, or one above ff, keep the suffix they
        // were written with.
        std::vector<std::pair<std::string, uint32_t>> files;  // file -> generation it holds
    } cases[] = {
        {"wrapped ff then 00", {0xFF, 0x00}, {{"dkcwchk1-00_01.dm1", 0xFF}, {"dkcwchk1-00_01.dmp", 0x00}}},
        {"05 then 06", {0x05, 0x06}, {{"dkcwchk1-00_01.dm1", 0x05}, {"dkcwchk1-00_01.dmp", 0x06}}},
        {"single", {0x07}, {{"dkcwchk1-00_01.dmp", 0x07}}},
        {"three generations keep names",
         {1, 2, 3},
         {{"dkcwchk1-00_01.dmp_01", 1}, {"dkcwchk1-00_01.dmp_02", 2}, {"dkcwchk1-00_01.dmp_03", 3}}},
        {"generation above ff", {0x100}, {{"dkcwchk1-00_01.dmp_100", 0x100}}},
    };
    for (const Case& c : cases) {
        ContainerBuilder b(3, 0);
        for (uint32_t g : c.generations) b.Add(Last(DkcRecord(0x31, 0, (g << 16) | 1, 1, P(g))));
        ConversionRun run(b, 0x80);
        ASSERT_EQ(run.result, 0) << c.name;
        std::vector<std::string> names;
        for (const auto& f : c.files) {
            // The payload's seed is the generation, so this checks that the right data got the
            // name and not only that the name exists.
            names.push_back(f.first);
            EXPECT_EQ(run.ReadDump(f.first), P(f.second)) << c.name << " " << f.first;
        }
        EXPECT_EQ(run.DumpFiles(), names) << c.name;
    }
}

TEST(DumpWCHK1, FailedRenameIsLoggedAndCountedAsAFailedOutput) {
    ContainerBuilder b(3, 0);
    b.Add(Last(DkcRecord(0x31, 0, (0x05u << 16) | 1, 1, P(5))));
    // A directory with a file in it at the final name: neither removed nor replaced.
    ConversionRun run(b, 0x80, [](const std::string& out) {
        // Parents come first because mkdir makes one level at a time. The callback runs before the
        // conversion, which has to accept the directories already there.
        for (const char* d : {"/dkc200", "/dkc200/dump", "/dkc200/dump/dkcwchk1-00_01.dmp"})
            ASSERT_EQ(mkdir((out + d).c_str(), 0755), 0);
        WriteFileBytes(out + "/dkc200/dump/dkcwchk1-00_01.dmp/keep", P(1));
    });
    // A failed rename does not fail the conversion: the data stays under its generation name and
    // only the file is marked as failed.
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.ReadDump("dkcwchk1-00_01.dmp_05"), P(5));
    const auto warnings = run.LogMatching({"!!! Warning !!! Failed to rename the file."});
    ASSERT_EQ(warnings.size(), 1u);
    // The error number is left open, since systems differ in what they report for a directory that
    // is not empty.
    EXPECT_NE(warnings[0].find("file=" + run.DumpFile("dkcwchk1-00_01.dmp_05") +
                               ",new=" + run.DumpFile("dkcwchk1-00_01.dmp") + ",errno="),
              std::string::npos)
        << warnings[0];
    // Starts as false, so a file that is missing from the outcome fails the test too.
    bool failed = false;
    for (const OutputFileState& f : run.outcome.files)
        if (f.name == "dkc200/dump/dkcwchk1-00_01.dmp_05") failed = f.failed;
    EXPECT_TRUE(failed);
}

TEST(DumpWCHK1, OlderFamiliesWriteTheFinalNameDirectly) {
    ContainerBuilder b(2, 5);
    // In this family the whole word 0xFF0001 goes into the name, so generations do not collide and
    // nothing has to be renamed.
    b.Add(Last(DkcRecord(0x31, 0, (0xFF << 16) | 1, 1, P(1))));
    ConversionRun run(b, 0x80);
    EXPECT_EQ(run.DumpFiles(), std::vector<std::string>{"dkcwchk1-00_ff0001.dmp"});
}

TEST(DumpWCHK1, NewNamesOfGroups) {
    auto list = [](std::initializer_list<const char*> names) {
        std::vector<FileNameList> v;
        for (const char* n : names) v.push_back(FileNameList{n});
        return v;
    };
    // The output has one name per input, in the same order. A suffix that is not hex keeps its
    // name and does not count in its group, so 10 next to 0x is renamed as if alone. The suffix
    // 100 does count: 01 beside it keeps its name. Different numbers form separate groups.
    struct Case {
        std::vector<FileNameList> in;
        std::vector<std::string> out;
    } cases[] = {
        {list({"dkcwchk1-00_01.dmp_0x", "dkcwchk1-00_01.dmp_10"}), {"dkcwchk1-00_01.dmp_0x", "dkcwchk1-00_01.dmp"}},
        {list({"dkcwchk1-00_01.dmp_01", "dkcwchk1-00_01.dmp_zz"}), {"dkcwchk1-00_01.dmp", "dkcwchk1-00_01.dmp_zz"}},
        {list({"dkcwchk1-00_01.dmp_g1", "dkcwchk1-00_01.dmp_zz"}), {"dkcwchk1-00_01.dmp_g1", "dkcwchk1-00_01.dmp_zz"}},
        {list({"dkcwchk1-00_01.dmp_01", "dkcwchk1-00_01.dmp_100"}),
         {"dkcwchk1-00_01.dmp_01", "dkcwchk1-00_01.dmp_100"}},
        {list({"dkcwchk1-00_01.dmp_0a", "dkcwchk1-00_02.dmp_fe"}), {"dkcwchk1-00_01.dmp", "dkcwchk1-00_02.dmp"}},
    };
    for (const Case& c : cases) {
        std::vector<FileNameList> out;
        CDataManagerTERN5::MakeNewFilenameList(c.in, &out);
        ASSERT_EQ(out.size(), c.out.size());
        for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].name, c.out[i]) << c.in[i].name;
    }
}

namespace {
// A file of the split's ledger in one line: its name and every figure.
std::string Figures(const DumpLedgerEntry& e) {
    // Everything goes into one string so that a failed comparison prints both files' figures in
    // full.
    const DumpFileFigures& f = e.figures;
    std::string text = e.name + " " + f.type + " " + f.unit;
    for (uint64_t n : {f.records, f.stored, f.inflated, uint64_t{f.compressions}, f.restarts, f.repeats, f.written,
                       f.bytes, f.missing, uint64_t{f.complete}})
        text += " " + std::to_string(n);
    for (const UndecodedRecord& r : f.undecodedRecords)
        text += " empty@" + std::to_string(r.offset) + "#" + std::to_string(r.seqNum);
    return text;
}

// Runs pass 1 on the container into out, or as a dry run; the ledger afterwards.
std::vector<DumpLedgerEntry> SplitLedger(const std::string& container, const std::string& out, bool dryRun,
                                         CHeldBackBudget::Limits limits, bool* ok) {
    auto options = COptionManager::Create();
    options->SetAnalyzeOption(container.c_str(), out.c_str(), 0x1FF, nullptr, nullptr);
    ExtLibraryInfo libs;
    // Loads the libraries the split decodes with; they must stay loaded until Exec has returned.
    Initialyze(&libs);
    auto split = CExtractDump::Create(options.get(), libs.zlib.get(), libs.lz4.get(), limits);
    // Has to be set before Exec, which is what decides whether files are made.
    split->SetDryRun(dryRun);
    *ok = split->Exec();
    // Copied out, because the entries belong to the split object, which ends with this function.
    const std::deque<DumpLedgerEntry>& entries = split->GetLedger().Entries();
    std::vector<DumpLedgerEntry> ledger(entries.begin(), entries.end());
    Finalyze(&libs);
    return ledger;
}
}  // namespace

// A dry run decides every record as the split that writes does: the same
// files by the same names with the same figures, and nothing made.
TEST(DumpDryRun, DecidesAsTheSplitThatWrites) {
    Record undecodable = DkcRecord(0x11, 1, 0, 3, P(13));
    undecodable.overrideTransReserved = true;  // says zlib, holds plain bytes
    undecodable.transReserved = 0x4;
    ContainerBuilder held(1, 5);
    // Held back past the limit: 3, its repeat and 4 are written out early; 2
    // comes too late and is left out, the gap stays in the file.
    for (uint32_t seq : {1u, 3u, 3u}) held.Add(DkcRecord(0x11, 0, 0, seq, P(seq, 100)));
    // The waiting records may take 1000 bytes in this test. Number 3 and its repeat use 200 at
    // most, and these 3000 bytes go past the limit.
    held.Add(DkcRecord(0x11, 0, 0, 4, P(4, 3000)));
    held.Add(DkcRecord(0x11, 0, 0, 2, P(2, 100)));
    held.Add(Last(DkcRecord(0x11, 0, 0, 5, P(5, 100))));
    // An undecodable record held back, then written in its place.
    held.Add(DkcRecord(0x11, 1, 0, 1, P(11, 100), Compression::Lz4));
    // Number 3 arrives before 2, so the record has to keep its place while it waits even though it
    // has no data to give.
    held.Add(undecodable);
    held.Add(DkcRecord(0x11, 1, 0, 2, P(12, 100), Compression::Zlib));
    held.Add(Last(DkcRecord(0x11, 1, 0, 4, P(14, 100))));
    // A restart, and a stream that goes on after its last record.
    for (uint32_t seq : {5u, 7u, 1u}) held.Add(DkcRecord(0x13, 0, 0, seq, P(20 + seq, 100)));
    held.Add(Last(DkcRecord(0x13, 0, 0, 3, P(23, 100))));
    held.Add(Last(DkcRecord(0x27, 0, 0, 1, P(31, 100))));
    held.Add(DkcRecord(0x27, 0, 0, 2, P(32, 100)));
    held.Add(GumRecord(0x11, 1, 15, P(41, 100)));
    // TERN5: WCHK1 generations renamed, or kept when there are three.
    ContainerBuilder tern5(3, 0);
    AddDemoWchk1Generations(&tern5);
    // Three generations of one file, so here the ledger must show the names with their suffixes,
    // as on disk.
    for (uint32_t generation : {1u, 2u, 3u})
        tern5.Add(Last(DkcRecord(0x31, 3, (generation << 16) | 1, 1, P(50 + generation, 100))));
    struct Case {
        const char* name;
        const ContainerBuilder& container;
    } cases[] = {{"held back", held}, {"TERN5 generations", tern5}};
    for (const Case& c : cases) {
        TempDir dir;
        c.container.WriteTo(dir / "c.dmp");
        // Only the writing run gets its directory. The one for the dry run is left out on purpose,
        // so that its absence afterwards shows that nothing was made.
        ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
        // Only the byte limit is lowered; the limit on the number of records stays at its default.
        const CHeldBackBudget::Limits limits{1000, CHeldBackBudget::kDefaultLimits.records};
        bool wrote = false, counted = false;
        // Both runs use the same container and limits, so a difference in the figures can only
        // come from the dry run.
        const std::vector<DumpLedgerEntry> written = SplitLedger(dir / "c.dmp", dir / "out", false, limits, &wrote);
        const std::vector<DumpLedgerEntry> dry = SplitLedger(dir / "c.dmp", dir / "dry", true, limits, &counted);
        EXPECT_TRUE(wrote) << c.name;
        EXPECT_TRUE(counted) << c.name;
        ASSERT_EQ(dry.size(), written.size()) << c.name;
        for (size_t i = 0; i < dry.size(); ++i) EXPECT_EQ(Figures(dry[i]), Figures(written[i])) << c.name;
        EXPECT_FALSE(FileExists(dir / "dry")) << c.name;
        // The ledger of the split that writes tells the files as they are.
        std::vector<std::string> names;
        for (const DumpLedgerEntry& e : written) {
            // The ledger's byte count must be the real size of the file, which also shows that it
            // holds the name after renaming.
            EXPECT_EQ(ReadFileBytes(dir / ("out/" + e.name)).size(), e.figures.bytes) << c.name << " " << e.name;
            // The ledger names include the directories, while the listing below has bare names.
            // Without a slash the position wraps to 0 and the whole name is kept.
            names.push_back(e.name.substr(e.name.rfind('/') + 1));
        }
        std::sort(names.begin(), names.end());
        std::vector<std::string> made;
        for (const FileNameList& f : com_SearchFile((dir / "out/dkc200/dump").c_str(), "*")) made.push_back(f.name);
        // Equal lists work both ways: no file on disk is missing from the ledger and no entry
        // lacks its file.
        EXPECT_EQ(made, names) << c.name;
    }
}
