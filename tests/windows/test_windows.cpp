// Tests of the Windows build, run under wine by tools/test-windows.sh:
//   kelvowin_tests <demo system dump> [name filter]
// from a fresh, empty working directory. The archiver stand-in tar32.dll and
// zlib1.dll lie beside the program, the stand-in's variants in stubs\.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>
#include <windows.h>

#include "WinTest.h"
#include "app/Convert.h"
#include "app/OptionManager.h"
#include "common/ConversionReport.h"
#include "common/ConversionState.h"
#include "common/Platform.h"
#include "common/SmDumpFile.h"
#include "common/WriteDump.h"
#include "common/common.h"
#include "dump/DataManagerTERN5.h"
#include "extlib/CompressDump.h"
#include "extlib/ExtLib.h"
#include "extlib/ExtLib_tar.h"
#include "extlib/ExtLib_zlib.h"
#include "kelvo.h"

namespace {

// Each side evaluated once: a side may be a call that does something.
#define CHECK_INT(a, b)                                                                        \
    do {                                                                                       \
        const long long checkA = (a);                                                          \
        const long long checkB = (b);                                                          \
        CHECK_MSG(checkA == checkB, std::to_string(checkA) + " != " + std::to_string(checkB)); \
    } while (0)

std::string ExeDirectory() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string p(path, n);
    return p.substr(0, p.find_last_of('\\'));
}

std::string CurrentDirectory() {
    char path[MAX_PATH];
    GetCurrentDirectoryA(sizeof(path), path);
    return path;
}

std::string FullPath(const std::string& path) {
    char full[MAX_PATH];
    GetFullPathNameA(path.c_str(), sizeof(full), full, nullptr);
    return full;
}

// A new directory below the working directory for one case.
std::string Fresh(const std::string& name) {
    const std::string dir = "t_" + name;
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

void WriteFile(const std::string& path, const std::string& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    REQUIRE(f != nullptr);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

std::string ReadFile(const std::string& path) {
    std::string data;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) data.append(buf, n);
        std::fclose(f);
    }
    return data;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Turns the execution log on into a file for one case.
class LogCapture {
public:
    explicit LogCapture(const std::string& path) : m_path(path) {
        com_SetOutputTraceFileName(m_path.c_str());
        com_ResetTraceFirstWrite();
        com_SetOutputTraceMode(true);
    }
    ~LogCapture() { com_SetOutputTraceMode(false); }
    // The messages of the log lines, without their time stamps.
    std::vector<std::string> Messages() const {
        std::vector<std::string> messages;
        for (const std::string& line : Lines(ReadFile(m_path)))
            messages.push_back(line.size() > 27 ? line.substr(27) : "");
        return messages;
    }
    bool Has(const std::string& message) const {
        for (const std::string& m : Messages()) {
            if (m == message) return true;
        }
        return false;
    }
    std::string Find(const std::string& prefix) const {
        for (const std::string& m : Messages()) {
            if (m.compare(0, prefix.size(), prefix) == 0) return m;
        }
        return "(no line starting with " + prefix + ")";
    }

private:
    std::string m_path;
};

// Sets an environment variable for one case.
class EnvScope {
public:
    EnvScope(const char* name, const char* value) : m_name(name) { SetEnvironmentVariableA(name, value); }
    ~EnvScope() { SetEnvironmentVariableA(m_name, nullptr); }

private:
    const char* m_name;
};

// Loads an archiver variant by path for one case.
class ArchiverScope {
public:
    explicit ArchiverScope(const std::string& name) { CExtLib_tar::UseLibrary(name.c_str()); }
    ~ArchiverScope() { CExtLib_tar::UseLibrary(nullptr); }
};

std::string Stub(const char* name) { return ExeDirectory() + "\\stubs\\" + name; }

const std::string& DemoDump() { return wintest::Arguments().at(0); }

constexpr unsigned kAllTypes = 0x1FF;

}  // namespace

TEST(ReturnCodeMessagesNameTheWindowsLibraries) {
    CHECK_EQ(com_GetErrorMessage(1), "Failed to load zlib1.dll.\n");
    CHECK_EQ(com_GetErrorMessage(2), "Failed to load zlib1.dll.\n");
    CHECK_EQ(com_GetErrorMessage(3), "zlib1.dll:: Failed in the function pointer acquisition of zlibVersion().\n");
    CHECK_EQ(com_GetErrorMessage(7), "Failed to load tar32.dll.\n");
    CHECK_EQ(com_GetErrorMessage(9), "tar32.dll:: Failed in the function pointer acquisition of Tar().\n");
}

TEST(LogTimeStampIsTheLocalTime) {
    SYSTEMTIME before;
    SYSTEMTIME after;
    char stamp[32];
    GetLocalTime(&before);
    com_GetDateString(stamp);
    GetLocalTime(&after);
    REQUIRE(std::strlen(stamp) == 24);
    int y, mo, d, h, mi, s, ms;
    REQUIRE(std::sscanf(stamp, "%4d/%2d/%2d %2d:%2d:%2d.%3d", &y, &mo, &d, &h, &mi, &s, &ms) == 7);
    CHECK(stamp[23] == ' ');
    // As one number, so that the stamp lies between the two readings.
    auto key = [](int yy, int mm, int dd, int hh, int mn, int ss, int mss) {
        return ((((((yy * 13LL + mm) * 32 + dd) * 24 + hh) * 60 + mn) * 60 + ss) * 1000 + mss);
    };
    const long long k = key(y, mo, d, h, mi, s, ms);
    CHECK(k >= key(before.wYear, before.wMonth, before.wDay, before.wHour, before.wMinute, before.wSecond,
                   before.wMilliseconds));
    CHECK(k <=
          key(after.wYear, after.wMonth, after.wDay, after.wHour, after.wMinute, after.wSecond, after.wMilliseconds));
}

TEST(FileSearchUsesTheSystemWildcardsAndKeepsDirectories) {
    const std::string dir = Fresh("search");
    // The long name of the last does not match "*.dmp", its short name (DKCWCH~1.DMP) does.
    for (const char* name : {"dkcsm01.dmp", "dkcsm00.dmp", "other.dmp", "noext", "dkcwchk1-00_01.dmp_05"})
        WriteFile(dir + "\\" + name, "x");
    CreateDirectoryA((dir + "\\dkcsm_dir").c_str(), nullptr);
    struct Row {
        const char* pattern;
        const char* expected;  // names joined by blanks, sorted
    };
    // "*.*" is the system's "everything", names without a dot included.
    const Row rows[] = {
        {"dkcsm*", "dkcsm00.dmp dkcsm01.dmp dkcsm_dir"},
        {"*.*", "dkcsm00.dmp dkcsm01.dmp dkcsm_dir dkcwchk1-00_01.dmp_05 noext other.dmp"},
        {"dkcsm0?.dmp", "dkcsm00.dmp dkcsm01.dmp"},
        {"*.dmp", "dkcsm00.dmp dkcsm01.dmp other.dmp"},
        {"DKCSM0?.DMP", "dkcsm00.dmp dkcsm01.dmp"},
        {"dkcwchk1-00_01.dmp_??", "dkcwchk1-00_01.dmp_05"},
        {"none*", ""},
    };
    for (const Row& row : rows) {
        std::string got;
        for (const FileNameList& f : com_SearchFile(dir.c_str(), row.pattern)) got += (got.empty() ? "" : " ") + f.name;
        CHECK_EQ(got, row.expected);
    }
    CHECK(com_SearchFile("t_no_such_directory", "*").empty());
}

TEST(ErrorLinesCarryTheSystemError) {
    const std::string dir = Fresh("errors");
    CreateDirectoryA((dir + "\\adir").c_str(), nullptr);
    LogCapture log(dir + "\\log.txt");
    struct Row {
        const char* what;
        int code;
        std::string line;  // the expected start of the error line
    };
    std::vector<Row> rows;

    com_SetReturnCode(0);
    CHECK(!com_MakeDirectory((dir + "\\missing\\sub").c_str()));
    rows.push_back({"directory", 10,
                    "!!! Error !!! Failed to make the directory.(dir=" + dir +
                        "\\missing\\sub,Win32Err=3,errno=2,msg=No such file or directory)"});
    CHECK_INT(com_GetRetrunCode(), 10);

    uint64_t size = 0;
    CHECK(!com_GetFileSize((dir + "\\nofile").c_str(), &size));
    rows.push_back({"size", 11,
                    "!!! Error !!! Failed in the acquisition of the file size.(file=" + dir +
                        "\\nofile,Win32Err=2,errno=2,msg=No such file or directory)"});
    CHECK_INT(com_GetRetrunCode(), 11);

    std::unique_ptr<CWriteDump> writer = CWriteDump::Create(OutputKind::DumpFile);
    CHECK(!writer->CreateDump(dir.c_str(), "adir"));
    rows.push_back(
        {"create", 18, "!!! Error !!! Failed to create the file.(file=" + dir + "\\adir,Win32Err=5,errno=13,"});
    CHECK_INT(com_GetRetrunCode(), 18);

    CHECK(!writer->WriteDump("x", 1));
    rows.push_back({"write", 19, "!!! Error !!! Failed to write the file.(file=adir,Win32Err="});
    CHECK_INT(com_GetRetrunCode(), 19);

    // A WCHK1 generation held open by a writer that does not share deletion.
    const std::string dump = dir + "\\dkc200\\dump";
    CreateDirectoryA((dir + "\\dkc200").c_str(), nullptr);
    CreateDirectoryA(dump.c_str(), nullptr);
    const std::string held = dump + "\\dkcwchk1-00_01.dmp_05";
    const int fd = _open(held.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
    REQUIRE(fd >= 0);
    CDataManagerTERN5(nullptr, nullptr, nullptr, 21).RenameWCHK1Dump(dir.c_str());
    _close(fd);
    rows.push_back({"rename", 0,
                    "!!! Warning !!! Failed to rename the file.(file=" + held + ",new=" + dump +
                        "\\dkcwchk1-00_01.dmp,Win32Err=32,"});

    for (const Row& row : rows) {
        const std::string line = log.Find(row.line);
        CHECK_MSG(line.compare(0, row.line.size(), row.line) == 0, std::string(row.what) + ": " + line);
    }
}

TEST(RewindEmptiesTheFile) {
    const std::string dir = Fresh("rewind");
    std::unique_ptr<CWriteDump> writer = CWriteDump::Create(OutputKind::DumpFile);
    REQUIRE(writer->CreateDump(dir.c_str(), "f.dmp"));
    CHECK(writer->WriteDump("first contents", 14));
    CHECK(writer->RewindDump());
    CHECK(writer->WriteDump("ab", 2));
    CHECK(writer->CloseDump());
    CHECK_EQ(ReadFile(dir + "\\f.dmp"), "ab");
}

// The log is opened and closed for every line, so each open must cost no more
// than the open: a lookup of the name before it or of the handle's full
// information after it (the volume's serial number, a query of the mount
// manager) made a 4.5 GiB conversion's log take most of its 58 s under wine.
// A directory at the log's name is still refused: its lines are lost.
TEST(LogLinesCostOnlyTheirOpenWriteAndClose) {
    const std::string dir = Fresh("loglines");
    WriteFile(dir + "\\kelvo.log", "an earlier run\n");
    {
        LogCapture log(dir + "\\kelvo.log");
        const uint64_t before = plat_FileQueryCountForTest();
        for (int i = 0; i < 50; ++i) com_OutputTrace("line %d", i);
        CHECK_INT(plat_FileQueryCountForTest() - before, 0);
        const std::vector<std::string> messages = log.Messages();
        REQUIRE(messages.size() == 50);
        CHECK_EQ(messages.front(), "line 0");
        CHECK_EQ(messages.back(), "line 49");
    }
    // A conversion counts the lines its log lost.
    CConversionState state;
    {
        CConversionScope bound(&state);
        LogCapture log(dir);
        com_OutputTrace("line into a directory");
    }
    CHECK_INT(state.Outcome().lostLogLines, 1);
    errno = 0;
    CHECK_INT(plat_OpenNamedOutput(dir.c_str(), false), -1);
    CHECK_INT(errno, EINVAL);
    const std::string missing = dir + "\\no_such_dir\\kelvo.log";
    errno = 0;
    CHECK_INT(plat_OpenNamedOutput(missing.c_str(), false), -1);
    CHECK_INT(errno, ENOENT);
}

TEST(ZlibIsBoundFromZlib1Dll) {
    com_SetReturnCode(0);
    std::unique_ptr<CExtLib_zlib> zlib = CExtLib_zlib::Create();
    REQUIRE(zlib->LibraryLoad());
    CHECK(std::strncmp(zlib->GetVersion(), "1.", 2) == 0);

    // A library without zlibVersion: code 3 and unloaded again.
    const std::string notZlib = ExeDirectory() + "\\tar32.dll";
    const char* names[] = {notZlib.c_str()};
    CHECK(!zlib->LibraryLoadFrom(names, 1));
    CHECK_INT(com_GetRetrunCode(), 3);
    CHECK(!zlib->IsLibraryLoad());
    CHECK_EQ(zlib->GetVersion(), "---");

    com_SetReturnCode(0);
    const char* missing[] = {"no_such_zlib.dll"};
    CHECK(!zlib->LibraryLoadFrom(missing, 1));
    CHECK_INT(com_GetRetrunCode(), 0);
}

TEST(ArchiverWithoutItsEntryPointIsCode9) {
    com_SetReturnCode(0);
    {
        ArchiverScope use(Stub("tar32_noentry.dll"));
        std::unique_ptr<CExtLib_tar> tar = CExtLib_tar::Create();
        CHECK(!tar->LibraryLoad());
        CHECK(!tar->IsLibraryLoad());
        CHECK_INT(com_GetRetrunCode(), 9);
    }
    com_SetReturnCode(0);
    ArchiverScope use("no_such_archiver.dll");
    std::unique_ptr<CExtLib_tar> tar = CExtLib_tar::Create();
    CHECK(!tar->LibraryLoad());
    CHECK_INT(com_GetRetrunCode(), 0);
}

TEST(ArchiverEntryPointIsFoundByItsUndecoratedName) {
    ONLY_32BIT("a 64-bit DLL has one calling convention and no decorated names");
    // A 32-bit archiver exports its stdcall entry point as "Tar", not as the
    // compiler's "Tar@16"; the stand-in must too, or the lookup is not tested
    // as the real archiver meets it.
    HMODULE stub = LoadLibraryA((ExeDirectory() + "\\tar32.dll").c_str());
    REQUIRE(stub != nullptr);
    CHECK(GetProcAddress(stub, "Tar") != nullptr);
    CHECK(GetProcAddress(stub, "Tar@16") == nullptr);
    CHECK(GetProcAddress(stub, "_Tar@16") == nullptr);
    FreeLibrary(stub);
}

TEST(ArchiverCommandLineFollowsItsVersion) {
    struct Row {
        std::string library;
        const char* version;
        const char* mode;
    };
    const Row rows[] = {
        {ExeDirectory() + "\\tar32.dll", "1.5.0.3", "-c -z"},
        {Stub("tar32_old.dll"), "0.9.1.2", "cvfZ"},
        {Stub("tar32_noversion.dll"), "---", "-c -z"},
    };
    const std::string dir = Fresh("version");
    WriteFile(dir + "\\a.dmp", "payload");
    const std::string record = FullPath(dir + "\\record.txt");
    EnvScope recording("TAR32STUB_RECORD", record.c_str());
    int i = 0;
    for (const Row& row : rows) {
        ArchiverScope use(row.library);
        std::unique_ptr<CExtLib_tar> tar = CExtLib_tar::Create();
        REQUIRE(tar->LibraryLoad());
        LogCapture log(dir + "\\log.txt");
        const std::string archive = dir + "\\out" + std::to_string(i++) + ".tgz";
        const std::string files = dir + "\\*.dmp";
        CHECK(tar->CompressFiles(archive.c_str(), files.c_str(), nullptr));
        CHECK_EQ(tar->GetVersion(), row.version);
        const std::string command = std::string("--display-dialog=0 ") + row.mode + " \"" + archive + "\" " + files;
        CHECK_MSG(log.Has("tar32.dll API Start. Option=" + command), log.Find("tar32.dll API Start."));
        CHECK(log.Has("tar32.dll API End. ret=0"));
        const std::vector<std::string> calls = Lines(ReadFile(record));
        CHECK_EQ(calls.empty() ? "" : calls.back(), CurrentDirectory() + "|" + command);
        CHECK(ReadFile(archive).compare(0, 2, "\x1f\x8b") == 0);
    }
}

TEST(ArchiverFailureIsLoggedWithoutItsNewline) {
    const std::string dir = Fresh("tarfail");
    std::unique_ptr<CExtLib_tar> tar = CExtLib_tar::Create();
    REQUIRE(tar->LibraryLoad());
    EnvScope failing("TAR32STUB_RESULT", "7");
    LogCapture log(dir + "\\log.txt");
    CHECK(tar->CompressFiles("x.tgz", "y", nullptr));
    CHECK(log.Has("tar32.dll API End. ret=7"));
    CHECK_MSG(log.Has("!!! compress Error !!! ret=7(msg=stand-in failure)"), log.Find("!!! compress"));
}

TEST(ArchiveNameTooLongForTheCommandLineIsRefused) {
    const std::string dir = Fresh("longname");
    const std::string record = FullPath(dir + "\\record.txt");
    EnvScope recording("TAR32STUB_RECORD", record.c_str());
    std::unique_ptr<CExtLib_tar> tar = CExtLib_tar::Create();
    REQUIRE(tar->LibraryLoad());
    LogCapture log(dir + "\\log.txt");
    com_SetReturnCode(0);
    const std::string archive(2100, 'a');
    CHECK(!tar->CompressFiles(archive.c_str(), "dkc200", nullptr));
    CHECK_INT(com_GetRetrunCode(), 12);
    const std::string line = "!!! Error !!! The archive name is too long.(file=aaaa";
    CHECK(log.Find(line).compare(0, line.size(), line) == 0);
    CHECK(!Exists(record));
}

TEST(ApiChecksAndConvertsTheDemoDump) {
    char version[32] = {};
    GetKelvoVersion(version);
    CHECK_EQ(version, "Version 3.7.0");
    int model = 0;
    int rc = 0;
    CHECK_INT(CheckSystemDump(const_cast<char*>(DemoDump().c_str()), &model, &rc), 0);
    CHECK_INT(model, 11);
    CHECK_INT(CheckSystemDump(const_cast<char*>("t_no_such.dmp"), &model, &rc), -1);
    CHECK_INT(rc, 16);

    const std::string out = Fresh("sample");
    CHECK_INT(ConvertSystemDump(DemoDump().c_str(), const_cast<char*>(out.c_str()), KELVO_OPT_SM_RESTRICTED, nullptr,
                                nullptr, &rc),
              0);
    CHECK(Exists(out + "\\dkc200\\dump\\dkcsm01.dmp"));
    CHECK(!Exists(out + "\\dkc200\\config"));
}

// The \\?\ form of a path below the working directory, for the wide calls of
// the test itself (the ANSI calls stop at MAX_PATH).
std::wstring LongForm(const std::string& relative) {
    const std::string full = CurrentDirectory() + "\\" + relative;
    return L"\\\\?\\" + std::wstring(full.begin(), full.end());
}

// Regular files below a directory, counted with the wide calls.
int CountFiles(const std::wstring& dir) {
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        n += (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? CountFiles(dir + L"\\" + name) : 1;
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return n;
}

// A directory below the working directory whose full name is some 300
// characters long (relative to the working directory).
std::string DeepDirectory(const std::string& name) {
    std::string deep = Fresh(name);
    REQUIRE(deep.size() < 12);
    while (CurrentDirectory().size() + deep.size() < 300) {
        deep += "\\" + std::string(60, 'd');
        REQUIRE(CreateDirectoryW(LongForm(deep).c_str(), nullptr));
    }
    return deep;
}

TEST(OutputTreeBeyondThePathLimitIsWritten) {
    // A short conversion for the reference, then the same into a directory
    // whose own name is some 300 characters long.
    int rc = 0;
    const std::string shortOut = Fresh("short");
    const unsigned options = kAllTypes | KELVO_OPT_CONFIG | KELVO_OPT_TRACE;
    const std::string shortLog = shortOut + "\\kelvo.log";
    REQUIRE(ConvertSystemDump(DemoDump().c_str(), const_cast<char*>(shortOut.c_str()), options, nullptr,
                              const_cast<char*>(shortLog.c_str()), &rc) == 0);
    const std::string deep = DeepDirectory("deep");
    const std::string log = deep + "\\kelvo.log";
    const int result = ConvertSystemDump(DemoDump().c_str(), const_cast<char*>(deep.c_str()), options, nullptr,
                                         const_cast<char*>(log.c_str()), &rc);
    CHECK_INT(result, 0);
    CHECK_INT(rc, 0);
    CHECK_INT(CountFiles(LongForm(deep) + L"\\dkc200"), CountFiles(LongForm(shortOut) + L"\\dkc200"));
    CHECK(GetFileAttributesW((LongForm(deep) + L"\\kelvo.log").c_str()) != INVALID_FILE_ATTRIBUTES);
}

TEST(ConversionPacksFromTheOutputDirectory) {
    const std::string out = Fresh("pack");
    const std::string record = FullPath(out + "_record.txt");
    const std::string logFile = out + "_log.txt";
    EnvScope recording("TAR32STUB_RECORD", record.c_str());
    const std::string before = CurrentDirectory();
    int rc = -1;
    const int result = ConvertSystemDump(DemoDump().c_str(), const_cast<char*>(out.c_str()),
                                         kAllTypes | KELVO_OPT_CONFIG | KELVO_OPT_COMPRESS | KELVO_OPT_TRACE,
                                         const_cast<char*>("all.tgz"), const_cast<char*>(logFile.c_str()), &rc);
    CHECK_INT(result, 0);
    CHECK_EQ(CurrentDirectory(), before);

    // Both archives, named relative to the output directory, made there.
    CHECK(ReadFile(out + "\\dkc200\\dump\\dump.tgz").compare(0, 2, "\x1f\x8b") == 0);
    CHECK(ReadFile(out + "\\all.tgz").compare(0, 2, "\x1f\x8b") == 0);
    const std::vector<std::string> calls = Lines(ReadFile(record));
    REQUIRE(calls.size() == 2);
    const std::string cwd = FullPath(out);
    CHECK_EQ(calls[0], cwd + "|--display-dialog=0 -c -z \"dkc200\\dump\\dump.tgz\" dkc200\\dump\\*.dmp");
    CHECK_EQ(calls[1], cwd +
                           "|--display-dialog=0 -c -z \"all.tgz\" dkc200\\dump\\dump.tgz "
                           "dkc200\\dump\\gumdump*.tar dkc200\\config");

    // Names with the Windows separator; .CopyInfo made hidden.
    const std::string log = ReadFile(logFile);
    CHECK(log.find(" - Create dkc200\\dump\\dkcsm00.dmp\n") != std::string::npos);
    // The log named relative to the caller's directory got the packing's lines too.
    CHECK(log.find(" - Making the tgz file.\n") != std::string::npos);
    CHECK(log.find(" - tar32.dll API End. ret=0\n") != std::string::npos);
    CHECK(!Exists(out + "\\" + logFile));
    const DWORD attributes = GetFileAttributesA((out + "\\dkc200\\config\\.CopyInfo").c_str());
    REQUIRE(attributes != INVALID_FILE_ATTRIBUTES);
    CHECK((attributes & FILE_ATTRIBUTE_HIDDEN) != 0);
    CHECK((GetFileAttributesA((out + "\\dkc200\\config\\ractst.dat").c_str()) & FILE_ATTRIBUTE_HIDDEN) == 0);
}

// The archiver names the files relative to the current directory, which
// cannot be made that deep by its long name: its short name is taken.
TEST(PackingFromAnOutputDirectoryBeyondThePathLimit) {
    const std::string deep = DeepDirectory("deeppack");
    const std::string record = FullPath("t_deeppack_record.txt");
    EnvScope recording("TAR32STUB_RECORD", record.c_str());
    const std::string before = CurrentDirectory();
    int rc = 0;  // written only on a failure
    const int result = ConvertSystemDump(DemoDump().c_str(), const_cast<char*>(deep.c_str()),
                                         kAllTypes | KELVO_OPT_CONFIG | KELVO_OPT_COMPRESS | KELVO_OPT_TRACE,
                                         const_cast<char*>("all.tgz"), const_cast<char*>("t_deeppack_log.txt"), &rc);
    CHECK_INT(result, 0);
    CHECK_INT(rc, 0);
    CHECK_EQ(CurrentDirectory(), before);
    CHECK(GetFileAttributesW((LongForm(deep) + L"\\all.tgz").c_str()) != INVALID_FILE_ATTRIBUTES);
    CHECK(GetFileAttributesW((LongForm(deep) + L"\\dkc200\\dump\\dump.tgz").c_str()) != INVALID_FILE_ATTRIBUTES);
    CHECK_INT(static_cast<long long>(Lines(ReadFile(record)).size()), 2);
}

TEST(PackingLeavesOutFilesOfAnEarlierRun) {
    const std::string out = Fresh("stale");
    CreateDirectoryA((out + "\\dkc200").c_str(), nullptr);
    CreateDirectoryA((out + "\\dkc200\\dump").c_str(), nullptr);
    CreateDirectoryA((out + "\\dkc200\\config").c_str(), nullptr);
    // An earlier run's dump file, a name that only its short name (DKCWCH~1.DMP)
    // lets "*.dmp" select, and an earlier run's configuration file.
    WriteFile(out + "\\dkc200\\dump\\dkcsm7f.dmp", "old");
    WriteFile(out + "\\dkc200\\dump\\dkcwchk1-07_01.dmp_05", "old");
    WriteFile(out + "\\dkc200\\config\\stale.dat", "old");
    const std::string record = FullPath(out + "_record.txt");
    const std::string logFile = out + "_log.txt";
    EnvScope recording("TAR32STUB_RECORD", record.c_str());
    int rc = -1;
    const int result = ConvertSystemDump(DemoDump().c_str(), const_cast<char*>(out.c_str()),
                                         kAllTypes | KELVO_OPT_CONFIG | KELVO_OPT_COMPRESS | KELVO_OPT_TRACE,
                                         const_cast<char*>("all.tgz"), const_cast<char*>(logFile.c_str()), &rc);
    CHECK_INT(result, 0);
    const std::vector<std::string> calls = Lines(ReadFile(record));
    REQUIRE(calls.size() == 2);
    // The dump files are named one by one, without the two.
    CHECK(calls[0].find("dkc200\\dump\\dkcsm00.dmp dkc200\\dump\\") != std::string::npos);
    CHECK(calls[0].find("*") == std::string::npos);
    CHECK(calls[0].find("dkcsm7f") == std::string::npos);
    CHECK(calls[0].find("dkcwchk1-07") == std::string::npos);
    // The configuration files are too many to name: the directory goes whole,
    // and the stale file is named in a warning.
    CHECK(calls[1].find(" dkc200\\config") != std::string::npos);
    const std::string log = ReadFile(logFile);
    CHECK(log.find("!!! Warning !!! A file this conversion did not write goes into the archive.(archive=all.tgz,"
                   "file=dkc200\\config\\stale.dat)\n") != std::string::npos);
    CHECK(log.find("file=dkc200\\dump\\dkcsm7f.dmp") == std::string::npos);
}

TEST(MissingArchiverStopsPackingConversionsWithCode7) {
    struct Row {
        std::string library;
        int processCode;  // what loading the archiver left as the process-wide code
    };
    const Row rows[] = {{"no_such_archiver.dll", 0}, {Stub("tar32_noentry.dll"), 9}};
    int i = 0;
    for (const Row& row : rows) {
        ArchiverScope use(row.library);
        const std::string out = Fresh("noarchiver" + std::to_string(i++));
        int rc = 0;
        CHECK_INT(ConvertSystemDump(DemoDump().c_str(), const_cast<char*>(out.c_str()),
                                    kAllTypes | KELVO_OPT_CONFIG | KELVO_OPT_COMPRESS, const_cast<char*>("all.tgz"),
                                    nullptr, &rc),
                  -1);
        CHECK_INT(rc, 7);
        CHECK_INT(com_GetRetrunCode(), row.processCode);
        CHECK(!Exists(out + "\\dkc200"));
        // Without packing the archiver is not needed.
        CHECK_INT(
            ConvertSystemDump(DemoDump().c_str(), const_cast<char*>(out.c_str()), kAllTypes, nullptr, nullptr, &rc), 0);
    }
}

TEST(PackingRestoresTheCurrentDirectoryAfterAFailure) {
    std::unique_ptr<COptionManager> options = COptionManager::Create();
    options->SetAnalyzeOption(DemoDump().c_str(), "t_no_such_output", kAllTypes | KELVO_OPT_COMPRESS, "all.tgz",
                              nullptr);
    std::unique_ptr<CExtLib_tar> tar = CExtLib_tar::Create();
    REQUIRE(tar->LibraryLoad());
    const std::string before = CurrentDirectory();
    LogCapture log(Fresh("cwdfail") + "\\log.txt");
    com_SetReturnCode(0);
    CHECK(!CCompressDump::Create(options.get(), tar.get())->Exec());
    CHECK_EQ(CurrentDirectory(), before);
    CHECK_INT(com_GetRetrunCode(), 16);
    CHECK_MSG(log.Find("!!! Error !!! Failed to change the current directory.(dir=t_no_such_output,Win32Err=2,")
                      .find("Win32Err=2") != std::string::npos,
              log.Find("!!! Error !!! Failed to change"));
    CHECK(log.Has("!!! Error !!! Failed in the making of the dump.tgz file."));
}

// The configuration files of a conversion below dkc200/config, by name.
std::vector<std::pair<std::string, std::string>> ConfigFilesOf(const std::string& out) {
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> names;
    if (!plat_ListDirectory((out + "\\dkc200\\config").c_str(), "*", &names)) return files;
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) files.emplace_back(name, ReadFile(out + "\\dkc200\\config\\" + name));
    return files;
}

// Converts a dump with the SM dumps, the configuration files and the log,
// through buffers of at most `limit` bytes (0: the full ones).
std::string ConvertSm(const std::string& dump, const std::string& name, uint64_t limit) {
    std::string out = Fresh(name);
    std::string logFile = out + "_log.txt";
    int rc = 0;  // written only on a failure
    const uint64_t before = CSmDumpFile::SetBufferLimitForTest(limit);
    CSmDumpFile::TakeLargestBuffer();
    // ConvertSystemDump's steps, through the driver for the conversion's outcome.
    ExtLibraryInfo libs;
    Initialyze(&libs);
    libs.zlib->IsLibraryLoad();
    std::unique_ptr<COptionManager> manager = COptionManager::Create();
    manager->SetAnalyzeOption(dump.c_str(), out.c_str(), KELVO_OPT_SM | KELVO_OPT_CONFIG | KELVO_OPT_TRACE, nullptr,
                              logFile.c_str());
    com_SetReturnCode(RC_NORMAL_END);
    ConversionOutcome outcome;
    const int result = RunConversion(*manager, &libs, ConversionSettings(), &outcome) ? 0 : -1;
    if (result != 0) rc = outcome.returnCode;
    manager.reset();
    Finalyze(&libs);
    if (limit != 0) CHECK(CSmDumpFile::TakeLargestBuffer() <= limit);
    CSmDumpFile::SetBufferLimitForTest(before);
    CHECK_INT(result, 0);
    CHECK_INT(rc, 0);
    for (const OutputFileState& f : outcome.files) CHECK_MSG(!f.unread, f.name);
    return out;
}

// SM dumps far larger than the buffers the configuration pass reads them
// through (here a lowered limit) give every table: the files of a conversion
// through the full buffers, and no SM dump named as unread.
TEST(SmDumpsGiveEveryTableThroughSmallBuffers) {
    const auto whole = ConfigFilesOf(ConvertSm(DemoDump(), "smallbuf0", 0));
    const auto small = ConfigFilesOf(ConvertSm(DemoDump(), "smallbuf4k", 4096));
    CHECK(whole.size() > 10);
    CHECK(small == whole);
}

// The demo dump with 96 MiB of zeros in front of dkcsm00.dmp, which
// tools/test-windows.sh writes beside the demo dump.
std::string LargeSmDump() {
    const std::string& demo = DemoDump();
    const size_t sep = demo.find_last_of("\\/");
    return (sep == std::string::npos ? std::string() : demo.substr(0, sep + 1)) + "largesm.dmp";
}

// The tables of an SM dump far into the file are read where they are, the
// zeros in front never: the demo's configuration files, and not one read
// below the zeros' end.
TEST(TablesFarIntoAnSmDumpAreReadWhereTheyAre) {
    REQUIRE(Exists(LargeSmDump()));
    const std::string out = ConvertSm(LargeSmDump(), "largesm", 0);
    const std::string demo = ConvertSm(DemoDump(), "largesm_demo", 0);
    CHECK(ConfigFilesOf(out) == ConfigFilesOf(demo));
    const std::string log = ReadFile(out + "_log.txt");
    const std::string read = "Read " + out + "\\dkc200\\dump\\dkcsm00.dmp, Offset=0x";
    for (size_t at = log.find(read); at != std::string::npos; at = log.find(read, at + 1)) {
        const unsigned long long offset = std::strtoull(log.c_str() + at + read.size(), nullptr, 16);
        CHECK_MSG(offset >= (96ull << 20), log.substr(at, 120));
    }
}

namespace {
// How a hold of the directory comes out in another process: this program run
// as "--hold <directory>", whose exit code is the PlatformLock.
int HoldInAnotherProcess(const std::string& directory) {
    char exe[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, exe, sizeof(exe));
    std::string command = "\"";
    command.append(exe, n);
    command += "\" --hold \"";
    command += directory;
    command += "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return static_cast<int>(code);
}
}  // namespace

// A directory cannot be locked here: a conversion holds its output directory
// through a named semaphore, which keeps out every other hold (another
// process, another call in the same thread, another spelling of the name)
// and makes nothing in the directory.
TEST(OutputDirectoryIsHeldByOneConversionAtATime) {
    const std::string out = Fresh("held");
    PlatformError error;
    intptr_t held = 0, other = 0;
    REQUIRE(plat_LockDirectory(out.c_str(), &held, &error) == PlatformLock::Held);
    CHECK(plat_LockDirectory(out.c_str(), &other, &error) == PlatformLock::Busy);
    std::string spelt = FullPath(out);
    std::transform(spelt.begin(), spelt.end(), spelt.begin(), [](char c) { return c == '\\' ? '/' : c; });
    CHECK(plat_LockDirectory(spelt.c_str(), &other, &error) == PlatformLock::Busy);
    CHECK_INT(HoldInAnotherProcess(out), static_cast<int>(PlatformLock::Busy));
    CHECK_INT(HoldInAnotherProcess(Fresh("held_other")), static_cast<int>(PlatformLock::Held));

    int rc = 0;
    const std::string log = FullPath("held.log");
    CHECK_INT(ConvertSystemDump(DemoDump().c_str(), const_cast<char*>(out.c_str()), KELVO_OPT_SM | KELVO_OPT_TRACE,
                                nullptr, const_cast<char*>(log.c_str()), &rc),
              -1);
    CHECK_INT(rc, 10);
    CHECK(!Exists(out + "\\dkc200"));
    FILE* f = std::fopen(log.c_str(), "rb");
    std::string text;
    if (f != nullptr) {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof(buffer), f)) > 0;) text.append(buffer, got);
        std::fclose(f);
    }
    CHECK_MSG(text.find("!!! Error !!! The output directory is in use by another conversion.(dir=" + out + ")") !=
                  std::string::npos,
              text);
    com_SetOutputTraceMode(false);

    plat_UnlockDirectory(held);
    CHECK_INT(HoldInAnotherProcess(out), static_cast<int>(PlatformLock::Held));
    CHECK_INT(
        ConvertSystemDump(DemoDump().c_str(), const_cast<char*>(out.c_str()), KELVO_OPT_SM, nullptr, nullptr, &rc), 0);
    CHECK(plat_LockDirectory("t_no_such_directory", &other, &error) == PlatformLock::Unavailable);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <demo system dump> [name filter]\n", argv[0]);
        return 2;
    }
    if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) {
        intptr_t lock = 0;
        PlatformError error;
        return static_cast<int>(plat_LockDirectory(argv[2], &lock, &error));
    }
    wintest::Arguments().push_back(argv[1]);
    return wintest::RunAll(argc > 2 ? argv[2] : nullptr);
}

namespace {
// One stored controller record of an SM dump (unit, number, payload, last).
std::string SmRecord(uint32_t unit, uint32_t seq, const std::string& payload, bool last) {
    std::string r(192, '\0');
    const auto put = [&r](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) r[at + i] = static_cast<char>(v >> (8 * i));
    };
    put(16, last ? 0xFFFFFFFFu : 0);
    put(36, 1);
    put(40, 160 + static_cast<uint32_t>(payload.size()));
    put(64, 0x11);
    put(68, unit);
    put(80, seq);
    return r + payload;
}

std::string Payload(uint32_t seed, size_t size) {
    std::string p(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : p) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    return p;
}
}  // namespace

// Streams put whole in any order on this system too: a stream sent backwards
// past the memory budget waits in the scratch file, a whole new collection
// replaces its complete file by a rename, a new pass that never comes whole is
// removed again; nothing of them is left beside the dump files.
TEST(StreamsComeWholeThroughScratchAndNewPasses) {
    const std::string dir = Fresh("streams");
    std::string container = ReadFile(DemoDump()).substr(0, 64);
    std::string sm00, sm01, sm02;
    constexpr uint32_t kBackwards = 40;  // of 600,000 bytes: past the 16 MiB held in memory
    for (uint32_t seq = kBackwards; seq >= 1; --seq)
        container += SmRecord(0, seq, Payload(seq, 600000), seq == kBackwards);
    for (uint32_t seq = 1; seq <= kBackwards; ++seq) sm00 += Payload(seq, 600000);
    container += SmRecord(1, 1, Payload(101, 100), false) + SmRecord(1, 2, Payload(102, 100), true);
    container += SmRecord(1, 1, Payload(201, 300), false) + SmRecord(1, 2, Payload(202, 300), true);
    sm01 = Payload(201, 300) + Payload(202, 300);
    container += SmRecord(2, 1, Payload(301, 50), false) + SmRecord(2, 2, Payload(302, 50), false) +
                 SmRecord(2, 1, Payload(301, 50), false) + SmRecord(2, 3, Payload(303, 50), true);
    sm02 = Payload(301, 50) + Payload(302, 50) + Payload(303, 50);
    WriteFile(dir + "\\c.dmp", container);
    const std::string out = dir + "\\out";
    CreateDirectoryA(out.c_str(), nullptr);
    int rc = 0;
    CHECK_INT(ConvertSystemDump((dir + "\\c.dmp").c_str(), const_cast<char*>(out.c_str()), KELVO_OPT_SM, nullptr,
                                nullptr, &rc),
              0);
    CHECK(ReadFile(out + "\\dkc200\\dump\\dkcsm00.dmp") == sm00);
    CHECK(ReadFile(out + "\\dkc200\\dump\\dkcsm01.dmp") == sm01);
    CHECK(ReadFile(out + "\\dkc200\\dump\\dkcsm02.dmp") == sm02);
    CHECK_INT(CountFiles(LongForm(out + "\\dkc200\\dump")), 3);
}
