// Whole-file reads of the configuration pass: mapped regular files, the read
// path for anything else, and files that become shorter while mapped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "ContainerBuilder.h"
#include "TraceCapture.h"
#include "common/DumpImage.h"
#include "common/common.h"

using namespace kelvotest;

namespace {

struct sigaction CurrentSigbus() {
    struct sigaction now {};
    sigaction(SIGBUS, nullptr, &now);
    return now;
}

// The handler itself (flags such as SA_RESTORER come and go with the C library).
bool SameAction(const struct sigaction& a, const struct sigaction& b) {
    const bool info = (a.sa_flags & SA_SIGINFO) != 0;
    if (info != ((b.sa_flags & SA_SIGINFO) != 0)) return false;
    return info ? a.sa_sigaction == b.sa_sigaction : a.sa_handler == b.sa_handler;
}

}  // namespace

TEST(DumpImage, RegularFileIsMappedAndTheSignalHandlerRestoredWhenReleased) {
    TempDir dir;
    const Bytes content = Pattern(3 * 4096 + 100, 5);
    WriteFileBytes(dir / "dkcsm00.dmp", content);
    const struct sigaction before = CurrentSigbus();
    {
        CDumpImage a, b;
        ASSERT_TRUE(com_ReadDump((dir / "dkcsm00.dmp").c_str(), &a));
        ASSERT_TRUE(com_ReadDump((dir / "dkcsm00.dmp").c_str(), &b));
        EXPECT_TRUE(a.IsMapped());
        EXPECT_EQ(Bytes(a.data(), a.data() + a.size()), content);
        EXPECT_FALSE(SameAction(CurrentSigbus(), before));
        a.Release();
        EXPECT_EQ(a.data(), nullptr);
        EXPECT_FALSE(SameAction(CurrentSigbus(), before));  // b still mapped
    }
    EXPECT_TRUE(SameAction(CurrentSigbus(), before));
}

// Another process cutting a mapped dump file must not end the conversion: the
// bytes past the new end read as zero and the release logs one warning.
TEST(DumpImage, FileCutShortWhileMappedReadsZeroPastItsNewEnd) {
    TempDir dir;
    TraceCapture trace;
    const std::string path = dir / "dkcsm05.dmp";
    const Bytes content = Pattern(64 * 4096, 9);
    WriteFileBytes(path, content);
    CDumpImage image;
    ASSERT_TRUE(com_ReadDump(path.c_str(), &image));
    ASSERT_TRUE(image.IsMapped());
    ASSERT_EQ(truncate(path.c_str(), 5 * 4096 + 10), 0);

    Bytes seen(image.data(), image.data() + image.size());
    ASSERT_EQ(seen.size(), content.size());
    EXPECT_TRUE(std::equal(seen.begin(), seen.begin() + 5 * 4096 + 10, content.begin()));
    EXPECT_TRUE(std::all_of(seen.begin() + 6 * 4096, seen.end(), [](uint8_t b) { return b == 0; }));
    image.Release();
    EXPECT_EQ(trace.Matching("!!! Warning !!! The file became shorter while it was read").size(), 1u);
}

TEST(DumpImage, FaultOutsideItsMappingsStillEndsTheProcess) {
    TempDir dir;
    WriteFileBytes(dir / "mine", Pattern(8192, 1));
    WriteFileBytes(dir / "other", Pattern(8192, 2));
    EXPECT_DEATH(
        {
            CDumpImage image;
            if (!com_ReadDump((dir / "mine").c_str(), &image)) std::abort();
            const int fd = open((dir / "other").c_str(), O_RDONLY);
            const volatile char* p = static_cast<const char*>(mmap(nullptr, 8192, PROT_READ, MAP_PRIVATE, fd, 0));
            if (ftruncate(open((dir / "other").c_str(), O_WRONLY), 0) != 0) std::abort();
            std::printf("%d", p[4096]);
        },
        "");
}

// Only regular files are mapped; a directory in the file's place takes the
// read, which fails with its code and log line.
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
