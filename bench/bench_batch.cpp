// kelvotool --batch of sixteen demo dumps (each 1.2 MB stored, 212 MiB of dump
// files and 950 configuration files of 166 MiB converted) with -j 1 and with
// -j 4, each a child process, the outputs removed between runs (untimed);
// three rounds, the fastest of each counts.
//
//   kelvo_bench --benchmark_filter='Batch/'
#include <algorithm>
#include <benchmark/benchmark.h>
#include <string>
#include <sys/stat.h>

#include "BenchChild.h"
#include "ContainerBuilder.h"
#include "DemoContainer.h"
#include "bench_config.h"

using namespace kelvotest;

namespace {

std::string g_batchDir;
constexpr int kDumps = 16;

void BM_Batch(benchmark::State& state) {
    const std::string root = g_batchDir;
    const std::string dumps = root + "/dumps", out = root + "/out";
    mkdir(root.c_str(), 0755);
    mkdir(dumps.c_str(), 0755);
    const ContainerBuilder demo = BuildDemoContainer(2, 5);
    for (int i = 0; i < kDumps; ++i) demo.WriteTo(dumps + "/ctl" + std::to_string(i) + ".dmp");
    sync();
    const std::string tool = KelvotoolPath();
    for (auto _ : state) {
        double one = 1e9, four = 1e9, onePeak = 0, fourPeak = 0;
        for (int round = 0; round < 3; ++round) {
            for (const int jobs : {1, 4}) {
                const ChildResult r =
                    RunChild({"kelvotool", "--batch", dumps, "-d", out, "-nodisp", "-j", std::to_string(jobs)}, tool);
                double& best = jobs == 1 ? one : four;
                best = std::min(best, r.seconds);
                double& peak = jobs == 1 ? onePeak : fourPeak;
                peak = std::max(peak, r.peakMiB);
                RemoveTree(out);
            }
        }
        state.SetIterationTime(four);
        state.counters["j1_s"] = one;
        state.counters["j4_s"] = four;
        state.counters["j4_j1_x"] = four / one;
        // ru_maxrss of the batch: the largest of itself and each conversion it waited for.
        state.counters["j1_peak_MiB"] = onePeak;
        state.counters["j4_peak_MiB"] = fourPeak;
    }
    RemoveTree(root);
}

}  // namespace

void RegisterBatchBenchmarks(const std::string& dir) {
    g_batchDir = dir + "/batch";
    benchmark::RegisterBenchmark("Batch/demo16", BM_Batch)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}
