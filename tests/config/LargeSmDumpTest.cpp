// SM dump files too large to be held whole (a 32-bit process; here a lowered
// limit): scanned in pieces and read from their first table still to be
// written, with the files of a whole read; or, when even that part cannot be
// held, named in a warning and as unread, never left out silently.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ConfigRun.h"
#include "ContainerBuilder.h"
#include "DemoContainer.h"
#include "ReserveLimit.h"
#include "SmImageBuilder.h"
#include "common/ConversionReport.h"
#include "kelvo.h"

using namespace kelvotest;

namespace {

constexpr uint64_t kPiece = 128 * 1024;         // the piece the limit below leaves
constexpr uint64_t kLimit = kPiece + 8 * 1024;  // less than two pieces

const char kInPieces[] = "The file is too large to be read whole; it is read in pieces.";
const char kTooLarge[] = "!!! Warning !!! The file is too large to be read whole";

size_t Find(const Bytes& image, const std::string& text) {
    return static_cast<size_t>(std::search(image.begin(), image.end(), text.begin(), text.end()) - image.begin());
}

// What one run wrote: its configuration files by name, and its warnings.
struct RunResult {
    std::vector<std::pair<std::string, Bytes>> files;
    int warnings = 0;
    int inPieces = 0;
    int tooLarge = 0;
};

// Each run sets the execution log to its own file: the runs go one after the other.
RunResult RunWith(int model, const std::vector<std::pair<std::string, Bytes>>& files, uint64_t limit) {
    ConfigRun run;
    for (const auto& f : files) run.AddSm(f.first, f.second);
    {
        ReserveLimit lowered(limit);
        run.Exec(model);
    }
    RunResult r;
    for (const std::string& name : run.ConfigFiles()) r.files.emplace_back(name, run.Config(name));
    r.warnings = run.CountLog("!!! Warning !!! ");
    r.inPieces = run.CountLog(kInPieces);
    r.tooLarge = run.CountLog(kTooLarge);
    return r;
}

// The same SM dump files converted whole and under the limit: the same
// configuration files, byte for byte, and the file was read in pieces.
void ExpectSameFilesInPieces(int model, const std::vector<std::pair<std::string, Bytes>>& files, uint64_t limit) {
    const RunResult whole = RunWith(model, files, 0);
    const RunResult pieces = RunWith(model, files, limit);
    EXPECT_EQ(whole.inPieces, 0);
    EXPECT_EQ(pieces.inPieces, 1);
    EXPECT_EQ(pieces.tooLarge, 0);
    EXPECT_EQ(pieces.warnings, whole.warnings);
    ASSERT_EQ(pieces.files.size(), whole.files.size());
    for (size_t i = 0; i < whole.files.size(); ++i) {
        EXPECT_EQ(pieces.files[i].first, whole.files[i].first);
        EXPECT_TRUE(pieces.files[i].second == whole.files[i].second) << whole.files[i].first;
    }
}

}  // namespace

TEST(ConfigLargeSm, TablesBehindAGapGiveTheFilesOfAWholeRead) {
    for (int model : {1, 11, 15, 21, 31}) {
        SCOPED_TRACE(model);
        const Bytes sm0 = BuildDemoSmDump(model, 0);
        const Bytes sm1 = BuildDemoSmDump(model, 1);
        // dkcsm00.dmp: the rcft_allorgt words alone (read whole); dkcsm02.dmp:
        // every table of the demo behind more zero bytes than may be held.
        const size_t words = Find(sm0, "rcft_allorgt");
        ASSERT_LT(words, sm0.size());
        SmImageBuilder allorgt;
        allorgt.AddImage(Slice(sm0, words, 24 + 4 * kRcftAllorgtWordCount));
        const uint64_t limit = sm0.size() + sm1.size() + 64 * 1024;
        SmImageBuilder big(static_cast<size_t>(limit));
        big.AddImage(sm0, 0);
        big.AddImage(sm1, 0);
        ExpectSameFilesInPieces(model, {{"dkcsm00.dmp", allorgt.Build()}, {"dkcsm02.dmp", big.Build()}}, limit);
    }
}

// Where pieces meet: an eyecatcher cut by the end of a piece, and the search
// for "ENVMON  ", which skips an offset right behind an "ENVM" word, in and
// across pieces (the whole read takes the second environment monitor table).
TEST(ConfigLargeSm, PieceBoundariesAndSkippedProbesGiveTheFilesOfAWholeRead) {
    struct Case {
        const char* name;
        std::function<void(SmImageBuilder*)> add;
    };
    const Bytes fxdkct = Pattern(2048, 11);
    const auto envmonBehindEnvm = [](SmImageBuilder* b) {
        b->AddRaw({'E', 'N', 'V', 'M'});
        b->AddTable("ENVMON  ", Pattern(8 + 4096, 12), 0);
        b->AddTable("ENVMON  ", Pattern(8 + 4096, 13));
    };
    const Case cases[] = {
        {"eyecatcher across pieces",
         [&](SmImageBuilder* b) {
             b->PadTo(2 * kPiece - 4);
             b->AddTable("rcft_fxdkct ", fxdkct, 0);
         }},
        {"ENVM at the end of a piece",
         [&](SmImageBuilder* b) {
             b->PadTo(2 * kPiece - 4);
             envmonBehindEnvm(b);
         }},
        {"ENVM inside a piece",
         [&](SmImageBuilder* b) {
             b->PadTo(2 * kPiece + 96);
             envmonBehindEnvm(b);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmImageBuilder b(0);
        c.add(&b);
        b.AddTable("rcf_actmtt", Pattern(64, 14));
        ExpectSameFilesInPieces(11, {{"dkcsm02.dmp", b.Build()}}, kLimit);
    }
}

TEST(ConfigLargeSm, FileWhoseTablesCannotBeHeldIsNamedAndTheOthersStillRead) {
    ConfigRun run;
    // rcft_allorgt at the start of a large dkcsm00.dmp: its words cannot be had;
    // the scan of it needs nothing (no table row starts there).
    SmImageBuilder sm00;
    sm00.AddRcftAllorgt(AllorgtWords({{4, 22}}));
    sm00.PadTo(3 * kPiece);
    // A table at the start of a large dkcsm02.dmp, and again in a small file
    // after it, which then gives the table.
    SmImageBuilder sm02;
    sm02.AddTable("rcft_fxdkct ", Pattern(2048, 21));
    sm02.PadTo(3 * kPiece);
    SmImageBuilder sm03;
    const Bytes fxdkct = Pattern(2048, 22);
    sm03.AddTable("rcft_fxdkct ", fxdkct);
    run.AddSm("dkcsm00.dmp", sm00);
    run.AddSm("dkcsm02.dmp", sm02);
    run.AddSm("dkcsm03.dmp", sm03);
    {
        ReserveLimit lowered(kLimit);
        EXPECT_TRUE(run.Exec(21));  // TERN5: no assembled table reads dkcsm00.dmp again
    }
    for (const char* name : {"dkcsm00.dmp", "dkcsm02.dmp"}) {
        EXPECT_EQ(run.CountLog(std::string(kTooLarge) + "; its tables are left out of the configuration files.(file=" +
                               run.DumpPath(name) + ",size=" + std::to_string(3 * kPiece) + ")\n"),
                  1)
            << run.Log();
    }
    EXPECT_EQ(run.CountLog("Read " + run.DumpPath("dkcsm00.dmp") + " from offset " + std::to_string(3 * kPiece)), 1);
    EXPECT_TRUE(run.Config("dkcprp.dat") == fxdkct);
}

// Through the API: the file the pass could not read is in the conversion's
// record as unread, with the reason, for the front end's summary and status.
TEST(ConfigLargeSm, ConversionRecordsTheSmDumpItCouldNotRead) {
    TempDir dir("large");
    BuildDemoContainer(2, 5, false).WriteTo(dir / "demo.dmp");
    std::string out = dir.path();
    int rc = 0;  // written only on a failure
    int result = -1;
    {
        ReserveLimit lowered(kLimit);
        result = ConvertSystemDump((dir / "demo.dmp").c_str(), &out[0], KELVO_OPT_SM | KELVO_OPT_CONFIG, nullptr,
                                   nullptr, &rc);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rc, 0);
    bool found = false;
    for (const OutputFileState& f : com_GetOutputRecord()) {
        if (f.name != "dkc200/dump/dkcsm00.dmp") continue;
        found = true;
        EXPECT_TRUE(f.unread);
        EXPECT_EQ(f.unreadReason, "too large to be read whole");
    }
    EXPECT_TRUE(found);
}
