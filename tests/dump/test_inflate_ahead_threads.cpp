// Reading and decoding ahead on worker threads changes nothing a user sees:
// every conversion gives the same files, result, return code and log lines
// with one thread as with several. Run under ThreadSanitizer (label tsan).
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "ContainerBuilder.h"
#include "ConversionRun.h"
#include "DemoContainer.h"
#include "common/common.h"
#include "dump/InflateAhead.h"

using namespace kelvotest;

namespace {

constexpr unsigned kOptSm = 0x2;
constexpr unsigned kOptConfig = 0x10000;

// What a user can see of one conversion. Two runs agree when the four members are equal, so
// anything that differs by nature, such as a temporary path, has to be taken out before it gets
// here.
struct Snapshot {
    int result = 0;
    int returnCode = 0;
    std::vector<std::string> log;
    std::vector<std::pair<std::string, Bytes>> files;
};

// Replaces every occurrence of `from` in s.
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // string is not replaced again. The searched string must not be empty: it would be found at
    // each position and the loop would not end.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// Decodes done on worker threads, so that a test knows reading ahead engaged
// (a Start that declined would pass every comparison).
std::atomic<unsigned> g_workerDecodes{0};
// Relaxed order is enough because the counter publishes no other data; the test only asks whether
// it is above zero.
void CountWorkerDecode() { g_workerDecodes.fetch_add(1, std::memory_order_relaxed); }

// Thread count and hook are static settings of CInflateAhead, so they are set before
// ConversionRun, whose constructor does the whole conversion, and put back to null and 0 right
// after it. Otherwise a later test in the same program would inherit them.
Snapshot Convert(const Bytes& container, unsigned options, unsigned threads,
                 CInflateAhead::WorkerHook hook = &CountWorkerDecode) {
    CInflateAhead::SetThreadCount(threads);
    CInflateAhead::SetWorkerHook(hook);
    ConversionRun run(container, options);
    CInflateAhead::SetWorkerHook(nullptr);
    CInflateAhead::SetThreadCount(0);
    Snapshot s;
    s.result = run.result;
    s.returnCode = run.returnCode;
    // The temporary paths differ from run to run.
    for (const std::string& line : run.Log())
        s.log.push_back(ReplaceAll(ReplaceAll(line, run.out(), "<out>"), run.dump(), "<dump>"));
    // Snapshots are compared index by index, so this relies on com_SearchFile listing equal
    // directories in the same order.
    for (const char* dir : {"/dkc200/dump", "/dkc200/config"}) {
        // The inner parentheses make a std::string first; adding the literal directly to the char
        // pointer would not compile. The stored name starts at /dkc200, without the temporary
        // directory in front.
        for (const FileNameList& f : com_SearchFile((run.out() + dir).c_str(), "*"))
            s.files.emplace_back(dir + ("/" + f.name), ReadFileBytes(run.out() + dir + "/" + f.name));
    }
    return s;
}

// Takes the run with one thread as the reference and holds the runs with two and three threads
// against it.
void ExpectSameWithThreads(const std::string& name, const Bytes& container, unsigned options) {
    SCOPED_TRACE(name);
    const Snapshot one = Convert(container, options, 1);
    for (unsigned threads : {2u, 3u}) {
        SCOPED_TRACE(threads);
        // Reset after the reference run and before each threaded run, so the check below counts
        // the decodes of that run alone.
        g_workerDecodes = 0;
        const Snapshot many = Convert(container, options, threads);
        EXPECT_GT(g_workerDecodes.load(), 0u) << "nothing was decoded ahead";
        EXPECT_EQ(many.result, one.result);
        EXPECT_EQ(many.returnCode, one.returnCode);
        EXPECT_EQ(many.log, one.log);
        // Fatal, because the loop below indexes both lists by the length of one. It leaves only
        // this helper; the calling test goes on with its next container.
        ASSERT_EQ(many.files.size(), one.files.size());
        for (size_t i = 0; i < one.files.size(); ++i) {
            EXPECT_EQ(many.files[i].first, one.files[i].first);
            // Compared as a plain condition so that a failure prints the file's path and not the
            // contents of both files.
            EXPECT_TRUE(many.files[i].second == one.files[i].second) << one.files[i].first;
        }
    }
}

// Puts the bytes into the record as they are and sets the compression bits by hand: 0x4 sends them
// to inflate, which takes zlib and gzip, and 0x8 to lz4. That way a payload can be damaged after
// it was compressed.
Record Raw(uint32_t seq, Bytes stored, uint32_t transReserved, bool last = false) {
    Record r = DkcRecord(0x11, 0, 0, seq, std::move(stored), Compression::Stored, last);
    r.overrideTransReserved = true;
    r.transReserved = transReserved;
    return r;
}

// A stream of good zlib, gzip and lz4 records around the record under test,
// so that records before and after it are in flight on the workers.
Bytes Around(const std::function<void(ContainerBuilder&)>& middle) {
    ContainerBuilder b;
    for (uint32_t seq = 1; seq <= 12; ++seq) {
        // The kinds rotate with the number: 1 is zlib, 2 gzip, 3 lz4, 4 zlib again. The parity of
        // the number picks one of two SM files, and the sizes grow from 21000 to 32000 bytes.
        const Compression c = seq % 3 == 0 ? Compression::Lz4 : seq % 3 == 1 ? Compression::Zlib : Compression::Gzip;
        b.Add(DkcRecord(0x11, seq % 2, 0, seq, Pattern(20000 + 1000 * seq, seq), c));
    }
    middle(b);
    // Numbers 19 and 20 both carry the last flag because the odd and the even numbers go to
    // different files, and each file needs its own end.
    for (uint32_t seq = 13; seq <= 20; ++seq)
        b.Add(DkcRecord(0x11, seq % 2, 0, seq, Pattern(30000, seq), Compression::Zlib, seq >= 19));
    return b.Build();
}

// Drops bytes from the end; drop must not exceed the size of b.
Bytes Cut(const Bytes& b, size_t drop) { return Bytes(b.begin(), b.end() - static_cast<std::ptrdiff_t>(drop)); }

}  // namespace

TEST(InflateAhead, DemoDumpIsTheSameWithAnyThreadCount) {
    const Bytes demo = BuildDemoContainer(2, 5).Build();
    ExpectSameWithThreads("demo, all dumps", demo, 0x1FF | kOptConfig);
    ExpectSameWithThreads("demo, SM only", demo, kOptSm);
}

TEST(InflateAhead, FailingContainersFailTheSameWithAnyThreadCount) {
    const Bytes good = Compress(Compression::Zlib, Pattern(5000, 1));
    Bytes badData = good;
    // A single bit in the middle leaves the zlib header intact, so the damage is met only after
    // decoding has begun.
    badData[badData.size() / 2] ^= 0x10;
    const Bytes truncatedZlib(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    Bytes lz4Bad = {0x14, 'A', 0x10, 0x00, 0x50, 'B', 'C', 'D', 'E', 'F'};
    // One byte over the limit of 665600 (0xA2800) inflated bytes.
    const Bytes over = Compress(Compression::Zlib, Pattern(665601, 2));
    struct Case {
        const char* name;
        Bytes container;
    };
    // Around calls the lambda before it returns, so the buffers captured by reference are still
    // alive, and each case keeps its own finished container.
    std::vector<Case> cases = {
        {"corrupt zlib payload", Around([&](ContainerBuilder& b) { b.Add(Raw(100, badData, 0x4)); })},
        {"truncated zlib payload", Around([&](ContainerBuilder& b) { b.Add(Raw(100, truncatedZlib, 0x4)); })},
        {"zlib past the cap", Around([&](ContainerBuilder& b) { b.Add(Raw(100, over, 0x4)); })},
        {"gzip header CRC flag", Around([&](ContainerBuilder& b) {
             Bytes g = Compress(Compression::Gzip, Pattern(3000, 4));
             // Announces a header checksum that was not put in, so the two bytes after the header
             // are taken for it.
             g[3] |= 0x02;
             b.Add(Raw(100, g, 0x4));
         })},
        {"bad lz4 block", Around([&](ContainerBuilder& b) { b.Add(Raw(100, lz4Bad, 0x8)); })},
        {"garbage as zlib", Around([&](ContainerBuilder& b) { b.Add(Raw(100, Pattern(300, 5), 0x4)); })},
        {"illegal data size mid-stream", Around([&](ContainerBuilder& b) {
             // DataSize counts 160 bytes of the header besides the payload, so 100 is below the
             // smallest legal value.
             Record r = Raw(100, Pattern(64, 6), 0x4);
             r.overrideDataSize = true;
             r.dataSize = 100;
             b.Add(r);
         })},
        {"compressed payload too long",
         Around([&](ContainerBuilder& b) { b.Add(Raw(100, Pattern(0x100001, 7), 0x4)); })},
        {"unknown record type",
         Around([&](ContainerBuilder& b) { b.Add(DkcRecord(0x55, 0, 0, 1, Pattern(900, 8), Compression::Zlib)); })},
    };
    // Containers that end inside a header or a compressed payload.
    const Bytes stream = Around([](ContainerBuilder&) {});
    for (size_t drop : {size_t{1}, size_t{100}, size_t{191}, size_t{192}, size_t{20000}}) {
        cases.push_back({"cut", Cut(stream, drop)});
    }
    ContainerBuilder partial;
    // A whole record comes first so that the workers have something to decode; the helper fails a
    // run in which they decoded nothing.
    partial.Add(DkcRecord(0x11, 0, 0, 1, Pattern(2000, 1), Compression::Zlib));
    Record cut = DkcRecord(0x11, 0, 0, 2, Pattern(2000, 2), Compression::Lz4);
    cut.truncateAfterHeader = true;
    cut.keepPayloadBytes = 10;
    partial.Add(cut);
    cases.push_back({"lz4 payload cut", partial.Build()});
    // Changed only after the previous container was built. With no payload byte left the input
    // ends right behind a header, which the split treats differently from a payload that breaks
    // off.
    cut.keepPayloadBytes = 0;
    cases.push_back(
        {"payload missing",
         ContainerBuilder().Add(DkcRecord(0x11, 0, 0, 1, Pattern(2000, 1), Compression::Zlib)).Add(cut).Build()});

    for (const Case& c : cases) ExpectSameWithThreads(c.name, c.container, 0x1FF);
}

TEST(InflateAhead, OutOfOrderRepeatedAndUnselectedRecords) {
    ContainerBuilder b;
    // Numbers 2 and 4 come twice, 3 comes before 1, and 8, which carries the last flag, comes
    // before 7.
    const uint32_t order[] = {3, 1, 2, 2, 5, 4, 4, 6, 8, 7};
    for (uint32_t seq : order) {
        // The three streams are interleaved and use seeds 1 to 8, 51 to 58 and 91 to 98, so a
        // payload that ended up in the wrong stream would show in the files.
        b.Add(DkcRecord(0x11, 0, 0, seq, Pattern(40000, seq), Compression::Zlib, seq == 8));
        b.Add(DkcRecord(0x25, 0, 0x10, seq, Pattern(20000, 50 + seq), Compression::Lz4,
                        seq == 8));  // PM: unselected with SM only
        b.Add(DkcRecord(0x11, 1, 0, seq, Pattern(30000, 90 + seq), Compression::Gzip, seq == 8));
    }
    const Bytes container = b.Build();
    ExpectSameWithThreads("all dumps", container, 0x1FF);
    ExpectSameWithThreads("SM only", container, kOptSm);
}

namespace {
void ThrowOnWorker() { throw std::runtime_error("worker"); }
}  // namespace

// An exception on a worker must not end the host process: reading ahead
// stops, the split reads the rest itself, and the result is the same.
TEST(InflateAhead, AnExceptionOnAWorkerLeavesTheConversionAsItWouldBe) {
    const Bytes container = BuildDemoContainer().Build();
    const Snapshot one = Convert(container, kOptSm | kOptConfig, 1);
    // The throwing hook takes the place of the counting one, so this test cannot use the decode
    // counter and compares the snapshots directly.
    const Snapshot thrown = Convert(container, kOptSm | kOptConfig, 3, &ThrowOnWorker);
    EXPECT_EQ(thrown.result, one.result);
    EXPECT_EQ(thrown.returnCode, one.returnCode);
    EXPECT_EQ(thrown.log, one.log);
    EXPECT_TRUE(thrown.files == one.files);
}
