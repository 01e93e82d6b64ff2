// Where every configuration file came from: kelvotool --manifest, --explain
// and the JSON report's source. Each manifest line is checked the hard way:
// the file is rebuilt from the SM dump files at the offsets the line states,
// piece by piece, and must equal the file written; every rcft_allorgt word a
// piece names is read back from dkcsm00.dmp.
#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "BufferLimit.h"
#include "ConfigRun.h"
#include "ContainerBuilder.h"
#include "ConversionRun.h"
#include "DemoContainer.h"
#include "DemoManifests.h"
#include "JsonRead.h"
#include "SmImageBuilder.h"
#include "ToolRun.h"
#include "common/ConfigSource.h"
#include "common/ConversionReport.h"
#include "common/ModelTable.h"
#include "config/ExtractConfig.h"
#include "tool/ConfigManifest.h"

using namespace kelvotest;

TEST(KelvotoolManifest, EveryDemoFileIsRebuiltFromTheOffsetsItsLineStates) { CheckDemoManifests(false); }

// Converts one dump twice into sibling directories, the runs differing only in --manifest, and
// compares exit status, stderr, every output file and the log. The manifest goes to b/m.jsonl,
// beside dkc200 and not inside it, because a path below the output tree is refused.
TEST(KelvotoolManifest, SameFilesAndLogWithAndWithoutAManifest) {
    TempDir dir;
    BuildDemoContainer(2, 5).WriteTo(dir / "demo.dmp");
    const ToolRun plain = Tool({"-i", dir / "demo.dmp", "-d", dir / "a", "-nodisp", "-log", dir / "a.log"});
    const ToolRun noted = Tool(
        {"-i", dir / "demo.dmp", "-d", dir / "b", "-nodisp", "-log", dir / "b.log", "--manifest", dir / "b/m.jsonl"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(noted.status, 0) << noted.err;
    EXPECT_EQ(plain.err, noted.err);
    // The name lists are compared before the contents because the inner loop walks only the files
    // of run a. Without that comparison a file that only run b made would go unnoticed.
    for (const char* sub : {"dkc200/dump", "dkc200/config"}) {
        const std::vector<std::string> names = DirectoryNames(dir / "a/" + sub);
        EXPECT_EQ(names, DirectoryNames(dir / "b/" + sub)) << sub;
        for (const std::string& n : names)
            EXPECT_EQ(ReadFileBytes(dir / "a/" + sub + "/" + n), ReadFileBytes(dir / "b/" + sub + "/" + n)) << n;
    }
    // The log lines but for their time stamps and the output directory's name.
    auto lines = [](const std::string& log, const std::string& out) {
        std::vector<std::string> result;
        std::istringstream in(ReadTextFile(log));
        for (std::string l; std::getline(in, l);) {
            // The first 27 characters of a log line are dropped as its time stamp. A line of 27
            // characters or fewer is kept whole, so that a short line still takes part in the
            // comparison.
            l = l.size() > 27 ? l.substr(27) : l;
            // Every occurrence is replaced, and the loop ends because the text put in does not
            // contain the path searched for. The log's own path begins with the output
            // directory's, so a.log and b.log would both turn into OUT.log and compare equal.
            for (size_t at; (at = l.find(out)) != std::string::npos;) l.replace(at, out.size(), "OUT");
            result.push_back(l);
        }
        return result;
    };
    EXPECT_EQ(lines(dir / "a.log", dir / "a"), lines(dir / "b.log", dir / "b"));
}

// Each refusal must end with status 2 and exactly the expected stderr text, before the output
// directory is created. The tree named in the first two cases does not exist yet, so the check
// cannot depend on finding it on disk.
TEST(KelvotoolManifest, IsRefusedBelowTheOutputTreeAndAsAnotherNamedFile) {
    TempDir dir;
    BuildDemoContainer(2, 5).WriteTo(dir / "demo.dmp");
    // One refused command line: the arguments added after the common -i and -d, and the whole
    // stderr text expected for them.
    struct Case {
        std::vector<std::string> extra;
        std::string error;
    };
    const std::string tree = dir / "out/dkc200";
    const Case cases[] = {
        {{"--manifest", dir / "out/dkc200/m.jsonl"},
         "kelvotool: --manifest " + tree + "/m.jsonl: lies below " + tree +
             ", where the conversion writes its outputs\n"},
        {{"--manifest", dir / "out/dkc200/config/x"},
         "kelvotool: --manifest " + tree + "/config/x: lies below " + tree +
             ", where the conversion writes its outputs\n"},
        {{"-log", dir / "k.log", "--manifest", dir / "k.log"},
         "kelvotool: --manifest " + dir.path() + "/k.log: is also the execution log file\n"},
        {{"-c", dir / "a.tgz", "--manifest", dir / "a.tgz"},
         "kelvotool: --manifest " + dir.path() + "/a.tgz: is also the archive file\n"},
        {{"--manifest", dir / "demo.dmp"},
         "kelvotool: --manifest " + dir.path() + "/demo.dmp: is the system dump file\n"},
        {{"--manifest", dir / "none/m.jsonl"},
         "kelvotool: --manifest " + dir.path() + "/none/m.jsonl: its directory " + dir.path() +
             "/none does not exist\n"},
    };
    // The cases share one directory and run in turn. A case that wrongly created out would
    // therefore also fail the existence check of the cases after it, so look at the first failure.
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-i", dir / "demo.dmp", "-d", dir / "out"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolRun run = Tool(args);
        EXPECT_EQ(run.status, 2) << c.error;
        EXPECT_EQ(run.err, c.error);
        EXPECT_FALSE(FileExists(dir / "out")) << c.error;
    }
    // Command lines wrong in themselves: --manifest together with --list, --manifest without a
    // value, --manifest followed by another option instead of a path, and --explain together with
    // --json. Only the pointer to --help is checked here, not the full wording.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--list", "-i", dir / "demo.dmp", "--manifest", dir / "m"},
          std::vector<std::string>{"-i", dir / "demo.dmp", "--manifest"},
          std::vector<std::string>{"-i", dir / "demo.dmp", "--manifest", "-nodisp"},
          std::vector<std::string>{"-i", dir / "demo.dmp", "--explain", "x.dat", "--json"}}) {
        const ToolRun run = Tool(args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("Try 'kelvotool --help'."), std::string::npos) << run.err;
    }
}

// Takes a block that the manifest says came from the second copy, then checks that --explain gives
// the same block, word and bit for that file. The expected numbers come from the manifest of an
// earlier run, so the two outputs are held against each other.
TEST(KelvotoolExplain, TellsWhyABlockComesFromTheSecondCopyInOneScreen) {
    TempDir dir;
    BuildDemoContainer(1, 5).WriteTo(dir / "demo.dmp");
    ASSERT_EQ(Tool({"-i", dir / "demo.dmp", "-d", dir / "out", "-nodisp", "--manifest", dir / "m.jsonl"}).status, 0);
    // A file with a block from the second copy, as the manifest says.
    std::istringstream in(ReadTextFile(dir / "m.jsonl"));
    std::string name;
    JsonValue block;
    // The break further down leaves only the loop over the pieces. The outer loop stops because
    // name is no longer empty, and it tests that before reading another line.
    for (std::string text; name.empty() && std::getline(in, text);) {
        JsonValue line;
        std::string error;
        ASSERT_TRUE(ParseJson(text, &line, &error)) << error;
        for (const JsonValue& p : line.Find("pieces")->items) {
            // Pieces without a block number are passed over even when they come from the second
            // copy, since the checks below need the block, word and bit of the piece.
            if (Text(p, "copy") == "second" && p.Find("block") != nullptr) {
                name = Text(line, "name");
                // The piece is stored by value because line, which holds it, is destroyed at the
                // end of this round.
                block = p;
                break;
            }
        }
    }
    ASSERT_FALSE(name.empty());
    // Cuts the directories off, as in dkc200/config/hdevprp0.dat giving hdevprp0.dat. The bare
    // name is explained here and the full name further down, and both must print the same text.
    const std::string base = name.substr(name.rfind('/') + 1);
    // No -d: converted into a temporary directory that is gone afterwards.
    const std::string tmp = dir / "tmp";
    // The tool gets a temporary directory of the test's own, empty at the start, so anything the
    // run leaves behind shows up in its listing.
    ASSERT_EQ(RunShell("mkdir " + Quote(tmp)), 0);
    const ToolRun run = Tool({"-i", dir / "demo.dmp", "--explain", base}, "TMPDIR=" + Quote(tmp));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(DirectoryNames(tmp).empty());
    // The block alone, or a run of blocks that begins with it.
    const std::string n = std::to_string(Num(block, "block")), b = std::to_string(Num(block, "bit"));
    // The text or hyphen after the number keeps a longer number from matching: for block 4,
    // "blocks 4-" is found in "blocks 4-7" but not in "blocks 42-47".
    const bool named = run.out.find("block " + n + " from the second copy") != std::string::npos ||
                       run.out.find("blocks " + n + "-") != std::string::npos;
    EXPECT_TRUE(named) << run.out;
    const bool bitNamed = run.out.find("bit " + b + " (mask ") != std::string::npos ||
                          run.out.find("bits " + b + "-") != std::string::npos;
    EXPECT_TRUE(bitNamed) << run.out;
    // The last element is spelled out as a std::string because a braced list in a range-for needs
    // elements of one single type.
    for (const std::string& text :
         {name, "because rcft_allorgt word " + std::to_string(Num(block, "word")), std::string(" set")})
        EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    // One screen is taken as at most 24 line ends. The full output is printed on failure.
    EXPECT_LE(std::count(run.out.begin(), run.out.end(), '\n'), 24) << run.out;

    // With -d the converted files stay, but the explanation must not change: it may depend neither
    // on the output directory nor on whether the file is named with its path.
    const ToolRun inTmp = Tool({"-i", dir / "demo.dmp", "--explain", name, "-d", dir / "kept"});
    EXPECT_EQ(inTmp.status, 0) << inTmp.err;
    EXPECT_EQ(inTmp.out, run.out);
    EXPECT_TRUE(FileExists(dir / "kept/" + name));
    // Only the SM dumps were converted.
    for (const std::string& f : DirectoryNames(dir / "kept/dkc200/dump")) EXPECT_EQ(f.compare(0, 5, "dkcsm"), 0) << f;

    // A name the model's tables hold that this dump (without configuration dump images) gives no file of is
    // known missing only once the conversion has run.
    const ToolRun missing = Tool({"-i", dir / "demo.dmp", "--explain", "aryunt.dat"});
    // Status 1 belongs to a name that is possible for the model but was not made by this
    // conversion. A name that no conversion can make gives status 2 before anything is converted,
    // as the next test checks.
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "kelvotool: --explain aryunt.dat: the conversion made no configuration file of that name\n");
    EXPECT_EQ(missing.out, "");
}

// A name no conversion of the dump can make (a typo, a dump file) is refused
// before anything is converted, with the nearest names it can make.
TEST(KelvotoolExplain, ANameNoConversionMakesIsRefusedUpFront) {
    TempDir dir;
    BuildDemoContainer(2, 5).WriteTo(dir / "demo.dmp");
    const std::string tmp = dir / "tmp";
    ASSERT_EQ(RunShell("mkdir " + Quote(tmp)), 0);
    // The end of the message shared by the three dump file cases. What precedes it repeats the
    // name just as it was typed, with or without directories.
    const std::string dumpFile =
        ": is a dump file, not a configuration file (--explain tells a file below dkc200/config)\nTry 'kelvotool "
        "--help'.\n";
    struct Case {
        std::string name;
        std::string err;
    };
    // The first two cases are near misses: one changed character fits three files equally well and
    // all three are offered, while one doubled letter leads to a single name. A suggestion is a
    // bare file name even when the name typed had a directory.
    const Case cases[] = {
        {"hdevprpX.dat",
         "kelvotool: --explain hdevprpX.dat: no conversion of a dump of controller model 11 makes a configuration "
         "file of that name; did you mean hdevprp0.dat, hdevprp1.dat or hdevprp2.dat?\n"},
        {"config/dkcprpp.dat",
         "kelvotool: --explain config/dkcprpp.dat: no conversion of a dump of controller model 11 makes a "
         "configuration file of that name; did you mean dkcprp.dat?\n"},
        {"dkc200/dump/dkcsm00.dmp", "kelvotool: --explain dkc200/dump/dkcsm00.dmp" + dumpFile},
        {"dkcsm00.dmp", "kelvotool: --explain dkcsm00.dmp" + dumpFile},
        {"gumdump1.tar", "kelvotool: --explain gumdump1.tar" + dumpFile},
    };
    for (const Case& c : cases) {
        // Both ways of converting are tried because each would leave its traces elsewhere: without
        // -d in the temporary directory, with -d in out. Neither may hold anything after a
        // refusal.
        for (bool kept : {false, true}) {
            std::vector<std::string> args = {"-i", dir / "demo.dmp", "--explain", c.name};
            if (kept) args.insert(args.end(), {"-d", dir / "out"});
            const ToolRun run = Tool(args, "TMPDIR=" + Quote(tmp));
            EXPECT_EQ(run.status, 2) << c.name << run.err;
            EXPECT_EQ(run.err, c.err);
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(DirectoryNames(tmp).empty()) << c.name;
            EXPECT_FALSE(FileExists(dir / "out")) << c.name;
        }
    }
    // From a stream too: its header is read before anything is converted.
    const ToolRun piped =
        PipedTool("TMPDIR=" + Quote(tmp) + " cat " + Quote(dir / "demo.dmp"), {"-i", "-", "--explain", "hdevprpX.dat"});
    EXPECT_EQ(piped.status, 2);
    EXPECT_EQ(piped.err,
              "kelvotool: --explain hdevprpX.dat: no conversion of a dump of controller model 11 makes a configuration "
              "file of that name; did you mean hdevprp0.dat, hdevprp1.dat or hdevprp2.dat?\n");
}

// The names a model's conversion can make hold every file each model's demo
// conversion makes, so that no name of a real file is refused.
TEST(KelvotoolExplain, TheNamesOfAModelHoldEveryFileItsConversionMakes) {
    for (const DkcModelInfo& m : kDkcModels) {
        // The demo container is built from a header family and model, so a table entry without a
        // header has nothing to build from and is skipped.
        if (m.headerFamily == kNoHeader) continue;
        const std::string model = "model " + std::to_string(m.dkcModel);
        // The list must be sorted, since the check below uses std::binary_search and could miss a
        // name that is present in an unsorted list. The check goes one way only: the list may hold
        // names that a given dump yields no file for, such as aryunt.dat above.
        const std::vector<std::string> names = CExtractConfig::FileNames(m.dkcModel);
        TempDir dir;
        BuildDemoContainer(m.headerFamily, m.headerModel == kAnyModel ? 0 : m.headerModel, true)
            .WriteTo(dir / "demo.dmp");
        const ToolRun run = Tool({"-i", dir / "demo.dmp", "-d", dir / "out", "-sm", "-nodisp"});
        // Only status 1 fails here; other statuses are let through. The next check, for more than
        // one file, keeps the loop over the names from passing on an empty directory.
        EXPECT_NE(run.status, 1) << model << run.err;
        const std::vector<std::string> made = DirectoryNames(dir / "out/dkc200/config");
        EXPECT_GT(made.size(), 1u) << model;
        for (const std::string& name : made)
            EXPECT_TRUE(std::binary_search(names.begin(), names.end(), name)) << model << ": " << name;
    }
}

namespace {
// Keeps the sources the configuration pass tells.
class SourceCollector : public CConversionObserver {
public:
    void OnInputRead(const char*, uint64_t) override {}
    void OnOutputWrite(const char*, uint64_t) override {}
    bool WantsConfigSources() const override { return true; }
    // Stores a copy of each source in the order told, so the list can be examined after the pass
    // has ended.
    void OnConfigSource(const ConfigFileSource& source) override { sources.push_back(source); }
    std::vector<ConfigFileSource> sources;
};

// Finds a source by its bare file name, putting the directory in front as the sources carry it.
// The result points into the vector, so it holds only until the vector changes, and it is null
// when no source has that name.
const ConfigFileSource* Named(const std::vector<ConfigFileSource>& sources, const std::string& file) {
    for (const ConfigFileSource& s : sources)
        if (s.name == "dkc200/config/" + file) return &s;
    return nullptr;
}
}  // namespace

TEST(ConfigSources, SideSelectedBlocksAndACutTableAreToldAsDecided) {
    // QB310: block 0 of rcft_fxhdvt from its second copy (word 3, bit 16),
    // the others from the first; rcft_lmcpt cut by the end of the file, with
    // no second copy.
    ConfigRun run;
    SmImageBuilder b(64);
    b.AddRcftAllorgt(AllorgtWords({{3, 16}, {4, 27}}));
    // Each copy is 16 leading bytes followed by eight blocks of 131072 bytes. The offsets checked
    // below rest on this layout.
    b.AddTwoCopies("RCF FXHDV G0", Pattern(16 + 8 * 131072, 1), Pattern(16 + 8 * 131072, 2));
    // Has to be the last table added, because the truncation that follows cuts off everything
    // behind the point it names.
    const size_t lmcpt = b.AddTable("rcft_lmcpt  ", Pattern(192, 3));
    // Keeps the 24 bytes before the table's data and 100 of its 192 data bytes, which leaves 92
    // bytes missing.
    b.TruncateTo(lmcpt + 24 + 100);
    run.AddSm("dkcsm00.dmp", b);
    SourceCollector collector;
    run.Exec(1, &collector);

    const ConfigFileSource* block0 = Named(collector.sources, "hdevprp0.dat");
    const ConfigFileSource* block1 = Named(collector.sources, "hdevprp1.dat");
    const ConfigFileSource* cut = Named(collector.sources, "lmcpt.dat");
    ASSERT_TRUE(block0 != nullptr && block1 != nullptr && cut != nullptr);
    EXPECT_EQ(block0->table, "rcft_fxhdvt");
    EXPECT_TRUE(block0->hasSecond);
    ASSERT_EQ(block0->pieces.size(), 2u);  // the block number, then the block
    EXPECT_EQ(block0->pieces[1].choice.reason, CopyReason::BitSet);
    EXPECT_EQ(block0->pieces[1].choice.word, 3u);
    EXPECT_EQ(block0->pieces[1].choice.bit, 16u);
    // Block 0 starts 40 bytes into the second copy: 24 bytes before the data and 16 leading bytes.
    // Block 1, taken from the first copy, starts one block later, at 40 + 131072 = 131112.
    EXPECT_EQ(block0->pieces[1].from, block0->second + 24 + 16);
    EXPECT_EQ(block1->pieces[1].choice.reason, CopyReason::BitClear);
    EXPECT_EQ(block1->pieces[1].from, block1->first + 24 + 16 + 131072);
    // Present and missing bytes share a single piece; the cut does not split it. The tally
    // separates them: 100 from the dump and 92 zero, together 192, with the 92 cut bytes counted
    // among the zero ones.
    EXPECT_EQ(cut->pieces.size(), 1u);
    EXPECT_EQ(cut->pieces[0].choice.reason, CopyReason::NoSecondCopy);
    const SourceTally t = TallySource(*cut);
    EXPECT_EQ(t.dumpBytes, 100u);
    EXPECT_EQ(t.zeroBytes, 92u);
    EXPECT_EQ(t.cutBytes, 92u);
    EXPECT_NE(ExplainSource(*cut).find("92 bytes past the end of the file: zero"), std::string::npos)
        << ExplainSource(*cut);

    // Every file, marker and all, told once, and rebuilt from its line.
    std::string manifest;
    for (const ConfigFileSource& s : collector.sources) manifest += ManifestLine(s) + "\n";
    // Source names already begin with dkc200/config/, so the files are looked up from two levels
    // above the configuration directory.
    CheckManifest(manifest, run.ConfigPath("../.."), "fixture");
}

// Builds a source by hand in which the dump, the missing part and the fill each account for
// exactly one byte, so that every count in the text that can be singular is.
TEST(ConfigSources, OneByteIsToldAsOneByte) {
    ConfigFileSource s;
    s.name = "dkc200/config/one.dat";
    s.kind = "table";
    s.table = "rcft_one";
    s.eyecatcher = "RCF ONE";
    s.row = 1;
    s.dumpFiles = {"dkcsm00.dmp"};
    s.hasFirst = true;
    s.first = 0x100;
    s.bytes = 3;
    s.written = true;
    SourcePiece copy;
    copy.length = 2;
    // One of the two bytes is in the dump and the other lies past its end. With the one byte of
    // fill at offset 2 this makes the 3 bytes of the file.
    copy.present = 1;
    copy.file = 0;
    // The table starts at 0x100 and its data 24 bytes later, at 0x118.
    copy.from = 0x118;
    copy.copy = 1;
    SourcePiece fill;
    fill.kind = SourcePiece::Kind::Fill;
    fill.at = 2;
    fill.length = 1;
    s.pieces = {copy, fill};
    const std::string text = ExplainSource(s);
    for (const char* part : {"one.dat: 3 bytes\n", "  1 byte from the dump (", "0x0-0x1 (2 bytes): from the first copy",
                             "(1 byte past the end of the file: zero)", "0x2 (1 byte): zero"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    // No plural may follow a count of one anywhere. The search would also hit "11 bytes", so the
    // sizes in this fixture are kept to 1, 2 and 3.
    EXPECT_EQ(text.find("1 bytes"), std::string::npos) << text;
}

TEST(ConfigSources, TablesReadThroughSmallBuffersTellOffsetsInTheWholeFile) {
    // dkcsm02.dmp holds the demo's tables behind a gap, read through buffers
    // far smaller than its tables: the offsets told must be the file's, and
    // every file must be rebuilt from its line.
    const Bytes sm0 = BuildDemoSmDump(1, 0);
    const std::string eyecatcher = "rcft_allorgt";
    // std::search gives the end when the eyecatcher is absent, which makes the offset equal to the
    // size. The assertion after it stops the test before the slice below would run past the end.
    const size_t words =
        static_cast<size_t>(std::search(sm0.begin(), sm0.end(), eyecatcher.begin(), eyecatcher.end()) - sm0.begin());
    ASSERT_LT(words, sm0.size());
    SmImageBuilder allorgt;
    // Only the rcft_allorgt table goes into dkcsm00.dmp: 24 bytes before its data, then 4 bytes
    // for each word.
    allorgt.AddImage(Bytes(sm0.begin() + static_cast<std::ptrdiff_t>(words),
                           sm0.begin() + static_cast<std::ptrdiff_t>(words + 24 + 4 * kRcftAllorgtWordCount)));
    SmImageBuilder big(static_cast<size_t>(sm0.size() + 64 * 1024));
    big.AddImage(sm0, 0);
    ConfigRun run;
    run.AddSm("dkcsm00.dmp", allorgt);
    run.AddSm("dkcsm02.dmp", big);
    SourceCollector collector;
    {
        BufferLimit lowered(4096);
        run.Exec(1, &collector);
        // Shows that the pass really kept to the lowered limit; otherwise correct offsets would
        // prove nothing about reading in parts.
        EXPECT_LE(CSmDumpFile::TakeLargestBuffer(), 4096u);
    }
    std::string manifest;
    for (const ConfigFileSource& s : collector.sources) manifest += ManifestLine(s) + "\n";
    CheckManifest(manifest, run.ConfigPath("../.."), "small buffers");
}

// Silent inherits the collecting OnConfigSource and changes only the answer to WantsConfigSources,
// so a single call would leave an entry. That files were made shows the list is not empty merely
// because nothing was converted.
TEST(ConfigSources, APassNobodyAsksNotesNothing) {
    // An observer that does not ask is never told.
    class Silent : public SourceCollector {
    public:
        bool WantsConfigSources() const override { return false; }
    } silent;
    ConfigRun run;
    run.AddSm("dkcsm00.dmp", BuildDemoSmDump(1, 0));
    run.Exec(1, &silent);
    EXPECT_TRUE(silent.sources.empty());
    EXPECT_FALSE(run.ConfigFiles().empty());
}

TEST(KelvotoolManifest, TheJsonReportTellsTheSourceOfEachConfigurationFile) {
    TempDir dir;
    BuildDemoContainer(2, 5).WriteTo(dir / "demo.dmp");
    const ToolRun run = Tool({"-i", dir / "demo.dmp", "-d", dir / "out", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    JsonValue doc;
    std::string error;
    ASSERT_TRUE(ParseJson(run.out, &doc, &error)) << error;
    const JsonValue* config = doc.Find("config");
    ASSERT_TRUE(config != nullptr);
    EXPECT_FALSE(config->items.empty());
    // Set once dkcprp.dat is met. Without it the checks inside the if would be skipped unnoticed
    // when the report lacks that file.
    bool dkcprp = false;
    for (const JsonValue& f : config->items) {
        const std::string name = Text(f, "name");
        const JsonValue* source = f.Find("source");
        ASSERT_TRUE(source != nullptr && source->type == JsonValue::Type::Object) << name;
        EXPECT_FALSE(Text(*source, "kind").empty()) << name;
        // The three counts must add up to the file's size, so every byte is accounted for once,
        // zero bytes included.
        EXPECT_EQ(Num(*source, "dump_bytes") + Num(*source, "other_bytes") + Num(*source, "zero_bytes"),
                  Num(f, "bytes"))
            << name;
        if (name == "dkc200/config/dkcprp.dat") {
            dkcprp = true;
            EXPECT_EQ(Text(*source, "table"), "rcft_fxdkct");
            const JsonValue* files = source->Find("dump_files");
            ASSERT_TRUE(files != nullptr && files->items.size() == 1u);
            EXPECT_EQ(files->items[0].text, "dkcsm00.dmp");
            // Equal to the size of the file, so the whole of dkcprp.dat must be reported as coming
            // from the second copy.
            EXPECT_EQ(Num(*source, "second_copy_bytes"), Num(f, "bytes"));
        }
    }
    EXPECT_TRUE(dkcprp);
}
