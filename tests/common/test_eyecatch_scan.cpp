// The vectorised eyecatcher search and the index of several texts made in one
// pass, each compared with a plain probe-by-probe implementation of the search on
// random buffers seeded with eyecatchers and near misses: bytes of a small
// alphabet, text of letters and digits, and words that the scan's probe
// filter has to tell from the texts' first pieces. Every probe loop the
// processor has is checked, the plain one included.
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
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

enum class Fill {
    kAlphabet,  // bytes of a small alphabet, so near misses are common
    kText,      // letters and digits, the texts' first letters most often
    kWords,     // aligned words: first pieces, pieces one bit or one byte off, zero and random words
};

// A random buffer of one fill, seeded with the texts, their prefixes, repeated
// first pieces and texts cut off by the buffer's end, at aligned and
// unaligned offsets.
std::vector<char> SeededBuffer(std::mt19937& rng, const std::vector<std::string>& texts, Fill fill = Fill::kAlphabet,
                               size_t maxSize = 600) {
    const size_t size = std::uniform_int_distribution<size_t>(0, maxSize)(rng);
    std::vector<char> b(size);
    if (fill == Fill::kAlphabet) {
        const char alphabet[] = "rcftENVMON _\0";
        for (char& c : b) c = alphabet[rng() % (sizeof(alphabet) - 1)];
    } else if (fill == Fill::kText) {
        const std::string letters = "rrrrrcccffttRRCCFFiiSSppvvssmmooEENNVVMM abdeghjklnquwxyz0123456789_";
        for (char& c : b) c = letters[rng() % letters.size()];
    } else {
        for (size_t at = 0; at + 4 <= size; at += 4) {
            std::string t = texts[rng() % texts.size()] + std::string(4, '\0');
            uint32_t w = 0;
            std::memcpy(&w, t.data(), 4);
            switch (rng() % 5) {
                case 0: break;
                case 1: w ^= 1u << (rng() % 32); break;
                case 2: w ^= (1u + rng() % 255) << (8 * (rng() % 4)); break;
                case 3: w = 0; break;
                default: w = static_cast<uint32_t>(rng()); break;
            }
            std::memcpy(&b[at], &w, 4);
        }
    }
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

// The index of the buffer, fed in pieces of random size, must answer from
// every multiple of 4 what a separate search would; the starts it leaves to
// the file, and texts it does not keep, go to the search over the buffer.
void ExpectScanMatchesPlainSearch(const std::vector<char>& image, const std::vector<std::string>& texts,
                                  const std::string& label, CEyecatchScan::Path path = CEyecatchScan::Path::kBest) {
    std::vector<const char*> ptrs;
    for (const std::string& t : texts) ptrs.push_back(t.c_str());
    CEyecatchIndex::Budget budget{CEyecatchIndex::kDefaultBudget};
    CEyecatchIndex index(ptrs.data(), ptrs.size(), &budget, path);
    std::mt19937 rng(static_cast<uint32_t>(image.size()));
    for (size_t at = 0; at < image.size();) {
        const size_t n = std::min<size_t>(image.size() - at, 1 + rng() % 300);
        index.Feed(image.data() + at, n);
        at += n;
    }
    for (size_t t = 0; t < texts.size(); ++t) {
        for (uint64_t start = 0; start <= image.size() + 4; ++start) {
            uint64_t got = 0;
            uint64_t want = 0;
            const CEyecatchIndex::Answer a = index.Search(texts[t].c_str(), start, image.size(), &got);
            if (start % 4 == 0 && texts[t].size() >= 4) {
                ASSERT_NE(a, CEyecatchIndex::Answer::kUnknown) << label;
            }
            const bool hit = a == CEyecatchIndex::Answer::kUnknown
                                 ? com_EyecatchSerachOnMemory(image.data(), image.size(), start, image.size(),
                                                              texts[t].c_str(), &got)
                                 : a == CEyecatchIndex::Answer::kFound;
            const bool ref = PlainSearch(image, start, image.size(), texts[t], &want);
            ASSERT_EQ(hit, ref) << label << " text " << texts[t] << " start " << start;
            if (hit) {
                ASSERT_EQ(got, want) << label << " text " << texts[t] << " start " << start;
            }
        }
    }
}

struct NamedPath {
    CEyecatchScan::Path path;
    const char* name;
};
const NamedPath kPaths[] = {
    {CEyecatchScan::Path::kPlain, "plain"}, {CEyecatchScan::Path::kSse2, "SSE2"}, {CEyecatchScan::Path::kAvx2, "AVX2"}};

TEST(EyecatchScan, EveryTextFromEveryStartMatchesThePlainSearch) {
    // The nine texts of the configuration pass take the probe filter; texts
    // shorter than a piece, and texts whose first piece repeats inside them, do not.
    const char* nine[] = {"rcft", "rcrt", "rcf_", "RCF ", "iSCS", "ptyp", "vdvt", "sm_o", "ENVMON  "};
    ASSERT_TRUE(CEyecatchScan(nine, 9).IsHashed());
    const std::vector<std::string> odd = {"r", "EN", "rcf", "ENVMENVMON", "ONONONON", ""};
    // Texts sharing a first piece share its probes.
    const std::vector<std::string> shared = {"rcft_fxdkct ", "rcft", "ENVMON  ", "ENVMENVM", "iSCS"};
    // Sixteen first pieces, as alike as those of every text the configuration
    // pass searches for: still one filter of two lookups.
    const std::vector<std::string> sixteen = {"CVDEVINF", "ENVMON  ", "RCF HSEM", "RCF_CNFDMP1", "VFSPPDIR", "VPDV KA",
                                              "actmm",    "drct_cpt", "iSCSI_IN", "ptypbkvl",    "radc_ldh", "rcf_actm",
                                              "rcft_phr", "rcrt_fxp", "sm_ownp",  "vdvtoldv"};
    std::vector<const char*> sixteenTexts;
    for (const std::string& t : sixteen) sixteenTexts.push_back(t.c_str());
    ASSERT_TRUE(CEyecatchScan(sixteenTexts.data(), sixteenTexts.size()).IsHashed());
    struct Set {
        const char* name;
        const std::vector<std::string>& texts;
    };
    const Set sets[] = {{"scan texts", kScanTexts},
                        {"odd texts", odd},
                        {"shared first pieces", shared},
                        {"sixteen first pieces", sixteen}};
    for (const NamedPath& p : kPaths) {
        if (!CEyecatchScan::HasPath(p.path)) {
            std::printf("no %s probe loop on this build or processor\n", p.name);
            continue;
        }
        std::mt19937 rng(7);
        for (const Set& set : sets) {
            for (Fill fill : {Fill::kAlphabet, Fill::kText, Fill::kWords}) {
                for (int iter = 0; iter < 40; ++iter) {
                    const std::vector<char> image = SeededBuffer(rng, set.texts, fill, 1100);
                    ExpectScanMatchesPlainSearch(image, set.texts,
                                                 std::string(p.name) + ", " + set.name + ", fill " +
                                                     std::to_string(static_cast<int>(fill)) + ", iter " +
                                                     std::to_string(iter),
                                                 p.path);
                }
            }
        }
    }
}

TEST(EyecatchScan, FirstPiecesInEveryProbeOfABlockAndInTheLastBytes) {
    // Every probe of a buffer holds a first piece (the filter lets all pass),
    // then one probe of an otherwise empty buffer does, at each offset up to the end.
    std::vector<char> full;
    for (int i = 0; i < 100; ++i) full.insert(full.end(), kScanTexts[i % 9].begin(), kScanTexts[i % 9].begin() + 4);
    for (const NamedPath& p : kPaths) {
        if (!CEyecatchScan::HasPath(p.path)) continue;
        ExpectScanMatchesPlainSearch(full, kScanTexts, std::string(p.name) + ", all pieces", p.path);
        for (size_t size : {size_t{260}, size_t{263}}) {
            for (size_t at = 0; at + 4 <= size; at += 4) {
                std::vector<char> image(size, '\0');
                std::memcpy(&image[at], "ENVMON  ", std::min<size_t>(8, size - at));
                ExpectScanMatchesPlainSearch(image, kScanTexts,
                                             std::string(p.name) + ", one text at " + std::to_string(at), p.path);
            }
        }
    }
}

TEST(EyecatchScan, TextWithTooManyProbesIsLeftToTheFile) {
    // More first-piece matches in one piece than the probe keeps: the index
    // leaves that text to the file, whose search still finds it; the other
    // texts keep theirs. An odd count of ENVM pieces: the last one starts a
    // probe with the first piece.
    const size_t pieces = CEyecatchScan::kMaxCandidates + 101;
    std::vector<char> image;
    for (size_t i = 0; i < pieces; ++i) image.insert(image.end(), {'E', 'N', 'V', 'M'});
    const std::string tail = "ON  rcft";
    image.insert(image.end(), tail.begin(), tail.end());
    const char* texts[] = {"ENVMON  ", "rcft"};
    CEyecatchIndex::Budget budget{CEyecatchIndex::kDefaultBudget};
    CEyecatchIndex index(texts, 2, &budget);
    index.Feed(image.data(), image.size());
    uint64_t hit = 0;
    ASSERT_EQ(index.Search(texts[0], 0, image.size(), &hit), CEyecatchIndex::Answer::kUnknown);
    ASSERT_EQ(index.Search(texts[1], 0, image.size(), &hit), CEyecatchIndex::Answer::kFound);
    EXPECT_EQ(hit, image.size() - 4);
    EXPECT_EQ(budget.left, CEyecatchIndex::kDefaultBudget - 1);
}

}  // namespace
