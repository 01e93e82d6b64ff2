/*
 * Checks how COptionManager turns a command line or an API option word into dump type flags, modes
 * and file names. The command line tests go through Parse, which adds the program name, silences
 * the console and returns the verdict together with the manager, so that a test can read the
 * settings after success or the refusal after failure. The option word tests call SetAnalyzeOption
 * on a fresh manager instead. Expected flags come from kDumpTypes, the same table that one test
 * walks row by row to try each type both ways.
 */
#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "ContainerBuilder.h"
#include "app/OptionManager.h"
#include "common/common.h"

using namespace kelvotest;

namespace {
// The manager is returned for a refused command line too, because the reason for the refusal is
// read from it.
struct Parsed {
    bool ok;
    std::unique_ptr<COptionManager> options;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The name has to be one that DumpTypeIndex knows, since its result is used as an index without a
// check.
uint64_t Flag(const char* type) { return kDumpTypes[DumpTypeIndex(type)].flag; }

Parsed Parse(std::vector<std::string> args) {
    // The program name must go in before the pointers are gathered: inserting moves the strings,
    // and pointers taken earlier would no longer be valid.
    args.insert(args.begin(), "kelvotool");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    // The console lines of the check go nowhere a user sees: kelvotool
    // prints the usage problem instead.
    com_SetConsoleSink([](ConsoleLine, const char*) {});
    Parsed p{false, COptionManager::Create()};
    p.ok = p.options->AnalyzeOption(static_cast<int>(argv.size()), argv.data());
    // The sink is set for the whole process, so it is removed again before any other test runs.
    com_SetConsoleSink(nullptr);
    return p;
}
}  // namespace

TEST(AppOptions, CommandLineDefaults) {
    Parsed p = Parse({"-i", "x.dmp"});
    ASSERT_TRUE(p.ok);
    EXPECT_STREQ(p.options->GetCGIDumpFileName(), "x.dmp");
    EXPECT_STREQ(p.options->GetOutputDirectory(), ".");
    EXPECT_TRUE(p.options->GetConfigFileExtractMode());
    EXPECT_TRUE(p.options->GetDisplayMessageMode());
    EXPECT_FALSE(p.options->GetCompressMode());
    EXPECT_FALSE(p.options->GetTraceOutMode());
    // A command line that names no dump type selects all of them.
    EXPECT_EQ(p.options->GetFlags() & COptionManager::FLAG_DUMP_TYPES, COptionManager::FLAG_DUMP_TYPES);
    EXPECT_TRUE(p.options->IsConvertDumpSM(0xFFFFFFFF));
    EXPECT_TRUE(p.options->IsConvertDumpRapid());
}

TEST(AppOptions, CommandLineCases) {
    using Reason = COptionManager::Refusal::Reason;
    struct Case {
        std::vector<std::string> args;
        Reason reason;       // None: accepted
        const char* option;  // that the refused argument was taken for
        // Compared only for accepted command lines; the refused rows just carry 0. The rows also
        // show that names may be shortened: "-s" counts as "-sm", so giving both is Twice, while
        // the longer "-ix" matches no option.
        uint64_t types;
    } cases[] = {
        {{"-i", "f", "-sm", "-sm"}, Reason::Twice, "-sm", 0},
        {{"-i", "f", "-s", "-sm"}, Reason::Twice, "-sm", 0},
        {{"-i"}, Reason::NoValue, "-i", 0},
        {{"-d", "out"}, Reason::NoInput, "-i", 0},
        {{"-s", "-i", "f"}, Reason::None, nullptr, Flag("SM")},
        {{"-x", "-i", "f"}, Reason::NoOption, nullptr, 0},
        {{"-ix", "f"}, Reason::NoOption, nullptr, 0},
        {{"f"}, Reason::NoOption, nullptr, 0},
        {{"--json", "-i", "f"}, Reason::NoOption, nullptr, 0},                // the tool's options are none of these
        {{"", "f"}, Reason::None, nullptr, COptionManager::FLAG_DUMP_TYPES},  // an empty argument is -i
        {{"-i", "f", "-g", "-w", "-r", "-nod"}, Reason::None, nullptr, Flag("GUM") | Flag("WCHK1") | Flag("Rapid")},
        {{"-i", "f", "-i", "g"}, Reason::Twice, "-i", 0},
        {{"-i", "f", "-log"}, Reason::NoValue, "-log", 0},
        // A value option never takes the next option as its value.
        {{"-i", "f", "-d", "-nodisp"}, Reason::NoValue, "-d", 0},
        {{"-i", "f", "-d", ""}, Reason::EmptyDirectory, "-d", 0},
        {{"-i", "f", "-c", "-"}, Reason::StandardOutput, "-c", 0},
        {{"-i", "-", "-log", "-"}, Reason::StandardOutput, "-log", 0},
    };
    for (const Case& c : cases) {
        Parsed p = Parse(c.args);
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        const COptionManager::Refusal& r = p.options->GetRefusal();
        EXPECT_EQ(p.ok, c.reason == Reason::None) << joined;
        EXPECT_EQ(r.reason, c.reason) << joined;
        // EXPECT_STREQ takes two null pointers as equal, which is what the NoOption rows rely on.
        EXPECT_STREQ(r.option != nullptr ? r.option->name : nullptr, c.option) << joined;
        if (p.ok) {
            EXPECT_EQ(p.options->GetFlags() & COptionManager::FLAG_DUMP_TYPES, c.types) << joined;
        }
    }
    // What stood in a value's place is kept for the front end's words.
    const Parsed forgotten = Parse({"-i", "f", "-d", "-nodisp"});
    // In the first command line "-nodisp" stood where the directory belongs; in the second nothing
    // followed "-i". Both are NoValue, and valueGiven tells them apart.
    EXPECT_TRUE(forgotten.options->GetRefusal().valueGiven);
    EXPECT_EQ(forgotten.options->GetRefusal().value, "-nodisp");
    EXPECT_FALSE(Parse({"-i"}).options->GetRefusal().valueGiven);
    const Parsed stdinput = Parse({"-i", "-"});
    ASSERT_TRUE(stdinput.ok);
    // The dump name becomes the internal name for standard input, while GetInputName keeps the "-"
    // that the user typed.
    EXPECT_STREQ(stdinput.options->GetCGIDumpFileName(), kStandardInput);
    EXPECT_EQ(stdinput.options->GetInputName(), "-");
}

// The usage text as the command line's options tell it, and a front end's
// lines at their places.
TEST(AppOptions, UsageText) {
    TempDir dir;
    // DisplayUsage writes to a FILE, so the text takes the way through a temporary file, which
    // must be closed before it is read back or buffered output could be missing.
    const auto usage = [&](const COptionManager::UsageAdditions* more) {
        FILE* out = std::fopen((dir / "usage.txt").c_str(), "w");
        COptionManager::Create()->DisplayUsage(nullptr, out, more);
        std::fclose(out);
        return ReadTextFile(dir / "usage.txt");
    };
    const std::string plain = usage(nullptr);
    EXPECT_EQ(plain.rfind("System Dump Conversion Tool for QB310/QB320/TERN5/QB330 Version 3.7.0\n"
                          "zlib Library Version ---\n\nUsage\n    kelvotool -i <system_dump_file>\n",
                          0),
              0u)
        << plain;
    EXPECT_TRUE(Contains(
        plain,
        "               [ [ -gum ] [ -sm ] [ -pm ] [ -lm ] [ -sys ] [ -lcp ] [ -sas ] [ -wchk1 ] [ -rapid ] ]\n"
        "               [ -nodisp ]\n               [ -log <execution_log_file> ]\n\nOptions\n"))
        << plain;
    EXPECT_TRUE(Contains(plain, "    -rapid\n            Convert the Rapid dump.\n\n    -nodisp\n")) << plain;
    EXPECT_TRUE(Contains(plain, "            the file.\n\n")) << plain;
    // The 23 characters are twelve spaces, the nine of "the file." and two line ends, so without
    // additions nothing follows the last option.
    EXPECT_EQ(plain.substr(plain.size() - 23), "            the file.\n\n");
    // The parser accepts -c, but the plain usage text does not mention it.
    EXPECT_FALSE(Contains(plain, "-c")) << plain;

    // The three lists go after the synopsis, after the text of -i and at the very end. An empty
    // string in a list gives an empty line.
    const COptionManager::UsageAdditions more{{"SYNOPSIS"}, {"INPUT"}, {"MORE", ""}};
    EXPECT_TRUE(Contains(usage(&more), "[ -log <execution_log_file> ]\nSYNOPSIS\n\nOptions\n"));
    EXPECT_TRUE(Contains(usage(&more), "Specify the file (system dump file) to convert.\nINPUT\n\n    -d "));
    const std::string added = usage(&more);
    EXPECT_EQ(added.substr(added.size() - 29), "            the file.\n\nMORE\n\n");
    // The lengths differ by the 21 added characters (9, 6 and 6), so the additions change nothing
    // else in the text.
    EXPECT_EQ(added.size(), plain.size() + std::string("SYNOPSIS\nINPUT\nMORE\n\n").size());
}

// Every dump type is selected by its own option and its own bit of the
// option word, and by nothing else (no earlier option name takes its option).
TEST(AppOptions, EachDumpTypeByItsOptionAndItsBit) {
    for (const DumpTypeRow& type : kDumpTypes) {
        Parsed p = Parse({"-i", "f", type.option});
        ASSERT_TRUE(p.ok) << type.option;
        // Comparing the whole masked set, not just one bit, shows that the option selects its own
        // type and no other.
        EXPECT_EQ(p.options->GetFlags() & COptionManager::FLAG_DUMP_TYPES, type.flag) << type.option;
        auto o = COptionManager::Create();
        o->SetAnalyzeOption("d", "o", type.apiBit, nullptr, nullptr);
        EXPECT_EQ(o->GetFlags() & COptionManager::FLAG_DUMP_TYPES, type.flag) << type.name;
        EXPECT_TRUE(o->IsConvertDump(type, 0)) << type.name;
    }
}

TEST(AppOptions, AbsoluteFormOfLogAndArchiveNames) {
    TempDir dir;
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    char real[PATH_MAX];
    // The expected names are built on the resolved directory, since the temporary directory may
    // itself be reached through a link.
    ASSERT_NE(realpath(".", real), nullptr);
    // Both command lines are parsed while the test directory is the current one, because relative
    // names are completed during parsing. The old directory is back before the first check that
    // could end the test.
    Parsed p = Parse({"-i", "f", "-log", "new.log", "-c", "./out.tgz", "-nodisp"});
    Parsed bad = Parse({"-i", "f", "-log", "missing/dir/x.log"});
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.options->GetTraceOutMode());
    EXPECT_EQ(std::string(p.options->GetTraceOutFileName()), std::string(real) + "/new.log");
    EXPECT_TRUE(p.options->GetCompressMode());
    EXPECT_EQ(std::string(p.options->GetCompressFileName()), std::string(real) + "/out.tgz");
    EXPECT_FALSE(p.options->GetDisplayMessageMode());
    // A directory that does not exist yet is taken as named (it may be made
    // below the output directory).
    ASSERT_TRUE(bad.ok);
    EXPECT_EQ(std::string(bad.options->GetTraceOutFileName()), std::string(real) + "/missing/dir/x.log");
}

TEST(AppOptions, OptionWord) {
    auto o = COptionManager::Create();
    o->SetAnalyzeOption("d", "", 0x1000, nullptr, nullptr);
    // This word selects SM dumps by number: 1 and 14 are taken, while 0 and 0xFFFFFFFF are not.
    // The command line default, by contrast, accepts 0xFFFFFFFF.
    EXPECT_TRUE(o->IsConvertDumpSM(1));
    EXPECT_TRUE(o->IsConvertDumpSM(14));
    EXPECT_FALSE(o->IsConvertDumpSM(0));
    EXPECT_FALSE(o->IsConvertDumpSM(0xFFFFFFFF));
    // Config files and messages are off unless the word asks for them, whereas an empty command
    // line choice turns both on.
    EXPECT_FALSE(o->GetConfigFileExtractMode());
    EXPECT_FALSE(o->GetDisplayMessageMode());
    EXPECT_STREQ(o->GetOutputDirectory(), ".");  // no directory is the current one, never the root
    auto unnamed = COptionManager::Create();
    unnamed->SetAnalyzeOption("d", nullptr, 0, nullptr, nullptr);
    EXPECT_STREQ(unnamed->GetOutputDirectory(), ".");

    auto all = COptionManager::Create();
    all->SetAnalyzeOption("d", "o", 0x1FF | 0x10000 | 0x1000000 | 0x2000000, const_cast<char*>("a.tgz"),
                          const_cast<char*>("l.log"));
    EXPECT_EQ(all->GetFlags() & COptionManager::FLAG_DUMP_TYPES, COptionManager::FLAG_DUMP_TYPES);
    EXPECT_TRUE(all->IsConvertDumpSM(0));
    EXPECT_TRUE(all->GetConfigFileExtractMode());
    EXPECT_TRUE(all->GetCompressMode());
    EXPECT_STREQ(all->GetCompressFileName(), "a.tgz");
    EXPECT_STREQ(all->GetTraceOutFileName(), "l.log");

    auto none = COptionManager::Create();
    none->SetAnalyzeOption("d", "o", 0x200 | 0x800, nullptr, nullptr);  // unlisted bits are ignored
    // An option word without a known type bit selects no dump at all, unlike a command line that
    // names no type.
    EXPECT_EQ(none->GetFlags() & COptionManager::FLAG_DUMP_TYPES, 0u);
    EXPECT_FALSE(none->GetCompressMode());
}
