// The scan of one SM dump file dispatches the same hits, in the same order, as
// nine separate searches would: text by text, hits in ascending offset, the
// next search starting behind what the dispatch consumed, and a text's scan
// ending at the first failed dispatch.
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "BufferLimit.h"
#include "ContainerBuilder.h"
#include "EyecatchReference.h"
#include "app/OptionManager.h"
#include "common/EyecatchScan.h"
#include "config/ExtractConfig.h"

using namespace kelvotest;

namespace {

const char* const kTexts[] = {"rcft", "rcrt", "rcf_", "RCF ", "iSCS", "ptyp", "vdvt", "sm_o", "ENVMON  "};

struct Outcome {
    bool ok;
    uint64_t consumed;
};

// What the recording dispatch answers for a hit: mostly 4 consumed and
// success; some hits fail, some consume more (also an amount that is not a
// multiple of 4, which moves the later probes off the 4-byte grid).
Outcome Decide(uint64_t offset, uint32_t salt) {
    const uint32_t h = static_cast<uint32_t>(offset * 2654435761u) ^ salt;
    if (h % 13 == 0) return {false, 4};
    if (h % 7 == 0) return {true, 8};
    if (h % 11 == 0) return {true, 6};
    return {true, 4};
}

class RecordingExtractor : public CExtractConfig {
public:
    RecordingExtractor(COptionManager* options, uint64_t size, uint32_t salt)
        : CExtractConfig(options, 1), m_size(size), m_salt(salt) {}
    bool TableExtract(const CByteSource& file, uint64_t offset, uint64_t* consumed) override {
        EXPECT_EQ(file.Size(), m_size);
        calls.push_back(offset);
        const Outcome o = Decide(offset, m_salt);
        *consumed = o.consumed;
        return o.ok;
    }
    std::vector<uint64_t> calls;

private:
    uint64_t m_size;
    uint32_t m_salt;
};

std::vector<uint64_t> PlainDispatch(const Bytes& image, uint32_t salt) {
    std::vector<uint64_t> calls;
    for (const char* text : kTexts) {
        uint64_t start = 0;
        uint64_t hit = 0;
        while (PlainEyecatchSearch(image.data(), image.size(), start, image.size(), text, &hit)) {
            calls.push_back(hit);
            const Outcome o = Decide(hit, salt);
            if (!o.ok) break;
            start = hit + o.consumed;
        }
    }
    return calls;
}

TEST(ConfigScanDispatch, SameHitsInTheSameOrderAsOneSearchPerText) {
    std::unique_ptr<COptionManager> options = COptionManager::Create();
    TempDir dir("scan");
    std::mt19937 rng(99);
    const std::string seeds[] = {"rcft_fxdkct ", "rcrt_fxpdvt ", "rcf_actmtt", "RCF FXHDV G0", "iSCSI_I_TGT",
                                 "ptypbkvldr  ", "vdvtoldvt   ", "sm_ownp",    "ENVMON  ",     "ENVMENVMON  ",
                                 "ENVMON !",     "rcfxrcft",     "RCF",        "ENVMO"};
    for (int iter = 0; iter < 40; ++iter) {
        SCOPED_TRACE(iter);
        Bytes image(std::uniform_int_distribution<size_t>(0, 20000)(rng));
        for (uint8_t& b : image) b = static_cast<uint8_t>("rcfENVMO _\0"[rng() % 11]);
        for (size_t i = 0; i < image.size() / 40; ++i) {
            const std::string& s = seeds[rng() % std::size(seeds)];
            size_t at = rng() % image.size();
            if (rng() % 4 != 0) at &= ~size_t{3};
            if (rng() % 8 == 0) at = image.size() - std::min(image.size(), s.size() - rng() % 3);
            for (size_t j = 0; j < s.size() && at + j < image.size(); ++j) image[at + j] = static_cast<uint8_t>(s[j]);
        }
        const std::string path = dir / "dkcsm00.dmp";
        WriteFileBytes(path, image);
        const uint32_t salt = static_cast<uint32_t>(rng());
        RecordingExtractor extractor(options.get(), image.size(), salt);
        EXPECT_EQ(extractor.FileExtract(path.c_str()), !image.empty());
        EXPECT_EQ(extractor.calls, PlainDispatch(image, salt));
    }
}

TEST(ConfigScanDispatch, SearchesThroughSmallBuffersGiveTheSameHits) {
    // Texts around the bounds of the buffer the searches that the index
    // leaves to the file read through (hits that consume 6 bytes leave the
    // 4-byte grid), and in the last bytes.
    std::unique_ptr<COptionManager> options = COptionManager::Create();
    TempDir dir("scan");
    std::mt19937 rng(2025);
    Bytes image(64 * 1024 + 1000);
    for (uint8_t& b : image) b = static_cast<uint8_t>("rcfENVMO _\0"[rng() % 11]);
    const std::string seeds[] = {"rcft_fxdkct ", "iSCSI_I_TGT", "ENVMON  ", "ENVMENVMON  ", "sm_ownp", "RCF FXHDV G0"};
    for (size_t i = 0; i < 400; ++i) {
        const std::string& s = seeds[rng() % std::size(seeds)];
        size_t at = i < 300 ? (1 + rng() % 15) * 4096 - 20 + rng() % 40 : image.size() - 1 - rng() % 600;
        if (rng() % 4 != 0) at &= ~size_t{3};
        for (size_t j = 0; j < s.size() && at + j < image.size(); ++j) image[at + j] = static_cast<uint8_t>(s[j]);
    }
    const std::string path = dir / "dkcsm00.dmp";
    WriteFileBytes(path, image);
    for (uint32_t salt : {7u, 8u, 9u}) {
        SCOPED_TRACE(salt);
        BufferLimit lowered(4096);
        RecordingExtractor extractor(options.get(), image.size(), salt);
        EXPECT_TRUE(extractor.FileExtract(path.c_str()));
        EXPECT_EQ(extractor.calls, PlainDispatch(image, salt));
    }
}

}  // namespace
