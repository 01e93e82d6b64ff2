// The removal of kelvotool's temporary trees: what a run made goes, nothing
// a link points at does.
#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "ContainerBuilder.h"
#include "tool/ToolTemporary.h"

using namespace kelvotest;

TEST(ToolTemporary, RemovesTheTreeButNothingALinkPointsAt) {
    TempDir dir;
    WriteFileBytes(dir / "outside.dat", Bytes{1, 2, 3});
    ASSERT_EQ(mkdir((dir / "keep").c_str(), 0700), 0);
    WriteFileBytes(dir / "keep/kept.dat", Bytes{4});

    std::string asked;
    setenv("TMPDIR", dir.path().c_str(), 1);
    const std::string tree = MakeTemporaryDirectory("kelvotool", &asked);
    unsetenv("TMPDIR");
    ASSERT_FALSE(tree.empty());
    // A compare side's tree, with more files than one directory read holds.
    for (const char* d : {"/a", "/a/dkc200", "/a/dkc200/dump", "/a/dkc200/config", "/b"})
        ASSERT_EQ(mkdir((tree + d).c_str(), 0700), 0) << d;
    for (int i = 0; i < 300; ++i)
        WriteFileBytes(tree + "/a/dkc200/config/file-with-a-longer-name-" + std::to_string(i) + ".dat", Bytes{0});
    WriteFileBytes(tree + "/a/dkc200/dump/dkcsm00.dmp", Bytes{5});
    WriteFileBytes(tree + "/a/manifest.jsonl", Bytes{6});
    ASSERT_EQ(symlink((dir / "outside.dat").c_str(), (tree + "/b/file-link").c_str()), 0);
    ASSERT_EQ(symlink((dir / "keep").c_str(), (tree + "/b/directory-link").c_str()), 0);

    RemoveTemporaryTree(tree.c_str());
    EXPECT_FALSE(FileExists(tree));
    EXPECT_TRUE(FileExists(dir / "outside.dat"));
    EXPECT_TRUE(FileExists(dir / "keep/kept.dat"));

    // Gone already, or never made: nothing to do, errno as it was.
    errno = 0;
    RemoveTemporaryTree(tree.c_str());
    RemoveTemporaryTree("");
    RemoveTemporaryTree(nullptr);
    EXPECT_EQ(errno, 0);
}
