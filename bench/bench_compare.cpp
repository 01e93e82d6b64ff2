// kelvotool --compare of two demo dumps (the full demo with its configuration
// dump images, and the same controller after a change: records of
// rcft_hsemut, a block of rcft_fxhdvt from its second copy, rcft_lmcpt
// missing) against the two conversions a user would otherwise run. Each run
// is a child process; three rounds of, in turn:
//
// - conv: kelvotool -i before -d <out>/a -nodisp, then the same for after
//   into <out>/b (the two times added; the outputs removed afterwards, untimed);
// - compare: kelvotool --compare before after, into a temporary directory
//   (in the benchmark's directory) that it removes itself;
// - kept: kelvotool --compare before after -d <out>, which keeps both trees.
//
// The fastest of each counts.
//
// Compare/largesm: the same two dumps with 512 MiB of zeros in front of
// dkcsm00.dmp's tables (kelvo_make_demo's bigsm=512), so that the dump files
// are large and the comparison's reading of them shows; the same rounds.
//
//   kelvo_bench --benchmark_filter='Compare/'
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "BenchChild.h"
#include "ContainerBuilder.h"
#include "DemoContainer.h"
#include "bench_config.h"

using namespace kelvotest;

namespace {

std::string g_compareDir;

// The rounds of both cases: leadMiB of zeros in front of dkcsm00.dmp's tables
// (0: the plain demo).
void CompareRounds(benchmark::State& state, const std::string& root, uint32_t leadMiB) {
    mkdir(root.c_str(), 0755);
    const std::string before = root + "/before.dmp", after = root + "/after.dmp", out = root + "/out";
    DemoChanges same;
    same.sm0LeadMiB = leadMiB;
    BuildDemoContainer(2, 5, true, same).WriteTo(before);
    DemoChanges changes;
    changes.Parse("records,secondcopy,missing");
    changes.sm0LeadMiB = leadMiB;
    BuildDemoContainer(2, 5, true, changes).WriteTo(after);
    sync();
    // The temporary conversions go below the benchmark's directory, as the outputs of conv do.
    setenv("TMPDIR", root.c_str(), 1);
    const std::string tool = KelvotoolPath();
    // The report is not what is measured: the shell that runs kelvotool sends it away (exec keeps the process).
    auto Compare = [&tool](const std::vector<std::string>& extra) {
        std::string command = "exec '" + tool + "' --compare";
        for (const std::string& a : extra) command += " '" + a + "'";
        return RunChild({"sh", "-c", command + " >/dev/null"}, "/bin/sh", 1);
    };
    for (auto _ : state) {
        double conv = 1e9, compare = 1e9, kept = 1e9, convPeak = 0, comparePeak = 0;
        for (int round = 0; round < 3; ++round) {
            const ChildResult a = RunChild({"kelvotool", "-i", before, "-d", out + "/a", "-nodisp"}, tool);
            const ChildResult b = RunChild({"kelvotool", "-i", after, "-d", out + "/b", "-nodisp"}, tool);
            conv = std::min(conv, a.seconds + b.seconds);
            convPeak = std::max({convPeak, a.peakMiB, b.peakMiB});
            RemoveTree(out);
            const ChildResult c = Compare({before, after});
            compare = std::min(compare, c.seconds);
            comparePeak = std::max(comparePeak, c.peakMiB);
            // Keeping both trees, as the two conversions keep theirs: the same
            // work plus the comparison, without the removal of a temporary tree.
            const ChildResult k = Compare({before, after, "-d", out});
            kept = std::min(kept, k.seconds);
            RemoveTree(out);
        }
        state.SetIterationTime(compare);
        state.counters["conv_s"] = conv;
        state.counters["compare_s"] = compare;
        state.counters["compare_conv_x"] = compare / conv;
        state.counters["kept_s"] = kept;
        state.counters["kept_conv_x"] = kept / conv;
        state.counters["conv_peak_MiB"] = convPeak;
        // ru_maxrss of the comparing process, both its conversions included.
        state.counters["compare_peak_MiB"] = comparePeak;
    }
    unsetenv("TMPDIR");
    RemoveTree(root);
}

void BM_Compare(benchmark::State& state) { CompareRounds(state, g_compareDir, 0); }

// MiB of zeros in front of the tables of dkcsm00.dmp in Compare/largesm.
constexpr uint32_t kLargeSmMiB = 512;

void BM_CompareLargeSm(benchmark::State& state) { CompareRounds(state, g_compareDir + "-largesm", kLargeSmMiB); }

}  // namespace

void RegisterCompareBenchmarks(const std::string& dir) {
    g_compareDir = dir + "/compare";
    benchmark::RegisterBenchmark("Compare/demo", BM_Compare)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("Compare/largesm", BM_CompareLargeSm)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
}
