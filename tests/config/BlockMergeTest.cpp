// The block merge and block placement over byte spans, and the resource-table
// maps they are driven by (totals written out as the layouts state them).
#include <gtest/gtest.h>
#include <vector>

#include "ConfigRun.h"
#include "config/OutputImage.h"
#include "config/ResourceTableLayout.h"

using namespace kelvotest;

namespace {

constexpr const char* kEye = "rcft_phrest ";

// A file buffer holding the first copy and, when given, the second copy
// right behind it; the copies located as an output operation does.
struct Copies {
    Bytes buffer;
    CMemorySource source{nullptr, 0};
    explicit Copies(const Bytes& first, const Bytes* second = nullptr) {
        SmImageBuilder b(0);
        b.AddTable(kEye, first, 0);
        if (second != nullptr) b.AddTable(kEye, *second, 0);
        buffer = b.Build();
        source = CMemorySource(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    }
    Copies(const Copies&) = delete;
    CTableImage Image() const {
        CTableImage image(source, 0);
        image.SearchSecondCopy(kEye);
        return image;
    }
};

Bytes BytesOf(const COutputImage& out) { return Bytes(out.GetData(), out.GetData() + out.GetSize()); }

RcftAllorgtWords Words(std::initializer_list<std::pair<size_t, unsigned>> bits) {
    RcftAllorgtWords w{};
    const std::vector<uint32_t> v = AllorgtWords(bits);
    std::copy(v.begin(), v.end(), w.begin());
    return w;
}

// Every word `rest`, except the listed (word, value) pairs.
RcftAllorgtWords WordValues(std::initializer_list<std::pair<size_t, uint32_t>> values, uint32_t rest = 0) {
    RcftAllorgtWords w;
    w.fill(rest);
    for (const auto& v : values) w[v.first] = v.second;
    return w;
}

Bytes Merge(const BlockMap& map, const RcftAllorgtWords& words, const Bytes& first, const Bytes* second,
            bool* cut = nullptr) {
    const Copies copies(first, second);
    COutputImage out(map.size, "rcft_phrest", "rescnd.dat");
    MergeBlocks(map, words, copies.Image(), &out);
    if (cut != nullptr) *cut = out.IsCutOff();
    return BytesOf(out);
}

// Which copy each byte of a merge came from: 1 first, 2 second, 0xFF neither.
// The copies are filled with 1 and 2 so that the output shows it directly.
Bytes Sources(const BlockMap& map, const RcftAllorgtWords& words) {
    const Bytes first(map.size, 1), second(map.size, 2);
    return Merge(map, words, first, &second);
}

// Runs of equal bytes as (offset, value): a compact picture of a merge.
std::vector<std::pair<size_t, int>> Runs(const Bytes& b) {
    std::vector<std::pair<size_t, int>> runs;
    for (size_t i = 0; i < b.size(); ++i)
        if (i == 0 || b[i] != b[i - 1]) runs.emplace_back(i, b[i]);
    return runs;
}

using RunList = std::vector<std::pair<size_t, int>>;

// Bytes of [16, size) that no block covers, and the bytes behind the last
// block.
struct Coverage {
    size_t uncovered;
    size_t tail;
};
Coverage CoverageOf(const BlockMap& map) {
    std::vector<bool> covered(map.size, false);
    size_t end = 0;
    for (size_t i = 0; i < map.count; ++i) {
        for (size_t k = 0; k < map.blocks[i].length; ++k) covered[map.blocks[i].offset + k] = true;
        end = map.blocks[i].offset + map.blocks[i].length;
    }
    size_t uncovered = 0;
    for (size_t i = kResourcePrefixSize; i < map.size; ++i) uncovered += covered[i] ? 0 : 1;
    return {uncovered, map.size - end};
}

constexpr LayoutColumn kFourFileColumns[] = {kLayoutQB320, kLayoutQB320_MMEM, kLayoutQB320_SMEM, kLayoutVeskar4C};

// A small map: a gap before block 2, blocks 1 and 3 sharing a bit, a tail.
constexpr MergeBlock kSmallBlocks[] = {
    {16, 8, {3, 0}},
    {28, 4, {3, 1}},
    {32, 8, {3, 0}},
};
constexpr BlockMap kSmallMap = {kSmallBlocks, 3, 48};

}  // namespace

TEST(ConfigBlockMerge, SecondCopyPresentTakesEachBlockFromItsCopy) {
    const Bytes first = Pattern(64, 1), second = Pattern(64, 2);
    struct Case {
        const char* what;
        RcftAllorgtWords words;
        bool block13Second, block2Second;
    };
    const Case cases[] = {
        {"no bit", Words({}), false, false},
        {"shared bit 0", Words({{3, 0}}), true, false},
        {"bit 1", Words({{3, 1}}), false, true},
        {"all ones", WordValues({}, 0xFFFFFFFF), true, true},
        {"other words only", WordValues({{3, 0}}, 0xFFFFFFFF), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool cut = true;
        const Bytes out = Merge(kSmallMap, c.words, first, &second, &cut);
        EXPECT_FALSE(cut);
        Bytes expected(48, 0xFF);
        std::copy(first.begin(), first.begin() + 16,
                  expected.begin());  // prefix: always the first copy
        const Bytes& b13 = c.block13Second ? second : first;
        const Bytes& b2 = c.block2Second ? second : first;
        std::copy(b13.begin() + 16, b13.begin() + 24, expected.begin() + 16);
        std::copy(b2.begin() + 28, b2.begin() + 32, expected.begin() + 28);
        std::copy(b13.begin() + 32, b13.begin() + 40, expected.begin() + 32);
        EXPECT_EQ(out, expected);
    }
}

TEST(ConfigBlockMerge, WithoutSecondCopyTheFirstIsTakenVerbatim) {
    // Uncovered bytes keep the first copy's bytes, whatever the bits say.
    RcftAllorgtWords all;
    all.fill(0xFFFFFFFF);
    const Bytes first = Pattern(64, 1);
    bool cut = true;
    EXPECT_EQ(Merge(kSmallMap, all, first, nullptr, &cut), Slice(first, 0, 48));
    EXPECT_FALSE(cut);
}

TEST(ConfigBlockMerge, CopiesCutByTheBufferEndKeepTheirBytesAndZeroTheRest) {
    RcftAllorgtWords all;
    all.fill(0xFFFFFFFF);
    bool cut = false;

    // No second copy, 20 bytes of the first left: those 20, then zero.
    const Bytes shortFirst = Pattern(20, 1);
    Bytes expected(48, 0);
    std::copy(shortFirst.begin(), shortFirst.end(), expected.begin());
    EXPECT_EQ(Merge(kSmallMap, all, shortFirst, nullptr, &cut), expected);
    EXPECT_TRUE(cut);

    // Second copy cut inside block 3: the block keeps what exists and is zero
    // behind it; the gaps stay 0xFF.
    const Bytes first = Pattern(64, 1), second = Pattern(36, 2);
    expected.assign(48, 0xFF);
    std::copy(first.begin(), first.begin() + 16, expected.begin());
    std::copy(second.begin() + 16, second.begin() + 24, expected.begin() + 16);
    std::copy(second.begin() + 28, second.begin() + 36, expected.begin() + 28);
    std::fill(expected.begin() + 36, expected.begin() + 40, 0);
    cut = false;
    EXPECT_EQ(Merge(kSmallMap, all, first, &second, &cut), expected);
    EXPECT_TRUE(cut);

    // A table image without data.
    cut = false;
    EXPECT_EQ(Merge(kSmallMap, Words({}), Bytes(), nullptr, &cut), Bytes(48, 0));
    EXPECT_TRUE(cut);
}

TEST(ConfigBlockMerge, PlacementMovesBlocksIntoTheirFiles) {
    static constexpr PlacedBlock kBlocks[] = {
        {0, 4, kFirstCopyOnly, 0, 0},
        {8, 4, {1, 5}, 0, 4},
        {4, 4, {1, 6}, 1, 2},
        {12, 4, {1, 5}, 1, 10},
    };
    constexpr BlockPlacement kPlacement = {kBlocks, 4, 2, {10, 16}};
    const Bytes first = Pattern(16, 1), second = Pattern(16, 2);
    RcftAllorgtWords all;
    all.fill(0xFFFFFFFF);
    for (bool withSecond : {true, false}) {
        SCOPED_TRACE(withSecond);
        const Copies copies(first, withSecond ? &second : nullptr);
        COutputImage files[2] = {{10, "t", "f0"}, {16, "t", "f1"}};
        PlaceBlocks(kPlacement, all, copies.Image(), files);
        const Bytes& src = withSecond ? second : first;
        Bytes e0(10, 0), e1(16, 0);
        std::copy(first.begin(), first.begin() + 4, e0.begin());  // the prefix: first copy only
        std::copy(src.begin() + 8, src.begin() + 12, e0.begin() + 4);
        std::copy(src.begin() + 4, src.begin() + 8, e1.begin() + 2);
        std::copy(src.begin() + 12, src.begin() + 16, e1.begin() + 10);
        EXPECT_EQ(BytesOf(files[0]), e0);
        EXPECT_EQ(BytesOf(files[1]), e1);
        EXPECT_FALSE(files[0].IsCutOff() || files[1].IsCutOff());
    }
}

TEST(ConfigResourceLayout, MapsHaveTheStatedShape) {
    struct Case {
        LayoutColumn column;
        uint32_t phrest, eqrest, abrest;
    };
    // N of each map per class.
    const Case cases[] = {
        {kLayoutQB310_1, 13648, 33488, 179728},     {kLayoutQB320, 50544, 123632, 619008},
        {kLayoutQB320_MMEM, 49776, 123424, 400896}, {kLayoutQB320_SMEM, 12880, 86560, 225792},
        {kLayoutVeskar4C, 50560, 123632, 619008},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        const BlockMap phrest = PhrestMap(c.column), eqrest = EqrestMap(c.column), abrest = AbrestMap(c.column);
        EXPECT_EQ(phrest.size, c.phrest);
        EXPECT_EQ(eqrest.size, c.eqrest);
        EXPECT_EQ(abrest.size, c.abrest);
        EXPECT_EQ(phrest.count, 14u);
        EXPECT_EQ(eqrest.count, 28u);
        EXPECT_EQ(abrest.count, 61u);
        // rescnd.dat: 16 bytes before block 14 and the last 192 are uncovered.
        EXPECT_EQ(CoverageOf(phrest).uncovered, 16u + 192u);
        EXPECT_EQ(CoverageOf(phrest).tail, 192u);
        // reseqp.dat: 16 + 12 around block 11, 16 before block 28, the last 160.
        EXPECT_EQ(CoverageOf(eqrest).uncovered, 16u + 12u + 16u + 160u);
        EXPECT_EQ(CoverageOf(eqrest).tail, 160u);
        // abres.dat: the skipped bytes between the areas; area 18 ends at E.
        EXPECT_EQ(CoverageOf(abrest).uncovered, 4u * 16u + 32u + 4u * 16u);
        EXPECT_EQ(CoverageOf(abrest).tail, 0u);
    }
}

TEST(ConfigResourceLayout, AbrestAreasStandAtTheStatedOffsets) {
    // Area 1 to 18, then E; columns QB310, QB320 and Veskar4C, MMEM, SMEM.
    const uint32_t expected[19][4] = {
        {16, 16, 16, 16},
        {4112, 16400, 16400, 16400},
        {16400, 65552, 65552, 65552},
        {33824, 118816, 82464, 82464},
        {51248, 172080, 99376, 99376},
        {68672, 225344, 116288, 116288},
        {86096, 278608, 133200, 133200},
        {120944, 385136, 167024, 167024},
        {145536, 483456, 265344, 191616},
        {151696, 508048, 289936, 197776},
        {154784, 520352, 302240, 200864},
        {154800, 520368, 302256, 200880},
        {179392, 618688, 400576, 225472},
        {179408, 618704, 400592, 225488},
        {179440, 618736, 400624, 225520},
        {179472, 618768, 400656, 225552},
        {179552, 618832, 400720, 225616},
        {179600, 618880, 400768, 225664},
        {179728, 619008, 400896, 225792},
    };
    for (size_t a = 0; a < 19; ++a) {
        SCOPED_TRACE(a + 1);
        EXPECT_EQ(kAbrestAreaOffsets[kLayoutQB310_1][a], expected[a][0]);
        EXPECT_EQ(kAbrestAreaOffsets[kLayoutQB320][a], expected[a][1]);
        EXPECT_EQ(kAbrestAreaOffsets[kLayoutVeskar4C][a], expected[a][1]);
        EXPECT_EQ(kAbrestAreaOffsets[kLayoutQB320_MMEM][a], expected[a][2]);
        EXPECT_EQ(kAbrestAreaOffsets[kLayoutQB320_SMEM][a], expected[a][3]);
    }
}

TEST(ConfigResourceLayout, AbrestFilesEndWithTheStatedZeroTails) {
    // Bytes of each file that no piece fills: abres00 is full; the separators
    // and the tails (160, 144, 144) stay zero.
    const size_t separators[4] = {0, 2 * 16, 16, 3 * 16};
    const size_t tails[4] = {0, 160, 144, 144};
    for (LayoutColumn c : kFourFileColumns) {
        SCOPED_TRACE(c);
        size_t filled[4] = {};
        size_t end[4] = {};
        for (const PlacedBlock& b : kAbrestPlacedBlockLists[c]) {
            filled[b.file] += b.length;
            end[b.file] = std::max<size_t>(end[b.file], b.fileOffset + b.length);
        }
        for (size_t f = 0; f < 4; ++f) {
            EXPECT_EQ(kAbrestFiles[f].size[c] - end[f], tails[f]) << f;
            EXPECT_EQ(kAbrestFiles[f].size[c] - filled[f], tails[f] + separators[f]) << f;
        }
    }
}

TEST(ConfigResourceLayout, MergesOfTheRealMapsFollowTheirBits) {
    struct Case {
        const char* what;
        BlockMap map;
        RcftAllorgtWords words;
        RunList runs;  // (offset, source) runs of the output
    };
    // clang-format off
    const Case cases[] = {
        {"rescnd QB310, only bit 8: block 10", PhrestMap(kLayoutQB310_1), Words({{0, 8}}),
         {{0, 1}, {512, 2}, {3584, 1}, {12800, 0xFF}, {12816, 1}, {13456, 0xFF}}},
        {"rescnd SMEM, all bits of word 0", PhrestMap(kLayoutQB320_SMEM), WordValues({{0, 0xFFFFFFFF}}),
         {{0, 1}, {16, 2}, {12624, 0xFF}, {12640, 2}, {12688, 0xFF}}},
        {"reseqp QB310, bit 15 of word 2: blocks 2 and 4 around 3", EqrestMap(kLayoutQB310_1), Words({{2, 15}}),
         {{0, 1}, {224, 2}, {304, 1}, {320, 2}, {352, 1}, {12784, 0xFF}, {12800, 1}, {12804, 0xFF}, {12816, 1},
          {29200, 0xFF}, {29216, 1}, {33328, 0xFF}}},
        {"reseqp QB320, bit 16 of word 17: block 28", EqrestMap(kLayoutQB320), Words({{17, 16}}),
         {{0, 1}, {49680, 0xFF}, {49696, 1}, {49700, 0xFF}, {49712, 1}, {115248, 0xFF}, {115264, 2},
          {123472, 0xFF}}},
        {"reseqp SMEM, bits of words 0, 1 and 3 only", EqrestMap(kLayoutQB320_SMEM),
         WordValues({{0, 0xFFFFFFFF}, {1, 0xFFFFFFFF}, {3, 0xFFFFFFFF}}),
         {{0, 1}, {12608, 0xFF}, {12624, 1}, {12628, 0xFF}, {12640, 1}, {78176, 0xFF}, {78192, 1},
          {86400, 0xFF}}},
        {"abres QB310, bit 26 of word 1: areas 11, 13 and 17", AbrestMap(kLayoutQB310_1), Words({{1, 26}}),
         {{0, 1}, {33808, 0xFF}, {33824, 1}, {51232, 0xFF}, {51248, 1}, {68656, 0xFF}, {68672, 1}, {86080, 0xFF},
          {86096, 1}, {120912, 0xFF}, {120944, 1}, {145520, 0xFF}, {145536, 1}, {151680, 0xFF}, {151696, 1},
          {154768, 0xFF}, {154784, 2}, {154800, 1}, {179376, 0xFF}, {179392, 2}, {179408, 1}, {179552, 2},
          {179600, 1}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Runs(Sources(c.map, c.words)), c.runs);
    }
}

TEST(ConfigResourceLayout, AbrestFourFilesFollowTheirBits) {
    const Bytes second(619008, 2);
    const Copies copies(Bytes(619008, 1), &second);
    const BlockPlacement placement = AbrestPlacement(kLayoutQB320);
    auto place = [&](const RcftAllorgtWords& words) {
        std::vector<COutputImage> files;
        for (size_t f = 0; f < 4; ++f) files.emplace_back(placement.fileSizes[f], "rcft_abrest", "abres");
        PlaceBlocks(placement, words, copies.Image(), files.data());
        std::vector<RunList> runs;
        for (const COutputImage& f : files) runs.push_back(Runs(BytesOf(f)));
        return runs;
    };

    // QB320, only bit 16 of word 1: the first slice of areas 3 and 6 and the
    // first and fifth of area 7 come from the second copy.
    // clang-format off
    std::vector<RunList> runs = place(Words({{1, 16}}));
    EXPECT_EQ(runs[0], (RunList{{0, 1}}));
    EXPECT_EQ(runs[1], (RunList{{0, 2}, {13312, 1}, {53248, 0}, {53264, 2}, {66576, 1}, {106512, 0}, {106528, 2},
                                {119840, 1}, {159776, 2}, {173088, 1}, {213024, 0}}));
    EXPECT_EQ(runs[2], (RunList{{0, 1}, {53248, 0}, {53264, 1}, {106512, 0}}));
    EXPECT_EQ(runs[3], (RunList{{0, 1}, {98304, 0}, {98320, 1}, {122896, 0}, {122912, 1}, {135200, 0}, {135216, 1},
                                {233520, 0}}));
    // clang-format on

    // Word 17 bits 4 to 15: exactly area 2 (abres00.dat 16400 up to 65552).
    RcftAllorgtWords w{};
    w[17] = 0x0FFF0000;
    runs = place(w);
    EXPECT_EQ(runs[0], (RunList{{0, 1}, {16400, 2}, {65552, 1}}));
    EXPECT_EQ(runs[1], (RunList{{0, 1}, {53248, 0}, {53264, 1}, {106512, 0}, {106528, 1}, {213024, 0}}));
}
