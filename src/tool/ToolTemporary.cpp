#include "tool/ToolTemporary.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

std::string MakeTemporaryDirectory(const char* stem, std::string* asked) {
    const char* tmp = std::getenv("TMPDIR");
    *asked = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/" + stem + ".XXXXXX";
    std::vector<char> name(asked->begin(), asked->end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) return std::string();
    return name.data();
}

namespace {
// The tree is as deep as the conversions make it (a/dkc200/dump/file); one
// deeper than this is left where it stands rather than walked without end.
constexpr int kDeepest = 8;

// What getdents64 fills: readdir may allocate, the system call does not.
struct DirectoryEntry {
    uint64_t inode;
    int64_t next;
    unsigned short length;
    unsigned char type;
    char name[1];
};

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Empties the opened directory and closes it.
void EmptyDirectory(int fd, int depth) {
    alignas(8) char buffer[4096];
    for (;;) {
        const long got = syscall(SYS_getdents64, fd, buffer, sizeof(buffer));
        if (got <= 0) break;
        bool removed = false;
        for (long at = 0; at < got;) {
            const DirectoryEntry* e = reinterpret_cast<const DirectoryEntry*>(buffer + at);
            at += e->length;
            if (IsDotOrDotDot(e->name)) continue;
            if (unlinkat(fd, e->name, 0) == 0) {
                removed = true;
                continue;
            }
            if (errno != EISDIR && errno != EPERM) continue;
            if (depth >= kDeepest) continue;
            const int child = openat(fd, e->name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) continue;
            EmptyDirectory(child, depth + 1);
            if (unlinkat(fd, e->name, AT_REMOVEDIR) == 0) removed = true;
        }
        // Entries removed under the reading: read it from its start again.
        if (removed && lseek(fd, 0, SEEK_SET) != 0) break;
    }
    close(fd);
}
}  // namespace

void RemoveTemporaryTree(const char* path) {
    if (path == nullptr || path[0] == '\0') return;
    const int saved = errno;
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        EmptyDirectory(fd, 0);
        rmdir(path);
    }
    errno = saved;
}
