// kelvotool's command line: its own options beside the conversion's, the
// first problem on the line told, and the library's name rules for the files
// the tool writes besides the conversion's.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "ContainerBuilder.h"
#include "app/Convert.h"
#include "app/OptionManager.h"
#include "common/common.h"
#include "kelvo.h"
#include "tool/ToolOptions.h"

using namespace kelvotest;

namespace {
// What one analysed command line left behind: whether it was accepted, the conversion's options
// and the tool's own. It owns the option manager, so a test can go on reading both after Analyze
// has returned.
struct Analyzed {
    bool ok;
    std::unique_ptr<COptionManager> conversion;
    ToolOptions tool;
};

// Runs the parser as main would, with the program name put in front as argv[0]. The arguments are
// taken by value because argv needs writable strings. They must not grow once argv points into
// them, and they die with this call, so nothing a test reads afterwards may point into them.
Analyzed Analyze(std::vector<std::string> args) {
    args.insert(args.begin(), "kelvotool");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    // This sink drops every console line it is handed. It is set to null again right after the
    // analysis, so it covers this one call and not the tests that follow.
    com_SetConsoleSink([](ConsoleLine, const char*) {});
    Analyzed a{false, COptionManager::Create(), ToolOptions()};
    a.ok = AnalyzeKelvotoolOptions(static_cast<int>(argv.size()), argv.data(), a.conversion.get(), &a.tool);
    com_SetConsoleSink(nullptr);
    return a;
}
}  // namespace

// Whichever table an option is in, the problem told is the first on the line,
// and help stops the reading only where no problem stands before it.
TEST(ToolOptions, FirstProblemOnTheLineIsTold) {
    // The mode is stated for refused lines too, as it stood when the reading stopped: in "--list
    // -sm -sm --version" the repeated -sm comes before --version, so the mode stays List, and "-sm
    // -sm --help" stays Convert.
    struct Case {
        std::vector<std::string> args;
        const char* problem;  // null: accepted
        ToolMode mode;
    } cases[] = {
        {{"-sm", "-sm", "--json", "--json"}, "-sm given twice", ToolMode::Convert},
        {{"--json", "--json", "-sm", "-sm"}, "--json given twice", ToolMode::Convert},
        {{"-d", "-nodisp", "--json", "--json"},
         "-d needs a directory name (found the option '-nodisp')",
         ToolMode::Convert},
        {{"-sm", "-sm", "--help"}, "-sm given twice", ToolMode::Convert},
        {{"--list", "-sm", "-sm", "--version"}, "-sm given twice", ToolMode::List},
        {{"--help", "-sm", "-sm"}, nullptr, ToolMode::Help},
        {{"-i", "a", "-", "-x"}, "unexpected argument '-'; did you mean -i -?", ToolMode::Convert},
        {{"-x", "-"}, "unknown option '-x'", ToolMode::Convert},
        // A value is taken as it stands, never as an option of either table.
        {{"-i", "--json"}, "-i needs a file name (found the option '--json')", ToolMode::Convert},
        {{"-log", "-h"}, "-log needs a file name (found the option '-h')", ToolMode::Convert},
        {{"-d", "-j"}, "-d needs a directory name (found the option '-j')", ToolMode::Convert},
        {{"-i", "--batch"}, "-i needs a file name (found the option '--batch')", ToolMode::Convert},
        {{"-i", "-q"},
         "-i needs a file name (found the option '-q'); a file of that name is given as ./-q",
         ToolMode::Convert},
        {{"-d", "-s", "-i", "a"}, "-d needs a directory name (found the option '-s')", ToolMode::Convert},
        {{"-sm", "-sm", "--", "a"}, "-sm given twice", ToolMode::Convert},
        {{"-d", "out", "--", "-a.dmp"}, nullptr, ToolMode::Convert},
        {{"--batch", "dumps", "-d", "out", "-i", "a"}, "-i cannot be given with --batch", ToolMode::Batch},
        {{"--explain", "x.dat"}, "no system dump file given: -i <system_dump_file> is needed", ToolMode::Convert},
        {{"--explain", "a/x.dat"},
         "--explain a/x.dat: names a file outside the conversion's output; give the file's name (x.dat) or -d "
         "with the output directory it lies in",
         ToolMode::Convert},
    };
    for (const Case& c : cases) {
        // The line put together again, so that a failure shows which row it belongs to.
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        const Analyzed a = Analyze(c.args);
        EXPECT_EQ(a.ok, c.problem == nullptr) << joined;
        // The whole text is compared, and an accepted line must leave it empty, so a problem noted
        // on a line that is still accepted fails here.
        EXPECT_EQ(a.tool.usageProblem, c.problem != nullptr ? c.problem : "") << joined;
        EXPECT_EQ(a.tool.mode, c.mode) << joined;
    }
}

// What each table sets, and the defaults the modes choose.
TEST(ToolOptions, EachTableSetsItsOwn) {
    const Analyzed a = Analyze({"-d", "out", "--salvage", "-s", "--json", "--", "-a.dmp"});
    // A refused line would make the checks below meaningless, so the test ends here and shows the
    // problem told.
    ASSERT_TRUE(a.ok) << a.tool.usageProblem;
    EXPECT_TRUE(a.tool.json);
    EXPECT_TRUE(a.conversion->GetSalvageMode());
    EXPECT_TRUE(a.conversion->GetInputDigestMode());
    // After "--" the leading dash no longer makes "-a.dmp" an option: it is the input, though no
    // -i was given.
    EXPECT_STREQ(a.conversion->GetCGIDumpFileName(), "-a.dmp");
    EXPECT_EQ(a.conversion->GetInputName(), "-a.dmp");
    // The mask leaves only the dump type bits, so equality means SM and no other type, whatever
    // other flags are set.
    EXPECT_EQ(a.conversion->GetFlags() & COptionManager::FLAG_DUMP_TYPES, kDumpTypes[DumpTypeIndex("SM")].flag);

    // The input is needed here: the table above has --explain with a bare file name refused for
    // the lack of -i.
    const Analyzed explain = Analyze({"-i", "a", "--explain", "hdevprp0.dat"});
    ASSERT_TRUE(explain.ok) << explain.tool.usageProblem;
    EXPECT_EQ(explain.tool.explainName, "hdevprp0.dat");
    EXPECT_EQ(explain.conversion->GetFlags() & COptionManager::FLAG_DUMP_TYPES,
              kDumpTypes[DumpTypeIndex("SM")].flag);  // only the SM dumps are needed

    // "2/4" has to come apart into index 2 and count 4, and -nodisp must still reach the
    // conversion's options in batch mode.
    const Analyzed batch = Analyze({"--batch", "dumps", "-d", "out", "-j", "3", "--share", "2/4", "-nodisp"});
    ASSERT_TRUE(batch.ok) << batch.tool.usageProblem;
    EXPECT_EQ(batch.tool.mode, ToolMode::Batch);
    EXPECT_EQ(batch.tool.batchSource, "dumps");
    EXPECT_EQ(batch.tool.batchJobs, 3u);
    EXPECT_EQ(batch.tool.shareIndex, 2u);
    EXPECT_EQ(batch.tool.shareCount, 4u);
    EXPECT_FALSE(batch.conversion->GetDisplayMessageMode());
    // No type was named, so every dump type bit is set, unlike --explain above, which narrows them
    // to SM.
    EXPECT_EQ(batch.conversion->GetFlags() & COptionManager::FLAG_DUMP_TYPES, COptionManager::FLAG_DUMP_TYPES);

    // Both words after --compare are its sides, and "-" is accepted as one of them. The sides do
    // not count as the conversion's input, so its input flag stays clear.
    const Analyzed compare = Analyze({"--compare", "a.dmp", "-", "-pm"});
    ASSERT_TRUE(compare.ok) << compare.tool.usageProblem;
    EXPECT_EQ(compare.tool.compareSides[0], "a.dmp");
    EXPECT_EQ(compare.tool.compareSides[1], "-");
    EXPECT_EQ(compare.conversion->GetFlags() & COptionManager::FLAG_INPUT, 0u);
}

// The library refuses a file of the caller's by the rules of the log, names
// it by its place, and writes its kind into the log line; kelvotool tells
// its option.
TEST(ToolOptions, CallerFilesAreRefusedByTheirPlace) {
    TempDir dir;
    WriteFileBytes(dir / "in.dmp", Bytes{1, 2, 3});
    const std::string out = dir / "out";
    const std::string log = dir / "run.log";
    auto conversion = COptionManager::Create();
    // The log lies beside the output directory, not in it, so the conversion's own names give no
    // refusal and each one found below comes from the caller's file.
    conversion->SetAnalyzeOption((dir / "in.dmp").c_str(), out.c_str(), KELVO_OPT_SM | KELVO_OPT_TRACE, nullptr,
                                 log.c_str());
    struct Case {
        std::string path;
        // Null where the wording of the reason is not checked; the log line is compared in every
        // row.
        const char* reason;
        const char* logLine;
    } cases[] = {
        {out + "/dkc200/m.jsonl", nullptr, "The manifest file is in the output directory.(manifest="},
        {dir / "in.dmp", "is the system dump file", "The manifest file is another file of the conversion.(manifest="},
        {log, "is also the execution log file", "The manifest file is another file of the conversion.(manifest="},
    };
    for (const Case& c : cases) {
        NameRefusal refusal;
        // The first entry has an empty path: it is passed over but keeps its place, which is why
        // the manifest is reported as caller file 1 and not 0.
        ASSERT_TRUE(FindNameRefusal(*conversion, {{"", "other"}, {c.path, "manifest"}}, &refusal)) << c.path;
        EXPECT_EQ(refusal.file, NameRefusal::File::Caller) << c.path;
        EXPECT_EQ(refusal.callerFile, 1u) << c.path;
        EXPECT_EQ(refusal.path, c.path);
        if (c.reason != nullptr) {
            EXPECT_EQ(refusal.reason, c.reason);
        }
        // rfind with position 0 matches only at the start, so this is a prefix test: the text up
        // to "manifest=" and then the path must agree, and what follows the path is left open.
        EXPECT_EQ(refusal.logLine.rfind(std::string("!!! Error !!! ") + c.logLine + c.path, 0), 0u) << refusal.logLine;
        // Only the row whose manifest is the log file itself expects the log to be off.
        EXPECT_EQ(refusal.logOff, c.path == log);
    }
    // The counterpart: a new name beside the output directory, shared with neither the input nor
    // the log, is accepted.
    NameRefusal none;
    EXPECT_FALSE(FindNameRefusal(*conversion, {{dir / "m.jsonl", "manifest"}}, &none));

    // kelvotool's options for the files refused.
    ToolOptions tool;
    tool.manifestFile = dir / "in.dmp";
    NameRefusal manifest;
    // The list comes from ToolCallerFiles this time, so the place reported in the refusal has to
    // lead RefusedOption back to --manifest.
    ASSERT_TRUE(FindNameRefusal(*conversion, ToolCallerFiles(tool), &manifest));
    EXPECT_STREQ(RefusedOption(manifest), "--manifest");
    // Here the log itself lies in the output tree, so it is refused although the caller passes no
    // files at all.
    auto logInTree = COptionManager::Create();
    logInTree->SetAnalyzeOption((dir / "in.dmp").c_str(), out.c_str(), KELVO_OPT_TRACE, nullptr,
                                (out + "/dkc200/x.log").c_str());
    NameRefusal logRefusal;
    ASSERT_TRUE(FindNameRefusal(*logInTree, {}, &logRefusal));
    EXPECT_EQ(logRefusal.file, NameRefusal::File::Log);
    EXPECT_STREQ(RefusedOption(logRefusal), "-log");
}
