// One conversion at a time per output directory: a second conversion into a
// directory that a running one holds is refused before it makes anything, and
// the running one is not disturbed; conversions into other directories go on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ContainerBuilder.h"
#include "TraceCapture.h"
#include "common/Platform.h"
#include "common/common.h"
#include "kelvo.h"

using namespace kelvotest;

namespace {

constexpr unsigned kConvert = KELVO_OPT_SM | KELVO_OPT_PM | KELVO_OPT_CONFIG | KELVO_OPT_TRACE;

// Every file below dir, by its name relative to dir, with its bytes.
void Collect(const std::string& dir, const std::string& prefix, std::map<std::string, Bytes>* files) {
    for (const std::string& name : DirectoryNames(dir)) {
        const std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            Collect(path, prefix + name + "/", files);
        else
            (*files)[prefix + name] = ReadFileBytes(path);
    }
}

std::map<std::string, Bytes> Tree(const std::string& dir) {
    std::map<std::string, Bytes> files;
    Collect(dir, "", &files);
    return files;
}

int Convert(const std::string& dump, const std::string& out, const std::string& log, int* rc) {
    *rc = 0;
    return ConvertSystemDump(dump.c_str(), const_cast<char*>(out.c_str()), kConvert, nullptr,
                             const_cast<char*>(log.c_str()), rc);
}

ContainerBuilder Dump(uint32_t seed) {
    ContainerBuilder b(2, 3);
    for (uint32_t sm : {0x00u, 0x01u})
        for (uint32_t seq = 1; seq <= 3; ++seq)
            b.Add(DkcRecord(0x11, sm, 0, seq, Pattern(5000, seed + seq), Compression::Zlib, seq == 3));
    b.Add(DkcRecord(0x25, seed, 0, 1, Pattern(2000, seed), Compression::Lz4, true));
    return b;
}

}  // namespace

TEST(ApiOutputLock, ASecondConversionIntoAHeldDirectoryIsRefusedBeforeItMakesAnything) {
    TempDir dir;
    Dump(1).WriteTo(dir / "a.dmp");
    Dump(7).WriteTo(dir / "b.dmp");
    const std::string out = dir / "out";
    const std::string other = dir / "other";
    const std::string done = dir / "done";
    for (const std::string& d : {out, other, done, dir / "ref"}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    int rc = 0;
    ASSERT_EQ(Convert(dir / "a.dmp", dir / "ref", dir / "ref.log", &rc), 0) << rc;
    const std::map<std::string, Bytes> wanted = Tree(dir / "ref");
    ASSERT_FALSE(wanted.empty());

    // The first conversion, in another process, reads A from a pipe that
    // stays empty: it holds the directory and has made nothing yet.
    const std::string fifo = dir / "a.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int code = 0;
        const int result = Convert(fifo, out, dir / "first.log", &code);
        _exit(result == 0 ? 0 : 100 + code);
    }
    // Opened once the first conversion opens its input, which it reads only
    // when it holds the directory.
    const int writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);

    const std::string log = dir / "second.log";
    EXPECT_EQ(Convert(dir / "b.dmp", out, log, &rc), -1);
    EXPECT_EQ(rc, RC_MAKE_DIRECTORY);
    EXPECT_EQ(LogFileLines(log),
              std::vector<std::string>{
                  "!!! Error !!! The output directory is in use by another conversion.(dir=" + out + ")"});
    EXPECT_EQ(DirectoryNames(out), std::vector<std::string>()) << "the refused conversion made something";
    // Another directory is no one's.
    EXPECT_EQ(Convert(dir / "b.dmp", other, dir / "other.log", &rc), 0) << rc;

    const Bytes a = ReadFileBytes(dir / "a.dmp");
    WriteToDescriptor(writer, a, 0, a.size());
    close(writer);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the first conversion failed";
    EXPECT_TRUE(Tree(out) == wanted) << "the first conversion's output differs from A's own";

    // Released at its end: the directory is free again, for B's files.
    EXPECT_EQ(Convert(dir / "b.dmp", out, dir / "again.log", &rc), 0) << rc;
    const std::map<std::string, Bytes> now = Tree(out);
    for (const auto& f : Tree(other)) {
        const auto there = now.find(f.first);
        EXPECT_TRUE(there != now.end() && there->second == f.second) << f.first;
    }
    com_SetOutputTraceMode(false);
}

TEST(ApiOutputLock, TheDirectoryIsReleasedOnEveryEnd) {
    TempDir dir;
    Dump(1).WriteTo(dir / "good.dmp");
    WriteFileBytes(dir / "bad.dmp", Bytes(300, 'x'));
    ContainerBuilder broken = Dump(1);
    broken.AddRaw(Bytes(300, 0xEE));
    broken.WriteTo(dir / "broken.dmp");
    struct Case {
        const char* dump;
        int result;
    };
    for (const Case& c : {Case{"good.dmp", 0}, Case{"bad.dmp", -1}, Case{"broken.dmp", -1}}) {
        SCOPED_TRACE(c.dump);
        const std::string out = dir / (std::string(c.dump) + ".out");
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        int rc = 0;
        EXPECT_EQ(Convert(dir / c.dump, out, out + ".log", &rc), c.result) << rc;
        intptr_t lock = -1;
        PlatformError error;
        EXPECT_EQ(plat_LockDirectory(out.c_str(), &lock, &error), PlatformLock::Held);
        plat_UnlockDirectory(lock);
    }
    com_SetOutputTraceMode(false);
}
