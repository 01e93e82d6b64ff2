// SM dump files read by offset for the configuration pass: every read gives
// the file's bytes through buffers no larger than the limit, searches give
// what a search over the whole file gives, a file cut short while it is read
// reads zero past its new end, and the log names the reads made.
#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BufferLimit.h"
#include "ContainerBuilder.h"
#include "TraceCapture.h"
#include "common/ConversionReport.h"
#include "common/EyecatchScan.h"
#include "common/SmDumpFile.h"
#include "common/common.h"

using namespace kelvotest;

namespace {

// Texts planted at every alignment, some across 4 KiB lines, one cut by the end.
Bytes PlantedFile(size_t size, uint32_t seed) {
    Bytes b = Pattern(size, seed);
    std::mt19937 r(seed);
    const char* texts[] = {"rcft_fxdkct ", "ENVMON  ", "RCF_CNFDMP2", "VFSPPDIR", "rcft"};
    for (int i = 0; i < 200; ++i) {
        const std::string t = texts[r() % 5];
        const size_t at = r() % (size - t.size());
        std::copy(t.begin(), t.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    }
    const std::string tail = "rcft_fxd";
    std::copy(tail.begin(), tail.end(), b.end() - static_cast<std::ptrdiff_t>(tail.size()));
    return b;
}

}  // namespace

TEST(SmDumpFile, ReadsStreamsAndSearchesGiveTheFileThroughBoundedBuffers) {
    TempDir dir;
    const std::string path = dir / "dkcsm02.dmp";
    const Bytes content = PlantedFile(300 * 1024 + 6, 7);
    WriteFileBytes(path, content);
    const char* texts[] = {"rcft_fxdkct ", "ENVMON  ", "RCF_CNFDMP2", "VFSPPDIR", "rcft", "rcft_fxd", "absent!!"};
    for (uint64_t limit : {uint64_t{0}, uint64_t{4096}}) {
        SCOPED_TRACE(limit);
        BufferLimit lowered(limit);
        // With the split's index of the file, and without one (the pass reads the file once to make it).
        for (bool indexed : {true, false}) {
            CSmScanIndex indexes(texts, 4);
            if (indexed)
                indexes.Open("dkcsm02.dmp")->Feed(reinterpret_cast<const char*>(content.data()), content.size());
            CSmDumpFile file;
            ASSERT_TRUE(file.Open(path.c_str(), &indexes));
            EXPECT_EQ(file.Size(), content.size());
            EXPECT_EQ(file.Name(), "dkcsm02.dmp");
            std::mt19937 r(3);
            for (int i = 0; i < 300; ++i) {
                const uint64_t at = r() % (content.size() + 10);
                const uint64_t length = i % 3 == 0 ? r() % 70000 : r() % 100;
                Bytes got(length, 0xEE);
                const uint64_t n = file.Read(at, length, reinterpret_cast<char*>(got.data()));
                const uint64_t expected = at >= content.size() ? 0 : std::min<uint64_t>(length, content.size() - at);
                ASSERT_EQ(n, expected);
                ASSERT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(n),
                                       content.begin() + static_cast<std::ptrdiff_t>(at)));
            }
            Bytes streamed;
            ASSERT_TRUE(file.Stream(5, content.size(), [&](const char* data, uint64_t n) {
                if (limit != 0) {
                    EXPECT_LE(n, limit);
                }
                streamed.insert(streamed.end(), data, data + n);
                return true;
            }));
            EXPECT_TRUE(streamed == Bytes(content.begin() + 5, content.end()));
            const char* image = reinterpret_cast<const char*>(content.data());
            for (const char* text : texts) {
                for (uint64_t start : {0u, 1u, 2u, 4u, 4096u, 100002u, 300u * 1024u}) {
                    uint64_t want = 0, got = 0;
                    const bool expected =
                        com_EyecatchSerachOnMemory(image, content.size(), start, content.size(), text, &want);
                    ASSERT_EQ(file.Search(text, start, content.size(), &got), expected) << text << " from " << start;
                    if (expected) {
                        EXPECT_EQ(got, want) << text << " from " << start;
                    }
                }
            }
            if (limit != 0) {
                EXPECT_LE(CSmDumpFile::TakeLargestBuffer(), limit);
            }
        }
    }
}

namespace {
std::string g_cutPath;
off_t g_cutTo = 0;
void CutFile(const char* path) {
    if (g_cutPath == path && truncate(path, g_cutTo) != 0) std::abort();
}
}  // namespace

// Another process cutting the file between its size and its reads must not
// fail them: the bytes past the new end read as zero, with one warning.
TEST(SmDumpFile, FileCutShortWhileReadReadsZeroPastItsNewEnd) {
    TempDir dir;
    TraceCapture trace;
    const std::string path = dir / "dkcsm05.dmp";
    const Bytes content = Pattern(64 * 4096, 9);
    WriteFileBytes(path, content);
    g_cutPath = path;
    g_cutTo = 5 * 4096 + 10;
    com_SetReadDumpHook(&CutFile);
    CSmDumpFile file;
    const bool ok = file.Open(path.c_str(), nullptr);
    com_SetReadDumpHook(nullptr);
    ASSERT_TRUE(ok);
    Bytes seen(content.size(), 0xEE);
    ASSERT_EQ(file.Read(0, content.size(), reinterpret_cast<char*>(seen.data())), content.size());
    EXPECT_TRUE(std::equal(seen.begin(), seen.begin() + g_cutTo, content.begin()));
    EXPECT_TRUE(std::all_of(seen.begin() + g_cutTo, seen.end(), [](uint8_t b) { return b == 0; }));
    uint32_t word = 1;
    EXPECT_TRUE(file.GetLongAt(content.size() - 4, &word));
    EXPECT_EQ(word, 0u);
    file.Close();
    EXPECT_EQ(trace.Matching("!!! Warning !!! The file became shorter while it was read").size(), 1u);
    EXPECT_TRUE(trace.Has("Close " + path));
}

// An empty file and a directory in place of a file fail as reads, with their
// code and log line.
TEST(SmDumpFile, EmptyFileOrDirectoryFailsAsARead) {
    TempDir dir;
    mkdir((dir / "dkcsm09.dmp").c_str(), 0755);
    WriteFileBytes(dir / "dkcsm0a.dmp", Bytes());
    for (const char* name : {"dkcsm09.dmp", "dkcsm0a.dmp"}) {
        SCOPED_TRACE(name);
        TraceCapture trace;
        com_SetReturnCode(0);
        CSmDumpFile file;
        EXPECT_FALSE(file.Open((dir / name).c_str(), nullptr));
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(com_GetRetrunCode(), RC_READ_FILE);
        EXPECT_TRUE(trace.HasPrefix("!!! Error !!! Failed to read the file.(file=" + (dir / name)));
        EXPECT_FALSE(trace.HasPrefix("Close "));
    }
}

// The log tells the reads made, one line for reads that go on where the last
// ended, between the file's "Open" and "Close" lines.
TEST(SmDumpFile, LogNamesTheReadsMade) {
    TempDir dir;
    const std::string path = dir / "dkcsm01.dmp";
    WriteFileBytes(path, Pattern(4 << 20, 2));
    TraceCapture trace;
    {
        CSmDumpFile file;
        ASSERT_TRUE(file.Open(path.c_str(), nullptr));
        std::vector<char> buffer(3 << 20);
        file.Read(0x100000, 0x100000, buffer.data());
        file.Read(0x200000, 0x80000, buffer.data());
        file.Read(0x10, 8, buffer.data());  // through a page
        file.Read(0x20, 8, buffer.data());  // the same page: no read
    }
    EXPECT_EQ(trace.Matching("Read " + path).size(), 2u);
    EXPECT_TRUE(trace.Has("Read " + path + ", Offset=0x100000, Size=0x180000"));
    EXPECT_TRUE(trace.Has("Read " + path + ", Offset=0x0, Size=0x10000"));
    EXPECT_TRUE(trace.Has("Close " + path));
}
