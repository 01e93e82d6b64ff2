// kelvotool as a user meets it: help and version, usage errors, the reading
// modes, the exit status, the summary and the progress line on a terminal.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <pty.h>
#include <random>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ContainerBuilder.h"
#include "DamagedDumps.h"
#include "DemoContainer.h"
#include "JsonRead.h"
#include "ManPageSchema.h"
#include "ToolRun.h"
#include "app/Convert.h"
#include "app/OptionManager.h"
#include "common/ConversionReport.h"
#include "common/ModelTable.h"
#include "extlib/ExtLib.h"
#include "kelvo.h"
#include "tool/ConfigManifest.h"
#include "tool/JsonWriter.h"
#include "tool/ToolReport.h"

using namespace kelvotest;

namespace {
// In a forked child: runs the program argv names, or ends the child.
[[noreturn]] void ExecArgv(std::vector<std::string>* argv) {
    std::vector<char*> cargv;
    for (std::string& a : *argv) cargv.push_back(&a[0]);
    cargv.push_back(nullptr);
    execv(cargv[0], cargv.data());
    _exit(127);
}

// Runs kelvotool with a pseudo-terminal as stdout and stderr; returns what the terminal showed.
ToolRun ToolOnTerminal(const std::vector<std::string>& args, unsigned short columns = 80) {
    std::vector<std::string> argv{KELVOTOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    int master = -1;
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = columns;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        ExecArgv(&argv);
    }
    ToolRun run{-1, "", ""};
    if (pid < 0) return run;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(master, buf, sizeof(buf));
        if (n > 0) {
            run.err.append(buf, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the child is gone
        }
    }
    close(master);
    int st = 0;
    waitpid(pid, &st, 0);
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return run;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> ListDirectory(const std::string& path) {
    std::vector<std::string> names;
    const std::string command = "cd " + Quote(path) + " && find . | sort";
    FILE* p = popen(command.c_str(), "r");
    char line[4096];
    while (p != nullptr && fgets(line, sizeof(line), p) != nullptr) names.emplace_back(line);
    if (p != nullptr) pclose(p);
    return names;
}
}  // namespace

TEST(Kelvotool, HelpAndVersionGoToStdoutWithStatusZero) {
    for (const char* arg : {"--help", "-h"}) {
        const ToolRun r = Tool({arg});
        EXPECT_EQ(r.status, 0) << arg;
        EXPECT_EQ(r.err, "") << arg;
        EXPECT_EQ(r.out.rfind("System Dump Conversion Tool for QB310/QB320/TERN5/QB330 Version 3.7.0\n", 0), 0u);
        EXPECT_TRUE(Contains(r.out, "\n    kelvotool -i <system_dump_file>\n"));
        EXPECT_TRUE(Contains(r.out, "\n    --verify\n"));
    }
    // Help wins over whatever else stands on the line.
    EXPECT_EQ(Tool({"-i", "x.dmp", "--help"}).status, 0);

    const ToolRun v = Tool({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.err, "");
    EXPECT_EQ(
        v.out.rfind("System Dump Conversion Tool for QB310/QB320/TERN5/QB330 Version 3.7.0\nzlib Library Version ", 0),
        0u);
    EXPECT_TRUE(Contains(v.out, "\nlz4 Library Version 1."));
    EXPECT_TRUE(Contains(v.out, "\nlibarchive Library Version 3.")) << v.out;
}

TEST(Kelvotool, UsageErrorIsOneLineAndAPointerToHelp) {
    struct Case {
        std::vector<std::string> args;
        const char* line;
    };
    const Case cases[] = {
        {{}, "no system dump file given: -i <system_dump_file> is needed"},
        {{"-x"}, "unknown option '-x'"},
        {{"-i", "a", "-sm", "-sm"}, "-sm given twice"},
        {{"-i", "a", "-s", "-sm"}, "-sm given twice"},
        {{"-i"}, "-i needs a file name"},
        {{"-i", "a", "-log"}, "-log needs a file name"},
        {{"-i", "a", "-d", "-nodisp"}, "-d needs a directory name (found the option '-nodisp')"},
        {{"demo.dmp"}, "unexpected argument 'demo.dmp'; did you mean -i demo.dmp?"},
        {{"--frobnicate", "-i", "a"}, "unknown option '--frobnicate'"},
        {{"--list", "--verify", "-i", "a"}, "--list and --verify cannot be given together, nor either twice"},
        {{"--list", "-i", "a", "-d", "out"}, "-d: --list writes nothing"},
        {{"--verify", "-i", "a", "-c", "x.tgz"}, "-c: --verify writes nothing"},
        {{"--verify", "-i", "a", "-log", "v.log"}, "-log: --verify writes nothing"},
        {{"--json", "--list", "--json", "-i", "a"}, "--json given twice"},
        // A lone dash is no -i; a file whose name begins with a dash is told how to be named.
        {{"-i", "a", "-"}, "unexpected argument '-'; did you mean -i -?"},
        {{"-", "a"}, "unexpected argument '-'; did you mean -i -?"},
        {{"-i", "-dash.dmp"},
         "-i needs a file name (found the option '-dash.dmp'); a file of that name is given as "
         "./-dash.dmp"},
        {{"--compare", "-a.dmp", "b"},
         "--compare needs two system dumps or output directories (found the option "
         "'-a.dmp'); a file of that name is given as ./-a.dmp"},
        {{"-i", "a", "--", "b"}, "unexpected argument 'b' after -- (the system dump file is given)"},
        {{"--", "a", "b"}, "unexpected argument 'b' after -- (the system dump file is given)"},
        {{"--compare", "a", "b", "--", "c"}, "unexpected argument 'c' after -- (--compare takes its two sides)"},
    };
    for (const Case& c : cases) {
        const ToolRun r = Tool(c.args);
        EXPECT_EQ(r.status, 2) << c.line;
        EXPECT_EQ(r.out, "") << c.line;
        EXPECT_EQ(r.err, std::string("kelvotool: ") + c.line + "\nTry 'kelvotool --help'.\n");
    }
}

// The demo writer takes no option for a file name and no argument it does not use.
TEST(Kelvotool, DemoWriterRefusesWhatItWouldNotUse) {
    TempDir dir;
    const auto demo = [&](const std::vector<std::string>& args) {
        std::string command = "cd " + Quote(dir.path()) + " && " + Quote(KELVO_MAKE_DEMO_PATH);
        for (const std::string& a : args) command += " " + Quote(a);
        command += " >" + Quote(dir / ".out") + " 2>" + Quote(dir / ".err") + " </dev/null";
        const int st = std::system(command.c_str());
        return ToolRun{WIFEXITED(st) ? WEXITSTATUS(st) : -1, ReadTextFile(dir / ".out"), ReadTextFile(dir / ".err")};
    };
    const ToolRun help = demo({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(Contains(help.out, "usage: kelvo_make_demo <output file>")) << help.out;
    struct Case {
        std::vector<std::string> args;
        const char* problem;
    };
    const Case cases[] = {
        {{"-x"}, "unknown option '-x' (a file of that name is given as ./-x)"},
        {{"out.dmp", "2"}, "the family 2 needs its model: kelvo_make_demo out.dmp 2 <model>"},
        {{"out.dmp", "two", "5"}, "the family 'two' is not a number"},
        {{"out.dmp", "2", "5x"}, "the model '5x' is not a number"},
        {{"out.dmp", "77", "5"}, "family 77, model 5 is no controller the converter knows"},
        {{"out.dmp", "2", "5", "bigsm=lots"}, "bigsm needs a number of MiB, not 'lots'"},
        {{"out.dmp", "2", "5", "wchk"}, "unknown argument 'wchk' (wchk1, bigsm=<MiB> or changed=<changes>)"},
        {{"out.dmp", "2", "5", "wchk1", "more"}, "unknown argument 'more' (wchk1, bigsm=<MiB> or changed=<changes>)"},
        {{"out.dmp", "2", "5", "bigsm=1", "bigsm=2"}, "'bigsm=2' repeats an argument given before"},
    };
    for (const Case& c : cases) {
        const ToolRun r = demo(c.args);
        EXPECT_EQ(r.status, 2) << c.problem;
        EXPECT_EQ(r.err, std::string("kelvo_make_demo: ") + c.problem + "\nTry 'kelvo_make_demo --help'.\n");
    }
    // Nothing but the files of the runs' own output was made.
    EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{".\n", "./.err\n", "./.out\n"}));
    EXPECT_EQ(demo({"ok.dmp", "3", "0", "wchk1"}).status, 0);
    EXPECT_TRUE(FileExists(dir / "ok.dmp"));
}

// After --, the system dump file is taken as named, a leading dash and all.
TEST(Kelvotool, DoubleDashEndsTheOptions) {
    TempDir dir;
    WholeDump().WriteTo(dir / "-dash.dmp");
    const std::string in = "cd " + Quote(dir.path()) + " &&";
    const ToolRun list = Tool({"--list", "--", "-dash.dmp"}, in);
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(Contains(list.out, "-dash.dmp: system dump of controller model 11\n")) << list.out;
    const ToolRun convert = Tool({"-d", "out", "-nodisp", "-sm", "--", "-dash.dmp"}, in);
    EXPECT_EQ(convert.status, 0) << convert.err;
    EXPECT_TRUE(FileExists(dir / "out/dkc200/dump/dkcsm00.dmp"));
}

TEST(Kelvotool, ListShowsEachDumpFileAndWritesNothing) {
    TempDir dir;
    WholeDump()
        .Add(DkcRecord(0x13, 0, 0, 5, Pattern(100, 7)))  // LM: 5 and 7 wait for 1; 2, 4 and 6 never come
        .Add(DkcRecord(0x13, 0, 0, 7, Pattern(100, 8)))
        .Add(DkcRecord(0x13, 0, 0, 1, Pattern(100, 9)))
        .Add(DkcRecord(0x13, 0, 0, 3, Pattern(100, 9), Compression::Stored, true))
        .Add(DkcRecord(0x27, 0, 0, 1, Pattern(10, 1)))  // SAS out of order, 3 sent twice: no gap
        .Add(DkcRecord(0x27, 0, 0, 3, Pattern(10, 1)))
        .Add(DkcRecord(0x27, 0, 0, 2, Pattern(10, 1)))
        .Add(DkcRecord(0x27, 0, 0, 5, Pattern(10, 1)))
        .Add(DkcRecord(0x27, 0, 0, 3, Pattern(10, 1)))
        .Add(DkcRecord(0x27, 0, 0, 4, Pattern(10, 1), Compression::Stored, true))
        .WriteTo(dir / "c.dmp");
    const std::vector<std::string> before = ListDirectory(dir.path());
    const ToolRun r = Tool({"--list", "-i", dir / "c.dmp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ListDirectory(dir.path()), before);
    const std::string sm = "SM    00           4";
    EXPECT_TRUE(Contains(r.out, "system dump of controller model 11\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, sm)) << r.out;
    // kind, unit, records, inflated bytes (repeats left out), compression, gaps,
    // restarts, repeats, the bytes the file will hold
    EXPECT_TRUE(Contains(r.out, " 7000 zlib              0        0       1         7000  dkc200/dump/dkcsm00.dmp\n"))
        << r.out;
    EXPECT_TRUE(Contains(r.out, "PM    01_12        1")) << r.out;
    EXPECT_TRUE(
        Contains(r.out, " 5000 lz4               0        0       0         5000  dkc200/dump/dkcpm01_12.dmp\n"))
        << r.out;
    EXPECT_TRUE(Contains(r.out, "GUM   -            1")) << r.out;
    EXPECT_TRUE(Contains(r.out, "  400 stored            3        0       0          400  dkc200/dump/dkclm00.dmp\n"))
        << r.out;
    EXPECT_TRUE(Contains(r.out, "   50 stored            0        0       1           50  dkc200/dump/sas00.dmp\n"))
        << r.out;
    EXPECT_TRUE(Contains(r.out, "  700  dkc200/dump/gumdump1.tar\n")) << r.out;  // without the GUM header
    EXPECT_TRUE(Contains(r.out, "total: 5 files, 16 records,")) << r.out;
    EXPECT_TRUE(Contains(r.out, "2 result records, 0 of unknown type, 0 not selected\n")) << r.out;

    // Dump-type options select as in a conversion; the final report is read whatever they select.
    const ToolRun sel = Tool({"--list", "-i", dir / "c.dmp", "-pm"});
    EXPECT_EQ(sel.status, 0);
    EXPECT_TRUE(Contains(sel.out, "total: 1 file, 1 record,")) << sel.out;
    EXPECT_TRUE(Contains(sel.out, "15 not selected\n")) << sel.out;
    EXPECT_FALSE(Contains(sel.out, "final report")) << sel.out;

    // A container without its final report says so under the total; the listing itself is whole.
    CutAtARecordBoundary().WriteTo(dir / "cut.dmp");
    const ToolRun cut = Tool({"--list", "-i", dir / "cut.dmp"});
    EXPECT_EQ(cut.status, 0);
    EXPECT_TRUE(Contains(cut.out, " not selected\nthe system dump ends at offset " +
                                      OffsetText(CutAtARecordBoundary().Build().size()).substr(7) +
                                      " without its final report\n"))
        << cut.out;
}

// Long unit names (a TERN5 WCHK1 unit, a PM of a high processor number) keep
// every line in the header's columns.
TEST(Kelvotool, ListKeepsItsColumnsForLongUnits) {
    TempDir dir;
    ContainerBuilder b(3, 0);
    b.Add(DkcRecord(0x31, 1, (0x05u << 16) | 0x5001, 1, Pattern(100, 1), Compression::Stored, true))
        .Add(DkcRecord(0x25, 0x10000, 0x12, 1, Pattern(100, 2), Compression::Stored, true))
        .Add(DkcRecord(0x13, 0, 0, 1, Pattern(100, 3), Compression::Stored, true))
        .Add(FinalReport(0));
    b.WriteTo(dir / "c.dmp");
    const ToolRun r = Tool({"--list", "-i", dir / "c.dmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> all;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);)
            if (Contains(line, "dkc200/dump/") || Contains(line, "FILE BYTES")) all.push_back(line);
        return all;
    }();
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_TRUE(Contains(r.out, "dkcwchk1-01_5001.dmp")) << r.out;
    EXPECT_TRUE(Contains(r.out, "dkcpm10000_12.dmp")) << r.out;
    // Every column ends where its title ends (numbers) or starts where it starts (words).
    const std::string& head = lines[0];
    for (const char* title : {"RECORDS", "STORED", "INFLATED", "GAPS", "REPEATS", "FILE BYTES"}) {
        const size_t end = head.find(title) + std::strlen(title);
        for (size_t i = 1; i < lines.size(); ++i) {
            ASSERT_GT(lines[i].size(), end) << lines[i];
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(lines[i][end - 1])) && lines[i][end] == ' ')
                << title << "\n"
                << r.out;
        }
    }
    for (const char* title : {"UNIT", "COMPRESSION", "FILE\n"}) {
        const size_t at = (head + "\n").find(title);
        for (size_t i = 1; i < lines.size(); ++i)
            EXPECT_TRUE(lines[i][at] != ' ' && lines[i][at - 1] == ' ') << title << "\n" << r.out;
    }
}

// The console names every file a user finds afterwards: a provisional WCHK1
// generation is made under one name and renamed, and the rename is shown.
TEST(Kelvotool, WchkGenerationsAreShownUnderTheNamesTheyEndWith) {
    TempDir dir;
    for (const uint32_t family : {3u, 4u}) {
        SCOPED_TRACE(family);
        ContainerBuilder b(family, family == 3 ? 0 : 5);
        AddDemoWchk1Generations(&b);
        b.Add(FinalReport(0));
        const std::string out = dir / ("out" + std::to_string(family));
        b.WriteTo(out + ".dmp");
        const ToolRun r = Tool({"-i", out + ".dmp", "-d", out, "-wchk1"});
        EXPECT_EQ(r.status, 3) << r.err;  // generation 06 lacks its last record
        for (const char* line : {"Create dkc200/dump/dkcwchk1-01_01.dmp_05\n",
                                 "Rename dkc200/dump/dkcwchk1-01_01.dmp_05 to dkc200/dump/dkcwchk1-01_01.dm1\n",
                                 "Rename dkc200/dump/dkcwchk1-01_01.dmp_06 to dkc200/dump/dkcwchk1-01_01.dmp\n",
                                 "Rename dkc200/dump/dkcwchk1-02_01.dmp_07 to dkc200/dump/dkcwchk1-02_01.dmp\n"})
            EXPECT_TRUE(Contains(r.err, line)) << line << r.err;
        // Each name made stands in the tree, or was renamed to one that does.
        std::istringstream err(r.err);
        for (std::string line; std::getline(err, line);) {
            if (line.rfind("Create ", 0) != 0) continue;
            std::string name = line.substr(7);
            const std::string renamed = "Rename " + name + " to ";
            const size_t at = r.err.find(renamed);
            if (at != std::string::npos)
                name = r.err.substr(at + renamed.size(), r.err.find('\n', at) - at - renamed.size());
            EXPECT_TRUE(FileExists(out + "/" + name)) << name << "\n" << r.err;
        }
    }
}

TEST(Kelvotool, VerifyFindsEachKindOfDamage) {
    const auto whole = [](const std::vector<Record>& extra) {
        ContainerBuilder b = WholeDump();
        for (const Record& r : extra) b.Add(r);
        return b;
    };
    const uint64_t end = WholeDump().Build().size();  // where a record added to the whole dump stands
    struct Case {
        const char* name;
        ContainerBuilder container;
        std::vector<std::string> lines;
    };
    Record corrupt = DkcRecord(0x17, 0, 0, 1, Pattern(500, 1), Compression::Stored, true);
    corrupt.overrideTransReserved = true;
    corrupt.transReserved = 0x4;  // says zlib, holds plain bytes
    Record illegal = DkcRecord(0x17, 0, 0, 1, Pattern(500, 1), Compression::Stored, true);
    illegal.overrideDataSize = true;
    illegal.dataSize = 100;
    Record cut = DkcRecord(0x17, 0, 0, 2, Pattern(500, 1), Compression::Stored, true);
    cut.truncateAfterHeader = true;
    cut.keepPayloadBytes = 10;
    Record headerOnly = cut;
    headerOnly.keepPayloadBytes = 0;
    const Case cases[] = {
        {"whole", WholeDump(), {"no damage found"}},
        {"corrupt payload",
         whole({corrupt}),
         {": payload could not be decoded: dkc200/dump/lcp00.dmp, SeqNum=0x00000001\n",
          "dkc200/dump/lcp00.dmp: 1 record stands empty (the payload could not be decoded)\n", "2 problems found"}},
        {"gap",
         whole({DkcRecord(0x17, 0, 0, 1, Pattern(9, 1)),
                DkcRecord(0x17, 0, 0, 4, Pattern(9, 1), Compression::Stored, true)}),
         {"dkc200/dump/lcp00.dmp: records 2 to 3 missing; about 18 B missing\n",
          "dkc200/dump/lcp00.dmp: its bytes from 0x9 on stand early\n", "2 problems found"}},
        {"no last record",
         whole({DkcRecord(0x17, 0, 0, 1, Pattern(9, 1))}),
         {"dkc200/dump/lcp00.dmp: ends before its last record\n"}},
        {"illegal data header", whole({illegal}), {": The data header is invalid.\n", "1 problem found"}},
        {"cut inside a payload",
         whole({DkcRecord(0x17, 0, 0, 1, Pattern(9, 1)), cut}),
         {": the file ends inside a record\n", "dkc200/dump/lcp00.dmp: ends before its last record\n",
          "2 problems found"}},
        {"cut after a header",
         whole({DkcRecord(0x17, 0, 0, 1, Pattern(9, 1)), headerOnly}),
         {": the file ends inside a record\n"}},
        // The record, what its file lacks, and what that does to the rest of the file: three lines.
        {"undecoded payload, more after",
         whole({UndecodableRecord(1), DkcRecord(0x17, 0, 0, 2, Pattern(9, 1), Compression::Stored, true)}),
         {"dkc200/dump/lcp00.dmp: 1 record stands empty (the payload could not be decoded); about 9 B missing\n"
          "dkc200/dump/lcp00.dmp: its bytes from 0x0 on stand early\n",
          "3 problems found"}},
        {"cut at a record boundary",
         CutAtARecordBoundary(),
         {OffsetText(CutAtARecordBoundary().Build().size()) + ": the system dump ends without its final report\n",
          "1 problem found"}},
        {"final report with an error code",
         whole({FinalReport(5)}),
         {OffsetText(end) + ": the final report gives ErrorCode=0x00000005\n", "1 problem found"}},
        {"records of unknown type",
         whole({UnknownTypeRecord(), UnknownTypeRecord(0x30002)}),
         {OffsetText(end) + ": record of unknown type (ApId=0x00000007, SubCode=0x00000011)\n",
          ": record of unknown type (ApId=0x00030002, SubCode=0x00000011)\n",
          "/c.dmp: 2 records of unknown type, not converted\n", "3 problems found"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        c.container.WriteTo(dir / "c.dmp");
        const ToolRun r = Tool({"--verify", "-i", dir / "c.dmp"});
        EXPECT_EQ(r.status, std::string(c.name) == "whole" ? 0 : 1) << c.name << "\n" << r.out;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(Contains(r.out, line)) << c.name << ": " << line << "\n" << r.out;
        // Bytes stand early behind a record that stands empty or is missing.
        const std::string name = c.name;
        EXPECT_EQ(Contains(r.out, "stand early"), name == "undecoded payload, more after" || name == "gap") << r.out;
        // The verdict counts the lines above it, and the JSON report lists the same problems.
        const size_t lines = static_cast<size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
        const JsonValue doc = CheckedDocument(Tool({"--verify", "--json", "-i", dir / "c.dmp"}), c.name);
        ASSERT_EQ(doc.type, JsonValue::Type::Object) << c.name;
        const size_t listed = doc.Find("problems")->items.size();
        EXPECT_EQ(listed, lines - 1) << c.name << "\n" << r.out;
        if (listed != 0) {
            EXPECT_TRUE(Contains(r.out, std::to_string(listed) + (listed == 1 ? " problem found" : " problems found")))
                << c.name << "\n"
                << r.out;
        }
        EXPECT_EQ(ListDirectory(dir.path()).size(), 2u) << c.name;  // ".", "./c.dmp": nothing written
    }

    TempDir dir;
    WriteFileBytes(dir / "junk.dmp", Bytes(100, 'x'));
    // Not a system dump: refused as a conversion refuses it.
    const ToolRun junk = Tool({"--verify", "-i", dir / "junk.dmp"});
    EXPECT_EQ(junk.status, 2);
    EXPECT_EQ(junk.err, "kelvotool: The specified file is not system dump file.: " + (dir / "junk.dmp") +
                            ": no system dump file header\n");
    const ToolRun missing = Tool({"--list", "-i", dir / "missing.dmp"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "kelvotool: -i " + (dir / "missing.dmp") + ": No such file or directory\n");
}

TEST(Kelvotool, ConversionMakesTheOutputDirectoryAndSummarizes) {
    TempDir dir;
    WholeDump().WriteTo(dir / "c.dmp");
    const ToolRun r = Tool({"-i", dir / "c.dmp", "-d", dir / "new/out", "-pm", "-gum"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "kelvotool: created the output directory " + (dir / "new/out") + "\n")) << r.err;
    EXPECT_TRUE(FileExists(dir / "new/out/dkc200/dump/dkcpm01_12.dmp"));
    EXPECT_TRUE(Contains(r.err, "Making the dump files.\nCreate dkc200/dump/dkcpm01_12.dmp\n")) << r.err;
    EXPECT_TRUE(Contains(r.err, "Summary:\n  dkc200/dump          2 files     5.6 KiB\n  input " +
                                    std::to_string(ReadFileBytes(dir / "c.dmp").size()) + " bytes, SHA-256 "))
        << r.err;
    EXPECT_TRUE(Contains(r.err, "\n  0 warnings, ")) << r.err;
    EXPECT_FALSE(Contains(r.err, "\r")) << "no progress line without a terminal";

    const ToolRun quiet = Tool({"-i", dir / "c.dmp", "-d", dir / "q", "-nodisp"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_TRUE(FileExists(dir / "q/dkc200/dump/dkcsm00.dmp"));

    WriteFileBytes(dir / "file", Bytes{'x'});
    const ToolRun blocked = Tool({"-i", dir / "c.dmp", "-d", dir / "file/out"});
    EXPECT_EQ(blocked.status, 2);
    EXPECT_EQ(blocked.err, "kelvotool: -d " + (dir / "file/out") + ": Not a directory\n");
    EXPECT_FALSE(FileExists(dir / "file/out"));
}

TEST(Kelvotool, OutputsThatCouldNotBeWrittenGiveStatusThree) {
    TempDir dir;
    WholeDump().WriteTo(dir / "c.dmp");
    // A directory where a configuration file goes: the configuration pass
    // never fails a conversion, so only the status tells.
    ASSERT_EQ(std::system(("mkdir -p " + Quote(dir / "dkc200/config/_MadeFromSystemDump")).c_str()), 0);
    const ToolRun r = Tool({"-i", dir / "c.dmp", "-d", dir.path()});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(
        Contains(r.err, "  1 output could not be written:\n    dkc200/config/_MadeFromSystemDump: Is a directory\n"))
        << r.err;
    EXPECT_FALSE(Contains(r.err, "incomplete")) << r.err;

    // A dump file that cannot be created fails the conversion.
    ASSERT_EQ(unlink((dir / "dkc200/dump/dkcpm01_12.dmp").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "dkc200/dump/dkcpm01_12.dmp").c_str(), 0777), 0);
    const ToolRun failed = Tool({"-i", dir / "c.dmp", "-d", dir.path(), "-pm"});
    EXPECT_EQ(failed.status, 1) << failed.err;
}

TEST(Kelvotool, EarlierFilesAreNamedAndNeverPacked) {
    TempDir dir;
    WholeDump().WriteTo(dir / "c.dmp");
    ASSERT_EQ(mkdir((dir / "dkc200").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((dir / "dkc200/dump").c_str(), 0777), 0);
    WriteFileBytes(dir / "dkc200/dump/dkcsm07.dmp", Bytes(10, 'o'));
    const ToolRun r =
        Tool({"-i", dir / "c.dmp", "-d", dir.path(), "-sm", "-c", dir / "all.tgz", "-log", dir / "k.log"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Nor does the configuration pass read it.
    const std::string log = ReadTextFile(dir / "k.log");
    EXPECT_TRUE(Contains(log, "Skip " + (dir / "dkc200/dump/dkcsm07.dmp") + " (not written by this conversion)"))
        << log;
    EXPECT_FALSE(Contains(log, "Open " + (dir / "dkc200/dump/dkcsm07.dmp"))) << log;
    EXPECT_TRUE(Contains(log, "Open " + (dir / "dkc200/dump/dkcsm00.dmp"))) << log;
    EXPECT_TRUE(Contains(r.err, "  1 file below " + dir.path() +
                                    "/dkc200 was not written by this conversion (kept, not packed):\n"
                                    "    dkc200/dump/dkcsm07.dmp\n"))
        << r.err;
    EXPECT_TRUE(FileExists(dir / "dkc200/dump/dkcsm07.dmp"));
    for (const char* archive : {"dkc200/dump/dump.tgz", "all.tgz"}) {
        FILE* p = popen(("tar tzf " + Quote(dir / archive)).c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string members;
        char line[1024];
        while (fgets(line, sizeof(line), p) != nullptr) members += line;
        pclose(p);
        EXPECT_FALSE(Contains(members, "dkcsm07")) << archive << ":\n" << members;
        EXPECT_TRUE(Contains(members, std::string(archive) == "all.tgz" ? "dkc200/dump/dump.tgz" : "dkcsm00.dmp"))
            << members;
    }
}

TEST(Kelvotool, FailedConversionSaysTheFilesAreIncomplete) {
    TempDir dir;
    Record cut = DkcRecord(0x17, 0, 0, 2, Pattern(500, 1), Compression::Stored, true);
    cut.truncateAfterHeader = true;
    cut.keepPayloadBytes = 10;
    WholeDump().Add(DkcRecord(0x17, 0, 0, 1, Pattern(9, 1))).Add(cut).WriteTo(dir / "c.dmp");
    const ToolRun r = Tool({"-i", dir / "c.dmp", "-d", dir.path(), "-nodisp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kelvotool: Failed to read the file.: " + (dir / "c.dmp") +
                         ": the file ends inside a record (cut off)\n"
                         "kelvotool: the conversion stopped; the files written so far below " +
                         dir.path() +
                         "/dkc200 are incomplete\n"
                         "Summary:\n  1 file is incomplete:\n    dkc200/dump/lcp00.dmp: ends before its last record\n"
                         "  the system dump is cut off: the record at offset 0x00000000_00000DCB is not whole\n"
                         "kelvotool: --salvage converts what the damaged system dump still holds after the damage\n");
    // Shown once, also with the other messages on.
    const ToolRun shown = Tool({"-i", dir / "c.dmp", "-d", dir.path()});
    EXPECT_EQ(shown.err.find("Failed to read the file."), shown.err.rfind("Failed to read the file.")) << shown.err;

    // A file in the place of the output tree names the directory and the
    // reason, refused before the split begins.
    TempDir blocked;
    WriteFileBytes(blocked / "dkc200", Bytes{'x'});
    const ToolRun dirError = Tool({"-i", dir / "c.dmp", "-d", blocked.path(), "-nodisp"});
    EXPECT_EQ(dirError.status, 2);
    EXPECT_EQ(dirError.err,
              "kelvotool: -d " + blocked.path() + ": " + (blocked / "dkc200") + " is a file, not a directory\n");

    // Cut where a payload should begin: the split ends normally, the summary
    // names the streams without their last record.
    Record headerOnly = cut;
    headerOnly.keepPayloadBytes = 0;
    TempDir dir2;
    WholeDump().Add(DkcRecord(0x17, 0, 0, 1, Pattern(9, 1))).Add(headerOnly).WriteTo(dir2 / "c.dmp");
    const ToolRun r2 = Tool({"-i", dir2 / "c.dmp", "-d", dir2.path(), "-nodisp"});
    EXPECT_EQ(r2.status, 3) << r2.err;
    EXPECT_TRUE(Contains(r2.err,
                         "  1 file is incomplete:\n"
                         "    dkc200/dump/lcp00.dmp: ends before its last record\n"
                         "  the system dump is cut off: the record at offset 0x"))
        << r2.err;
}

TEST(Kelvotool, ProgressLineOnlyOnATerminal) {
    TempDir dir;
    WholeDump().WriteTo(dir / "c.dmp");
    const ToolRun r = ToolOnTerminal({"-i", dir / "c.dmp", "-d", dir.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    // One line redrawn in place: carriage return, text, clear to the end of the line.
    EXPECT_TRUE(Contains(r.err, "\r")) << r.err;
    EXPECT_TRUE(Contains(r.err, " of ")) << r.err;
    EXPECT_TRUE(Contains(r.err, "\033[K")) << r.err;
    EXPECT_TRUE(Contains(r.err, "Summary:")) << r.err;

    const ToolRun quiet = ToolOnTerminal({"-i", dir / "c.dmp", "-d", dir.path(), "-nodisp"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

TEST(Kelvotool, ProgressTextGivesPositionTotalFileRateAndTimeLeft) {
    TempDir dir;
    WriteFileBytes(dir / "in", Bytes(4 << 20, 0));
    CToolReport shown(dir / "in", dir.path(), true, stderr);
    shown.OnOutputWrite("dkc200/dump/dkcsm00.dmp", 1);
    EXPECT_EQ(shown.ProgressText(1 << 20, 0.5),
              "1.0 MiB of 4.0 MiB (25%)  dkc200/dump/dkcsm00.dmp  2.0 MiB/s  0:02 left");
    EXPECT_EQ(shown.ProgressText(0, 0), "0 B of 4.0 MiB (0%)  dkc200/dump/dkcsm00.dmp");
    // A file made is the current one at once, before its first bytes come.
    shown.OnOutputCreated("dkc200/dump/dkcsm01.dmp");
    EXPECT_EQ(shown.ProgressText(0, 0), "0 B of 4.0 MiB (0%)  dkc200/dump/dkcsm01.dmp");
    // A narrow terminal loses the directory of the name first, then the rate,
    // then the total: the file's own name stays whole.
    struct Narrow {
        unsigned columns;
        const char* text;
    };
    for (const Narrow& n : {Narrow{60, "1.0 MiB of 4.0 MiB (25%)  dkcsm01.dmp  2.0 MiB/s  0:02 left"},
                            Narrow{50, "1.0 MiB of 4.0 MiB (25%)  dkcsm01.dmp  0:02 left"},
                            Narrow{40, "1.0 MiB of 4.0 MiB (25%)  dkcsm01.dmp"},
                            Narrow{30, "1.0 MiB (25%)  dkcsm01.dmp"}, Narrow{20, "1.0 MiB (25%)  dkcs"}}) {
        shown.SetWidth(n.columns);
        EXPECT_EQ(shown.ProgressText(1 << 20, 0.5), n.text) << n.columns;
    }
    // The configuration pass shows what it makes, never the last dump file.
    shown.SetWidth(80);
    shown.OnConfigProgress(0, 2);
    EXPECT_EQ(shown.ProgressText(1 << 20, 1), "configuration files: SM dump 1 of 2");
    shown.OnOutputCreated("dkc200/config/dkcprp.dat");
    EXPECT_EQ(shown.ProgressText(1 << 20, 1), "configuration files: SM dump 1 of 2  dkc200/config/dkcprp.dat");
    EXPECT_EQ(FormatBytes(1023), "1023 B");
    EXPECT_EQ(FormatBytes(1536), "1.5 KiB");
}

namespace {
// Runs kelvotool with its stderr on a pipe and sends it signal as soon as a
// line of stderr begins with trigger (the conversion is then under way).
ToolRun InterruptedTool(const std::vector<std::string>& args, const std::string& trigger, int signal) {
    std::vector<std::string> argv{KELVOTOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    int fds[2];
    ToolRun run{-1, "", ""};
    if (pipe(fds) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        ExecArgv(&argv);
    }
    close(fds[1]);
    bool sent = false;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof(buf));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        run.err.append(buf, static_cast<size_t>(n));
        if (!sent && (run.err.rfind(trigger, 0) == 0 || Contains(run.err, "\n" + trigger))) {
            kill(pid, signal);
            sent = true;
        }
    }
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return run;
}

// The lines of text without those of the files as they are made.
std::string WithoutCreateLines(const std::string& text) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
        if (line.rfind("Create ", 0) != 0) out += line;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

// A demo-sized dump: SM dumps of many records, so that a conversion takes a
// while after its first file is made.
ContainerBuilder LongDump() {
    ContainerBuilder b(2, 5);
    for (uint32_t sm : {0x00u, 0x01u, 0x03u})
        for (uint32_t seq = 1; seq <= 40; ++seq)
            b.Add(DkcRecord(0x11, sm, 0, seq, Pattern(200000, seq), Compression::Zlib, seq == 40));
    b.Add(FinalReport());
    return b;
}

}  // namespace

TEST(Kelvotool, DamageIsNeverSuccess) {
    const Record corrupt = UndecodableRecord();
    const Record headerOnly = HeaderOnlyRecord();
    const auto whole = [](const std::vector<Record>& extra) {
        ContainerBuilder b = WholeDump();
        for (const Record& r : extra) b.Add(r);
        return b;
    };
    const uint64_t end = WholeDump().Build().size();  // where a record added to the whole dump stands
    std::vector<Record> unknowns;
    for (uint32_t i = 0; i < 12; ++i) unknowns.push_back(UnknownTypeRecord(0x100 + i));
    struct Case {
        const char* name;
        ContainerBuilder container;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"undecoded payload",
         whole({DkcRecord(0x17, 0, 0, 1, Pattern(900, 1)), corrupt,
                DkcRecord(0x17, 0, 0, 3, Pattern(900, 1), Compression::Stored, true)}),
         {"  1 file is incomplete:\n",
          "    dkc200/dump/lcp00.dmp: 1 record stands empty (the payload could not be decoded); about 900 B "
          "missing; its bytes from 0x384 on stand early\n"}},
        {"sequence numbers missing",
         whole({DkcRecord(0x17, 0, 0, 1, Pattern(100, 1)),
                DkcRecord(0x17, 0, 0, 4, Pattern(100, 1), Compression::Stored, true)}),
         {"    dkc200/dump/lcp00.dmp: records 2 to 3 missing; about 200 B missing; its bytes from 0x64 on stand "
          "early\n"}},
        {"no last record",
         whole({DkcRecord(0x17, 0, 0, 1, Pattern(100, 1))}),
         {"    dkc200/dump/lcp00.dmp: ends before its last record\n"}},
        {"cut after a record header",
         whole({DkcRecord(0x17, 0, 0, 1, Pattern(100, 1)), DkcRecord(0x17, 0, 0, 2, Pattern(100, 1)), headerOnly}),
         {"    dkc200/dump/lcp00.dmp: ends before its last record\n",
          "  the system dump is cut off: the record at offset 0x"}},
        {"cut at a record boundary",
         CutAtARecordBoundary(),
         {"\n  the system dump ends without its final report (at " + OffsetText(CutAtARecordBoundary().Build().size()) +
          ")\n"}},
        {"final report with an error code",
         whole({FinalReport(5)}),
         {"  the final report gives ErrorCode=0x00000005 (at " + OffsetText(end) + ")\n"}},
        {"record of unknown type",
         whole({UnknownTypeRecord()}),
         {"  1 record of unknown type, not converted:\n    " + OffsetText(end) +
          ": ApId=0x00000007, SubCode=0x00000011\n"}},
        // The first ten by their offsets, the rest counted.
        {"records of unknown type",
         whole(unknowns),
         {"  12 records of unknown type, not converted:\n    " + OffsetText(end) +
              ": ApId=0x00000100, SubCode=0x00000011\n",
          ": ApId=0x00000109, SubCode=0x00000011\n    ... and 2 more\n"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        c.container.WriteTo(dir / "c.dmp");
        // Quiet or not, the damage is named and the status says it.
        for (bool quiet : {false, true}) {
            std::vector<std::string> args{"-i", dir / "c.dmp", "-d", dir / (quiet ? "q" : "o")};
            if (quiet) args.push_back("-nodisp");
            const ToolRun r = Tool(args);
            EXPECT_EQ(r.status, 3) << c.name << "\n" << r.err;
            for (const std::string& line : c.lines)
                EXPECT_TRUE(Contains(r.err, line)) << c.name << ": " << line << "\n" << r.err;
            EXPECT_TRUE(Contains(r.err, "kelvotool: the conversion finished, but not everything could be delivered"))
                << r.err;
            // A cut container lacks its final report as well: the cut says it all.
            EXPECT_EQ(Contains(r.err, "final report ("), std::string(c.name) == "cut at a record boundary") << r.err;
            if (quiet) {
                EXPECT_EQ(r.err.rfind("Summary:\n", 0), 0u) << r.err;
            }
        }
    }
    // The cut right after the file header: nothing at all is delivered.
    TempDir dir;
    WholeDump().WriteTo(dir / "c.dmp");
    Bytes head = ReadFileBytes(dir / "c.dmp");
    head.resize(64 + 192);
    WriteFileBytes(dir / "t.dmp", head);
    const ToolRun t = Tool({"-i", dir / "t.dmp", "-d", dir / "t", "-nodisp"});
    EXPECT_EQ(t.status, 3) << t.err;
    EXPECT_TRUE(Contains(t.err, "the record at offset 0x00000000_00000040 is not whole")) << t.err;
}

TEST(Kelvotool, EverythingRefusableIsRefusedBeforeAnythingIsMade) {
    TempDir dir;
    WholeDump().WriteTo(dir / "c.dmp");
    ASSERT_EQ(mkdir((dir / "adir").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "done").c_str(), 0755), 0);
    ASSERT_EQ(Tool({"-i", dir / "c.dmp", "-d", dir / "done", "-nodisp"}).status, 0);
    WriteFileBytes(dir / "done/dkc200/dump/in.dmp", ReadFileBytes(dir / "c.dmp"));
    WriteFileBytes(dir / "empty.dmp", Bytes());
    WriteFileBytes(dir / "text.dmp", Bytes(300, 'x'));
    const std::string longName = dir / std::string(1100, 'a');
    const std::string longDirectory = dir / std::string(960, 'd');
    const std::string longPart(300, 'p');
    const std::string in = dir / "c.dmp";
    const std::string tree = dir / "done/dkc200";
    // A file or a link where the tree has a directory.
    ASSERT_EQ(mkdir((dir / "t1").c_str(), 0755), 0);
    WriteFileBytes(dir / "t1/dkc200", Bytes());
    ASSERT_EQ(std::system(("mkdir -p " + Quote(dir / "t2/dkc200") + " " + Quote(dir / "t3/dkc200/dump")).c_str()), 0);
    WriteFileBytes(dir / "t2/dkc200/dump", Bytes());
    ASSERT_EQ(symlink((dir / "adir").c_str(), (dir / "t3/dkc200/config").c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] = {
        {{"-i", in, "-d", dir / "done", "-log", tree + "/dump/dkcsm01.dmp"},
         "-log " + tree + "/dump/dkcsm01.dmp: lies below " + tree + ", where the conversion writes its outputs"},
        {{"-i", in, "-d", dir / "done", "-c", tree + "/dump/dump.tgz"},
         "-c " + tree + "/dump/dump.tgz: lies below " + tree + ", where the conversion writes its outputs"},
        {{"-i", in, "-d", dir / "o", "-log", "/proc/x.log"}, "-log /proc/x.log: No such file or directory"},
        {{"-i", in, "-d", dir / "o", "-log", dir / "adir"}, "-log " + (dir / "adir") + ": Is a directory"},
        {{"-i", in, "-d", dir / "o", "-c", dir / "adir"}, "-c " + (dir / "adir") + ": Is a directory"},
        {{"-i", in, "-d", dir / "o", "-log", "/dev/null"}, "-log /dev/null: not a regular file"},
        {{"-i", in, "-d", dir / "o", "-log", longName},
         "-log " + longName + ": the name is too long (" + std::to_string(longName.size()) +
             " characters; at most 1023)"},
        {{"-i", in, "-d", dir / "o", "-c", dir / "nodir/sub/a.tgz"},
         "-c " + (dir / "nodir/sub/a.tgz") + ": its directory " + (dir / "nodir/sub") + " does not exist"},
        {{"-i", in, "-d", dir / "o", "-c", in}, "-c " + in + ": is the system dump file"},
        {{"-i", in, "-d", dir / "o", "-log", in}, "-log " + in + ": is the system dump file"},
        {{"-i", in, "-d", dir / "o", "-c", dir / "x", "-log", dir / "x"},
         "-c " + (dir / "x") + ": is also the execution log file"},
        {{"-i", tree + "/dump/in.dmp", "-d", dir / "done"},
         "-i " + tree + "/dump/in.dmp: lies below " + tree + ", where the conversion writes its outputs"},
        {{"-i", in, "-d", longDirectory},
         "-d " + longDirectory + ": the name is too long for the output tree (" + std::to_string(longDirectory.size()) +
             " characters; at most 958)"},
        {{"-i", in, "-d", dir / "t1"},
         "-d " + (dir / "t1") + ": " + (dir / "t1/dkc200") + " is a file, not a directory"},
        {{"-i", in, "-d", dir / "t2"},
         "-d " + (dir / "t2") + ": " + (dir / "t2/dkc200/dump") + " is a file, not a directory"},
        {{"-i", in, "-d", dir / "t3"},
         "-d " + (dir / "t3") + ": " + (dir / "t3/dkc200/config") + " is a symbolic link, not a directory"},
        {{"-i", dir / "adir", "-d", dir / "o"}, "-i " + (dir / "adir") + ": Is a directory"},
        {{"-i", "-", "-d", dir / "o"}, "-i -: a device, not a regular file"},  // stdin is /dev/null
        {{"-i", dir / "missing.dmp", "-d", dir / "o"}, "-i " + (dir / "missing.dmp") + ": No such file or directory"},
        {{"-i", dir / "empty.dmp", "-d", dir / "o"},
         "The specified file is not system dump file.: " + (dir / "empty.dmp") + ": empty file"},
        {{"-i", dir / "text.dmp", "-d", dir / "o"},
         "The specified file is not system dump file.: " + (dir / "text.dmp") + ": no system dump file header"},
        // A file named as a directory of the tree: it would break this and every later run into it.
        {{"-i", in, "-d", dir / "new", "-log", dir / "new"}, "-log " + (dir / "new") + ": is the output directory"},
        {{"-i", in, "-d", dir / "new", "-c", dir / "new"}, "-c " + (dir / "new") + ": is the output directory"},
        {{"-i", in, "-d", dir / "e5", "-log", dir / "e5/dkc200"},
         "-log " + (dir / "e5/dkc200") + ": is the directory " + (dir / "e5/dkc200") + " of the output tree"},
        {{"-i", in, "-d", dir / "done", "--manifest", tree + "/config"},
         "--manifest " + tree + "/config: is the directory " + tree + "/config of the output tree"},
        // A name the file system cannot hold, also where its directory is still to be made.
        {{"-i", in, "-d", dir / "new", "-log", dir / ("new/" + longPart + "/x.log")},
         "-log " + (dir / ("new/" + longPart + "/x.log")) + ": File name too long (a part of 300 bytes; at most 255)"},
        {{"-i", in, "-d", dir / ("new/" + longPart)},
         "-d " + (dir / ("new/" + longPart)) + ": File name too long (a part of 300 bytes; at most 255)"},
    };
    const std::vector<std::string> before = ListDirectory(dir.path());
    for (const Case& c : cases) {
        for (bool quiet : {false, true}) {
            std::vector<std::string> args = c.args;
            if (quiet) args.push_back("-nodisp");
            const ToolRun r = Tool(args);
            EXPECT_EQ(r.status, 2) << c.line << "\n" << r.err;
            EXPECT_EQ(r.err, "kelvotool: " + c.line + "\n");
            EXPECT_EQ(ListDirectory(dir.path()), before) << c.line;
        }
    }
}

// While one kelvotool converts into a directory, another one into it is
// refused before it makes anything there (neither the directories of its log
// nor its manifest), with --json too, whose document says why.
TEST(Kelvotool, AnOutputDirectoryInUseIsRefusedBeforeAnythingIsMade) {
    TempDir dir;
    WholeDump().WriteTo(dir / "c.dmp");
    const std::string out = dir / "out";
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> argv{KELVOTOOL_PATH, "-i", fifo, "-d", out, "-nodisp"};
    const std::string firstErr = dir / "first.err";
    const pid_t pid = fork();
    if (pid == 0) {
        const int err = open(firstErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, STDERR_FILENO);
        close(err);
        ExecArgv(&argv);
    }
    // The first kelvotool reads the header before it makes and holds out;
    // then it waits for the first record, with its tree made.
    const int writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const Bytes bytes = ReadFileBytes(dir / "c.dmp");
    constexpr size_t kHeader = 64;
    ASSERT_EQ(write(writer, bytes.data(), kHeader), static_cast<ssize_t>(kHeader));
    const auto start = std::chrono::steady_clock::now();
    while (!FileExists(out + "/dkc200/dump") && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        usleep(10000);
    ASSERT_TRUE(FileExists(out + "/dkc200/dump")) << "the first conversion never made its tree";
    const std::vector<std::string> made = DirectoryNames(out);

    const std::string refusal = "kelvotool: -d " + out + ": in use by another conversion\n";
    const ToolRun r =
        Tool({"-i", dir / "c.dmp", "-d", out, "-log", out + "/logs/k.log", "--manifest", out + "/m.jsonl"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err, refusal);
    EXPECT_EQ(r.out, "");
    const ToolRun j = Tool({"-i", dir / "c.dmp", "-d", out, "--json"});
    EXPECT_EQ(j.status, 2) << j.err;
    EXPECT_EQ(j.err, refusal);
    const JsonValue doc = CheckedDocument(j, "in use");
    if (doc.type == JsonValue::Type::Object) {
        EXPECT_EQ(doc.Find("error")->text, "-d " + out + ": in use by another conversion");
        EXPECT_EQ(doc.Find("files")->items.size(), 0u);
    }
    EXPECT_EQ(DirectoryNames(out), made) << "the refused conversion made something";

    WriteToDescriptor(writer, bytes, kHeader, bytes.size());
    close(writer);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << ReadTextFile(firstErr);
    EXPECT_TRUE(FileExists(out + "/dkc200/config/_MadeFromSystemDump"));
}

TEST(Kelvotool, ALogOrArchiveBelowAnOutputDirectoryStillToBeMadeWorks) {
    TempDir dir;
    WholeDump().WriteTo(dir / "c.dmp");
    const ToolRun r = Tool({"-i", dir / "c.dmp", "-d", dir / "mout", "-log", dir / "mout/kelvo.log", "-c",
                            dir / "mout/packed/all.tgz", "-nodisp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(ReadTextFile(dir / "mout/kelvo.log"), "Making the dump files."));
    EXPECT_TRUE(FileExists(dir / "mout/packed/all.tgz"));
}

TEST(Kelvotool, QuietNeverHidesAnError) {
    TempDir dir;
    WholeDump().WriteTo(dir / "c.dmp");
    ASSERT_EQ(std::system(("mkdir -p " + Quote(dir / "dkc200/config/_MadeFromSystemDump")).c_str()), 0);
    const ToolRun r = Tool({"-i", dir / "c.dmp", "-d", dir.path(), "-nodisp"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err,
              "Summary:\n  1 output could not be written:\n    dkc200/config/_MadeFromSystemDump: Is a directory\n"
              "kelvotool: the conversion finished, but not everything could be delivered (see above)\n");
}

TEST(Kelvotool, InterruptStopsAtABoundaryAndNamesWhatIsIncomplete) {
    TempDir dir;
    LongDump().WriteTo(dir / "c.dmp");
    struct Case {
        int signal;
        int status;
        const char* name;
    };
    for (const Case& c : {Case{SIGINT, 130, "SIGINT"}, Case{SIGTERM, 143, "SIGTERM"}, Case{SIGHUP, 129, "SIGHUP"}}) {
        const std::string out = dir / c.name;
        const ToolRun r = InterruptedTool({"-i", dir / "c.dmp", "-d", out}, "Create dkc200/dump/dkcsm00.dmp", c.signal);
        EXPECT_EQ(r.status, c.status) << WithoutCreateLines(r.err);
        EXPECT_TRUE(Contains(r.err, std::string("kelvotool: interrupted by ") + c.name +
                                        "; the conversion stopped while making the dump files; those named above are "
                                        "incomplete, and the configuration files were not made\n"))
            << WithoutCreateLines(r.err);
        EXPECT_TRUE(Contains(r.err, ": ends before its last record\n")) << WithoutCreateLines(r.err);
        EXPECT_FALSE(FileExists(out + "/dkc200/config/_MadeFromSystemDump"));
    }
}

namespace {
// Asks the conversion to stop at the first call of the kind given.
class StopAt : public CConversionObserver {
public:
    explicit StopAt(bool inConfigPass) : m_inConfigPass(inConfigPass) {}
    void OnInputRead(const char*, uint64_t) override {}
    void OnOutputWrite(const char*, uint64_t) override {
        if (!m_inConfigPass) m_stop = true;
    }
    void OnConfigProgress(uint64_t, uint64_t) override {
        if (m_inConfigPass) m_stop = true;
    }
    bool IsStopRequested() const override { return m_stop; }

private:
    bool m_inConfigPass;
    std::atomic<bool> m_stop{false};
};
}  // namespace

TEST(Kelvotool, AStopRequestEndsEachPassAtItsNextBoundary) {
    TempDir dir;
    LongDump().WriteTo(dir / "c.dmp");
    struct Case {
        const char* name;
        bool inConfigPass;
        unsigned options;
        ConversionPass pass;
    };
    const Case cases[] = {
        {"split", false, KELVO_OPT_SM | KELVO_OPT_CONFIG | KELVO_OPT_TRACE, ConversionPass::Split},
        {"configuration", true, KELVO_OPT_SM | KELVO_OPT_CONFIG | KELVO_OPT_TRACE, ConversionPass::Config},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir / c.name;
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        const std::string log = out + ".log";
        std::unique_ptr<COptionManager> options = COptionManager::Create();
        options->SetAnalyzeOption((dir / "c.dmp").c_str(), out.c_str(), c.options, nullptr, log.c_str());
        ExtLibraryInfo libs;
        Initialyze(&libs);
        StopAt observer(c.inConfigPass);
        ConversionSettings settings;
        settings.observer = &observer;
        com_ResetTraceFirstWrite();
        ConversionOutcome outcome;
        EXPECT_FALSE(RunConversion(*options, &libs, settings, &outcome));
        com_SetOutputTraceMode(false);
        Finalyze(&libs);
        EXPECT_EQ(outcome.lastPass, c.pass);
        EXPECT_TRUE(Contains(ReadTextFile(log), "!!! Error !!! The conversion was interrupted.\n"));
        size_t incomplete = 0;
        for (const OutputFileState& f : outcome.files) incomplete += f.incomplete ? 1 : 0;
        if (c.pass == ConversionPass::Split) {
            // Stopped at the first record: its file is closed and named incomplete.
            EXPECT_EQ(incomplete, 1u);
            EXPECT_FALSE(FileExists(out + "/dkc200/dump/dkcsm01.dmp"));
        } else {
            EXPECT_EQ(incomplete, 0u);
            EXPECT_TRUE(FileExists(out + "/dkc200/dump/dkcsm03.dmp"));
        }
    }
}

TEST(Kelvotool, ProgressLineFitsTheTerminalAndGoesThroughTheConfigurationPass) {
    TempDir dir;
    LongDump().WriteTo(dir / "c.dmp");
    const ToolRun r = ToolOnTerminal({"-i", dir / "c.dmp", "-d", dir.path()}, 40);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "configuration files: SM dump ")) << r.err;
    // Every drawing of the line: after a carriage return, up to the clearing.
    size_t at = 0;
    size_t drawn = 0;
    while ((at = r.err.find('\r', at)) != std::string::npos) {
        ++at;
        const size_t end = r.err.find("\033[K", at);
        const size_t next = r.err.find_first_of("\r\n", at);
        if (end == std::string::npos || (next != std::string::npos && next < end)) continue;
        EXPECT_LT(end - at, 40u) << r.err.substr(at, end - at);
        drawn += end > at ? 1 : 0;
    }
    EXPECT_GT(drawn, 0u);
}

TEST(Kelvotool, SummaryShowsWarningsAndCutsLongListsAlike) {
    TempDir dir;
    WholeDump().WriteTo(dir / "c.dmp");
    CToolReport report(dir / "c.dmp", dir.path(), false, stderr);
    CToolReport::Summary s;
    for (int i = 0; i < 12; ++i) {
        OutputFileState f;
        f.name = "dkc200/config/t" + std::to_string(i) + ".dat";
        f.failed = true;
        f.err = ENOSPC;
        s.failed.push_back(f);
        f.failed = false;
        f.incomplete = true;
        s.damaged.push_back(f);
    }
    s.warnings = 12;
    s.warningTexts = {"Type Unknown.(Check APID and SubCode.)"};
    s.archive = dir / "all.tgz";
    s.archiveBytes = 2048;
    TempDir io("io");
    FILE* out = std::fopen((io / "out").c_str(), "w");
    ASSERT_NE(out, nullptr);
    report.PrintSummary(s, out);
    std::fclose(out);
    const std::string text = ReadTextFile(io / "out");
    EXPECT_TRUE(Contains(text, "  archive " + (dir / "all.tgz") + "  2.0 KiB\n")) << text;
    EXPECT_TRUE(Contains(text, "  12 warnings, ")) << text;
    EXPECT_TRUE(
        Contains(text, "    Type Unknown.(Check APID and SubCode.)\n    ... and 11 more (-log records them all)\n"))
        << text;
    EXPECT_TRUE(
        Contains(text, "  12 outputs could not be written:\n    dkc200/config/t0.dat: No space left on device\n"))
        << text;
    EXPECT_TRUE(Contains(text, "    dkc200/config/t9.dat: No space left on device\n    ... and 2 more\n")) << text;
    EXPECT_TRUE(Contains(text, "    dkc200/config/t9.dat: ends before its last record\n    ... and 2 more\n")) << text;
    EXPECT_FALSE(Contains(text, "t10.dat")) << text;

    // Through a conversion: a record of unknown type is a warning the summary
    // shows, and the record is not delivered.
    Record unknown = DkcRecord(0x55, 0, 0, 1, Pattern(10, 1));  // a sub-code of no dump type
    WholeDump().Add(unknown).WriteTo(dir / "w.dmp");
    const ToolRun r = Tool({"-i", dir / "w.dmp", "-d", dir / "w"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(Contains(r.err, "  1 warning, ")) << r.err;
    EXPECT_TRUE(Contains(r.err, "    Type Unknown.(Check APID and SubCode.)\n")) << r.err;
}

TEST(Kelvotool, SmDumpsLargerThanTheAddressSpaceLeavesGiveEveryTable) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#else
    // Too little address space to hold an SM dump whole, enough for the
    // split: the configuration pass reads what it cuts through its small
    // buffers and misses nothing.
    TempDir dir;
    BuildDemoContainer(2, 5, true).WriteTo(dir / "demo.dmp");
    const std::string command = "ulimit -v 90000; " + Quote(KELVOTOOL_PATH) + " -i " + Quote(dir / "demo.dmp") +
                                " -d " + Quote(dir / "out") + " -nodisp 2>" + Quote(dir / "err");
    const int st = std::system(("sh -c " + Quote(command)).c_str());
    const std::string err = ReadTextFile(dir / "err");
    ASSERT_TRUE(WIFEXITED(st)) << "kelvotool ended by a signal under the limit: " << err;
    const int status = WEXITSTATUS(st);
    // The split itself could not run under the limit (another C library, another loader): nothing to see.
    if (status != 0 && status != 3) GTEST_SKIP() << "the split needs more here: " << status << err;
    EXPECT_EQ(status, 0) << err;
    EXPECT_FALSE(Contains(err, "could not be read for the configuration files")) << err;
    EXPECT_TRUE(FileExists(dir / "out/dkc200/config/dkcprp.dat"));
#endif
}

namespace {
std::vector<std::string> Names(const JsonValue& doc, const char* list) {
    std::vector<std::string> names;
    for (const JsonValue& f : doc.Find(list)->items) names.push_back(f.Find("name")->text);
    return names;
}
}  // namespace

namespace {
// A JSON value in one line, to compare values whatever their type.
std::string Flat(const JsonValue& v) {
    using T = JsonValue::Type;
    switch (v.type) {
        case T::Null: return "null";
        case T::Bool: return v.boolean ? "true" : "false";
        case T::Integer:
        case T::Number: return std::to_string(v.number);
        case T::String: return JsonQuoted(v.text);
        case T::Array: {
            std::string text = "[";
            for (const JsonValue& item : v.items) text += Flat(item) + ",";
            return text + "]";
        }
        case T::Object: {
            std::string text = "{";
            for (const auto& m : v.members) text += m.first + ":" + Flat(m.second) + ",";
            return text + "}";
        }
    }
    return "";
}

// The files of a document by name.
std::map<std::string, const JsonValue*> FilesByName(const JsonValue& doc) {
    std::map<std::string, const JsonValue*> files;
    for (const JsonValue& f : doc.Find("files")->items) files[f.Find("name")->text] = &f;
    return files;
}
}  // namespace

TEST(KelvotoolJson, TheManPageDocumentsTheSchema) {
    const JsonSchema schema = ManPageSchema(KELVOTOOL_MANPAGE, "JSON REPORTS");
    EXPECT_GE(schema.size(), 40u);
    for (const char* field : {"schema", "files[].damage", "container.cut", "config[].bytes", "exit_status"})
        EXPECT_EQ(schema.count(field), 1u) << field;
    for (const auto& f : schema)
        EXPECT_TRUE(f.second.type == "string" || f.second.type == "integer" || f.second.type == "number" ||
                    f.second.type == "boolean" || f.second.type == "object" || f.second.type == "array of objects" ||
                    f.second.type == "array of strings")
            << f.first << ": " << f.second.type;
}

// The font macros that alternate (.BR, .IR, ...) join their arguments without
// a space: prose after the last one runs together ("(see X)(UTF-8,oneline").
// Two plain words side by side are prose that belongs on the next line.
TEST(KelvotoolManPage, AlternatingFontMacrosHoldNoProse) {
    std::ifstream in(KELVOTOOL_MANPAGE);
    ASSERT_TRUE(in) << KELVOTOOL_MANPAGE;
    const std::set<std::string> alternating = {".BR", ".RB", ".BI", ".IB", ".IR", ".RI"};
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        std::istringstream words(line);
        std::string macro;
        words >> macro;
        if (alternating.count(macro) == 0) continue;
        // Unquoted arguments only: a quoted one is meant as it stands.
        bool lastWord = false;
        for (std::string arg; words >> arg;) {
            if (arg[0] == '"') {
                while (arg.size() < 2 || arg.back() != '"') {
                    std::string more;
                    if (!(words >> more)) break;
                    arg += " " + more;
                }
                lastWord = false;
                continue;
            }
            // A word of prose begins with a letter ("line", "(UTF-8,"); a path
            // or an escape ("/dkc200", "\\(dq") does not.
            const size_t at = arg[0] == '(' ? 1 : 0;
            const bool word = at < arg.size() && std::isalpha(static_cast<unsigned char>(arg[at])) != 0;
            EXPECT_FALSE(word && lastWord) << "line " << number << ": " << line;
            lastWord = word;
        }
    }
}

TEST(KelvotoolJson, DemoReportsValidateAndKeepTheExitStatus) {
    struct Demo {
        uint32_t family, model;
    };
    for (const Demo& d : {Demo{1, 5}, Demo{2, 5}, Demo{3, 0}}) {
        const std::string name = "demo " + std::to_string(d.family) + "/" + std::to_string(d.model);
        TempDir dir;
        BuildDemoContainer(d.family, d.model).WriteTo(dir / "demo.dmp");
        JsonValue listDoc;
        for (const char* mode : {"--list", "--verify"}) {
            const ToolRun text = Tool({mode, "-i", dir / "demo.dmp"});
            const ToolRun json = Tool({mode, "--json", "-i", dir / "demo.dmp"});
            EXPECT_EQ(json.status, text.status) << name << " " << mode;
            EXPECT_EQ(json.err, text.err) << name << " " << mode;
            const JsonValue doc = CheckedDocument(json, name + " " + mode);
            if (doc.type != JsonValue::Type::Object) continue;
            EXPECT_EQ(doc.Find("mode")->text, std::string(mode + 2));
            if (std::string(mode) == "--list") listDoc = doc;
            EXPECT_EQ(doc.Find("input")->text, dir / "demo.dmp");
            EXPECT_EQ(doc.Find("model")->type, JsonValue::Type::Integer);
            // The text names the same files.
            for (const std::string& file : Names(doc, "files")) {
                EXPECT_TRUE(std::string(mode) != "--list" || Contains(text.out, "  " + file)) << file;
            }
        }
        const ToolRun text = Tool({"-i", dir / "demo.dmp", "-d", dir / "text", "-nodisp"});
        const ToolRun json = Tool(
            {"-i", dir / "demo.dmp", "-d", dir / "json", "--json", "-log", dir / "json.log", "-c", dir / "json.tgz"});
        EXPECT_EQ(json.status, text.status) << name << json.err;
        EXPECT_EQ(json.err, "") << name;
        const JsonValue doc = CheckedDocument(json, name + " conversion");
        if (doc.type != JsonValue::Type::Object) continue;
        EXPECT_EQ(doc.Find("mode")->text, "convert");
        // The records the split read, as --list counts them.
        for (const char* count :
             {"records", "result_records", "unknown_records", "unselected_records", "final_reports", "damage"}) {
            const JsonValue* converted = doc.Find("container")->Find(count);
            EXPECT_NE(converted->type, JsonValue::Type::Null) << name << " " << count;
            EXPECT_EQ(Flat(*converted), Flat(*listDoc.Find("container")->Find(count))) << name << " " << count;
        }
        // Every file the document names is there with the bytes it says.
        for (const char* list : {"files", "config"}) {
            for (const JsonValue& f : doc.Find(list)->items) {
                const std::string file = dir / ("json/" + f.Find("name")->text);
                const JsonValue* bytes = f.Find(list == std::string("files") ? "written_bytes" : "bytes");
                EXPECT_EQ(bytes->number, ReadFileBytes(file).size()) << file;
            }
        }
        // The dump files, as --list names them, and dump.tgz: the packing's.
        EXPECT_EQ(Names(doc, "files").size(), ListDirectory(dir / "json/dkc200/dump").size() - 2) << name;
        // --list names the files the conversion writes, WCHK1 generations
        // renamed as it renames them, with the figures the conversion gives.
        EXPECT_EQ(Names(doc, "files"), Names(listDoc, "files")) << name;
        for (const JsonValue& listed : listDoc.Find("files")->items) {
            for (const JsonValue& converted : doc.Find("files")->items) {
                if (converted.Find("name")->text == listed.Find("name")->text) {
                    EXPECT_EQ(Flat(converted), Flat(listed)) << name;
                }
            }
        }
        EXPECT_EQ(doc.Find("config")->items.size() + 1,
                  FileExists(dir / "json/dkc200/config") ? ListDirectory(dir / "json/dkc200/config").size() : 1u)
            << name;
        EXPECT_EQ(doc.Find("archive")->Find("name")->text, dir / "json.tgz");
        EXPECT_EQ(doc.Find("log")->Find("lost_lines")->number, 0);
    }
}

TEST(KelvotoolJson, DamagedDumpsValidateAndNameTheDamage) {
    const Record corrupt = UndecodableRecord();
    const Record headerOnly = HeaderOnlyRecord();
    struct Case {
        const char* name;
        std::vector<Record> extra;  // appended to the whole dump
        const char* verifyText;     // a problem --verify names
        bool cut;
    };
    const Case cases[] = {
        {"undecoded payload",
         {DkcRecord(0x17, 0, 0, 1, Pattern(900, 1)), corrupt,
          DkcRecord(0x17, 0, 0, 3, Pattern(900, 1), Compression::Stored, true)},
         "payload could not be decoded: dkc200/dump/lcp00.dmp, SeqNum=0x00000002",
         false},
        {"gap",
         {DkcRecord(0x17, 0, 0, 1, Pattern(100, 1)),
          DkcRecord(0x17, 0, 0, 4, Pattern(100, 1), Compression::Stored, true)},
         "records 2 to 3 missing; about 200 B missing",
         false},
        {"no last record", {DkcRecord(0x17, 0, 0, 1, Pattern(100, 1))}, "ends before its last record", false},
        {"cut after a record header",
         {DkcRecord(0x17, 0, 0, 1, Pattern(100, 1)), DkcRecord(0x17, 0, 0, 2, Pattern(100, 1)), headerOnly},
         "the file ends inside a record",
         true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ContainerBuilder b = WholeDump();
        for (const Record& r : c.extra) b.Add(r);
        b.WriteTo(dir / "c.dmp");

        const ToolRun verify = Tool({"--verify", "--json", "-i", dir / "c.dmp"});
        EXPECT_EQ(verify.status, Tool({"--verify", "-i", dir / "c.dmp"}).status) << c.name;
        EXPECT_EQ(verify.status, 1) << c.name;
        const JsonValue v = CheckedDocument(verify, std::string(c.name) + " --verify");
        if (v.type == JsonValue::Type::Object) {
            bool named = false;
            for (const JsonValue& p : v.Find("problems")->items) named = named || p.Find("text")->text == c.verifyText;
            EXPECT_TRUE(named) << c.name << "\n" << verify.out;
            EXPECT_EQ(v.Find("container")->Find("cut")->boolean, c.cut) << c.name;
        }

        const ToolRun text = Tool({"-i", dir / "c.dmp", "-d", dir / "t", "-nodisp"});
        const ToolRun json = Tool({"-i", dir / "c.dmp", "-d", dir / "j", "--json"});
        EXPECT_EQ(json.status, text.status) << c.name;
        EXPECT_EQ(json.status, 3) << c.name;
        EXPECT_EQ(json.err,
                  "kelvotool: the conversion finished, but not everything could be delivered (see the report)\n")
            << c.name;
        const JsonValue doc = CheckedDocument(json, std::string(c.name) + " conversion");
        if (doc.type != JsonValue::Type::Object) continue;
        EXPECT_EQ(doc.Find("container")->Find("cut")->boolean, c.cut) << c.name;
        // One verdict: the conversion names each lack in the words --verify uses.
        const std::string damage = Flat(*FilesByName(doc)["dkc200/dump/lcp00.dmp"]->Find("damage"));
        EXPECT_NE(damage, "[]") << c.name;
        if (v.type == JsonValue::Type::Object) {
            EXPECT_EQ(damage, Flat(*FilesByName(v)["dkc200/dump/lcp00.dmp"]->Find("damage"))) << c.name;
        }
    }

    // Not a system dump: refused with the error on stderr, status 2 and no document, as a conversion.
    TempDir dir;
    WriteFileBytes(dir / "junk.dmp", Bytes(100, 'x'));
    for (const char* mode : {"--list", "--verify"}) {
        const ToolRun junk = Tool({mode, "--json", "-i", dir / "junk.dmp"});
        EXPECT_EQ(junk.status, 2) << mode;
        EXPECT_EQ(junk.status, Tool({"-i", dir / "junk.dmp", "-d", dir / "o", "--json"}).status) << mode;
        EXPECT_EQ(junk.out, "") << mode;
        EXPECT_EQ(junk.err, "kelvotool: The specified file is not system dump file.: " + (dir / "junk.dmp") +
                                ": no system dump file header\n")
            << mode;
    }
    // A failed conversion: its error in the document; a refusal prints none.
    WholeDump().WriteTo(dir / "c.dmp");
    const ToolRun refused = Tool({"-i", dir / "missing.dmp", "-d", dir / "o", "--json"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
}

// --verify reads a container as the conversion's split does, writing nothing:
// what it finds in each dump file is what the conversion delivers in it.
TEST(KelvotoolVerify, FindsWhatTheConversionDelivers) {
    for (const DamagedDump& d : DamagedDumps()) {
        TempDir dir;
        d.container.WriteTo(dir / "c.dmp");
        const ToolRun verify = Tool({"--verify", "--json", "-i", dir / "c.dmp"});
        const ToolRun conversion = Tool({"-i", dir / "c.dmp", "-d", dir / "out", "--json"});
        // Damage found is damage the conversion reports (or fails on).
        EXPECT_EQ(verify.status, conversion.status == 0 ? 0 : 1) << d.name << "\n" << conversion.err;
        const JsonValue v = CheckedDocument(verify, d.name + " --verify");
        const JsonValue c = CheckedDocument(conversion, d.name + " conversion");
        if (v.type != JsonValue::Type::Object || c.type != JsonValue::Type::Object) continue;

        // The same files, by the names the conversion gave them on disk.
        std::vector<std::string> onDisk;
        for (std::string name : ListDirectory(dir / "out/dkc200/dump")) {
            name.pop_back();
            if (name != ".") onDisk.push_back("dkc200/dump/" + name.substr(2));
        }
        std::sort(onDisk.begin(), onDisk.end());
        const std::map<std::string, const JsonValue*> found = FilesByName(v);
        const std::map<std::string, const JsonValue*> delivered = FilesByName(c);
        std::vector<std::string> verified, converted;
        for (const auto& f : found) verified.push_back(f.first);
        for (const auto& f : delivered) converted.push_back(f.first);
        EXPECT_EQ(verified, onDisk) << d.name;
        EXPECT_EQ(converted, onDisk) << d.name;
        // What the container as a whole lacks, in the same words.
        EXPECT_EQ(Flat(*v.Find("container")->Find("damage")), Flat(*c.Find("container")->Find("damage"))) << d.name;

        // File by file: the same figures, the bytes on disk, and a finding for each lack.
        std::map<std::string, std::vector<std::string>> problems;
        std::vector<uint64_t> emptyAt;
        for (const JsonValue& p : v.Find("problems")->items) {
            if (p.Find("file")->type != JsonValue::Type::String) continue;
            problems[p.Find("file")->text].push_back(p.Find("text")->text);
            if (p.Find("text")->text.rfind("payload could not be decoded: ", 0) == 0)
                emptyAt.push_back(static_cast<uint64_t>(p.Find("offset")->number));
        }
        EXPECT_EQ(emptyAt, d.standingEmpty) << d.name;
        for (const auto& f : found) {
            const std::string what = d.name + ": " + f.first;
            auto other = delivered.find(f.first);
            if (other == delivered.end()) continue;
            // Every figure, and what the file lacks in the same words.
            for (const auto& m : f.second->members)
                EXPECT_EQ(Flat(m.second), Flat(*other->second->Find(m.first))) << what << " " << m.first;
            EXPECT_EQ(f.second->Find("written_bytes")->number, ReadFileBytes(dir / ("out/" + f.first)).size()) << what;
            const std::vector<std::string>& named = problems[f.first];
            const auto count = [&named](const std::string& prefix) {
                return static_cast<uint64_t>(std::count_if(
                    named.begin(), named.end(), [&prefix](const std::string& t) { return t.rfind(prefix, 0) == 0; }));
            };
            EXPECT_EQ(count("payload could not be decoded: "),
                      static_cast<uint64_t>(f.second->Find("undecoded")->number))
                << what;
            const uint64_t gaps = static_cast<uint64_t>(f.second->Find("gaps")->number);
            EXPECT_EQ(count(gaps == 1 ? "record " : "records "), gaps != 0 ? 1u : 0u) << what;
            EXPECT_EQ(count("ends before its last record"), f.second->Find("complete")->boolean ? 0u : 1u) << what;
            EXPECT_EQ(other->second->Find("damage")->items.empty(), named.empty()) << what;
        }
    }
}

TEST(KelvotoolJson, StringsAreEscapedAndAlwaysUtf8) {
    struct Case {
        std::string in, quoted;
    };
    const Case cases[] = {
        {"plain /x", "\"plain /x\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        {std::string("\0z", 2), "\"\\u0000z\""},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},  // kept as it is
        {"a\xff"
         "b",
         "\"a\xef\xbf\xbd"
         "b\""},                                                       // not UTF-8
        {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                  // overlong
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // a surrogate
        {"\xe2\x82", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                  // cut short
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonQuoted(c.in), c.quoted) << c.in;
        JsonValue v;
        std::string error;
        EXPECT_TRUE(ParseJson(JsonQuoted(c.in), &v, &error)) << c.in << ": " << error;
    }

    // A dump file whose name needs all of it, through the tool.
    TempDir dir;
    const std::string name = dir / "a \"b\"\\\tc\xff.dmp";
    WholeDump().WriteTo(name);
    const ToolRun r = Tool({"--list", "--json", "-i", name});
    EXPECT_EQ(r.status, 0) << r.err;
    const JsonValue doc = CheckedDocument(r, "odd name");
    if (doc.type == JsonValue::Type::Object) {
        EXPECT_EQ(doc.Find("input")->text, dir / "a \"b\"\\\tc\xef\xbf\xbd.dmp");
    }
}

namespace {
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; !from.empty() && (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// An execution log without its time stamps, with the names that differ between two runs replaced.
std::string LogLines(const std::string& path, const std::vector<std::pair<std::string, std::string>>& names) {
    std::string text;
    std::istringstream in(ReadTextFile(path));
    for (std::string line; std::getline(in, line);) {
        const size_t mark = line.find("  - ");
        text += (mark == std::string::npos ? line : line.substr(mark + 4)) + "\n";
    }
    for (const auto& n : names) text = Replaced(text, n.first, n.second);
    return text;
}

// Every file below dir/dkc200 with its bytes.
std::map<std::string, Bytes> TreeBytes(const std::string& dir) {
    std::map<std::string, Bytes> tree;
    if (!FileExists(dir)) return tree;
    for (std::string name : ListDirectory(dir)) {
        name.pop_back();  // the newline
        const std::string path = dir + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) tree[name] = ReadFileBytes(path);
    }
    return tree;
}
}  // namespace

TEST(KelvotoolPipe, AConversionFromAPipeWritesWhatOneFromTheFileWrites) {
    TempDir dir;
    BuildDemoContainer(2, 5).WriteTo(dir / "demo.dmp");
    // All types; and one type only, so that most records are read and dropped.
    for (const std::vector<std::string>& types : {std::vector<std::string>{}, std::vector<std::string>{"-pm"}}) {
        const std::string what = types.empty() ? "all types" : types[0];
        std::vector<std::string> fromFile{"-i", dir / "demo.dmp", "-d", dir / "f", "-log", dir / "f.log", "-nodisp"};
        std::vector<std::string> fromPipe{"-i", "-", "-d", dir / "p", "-log", dir / "p.log", "-nodisp"};
        fromFile.insert(fromFile.end(), types.begin(), types.end());
        fromPipe.insert(fromPipe.end(), types.begin(), types.end());
        const ToolRun file = Tool(fromFile);
        const ToolRun pipe = PipedTool("cat " + Quote(dir / "demo.dmp"), fromPipe);
        EXPECT_EQ(file.status, 0) << what << file.err;
        EXPECT_EQ(pipe.status, 0) << what << pipe.err;
        const std::map<std::string, Bytes> made = TreeBytes(dir / "f");
        EXPECT_GT(made.size(), types.empty() ? 20u : 1u) << what;
        EXPECT_TRUE(made == TreeBytes(dir / "p")) << what;
        EXPECT_EQ(LogLines(dir / "p.log", {{kStandardInput, "<input>"}, {dir / "p", "<out>"}}),
                  LogLines(dir / "f.log", {{dir / "demo.dmp", "<input>"}, {dir / "f", "<out>"}}))
            << what;
        ASSERT_EQ(std::system(("rm -rf " + Quote(dir / "f") + " " + Quote(dir / "p")).c_str()), 0);
    }
}

TEST(KelvotoolPipe, ACutStreamEndsLikeACutFile) {
    TempDir dir;
    BuildDemoContainer(2, 5).WriteTo(dir / "demo.dmp");
    const Bytes whole = ReadFileBytes(dir / "demo.dmp");
    // Inside the file header, right after it, inside a record header, inside
    // payloads, with all types and with most records dropped.
    for (size_t length : {size_t{40}, size_t{64}, size_t{64 + 100}, whole.size() / 3, whole.size() - 7}) {
        for (const char* type : {"-sm", "-pm"}) {
            const std::string what = std::to_string(length) + " " + type;
            WriteFileBytes(dir / "cut.dmp", Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
            const ToolRun file = Tool({"-i", dir / "cut.dmp", "-d", dir / "f", "-nodisp", type});
            const ToolRun pipe = PipedTool("head -c " + std::to_string(length) + " " + Quote(dir / "demo.dmp"),
                                           {"-i", "-", "-d", dir / "p", "-nodisp", type});
            // Also where the cut falls in the payload of a record of a type
            // not converted: the records after it are lost all the same.
            EXPECT_NE(file.status, 0) << what;
            // A header cut short is refused from a pipe as from a file, before anything is made.
            EXPECT_EQ(pipe.status, file.status) << what << "\n" << pipe.err << file.err;
            // The input is named as given: "-".
            EXPECT_EQ(Replaced(pipe.err, ".: -: ", ".: <input>: "),
                      Replaced(Replaced(file.err, dir / "cut.dmp", "<input>"), dir / "f", dir / "p"))
                << what;
            EXPECT_TRUE(TreeBytes(dir / "f") == TreeBytes(dir / "p")) << what;
            ASSERT_EQ(std::system(("rm -rf " + Quote(dir / "f") + " " + Quote(dir / "p")).c_str()), 0);
        }
    }
}

// A stream that ends before a header is one fault with one status whatever
// reads it: refused, and nothing made.
TEST(KelvotoolPipe, AnEmptyStreamIsRefusedAndMakesNothing) {
    TempDir dir;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-i", "-", "-d", dir / "o"},
          std::vector<std::string>{"-i", "-", "-d", dir / "o", "-nodisp"},
          std::vector<std::string>{"-i", "-", "-d", dir / "o", "--json"},
          std::vector<std::string>{"-i", "-", "--explain", "hdevprp0.dat"},
          std::vector<std::string>{"--verify", "-i", "-"}, std::vector<std::string>{"--list", "-i", "-"}}) {
        const ToolRun r = PipedTool("true", args);
        EXPECT_EQ(r.status, 2) << args[args.size() - 1] << r.err;
        EXPECT_EQ(r.err, "kelvotool: The specified file is not system dump file.: -: empty file\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(FileExists(dir / "o"));
    }
}

// A named pipe no writer has opened yet: the tool waits for one, a stop ends
// the wait at once with nothing made, and a writer that comes is read.
TEST(KelvotoolPipe, AStopEndsTheWaitForANamedPipesWriter) {
    TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string err = dir / "err";
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        std::vector<std::string> argv{KELVOTOOL_PATH, "-i", fifo, "-d", dir / "o"};
        ExecArgv(&argv);
    }
    ASSERT_GT(pid, 0);
    // Once the tool holds the pipe open it waits for a writer (its stop
    // handlers are in place before it opens its input).
    const auto holdsPipe = [&] {
        for (const std::string& fd : DirectoryNames("/proc/" + std::to_string(pid) + "/fd")) {
            char target[4096];
            const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/fd/" + fd).c_str(), target, sizeof(target));
            if (n > 0 && std::string(target, static_cast<size_t>(n)) == fifo) return true;
        }
        return false;
    };
    const auto start = std::chrono::steady_clock::now();
    while (!holdsPipe() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) usleep(10000);
    const bool waiting = holdsPipe();
    kill(pid, SIGINT);
    const auto signalled = std::chrono::steady_clock::now();
    int st = 0;
    // Not ended by then: a writer that opens and closes the pipe lets it go.
    while (waitpid(pid, &st, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - signalled > std::chrono::seconds(5)) {
            const int w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (w >= 0) close(w);
        }
        usleep(5000);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    ASSERT_TRUE(waiting) << "the tool never opened the pipe: " << ReadTextFile(err);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 130) << ReadTextFile(err);
    EXPECT_LT(seconds, 1.0);
    EXPECT_EQ(ReadTextFile(err),
              "kelvotool: interrupted by SIGINT; the conversion stopped before anything was written\n");
    EXPECT_FALSE(FileExists(dir / "o"));

    // A writer that comes later is read as a pipe is.
    WholeDump().WriteTo(dir / "c.dmp");
    const ToolRun late = PipedTool("(sleep 0.3; cat " + Quote(dir / "c.dmp") + " >" + Quote(fifo) + ") & true",
                                   {"-i", fifo, "-d", dir / "late", "-nodisp"});
    EXPECT_EQ(late.status, 0) << late.err;
    EXPECT_TRUE(TreeBytes(dir / "late") == [&] {
        EXPECT_EQ(Tool({"-i", dir / "c.dmp", "-d", dir / "file", "-nodisp"}).status, 0);
        return TreeBytes(dir / "file");
    }());
}

TEST(KelvotoolPipe, ListAndVerifyReadAPipe) {
    TempDir dir;
    ContainerBuilder b = WholeDump();
    b.Add(DkcRecord(0x17, 0, 0, 1, Pattern(100, 1)));  // a stream without its last record
    b.WriteTo(dir / "c.dmp");
    for (const char* mode : {"--list", "--verify"}) {
        for (const char* type : {"-sm", "-gum"}) {
            const ToolRun file = Tool({mode, "-i", dir / "c.dmp", type});
            const ToolRun pipe = PipedTool("cat " + Quote(dir / "c.dmp"), {mode, "-i", "-", type});
            EXPECT_EQ(pipe.status, file.status) << mode << type;
            EXPECT_EQ(pipe.out.rfind("-: ", 0), 0u) << mode << type << pipe.out;
            EXPECT_EQ("<input>" + pipe.out.substr(1), Replaced(file.out, dir / "c.dmp", "<input>")) << mode << type;
            EXPECT_EQ(pipe.err, "") << mode << type;
        }
    }
    // A named pipe, and the JSON report's size of what came through.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const ToolRun fifo = PipedTool("(cat " + Quote(dir / "c.dmp") + " >" + Quote(dir / "fifo") + " &); true",
                                   {"--list", "--json", "-i", dir / "fifo"});
    EXPECT_EQ(fifo.status, 0) << fifo.err;
    const JsonValue doc = CheckedDocument(fifo, "fifo");
    if (doc.type == JsonValue::Type::Object) {
        EXPECT_EQ(doc.Find("container")->Find("bytes")->number, ReadFileBytes(dir / "c.dmp").size());
    }
    // Standard input that is no pipe and no file is refused.
    const ToolRun none = Tool({"--list", "-i", "-"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "kelvotool: -i -: a device, not a regular file\n");
}

// ---- what a run reports is what it did ----------------------------------------------------

namespace {
// Runs kelvotool with stdout sent where redirect says (">/dev/full", ">&-").
ToolRun ToolWithStdout(const std::vector<std::string>& args, const std::string& redirect) {
    TempDir io("io");
    std::string command = Quote(KELVOTOOL_PATH);
    for (const std::string& a : args) command += " " + Quote(a);
    command += " " + redirect + " 2>" + Quote(io / "err") + " </dev/null";
    const int st = std::system(command.c_str());
    return ToolRun{WIFEXITED(st) ? WEXITSTATUS(st) : -1, "", ReadTextFile(io / "err")};
}

// Runs kelvotool with stdout a pipe whose read end is already closed; status
// -1 when a signal ended it.
ToolRun ToolIntoClosedPipe(const std::vector<std::string>& args) {
    TempDir io("io");
    std::vector<std::string> argv{KELVOTOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    int out[2];
    if (pipe(out) != 0) return ToolRun{-1, "", "pipe failed"};
    close(out[0]);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        const int err = open((io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, STDERR_FILENO);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, STDIN_FILENO);
        // As a shell starts it: SIGPIPE at its default, whatever the test runner set.
        signal(SIGPIPE, SIG_DFL);
        ExecArgv(&argv);
    }
    close(out[1]);
    int st = 0;
    waitpid(pid, &st, 0);
    return ToolRun{WIFEXITED(st) ? WEXITSTATUS(st) : -1, "", ReadTextFile(io / "err")};
}

// When a stalled run may be signalled: the state the test then checks has
// come (given what stderr showed so far).
using SignalWhen = std::function<bool(const std::string& err)>;

SignalWhen StderrShows(const std::string& text) {
    return [text](const std::string& err) { return Contains(err, text); };
}

SignalWhen FileAppears(const std::string& path) {
    return [path](const std::string&) { return FileExists(path); };
}

struct StalledRun {
    ToolRun run;              // status -1 when a signal ended it
    bool signalled = false;   // false: the state never came and no signal was sent
    double secondsToEnd = 0;  // from the signal to the end of the tool
};

// Runs kelvotool reading the dump from a pipe that delivers its first
// `first` bytes and then stalls; sends signal once `when` holds (the tool
// has begun reading by then, so its stop handlers are in place), and
// secondSignal right after it unless 0. The writer ends the stall after 3 s,
// signalled or not.
StalledRun StalledPipeTool(const std::string& dump, size_t first, const std::vector<std::string>& args,
                           const SignalWhen& when, int signal, int secondSignal = 0, const std::string& tmpdir = "") {
    std::vector<std::string> argv{KELVOTOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    int in[2], err[2];
    StalledRun stalled;
    ToolRun& run = stalled.run;
    run.status = -1;
    if (pipe(in) != 0 || pipe(err) != 0) return stalled;
    TempDir io("io");
    const std::string out = io / "out";
    const pid_t pid = fork();
    if (pid == 0) {
        if (!tmpdir.empty()) setenv("TMPDIR", tmpdir.c_str(), 1);
        dup2(in[0], STDIN_FILENO);
        dup2(err[1], STDERR_FILENO);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, STDOUT_FILENO);
        for (int fd : {in[0], in[1], err[0], err[1], o}) close(fd);
        ExecArgv(&argv);
    }
    // The read end stays open here only to see when the tool starts reading
    // (its stop handlers are in place by then).
    close(err[1]);
    const Bytes bytes = ReadFileBytes(dump);
    const size_t sent = WriteToDescriptor(in[1], bytes, 0, std::min(first, bytes.size()));
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point signalled;
    bool killed = false;
    int st = 0;
    for (;;) {
        char buf[4096];
        const ssize_t n = read(err[0], buf, sizeof(buf));
        if (n > 0) run.err.append(buf, static_cast<size_t>(n));
        const auto now = std::chrono::steady_clock::now();
        int unread = 0;
        const bool reading = ioctl(in[0], FIONREAD, &unread) == 0 && static_cast<size_t>(unread) < sent;
        if (!killed && reading && when(run.err)) {
            kill(pid, signal);
            if (secondSignal != 0) kill(pid, secondSignal);
            signalled = now;
            killed = true;
        }
        if (in[1] >= 0 && now - start > std::chrono::seconds(3)) {
            close(in[1]);  // the writer gives up: the tool must not hang on
            in[1] = -1;
        }
        if (waitpid(pid, &st, WNOHANG) == pid) break;
        if (n <= 0) usleep(10000);
    }
    stalled.signalled = killed;
    if (killed)
        stalled.secondsToEnd = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    char buf[4096];
    for (ssize_t n; (n = read(err[0], buf, sizeof(buf))) > 0;) run.err.append(buf, static_cast<size_t>(n));
    if (in[1] >= 0) close(in[1]);
    close(in[0]);
    close(err[0]);
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    run.out = ReadTextFile(out);
    return stalled;
}
}  // namespace

// A container cut anywhere inside a record: the conversion's document says
// cut, as --verify's does, at the same offset; from a file and from a pipe,
// whose bytes are those that came through it and whose name is "-".
TEST(KelvotoolTruth, ACutContainerIsCutInEveryReport) {
    TempDir dir;
    ContainerBuilder b = WholeDump();
    b.Add(DkcRecord(0x17, 0, 0, 1, Pattern(900, 1), Compression::Stored, true));
    b.WriteTo(dir / "whole.dmp");
    const Bytes whole = ReadFileBytes(dir / "whole.dmp");
    // Inside the first record header, inside the first payload, in the last record's header and payload.
    for (size_t length :
         {size_t{65}, size_t{80}, size_t{128}, size_t{64 + 192 + 10}, whole.size() - 900 - 100, whole.size() - 7}) {
        const std::string what = "cut at " + std::to_string(length);
        WriteFileBytes(dir / "cut.dmp", Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
        const ToolRun verify = Tool({"--verify", "--json", "-i", dir / "cut.dmp"});
        const JsonValue v = CheckedDocument(verify, what + " --verify");
        ASSERT_EQ(v.type, JsonValue::Type::Object) << what;
        EXPECT_TRUE(v.Find("container")->Find("cut")->boolean) << what;
        const std::string verifiedEnd = Flat(*v.Find("container")->Find("end_offset"));
        for (bool piped : {false, true}) {
            const std::string how = what + (piped ? " piped" : " from the file");
            const std::vector<std::string> args{"-i", piped ? "-" : dir / "cut.dmp", "-d", dir / "o", "--json"};
            const ToolRun run =
                piped ? PipedTool("head -c " + std::to_string(length) + " " + Quote(dir / "whole.dmp"), args)
                      : Tool(args);
            EXPECT_NE(run.status, 0) << how;
            const JsonValue doc = CheckedDocument(run, how);
            if (doc.type != JsonValue::Type::Object) continue;
            EXPECT_TRUE(doc.Find("container")->Find("cut")->boolean) << how << "\n" << run.out;
            EXPECT_EQ(Flat(*doc.Find("container")->Find("end_offset")), verifiedEnd) << how;
            EXPECT_EQ(doc.Find("container")->Find("bytes")->number, length) << how;
            EXPECT_EQ(doc.Find("input")->text, piped ? "-" : dir / "cut.dmp") << how;
            ASSERT_EQ(std::system(("rm -rf " + Quote(dir / "o")).c_str()), 0);
        }
        const ToolRun listed = PipedTool("head -c " + std::to_string(length) + " " + Quote(dir / "whole.dmp"),
                                         {"--list", "--json", "-i", "-"});
        const JsonValue l = CheckedDocument(listed, what + " --list piped");
        if (l.type == JsonValue::Type::Object) {
            EXPECT_EQ(l.Find("container")->Find("bytes")->number, length) << what;
            EXPECT_EQ(l.Find("input")->text, "-") << what;
        }
    }
}

TEST(KelvotoolTruth, StandardOutputThatCannotBeWrittenIsAFailure) {
    TempDir dir;
    WholeDump().WriteTo(dir / "c.dmp");
    const std::string in = dir / "c.dmp";
    const std::vector<std::string> runs[] = {
        {"--list", "-i", in, "--json"},        {"--list", "-i", in}, {"--verify", "-i", in, "--json"}, {"--help"},
        {"-i", in, "-d", dir / "o", "--json"},
    };
    struct Where {
        const char* redirect;
        const char* reason;
    };
    for (const std::vector<std::string>& args : runs) {
        for (const Where& w : {Where{">/dev/full", "No space left on device"}, Where{">&-", "Bad file descriptor"}}) {
            const ToolRun r = ToolWithStdout(args, w.redirect);
            EXPECT_EQ(r.status, 1) << args[0] << " " << w.redirect << "\n" << r.err;
            EXPECT_TRUE(Contains(r.err, std::string("kelvotool: standard output: ") + w.reason + "\n"))
                << args[0] << " " << w.redirect << "\n"
                << r.err;
        }
        // A pipe whose reader is gone (| head -c 10, done early): the same, not an end by SIGPIPE.
        const ToolRun r = ToolIntoClosedPipe(args);
        EXPECT_EQ(r.status, 1) << args[0] << " into a closed pipe\n" << r.err;
        EXPECT_TRUE(Contains(r.err, "kelvotool: standard output: Broken pipe\n")) << args[0] << "\n" << r.err;
    }
}

// A dump file cut short by a write error is one of the report's files, with
// what it lacks, besides its failure.
TEST(KelvotoolTruth, AFileCutShortByAWriteErrorIsInTheReport) {
    TempDir dir;
    ContainerBuilder b = WholeDump();
    for (uint32_t seq = 1; seq <= 3; ++seq)
        b.Add(DkcRecord(0x17, 0, 0, seq, Pattern(40000, seq), Compression::Stored, seq == 3));
    b.WriteTo(dir / "c.dmp");
    // Files may grow to 64 KiB: the LCP dump of 120000 bytes cannot.
    const ToolRun r = Tool({"-i", dir / "c.dmp", "-d", dir / "o", "--json"}, "trap '' XFSZ; ulimit -f 64;");
    EXPECT_EQ(r.status, 1) << r.err;
    const JsonValue doc = CheckedDocument(r, "file size limit");
    ASSERT_EQ(doc.type, JsonValue::Type::Object);
    const std::map<std::string, const JsonValue*> files = FilesByName(doc);
    ASSERT_EQ(files.count("dkc200/dump/lcp00.dmp"), 1u) << r.out;
    EXPECT_TRUE(Contains(Flat(*files.at("dkc200/dump/lcp00.dmp")->Find("damage")),
                         "could not be written whole: File too large"))
        << r.out;
    EXPECT_TRUE(Contains(Flat(*doc.Find("failures")), "dkc200/dump/lcp00.dmp")) << r.out;
}

// A manifest line goes in whole or not at all.
TEST(KelvotoolTruth, AManifestCutByAWriteErrorEndsWithAWholeLine) {
    TempDir dir;
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    void (*const handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = before;
    limit.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    CManifestFile manifest;
    ASSERT_TRUE(manifest.Open(dir / "m.json"));
    for (int i = 0; i < 40; ++i) manifest.Write("{\"line\": " + std::to_string(i) + ", \"pad\": \"xxxxxxxxxx\"}\n");
    const bool closed = manifest.Close();
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, handler);
    EXPECT_FALSE(closed);
    EXPECT_EQ(manifest.Error(), EFBIG);
    const std::string text = ReadTextFile(dir / "m.json");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const uint64_t lines = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ(lines + manifest.LostLines(), 40u);
    EXPECT_LT(text.size(), 1000u);
}

// Where the tool waits on a stalled pipe, a stop signal still acts at once.
TEST(KelvotoolTruth, AStopActsWhileThePipeStalls) {
    TempDir dir;
    LongDump().WriteTo(dir / "c.dmp");
    const StalledRun text = StalledPipeTool(dir / "c.dmp", 60000, {"-i", "-", "-d", dir / "o"},
                                            StderrShows("Create dkc200/dump/dkcsm00.dmp"), SIGINT);
    const ToolRun& r = text.run;
    ASSERT_TRUE(text.signalled) << "the tool never began dkcsm00.dmp:\n" << r.err;
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_LT(text.secondsToEnd, 1.0) << r.err;
    EXPECT_TRUE(Contains(r.err, "kelvotool: interrupted by SIGINT; the conversion stopped while making the dump files"))
        << r.err;
    // With --json nothing is named above: the line points at the report, which names the damage.
    const StalledRun json = StalledPipeTool(dir / "c.dmp", 60000, {"-i", "-", "-d", dir / "j", "--json"},
                                            FileAppears(dir / "j/dkc200/dump/dkcsm00.dmp"), SIGTERM);
    const ToolRun& j = json.run;
    ASSERT_TRUE(json.signalled) << "the tool never began dkcsm00.dmp:\n" << j.err;
    EXPECT_EQ(j.status, 143) << j.err;
    EXPECT_LT(json.secondsToEnd, 1.0) << j.err;
    EXPECT_FALSE(Contains(j.err, "named above")) << j.err;
    EXPECT_TRUE(Contains(j.err, "the dump files whose damage the report names are incomplete")) << j.err;
    const JsonValue doc = CheckedDocument(j, "interrupted");
    ASSERT_EQ(doc.type, JsonValue::Type::Object) << j.out;
    EXPECT_EQ(doc.Find("interrupted")->text, "SIGTERM");
    // The pipe's rest never came: its digest is not known.
    EXPECT_EQ(doc.Find("container")->Find("sha256")->type, JsonValue::Type::Null) << j.out;
    const std::map<std::string, const JsonValue*> files = FilesByName(doc);
    ASSERT_EQ(files.count("dkc200/dump/dkcsm00.dmp"), 1u)
        << "dkcsm00.dmp was begun, yet the report lacks it: " << j.out;
    EXPECT_NE(Flat(*files.at("dkc200/dump/dkcsm00.dmp")->Find("damage")), "[]") << j.out;
}

TEST(KelvotoolTruth, MessagesSayWhatIsTrue) {
    TempDir dir;
    WholeDump().WriteTo(dir / "c.dmp");
    const std::string in = dir / "c.dmp";
    const std::string odd = dir / "a\033[31mb\007.dmp";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // a part of stderr
    };
    const Case cases[] = {
        // Control characters are shown quoted, never sent to the terminal.
        {{"-i", odd, "-d", dir / "o"}, 2, "kelvotool: -i '" + dir.path() + "/a'$'\\033''[31mb'$'\\007''.dmp': "},
        // Standard output is no file of the conversion; an empty name is no directory.
        {{"-i", in, "-d", dir / "o", "-log", "-"}, 2, "-log needs a file name ('-' is not one"},
        {{"-i", in, "-d", dir / "o", "--manifest", "-"}, 2, "--manifest needs a file name ('-' is not one"},
        {{"-i", in, "-d", ""}, 2, "-d needs a directory name (found an empty one)"},
        // --explain tells only a file the conversion makes.
        {{"-i", in, "--explain", dir / "elsewhere/dkc200/config/hdevprp0.dat"},
         2,
         "names a file outside the conversion's output; give the file's name (hdevprp0.dat)"},
        {{"-i", in, "--explain", "hdevprp0.dat", "-pm"}, 2, "the dump types chosen make no configuration files"},
    };
    for (const Case& c : cases) {
        const ToolRun r = Tool(c.args);
        EXPECT_EQ(r.status, c.status) << c.err << "\n" << r.err;
        EXPECT_TRUE(Contains(r.err, c.err)) << c.err << "\n" << r.err;
        EXPECT_FALSE(Contains(r.err, "\033")) << r.err;
        EXPECT_FALSE(FileExists("-"));
        EXPECT_FALSE(FileExists(dir / "o"));
    }

    // A failed --explain names no temporary directory that is gone by then.
    ContainerBuilder cut = WholeDump();
    cut.Add(DkcRecord(0x11, 1, 0, 1, Pattern(3000, 1), Compression::Stored, true));
    cut.WriteTo(dir / "cut.dmp");
    const Bytes bytes = ReadFileBytes(dir / "cut.dmp");
    WriteFileBytes(dir / "cut.dmp", Bytes(bytes.begin(), bytes.end() - 100));
    const ToolRun explained = Tool({"-i", dir / "cut.dmp", "--explain", "hdevprp0.dat"}, "TMPDIR=" + Quote(dir.path()));
    EXPECT_EQ(explained.status, 1) << explained.err;
    EXPECT_FALSE(Contains(explained.err, dir / "kelvotool.")) << explained.err;
    EXPECT_TRUE(Contains(explained.err, "its temporary output is removed")) << explained.err;
}

// A second signal ends --explain at once, but not before its temporary output is removed.
TEST(KelvotoolTruth, ASecondSignalLeavesNoTemporaryOutputBehind) {
    TempDir dir;
    LongDump().WriteTo(dir / "c.dmp");
    ASSERT_EQ(mkdir((dir / "tmp").c_str(), 0700), 0);
    // The pipe stalls halfway: the temporary output holds what came so far,
    // dkcsm00.dmp at least, when the signals come.
    const std::string tmp = dir / "tmp";
    const SignalWhen begun = [tmp](const std::string&) {
        for (const std::string& name : DirectoryNames(tmp))
            if (FileExists(tmp + "/" + name + "/dkc200/dump/dkcsm00.dmp")) return true;
        return false;
    };
    const StalledRun stalled = StalledPipeTool(dir / "c.dmp", ReadFileBytes(dir / "c.dmp").size() / 2,
                                               {"-i", "-", "--explain", "hdevprp0.dat"}, begun, SIGINT, SIGTERM, tmp);
    const ToolRun& r = stalled.run;
    ASSERT_TRUE(stalled.signalled) << "no temporary output was ever made:\n" << r.err;
    EXPECT_NE(r.status, 0) << r.err;
    EXPECT_EQ(ListDirectory(tmp), std::vector<std::string>{".\n"}) << r.err;
}

// Packing that fails leaves the files below dkc200 whole: only the archive is missing.
TEST(KelvotoolTruth, AFailedArchiveSaysOnlyTheArchiveIsMissing) {
    TempDir dir;
    ContainerBuilder b = WholeDump();
    std::mt19937 noise(33);
    for (uint32_t unit = 1; unit <= 5; ++unit) {
        Bytes payload(8000);
        for (uint8_t& byte : payload) byte = static_cast<uint8_t>(noise());
        b.Add(DkcRecord(0x17, unit, 0, 1, payload, Compression::Stored, true));
    }
    b.WriteTo(dir / "c.dmp");
    // Each file fits 16 KiB; dump.tgz of the rest, which does not compress, cannot.
    const ToolRun r =
        Tool({"-i", dir / "c.dmp", "-d", dir / "o", "-c", dir / "all.tgz", "-nodisp"}, "trap '' XFSZ; ulimit -f 16;");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Contains(
        r.err, "the conversion stopped while packing; the archive " + (dir / "all.tgz") + " is missing or incomplete"))
        << r.err;
    EXPECT_FALSE(Contains(r.err, "files written so far")) << r.err;
}

namespace {
// The state letter of a process ('R' running, 'S' asleep in the system, ...), 0 when it cannot be read.
char ProcessState(pid_t pid) {
    const std::string stat = ReadTextFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t name = stat.rfind(')');
    return name != std::string::npos && name + 2 < stat.size() ? stat[name + 2] : 0;
}
}  // namespace

// After the passes there is no boundary to wait for: a stop signal ends the
// tool at once, also while its report waits on a stalled pipe.
TEST(KelvotoolTruth, AStopActsWhileTheReportWaitsOnAStalledPipe) {
    TempDir dir;
    ContainerBuilder b(2, 5);
    // Some 400 dump files: a report larger than a pipe holds.
    for (uint32_t unit = 0; unit < 200; ++unit) {
        b.Add(DkcRecord(0x17, unit, 0, 1, Pattern(10, unit), Compression::Stored, true));
        b.Add(DkcRecord(0x13, unit, 0, 1, Pattern(10, unit), Compression::Stored, true));
    }
    b.WriteTo(dir / "c.dmp");
    std::vector<std::string> argv{KELVOTOOL_PATH, "-i", dir / "c.dmp", "-d", dir / "o", "--json"};
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        ExecArgv(&argv);
    }
    close(out[1]);
    // Full, and the tool asleep in the system: it is held in its write.
    const auto start = std::chrono::steady_clock::now();
    int queued = 0;
    bool held = false;
    while (!held && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        held = ioctl(out[0], FIONREAD, &queued) == 0 && queued >= 65536 && ProcessState(pid) == 'S';
        if (!held) usleep(10000);
    }
    if (!held) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(out[0]);
        FAIL() << "the tool was never held in writing its report (" << queued << " bytes in the pipe)";
    }
    kill(pid, SIGINT);
    const auto signalled = std::chrono::steady_clock::now();
    int st = 0;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() - signalled < std::chrono::seconds(2)) {
        ended = waitpid(pid, &st, WNOHANG) == pid;
        if (!ended) usleep(10000);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    // Not ended: drain the pipe so that it can.
    char buf[65536];
    if (!ended) {
        while (read(out[0], buf, sizeof(buf)) > 0) {}
        waitpid(pid, &st, 0);
    }
    close(out[0]);
    EXPECT_TRUE(ended) << seconds;
    EXPECT_LT(seconds, 1.0);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGINT) << st;
}

// A record that stands empty moves every later byte of its SM dump file
// early: each configuration file cut from there on is named, in a plain
// conversion as in one whose sources are watched.
TEST(KelvotoolDamage, ConfigurationFilesCutFromBytesThatStandEarlyAreNamed) {
    TempDir dir;
    const ContainerBuilder demo = BuildDemoContainer(2, 5);
    demo.WriteTo(dir / "clean.dmp");
    // Record 3 comes once (2 comes twice: its second copy would take the place).
    WriteFileBytes(dir / "damaged.dmp", WithUndecodableSmRecord(demo, 0, 3));
    ASSERT_EQ(Tool({"-i", dir / "clean.dmp", "-d", dir / "clean", "-nodisp"}).status, 0);
    const ToolRun json =
        Tool({"-i", dir / "damaged.dmp", "-d", dir / "json", "--json", "--manifest", dir / "damaged.jsonl"});
    EXPECT_EQ(json.status, 3) << json.err;
    const JsonValue doc = CheckedDocument(json, "damaged demo");
    ASSERT_EQ(doc.type, JsonValue::Type::Object);

    // Where the early bytes begin, as the dump file's damage says it.
    uint64_t early = 0;
    for (const JsonValue& d : FilesByName(doc)["dkc200/dump/dkcsm00.dmp"]->Find("damage")->items)
        if (std::sscanf(d.text.c_str(), "its bytes from 0x%" SCNx64 " on stand early", &early) == 1) break;
    ASSERT_NE(early, 0u) << json.out;
    char text[128];
    std::snprintf(text, sizeof(text),
                  "cut from dkc200/dump/dkcsm00.dmp at or after 0x%" PRIX64 ", where its bytes stand early", early);
    std::set<std::string> named;
    size_t configFiles = 0;
    for (const JsonValue& f : doc.Find("config")->items) {
        ++configFiles;
        const std::string damage = Flat(*f.Find("damage"));
        if (damage == "[]") continue;
        named.insert(f.Find("name")->text);
        EXPECT_EQ(damage, "[" + JsonQuoted(text) + ",]") << f.Find("name")->text;
    }
    EXPECT_FALSE(named.empty());
    EXPECT_LT(named.size(), configFiles);

    // Every file with bytes other than a clean conversion's is named, and so
    // is every file a piece of which was copied from the early bytes.
    size_t differ = 0;
    for (const std::string& name : Names(doc, "config")) {
        if (ReadFileBytes(dir / ("clean/" + name)) == ReadFileBytes(dir / ("json/" + name))) continue;
        ++differ;
        EXPECT_EQ(named.count(name), 1u) << name << " differs from the clean conversion's";
    }
    EXPECT_GT(differ, 0u);
    std::ifstream manifest(dir / "damaged.jsonl");
    for (std::string line; std::getline(manifest, line);) {
        JsonValue m;
        std::string error;
        ASSERT_TRUE(ParseJson(line, &m, &error)) << error;
        const std::string name = m.Find("name")->text;
        for (const JsonValue& p : m.Find("pieces")->items) {
            const JsonValue* file = p.Find("file");
            if (p.Find("kind")->text != "copy" || file->type != JsonValue::Type::String || file->text != "dkcsm00.dmp")
                continue;
            if (p.Find("from")->number + p.Find("present")->number > early) {
                EXPECT_EQ(named.count(name), 1u) << name << " copies from 0x" << std::hex << p.Find("from")->number;
            }
        }
    }

    // Without anyone asking for the sources, the summary names the same files.
    const ToolRun plain = Tool({"-i", dir / "damaged.dmp", "-d", dir / "plain", "-nodisp"});
    EXPECT_EQ(plain.status, 3);
    EXPECT_TRUE(Contains(plain.err, "  " + std::to_string(named.size() + 1) + " files are incomplete:\n")) << plain.err;
    std::istringstream lines(plain.err);
    size_t shown = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::string prefix = "    dkc200/config/";
        if (line.rfind(prefix, 0) != 0) continue;
        ++shown;
        const std::string name = line.substr(4, line.find(": ") - 4);
        EXPECT_EQ(named.count(name), 1u) << name;
        EXPECT_EQ(line, "    " + name + ": " + text);
    }
    EXPECT_EQ(shown, std::min<size_t>(named.size(), 9)) << plain.err;
}

// The demo dump of every model ends with its final report: a whole container
// is never said to lack it, whatever the dump types selected.
TEST(KelvotoolVerify, EveryModelsDemoEndsWithItsFinalReport) {
    for (const DkcModelInfo& m : kDkcModels) {
        if (m.headerFamily == kNoHeader) continue;
        const uint32_t model = m.headerModel == kAnyModel ? 0 : m.headerModel;
        const std::string name = "model " + std::to_string(m.dkcModel);
        TempDir dir;
        BuildDemoContainer(m.headerFamily, model).WriteTo(dir / "demo.dmp");
        for (const char* selection : {"-sm", "-gum"}) {
            const ToolRun r = Tool({"--verify", "--json", selection, "-i", dir / "demo.dmp"});
            const JsonValue doc = CheckedDocument(r, name);
            if (doc.type != JsonValue::Type::Object) continue;
            EXPECT_EQ(doc.Find("container")->Find("final_reports")->number, 1) << name << " " << selection;
            EXPECT_EQ(Flat(*doc.Find("container")->Find("damage")), "[]") << name << " " << selection;
        }
    }
}
