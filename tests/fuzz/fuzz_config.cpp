// Fuzzes the configuration pass: the SM dump files of one input go into a
// scratch dkc200/dump directory (in memory when the machine has a tmpfs) and
// the extractor of the input's model runs over them. Every offset and size
// the pass follows comes from these files.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "AssembledSources.h"
#include "ConfigDumpImage.h"
#include "FuzzScratch.h"
#include "FuzzSeeds.h"
#include "SmFuzzInput.h"
#include "SmImageBuilder.h"
#include "app/OptionManager.h"
#include "common/ModelTable.h"
#include "common/common.h"
#include "config/ConfigTable.h"
#include "config/ExtractConfig.h"
#include "config/OffsetImage.h"
#include "kelvo.h"

using namespace kelvofuzz;
using kelvotest::Bytes;

namespace {

constexpr size_t kDkcModelCount = sizeof(kDkcModels) / sizeof(kDkcModels[0]);
// Control bits 0-1: the option word (index 3: SM dumps without the
// configuration pass, which must then write nothing); bit 2: trace log on.
constexpr unsigned kConfigOptionWords[] = {KELVO_OPT_SM | KELVO_OPT_CONFIG,
                                           KELVO_OPT_SM | KELVO_OPT_CONFIG | KELVO_OPT_GUM,
                                           KELVO_OPT_SM | KELVO_OPT_CONFIG, KELVO_OPT_CONFIG};
constexpr uint8_t kTraceBit = 0x4;

struct Scratch {
    std::string root, dump, config, log;
    std::unique_ptr<COptionManager> options[4];
};
Scratch* g_scratch = nullptr;

void RemoveScratch() {
    if (g_scratch != nullptr) kelvotest::RemoveTree(g_scratch->root);
}

void Check(bool ok, const char* what, const std::string& detail = "") {
    if (ok) return;
    std::fprintf(stderr, "check failed: %s %s\n", what, detail.c_str());
    std::abort();
}

std::string SmName(unsigned sm) {
    char name[32];
    std::snprintf(name, sizeof(name), "dkcsm%02x.dmp", sm);
    return name;
}

void WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        Check(w > 0, "scratch write");
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// The file of one part: literal bytes with the holes in front of their
// positions; zero holes stay sparse.
void WritePart(const std::string& path, const SmPart& part) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Check(fd >= 0, "scratch open", path);
    uint64_t pos = 0;
    size_t copied = 0;
    std::vector<uint8_t> fill;
    for (const Hole& h : part.holes) {
        WriteAll(fd, part.bytes + copied, h.at - copied);
        pos += h.at - copied;
        copied = h.at;
        if (std::all_of(h.pattern, h.pattern + kHolePeriod, [](uint8_t b) { return b == 0; })) {
            Check(lseek(fd, static_cast<off_t>(pos + h.length), SEEK_SET) >= 0, "scratch seek");
        } else {
            fill.resize(kHolePeriod * 1024);
            for (size_t i = 0; i < fill.size(); ++i) fill[i] = h.pattern[i % kHolePeriod];
            for (uint64_t left = h.length; left > 0;) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(left, fill.size()));
                WriteAll(fd, fill.data(), n);
                left -= n;
            }
        }
        pos += h.length;
    }
    WriteAll(fd, part.bytes + copied, part.size - copied);
    pos += part.size - copied;
    Check(ftruncate(fd, static_cast<off_t>(pos)) == 0, "scratch truncate");
    close(fd);
}

// ---- seeds -----------------------------------------------------------------------------

// The table data of the builder's files is noise; past its first 4 KiB each
// table's data is zeroed, so that it becomes a hole and the seed stays small
// while every eyecatcher, size field and second copy stays where it was.
// dkcsm03.dmp keeps its bytes: its rcft_actmmt copy is a ractst source whose
// entries lie anywhere.
constexpr size_t kKeptTableData = 4096;

Bytes Thin(unsigned sm, Bytes file) {
    if (sm == 3) return file;
    bool first[256] = {};
    for (const ConfigTableInfo& row : kConfTable) first[static_cast<uint8_t>(row.eyecatcher[0])] = true;
    const char* buffer = reinterpret_cast<const char*>(file.data());
    std::vector<uint64_t> tables;
    for (uint64_t at = 0; at + kTableImageDataOffset <= file.size(); at += 4) {
        if (first[file[at]] && FindConfRow(kConfTable, buffer + at, file.size() - at) >= 0) tables.push_back(at);
    }
    // Zeroing changes no eyecatcher: every table is found before any change.
    for (size_t i = 0; i < tables.size(); ++i) {
        const uint64_t data = tables[i] + kTableImageDataOffset;
        uint64_t end = std::min<uint64_t>(data + com_GetLong(&file[tables[i] + 12]), file.size());
        if (i + 1 < tables.size()) end = std::min(end, tables[i + 1]);
        if (data + kKeptTableData < end)
            std::fill(file.begin() + static_cast<std::ptrdiff_t>(data + kKeptTableData),
                      file.begin() + static_cast<std::ptrdiff_t>(end), 0);
    }
    return file;
}

Bytes Encode(unsigned sm, const Bytes& file) {
    Bytes thin = Thin(sm, file);
    if (thin.size() > kMaxFileBytes) thin.resize(kMaxFileBytes);  // what an input can hold
    Bytes part = EncodeSmPart(sm, thin);
    const std::vector<SmPart> parsed = ParseSmParts(part.data(), part.size());
    if (parsed.size() != 1 || DecodeSmPart(parsed[0]) != thin)
        throw std::runtime_error("seed encoding does not decode");
    return part;
}

// Every rcft_allorgt word set: every table takes its second copy where it has one.
Bytes WithAllBitsSet(Bytes file) {
    static const char kEye[] = "rcft_allorgt";
    for (size_t at = 0; at + 24 + 1024 <= file.size(); at += 4) {
        if (std::memcmp(&file[at], kEye, 12) != 0) continue;
        std::fill(file.begin() + static_cast<std::ptrdiff_t>(at + 24),
                  file.begin() + static_cast<std::ptrdiff_t>(at + 24 + 1024), 0xFF);
        break;
    }
    return file;
}

void WriteSeeds(const std::string& dir) {
    for (size_t m = 0; m < kDkcModelCount; ++m) {
        const DkcModelInfo& model = kDkcModels[m];
        const std::string tag = "model" + std::to_string(model.dkcModel);
        const uint8_t index = static_cast<uint8_t>(m);
        // Every table the builder knows, in the files the model reads them from,
        // and the ractst and aouvolcnct sources (SM 00, 03, 04, 05).
        std::vector<Bytes> files;
        for (unsigned sm = 0; sm <= 5; ++sm) files.push_back(kelvotest::BuildDemoSmDump(model.dkcModel, sm));
        std::vector<Bytes> tables;
        for (unsigned sm = 0; sm <= 5; ++sm) tables.push_back(Encode(sm, files[sm]));
        WriteSeed(dir, tag + "-tables", SmInput(index, 0, tables));
        // The log, the pass switched off and every rcft_allorgt bit set, once per family.
        if (m == 0 || kDkcModels[m - 1].family != model.family) {
            WriteSeed(dir, tag + "-tables-trace", SmInput(index, kTraceBit, tables));
            WriteSeed(dir, tag + "-tables-off", SmInput(index, 3, tables));
            std::vector<Bytes> allBits = tables;
            allBits[0] = Encode(0, WithAllBitsSet(files[0]));
            WriteSeed(dir, tag + "-tables-allbits", SmInput(index, 0, allBits));
        }

        // The configuration dump images at full size (mostly holes), and each
        // cut down to its first 64 KiB with its size field kept.
        const unsigned fourthIn = model.family == DkcFamily::Veskar4C ? 1 : 9;
        if (!model.configDumpImages) continue;
        std::vector<Bytes> images;
        for (unsigned sm : {5u, fourthIn})
            images.push_back(Encode(sm, kelvotest::BuildDemoSmDumpWithImages(model.dkcModel, sm)));
        images.push_back(tables[0]);
        WriteSeed(dir, tag + "-images", SmInput(index, 0, images));
        for (unsigned n = 1; n <= 4; ++n) {
            Bytes image = kelvotest::DemoConfigDumpImage(model.dkcModel, n);
            if (image.size() > 65536) image.resize(65536);
            WriteSeed(dir, tag + "-image" + std::to_string(n) + "-cut",
                      SmInput(index, kTraceBit, {Encode(n == 4 ? fourthIn : 5, image)}));
        }
    }
    // A QB310 first image whose size field names the end of row 27 or 28 stops there.
    for (size_t row : {27u, 28u}) {
        for (size_t m = 0; m < 3; ++m) {
            Bytes image = kelvotest::DemoConfigDumpImage(kDkcModels[m].dkcModel, 1);
            const uint64_t stop = cnfdmp::kOffsetRows[cnfdmp::RowsOfImage(1).begin + row].offset[kDkcModels[m].layout];
            kelvotest::PutLE32(&image, 12, static_cast<uint32_t>(stop));
            image.resize(kTableImageDataOffset + stop);
            WriteSeed(dir, "qb310-image1-size-row" + std::to_string(row) + "-" + std::to_string(m),
                      SmInput(static_cast<uint8_t>(m), 0, {Encode(5, image)}));
        }
    }
}

void DropConsole(ConsoleLine, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MaybeWriteSeedsAndExit(WriteSeeds);
    g_scratch = new Scratch;
    g_scratch->root = MakeScratchDir("fuzz-config");
    g_scratch->dump = g_scratch->root + "/dkc200/dump";
    g_scratch->config = g_scratch->root + "/dkc200/config";
    g_scratch->log = g_scratch->root + "/trace.log";
    mkdir((g_scratch->root + "/dkc200").c_str(), 0755);
    mkdir(g_scratch->dump.c_str(), 0755);
    mkdir(g_scratch->config.c_str(), 0755);
    for (size_t i = 0; i < 4; ++i) {
        g_scratch->options[i] = COptionManager::Create();
        g_scratch->options[i]->SetAnalyzeOption("", g_scratch->root.c_str(), kConfigOptionWords[i], "", "");
    }
    com_SetOutputTraceFileName(g_scratch->log.c_str());
    com_SetConsoleSink(&DropConsole);
    std::atexit(RemoveScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const DkcModelInfo& model = kDkcModels[data[0] % kDkcModelCount];
    const unsigned optionIndex = data[1] & 3;
    const std::vector<SmPart> parts = ParseSmParts(data + 2, size - 2);
    std::vector<std::string> written;
    for (const SmPart& part : parts) {
        written.push_back(SmName(part.sm));
        WritePart(g_scratch->dump + "/" + written.back(), part);
    }
    const bool trace = (data[1] & kTraceBit) != 0;
    com_SetOutputTraceMode(trace);
    if (trace) com_ResetTraceFirstWrite();

    std::unique_ptr<CExtractConfig> extractor =
        CExtractConfig::Create(g_scratch->options[optionIndex].get(), model.dkcModel);
    Check(extractor != nullptr, "no extractor for a model of the model table");
    Check(extractor->Exec(), "Exec returned false");
    extractor.reset();

    // The pass reads the dump directory and writes only below config.
    Check(ListDirectory(g_scratch->dump).size() == written.size(), "dump directory changed");
    const std::vector<std::string> top = ListDirectory(g_scratch->root + "/dkc200");
    Check(top.size() == 2, "dkc200 holds more than dump and config");
    for (const std::string& name : ListDirectory(g_scratch->root))
        Check(name == "dkc200" || name == "trace.log", "unexpected file in the output directory:", name);
    const std::vector<std::string> outputs = ListDirectory(g_scratch->config);
    if (optionIndex == 3) Check(outputs.empty(), "files written without the configuration pass");
    for (const std::string& name : outputs) {
        const std::string path = g_scratch->config + "/" + name;
        struct stat st;
        Check(lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode), "not a plain file:", name);
        unlink(path.c_str());
    }
    for (const std::string& name : written) unlink((g_scratch->dump + "/" + name).c_str());
    return 0;
}
