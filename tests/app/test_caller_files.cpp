// The caller's files are never harmed: the input dump and the log are never
// overwritten by the conversion's own outputs, nothing is written through a
// link below <out>/dkc200, no path is cut short, and output descriptors do not
// leak into child processes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ContainerBuilder.h"
#include "ConversionRun.h"
#include "TraceCapture.h"
#include "common/WriteDump.h"
#include "common/common.h"
#include "dump/ReadDump.h"
#include "kelvo.h"

using namespace kelvotest;

namespace {

// The option word most conversions here start from. It asks for output under both dkc200/dump and
// dkc200/config, so a run that wrongly went ahead would have files to make in either directory.
constexpr unsigned kSmConfig = KELVO_OPT_SM | KELVO_OPT_CONFIG;

}  // namespace

// ---- the input dump, the log and the archive ----------------------------------------------

TEST(CallerFiles, LogOrArchiveThatIsTheInputIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        const char* archive;  // relative to the test directory ("" none)
        const char* log;      // likewise
        const char* line;     // the one log line, "" when no line may be written
    };
    const Case cases[] = {
        {"LogIsTheDump", "", "c.dmp", ""},
        {"LogThroughDotDot", "", "sub/../c.dmp", ""},
        {"LogThroughLink", "", "link.dmp", ""},
        {"LogIsAHardLink", "", "hard.dmp", ""},
        {"ArchiveIsTheDump", "c.dmp", "k.log", "!!! Error !!! The archive file is the system dump file.(archive="},
        {"ArchiveThroughLink", "link.dmp", "k.log", "!!! Error !!! The archive file is the system dump file.(archive="},
        // The refused file is the log: not a line goes into what it held.
        {"ArchiveIsTheLog", "k.log", "k.log", ""},
    };
    // Each case works in a directory of its own, because the refusal is judged by the absence of
    // dkc200 and by the exact content of k.log, and an earlier case would spoil both.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        SmallSmDump().WriteTo(dir / "c.dmp");
        mkdir((dir / "sub").c_str(), 0755);
        // Two more names for the same dump. The symbolic link resolves to c.dmp, but the hard link
        // resolves to its own name and shares only the inode, so comparing resolved path strings
        // would not recognise it.
        ASSERT_EQ(symlink((dir / "c.dmp").c_str(), (dir / "link.dmp").c_str()), 0);
        ASSERT_EQ(link((dir / "c.dmp").c_str(), (dir / "hard.dmp").c_str()), 0);
        const Bytes before = ReadFileBytes(dir / "c.dmp");
        // The log already holds a line of its own. Where the log itself is the refused archive,
        // this text must still stand afterwards; where a message is expected, that message must be
        // the only line found.
        WriteFileBytes(dir / "k.log", Bytes{'h', 'e', 'l', 'd', '\n'});
        unsigned options = kSmConfig | KELVO_OPT_TRACE;
        const std::string archive = c.archive[0] != '\0' ? dir / c.archive : "";
        // The compress bit goes in only with a named archive, so the first four cases can be
        // refused for their log name alone.
        if (!archive.empty()) options |= KELVO_OPT_COMPRESS;
        const std::string log = dir / c.log;
        // Log settings belong to the process and outlive a call, so every case resets them before
        // its conversion and turns tracing off after it.
        com_ResetTraceFirstWrite();
        int rc = 0;
        EXPECT_EQ(ConvertApi(dir / "c.dmp", dir.path(), options, archive.c_str(), log.c_str(), &rc), -1);
        com_SetOutputTraceMode(false);
        EXPECT_EQ(rc, RC_ILLEGAL_OPTION);
        EXPECT_TRUE(ReadFileBytes(dir / "c.dmp") == before);
        // No output tree may exist after a refusal: the names have to be checked before the first
        // directory is made.
        EXPECT_FALSE(FileExists(dir / "dkc200"));
        if (c.line[0] != '\0') {
            const std::vector<std::string> lines = LogFileLines(dir / "k.log");
            ASSERT_EQ(lines.size(), 1u);
            // The message goes on with a path that changes with the temporary directory, so only
            // its start is compared. With position 0, rfind can match at index 0 and nowhere else.
            EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
        } else if (std::string(c.log) == "k.log") {
            EXPECT_EQ(ReadTextFile(dir / "k.log"), "held\n");
        }
    }
}

// An archive name that is refused leaves one line in the usable k.log. When the log name itself is
// refused there is nowhere to report it, so those cases have an empty line and expect no log at
// all.
TEST(CallerFiles, MissingNamesAndNamesInsideTheOutputTreeAreRefusedBeforeAnythingIsRead) {
    // archive, log: nullptr, "" or a name relative to the test directory.
    struct Case {
        const char* name;
        // Added to kSmConfig for the call, so these bits alone decide whether the archive and the
        // log name count.
        unsigned options;
        const char* archive;
        const char* log;
        const char* line;  // the one log line in k.log, "" when no log may be written
    };
    const Case cases[] = {
        {"NullArchive", KELVO_OPT_COMPRESS | KELVO_OPT_TRACE, nullptr, "k.log",
         "!!! Error !!! The archive file is not named."},
        {"EmptyArchive", KELVO_OPT_COMPRESS | KELVO_OPT_TRACE, "", "k.log",
         "!!! Error !!! The archive file is not named."},
        {"NullLog", KELVO_OPT_TRACE, nullptr, nullptr, ""},
        {"EmptyLog", KELVO_OPT_TRACE, nullptr, "", ""},
        {"LogBelowTheTree", KELVO_OPT_TRACE, nullptr, "dkc200/dump/dkcsm01.dmp", ""},
        {"LogBelowTheTreeThroughDotDot", KELVO_OPT_TRACE, nullptr, "sub/../dkc200/k.log", ""},
        {"ArchiveBelowTheTree", KELVO_OPT_COMPRESS | KELVO_OPT_TRACE, "dkc200/dump/dump.tgz", "k.log",
         "!!! Error !!! The archive file is in the output directory.(archive="},
        {"RelativeArchiveBelowTheTree", KELVO_OPT_COMPRESS | KELVO_OPT_TRACE, "@dkc200/config/a.tgz", "k.log",
         "!!! Error !!! The archive file is in the output directory.(archive="},
        // A file named as a directory of the tree would break this and every later conversion.
        {"LogIsTheTreeItself", KELVO_OPT_TRACE, nullptr, "dkc200", ""},
        {"LogIsTheDumpDirectory", KELVO_OPT_TRACE, nullptr, "dkc200/dump", ""},
        {"LogIsTheOutputDirectory", KELVO_OPT_TRACE, nullptr, "sub/..", ""},
        {"ArchiveIsTheTreeItself", KELVO_OPT_COMPRESS | KELVO_OPT_TRACE, "dkc200", "k.log",
         "!!! Error !!! The archive file is in the output directory.(archive="},
        {"ArchiveIsTheOutputDirectory", KELVO_OPT_COMPRESS | KELVO_OPT_TRACE, "sub/..", "k.log",
         "!!! Error !!! The archive file is in the output directory.(archive="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        SmallSmDump().WriteTo(dir / "c.dmp");
        mkdir((dir / "sub").c_str(), 0755);
        // A name relative to the test directory; "@name" is passed as it
        // stands (an archive name relative to the output directory).
        auto named = [&](const char* n) -> std::string {
            // Null and empty names both become an empty string here; the difference is restored
            // when the arguments are built.
            if (n == nullptr || n[0] == '\0') return std::string();
            // "@dkc200/config/a.tgz" is passed as "dkc200/config/a.tgz", while "dkc200/dump"
            // becomes an absolute path below the test directory.
            return n[0] == '@' ? std::string(n + 1) : dir / n;
        };
        const std::string archive = named(c.archive), log = named(c.log);
        // Puts back the null that named() turned into an empty string, so that NullArchive and
        // EmptyArchive reach the API as two different arguments. The strings above must outlive
        // the call, since these pointers refer into them.
        const char* archiveArg = c.archive == nullptr ? nullptr : archive.c_str();
        const char* logArg = c.log == nullptr ? nullptr : log.c_str();
        com_ResetTraceFirstWrite();
        int rc = 0;
        EXPECT_EQ(ConvertApi(dir / "c.dmp", dir.path(), kSmConfig | c.options, archiveArg, logArg, &rc), -1);
        com_SetOutputTraceMode(false);
        EXPECT_EQ(rc, RC_ILLEGAL_OPTION);
        EXPECT_FALSE(FileExists(dir / "dkc200"));
        if (c.line[0] != '\0') {
            const std::vector<std::string> lines = LogFileLines(dir / "k.log");
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
        } else {
            // A refused log must not turn up under the usual name, nor at the place inside the
            // tree that the dot-dot case spelled out.
            EXPECT_FALSE(FileExists(dir / "k.log"));
            EXPECT_FALSE(FileExists(dir / "sub/../dkc200/k.log"));
        }
    }
    // The same names on their own do no harm when their bit is clear.
    TempDir dir;
    SmallSmDump().WriteTo(dir / "c.dmp");
    int rc = 0;
    // Neither the compress nor the trace bit is set, so null for both names is acceptable and the
    // conversion succeeds.
    EXPECT_EQ(ConvertApi(dir / "c.dmp", dir.path(), kSmConfig, nullptr, nullptr, &rc), 0);
}

// The return value alone has to tell success from failure when the caller passes no place for the
// model or the return code. A store through one of the null pointers would crash the test.
TEST(CallerFiles, NullOutPointersAreNotWrittenThrough) {
    TempDir dir;
    SmallSmDump().WriteTo(dir / "c.dmp");
    WriteFileBytes(dir / "junk.dmp", Bytes(100, 'x'));
    int model = 0;
    // A failed check reports a code and a successful one reports a model. The junk file therefore
    // runs the failing path without a place for the code, and the good dump runs the other path
    // without a place for the model.
    EXPECT_EQ(CheckSystemDump(const_cast<char*>((dir / "junk.dmp").c_str()), &model, nullptr), -1);
    EXPECT_EQ(CheckSystemDump(const_cast<char*>((dir / "c.dmp").c_str()), nullptr, nullptr), 0);
    // Three ways out of a conversion with no place for the return code: a dump that does not
    // exist, tracing without a log name, and plain success.
    EXPECT_EQ(ConvertApi(dir / "missing.dmp", dir.path(), kSmConfig, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(ConvertApi(dir / "c.dmp", dir.path(), kSmConfig | KELVO_OPT_TRACE, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(ConvertApi(dir / "c.dmp", dir.path(), kSmConfig, nullptr, nullptr, nullptr), 0);
}

TEST(CallerFiles, AnArchiveNamedRelativeToTheOutputDirectoryIsResolvedThere) {
    // A relative archive name lies below the output directory, where the dump is.
    TempDir dir;
    SmallSmDump().WriteTo(dir / "c.dmp");
    const Bytes before = ReadFileBytes(dir / "c.dmp");
    int rc = 0;
    // The bare name "c.dmp" is the input only if it is resolved against the output directory.
    // Resolved against the current directory it would be some other file, and the clash would be
    // missed.
    EXPECT_EQ(ConvertApi(dir / "c.dmp", dir.path(), KELVO_OPT_SM | KELVO_OPT_COMPRESS, "c.dmp", nullptr, &rc), -1);
    EXPECT_EQ(rc, RC_ILLEGAL_OPTION);
    EXPECT_TRUE(ReadFileBytes(dir / "c.dmp") == before);
}

TEST(CallerFiles, KelvotoolRefusesALogOrArchiveThatIsTheInput) {
    TempDir dir;
    SmallSmDump().WriteTo(dir / "d.dmp");
    const Bytes before = ReadFileBytes(dir / "d.dmp");
    // The dump lies directly in the output directory, beside the future tree and not in it, so the
    // extra option is the only ground for a refusal.
    const std::string tool = std::string(KELVOTOOL_PATH) + " -i " + (dir / "d.dmp") + " -d " + dir.path();
    for (const std::string& extra : {" -log " + (dir / "d.dmp"), " -c " + (dir / "d.dmp")}) {
        SCOPED_TRACE(extra);
        // The front end has to end with status 2 for either option, leaving the dump as it was and
        // no output tree behind.
        EXPECT_EQ(RunShell(tool + extra + " -nodisp 2>/dev/null"), 2);
        EXPECT_TRUE(ReadFileBytes(dir / "d.dmp") == before);
        EXPECT_FALSE(FileExists(dir / "dkc200"));
    }
}

TEST(CallerFiles, AnInputDumpInsideTheOutputTreeIsRefused) {
    // dkc200/dump/dkcsm00.dmp would be truncated by its own split while being read.
    struct Case {
        const char* name;
        const char* input;  // relative to the test directory
        // The directory as the message has to name it. The closing parenthesis pins the end of the
        // name, so a longer path below that directory would not match.
        const char* line;
    };
    const Case cases[] = {
        {"InTheDumpDirectory", "dkc200/dump/dkcsm00.dmp", "dkc200/dump)"},
        {"ThroughDotDot", "dkc200/config/../dump/dkcsm00.dmp", "dkc200/dump)"},
        {"InTheConfigDirectory", "dkc200/config/x.dmp", "dkc200/config)"},
        {"ThroughALinkedDirectory", "ln/dkcsm00.dmp", "dkc200/dump)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(mkdir((dir / "dkc200").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((dir / "dkc200/dump").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((dir / "dkc200/config").c_str(), 0755), 0);
        // Through ln the dump's path contains no "dkc200" at all, so a test of the spelling would
        // let it pass; the directory has to be resolved first.
        ASSERT_EQ(symlink((dir / "dkc200/dump").c_str(), (dir / "ln").c_str()), 0);
        SmallSmDump().WriteTo(dir / c.input);
        // The tree must exist beforehand to hold the input, so its absence cannot prove the
        // refusal here. Unchanged content of the dump is checked instead.
        const Bytes before = ReadFileBytes(dir / c.input);
        com_ResetTraceFirstWrite();
        int rc = 0;
        // The archive name is empty, which does not matter because the compress bit is clear; the
        // place of the input is what gets refused.
        EXPECT_EQ(ConvertApi(dir / c.input, dir.path(), kSmConfig | KELVO_OPT_TRACE, "", (dir / "k.log").c_str(), &rc),
                  -1);
        com_SetOutputTraceMode(false);
        EXPECT_EQ(rc, RC_ILLEGAL_OPTION);
        EXPECT_TRUE(ReadFileBytes(dir / c.input) == before);
        const std::vector<std::string> lines = LogFileLines(dir / "k.log");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("!!! Error !!! The system dump file is in the output directory.(file=", 0), 0u)
            << lines[0];
        // For ThroughDotDot the expected text is "dkc200/dump)" although the caller wrote
        // "dkc200/config/../dump", so the message has to give the resolved directory.
        EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
    }
    // Beside the tree is fine.
    TempDir dir;
    // The file has the name of an output file but lies one level above the tree, where the
    // conversion's own dkcsm00.dmp cannot replace it.
    SmallSmDump().WriteTo(dir / "dkcsm00.dmp");
    int rc = 0;
    EXPECT_EQ(ConvertApi(dir / "dkcsm00.dmp", dir.path(), KELVO_OPT_SM, "", nullptr, &rc), 0);
}

// ---- where the output goes ----------------------------------------------------------------------

TEST(CallerFiles, NoOutputDirectoryMeansTheCurrentOne) {
    // The cast gives both elements the type const char*. With a bare nullptr beside the string
    // literal the compiler could not deduce one type for the list.
    for (const char* out : {static_cast<const char*>(nullptr), ""}) {
        TempDir dir;
        SmallSmDump().WriteTo(dir / "c.dmp");
        char cwd[4096];
        // The working directory belongs to the whole process, so it is remembered here and put
        // back right after the call, before the result is checked.
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        int rc = 0;
        // The API is called directly, so that null itself arrives as the output directory in the
        // first round.
        const int result =
            ConvertSystemDump((dir / "c.dmp").c_str(), const_cast<char*>(out), KELVO_OPT_SM, nullptr, nullptr, &rc);
        ASSERT_EQ(chdir(cwd), 0);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(FileExists(dir / "dkc200/dump/dkcsm00.dmp"));
    }
}

TEST(CallerFiles, AnOutputDirectoryTooLongForTheTreeIsRefused) {
    // Nested names up to exactly the longest directory that leaves room for
    // every output path, and one character more.
    TempDir dir;
    SmallSmDump().WriteTo(dir / "c.dmp");
    // One character is kept for the terminating zero and one for the slash between the directory
    // and the relative path. With limits of 4096 and 64, for example, the longest directory would
    // have 4030 characters.
    const size_t longest = KELVO_PATH_MAX - 1 - KELVO_RELATIVE_PATH_MAX - 1;
    std::string out = dir.path();
    while (out.size() + 1 < longest) {
        // Segments of at most 200 characters stay below the usual limit of 255 for a single name.
        // The extra 1 in the subtraction is the slash put before the segment.
        size_t segment = std::min<size_t>(200, longest - out.size() - 1);
        // Example: with 202 characters to go, a segment of 200 and its slash would leave 1, too
        // little for another slash and name. Cutting it to 199 leaves 2, which the next round
        // fills with "/d".
        if (longest - out.size() - 1 - segment == 1) --segment;  // never leave room for "/" alone
        out += "/" + std::string(segment, 'd');
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0) << out.size();
    }
    // The loop also ends when one character is missing, so the exact length is confirmed before
    // the boundary is tested.
    ASSERT_EQ(out.size(), longest);
    TraceCapture trace;
    int rc = 0;
    EXPECT_EQ(ConvertApi(dir / "c.dmp", out, kSmConfig | KELVO_OPT_TRACE, nullptr, trace.path().c_str(), &rc), 0);
    EXPECT_TRUE(FileExists(out + "/dkc200/dump/dkcsm00.dmp"));
    EXPECT_TRUE(FileExists(out + "/dkc200/config/_MadeFromSystemDump"));

    // The extra character lengthens the last name and makes a sibling of the first directory, not
    // a child, so the path grows by exactly one. The directory really exists, which leaves its
    // length as the only reason to refuse it.
    const std::string longer = out + "x";
    ASSERT_EQ(mkdir(longer.c_str(), 0755), 0);
    EXPECT_EQ(ConvertApi(dir / "c.dmp", longer, kSmConfig | KELVO_OPT_TRACE, nullptr, trace.path().c_str(), &rc), -1);
    com_SetOutputTraceMode(false);
    EXPECT_EQ(rc, RC_ILLEGAL_OPTION);
    EXPECT_FALSE(FileExists(longer + "/dkc200"));
    // The message has to carry the whole name, even at this length.
    EXPECT_TRUE(trace.Has("!!! Error !!! The output directory name is too long.(dir=" + longer + ")"));
}

TEST(CallerFiles, LinksBelowTheOutputTreeAreReplacedNotWrittenThrough) {
    TempDir dir;
    SmallSmDump().WriteTo(dir / "c.dmp");
    const std::string out = dir / "out";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((out + "/dkc200").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((out + "/dkc200/dump").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((out + "/dkc200/config").c_str(), 0755), 0);
    const Bytes victim{'k', 'e', 'e', 'p'};
    // Files outside the tree, reachable through links planted at names the conversion writes. If
    // an output were opened in place, the text in one of them would be lost.
    WriteFileBytes(dir / "victim1", victim);
    WriteFileBytes(dir / "victim2", victim);
    WriteFileBytes(dir / "victim3", victim);
    ASSERT_EQ(symlink((dir / "victim1").c_str(), (out + "/dkc200/dump/dkcsm00.dmp").c_str()), 0);
    // A hard link is an ordinary file to open(), so refusing to follow symbolic links would not
    // protect victim2. The old name has to be removed before the new file is made.
    ASSERT_EQ(link((dir / "victim2").c_str(), (out + "/dkc200/dump/dkcsm01.dmp").c_str()), 0);
    ASSERT_EQ(symlink((dir / "victim3").c_str(), (out + "/dkc200/config/_MadeFromSystemDump").c_str()), 0);
    // The archive asked for below is a.tgz, yet dump/dump.tgz must be a regular file afterwards
    // too, so this link also has to give way.
    ASSERT_EQ(symlink((dir / "victim3").c_str(), (out + "/dkc200/dump/dump.tgz").c_str()), 0);
    // The output directory itself may be a link: the caller chose it.
    ASSERT_EQ(symlink(out.c_str(), (dir / "outlink").c_str()), 0);

    int rc = 0;
    ASSERT_EQ(ConvertApi(dir / "c.dmp", dir / "outlink", kSmConfig | KELVO_OPT_COMPRESS, "a.tgz", nullptr, &rc), 0);
    for (const char* v : {"victim1", "victim2", "victim3"}) EXPECT_TRUE(ReadFileBytes(dir / v) == victim) << v;
    for (const char* f : {"dump/dkcsm00.dmp", "dump/dkcsm01.dmp", "config/_MadeFromSystemDump", "dump/dump.tgz"}) {
        // lstat looks at the name itself. stat would follow a link left in place and report the
        // victim as a regular file.
        struct stat st;
        ASSERT_EQ(lstat((out + "/dkc200/" + f).c_str(), &st), 0) << f;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << f;
        // dkcsm01.dmp started with a link count of 2, shared with victim2; a count of 1 shows that
        // the name now has a file of its own.
        EXPECT_EQ(st.st_nlink, 1u) << f;
    }
    // The size tells converted data from the four bytes of a victim.
    EXPECT_EQ(ReadFileBytes(out + "/dkc200/dump/dkcsm00.dmp").size(), 1000u);
    EXPECT_TRUE(FileExists(out + "/a.tgz"));
}

TEST(CallerFiles, AnOutputDirectoryThatIsALinkOrNoDirectoryFails) {
    // Each level of the tree is blocked in turn, once by a link to a real directory and once by a
    // plain file. Both have to fail alike, even though the link would lead to a usable directory.
    for (const char* level : {"dkc200", "dkc200/dump", "dkc200/config"}) {
        for (bool asLink : {true, false}) {
            SCOPED_TRACE(std::string(level) + (asLink ? " link" : " file"));
            TempDir dir;
            SmallSmDump().WriteTo(dir / "c.dmp");
            const std::string out = dir / "out";
            ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
            ASSERT_EQ(mkdir((dir / "elsewhere").c_str(), 0755), 0);
            // The levels above the blocked one must exist to hold it. For dkc200/config the dump
            // directory is made as well, so that config is the only obstacle.
            if (std::string(level) != "dkc200") {
                ASSERT_EQ(mkdir((out + "/dkc200").c_str(), 0755), 0);
            }
            if (std::string(level) == "dkc200/config") {
                ASSERT_EQ(mkdir((out + "/dkc200/dump").c_str(), 0755), 0);
            }
            if (asLink) {
                ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (out + "/" + level).c_str()), 0);
            } else {
                WriteFileBytes(out + "/" + level, Bytes{1});
            }
            TraceCapture trace;
            int rc = 0;
            EXPECT_EQ(ConvertApi(dir / "c.dmp", out, kSmConfig | KELVO_OPT_TRACE, nullptr, trace.path().c_str(), &rc),
                      -1);
            com_SetOutputTraceMode(false);
            EXPECT_EQ(rc, RC_MAKE_DIRECTORY);
            EXPECT_TRUE(trace.Has("!!! Error !!! Failed to make the directory.(Non-directory exists)"));
            // ls -A lists hidden names too, and test -z gives status 0 only for empty output, so
            // nothing at all may have been made behind the link.
            EXPECT_EQ(RunShell("test -z \"$(ls -A " + (dir / "elsewhere") + ")\""), 0);
        }
    }
}

// ---- descriptors ------------------------------------------------------------------------------------

namespace {
// Descriptors of this process open on the path, with their close-on-exec flag.
std::vector<bool> CloseOnExecOf(const std::string& path) {
    // Gets one entry for each descriptor whose /proc/self/fd link names the file, so the size of
    // the result also tells how often the file is open. A path that cannot be resolved gives an
    // empty result.
    std::vector<bool> flags;
    char real[4096];
    // The links in /proc show resolved paths, so a temporary directory reached through a symbolic
    // link would never match without this step.
    if (realpath(path.c_str(), real) == nullptr) return flags;
    for (int fd = 0; fd < 1024; ++fd) {
        char target[4096];
        // readlink does not terminate its result, hence the byte kept free in the buffer and the
        // zero stored below. Numbers that are not open make it fail and are skipped.
        const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof(target) - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        if (std::string(target) == real) flags.push_back((fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
    }
    return flags;
}
}  // namespace

TEST(CallerFiles, FilesOpenedForAConversionAreCloseOnExec) {
    if (access("/proc/self/fd", R_OK) != 0) GTEST_SKIP() << "no /proc";
    TempDir dir;
    WriteFileBytes(dir / "in", Bytes{1, 2, 3});
    auto reader = CReadDump::Create();
    // Both files have to stay open until their flags have been read; a closed file has no entry in
    // /proc/self/fd, so closing comes last.
    ASSERT_TRUE(reader->OpenDump((dir / "in").c_str()));
    auto writer = CWriteDump::Create(OutputKind::DumpFile);
    ASSERT_TRUE(writer->CreateDump(dir.path().c_str(), "out"));
    for (const char* name : {"in", "out"}) {
        const std::vector<bool> flags = CloseOnExecOf(dir / name);
        // Exactly one descriptor per file is expected. The assertion also keeps flags[0] from
        // being read out of an empty vector.
        ASSERT_EQ(flags.size(), 1u) << name;
        EXPECT_TRUE(flags[0]) << name;
    }
    reader->CloseDump();
    writer->CloseDump();
}
