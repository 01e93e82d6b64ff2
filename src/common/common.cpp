#include "common/common.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

// The high byte goes to cdev and the low byte to rdev: 0x1234 gives 0x12 and 0x34.
void com_PdevToCdevRdev(unsigned char* cdev, unsigned char* rdev, uint16_t pdev) {
    *cdev = static_cast<unsigned char>(pdev >> 8);
    *rdev = static_cast<unsigned char>(pdev & 0xFF);
}

bool com_GetLongAt(const char* image, size_t size, uint64_t offset, uint32_t* out) {
    // The small size is tested first because size - 4 would wrap around. Comparing offset with
    // size - 4 also avoids the overflow that offset + 4 could have. In 10 bytes, offset 6 is the
    // last one accepted.
    if (image == nullptr || size < 4 || offset > size - 4) return false;
    *out = com_GetLong(image + offset);
    return true;
}

bool com_GetShortAt(const char* image, size_t size, uint64_t offset, uint16_t* out) {
    // The same order of tests as in com_GetLongAt; in 10 bytes, offset 8 is the last one accepted.
    if (image == nullptr || size < 2 || offset > size - 2) return false;
    *out = com_GetShort(image + offset);
    return true;
}

void com_Bin2Str(const unsigned char* data, size_t length, char* out) {
    static const char kHex[] = "0123456789ABCDEF";
    if (length == 0) return;
    for (size_t i = 0; i < length; ++i) {
        // High half first: the byte 0x3F becomes "3F".
        out[2 * i] = kHex[data[i] >> 4];
        out[2 * i + 1] = kHex[data[i] & 0x0F];
    }
    out[2 * length] = '\0';
}

std::string com_Bin2Str(const unsigned char* data, size_t length) {
    // One character more than the digits, for the NUL that the other overload writes; the resize
    // below removes it again.
    std::string s(2 * length + 1, '\0');
    com_Bin2Str(data, length, &s[0]);
    s.resize(2 * length);
    return s;
}

bool isHexString(const char* text, unsigned int length) {
    if (text == nullptr) return false;
    for (unsigned int i = 0; i < length; ++i) {
        // The NUL needs its own test, since strchr also finds the terminator of the digit string.
        // It also stops the loop at the end of a text shorter than length. A length of 0 gives
        // true for any text that is not null.
        if (text[i] == '\0' || std::strchr("0123456789ABCDEFabcdef", text[i]) == nullptr) return false;
    }
    return true;
}

// Compares bytes, not numbers or letters of a language: "file10" sorts before "file2", and "B"
// before "a".
int CompareFileName(const FileNameList& a, const FileNameList& b) {
    return std::strcmp(a.name.c_str(), b.name.c_str());
}

// A directory that cannot be listed gives an empty list, the same as one without a match.
std::vector<FileNameList> com_SearchFile(const char* directory, const char* pattern) {
    std::vector<FileNameList> list;
    // An empty directory name is no directory: never the root by way of "" + "/".
    if (pattern == nullptr || pattern[0] == '\0' || directory == nullptr || directory[0] == '\0') return list;
    std::vector<std::string> names;
    if (!plat_ListDirectory(directory, pattern, &names)) return list;
    for (std::string& name : names) list.push_back(FileNameList{std::move(name)});
    std::sort(list.begin(), list.end(),
              [](const FileNameList& a, const FileNameList& b) { return CompareFileName(a, b) < 0; });
    return list;
}

// Returns 1 only if the pattern covers the whole text; '?' stands for exactly one character and
// case counts. For "*ab" on "aab", the star first takes nothing, 'b' then fails against the second
// 'a', the star takes one character, and "ab" matches the rest.
int wildcardmatch(const char* pattern, const char* text) {
    // Iterative matcher with one backtrack point: linear in practice, never
    // exponential on patterns with many stars.
    const char* p = pattern;
    const char* t = text;
    const char* starP = nullptr;
    const char* starT = nullptr;
    while (*t != '\0') {
        if (*p == '*') {
            starP = ++p;
            starT = t;
        } else if (*p != '\0' && (*p == '?' || *p == *t)) {
            ++p;
            ++t;
        } else if (starP != nullptr) {
            // Only the latest star is widened, by one character each time. Giving an earlier star
            // more text could not find a match that this one misses.
            p = starP;
            t = ++starT;
        } else {
            return 0;
        }
    }
    while (*p == '*') ++p;
    return *p == '\0' ? 1 : 0;
}

bool com_GetFileSize(const char* path, uint64_t* size, int* err) {
    PlatformError e;
    if (!plat_GetFileSize(path, size, &e)) {
        if (err != nullptr) *err = e.err;
        com_Fail(Failure(RC_FILE_SIZE).Quiet().At(path, e.err),
                 "!!! Error !!! Failed in the acquisition of the file size.(file=%s,%s)", path,
                 plat_ErrorFields(e).c_str());
        return false;
    }
    return true;
}

bool com_MakeDirectory(const char* path) {
    const PlatformEntry entry = plat_EntryType(path);
    if (entry == PlatformEntry::Directory) return true;
    if (entry == PlatformEntry::Other) {
        com_Fail(Failure(RC_MAKE_DIRECTORY).Quiet().At(path, EEXIST),
                 "!!! Error !!! Failed to make the directory.(Non-directory exists)");
        return false;
    }
    PlatformError e;
    if (!plat_MakeDirectory(path, &e)) {
        com_Fail(Failure(RC_MAKE_DIRECTORY).Quiet().At(path, e.err),
                 "!!! Error !!! Failed to make the directory.(dir=%s,%s)", path, plat_ErrorFields(e).c_str());
        return false;
    }
    return true;
}

std::string com_AbsolutePath(const char* path) { return plat_AbsolutePath(path); }

std::string AbsoluteName(const char* path) {
    if (path == nullptr || path[0] == '\0') return std::string();
    std::string name = path;
    std::string rest;
    while (!name.empty()) {
        const std::string absolute = com_AbsolutePath(name.c_str());
        if (!absolute.empty()) return absolute + rest;
        const size_t sep = name.find_last_of(KELVO_SEP[0]);
        if (sep == std::string::npos) {
            const std::string here = com_AbsolutePath(".");
            return here.empty() ? std::string() : here + KELVO_SEP + name + rest;
        }
        if (sep == 0) return name + rest;
        const std::string part = name.substr(sep + 1);
        // "." and ".." mean nothing below a directory that is not there.
        if (part == "." || part == "..") return std::string();
        rest = name.substr(sep) + rest;
        name.erase(sep);
    }
    return std::string();
}

bool com_IsSameFile(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return false;
    uint64_t deviceA = 0, fileA = 0, deviceB = 0, fileB = 0;
    // The identities decide only if both lookups succeed; otherwise the absolute paths are
    // compared.
    if (plat_FileIdentity(a, &deviceA, &fileA) && plat_FileIdentity(b, &deviceB, &fileB))
        return deviceA == deviceB && fileA == fileB;
    const std::string pa = com_AbsolutePath(a);
    // An empty result means that the path could not be resolved, so two unresolvable names do not
    // count as the same file.
    return !pa.empty() && pa == com_AbsolutePath(b);
}
