#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "ContainerBuilder.h"
#include "app/OptionManager.h"
#include "common/common.h"

using namespace kelvotest;

namespace {
struct Parsed {
    bool ok;
    std::string console;
    std::unique_ptr<COptionManager> options;
};

std::string g_console;

Parsed Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "kelvotool");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    g_console.clear();
    com_SetConsoleSink([](ConsoleLine, const char* m) { g_console += m; });
    Parsed p{false, "", COptionManager::Create()};
    p.ok = p.options->AnalyzeOption(static_cast<int>(argv.size()), argv.data());
    com_SetConsoleSink(nullptr);
    p.console = g_console;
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
    EXPECT_EQ(p.options->GetFlags() & COptionManager::FLAG_DUMP_TYPES, COptionManager::FLAG_DUMP_TYPES);
    EXPECT_TRUE(p.options->IsConvertDumpSM(0xFFFFFFFF));
    EXPECT_TRUE(p.options->IsConvertDumpRapid());
}

TEST(AppOptions, CommandLineCases) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::string console;
        uint64_t types;
    } cases[] = {
        {{"-i", "f", "-sm", "-sm"}, false, "-sm: Illegal option set.\n", 0},
        {{"-i"}, false, "-i: Illegal option set.\n", 0},
        {{"-d", "out"}, false, "-i: Essential option not enough.\n", 0},
        {{"-s", "-i", "f"}, true, "", COptionManager::FLAG_SM},
        {{"-x", "-i", "f"}, false, "-x: Illegal option set.\n", 0},
        {{"-ix", "f"}, false, "-ix: Illegal option set.\n", 0},
        {{"", "f"}, true, "", COptionManager::FLAG_DUMP_TYPES},  // an empty argument is -i
        {{"-i", "f", "-g", "-w", "-r", "-nod"},
         true,
         "",
         COptionManager::FLAG_GUM | COptionManager::FLAG_WCHK1 | COptionManager::FLAG_RAPID},
        {{"-i", "f", "-i", "g"}, false, "-i: Illegal option set.\n", 0},
        {{"-i", "f", "-log"}, false, "-log: Illegal option set.\n", 0},
        // A value option never takes the next option as its value.
        {{"-i", "f", "-d", "-nodisp"}, false, "-d: Illegal option set.\n", 0},
    };
    for (const Case& c : cases) {
        Parsed p = Parse(c.args);
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(p.ok, c.ok) << joined;
        EXPECT_EQ(p.console, c.console) << joined;
        if (c.ok) {
            EXPECT_EQ(p.options->GetFlags() & COptionManager::FLAG_DUMP_TYPES, c.types) << joined;
        }
    }
}

TEST(AppOptions, AbsoluteFormOfLogAndArchiveNames) {
    TempDir dir;
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    char real[PATH_MAX];
    ASSERT_NE(realpath(".", real), nullptr);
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
    EXPECT_TRUE(o->IsConvertDumpSM(1));
    EXPECT_TRUE(o->IsConvertDumpSM(14));
    EXPECT_FALSE(o->IsConvertDumpSM(0));
    EXPECT_FALSE(o->IsConvertDumpSM(0xFFFFFFFF));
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
    EXPECT_EQ(none->GetFlags() & COptionManager::FLAG_DUMP_TYPES, 0u);
    EXPECT_FALSE(none->GetCompressMode());
}
