// The vectorised eyecatcher search and the one-pass scan of several texts,
// each compared with a plain probe-by-probe implementation of the search on
// random buffers seeded with eyecatchers and near misses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "EyecatchReference.h"
#include "common/EyecatchScan.h"
#include "common/common.h"

namespace {

bool PlainSearch(const std::vector<char>& image, uint64_t start, uint64_t end, const std::string& eye,
                 uint64_t* found) {
    return kelvotest::PlainEyecatchSearch(image.data(), image.size(), start, end, eye, found);
}

const std::vector<std::string> kScanTexts = {"rcft", "rcrt", "rcf_", "RCF ",    "iSCS",
                                             "ptyp", "vdvt", "sm_o", "ENVMON  "};

// Random bytes from a small alphabet (so near misses are common), seeded with
// the texts, their prefixes, repeated first pieces and texts cut off by the
// buffer's end, at aligned and unaligned offsets.
std::vector<char> SeededBuffer(std::mt19937& rng, const std::vector<std::string>& texts) {
    const size_t size = std::uniform_int_distribution<size_t>(0, 600)(rng);
    std::vector<char> b(size);
    const char alphabet[] = "rcftENVMON _\0";
    for (char& c : b) c = alphabet[rng() % (sizeof(alphabet) - 1)];
    const size_t seeds = size / 16;
    for (size_t i = 0; i < seeds && size > 0; ++i) {
        std::string t = texts[rng() % texts.size()];
        switch (rng() % 6) {
            case 0: t = t.substr(0, std::min<size_t>(t.size(), 4)) + t; break;  // first piece twice
            case 1: t = t.substr(0, rng() % (t.size() + 1)); break;             // a prefix
            case 2:
                if (!t.empty()) t[rng() % t.size()] ^= 0x20;
                break;  // one byte off
            default: break;
        }
        size_t at = rng() % size;
        if (rng() % 3 != 0) at &= ~size_t{3};
        if (rng() % 4 == 0) at = size - std::min(size, t.size() - std::min(t.size(), size_t{rng() % 4}));
        for (size_t j = 0; j < t.size() && at + j < size; ++j) b[at + j] = t[j];
    }
    return b;
}

TEST(EyecatchSearch, MatchesThePlainSearchOnSeededBuffers) {
    const std::vector<std::string> eyes = {"ENVMON  ",     "ABCDEFGH",       "ENVM",         "rcf",      "r",    "EN",
                                           "rcft_fxdkct ", "ENVMENVMENVMON", "rcftrcftrcft", "ONONONON", "ENVMO"};
    std::mt19937 rng(20261216);
    for (int iter = 0; iter < 3000; ++iter) {
        const std::vector<char> image = SeededBuffer(rng, eyes);
        const std::string& eye = eyes[rng() % eyes.size()];
        const uint64_t size = image.size();
        const uint64_t start = rng() % (size + 8);
        const uint64_t ends[] = {size, start + rng() % (size + 8), UINT64_MAX, size > 3 ? size - 3 : 0};
        for (uint64_t end : ends) {
            uint64_t got = 0;
            uint64_t want = 0;
            const bool hit = com_EyecatchSerachOnMemory(image.data(), image.size(), start, end, eye.c_str(), &got);
            const bool ref = PlainSearch(image, start, end, eye, &want);
            ASSERT_EQ(hit, ref) << "iter " << iter << " eye " << eye << " start " << start << " end " << end;
            if (hit) {
                ASSERT_EQ(got, want) << "iter " << iter;
            }
        }
    }
}

TEST(EyecatchSearch, AbandonedPartialMatchHidesTheTextAndEndsAtTheImage) {
    struct Case {
        const char* name;
        std::string image;
        uint64_t start;
        const char* eye;
        bool found;
        uint64_t at;
    };
    const Case cases[] = {
        {"ENVM then ENVMON", "ENVMENVMON  ", 0, "ENVMON  ", false, 0},
        {"same from offset 4", "ENVMENVMON  ", 4, "ENVMON  ", true, 4},
        {"ENVM twice then ENVMON", "ENVMENVMENVMON  ", 0, "ENVMON  ", true, 8},
        {"cut off by the image end", std::string(40, 'x') + "ENVMON ", 0, "ENVMON  ", false, 0},
        {"last bytes", std::string(40, 'x') + "ENVMON  ", 0, "ENVMON  ", true, 40},
        {"short text in the last bytes", std::string(41, 'x') + "rc", 0, "rc", false, 0},
        {"short text aligned in the last bytes", std::string(40, 'x') + "rc", 0, "rc", true, 40},
    };
    for (const Case& c : cases) {
        const std::vector<char> image(c.image.begin(), c.image.end());
        uint64_t at = 999;
        const bool found = com_EyecatchSerachOnMemory(image.data(), image.size(), c.start, image.size(), c.eye, &at);
        EXPECT_EQ(found, c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(at, c.at) << c.name;
        }
    }
}

// Next() from every start must answer what a separate search would.
void ExpectScanMatchesPlainSearch(const std::vector<char>& image, const std::vector<std::string>& texts,
                                  const std::string& label) {
    std::vector<const char*> ptrs;
    for (const std::string& t : texts) ptrs.push_back(t.c_str());
    CEyecatchScan scan(ptrs.data(), ptrs.size());
    scan.Scan(image.data(), image.size());
    for (size_t t = 0; t < texts.size(); ++t) {
        for (uint64_t start = 0; start <= image.size() + 4; ++start) {
            uint64_t got = 0;
            uint64_t want = 0;
            const bool hit = scan.Next(t, start, &got);
            const bool ref = PlainSearch(image, start, image.size(), texts[t], &want);
            ASSERT_EQ(hit, ref) << label << " text " << texts[t] << " start " << start;
            if (hit) {
                ASSERT_EQ(got, want) << label << " text " << texts[t] << " start " << start;
            }
        }
    }
}

TEST(EyecatchScan, EveryTextFromEveryStartMatchesThePlainSearch) {
    std::mt19937 rng(7);
    for (int iter = 0; iter < 150; ++iter) {
        ExpectScanMatchesPlainSearch(SeededBuffer(rng, kScanTexts), kScanTexts,
                                     "scan texts, iter " + std::to_string(iter));
    }
    // Texts shorter than a piece, and texts whose first piece repeats inside them.
    const std::vector<std::string> odd = {"r", "EN", "rcf", "ENVMENVMON", "ONONONON", ""};
    for (int iter = 0; iter < 200; ++iter) {
        ExpectScanMatchesPlainSearch(SeededBuffer(rng, odd), odd, "odd texts, iter " + std::to_string(iter));
    }
}

TEST(EyecatchScan, TextWithTooManyProbesIsSearchedDirectly) {
    // More first-piece matches than the scan keeps: that text falls back to the
    // direct search and still finds every hit; the other texts keep theirs.
    // An odd count of ENVM pieces: the last one starts a probe with the first piece.
    const size_t pieces = CEyecatchScan::kMaxCandidates + 101;
    std::vector<char> image;
    for (size_t i = 0; i < pieces; ++i) image.insert(image.end(), {'E', 'N', 'V', 'M'});
    const std::string tail = "ON  rcft";
    image.insert(image.end(), tail.begin(), tail.end());
    const char* texts[] = {"ENVMON  ", "rcft"};
    CEyecatchScan scan(texts, 2);
    scan.Scan(image.data(), image.size());
    uint64_t hit = 0;
    ASSERT_TRUE(scan.Next(0, 0, &hit));
    uint64_t want = 0;
    ASSERT_TRUE(PlainSearch(image, 0, image.size(), texts[0], &want));
    EXPECT_EQ(hit, want);
    EXPECT_EQ(hit, 4 * (pieces - 1));
    ASSERT_TRUE(scan.Next(1, 0, &hit));
    EXPECT_EQ(hit, image.size() - 4);
}

}  // namespace
