// Conversion throughput on large containers: kelvotool as a user runs it
// (both passes) against a floor that decodes every payload and writes it to
// one file per SM unit with plain write(2) on one thread (the least a split
// has to do), and a baseline that only reads and decodes; pass 1 alone; pass 2
// alone on the SM files pass 1 wrote, against reading those files once.
//
// Each case streams its container to a scratch directory (ContainerWriter, never
// all in memory), then runs every measurement in a fresh child process (this
// program re-executed, or kelvotool), so that wall time and peak resident
// memory (ru_maxrss of the child) are those of that run alone. The container
// and the outputs are deleted after each case.
//
//   kelvo_bench [--kelvo_dir=DIR] [--kelvo_gib=1] [--kelvo_big_gib=4.25] [benchmark flags]
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <lz4.h>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "BenchChild.h"
#include "ContainerBuilder.h"
#include "bench_config.h"
#include "common/EyecatchScan.h"
#include "common/common.h"
#include "config/ExtractConfig.h"
#include "dump/InflateAhead.h"
#include "kelvo.h"

using namespace kelvotest;

namespace {

std::string g_dir;       // scratch directory for containers and output
double g_gib = 1.0;      // size of the ordinary containers
double g_bigGib = 4.25;  // size of the container that crosses 4 GiB

constexpr uint32_t kPayload = 600000;  // inflated bytes per record (the cap is 665600)
constexpr size_t kPool = 16;           // distinct payloads per case

// Bytes shaped like memory dumps: zero pages, counters, pointers, text and noise,
// so that zlib and lz4 see realistic ratios (about 3:1 and 2:1).
Bytes DumpLikePayload(uint32_t seed) {
    Bytes b(kPayload);
    uint32_t x = seed * 2654435761u + 7;
    auto next = [&x] { return x = x * 1103515245u + 12345u; };
    size_t i = 0;
    while (i < b.size()) {
        const size_t run = std::min<size_t>(b.size() - i, 256 + (next() >> 20) % 2048);
        switch ((next() >> 16) % 5) {
            case 0: std::memset(&b[i], 0, run); break;  // cleared memory
            case 1:                                     // little-endian counters
                for (size_t k = 0; k < run; ++k) b[i + k] = k % 4 == 0 ? static_cast<uint8_t>(k / 4) : 0;
                break;
            case 2:  // pointers into one region
                for (size_t k = 0; k < run; ++k) b[i + k] = k % 8 < 3 ? static_cast<uint8_t>(next() >> 24) : 0x7F;
                break;
            case 3:  // text
                for (size_t k = 0; k < run; ++k) b[i + k] = static_cast<uint8_t>("TRACE LOG ENTRY ok=1 "[k % 21]);
                break;
            default:  // noise
                for (size_t k = 0; k < run; ++k) b[i + k] = static_cast<uint8_t>(next() >> 24);
        }
        i += run;
    }
    return b;
}

Bytes ZlibCompress(const Bytes& in) {
    uLongf n = compressBound(static_cast<uLong>(in.size()));
    Bytes out(n);
    if (compress2(out.data(), &n, in.data(), static_cast<uLong>(in.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("compress2");
    out.resize(n);
    return out;
}

struct Case {
    Compression compression;
    uint32_t streams;
    double gib;
};

const char* Name(Compression c) {
    switch (c) {
        case Compression::Zlib: return "zlib";
        case Compression::Gzip: return "gzip";
        case Compression::Lz4: return "lz4";
        default: return "stored";
    }
}

// Writes the container; returns the number of inflated payload bytes in it.
uint64_t MakeContainer(const std::string& path, const Case& c) {
    std::vector<Bytes> stored(kPool);
    for (size_t i = 0; i < kPool; ++i) {
        const Bytes plain = DumpLikePayload(static_cast<uint32_t>(i + 1));
        stored[i] = c.compression == Compression::Zlib     ? ZlibCompress(plain)
                    : c.compression == Compression::Stored ? plain
                                                           : Compress(c.compression, plain);
    }
    const uint32_t flags = c.compression == Compression::Lz4 ? 0x8 : c.compression == Compression::Stored ? 0 : 0x4;
    const uint64_t target = static_cast<uint64_t>(c.gib * (1ull << 30));
    ContainerWriter w(path, 2, 5);
    uint64_t records = 0;
    uint64_t inflated = 0;
    std::vector<uint32_t> seq(c.streams, 0);
    // Sized by inflated bytes: what the user gets out, whatever the compression.
    const uint64_t total = (target + kPayload - 1) / kPayload;
    while (inflated < target) {
        const uint32_t stream = static_cast<uint32_t>(records % c.streams);
        // Each stream ends with its last record, so that the conversion is complete.
        const bool last = records + c.streams >= total;
        // Compressed once above: the records carry the pool's bytes as they are.
        kelvotest::Record r =
            DkcRecord(0x11, stream, 0, ++seq[stream], stored[records % kPool], Compression::Stored, last);
        r.overrideTransReserved = true;
        r.transReserved = flags;
        w.Add(r);
        ++records;
        inflated += kPayload;
    }
    // A system dump ends with the controller's final report; without it the
    // conversion names the container damaged (exit 3).
    w.Add(DkcRecord(0x7F, 0, 0, 1, Bytes()));
    return inflated;
}

// ---- child processes ------------------------------------------------------------------

// Reads every record and decodes its payload into one buffer (zlib and gzip
// by zlib's inflate, as the baseline always did), on one thread; writes
// nothing. With an output directory (the write floor) it also writes every
// decoded payload with plain write(2) to one file per SM unit (the record's
// first additional-information word): a minimal split.
int RunBaseline(const char* path, const char* outDir) {
    FILE* fp = std::fopen(path, "rb");
    if (fp == nullptr) return 1;
    std::map<uint32_t, int> files;
    uint32_t unit = 0;
    auto emit = [&](const char* data, size_t n) {
        if (outDir == nullptr) return true;
        int& fd = files[unit];
        if (fd == 0) {
            char name[32];
            std::snprintf(name, sizeof(name), "/sm%02x", unit & 0xFF);
            fd = open((std::string(outDir) + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        return fd > 0 && write(fd, data, n) == static_cast<ssize_t>(n);
    };
    std::vector<char> in(0x100000), out(0x100000);
    char header[192];
    if (std::fread(header, 1, 64, fp) != 64) return 1;
    uint64_t total = 0;
    while (std::fread(header, 1, sizeof(header), fp) == sizeof(header)) {
        const uint32_t reserved = com_GetLong(header + kOffTransReserved);
        const uint32_t length = com_GetLong(header + kOffDataSize) - 160;
        unit = com_GetLong(header + kOffAddInfo0);
        if (std::fread(in.data(), 1, length, fp) != length) return 1;
        if (reserved & 0x4) {
            z_stream s{};
            inflateInit2(&s, 47);
            s.next_in = reinterpret_cast<Bytef*>(in.data());
            s.avail_in = length;
            s.next_out = reinterpret_cast<Bytef*>(out.data());
            s.avail_out = 665600;
            if (inflate(&s, Z_NO_FLUSH) != Z_STREAM_END) return 1;
            total += s.total_out;
            inflateEnd(&s);
            if (!emit(out.data(), s.total_out)) return 1;
        } else if (reserved & 0x8) {
            const int n = LZ4_decompress_safe(in.data(), out.data(), static_cast<int>(length), 665600);
            if (n < 0) return 1;
            total += static_cast<uint64_t>(n);
            if (!emit(out.data(), static_cast<size_t>(n))) return 1;
        } else {
            total += length;
            if (!emit(in.data(), length)) return 1;
        }
    }
    std::fclose(fp);
    for (const auto& f : files) close(f.second);
    benchmark::DoNotOptimize(total);
    return 0;
}

int RunSplit(const char* path, const char* out, unsigned options, unsigned threads) {
    mkdir(out, 0755);
    CInflateAhead::SetThreadCount(threads);
    int rc = 0;
    if (ConvertSystemDump(path, const_cast<char*>(out), options, nullptr, nullptr, &rc) != 0) {
        std::fprintf(stderr, "split failed: return code %d\n", rc);
        return 1;
    }
    return 0;
}

uint64_t DirectoryBytes(const std::string& dir) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        char name[64];
        std::snprintf(name, sizeof(name), "/dkc200/dump/dkcsm%02x.dmp", i);
        struct stat st;
        if (stat((dir + name).c_str(), &st) == 0) total += static_cast<uint64_t>(st.st_size);
    }
    return total;
}

uint64_t FloorBytes(const std::string& dir) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "/sm%02x", i);
        struct stat st;
        if (stat((dir + name).c_str(), &st) == 0) total += static_cast<uint64_t>(st.st_size);
    }
    return total;
}

// The benchmark's containers are of family 2 model 5: extractor model 11.
constexpr int kContainerModel = 11;

void BM_Split(benchmark::State& state, Case c) {
    const std::string container = g_dir + "/container.dmp";
    const std::string out = g_dir + "/out";
    const std::string floorDir = g_dir + "/floor";
    struct statvfs vfs {};
    statvfs(g_dir.c_str(), &vfs);
    const double freeGiB = static_cast<double>(vfs.f_bavail) * vfs.f_frsize / (1ull << 30);
    if (freeGiB < c.gib * 5 + 2) {
        state.SkipWithError("not enough free space for the container and its output");
        return;
    }
    const uint64_t inflated = MakeContainer(container, c);
    sync();  // the container's own writeback must not land in the measured runs
    struct stat st;
    stat(container.c_str(), &st);

    for (auto _ : state) {
        // The baseline, the floor and kelvotool (both passes, default
        // threads) in turn, three rounds; the fastest of each counts, so that
        // all three see the same state of the machine.
        double base = 1e9, floor = 1e9, tool = 1e9, toolPeak = 0, basePeak = 0;
        for (int round = 0; round < 3; ++round) {
            const ChildResult b = RunChild({"kelvo_bench", "--kelvo_child=baseline", container});
            base = std::min(base, b.seconds);
            basePeak = std::max(basePeak, b.peakMiB);
            RemoveTree(floorDir);
            mkdir(floorDir.c_str(), 0755);
            const ChildResult f = RunChild({"kelvo_bench", "--kelvo_child=baseline", container, floorDir});
            floor = std::min(floor, f.seconds);
            if (FloorBytes(floorDir) != inflated) state.SkipWithError("the floor's output size differs");
            RemoveTree(floorDir);
            const ChildResult t =
                RunChild({"kelvotool", "-i", container, "-d", out, "-sm", "-nodisp"}, KelvotoolPath());
            tool = std::min(tool, t.seconds);
            toolPeak = std::max(toolPeak, t.peakMiB);
            if (DirectoryBytes(out) != inflated) state.SkipWithError("kelvotool's output size differs");
            RemoveTree(out);
        }
        // Pass 1 alone (default threads); then pass 2 alone on the SM files
        // it wrote, and reading every one of them once into one buffer, in
        // turn, three rounds, the fastest of each.
        const ChildResult p1 =
            RunChild({"kelvo_bench", "--kelvo_child=split", container, out, std::to_string(KELVO_OPT_SM), "0"});
        if (DirectoryBytes(out) != inflated) state.SkipWithError("pass 1's output size differs");
        const std::string emptyList = g_dir + "/no-outputs.txt";
        std::fclose(std::fopen(emptyList.c_str(), "w"));
        double pass2 = 1e9, read = 1e9, pass2Peak = 0;
        for (int round = 0; round < 3; ++round) {
            RemoveTree(out + "/dkc200/config");
            const ChildResult p =
                RunChild({"kelvo_bench", "--kelvo_child=config", out, std::to_string(kContainerModel)});
            pass2 = std::min(pass2, p.seconds);
            pass2Peak = std::max(pass2Peak, p.peakMiB);
            mkdir(floorDir.c_str(), 0755);
            const ChildResult r =
                RunChild({"kelvo_bench", "--kelvo_child=config_floor", out + "/dkc200/dump", emptyList, floorDir});
            read = std::min(read, r.seconds);
            RemoveTree(floorDir);
        }
        RemoveTree(out);
        std::remove(emptyList.c_str());
        state.SetIterationTime(tool);
        state.counters["container_GiB"] = static_cast<double>(st.st_size) / (1ull << 30);
        state.counters["output_GiB"] = static_cast<double>(inflated) / (1ull << 30);
        state.counters["base_s"] = base;
        state.counters["floor_s"] = floor;
        state.counters["tool_s"] = tool;
        state.counters["tool_floor_x"] = tool / floor;
        state.counters["p1_s"] = p1.seconds;
        state.counters["p1_floor_x"] = p1.seconds / floor;
        state.counters["p2_s"] = pass2;
        state.counters["smread_s"] = read;
        state.counters["p2_over_read_s"] = pass2 - read;
        state.counters["tool_peak_MiB"] = toolPeak;
        state.counters["p1_peak_MiB"] = p1.peakMiB;
        state.counters["p2_peak_MiB"] = pass2Peak;
        state.counters["base_peak_MiB"] = basePeak;
    }
    std::remove(container.c_str());
}

// Pages of memory as SM dumps hold them, for the scan benchmarks.
enum class Page { kZero, kTables, kText, kRandom, kMix };
constexpr const char* kPageNames[] = {"zero", "tables", "text", "random", "mix"};
const char* const kScanTexts[] = {"rcft", "rcrt", "rcf_", "RCF ", "iSCS", "ptyp", "vdvt", "sm_o", "ENVMON  "};

// 4 KiB pages of one kind (the mix: the four kinds in turn), with a table
// eyecatcher every 64 KiB in the tables and text pages.
Bytes Pages(Page kind, size_t size) {
    Bytes b(size);
    uint32_t x = 12345;
    auto next = [&x] { return x = x * 1103515245u + 12345u; };
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 rcftRCFiSptypvdsmoENVM";
    for (size_t page = 0; page * 4096 < size; ++page) {
        uint8_t* p = &b[page * 4096];
        const size_t n = std::min<size_t>(4096, size - page * 4096);
        const Page k = kind == Page::kMix ? static_cast<Page>(page % 4) : kind;
        switch (k) {
            case Page::kZero: std::memset(p, 0, n); break;
            case Page::kTables:  // 32-byte records: an id, counters, flags, a short name
                for (size_t i = 0; i < n; ++i) {
                    const size_t r = i / 32, f = i % 32;
                    p[i] = f < 4    ? static_cast<uint8_t>((page * 128 + r) >> (8 * f))
                           : f < 16 ? static_cast<uint8_t>(f % 4 == 0 ? next() >> 28 : 0)
                           : f < 24 ? static_cast<uint8_t>("vdev0001"[f - 16] + (f == 23 ? r % 10 : 0))
                                    : 0xFF;
                }
                break;
            case Page::kText:
                for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(letters[(next() >> 16) % letters.size()]);
                break;
            default:
                for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(next() >> 24);
        }
        if ((k == Page::kTables || k == Page::kText) && page % 16 == 0 && n >= 16) {
            const char* eye = kScanTexts[(page / 16) % 9];
            std::memcpy(p + 64, eye, std::strlen(eye));
        }
    }
    return b;
}

// The pass-2 scan of a 64 MiB SM image of one page kind for the nine scan
// texts (one pass, hits walked text by text as the dispatch does), on one or
// two threads; wall time. Scan/one_search: one search for a text that is not
// there (as the second-copy searches run over megabytes).
// What the split does with an SM dump as it writes it: its bytes fed through
// the index of every text the configuration pass searches for, in pieces of a
// record's size; then the hits of the nine scan texts taken from the index.
// kind kMix with index false: one eyecatcher search over the whole image that
// finds nothing (the search the index spares).
void BM_Scan(benchmark::State& state, Page kind, bool index) {
    const Bytes image = Pages(kind, 64u << 20);
    const char* buffer = reinterpret_cast<const char*>(image.data());
    const std::vector<const char*>& texts = CExtractConfig::SearchedTexts();
    uint64_t hits = 0;
    for (auto _ : state) {
        if (index) {
            CEyecatchIndex::Budget budget{CEyecatchIndex::kDefaultBudget};
            CEyecatchIndex scan(texts.data(), texts.size(), &budget);
            for (uint64_t at = 0; at < image.size(); at += 600000)
                scan.Feed(buffer + at, std::min<uint64_t>(600000, image.size() - at));
            for (const char* text : kScanTexts) {
                uint64_t at = 0;
                for (uint64_t start = 0; scan.Search(text, start, image.size(), &at) == CEyecatchIndex::Answer::kFound;
                     start = at + 4)
                    ++hits;
            }
        } else {
            uint64_t at = 0;
            hits += com_EyecatchSerachOnMemory(buffer, image.size(), 0, image.size(), "RCF EQHDV G0", &at) ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}

// Whole-payload decoders on the benchmark's zlib payloads (16 records of
// 600000 inflated bytes): zlib's inflate as the adapter calls it, libdeflate's
// whole-buffer decompression and ISA-L's stateless inflate.
enum class Decoder { Zlib, Libdeflate, Isal };

void BM_Inflate(benchmark::State& state, Decoder decoder) {
    std::vector<Bytes> payloads;
    for (size_t i = 0; i < kPool; ++i) payloads.push_back(ZlibCompress(DumpLikePayload(static_cast<uint32_t>(i + 1))));
    std::vector<uint8_t> out(0x100000);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    uint64_t total = 0;
    for (auto _ : state) {
        for (const Bytes& in : payloads) {
            size_t n = 0;
            if (decoder == Decoder::Zlib) {
                z_stream s{};
                inflateInit2(&s, 47);
                s.next_in = const_cast<Bytef*>(in.data());
                s.avail_in = static_cast<uInt>(in.size());
                s.next_out = out.data();
                s.avail_out = 665600;
                if (inflate(&s, Z_NO_FLUSH) == Z_STREAM_END) n = s.total_out;
                inflateEnd(&s);
            } else if (decoder == Decoder::Libdeflate) {
                size_t used = 0;
                if (libdeflate_zlib_decompress_ex(d, in.data(), in.size(), out.data(), 665600, &used, &n) !=
                    LIBDEFLATE_SUCCESS)
                    n = 0;
            } else {
                inflate_state st;
                isal_inflate_init(&st);
                st.next_in = const_cast<uint8_t*>(in.data());
                st.avail_in = static_cast<uint32_t>(in.size());
                st.next_out = out.data();
                st.avail_out = 665600;
                st.crc_flag = ISAL_ZLIB;
                if (isal_inflate_stateless(&st) == ISAL_DECOMP_OK) n = st.total_out;
            }
            if (n != kPayload) state.SkipWithError("decode failed");
            total += n;
        }
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(static_cast<int64_t>(total));
}

std::string Flag(int* argc, char** argv, const char* name, const std::string& fallback) {
    const std::string prefix = std::string("--") + name + "=";
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) != 0) continue;
        const std::string value = argv[i] + prefix.size();
        for (int k = i; k < *argc - 1; ++k) argv[k] = argv[k + 1];
        --*argc;
        return value;
    }
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string child = Flag(&argc, argv, "kelvo_child", "");
    if (child == "baseline" && argc >= 2) return RunBaseline(argv[1], argc >= 3 ? argv[2] : nullptr);
    if (child == "split" && argc >= 5)
        return RunSplit(argv[1], argv[2], static_cast<unsigned>(std::stoul(argv[3])),
                        static_cast<unsigned>(std::stoul(argv[4])));
    if (const int rc = RunConfigChild(child, argc, argv); rc >= 0) return rc;
    if (const int rc = RunReverseChild(child, argc, argv); rc >= 0) return rc;
    if (child == "make" && argc >= 5) {  // for profiling: make <path> zlib|gzip|lz4|stored <streams> <GiB>
        const std::string kind = argv[2];
        const Compression comp = kind == "zlib"   ? Compression::Zlib
                                 : kind == "gzip" ? Compression::Gzip
                                 : kind == "lz4"  ? Compression::Lz4
                                                  : Compression::Stored;
        MakeContainer(argv[1], Case{comp, static_cast<uint32_t>(std::atoi(argv[3])), std::atof(argv[4])});
        return 0;
    }

    g_gib = std::stod(Flag(&argc, argv, "kelvo_gib", "1"));
    g_bigGib = std::stod(Flag(&argc, argv, "kelvo_big_gib", "4.25"));
    std::string base = Flag(&argc, argv, "kelvo_dir", "/work");
    std::string tmpl = base + "/kelvo-bench-XXXXXX";
    if (mkdtemp(&tmpl[0]) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    g_dir = tmpl;

    for (Compression comp : {Compression::Zlib, Compression::Gzip, Compression::Lz4, Compression::Stored}) {
        for (uint32_t streams : {1u, 64u}) {
            const Case c{comp, streams, g_gib};
            const std::string name = std::string("Split/") + Name(comp) + "/streams:" + std::to_string(streams);
            benchmark::RegisterBenchmark(name.c_str(), BM_Split, c)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kSecond);
        }
    }
    benchmark::RegisterBenchmark("Split/stored/streams:1/past4GiB", BM_Split, Case{Compression::Stored, 1, g_bigGib})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);

    RegisterConfigBenchmarks(g_dir);
    RegisterCompareBenchmarks(g_dir);
    RegisterBatchBenchmarks(g_dir);
    RegisterReverseBenchmarks(g_dir);

    for (Page kind : {Page::kZero, Page::kTables, Page::kText, Page::kRandom, Page::kMix}) {
        const std::string name = std::string("Scan/") + kPageNames[static_cast<int>(kind)];
        benchmark::RegisterBenchmark(name.c_str(), BM_Scan, kind, true)->UseRealTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("Scan/one_search", BM_Scan, Page::kMix, false)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);

    benchmark::RegisterBenchmark("Inflate/zlib", BM_Inflate, Decoder::Zlib)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Inflate/libdeflate", BM_Inflate, Decoder::Libdeflate)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Inflate/isal", BM_Inflate, Decoder::Isal)->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveTree(g_dir);
    return 0;
}
