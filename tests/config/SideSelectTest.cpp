// The shared pieces every table output uses: copy location, side bits and
// bounded copying into an output image.
#include <gtest/gtest.h>

#include "ConfigRun.h"
#include "config/OutputImage.h"
#include "config/SideSelect.h"

using namespace kelvotest;

namespace {

const char* AsChars(const Bytes& b) { return reinterpret_cast<const char*>(b.data()); }

}  // namespace

TEST(ConfigSideSelect, MaskTableAndBitTest) {
    EXPECT_EQ(idtobitl[0], 0x80000000u);
    EXPECT_EQ(idtobitl[22], 0x00000200u);
    EXPECT_EQ(idtobitl[31], 0x00000001u);

    RcftAllorgtWords words{};
    words[4] = 0x00000200;
    words[255] = 0x00000001;
    EXPECT_TRUE(IsSideBitSet(words, {4, 22}));
    EXPECT_FALSE(IsSideBitSet(words, {4, 27}));
    EXPECT_TRUE(IsSideBitSet(words, {255, 31}));
    // Pairs outside the words or the masks name no bit.
    words.fill(0xFFFFFFFF);
    EXPECT_FALSE(IsSideBitSet(words, {256, 0}));
    EXPECT_FALSE(IsSideBitSet(words, {0, 32}));
}

TEST(ConfigSideSelect, SecondCopyIsSearchedBehindTheFirstCopysData) {
    // The first copy's data holds the eyecatcher text itself; that must not be
    // taken for the second copy.
    Bytes data1(64, 0x11);
    const Bytes fake = TableImage("rcft_lmcpt  ", Bytes(4, 0x99));
    std::copy(fake.begin(), fake.end(), data1.begin() + 8);
    SmImageBuilder b(0);
    const auto at = b.AddTwoCopies("rcft_lmcpt  ", data1, Bytes(64, 0x22));
    const Bytes& img = b.Build();

    const CMemorySource file = Source(img);
    CTableImage image(file, at.first);
    ASSERT_TRUE(image.HasSizeField());
    EXPECT_EQ(image.GetSize(), 64u);
    ASSERT_TRUE(image.SearchSecondCopy("rcft_lmcpt  "));
    EXPECT_EQ(image.GetSecondCopyOffset(), at.second - at.first);

    RcftAllorgtWords words{};
    EXPECT_EQ(image.SelectCopy(words, {4, 27}), 0u);
    words[4] = idtobitl[27];
    EXPECT_EQ(image.SelectCopy(words, {4, 27}), at.second - at.first);

    // A search that starts inside the first copy does find the text in its data.
    ASSERT_TRUE(image.SearchSecondCopy("rcft_lmcpt  ", 0 + 4));
    EXPECT_EQ(image.GetSecondCopyOffset(), 24u + 8u);
}

TEST(ConfigSideSelect, NoSecondCopyMeansFirstCopyWhateverTheBit) {
    SmImageBuilder b(0);
    b.AddTable("rcft_lmcpt  ", Bytes(64, 0x11));
    const Bytes& img = b.Build();
    const CMemorySource file = Source(img);
    CTableImage image(file, 0);
    EXPECT_FALSE(image.SearchSecondCopy("rcft_lmcpt  "));
    RcftAllorgtWords words;
    words.fill(0xFFFFFFFF);
    EXPECT_EQ(image.SelectCopy(words, {4, 27}), 0u);
}

TEST(ConfigSideSelect, SizeFieldPastTheBufferEndIsMissingNotRead) {
    const Bytes img = TableImage("rcft_fxdkct ", Bytes(8, 1));
    const CMemorySource file(AsChars(img), 14);  // the file ends inside the size field
    CTableImage image(file, 0);
    EXPECT_FALSE(image.HasSizeField());
    EXPECT_EQ(image.GetSize(), 0u);
    EXPECT_FALSE(image.SearchSecondCopy("rcft_fxdkct "));
}

TEST(ConfigOutputImage, OnlyTheMissingPartOfAPieceStaysZeroWithOneWarning) {
    ConfigRun run;  // for the log
    const Bytes src = Pattern(100, 7);
    COutputImage out(64, "rcft_test", "test.dat");
    EXPECT_TRUE(out.CopyFrom(0, Source(src), 10, 16));
    EXPECT_FALSE(out.CopyFrom(16, Source(src), 90, 16));   // reaches past the end: 10 bytes there
    EXPECT_FALSE(out.CopyFrom(32, Source(src), 200, 16));  // starts past the end
    EXPECT_FALSE(out.CopyFrom(60, Source(src), 0, 8));     // does not fit the output
    EXPECT_TRUE(out.IsCutOff());

    const Bytes got(out.GetData(), out.GetData() + out.GetSize());
    EXPECT_EQ(Slice(got, 0, 16), Slice(src, 10, 16));
    EXPECT_EQ(Slice(got, 16, 10), Slice(src, 90, 10));
    EXPECT_EQ(Slice(got, 26, 38), Bytes(38, 0));
    EXPECT_EQ(run.CountLog("!!! Warning !!! "), 1);
    EXPECT_EQ(run.CountLog("(table=rcft_test,file=test.dat)"), 1);
}
