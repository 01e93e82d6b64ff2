// The scan of one buffer by several threads, in chunks on 64-byte bounds:
// the hits merged in chunk order must be those of the plain search, whatever
// the number of threads, with texts across the chunk bounds and in the last
// bytes, and with more first-piece probes than one text keeps.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "EyecatchReference.h"
#include "common/EyecatchScan.h"

namespace {

const char* const kTexts[] = {"rcft", "rcrt", "rcf_", "RCF ", "iSCS", "ptyp", "vdvt", "sm_o", "ENVMON  ", "ENVMENVM"};
constexpr size_t kTextCount = sizeof(kTexts) / sizeof(kTexts[0]);

// What the plain search answers for every text from each start (UINT64_MAX: no hit).
std::vector<uint64_t> PlainHits(const std::vector<char>& image, const std::vector<uint64_t>& starts) {
    std::vector<uint64_t> hits;
    for (size_t t = 0; t < kTextCount; ++t) {
        for (uint64_t start : starts) {
            uint64_t at = 0;
            const bool hit =
                kelvotest::PlainEyecatchSearch(image.data(), image.size(), start, image.size(), kTexts[t], &at);
            hits.push_back(hit ? at : UINT64_MAX);
        }
    }
    return hits;
}

void ExpectHits(const CEyecatchScan& scan, const std::vector<uint64_t>& starts, const std::vector<uint64_t>& want,
                const std::string& label) {
    size_t k = 0;
    for (size_t t = 0; t < kTextCount; ++t) {
        for (uint64_t start : starts) {
            uint64_t at = 0;
            const uint64_t got = scan.Next(t, start, &at) ? at : UINT64_MAX;
            ASSERT_EQ(got, want[k++]) << label << " text " << kTexts[t] << " start " << start;
        }
    }
}

TEST(EyecatchScanThreads, ChunkedScanFindsWhatThePlainSearchFinds) {
    std::mt19937 rng(25);
    for (int iter = 0; iter < 60; ++iter) {
        // Text of the texts' letters with the texts at random offsets, many
        // of them across the 64-byte lines where chunks may start.
        const size_t size = std::uniform_int_distribution<size_t>(0, 3000)(rng);
        std::vector<char> image(size);
        const std::string letters = "rcftRCF_iSptypvdsmoENVMO  0123";
        for (char& c : image) c = letters[rng() % letters.size()];
        for (size_t i = 0; i < size / 24; ++i) {
            const std::string t = kTexts[rng() % kTextCount];
            size_t at = rng() % 2 == 0 ? (rng() % size) & ~size_t{3} : ((rng() % size) | 63) - 3;
            if (i == 0) at = size - std::min(size, t.size());  // the last bytes
            for (size_t j = 0; j < t.size() && at + j < size; ++j) image[at + j] = t[j];
        }
        // Every aligned start and the one after it.
        std::vector<uint64_t> starts;
        for (uint64_t start = 0; start <= size + 4; start += (start % 4 == 0 ? 1 : 3)) starts.push_back(start);
        const std::vector<uint64_t> want = PlainHits(image, starts);
        for (unsigned threads : {2u, 3u, 4u}) {
            for (uint64_t minBytes : {uint64_t{64}, uint64_t{200}, uint64_t{1000}}) {
                CEyecatchScan scan(kTexts, kTextCount);
                scan.Scan(image.data(), image.size(), threads, minBytes);
                ExpectHits(scan, starts, want,
                           "iter " + std::to_string(iter) + ", " + std::to_string(threads) + " threads, chunks of " +
                               std::to_string(minBytes));
            }
        }
    }
}

TEST(EyecatchScanThreads, TooManyProbesOverTheChunksFallBackToTheDirectSearch) {
    // Each chunk holds fewer first-piece probes of ENVMON than a text keeps,
    // all of them together more: that text is searched directly, and finds
    // the match behind the last of an odd number of ENVM pieces.
    const size_t pieces = CEyecatchScan::kMaxCandidates + 101;
    std::vector<char> image;
    for (size_t i = 0; i < pieces; ++i) image.insert(image.end(), {'E', 'N', 'V', 'M'});
    const std::string tail = "ON  rcft";
    image.insert(image.end(), tail.begin(), tail.end());
    CEyecatchScan scan(kTexts, kTextCount);
    scan.Scan(image.data(), image.size(), 2, 64);
    uint64_t hit = 0;
    ASSERT_TRUE(scan.Next(8, 0, &hit));
    EXPECT_EQ(hit, 4 * (pieces - 1));
    ASSERT_TRUE(scan.Next(0, 0, &hit));
    EXPECT_EQ(hit, image.size() - 4);
    const uint64_t half = image.size() / 2 & ~uint64_t{3};
    const std::vector<uint64_t> starts = {0, 4, 8, half - 4, half, half + 4, image.size() - 12, image.size() - 8};
    ExpectHits(scan, starts, PlainHits(image, starts), "ENVM pieces");
}

TEST(EyecatchScanThreads, LargeBufferOnTheDefaultChunks) {
    // Above twice the default chunk size, two threads each take one half: the
    // second from the 64-byte line at the middle, which one text straddles.
    const uint64_t middle = CEyecatchScan::kMinBytesPerThread + 2048;
    std::vector<char> image(2 * middle, '\0');
    const uint64_t at[] = {0, middle - 4, middle + 8, image.size() - 8};
    for (uint64_t a : at) std::memcpy(&image[a], "ENVMON  ", 8);
    CEyecatchScan scan(kTexts, kTextCount);
    scan.Scan(image.data(), image.size(), 2);
    uint64_t start = 0;
    for (uint64_t a : at) {
        uint64_t hit = 0;
        ASSERT_TRUE(scan.Next(8, start, &hit));
        EXPECT_EQ(hit, a);
        start = hit + 4;
    }
    uint64_t hit = 0;
    EXPECT_FALSE(scan.Next(8, start, &hit));
}

}  // namespace
