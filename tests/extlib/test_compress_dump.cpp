// Pass 3: the dump and configuration trees packed into gzip-compressed tar archives.
#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ContainerBuilder.h"
#include "app/OptionManager.h"
#include "common/ConversionReport.h"
#include "common/ConversionState.h"
#include "common/common.h"
#include "extlib/CompressDump.h"
#include "extlib/ExtLib_tar.h"
#include "kelvo.h"

namespace {

using kelvotest::Bytes;
using kelvotest::TempDir;

// Option word for the tests that run the packing class directly. The API test at the end builds
// its word from the KELVO_OPT_ names instead.
constexpr unsigned int kPackWord = 0x1000000;

// One archive member as read back. The defaults for mode, time and owner differ from every value
// the tests expect (0644 or 0755, and 0), so a field left unfilled makes a check fail instead of
// passing by chance.
struct Member {
    std::string name;
    bool directory = false;
    Bytes content;
    int perm = 0;
    time_t mtime = -1;
    la_int64_t uid = -1;
    la_int64_t gid = -1;
};

// Deleter for the read handle, so that the early return in ListArchive frees it too.
struct ReadFree {
    void operator()(struct archive* a) const { archive_read_free(a); }
};

// Reads a gzip-compressed tar archive member by member; fails the test on
// anything else.
std::vector<Member> ListArchive(const std::string& path) {
    std::vector<Member> members;
    std::unique_ptr<struct archive, ReadFree> a(archive_read_new());
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    // ADD_FAILURE rather than ASSERT, because the function returns a value. The failure is already
    // recorded when the empty list goes back, so a caller that expects an empty archive still
    // fails.
    if (archive_read_open_filename(a.get(), path.c_str(), 10240) != ARCHIVE_OK) {
        ADD_FAILURE() << "cannot open " << path << ": " << archive_error_string(a.get());
        return members;
    }
    struct archive_entry* entry = nullptr;
    int r;
    // Any result other than ARCHIVE_OK ends the loop, a warning included. The check on r after the
    // loop tells a normal end from a damaged archive.
    while ((r = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
        Member m;
        m.name = archive_entry_pathname(entry);
        m.directory = archive_entry_filetype(entry) == AE_IFDIR;
        m.perm = archive_entry_perm(entry);
        m.mtime = archive_entry_mtime(entry);
        m.uid = archive_entry_uid(entry);
        m.gid = archive_entry_gid(entry);
        char buf[8192];
        // A positive n is a block of data, 0 the end of the member and a negative value a read
        // error, which is why n is checked after the loop. Directories keep an empty content.
        la_ssize_t n;
        while ((n = archive_read_data(a.get(), buf, sizeof(buf))) > 0) m.content.insert(m.content.end(), buf, buf + n);
        EXPECT_EQ(n, 0) << m.name << ": " << archive_error_string(a.get());
        members.push_back(std::move(m));
    }
    EXPECT_EQ(r, ARCHIVE_EOF) << path << ": " << archive_error_string(a.get());
    // libarchive also accepts unfiltered input when only the gzip filter is enabled, so a plain
    // tar would be listed without complaint. This check is what insists on compression.
    EXPECT_EQ(archive_filter_code(a.get(), 0), ARCHIVE_FILTER_GZIP) << path;
    return members;
}

// Keeps archive order, so comparing the result with a list checks the order of members as well as
// which ones are present.
std::vector<std::string> Names(const std::vector<Member>& members) {
    std::vector<std::string> names;
    for (const Member& m : members) names.push_back(m.name);
    return names;
}

// Bytes that do not compress, so that an archive is as big as its input.
Bytes Noise(size_t size, uint32_t seed) {
    Bytes b(size);
    // A zero state would stay zero through every shift and xor, so the lowest bit is forced on.
    // Seeds 10 and 11 therefore give the same bytes.
    uint32_t x = seed | 1;
    for (uint8_t& v : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = static_cast<uint8_t>(x >> 24);
    }
    return b;
}

// Creates a directory and its missing parents. For "/t/out/x" the loop makes "/t" and "/t/out",
// and the last call makes the full path. The search starts at 1 to skip the leading slash. Results
// are ignored because existing directories are normal here; a real failure shows when a file is
// written.
void MakeDirs(const std::string& path) {
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
        mkdir(path.substr(0, pos).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

// One output directory below a temporary directory, with the execution log on.
class CompressDumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        MakeDirs(m_out);
        // Pack's outcome is read back through com_GetRetrunCode, so the code starts from the
        // normal value and not from what an earlier test left.
        com_SetReturnCode(RC_NORMAL_END);
        com_ResetTraceFirstWrite();
        com_SetOutputTraceFileName(m_log.c_str());
        com_SetOutputTraceMode(true);
    }
    // Runs before the members are destroyed, so logging is off by the time m_dir goes away.
    void TearDown() override { com_SetOutputTraceMode(false); }

    std::string Out(const std::string& rel) const { return m_out + "/" + rel; }

    // Writes a file below the output directory, creating its parents first. Out puts a slash into
    // every path, so rfind always finds one.
    void Put(const std::string& rel, const Bytes& content) const {
        const std::string path = Out(rel);
        MakeDirs(path.substr(0, path.rfind('/')));
        kelvotest::WriteFileBytes(path, content);
    }

    // The usual output of passes 1 and 2, files created out of name order.
    void PutTypicalTree() const {
        Put("dkc200/dump/dkcsm0e.dmp", kelvotest::Pattern(70000, 1));
        Put("dkc200/dump/sys00.dmp", kelvotest::Pattern(300, 2));
        Put("dkc200/dump/dkcsm01.dmp", kelvotest::Pattern(5000, 3));
        // An empty file still has to appear as a member.
        Put("dkc200/dump/dkcpm00_01.dmp", Bytes{});
        Put("dkc200/dump/gumdump2.tar", kelvotest::Pattern(1000, 4));
        Put("dkc200/dump/gumdump1.tar", kelvotest::Pattern(2000, 5));
        // This file and the .bak file below must stay out of both archives: neither name matches
        // *.dmp, and the second archive takes only dump.tgz and the gumdump tars from this
        // directory.
        Put("dkc200/dump/notes.txt", Bytes{'x'});
        Put("dkc200/dump/dkcsm01.dmp.bak", Bytes{'y'});
        // A directory whose name matches *.dmp. The expected list of dump.tgz leaves it out, as
        // only files are taken there.
        MakeDirs(Out("dkc200/dump/old.dmp"));
        Put("dkc200/config/rcft_phrest.dat", kelvotest::Pattern(4096, 6));
        Put("dkc200/config/_MadeFromSystemDump", Bytes{});
        Put("dkc200/config/.CopyInfo", Bytes{'c'});
        Put("dkc200/config/sub/deeper/b.dat", kelvotest::Pattern(10, 7));
        Put("dkc200/config/sub/a.dat", kelvotest::Pattern(20, 8));
        Put("dkc200/config/sub-x.dat", kelvotest::Pattern(30, 9));
        // Has no files, so it can only show up in the archive through a member of its own.
        MakeDirs(Out("dkc200/config/empty"));
    }

    // Runs the whole pass on m_out and returns the result of Exec. The archive name is passed on
    // unchanged, so a relative name reaches the pass as such.
    bool Pack(const std::string& archive) {
        std::unique_ptr<COptionManager> options = COptionManager::Create();
        options->SetAnalyzeOption("", m_out.c_str(), kPackWord, archive.c_str(), nullptr);
        std::unique_ptr<CExtLib_tar> tar = CExtLib_tar::Create();
        EXPECT_TRUE(tar->LibraryLoad());
        EXPECT_TRUE(tar->IsLibraryLoad());
        // Exec gets plain pointers, so options and tar must stay alive until it returns. The
        // library is freed only after that.
        const bool ok = CCompressDump::Create(options.get(), tar.get())->Exec();
        tar->LibraryFree();
        return ok;
    }

    // Gives an empty string when no log was written, so it can be used in any failure message.
    std::string Log() const { return kelvotest::FileExists(m_log) ? kelvotest::ReadTextFile(m_log) : ""; }

    // Must be declared before m_out and m_log: members are initialised in declaration order, and
    // both paths are built from this one.
    TempDir m_dir{"pack"};
    std::string m_out = m_dir / "out";
    std::string m_log = m_dir / "exec.log";
};

// Each file member holds exactly the bytes of its file; attributes are fixed.
void ExpectContentsAndAttributes(const std::vector<Member>& members, const std::string& out) {
    for (const Member& m : members) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(m.mtime, 0);
        EXPECT_EQ(m.uid, 0);
        EXPECT_EQ(m.gid, 0);
        if (m.directory) {
            EXPECT_EQ(m.perm, 0755);
        } else {
            EXPECT_EQ(m.perm, 0644);
            // The file is looked up by joining out and the member name, so this also requires
            // names relative to the output directory.
            EXPECT_EQ(m.content, kelvotest::ReadFileBytes(out + "/" + m.name));
        }
    }
}

TEST_F(CompressDumpTest, PacksDumpFilesThenDumpArchiveGumTarsAndConfigTree) {
    PutTypicalTree();
    const std::string archive = m_dir / "all.tgz";
    // The pass works relative to the output directory (the -C in its log lines), but the process's
    // current directory must be the same afterwards.
    char cwdBefore[PATH_MAX];
    ASSERT_NE(getcwd(cwdBefore, sizeof(cwdBefore)), nullptr);

    ASSERT_TRUE(Pack(archive)) << Log();
    EXPECT_EQ(com_GetRetrunCode(), RC_NORMAL_END);

    char cwdAfter[PATH_MAX];
    ASSERT_NE(getcwd(cwdAfter, sizeof(cwdAfter)), nullptr);
    EXPECT_STREQ(cwdBefore, cwdAfter);

    const std::vector<Member> dumps = ListArchive(Out("dkc200/dump/dump.tgz"));
    EXPECT_EQ(Names(dumps), (std::vector<std::string>{
                                "dkc200/dump/dkcpm00_01.dmp",
                                "dkc200/dump/dkcsm01.dmp",
                                "dkc200/dump/dkcsm0e.dmp",
                                "dkc200/dump/sys00.dmp",
                            }));
    ExpectContentsAndAttributes(dumps, m_out);

    // '-' sorts before '/', so sub-x.dat comes before the sub directory.
    const std::vector<Member> all = ListArchive(archive);
    // The whole list is sorted by name, not by argument: the log line below names dump.tgz first
    // and dkc200/config last, yet the config tree leads. Sorting is by byte value, so '.' (0x2E)
    // comes before '_' (0x5F) and that before 'e' (0x65). The single .dmp files are absent, as
    // they are inside dump.tgz.
    EXPECT_EQ(Names(all), (std::vector<std::string>{
                              "dkc200/config/",
                              "dkc200/config/.CopyInfo",
                              "dkc200/config/_MadeFromSystemDump",
                              "dkc200/config/empty/",
                              "dkc200/config/rcft_phrest.dat",
                              "dkc200/config/sub-x.dat",
                              "dkc200/config/sub/",
                              "dkc200/config/sub/a.dat",
                              "dkc200/config/sub/deeper/",
                              "dkc200/config/sub/deeper/b.dat",
                              "dkc200/dump/dump.tgz",
                              "dkc200/dump/gumdump1.tar",
                              "dkc200/dump/gumdump2.tar",
                          }));
    // Covers the dump.tgz member too: its bytes must equal the finished file on disk, so the first
    // archive has to be complete before the second one reads it.
    ExpectContentsAndAttributes(all, m_out);

    const std::string log = Log();
    const std::vector<std::string> inOrder = {
        " - Making the tgz file.\n",
        " - libarchive API Start. Option=-c -z -f \"" + Out("dkc200/dump/dump.tgz") + "\" -C \"" + m_out +
            "\" dkc200/dump/*.dmp\n",
        " - libarchive API End. ret=0\n",
        " - libarchive API Start. Option=-c -z -f \"" + archive + "\" -C \"" + m_out +
            "\" dkc200/dump/dump.tgz dkc200/dump/gumdump*.tar dkc200/config\n",
        " - libarchive API End. ret=0\n",
    };
    size_t pos = 0;
    for (const std::string& line : inOrder) {
        // Each search starts where the previous line was found. Neighbouring entries differ, so a
        // match is not counted twice, and the second "End. ret=0" has to come after the second
        // Start line.
        pos = log.find(line, pos);
        ASSERT_NE(pos, std::string::npos) << "missing in order: " << line << log;
    }
    EXPECT_EQ(log.find("!!! "), std::string::npos) << log;
}

TEST_F(CompressDumpTest, PatternsAndDirectoriesThatMatchNothingAreNoError) {
    // The dump directory exists but is empty, and there is no config directory. Without the dump
    // directory the pass fails, as the NoDumpDirectory case below shows.
    MakeDirs(Out("dkc200/dump"));
    const std::string archive = m_dir / "all.tgz";

    ASSERT_TRUE(Pack(archive)) << Log();
    EXPECT_EQ(com_GetRetrunCode(), RC_NORMAL_END);
    // An archive without members is still written, and ListArchive still demands a gzip-compressed
    // one that ends normally.
    EXPECT_TRUE(ListArchive(Out("dkc200/dump/dump.tgz")).empty());
    const std::vector<Member> all = ListArchive(archive);
    EXPECT_EQ(Names(all), std::vector<std::string>{"dkc200/dump/dump.tgz"});
    ExpectContentsAndAttributes(all, m_out);
    // Unmatched arguments leave the return code normal, but each is noted in the log.
    EXPECT_NE(Log().find("No file matches dkc200/dump/gumdump*.tar"), std::string::npos);
    EXPECT_NE(Log().find("No file matches dkc200/config"), std::string::npos);
}

TEST_F(CompressDumpTest, RelativeArchiveInsidePackedTreeLeavesItselfOut) {
    Put("dkc200/dump/dkcsm01.dmp", kelvotest::Pattern(100, 1));
    Put("dkc200/config/a.dat", kelvotest::Pattern(100, 2));
    // Relative to the output directory, not to the current directory; the
    // second run finds the first run's archive inside the tree.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(Pack("dkc200/config/all.tgz")) << Log();
        const std::vector<Member> all = ListArchive(Out("dkc200/config/all.tgz"));
        // The same list is expected in both runs, although in the second one all.tgz already lies
        // in the config directory when packing starts.
        EXPECT_EQ(Names(all), (std::vector<std::string>{
                                  "dkc200/config/",
                                  "dkc200/config/a.dat",
                                  "dkc200/dump/dump.tgz",
                              }));
        ExpectContentsAndAttributes(all, m_out);
    }
    // This path is relative to the current directory, so it shows that nothing was written there.
    EXPECT_FALSE(kelvotest::FileExists("dkc200/config/all.tgz"));
}

TEST(CompressReproducible, SameFilesGiveTheSameArchiveBytes) {
    // Two trees with the same names and contents, written in different orders
    // and with different times and modes.
    TempDir dir("repro");
    struct Tree {
        std::string out;
        int mode;
        time_t mtime;
    };
    // The trees also differ in path and depth, so an absolute path stored in an archive would show
    // up as a difference.
    const Tree trees[] = {{dir / "a", 0600, 1000000000}, {dir / "b/deeper/out", 0664, 1700000000}};
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"dkc200/dump/dkcsm01.dmp", kelvotest::Pattern(200000, 1)},
        {"dkc200/dump/sys00.dmp", kelvotest::Pattern(3000, 2)},
        {"dkc200/dump/gumdump1.tar", kelvotest::Pattern(3000, 3)},
        {"dkc200/config/x.dat", kelvotest::Pattern(300, 4)},
        {"dkc200/config/sub/y.dat", kelvotest::Pattern(300, 5)},
    };
    // Writes the files, packs the tree and returns the bytes of dump.tgz and of the outer archive.
    // The outer archive lies beside the tree, as in "a.tgz" next to "a", so it is not part of its
    // own input.
    auto packTree = [&](const Tree& tree, bool reverse) {
        for (size_t i = 0; i < files.size(); ++i) {
            // Reversed, the five files are created from index 4 down to 0, which can change the
            // order in which the file system lists them.
            const auto& [rel, content] = files[reverse ? files.size() - 1 - i : i];
            const std::string path = tree.out + "/" + rel;
            MakeDirs(path.substr(0, path.rfind('/')));
            kelvotest::WriteFileBytes(path, content);
            chmod(path.c_str(), tree.mode);
            // Set after the content is written, because writing would update the modification time
            // again.
            const struct timespec times[2] = {{tree.mtime, 0}, {tree.mtime, 0}};
            utimensat(AT_FDCWD, path.c_str(), times, 0);
        }
        std::unique_ptr<COptionManager> options = COptionManager::Create();
        const std::string archive = tree.out + ".tgz";
        options->SetAnalyzeOption("", tree.out.c_str(), kPackWord, archive.c_str(), nullptr);
        // Unlike Pack, this does not call LibraryLoad first, and Exec is expected to succeed all
        // the same.
        std::unique_ptr<CExtLib_tar> tar = CExtLib_tar::Create();
        EXPECT_TRUE(CCompressDump::Create(options.get(), tar.get())->Exec());
        return std::make_pair(kelvotest::ReadFileBytes(tree.out + "/dkc200/dump/dump.tgz"),
                              kelvotest::ReadFileBytes(archive));
    };

    const auto first = packTree(trees[0], false);
    const auto second = packTree(trees[1], true);
    // Packs the first tree again over its earlier output, so leftover archives must not change the
    // result either.
    const auto again = packTree(trees[0], true);
    // Two empty results would compare equal and prove nothing, so both archives must have content
    // first.
    ASSERT_FALSE(first.first.empty());
    ASSERT_FALSE(first.second.empty());
    // No packing time in the gzip header either (its MTIME field, bytes 4 to 7).
    for (const Bytes* archive : {&first.first, &first.second}) {
        ASSERT_GE(archive->size(), 10u);
        EXPECT_EQ(Bytes(archive->begin() + 4, archive->begin() + 8), Bytes(4, 0));
    }
    // Compared as a bool so that a mismatch does not print the contents of both archives.
    EXPECT_TRUE(first.first == second.first);
    EXPECT_TRUE(first.second == second.second);
    EXPECT_TRUE(first.first == again.first);
    EXPECT_TRUE(first.second == again.second);
}

// Archives that cannot be written fail the pass with code 19.
enum class Where { MissingDirectory, ExistingDirectory, EmptyName, FullDevice, ReadOnlyDirectory, NoDumpDirectory };

// The label serves as test name and printed value. errorLine is the message expected in the log
// and tells which of the two archives failed.
struct FailureCase {
    const char* label;
    Where where;
    const char* errorLine;
};
// Found by GoogleTest through argument-dependent lookup. Without it the parameter would be printed
// as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

class CompressFailure : public CompressDumpTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CompressFailure, FailsWithWriteCodeAndErrorLines) {
    const FailureCase& c = GetParam();
    if (c.where == Where::FullDevice && !kelvotest::FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // Root is not bound by the directory's mode bits, so the write would succeed.
    if (c.where == Where::ReadOnlyDirectory && geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    // With no tree at all the directory for dump.tgz is missing, so this case fails at the first
    // archive; the others get past it and fail at the second.
    if (c.where != Where::NoDumpDirectory) PutTypicalTree();

    std::string archive;
    switch (c.where) {
        case Where::MissingDirectory: archive = m_dir / "missing/all.tgz"; break;
        case Where::ExistingDirectory: archive = m_dir.path(); break;
        case Where::EmptyName: archive = ""; break;
        case Where::FullDevice: archive = "/dev/full"; break;
        case Where::ReadOnlyDirectory:
            MakeDirs(m_dir / "ro");
            chmod((m_dir / "ro").c_str(), 0555);
            archive = m_dir / "ro/all.tgz";
            break;
        case Where::NoDumpDirectory: archive = m_dir / "all.tgz"; break;
    }

    EXPECT_FALSE(Pack(archive));
    EXPECT_EQ(com_GetRetrunCode(), RC_WRITE_FILE);
    const std::string log = Log();
    EXPECT_NE(log.find(std::string(" - ") + c.errorLine + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" - !!! Error !!! Failed to write the file.(file="), std::string::npos) << log;
    EXPECT_NE(log.find(" - !!! compress Error !!! ret="), std::string::npos) << log;
    if (c.where == Where::NoDumpDirectory) {
        EXPECT_FALSE(kelvotest::FileExists(archive)) << "the second archive is not attempted";
    } else if (c.where == Where::FullDevice) {
        struct stat st;
        ASSERT_EQ(stat("/dev/full", &st), 0) << "a device is never removed";
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        // Refused as a device before anything is written to it (the system's
        // reason for a failed write is checked past the file-size limit).
        EXPECT_NE(log.find("(msg=not a regular file)"), std::string::npos) << log;
    } else {
        // A failure of the second archive leaves the finished first one in place, with its four
        // dump files.
        EXPECT_EQ(ListArchive(Out("dkc200/dump/dump.tgz")).size(), 4u);
    }
    // Restores write permission after the read-only case. In the other cases the directory does
    // not exist and the call has no effect.
    chmod((m_dir / "ro").c_str(), 0755);
}

// Logged when the first archive, dump.tgz, fails. The message below belongs to the second one. The
// test adds the " - " prefix and the line end itself.
constexpr const char* kDumpArchiveError = "!!! Error !!! Failed in the making of the dump.tgz file.";
constexpr const char* kArchiveError = "!!! Error !!! Failed in the making of hdcp.tgz file or the specified file.";

INSTANTIATE_TEST_SUITE_P(Archives, CompressFailure,
                         ::testing::Values(FailureCase{"MissingDirectory", Where::MissingDirectory, kArchiveError},
                                           FailureCase{"ExistingDirectory", Where::ExistingDirectory, kArchiveError},
                                           FailureCase{"EmptyName", Where::EmptyName, kArchiveError},
                                           FailureCase{"FullDevice", Where::FullDevice, kArchiveError},
                                           FailureCase{"ReadOnlyDirectory", Where::ReadOnlyDirectory, kArchiveError},
                                           FailureCase{"NoDumpDirectory", Where::NoDumpDirectory, kDumpArchiveError}),
                         [](const ::testing::TestParamInfo<FailureCase>& param) {
                             // GoogleTest needs unique names made of letters and digits here, so
                             // new labels must keep to that.
                             return std::string(param.param.label);
                         });

// The packing pass as a conversion runs it: after splitting, through the API.
TEST(CompressThroughApi, ConversionPacksWhatItWroteOrFailsWithWriteCode) {
    TempDir dir("api");
    kelvotest::ContainerBuilder b(2, 5);
    // Two records with different sm values, which give the two .dmp files counted below.
    for (uint32_t sm : {0x00u, 0x01u})
        b.Add(kelvotest::DkcRecord(0x11, sm, 0, 1, kelvotest::Pattern(3000, sm), kelvotest::Compression::Stored, true));
    b.Add(kelvotest::GumRecord(0x11, 1, 15, kelvotest::Pattern(2000, 9)));
    const std::string container = dir / "sysdump.bin";
    b.WriteTo(container);
    // Not const, because the API takes the output and archive paths as writable char pointers.
    std::string out = dir / "out";
    MakeDirs(out);
    std::string archive = dir / "all.tgz";
    const unsigned int word = KELVO_OPT_GUM | KELVO_OPT_SM | KELVO_OPT_COMPRESS;

    // A marker value: a successful conversion must leave rc untouched, and only the failing call
    // below sets it.
    int rc = -7;
    ASSERT_EQ(ConvertSystemDump(container.c_str(), &out[0], word, &archive[0], nullptr, &rc), 0);
    EXPECT_EQ(rc, -7);
    std::vector<std::string> dumpFiles;
    for (const FileNameList& f : com_SearchFile((out + "/dkc200/dump").c_str(), "*.dmp"))
        dumpFiles.push_back("dkc200/dump/" + f.name);
    // Fixes the count first, so that the comparison below cannot pass with two empty lists.
    ASSERT_EQ(dumpFiles.size(), 2u);
    EXPECT_EQ(Names(ListArchive(out + "/dkc200/dump/dump.tgz")), dumpFiles);
    const std::vector<std::string> names = Names(ListArchive(archive));
    // Only these two members are required; the conversion may add others.
    for (const char* expected : {"dkc200/dump/dump.tgz", "dkc200/dump/gumdump1.tar"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;

    // The parent directory is missing, so the conversion itself works but its packing step fails,
    // which makes the call return -1 and store the code in rc.
    std::string badArchive = dir / "missing/all.tgz";
    EXPECT_EQ(ConvertSystemDump(container.c_str(), &out[0], word, &badArchive[0], nullptr, &rc), -1);
    EXPECT_EQ(rc, RC_WRITE_FILE);
}

using CompressPartialDeathTest = CompressDumpTest;

// A write that fails half-way (the file size limit here) leaves no archive.
TEST_F(CompressPartialDeathTest, ArchiveFailingHalfWayIsRemoved) {
    // 1 MiB that does not shrink, so the archive is sure to pass the 256 KiB limit set below after
    // part of it has been written.
    Put("dkc200/dump/dkcsm01.dmp", Noise(1 << 20, 11));
    const std::string dumpArchive = Out("dkc200/dump/dump.tgz");
    // Runs in the child process that EXPECT_EXIT starts, since the size limit and the ignored
    // signal would otherwise affect later tests.
    auto packUnderSizeLimit = [&]() {
        com_SetOutputTraceMode(false);
        // By default this signal ends the process at the size limit. Ignored, it lets the write
        // return EFBIG, which the pass can then handle.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = 256 * 1024;
        setrlimit(RLIMIT_FSIZE, &limit);
        // Packed as part of a conversion, which keeps the failure's subject.
        CConversionState state;
        bool ok = false;
        {
            // Binds state only while Pack runs. The state is declared outside the scope so that
            // its outcome can be read afterwards.
            CConversionScope bound(&state);
            ok = Pack(m_dir / "all.tgz");
        }
        // One bit for each broken expectation, so the exit code names them all: 6 would mean a
        // wrong return code (2) and a leftover archive (4).
        int status = 0;
        if (ok) status |= 1;
        if (com_GetRetrunCode() != RC_WRITE_FILE) status |= 2;
        if (kelvotest::FileExists(dumpArchive)) status |= 4;
        // The reason is the system's, not the archiver's "Write error".
        if (state.Outcome().failure.reason != std::strerror(EFBIG)) status |= 8;
        // Leaves without running destructors or exit handlers, so the child does not clean up the
        // temporary directory that the parent still owns.
        std::_Exit(status);
    };
    EXPECT_EXIT(packUnderSizeLimit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
