// A stand-in for the archiver library tar32.dll, for the tests of the Windows
// build: it exports what the converter uses (the entry point Tar and a file
// version resource), records each command line it is given and packs the
// named files into a gzip-compressed tar archive.
//
// Command line: option words starting with "--" are ignored; then the mode,
// "cvfZ" or "-c -z"; then the archive (quoted when it holds blanks) and the
// names to pack, relative to the current directory. A name may end in a
// wildcard pattern; a directory is packed with everything below it; a name
// that matches nothing is skipped.
//
// Environment: TAR32STUB_RECORD names a file to which "<current directory>|
// <command line>" is appended for each call; TAR32STUB_RESULT, when set to a
// non-zero number, makes Tar fail with that result and the text
// "stand-in failure\n".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <windows.h>
#include <zlib.h>

namespace {

std::string Env(const char* name) {
    char value[1024];
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof(value));
    return n > 0 && n < sizeof(value) ? std::string(value) : std::string();
}

void Record(const char* commandLine) {
    const std::string file = Env("TAR32STUB_RECORD");
    if (file.empty()) return;
    char cwd[1024] = {};
    GetCurrentDirectoryA(sizeof(cwd), cwd);
    if (FILE* f = std::fopen(file.c_str(), "ab")) {
        std::fprintf(f, "%s|%s\n", cwd, commandLine);
        std::fclose(f);
    }
}

std::vector<std::string> Split(const char* commandLine) {
    std::vector<std::string> words;
    const char* p = commandLine;
    while (*p != '\0') {
        while (*p == ' ') ++p;
        if (*p == '\0') break;
        std::string word;
        if (*p == '"') {
            for (++p; *p != '\0' && *p != '"'; ++p) word += *p;
            if (*p == '"') ++p;
        } else {
            for (; *p != '\0' && *p != ' '; ++p) word += *p;
        }
        words.push_back(word);
    }
    return words;
}

bool IsDirectory(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

struct Member {
    std::string path;
    bool directory;
};

void AddPath(const std::string& path, std::vector<Member>* members);

void AddMatches(const std::string& pattern, std::vector<Member>* members) {
    const size_t sep = pattern.find_last_of("\\/");
    const std::string dir = sep == std::string::npos ? std::string() : pattern.substr(0, sep + 1);
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(pattern.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0)
            AddPath(dir + found.cFileName, members);
    } while (FindNextFileA(h, &found));
    FindClose(h);
}

void AddPath(const std::string& path, std::vector<Member>* members) {
    if (IsDirectory(path)) {
        members->push_back(Member{path, true});
        AddMatches(path + "\\*", members);
    } else if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        members->push_back(Member{path, false});
    }
}

void Octal(char* field, size_t width, unsigned long long value) {
    std::snprintf(field, width, "%0*llo", static_cast<int>(width - 1), value);
}

bool WriteMember(gzFile out, const Member& m) {
    std::string name = m.path;
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    if (m.directory) name += '/';
    if (name.size() > 99) return false;
    std::vector<char> data;
    if (!m.directory) {
        FILE* in = std::fopen(m.path.c_str(), "rb");
        if (in == nullptr) return false;
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), in)) > 0) data.insert(data.end(), buf, buf + n);
        std::fclose(in);
    }
    char h[512] = {};
    std::memcpy(h, name.data(), name.size());
    Octal(h + 100, 8, m.directory ? 0755 : 0644);
    Octal(h + 108, 8, 0);
    Octal(h + 116, 8, 0);
    Octal(h + 124, 12, data.size());
    Octal(h + 136, 12, 0);
    std::memset(h + 148, ' ', 8);
    h[156] = m.directory ? '5' : '0';
    std::memcpy(h + 257, "ustar", 6);
    std::memcpy(h + 263, "00", 2);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    std::snprintf(h + 148, 8, "%06o", sum);
    if (gzwrite(out, h, sizeof(h)) != static_cast<int>(sizeof(h))) return false;
    if (!data.empty() && gzwrite(out, data.data(), static_cast<unsigned>(data.size())) != static_cast<int>(data.size()))
        return false;
    const size_t pad = (512 - data.size() % 512) % 512;
    const char zeros[512] = {};
    return pad == 0 || gzwrite(out, zeros, static_cast<unsigned>(pad)) == static_cast<int>(pad);
}

int Fail(LPSTR output, DWORD size, int result, const char* text) {
    if (output != nullptr && size > 0) std::snprintf(output, size, "%s", text);
    return result;
}

int Pack(const char* commandLine, LPSTR output, DWORD size) {
    const std::vector<std::string> words = Split(commandLine);
    size_t i = 0;
    while (i < words.size() && words[i].compare(0, 2, "--") == 0) ++i;
    if (i < words.size() && words[i] == "cvfZ") {
        ++i;
    } else if (i + 1 < words.size() && words[i] == "-c" && words[i + 1] == "-z") {
        i += 2;
    } else {
        return Fail(output, size, 2, "unknown mode\n");
    }
    if (i >= words.size()) return Fail(output, size, 3, "no archive\n");
    const std::string archive = words[i++];
    std::vector<Member> members;
    for (; i < words.size(); ++i) {
        if (words[i].find_first_of("*?") != std::string::npos)
            AddMatches(words[i], &members);
        else
            AddPath(words[i], &members);
    }
    gzFile out = gzopen(archive.c_str(), "wb");
    if (out == nullptr) return Fail(output, size, 4, "cannot create the archive\n");
    bool ok = true;
    for (const Member& m : members) {
        if (m.path == archive) continue;
        if (!(ok = WriteMember(out, m))) break;
    }
    const char end[1024] = {};
    ok = ok && gzwrite(out, end, sizeof(end)) == static_cast<int>(sizeof(end));
    ok = gzclose(out) == Z_OK && ok;
    return ok ? 0 : Fail(output, size, 5, "cannot write the archive\n");
}

}  // namespace

// A build without the entry point (for the test of a library that lacks it)
// exports the same function under another name.
#ifdef TAR32STUB_NO_ENTRY
#define TAR32STUB_ENTRY Pack32
#else
#define TAR32STUB_ENTRY Tar
#endif

extern "C" __declspec(dllexport) int WINAPI TAR32STUB_ENTRY(HWND, LPCSTR commandLine, LPSTR output, DWORD size) {
    if (output != nullptr && size > 0) output[0] = '\0';
    Record(commandLine != nullptr ? commandLine : "");
    const int forced = std::atoi(Env("TAR32STUB_RESULT").c_str());
    if (forced != 0) return Fail(output, size, forced, "stand-in failure\n");
    return Pack(commandLine != nullptr ? commandLine : "", output, size);
}
