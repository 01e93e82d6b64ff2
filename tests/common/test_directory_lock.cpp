// The exclusive hold of an output directory: one hold at a time, in one
// process or in two, nothing made in the directory, and a directory that
// cannot be held at all is told apart from one that is busy.
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ContainerBuilder.h"
#include "common/Platform.h"

using namespace kelvotest;

namespace {
PlatformLock Lock(const std::string& path, intptr_t* lock) {
    PlatformError error;
    return plat_LockDirectory(path.c_str(), lock, &error);
}

// What a hold of path comes to in a new process.
PlatformLock LockInChild(const std::string& path) {
    const pid_t pid = fork();
    if (pid == 0) {
        intptr_t lock = -1;
        _exit(static_cast<int>(Lock(path, &lock)));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? static_cast<PlatformLock>(WEXITSTATUS(status)) : PlatformLock::Unavailable;
}
}  // namespace

TEST(DirectoryLock, OneHoldAtATimeInOneProcessOrTwo) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "other").c_str(), 0755), 0);
    ASSERT_EQ(symlink("out", (dir / "link").c_str()), 0);
    intptr_t first = -1, second = -1;
    ASSERT_EQ(Lock(dir / "out", &first), PlatformLock::Held);
    EXPECT_EQ(Lock(dir / "out", &second), PlatformLock::Busy);
    // Another name of the same directory is the same directory.
    EXPECT_EQ(Lock(dir / "link", &second), PlatformLock::Busy);
    EXPECT_EQ(Lock(dir / "out/.", &second), PlatformLock::Busy);
    EXPECT_EQ(LockInChild(dir / "out"), PlatformLock::Busy);
    EXPECT_EQ(LockInChild(dir / "other"), PlatformLock::Held);
    EXPECT_EQ(Lock(dir / "other", &second), PlatformLock::Held);
    plat_UnlockDirectory(second);
    EXPECT_EQ(DirectoryNames(dir / "out"), std::vector<std::string>());

    plat_UnlockDirectory(first);
    EXPECT_EQ(LockInChild(dir / "out"), PlatformLock::Held);
    ASSERT_EQ(Lock(dir / "out", &first), PlatformLock::Held);
    plat_UnlockDirectory(first);
}

TEST(DirectoryLock, WhatCannotBeHeldIsNotBusy) {
    TempDir dir;
    WriteFileBytes(dir / "file", Bytes{'x'});
    ASSERT_EQ(mkdir((dir / "unreadable").c_str(), 0300), 0);
    intptr_t lock = -1;
    EXPECT_EQ(Lock(dir / "missing", &lock), PlatformLock::Unavailable);
    EXPECT_EQ(Lock(dir / "file", &lock), PlatformLock::Unavailable);
    // Root reads every directory.
    if (geteuid() != 0) {
        EXPECT_EQ(Lock(dir / "unreadable", &lock), PlatformLock::Unavailable);
    }
    chmod((dir / "unreadable").c_str(), 0700);
}
