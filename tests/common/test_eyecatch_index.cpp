// The index a file's searches are answered from, made as its bytes go by in
// pieces of any size: every search from a multiple of 4 answers what the
// search over the whole file answers, a rewind forgets what it discards, and
// a piece too common for the budget leaves its searches to the file.
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "ContainerBuilder.h"
#include "common/EyecatchScan.h"
#include "common/common.h"

using namespace kelvotest;

namespace {

const char* const kTexts[] = {"rcft_fxdkct ", "rcft", "ENVMON  ", "RCF_CNFDMP1", "actmm"};

// Texts at every alignment, partial matches that the search abandons
// ("rcftrcft_fxdkct "), and a text cut by the end of the file.
std::string Planted(size_t size, uint32_t seed) {
    std::mt19937 r(seed);
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>("rcfENVM _t"[r() % 10]);
    const char* plants[] = {"rcft_fxdkct ", "rcftrcft_fxdkct ", "ENVMENVMON  ", "RCF_CNFDMP1", "actmm", "rcft_fx"};
    for (int i = 0; i < static_cast<int>(size / 64); ++i) {
        const std::string t = plants[r() % 6];
        const size_t at = r() % (size - t.size());
        s.replace(at, t.size(), t);
    }
    s.replace(size - 7, 7, "rcft_fx");
    return s;
}

void ExpectSameAsWholeSearch(const CEyecatchIndex& index, const std::string& file, const char* text) {
    for (uint64_t start = 0; start <= file.size() + 4; start += 4) {
        uint64_t want = 0, got = 0;
        const bool expected = com_EyecatchSerachOnMemory(file.data(), file.size(), start, file.size(), text, &want);
        const CEyecatchIndex::Answer a = index.Search(text, start, file.size(), &got);
        ASSERT_NE(a, CEyecatchIndex::Answer::kUnknown) << text << " from " << start;
        ASSERT_EQ(a == CEyecatchIndex::Answer::kFound, expected) << text << " from " << start;
        if (expected) {
            ASSERT_EQ(got, want) << text << " from " << start;
        }
    }
}

}  // namespace

TEST(EyecatchIndex, FedInPiecesOfAnySizeAnswersAsTheWholeSearch) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        const std::string file = Planted(20000 + seed * 13, seed);
        CEyecatchIndex::Budget budget{CEyecatchIndex::kDefaultBudget};
        CEyecatchIndex index(kTexts, 5, &budget);
        std::mt19937 r(seed);
        // Pieces of 1 to 3 bytes too, so that texts and probes cross many of them.
        for (size_t at = 0; at < file.size();) {
            const size_t n = std::min<size_t>(file.size() - at, seed % 2 != 0 ? 1 + r() % 3 : 1 + r() % 5000);
            index.Feed(file.data() + at, n);
            at += n;
        }
        EXPECT_EQ(index.Bytes(), file.size());
        for (const char* text : kTexts) ExpectSameAsWholeSearch(index, file, text);
        // A text with an indexed first piece need not be one of the texts.
        ExpectSameAsWholeSearch(index, file, "rcft_fx");
        ExpectSameAsWholeSearch(index, file, "RCF_CNFDMP4");
        // A window holds the bytes from its candidate on.
        uint64_t hit = 0;
        ASSERT_EQ(index.Search("rcft_fxdkct ", 0, file.size(), &hit), CEyecatchIndex::Answer::kFound);
        size_t present = 0;
        const char* window = index.WindowAt("rcft", hit, &present);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(std::string(window, present), file.substr(hit, present));
    }
}

TEST(EyecatchIndex, RewindForgetsTheBytesItDiscards) {
    const std::string first = Planted(9000, 11);
    const std::string second = Planted(7000, 12);
    CEyecatchIndex::Budget budget{CEyecatchIndex::kDefaultBudget};
    CEyecatchIndex index(kTexts, 5, &budget);
    index.Feed(first.data(), 4001);
    index.Rewind();
    EXPECT_EQ(index.Bytes(), 0u);
    index.Feed(second.data(), 3);
    index.Feed(second.data() + 3, second.size() - 3);
    for (const char* text : kTexts) ExpectSameAsWholeSearch(index, second, text);
}

TEST(EyecatchIndex, WhatTheIndexCannotTellIsLeftToTheFile) {
    const std::string file = "xxxxrcft_fxdkct rcftrcftrcft";
    CEyecatchIndex::Budget budget{3};
    CEyecatchIndex index(kTexts, 5, &budget);
    index.Feed(file.data(), file.size());
    uint64_t at = 0;
    struct Case {
        const char* text;
        uint64_t start;
    };
    // A start off the probes, a text longer than the window answers for, a
    // first piece not kept, and one with more candidates than the budget.
    for (const Case& c : {Case{"ENVMON  ", 2}, Case{"ENVMON  ENVMON  ", 0}, Case{"xxxx", 0}, Case{"rcft", 0}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(index.Search(c.text, c.start, file.size(), &at), CEyecatchIndex::Answer::kUnknown);
    }
    EXPECT_EQ(index.Search("ENVMON  ", 0, file.size(), &at), CEyecatchIndex::Answer::kNotFound);
    // The candidates given up go back to the budget.
    EXPECT_EQ(budget.left, 3u);
}
