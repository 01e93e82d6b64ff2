#include "ToolFiles.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

bool MakeDirectories(const std::string& path, int* err) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        *err = S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
        return *err == 0;
    }
    const size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
    if (slash != std::string::npos && slash != 0 && !MakeDirectories(path.substr(0, slash), err)) return false;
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
        if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    close(fd);
}

int WaitForChild(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return status;
}
