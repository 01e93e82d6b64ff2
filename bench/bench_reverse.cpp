// A stream sent backwards: one SM dump of 2000 records of 600 000 bytes
// (1.2 GB) whose last record comes first and whose first record comes last,
// converted by kelvotool against the floor of the Split cases (decode every
// payload and write it once, one plain write(2) each, in the order they come).
// The checks: the dump file is whole (every record once, in sequence order)
// and the tool's peak resident memory stays under 64 MiB, so that no stream
// is held in memory to be put in order.
//
//   kelvo_bench --kelvo_dir=build --benchmark_filter='Reverse/' --benchmark_counters_tabular=true
//   kelvo_bench --kelvo_child=make_reverse <path> stored|lz4     (the container alone, for profiling)
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "BenchChild.h"
#include "ContainerBuilder.h"
#include "bench_config.h"

using namespace kelvotest;

namespace {

std::string g_reverseDir;

constexpr uint32_t kRecords = 2000;
constexpr uint32_t kRecordBytes = 600000;
constexpr size_t kPool = 16;
constexpr double kPeakLimitMiB = 64;

// The payload of record seq: one of a few text-like blocks with the
// sequence number at both ends, so that a record out of its place shows.
void Stamp(Bytes* b, uint32_t seq) {
    for (size_t i = 0; i < 4; ++i) {
        (*b)[i] = static_cast<uint8_t>(seq >> (8 * i));
        (*b)[kRecordBytes - 4 + i] = static_cast<uint8_t>(seq >> (8 * i));
    }
}

std::vector<Bytes> Pool() {
    std::vector<Bytes> pool;
    for (size_t i = 0; i < kPool; ++i) pool.push_back(Pattern(kRecordBytes, static_cast<uint32_t>(i + 1)));
    return pool;
}

void MakeReversed(const std::string& path, Compression c) {
    const std::vector<Bytes> pool = Pool();
    ContainerWriter w(path, 2, 5);
    for (uint32_t seq = kRecords; seq >= 1; --seq) {
        Bytes payload = pool[seq % kPool];
        Stamp(&payload, seq);
        w.Add(DkcRecord(0x11, 0, 0, seq, payload, c, seq == kRecords));
    }
    w.Add(DkcRecord(0x7F, 0, 0, 1, Bytes()));  // the final report, clean (no payload for the floor to write)
}

// The number of records of the dump file that stand whole in their place, in
// sequence order from the first.
uint32_t WholeRecords(const std::string& file) {
    FILE* fp = std::fopen(file.c_str(), "rb");
    if (fp == nullptr) return 0;
    const std::vector<Bytes> pool = Pool();
    Bytes got(kRecordBytes);
    uint32_t whole = 0;
    for (uint32_t seq = 1; seq <= kRecords; ++seq) {
        if (std::fread(got.data(), 1, got.size(), fp) != got.size()) break;
        Bytes want = pool[seq % kPool];
        Stamp(&want, seq);
        if (got != want) break;
        ++whole;
    }
    std::fclose(fp);
    return whole;
}

double FileBytes(const std::string& file) {
    struct stat st {};
    return stat(file.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0;
}

void BM_Reverse(benchmark::State& state, Compression c) {
    const std::string root = g_reverseDir;
    mkdir(root.c_str(), 0755);
    const std::string container = root + "/reverse.dmp", out = root + "/out", floorDir = root + "/floor";
    const double outputBytes = static_cast<double>(kRecords) * kRecordBytes;
    struct statvfs vfs {};
    statvfs(root.c_str(), &vfs);
    if (static_cast<double>(vfs.f_bavail) * vfs.f_frsize < outputBytes * 4) {
        state.SkipWithError("not enough free space for the container, its output and the floor's");
        return;
    }
    MakeReversed(container, c);
    sync();  // the container's own writeback must not land in the measured runs
    const std::string tool = KelvotoolPath();
    const std::string dumpFile = out + "/dkc200/dump/dkcsm00.dmp";
    for (auto _ : state) {
        // The floor and kelvotool in turn, three rounds, the fastest of each.
        double floor = 1e9, seconds = 1e9, peak = 0;
        uint32_t whole = kRecords;
        double fileBytes = outputBytes;
        int status = 0;
        for (int round = 0; round < 3; ++round) {
            mkdir(floorDir.c_str(), 0755);
            const ChildResult f = RunChild({"kelvo_bench", "--kelvo_child=baseline", container, floorDir});
            floor = std::min(floor, f.seconds);
            if (FileBytes(floorDir + "/sm00") != outputBytes) state.SkipWithError("the floor's output size differs");
            RemoveTree(floorDir);
            // Whatever its exit status: a file that is not whole is the finding.
            const ChildResult t = RunChild({"kelvotool", "-i", container, "-d", out, "-sm", "-nodisp"}, tool, -1);
            seconds = std::min(seconds, t.seconds);
            peak = std::max(peak, t.peakMiB);
            status = std::max(status, t.status);
            whole = std::min(whole, WholeRecords(dumpFile));
            if (FileBytes(dumpFile) != outputBytes) fileBytes = FileBytes(dumpFile);
            RemoveTree(out);
        }
        struct rusage self {};
        getrusage(RUSAGE_SELF, &self);
        state.SetIterationTime(seconds);
        state.counters["output_GiB"] = outputBytes / (1ull << 30);
        state.counters["floor_s"] = floor;
        state.counters["tool_s"] = seconds;
        state.counters["tool_floor_x"] = seconds / floor;
        // ru_maxrss of the child, which counts this program's pages at the fork (bench_MiB).
        state.counters["tool_peak_MiB"] = peak;
        state.counters["bench_MiB"] = static_cast<double>(self.ru_maxrss) / 1024.0;
        state.counters["whole_records"] = whole;
        state.counters["file_MiB"] = fileBytes / (1 << 20);
        state.counters["tool_exit"] = status;
        std::string verdict =
            whole == kRecords && fileBytes == outputBytes
                ? "whole"
                : "NOT WHOLE: " + std::to_string(whole) + " of " + std::to_string(kRecords) + " records in place";
        verdict += peak < kPeakLimitMiB ? ", peak under 64 MiB" : ", PEAK OVER 64 MiB";
        state.SetLabel(verdict);
    }
    RemoveTree(root);
}

}  // namespace

int RunReverseChild(const std::string& child, int argc, char** argv) {
    if (child != "make_reverse" || argc < 3) return -1;
    MakeReversed(argv[1], std::string(argv[2]) == "lz4" ? Compression::Lz4 : Compression::Stored);
    return 0;
}

void RegisterReverseBenchmarks(const std::string& dir) {
    g_reverseDir = dir + "/reverse";
    for (Compression c : {Compression::Stored, Compression::Lz4}) {
        const std::string name = std::string("Reverse/") + (c == Compression::Stored ? "stored" : "lz4") +
                                 "/records:" + std::to_string(kRecords);
        benchmark::RegisterBenchmark(name.c_str(), BM_Reverse, c)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
}
