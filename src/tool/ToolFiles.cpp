/*
 * Checks the header of a dump before it is converted, and does the plain file and process work
 * around it: telling streams, making directories, draining a descriptor, listing a tree and
 * waiting for a child. The functions share no state and may be called in any order. Results come
 * back through pointers or return values, and calls that a signal interrupts are repeated.
 */
#include "tool/ToolFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/Platform.h"
#include "dump/ExtractDump.h"
#include "dump/ReadDump.h"
#include "tool/ExitStatus.h"

bool CheckDumpHeader(const char* input, CConversionObserver* observer, bool processWide, int* model,
                     std::unique_ptr<CReadDump>* checkedInput, ConversionOutcome* failed) {
    ConversionSettings checking;
    checking.processWide = processWide;
    checking.observer = observer;
    CConversionState state(checking);
    std::unique_ptr<CExtractDump> check = CExtractDump::Create(nullptr, nullptr, nullptr);
    bool valid = false;
    {
        // The state is bound only while the header is read; it outlives this block, so the outcome
        // can still be taken from it below.
        CConversionScope bound(&state);
        valid = check->GetDkcModelbyCGIDump(input, model);
    }
    if (!valid) {
        *failed = state.Outcome();
        return false;
    }
    // Without a taker, the bytes read stay with check and go when it does, which matters for a
    // pipe, as it cannot be read again.
    if (checkedInput != nullptr) *checkedInput = check->ReleaseCheckedInput();
    return true;
}

bool IsStreamInput(const char* path) {
    struct stat st;
    // stat follows links, so a link to a pipe counts as one; a path that cannot be examined does
    // not.
    return stat(path, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

bool MakeDirectories(const std::string& path, int* err) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        *err = S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
        return *err == 0;
    }
    // The search starts before the last character, so a trailing slash is passed over: "a/b/"
    // gives the parent "a", as "a/b" does.
    const size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
    if (slash != std::string::npos && slash != 0 && !MakeDirectories(path.substr(0, slash), err)) return false;
    // EEXIST is no failure, since another process may have made the directory after the stat
    // above.
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        *err = errno;
        return false;
    }
    *err = 0;
    return true;
}

void ReadToEnd(int fd, std::string* out) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n > 0) out->append(buffer, static_cast<size_t>(n));
        // A read interrupted by a signal is tried again; what was read before an error stays in
        // *out.
        if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    close(fd);
}

namespace {
void ListInto(const std::string& base, const std::string& relative, bool descend, bool regularOnly,
              std::vector<std::string>* out) {
    DIR* dir = opendir((base + KELVO_SEP + relative).c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (const struct dirent* e = readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    // Closed before the recursion, so a deep tree holds only one directory open at a time.
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string child = relative + KELVO_SEP + name;
        struct stat st;
        // lstat does not follow links: a link to a directory is an entry of its own here and is
        // not descended into, so a loop of links cannot trap the listing. An entry gone since
        // readdir is passed over.
        if (lstat((base + KELVO_SEP + child).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (descend) ListInto(base, child, descend, regularOnly, out);
        } else if (!regularOnly || S_ISREG(st.st_mode)) {
            out->push_back(child);
        }
    }
}
}  // namespace

std::vector<std::string> ListFiles(const std::string& base, const std::string& relative, bool descend,
                                   bool regularOnly) {
    std::vector<std::string> out;
    ListInto(base, relative, descend, regularOnly, &out);
    return out;
}

int WaitForChild(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // An exit status of 3 comes back as 3, an end by signal 2 as kExitSignalBase + 2.
    return WIFSIGNALED(status) ? kExitSignalBase + WTERMSIG(status) : WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
