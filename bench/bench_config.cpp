// Pass 2 (configuration extraction) on full-size SM dumps of each family: the
// demo dump's files with every table and the four configuration dump images
// (tens of megabytes each), against a floor that reads every SM file once and
// writes the same output bytes (the same file names and sizes) with plain
// read(2) and write(2). Each measured run is a child process (peak memory is
// its VmHWM); pass 2 and the floor alternate, three times each, and the
// fastest of each counts. A third child runs pass 2 with an observer that
// asks where every file came from and writes the manifest lines kelvotool
// --manifest writes (p2_manifest_s): without one the pass notes nothing. In
// the parent, the nine-text scan of every file is timed against a read(2) of
// the file.
//
//   kelvo_bench --benchmark_filter='Config/'
#include "bench_config.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BenchChild.h"
#include "ConfigDumpImage.h"
#include "ContainerBuilder.h"
#include "app/OptionManager.h"
#include "common/ConversionReport.h"
#include "common/ConversionState.h"
#include "common/EyecatchScan.h"
#include "config/ExtractConfig.h"
#include "kelvo.h"
#include "tool/ConfigManifest.h"

using namespace kelvotest;

namespace {

struct Family {
    const char* name;
    int model;
};
constexpr Family kFamilies[] = {{"QB310", 1}, {"QB320", 11}, {"TERN5", 21}, {"Veskar4C", 31}};
constexpr unsigned kSmNumbers[] = {0, 1, 2, 3, 4, 5, 9};
const char* const kScanTexts[] = {"rcft", "rcrt", "rcf_", "RCF ", "iSCS", "ptyp", "vdvt", "sm_o", "ENVMON  "};

std::string g_configDir;

struct NamedSize {
    std::string name;
    uint64_t size;
};

std::vector<NamedSize> PlainFiles(const std::string& dir) {
    std::vector<NamedSize> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (const struct dirent* e = readdir(d)) {
            struct stat st;
            if (stat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                files.push_back({e->d_name, static_cast<uint64_t>(st.st_size)});
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end(), [](const NamedSize& a, const NamedSize& b) { return a.name < b.name; });
    return files;
}

void RemoveFiles(const std::string& dir) {
    for (const NamedSize& f : PlainFiles(dir)) std::remove((dir + "/" + f.name).c_str());
}

// Whole file into `buffer` (grown, never cleared) with read(2); its size.
uint64_t ReadWhole(const std::string& path, std::unique_ptr<char[]>* buffer, uint64_t* capacity) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st;
    fstat(fd, &st);
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size > *capacity) {
        buffer->reset(new char[size]);
        *capacity = size;
    }
    uint64_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, buffer->get() + got, size - got);
        if (n <= 0) break;
        got += static_cast<uint64_t>(n);
    }
    close(fd);
    return got;
}

// ---- child processes ------------------------------------------------------------------

// The child's own peak: VmHWM of its address space. ru_maxrss from wait4 would
// also hold the benchmark's own pages at the fork, which exec keeps as a high-water mark.
void ReportPeak() {
    const char* to = std::getenv("KELVO_BENCH_PEAK_FILE");
    std::ifstream status("/proc/self/status");
    std::string line;
    while (to != nullptr && std::getline(status, line)) {
        if (line.compare(0, 6, "VmHWM:") == 0) std::ofstream(to) << std::stod(line.substr(6)) / 1024.0 << '\n';
    }
}

// Runs a child and takes its peak from ReportPeak.
ChildResult RunMeasured(const std::vector<std::string>& args, const std::string& peakFile) {
    setenv("KELVO_BENCH_PEAK_FILE", peakFile.c_str(), 1);
    ChildResult r = RunChild(args);
    unsetenv("KELVO_BENCH_PEAK_FILE");
    std::ifstream in(peakFile);
    if (!(in >> r.peakMiB)) r.peakMiB = -1;
    return r;
}

// Writes the manifest line of every configuration file, as kelvotool --manifest does.
class CManifestSink : public CConversionObserver {
public:
    explicit CManifestSink(const std::string& path) : m_file(std::fopen(path.c_str(), "we")) {}
    ~CManifestSink() override {
        if (m_file != nullptr) std::fclose(m_file);
    }
    void OnInputRead(const char*, uint64_t) override {}
    void OnOutputWrite(const char*, uint64_t) override {}
    bool WantsConfigSources() const override { return m_file != nullptr; }
    void OnConfigSource(const ConfigFileSource& source) override {
        const std::string line = ManifestLine(source) + "\n";
        std::fwrite(line.data(), 1, line.size(), m_file);
    }

private:
    FILE* m_file;
};

// manifest: the file the manifest lines go to; empty: no observer.
int RunPass2(const char* out, int model, const std::string& manifest) {
    std::unique_ptr<COptionManager> options = COptionManager::Create();
    options->SetAnalyzeOption("", out, KELVO_OPT_SM | KELVO_OPT_CONFIG, "", "");
    std::unique_ptr<CManifestSink> sink;
    if (!manifest.empty()) sink.reset(new CManifestSink(manifest));
    {
        ConversionSettings watched;
        watched.observer = sink.get();
        CConversionState state(watched);
        CConversionScope bound(&state);
        std::unique_ptr<CExtractConfig> extractor = CExtractConfig::Create(options.get(), model);
        if (!extractor) return 1;
        extractor->Exec();
    }
    sink.reset();
    ReportPeak();
    return 0;
}

// Reads every SM file of dumpDir once, then writes each file the list names
// (name and size per line) into outDir from those bytes.
int RunFloor(const std::string& dumpDir, const std::string& list, const std::string& outDir) {
    std::unique_ptr<char[]> buffer;
    uint64_t capacity = 0;
    uint64_t filled = 0;
    for (const NamedSize& f : PlainFiles(dumpDir))
        filled = std::max(filled, ReadWhole(dumpDir + "/" + f.name, &buffer, &capacity));
    if (filled == 0) return 1;
    std::ifstream in(list);
    std::string name;
    uint64_t size = 0;
    while (in >> name >> size) {
        const int fd = open((outDir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return 1;
        for (uint64_t done = 0; done < size;) {
            const size_t n = static_cast<size_t>(std::min(size - done, filled));
            if (write(fd, buffer.get(), n) != static_cast<ssize_t>(n)) return 1;
            done += n;
        }
        close(fd);
    }
    ReportPeak();
    return 0;
}

double LoadAverage() {
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0;
        std::fclose(f);
    }
    return load;
}

void BM_Config(benchmark::State& state, Family family) {
    const std::string root = g_configDir + "/" + family.name;
    const std::string dump = root + "/dkc200/dump";
    const std::string config = root + "/dkc200/config";
    const std::string floorDir = root + "/floor";
    const std::string list = root + "/outputs.txt";
    for (const std::string& d : {g_configDir, root, root + "/dkc200", dump, config, floorDir}) mkdir(d.c_str(), 0755);
    uint64_t smBytes = 0, largestSm = 0;
    for (unsigned sm : kSmNumbers) {
        const Bytes b = BuildDemoSmDumpWithImages(family.model, sm);
        char name[32];
        std::snprintf(name, sizeof(name), "/dkcsm%02x.dmp", sm);
        WriteFileBytes(dump + name, b);
        smBytes += b.size();
        largestSm = std::max<uint64_t>(largestSm, b.size());
    }
    sync();

    // The scan of the nine texts against reading the file, file by file, in memory.
    double readSeconds = 0, scanSeconds = 0;
    {
        std::unique_ptr<char[]> buffer;
        uint64_t capacity = 0;
        for (const NamedSize& f : PlainFiles(dump)) {
            double t = Now();
            const uint64_t n = ReadWhole(dump + "/" + f.name, &buffer, &capacity);
            readSeconds += Now() - t;
            t = Now();
            // The index the split makes of the file, fed in pieces of a record's size.
            const std::vector<const char*>& texts = CExtractConfig::SearchedTexts();
            CEyecatchIndex::Budget budget{CEyecatchIndex::kDefaultBudget};
            CEyecatchIndex scan(texts.data(), texts.size(), &budget);
            for (uint64_t at = 0; at < n; at += 600000)
                scan.Feed(buffer.get() + at, std::min<uint64_t>(600000, n - at));
            uint64_t hits = 0;
            for (const char* text : kScanTexts) {
                uint64_t at = 0;
                for (uint64_t start = 0; scan.Search(text, start, n, &at) == CEyecatchIndex::Answer::kFound;
                     start = at + 4)
                    ++hits;
            }
            benchmark::DoNotOptimize(hits);
            scanSeconds += Now() - t;
        }
    }

    for (auto _ : state) {
        const double loadBefore = LoadAverage();
        double pass2 = 1e9, floor = 1e9, peak = 0, floorPeak = 0, withManifest = 1e9, manifestPeak = 0;
        uint64_t manifestBytes = 0;
        uint64_t outBytes = 0, largestOut = 0;
        size_t outFiles = 0;
        for (int rep = 0; rep < 3; ++rep) {
            RemoveFiles(config);
            const ChildResult p = RunMeasured(
                {"kelvo_bench", "--kelvo_child=config", root, std::to_string(family.model)}, root + "/peak");
            pass2 = std::min(pass2, p.seconds);
            peak = std::max(peak, p.peakMiB);
            const std::vector<NamedSize> outputs = PlainFiles(config);
            {
                std::ofstream o(list);
                outBytes = largestOut = 0;
                for (const NamedSize& f : outputs) {
                    o << f.name << ' ' << f.size << '\n';
                    outBytes += f.size;
                    largestOut = std::max(largestOut, f.size);
                }
            }
            outFiles = outputs.size();
            RemoveFiles(floorDir);
            const ChildResult f =
                RunMeasured({"kelvo_bench", "--kelvo_child=config_floor", dump, list, floorDir}, root + "/peak");
            floor = std::min(floor, f.seconds);
            floorPeak = std::max(floorPeak, f.peakMiB);
            RemoveFiles(config);
            const std::string manifest = root + "/manifest.jsonl";
            const ChildResult m = RunMeasured(
                {"kelvo_bench", "--kelvo_child=config_manifest", root, std::to_string(family.model), manifest},
                root + "/peak");
            withManifest = std::min(withManifest, m.seconds);
            manifestPeak = std::max(manifestPeak, m.peakMiB);
            struct stat st;
            manifestBytes = stat(manifest.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
            std::remove(manifest.c_str());
        }
        state.SetIterationTime(pass2);
        state.counters["sm_MiB"] = static_cast<double>(smBytes) / (1 << 20);
        state.counters["out_MiB"] = static_cast<double>(outBytes) / (1 << 20);
        state.counters["out_files"] = static_cast<double>(outFiles);
        state.counters["p2_s"] = pass2;
        state.counters["floor_s"] = floor;
        state.counters["p2_floor_x"] = pass2 / floor;
        state.counters["p2_manifest_s"] = withManifest;
        state.counters["manifest_x"] = withManifest / pass2;
        state.counters["manifest_MiB"] = static_cast<double>(manifestBytes) / (1 << 20);
        state.counters["manifest_peak_MiB"] = manifestPeak;
        state.counters["p2_peak_MiB"] = peak;
        state.counters["floor_peak_MiB"] = floorPeak;
        // The bound: the largest SM file plus the largest output, and a small constant on top.
        state.counters["bound_MiB"] = static_cast<double>(largestSm + largestOut) / (1 << 20);
        state.counters["read_s"] = readSeconds;
        state.counters["scan_s"] = scanSeconds;
        state.counters["scan_read_x"] = scanSeconds / readSeconds;
        state.counters["load"] = (loadBefore + LoadAverage()) / 2;
    }
    RemoveTree(root);
}

}  // namespace

int RunConfigChild(const std::string& child, int argc, char** argv) {
    if (child == "config" && argc >= 3) return RunPass2(argv[1], std::atoi(argv[2]), "");
    if (child == "config_manifest" && argc >= 4) return RunPass2(argv[1], std::atoi(argv[2]), argv[3]);
    if (child == "config_floor" && argc >= 4) return RunFloor(argv[1], argv[2], argv[3]);
    return -1;
}

void RegisterConfigBenchmarks(const std::string& dir) {
    g_configDir = dir + "/config";
    for (const Family& f : kFamilies)
        benchmark::RegisterBenchmark((std::string("Config/") + f.name).c_str(), BM_Config, f)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
}
