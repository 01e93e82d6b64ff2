// Scratch directories of the fuzz targets: in memory (a tmpfs) when the
// machine has one, so that a run costs the converter's work and not the
// disk's (creating, truncating and evicting inodes of a journalled file
// system cost more than a small conversion).
#pragma once

#include <cstdlib>
#include <dirent.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

namespace kelvofuzz {

constexpr long kTmpfsMagic = 0x01021994;

inline bool IsWritableTmpfs(const char* dir) {
    struct statfs fs;
    return statfs(dir, &fs) == 0 && static_cast<long>(fs.f_type) == kTmpfsMagic && access(dir, W_OK | X_OK) == 0;
}

// A fresh directory below /dev/shm when that is a writable tmpfs, else below
// $TMPDIR or /tmp. KELVO_FUZZ_SCRATCH=<dir> chooses the parent.
inline std::string MakeScratchDir(const std::string& tag) {
    std::string parent;
    if (const char* forced = std::getenv("KELVO_FUZZ_SCRATCH"); forced != nullptr && *forced != '\0') {
        parent = forced;
    } else if (IsWritableTmpfs("/dev/shm")) {
        parent = "/dev/shm";
    } else {
        const char* tmp = std::getenv("TMPDIR");
        parent = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    std::string tmpl = parent + "/kelvo-" + tag + "-XXXXXX";
    if (mkdtemp(&tmpl[0]) == nullptr) throw std::runtime_error("mkdtemp below " + parent);
    return tmpl;
}

// Names in a directory, without "." and "..".
inline std::vector<std::string> ListDirectory(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const struct dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

}  // namespace kelvofuzz
