// Whole-file reads of the configuration pass: one buffer reused from read to
// read, files that become shorter while they are read, and no process-wide
// state (signal dispositions) touched on the way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "ContainerBuilder.h"
#include "TraceCapture.h"
#include "common/DumpImage.h"
#include "common/common.h"

using namespace kelvotest;

TEST(DumpImage, OneBufferServesEveryReadAndGrowsOnlyForALargerFile) {
    TempDir dir;
    const Bytes large = Pattern(3 * 4096 + 100, 5);
    const Bytes small = Pattern(700, 6);
    WriteFileBytes(dir / "dkcsm00.dmp", large);
    WriteFileBytes(dir / "dkcsm01.dmp", small);
    CDumpImage image;
    ASSERT_TRUE(com_ReadDump((dir / "dkcsm00.dmp").c_str(), &image));
    EXPECT_EQ(Bytes(image.data(), image.data() + image.size()), large);
    const char* buffer = image.Buffer();
    ASSERT_TRUE(com_ReadDump((dir / "dkcsm01.dmp").c_str(), &image));
    EXPECT_EQ(Bytes(image.data(), image.data() + image.size()), small);
    EXPECT_EQ(image.Buffer(), buffer);
    EXPECT_EQ(image.Capacity(), large.size());
    image.Release();
    EXPECT_EQ(image.data(), nullptr);
    EXPECT_EQ(image.size(), 0u);
}

namespace {
std::string g_cutPath;
off_t g_cutTo = 0;
void CutFile(const char* path) {
    if (g_cutPath == path && truncate(path, g_cutTo) != 0) std::abort();
}
}  // namespace

// Another process cutting the file between its size and its read must not
// fail the read: the bytes past the new end read as zero, with one warning.
TEST(DumpImage, FileCutShortWhileReadReadsZeroPastItsNewEnd) {
    TempDir dir;
    TraceCapture trace;
    const std::string path = dir / "dkcsm05.dmp";
    const Bytes content = Pattern(64 * 4096, 9);
    WriteFileBytes(path, content);
    CDumpImage image;
    // A first, larger read leaves old bytes in the buffer: the tail must not show them.
    WriteFileBytes(dir / "big", Pattern(80 * 4096, 3));
    ASSERT_TRUE(com_ReadDump((dir / "big").c_str(), &image));
    g_cutPath = path;
    g_cutTo = 5 * 4096 + 10;
    com_SetReadDumpHook(&CutFile);
    const bool ok = com_ReadDump(path.c_str(), &image);
    com_SetReadDumpHook(nullptr);
    ASSERT_TRUE(ok);
    Bytes seen(image.data(), image.data() + image.size());
    ASSERT_EQ(seen.size(), content.size());
    EXPECT_TRUE(std::equal(seen.begin(), seen.begin() + g_cutTo, content.begin()));
    EXPECT_TRUE(std::all_of(seen.begin() + g_cutTo, seen.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(trace.Matching("!!! Warning !!! The file became shorter while it was read").size(), 1u);
    EXPECT_TRUE(trace.Has("Close " + path));
}

// A directory in place of a file fails as a read, with its code and log line.
TEST(DumpImage, DirectoryInPlaceOfAFileFailsAsARead) {
    TempDir dir;
    TraceCapture trace;
    mkdir((dir / "dkcsm09.dmp").c_str(), 0755);
    com_SetReturnCode(0);
    CDumpImage image;
    EXPECT_FALSE(com_ReadDump((dir / "dkcsm09.dmp").c_str(), &image));
    EXPECT_EQ(image.size(), 0u);
    EXPECT_EQ(com_GetRetrunCode(), RC_READ_FILE);
    EXPECT_TRUE(trace.HasPrefix("!!! Error !!! Failed to read the file.(file=" + (dir / "dkcsm09.dmp")));
}
