// SM dump files far larger than the buffers the configuration pass reads
// them through (a dump of several GiB, a 32-bit process; here a lowered
// limit): every table is written, byte for byte as through the full
// buffers, also where an eyecatcher or a table crosses a buffer's bounds,
// and no buffer grows past the limit.
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "BufferLimit.h"
#include "ConfigRun.h"
#include "ContainerBuilder.h"
#include "ConversionRun.h"
#include "DemoContainer.h"
#include "SmImageBuilder.h"
#include "common/ConversionReport.h"
#include "kelvo.h"

using namespace kelvotest;

namespace {

constexpr uint64_t kLimit = 4096;  // far below every table of the demo

size_t Find(const Bytes& image, const std::string& text) {
    return static_cast<size_t>(std::search(image.begin(), image.end(), text.begin(), text.end()) - image.begin());
}

// What one run wrote: its configuration files by name, and its warnings.
struct RunResult {
    std::vector<std::pair<std::string, Bytes>> files;
    int warnings = 0;
    uint64_t largestBuffer = 0;
};

// Each run sets the execution log to its own file: the runs go one after the other.
RunResult RunWith(int model, const std::vector<std::pair<std::string, Bytes>>& files, uint64_t limit) {
    ConfigRun run;
    for (const auto& f : files) run.AddSm(f.first, f.second);
    RunResult r;
    {
        BufferLimit lowered(limit);
        run.Exec(model);
        r.largestBuffer = CSmDumpFile::TakeLargestBuffer();
    }
    for (const std::string& name : run.ConfigFiles()) r.files.emplace_back(name, run.Config(name));
    r.warnings = run.CountLog("!!! Warning !!! ");
    return r;
}

// The same SM dump files converted through the full buffers and under the
// limit: the same configuration files, byte for byte, the same warnings.
void ExpectSameFilesThroughSmallBuffers(int model, const std::vector<std::pair<std::string, Bytes>>& files) {
    const RunResult whole = RunWith(model, files, 0);
    const RunResult pieces = RunWith(model, files, kLimit);
    EXPECT_LE(pieces.largestBuffer, kLimit);
    EXPECT_EQ(pieces.warnings, whole.warnings);
    EXPECT_FALSE(whole.files.empty());
    ASSERT_EQ(pieces.files.size(), whole.files.size());
    for (size_t i = 0; i < whole.files.size(); ++i) {
        EXPECT_EQ(pieces.files[i].first, whole.files[i].first);
        EXPECT_TRUE(pieces.files[i].second == whole.files[i].second) << whole.files[i].first;
    }
}

}  // namespace

TEST(ConfigLargeSm, TablesBehindAGapGiveTheSameFilesThroughSmallBuffers) {
    for (int model : {1, 11, 15, 21, 31}) {
        SCOPED_TRACE(model);
        const Bytes sm0 = BuildDemoSmDump(model, 0);
        const Bytes sm1 = BuildDemoSmDump(model, 1);
        // dkcsm00.dmp: the rcft_allorgt words alone; dkcsm02.dmp: every table
        // of the demo behind a gap.
        const size_t words = Find(sm0, "rcft_allorgt");
        ASSERT_LT(words, sm0.size());
        SmImageBuilder allorgt;
        allorgt.AddImage(Slice(sm0, words, 24 + 4 * kRcftAllorgtWordCount));
        SmImageBuilder big(static_cast<size_t>(sm0.size() + sm1.size() + 64 * 1024));
        big.AddImage(sm0, 0);
        big.AddImage(sm1, 0);
        ExpectSameFilesThroughSmallBuffers(model, {{"dkcsm00.dmp", allorgt.Build()}, {"dkcsm02.dmp", big.Build()}});
    }
}

// Where a buffer's bounds fall: an eyecatcher across them, and the search for
// "ENVMON  ", which skips an offset right behind an "ENVM" word, at and
// before them (the whole search takes the second environment monitor table).
TEST(ConfigLargeSm, BufferBoundsAndSkippedProbesGiveTheSameFiles) {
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
             b->PadTo(2 * kLimit - 4);
             b->AddTable("rcft_fxdkct ", fxdkct, 0);
         }},
        {"ENVM at the end of a piece",
         [&](SmImageBuilder* b) {
             b->PadTo(2 * kLimit - 4);
             envmonBehindEnvm(b);
         }},
        {"ENVM inside a piece",
         [&](SmImageBuilder* b) {
             b->PadTo(2 * kLimit + 96);
             envmonBehindEnvm(b);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmImageBuilder b(0);
        c.add(&b);
        b.AddTable("rcf_actmtt", Pattern(64, 14));
        ExpectSameFilesThroughSmallBuffers(11, {{"dkcsm02.dmp", b.Build()}});
    }
}

namespace {
// The plain files below dir, by name relative to it, with their bytes.
void ReadTree(const std::string& dir, const std::string& prefix, std::vector<std::pair<std::string, Bytes>>* out) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    std::vector<std::string> names;
    while (const struct dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        const std::string path = dir + "/" + n;
        if (DIR* sub = opendir(path.c_str())) {
            closedir(sub);
            ReadTree(path, prefix + n + "/", out);
        } else {
            out->emplace_back(prefix + n, ReadFileBytes(path));
        }
    }
}
}  // namespace

// Through the API: the demo dump converted through buffers far smaller than
// its tables gives the files of a conversion through the full buffers, and
// no SM dump is recorded as unread.
TEST(ConfigLargeSm, ConversionThroughSmallBuffersGivesEveryTable) {
    TempDir dir("large");
    BuildDemoContainer(2, 5, false).WriteTo(dir / "demo.dmp");
    std::vector<std::pair<std::string, Bytes>> trees[2];
    for (int i = 0; i < 2; ++i) {
        std::string out = dir / (i == 0 ? "full" : "small");
        ASSERT_TRUE(com_MakeDirectory(out.c_str()));
        int rc = 0;  // written only on a failure
        ConversionOutcome outcome;
        {
            BufferLimit lowered(i == 0 ? 0 : kLimit);
            ASSERT_EQ(ConvertThroughDriver(dir / "demo.dmp", out, KELVO_OPT_SM | KELVO_OPT_CONFIG, nullptr, nullptr,
                                           &rc, ConversionSettings(), &outcome),
                      0);
            if (i == 1) {
                EXPECT_LE(CSmDumpFile::TakeLargestBuffer(), kLimit);
            }
        }
        for (const OutputFileState& f : outcome.files) EXPECT_FALSE(f.unread) << f.name;
        ReadTree(out + "/dkc200", "", &trees[i]);
    }
    ASSERT_GT(trees[0].size(), 50u);
    ASSERT_EQ(trees[1].size(), trees[0].size());
    for (size_t i = 0; i < trees[0].size(); ++i) {
        EXPECT_EQ(trees[1][i].first, trees[0][i].first);
        EXPECT_TRUE(trees[1][i].second == trees[0][i].second) << trees[0][i].first;
    }
}
