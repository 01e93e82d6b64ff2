// Fuzzes pass 1 end to end: arbitrary bytes behind a valid or a random file
// header go through ConvertSystemDump into a scratch directory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

#include "ContainerBuilder.h"
#include "FuzzScratch.h"
#include "FuzzSeeds.h"
#include "kelvo.h"

using namespace kelvotest;
using namespace kelvofuzz;

namespace {

std::string g_root;  // scratch directory of this process

void RemoveRoot() {
    if (!g_root.empty()) RemoveTree(g_root);
}

// Every kind of record, every compression, out-of-order streams, result
// records, WCHK1 generations for the renaming, broken records.
void WriteSeeds(const std::string& dir) {
    const Compression kAll[] = {Compression::Stored, Compression::Zlib, Compression::Gzip, Compression::Lz4};
    {  // one record of every controller dump kind, each compression in turn
        ContainerBuilder b;
        const uint32_t kinds[] = {0x11, 0x13, 0x15, 0x17, 0x25, 0x27, 0x29, 0x31};
        for (size_t i = 0; i < sizeof(kinds) / sizeof(kinds[0]); ++i)
            b.Add(DkcRecord(kinds[i], static_cast<uint32_t>(i), 2, 1, Pattern(200, i), kAll[i % 4], true));
        b.Add(DkcRecord(0x91, 0, 0, 1, Pattern(256, 9)));
        b.Add(DkcRecord(0xAF, 0, 0, 1, Pattern(64, 10)));
        b.Add(DkcRecord(0x7F, 0, 0, 1, Bytes()));
        b.Add(DkcRecord(0x55, 0, 0, 1, Pattern(16, 11)));  // unknown kind
        for (size_t m : {0u, 3u, 8u, 9u}) WriteSeed(dir, "kinds-model" + std::to_string(m), ContainerSeed(b, m, 0));
        WriteSeed(dir, "kinds-trace", ContainerSeed(b, 3, 3));
        WriteSeed(dir, "kinds-restricted", ContainerSeed(b, 0, 1));
        WriteSeed(dir, "kinds-raw", RawSeed(b.Build(), 0));
    }
    for (Compression c : kAll) {  // an out-of-order stream with a repeat and a restart
        ContainerBuilder b;
        for (uint32_t seq : {1u, 2u, 4u, 3u, 2u, 6u, 5u, 1u, 2u})
            b.Add(DkcRecord(0x11, 1, 0, seq, Pattern(300, seq), c, false));
        b.Add(DkcRecord(0x11, 1, 0, 3, Pattern(100, 3), c, true));
        WriteSeed(dir, "order-" + std::to_string(static_cast<int>(c)), ContainerSeed(b, 0, 0));
    }
    {  // two streams interleaved, one held back to the end
        ContainerBuilder b;
        for (uint32_t seq = 1; seq <= 4; ++seq) {
            b.Add(DkcRecord(0x25, 0, 1, seq == 2 ? 9 : seq, Pattern(128, seq), Compression::Lz4));
            b.Add(DkcRecord(0x11, 0xE, 0, seq, Pattern(128, 50 + seq), Compression::Zlib, seq == 4));
        }
        WriteSeed(dir, "interleaved", ContainerSeed(b, 3, 0));
    }
    {  // GUM dump with its end marker and a GUM result
        ContainerBuilder b;
        b.Add(GumRecord(0x11, 1, 1, Pattern(200, 1), Compression::Zlib));
        b.Add(GumRecord(0x13, 1, 1, Pattern(200, 2), Compression::Lz4));
        b.Add(GumRecord(0x11, 2, 15, Pattern(50, 3)));
        b.Add(GumRecord(0x7F, 1, 0, Bytes(16, 0xA5)));
        WriteSeed(dir, "gum", ContainerSeed(b, 0, 0));
    }
    {  // WCHK1 generations: wrapped ff/00, 05/06, three of one dump, one above ff
        ContainerBuilder b;
        const uint32_t gens[][2] = {{0, 0xFF}, {0, 0x00}, {1, 0x05}, {1, 0x06}, {2, 1}, {2, 2}, {2, 3}, {3, 0x100}};
        for (const auto& g : gens)
            b.Add(DkcRecord(0x31, 0, (g[1] << 16) | g[0], 1, Pattern(64, g[1]), Compression::Stored, true));
        WriteSeed(dir, "wchk1-tern5", ContainerSeed(b, 8, 0));
        WriteSeed(dir, "wchk1-veskar", ContainerSeed(b, 9, 3));
        WriteSeed(dir, "wchk1-qb310", ContainerSeed(b, 0, 0));
    }
    {  // broken records: bad DataSize, payload past the buffers, cut-off payload and header
        ContainerBuilder b;
        b.Add(DkcRecord(0x11, 0, 0, 1, Pattern(100, 1), Compression::Zlib));
        Record corrupt = DkcRecord(0x11, 0, 0, 2, Pattern(100, 2), Compression::Lz4);
        corrupt.payload = Pattern(40, 7);
        corrupt.compression = Compression::Stored;
        corrupt.overrideTransReserved = true;
        corrupt.transReserved = 0x8;
        b.Add(corrupt);
        Record cut = DkcRecord(0x11, 0, 0, 3, Pattern(100, 3));
        cut.truncateAfterHeader = true;
        cut.keepPayloadBytes = 10;
        WriteSeed(dir, "cut-payload", ContainerSeed(ContainerBuilder(b).Add(cut), 0, 0));
        Record small = DkcRecord(0x11, 0, 0, 3, Bytes());
        small.overrideDataSize = true;
        small.dataSize = 159;
        WriteSeed(dir, "small-datasize", ContainerSeed(ContainerBuilder(b).Add(small), 0, 3));
        Bytes head = EncodeRecord(DkcRecord(0x11, 0, 0, 3, Bytes()));
        head.resize(100);
        WriteSeed(dir, "cut-header", ContainerSeed(ContainerBuilder(b).AddRaw(head), 0, 0));
    }
    WriteSeed(dir, "header-only", ContainerSeed(ContainerBuilder(), 0, 0));
    Bytes bad = ContainerBuilder(9, 9).Build();
    WriteSeed(dir, "raw-bad-family", RawSeed(bad, 0));
    bad[7] = 'X';
    WriteSeed(dir, "raw-bad-magic", RawSeed(bad, 0));
}

// Only dkc200 may appear in the output directory, whatever the records say.
void CheckOutputConfined(const std::string& out) {
    DIR* d = opendir(out.c_str());
    if (d == nullptr) return;
    while (struct dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || name == "dkc200") continue;
        std::fprintf(stderr, "unexpected output outside dkc200: %s\n", name.c_str());
        std::abort();
    }
    closedir(d);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MaybeWriteSeedsAndExit(WriteSeeds);
    g_root = MakeScratchDir("fuzz-container");
    std::atexit(RemoveRoot);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kControlBytes) return 0;
    const bool validHeader = (data[0] & 3) != 0;
    const unsigned int options = kOptionWords[(data[0] >> 2) & 3];
    const ModelRow& model = kModels[data[1] % kModelCount];

    Bytes file;
    if (validHeader) file = FileHeader(model.family, model.model);
    file.insert(file.end(), data + kControlBytes, data + size);
    const std::string input = g_root + "/in.dmp";
    const std::string out = g_root + "/out";
    const std::string log = g_root + "/kelvo.log";
    WriteFileBytes(input, file);
    mkdir(out.c_str(), 0755);

    int rc = -12345;
    const int result = ConvertSystemDump(input.c_str(), const_cast<char*>(out.c_str()), options, nullptr,
                                         const_cast<char*>(log.c_str()), &rc);
    // Success leaves the caller's code alone; a failure hands back a known code.
    if (result == 0 && rc != -12345) std::abort();
    if (result != 0 && (result != -1 || rc <= 0 || rc > 22)) std::abort();
    CheckOutputConfined(out);

    RemoveTree(out);
    std::remove(log.c_str());
    return 0;
}
