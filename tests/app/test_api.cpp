// The exported API and the two programs, run as a user would run them.
#include <array>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/wait.h>

#include "ContainerBuilder.h"
#include "kelvo.h"

using namespace kelvotest;

namespace {
struct Output {
    int status;
    std::string text;
};

// Runs a shell command, capturing stdout (and stderr when asked).
Output Shell(const std::string& command) {
    // Status -1 is kept for a command that could not be started or was ended by a signal, so it
    // can't be confused with an exit status, which lies in 0 to 255.
    Output out{-1, ""};
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.text.append(buf.data(), n);
    // The pipe is read to its end before pclose, which waits for the command; closing it with
    // output still to come could end the command by SIGPIPE and spoil its status.
    const int st = pclose(p);
    out.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

ContainerBuilder SmallDump() {
    ContainerBuilder b(2, 3);
    // The second argument shows up in the output names: 0x00, 0x01 and 0x0E give dkcsm00, dkcsm01
    // and dkcsm0e.
    for (uint32_t sm : {0x00u, 0x01u, 0x0Eu})
        b.Add(DkcRecord(0x11, sm, 0, 1, Pattern(1000, sm), Compression::Zlib, true));
    // An Lz4 record beside the Zlib ones, so the dump mixes both compressions.
    b.Add(DkcRecord(0x25, 0, 0, 1, Pattern(1000, 9), Compression::Lz4, true));
    return b;
}
}  // namespace

TEST(AppApi, VersionWritesExactlyFourteenBytes) {
    char buf[32];
    // The filler makes an overrun visible: the text is 13 characters plus its terminator, so bytes
    // 0 to 13 are written and buf[14] must still be 'x'.
    std::memset(buf, 'x', sizeof(buf));
    GetKelvoVersion(buf);
    EXPECT_STREQ(buf, "Version 3.7.0");
    EXPECT_EQ(buf[14], 'x');
}

TEST(AppApi, SuccessfulConversionLeavesTheReturnCodeAlone) {
    TempDir dir;
    SmallDump().WriteTo(dir / "c.dmp");
    // A non-zero start value, so a success that stored 0 would show.
    int rc = 1234;
    ASSERT_EQ(ConvertSystemDump((dir / "c.dmp").c_str(), const_cast<char*>(dir.path().c_str()), 0x1000, nullptr,
                                nullptr, &rc),
              0);
    EXPECT_EQ(rc, 1234);
    EXPECT_TRUE(FileExists(dir / "dkc200/dump/dkcsm01.dmp"));
    EXPECT_TRUE(FileExists(dir / "dkc200/dump/dkcsm0e.dmp"));
    // The dump holds a record for sm 0x00 too, so its missing file shows that these options select
    // which dumps are written.
    EXPECT_FALSE(FileExists(dir / "dkc200/dump/dkcsm00.dmp"));
    EXPECT_FALSE(FileExists(dir / "dkc200/config"));
}

TEST(AppApi, LibraryExportsOnlyTheApi) {
    const Output nm = Shell(std::string("nm -D --defined-only ") + KELVO_LIBRARY_PATH + " 2>/dev/null");
    if (nm.status != 0) GTEST_SKIP() << "nm not available";
    std::set<std::string> names;
    std::istringstream in(nm.text);
    std::string addr, kind, name;
    while (in >> addr >> kind >> name) names.insert(name);
    // A set ignores the order in which nm lists the symbols; one more exported name fails the
    // comparison just as a lost one does.
    EXPECT_EQ(names, (std::set<std::string>{"CheckSystemDump", "ConvertSystemDump", "GetKelvoVersion"}));
}

TEST(AppSample, PrintsItsReport) {
    TempDir dir;
    WriteFileBytes(dir / "bad.dmp", Bytes{'x'});
    const Output usage = Shell(std::string(KELVOSAMPLE_PATH) + " only-one");
    // An exit value of -1 arrives as its low byte, 255.
    EXPECT_EQ(usage.status, 255);
    EXPECT_EQ(usage.text, "\nUsage\n   KelvoSample  <System dump file> <Output directory>\n\n");

    // A failed check, then a failed conversion: both results -1 with the same variable.
    const Output bad = Shell(std::string(KELVOSAMPLE_PATH) + " " + (dir / "bad.dmp") + " " + dir.path());
    // The program exits with 0 although both calls failed; the failures show only in the printed
    // text.
    EXPECT_EQ(bad.status, 0);
    EXPECT_EQ(bad.text,
              "*** GetKelvoVersion() ***\n  - Version:Version 3.7.0\n\n"
              "*** CheckSystemDump() ***\n -> Result=-1, RetCode=14\n\n"
              "*** ConvertSystemDump() ***\n -> Result=-1, RetCode=14\n\n");

    SmallDump().WriteTo(dir / "good.dmp");
    const Output good = Shell(std::string(KELVOSAMPLE_PATH) + " " + (dir / "good.dmp") + " " + dir.path());
    EXPECT_EQ(good.text,
              "*** GetKelvoVersion() ***\n  - Version:Version 3.7.0\n\n"
              "*** CheckSystemDump() ***\n -> Result=0, RetCode=0\n  - DkcModel :12\n\n"
              "*** ConvertSystemDump() ***\n -> Result=0, RetCode=0\n\n");
    EXPECT_TRUE(FileExists(dir / "dkc200/dump/dkcsm0e.dmp"));
}
