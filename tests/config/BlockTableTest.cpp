// Tables chosen block by block from their two copies: per-block files and
// single files with the blocks in place. The bytes of every file for every
// extractor class are worked out here from the layouts written out below,
// for second copies present and absent and for single, shared and all-ones
// bits.
#include <algorithm>
#include <gtest/gtest.h>
#include <string>

#include "TwoCopyTables.h"
#include "config/ConfigTable.h"

using namespace kelvotest;

namespace {

// One file per block: record k = [k] + block k at data 16 + k * B + zero bytes to R.
struct PerBlock {
    const char* eye;
    const char* prefix;
    unsigned n;
    size_t b, r, at;  // block k lands at record offset `at`
    bool head;        // the record starts with k
    std::vector<WordBit> side;
    size_t searchFrom;  // 0: behind the first copy
};

// Block 0's copy as the base of a file.
constexpr WordBit kBlockZero = {256, 0};

// One file: the base copy, blocks laid in place, bytes cleared, a fixed piece.
struct InPlace {
    const char* eye;
    const char* file;
    size_t t;
    unsigned n;
    size_t first, b;
    std::vector<WordBit> side;
    WordBit basePair;  // kBlockZero: block 0's copy
    bool clearHead;    // bytes 0 to 15 cleared
    bool word11;       // the value at 16 from the copy of word 11 bit 4
};

struct ClassTables {
    int model;
    std::vector<PerBlock> perBlock;
    std::vector<InPlace> inPlace;
};

std::vector<ClassTables> BlockTables() {
    const auto fxhdvt310 = Rows({{3, 16, 19}, {2, 28, 31}});
    const auto fxhdvt = Rows({{3, 16, 19}, {2, 28, 31}, {13, 0, 23}});
    const auto fxpdvt = Rows({{3, 21, 24}, {9, 10, 21}});
    const auto hsemut = Rows({{5, 21, 24}, {20, 4, 15}});
    const auto eqhdvt = Rows({{2, 0, 7}, {18, 8, 31}});
    const auto abhdvt = Rows({{1, 0, 7}, {15, 8, 31}});
    const char* fx = "RCF FXHDV G0";
    const char* fp = "rcrt_fxpdvt ";
    const char* vd = "vdvtoldvt   ";
    const char* hs = "RCF HSEM G0 ";
    const char* eq = "RCF EQHDV G0";
    const char* ab = "RCF ABHDV G0";
    const PerBlock vdv320 = {vd, "vdv2hdv", 4, 131072, 131088, 0, false, Rows({{5, 26, 26}, {24, 1, 3}}), 524376};
    return {
        {1,
         {{fx, "hdevprp", 8, 131072, 131348, 4, true, fxhdvt310, 0},
          {fp, "pdevprp", 4, 135168, 135184, 0, false, Rows({{3, 21, 24}}), 0},
          {vd, "vdv2hdv", 1, 131072, 131088, 0, false, Rows({{5, 26, 26}}), 0}},
         {{hs, "hsemut.dat", 32928, 16, 16, 2048, hsemut, {5, 25}, false, false},
          {eq, "reseqphv00.dat", 16432, 8, 32, 2048, Rows({{2, 0, 7}}), kBlockZero, true, true},
          {ab, "abreshv00.dat", 16416, 32, 16, 512, abhdvt, kBlockZero, false, false}}},
        {12,
         {{fx, "hdevprp", 32, 163840, 164120, 4, true, fxhdvt, 0},
          {fp, "pdevprp", 16, 135168, 135184, 0, false, fxpdvt, 0},
          vdv320},
         {{hs, "hsemut.dat", 131616, 16, 16, 8192, hsemut, {5, 25}, false, false},
          {eq, "reseqphv00.dat", 65584, 32, 32, 2048, eqhdvt, kBlockZero, true, true},
          {ab, "abreshv00.dat", 65568, 32, 16, 2048, abhdvt, kBlockZero, false, false}}},
        {14,
         {{fx, "hdevprp", 32, 40960, 41048, 4, true, fxhdvt, 0},
          {fp, "pdevprp", 16, 135168, 135184, 0, false, fxpdvt, 0},
          vdv320},
         {{hs, "hsemut.dat", 32928, 16, 16, 2048, hsemut, {5, 25}, false, false},
          {eq, "reseqphv00.dat", 16432, 32, 32, 512, eqhdvt, kBlockZero, true, true},
          {ab, "abreshv00.dat", 16416, 32, 16, 512, abhdvt, kBlockZero, false, false}}},
        {15,
         {{fx, "hdevprp", 32, 40960, 41048, 4, true, fxhdvt, 0},
          {fp, "pdevprp", 16, 33792, 33808, 0, false, fxpdvt, 0},
          vdv320},
         {{hs, "hsemut.dat", 32928, 16, 16, 2048, hsemut, {5, 25}, false, false},
          {eq, "reseqphv00.dat", 16432, 32, 32, 512, eqhdvt, kBlockZero, true, true},
          {ab, "abreshv00.dat", 16416, 32, 16, 512, abhdvt, kBlockZero, false, false}}},
        {32,
         {{fx, "hdevprp", 32, 163840, 164120, 4, true, fxhdvt, 0},
          {fp, "pdevprp", 32, 196608, 196624, 0, false, Rows({{3, 21, 24}, {9, 10, 21}, {124, 0, 15}}), 0},
          vdv320},
         {{hs, "hsemut.dat", 131616, 0, 16, 0, {}, {5, 21}, false, false},  // the whole table is one block
          {eq, "reseqphv00.dat", 65584, 8, 32, 8192, Rows({{2, 0, 7}}), kBlockZero, true, false},
          {ab, "abreshv00.dat", 65568, 32, 16, 2048, abhdvt, kBlockZero, false, false}}},
    };
}

}  // namespace

TEST(ConfigBlockTable, EveryClassWritesEachBlockFromTheCopyItsBitNames) {
    for (const ClassTables& c : BlockTables()) {
        for (const Scenario& s : Scenarios()) {
            SCOPED_TRACE(std::to_string(c.model) + ": " + s.what);
            ConfigRun run;
            SmImageBuilder b;
            b.AddRcftAllorgt(s.words);
            uint32_t seed = 10;
            std::vector<Copies> perBlock, inPlace;
            for (const PerBlock& t : c.perBlock)
                perBlock.push_back(AddCopies(&b, t.eye, 16 + t.n * t.b + 64, seed += 2, s.second, t.searchFrom));
            for (const InPlace& t : c.inPlace) inPlace.push_back(AddCopies(&b, t.eye, t.t + 64, seed += 2, s.second));
            run.AddSm("dkcsm00.dmp", b);
            EXPECT_TRUE(run.Exec(c.model));

            size_t files = 1;  // _MadeFromSystemDump
            for (size_t i = 0; i < c.perBlock.size(); ++i) {
                const PerBlock& t = c.perBlock[i];
                for (unsigned k = 0; k < t.n; ++k) {
                    Bytes expected(t.r, 0);
                    if (t.head) expected[0] = static_cast<uint8_t>(k);
                    Put(&expected, t.at, perBlock[i].Side(s, t.side[k]), 16 + k * t.b, t.b);
                    ASSERT_EQ(run.Config(NumberedFile(t.prefix, k, false)), expected) << t.prefix << k;
                }
                files += t.n;
            }
            for (size_t i = 0; i < c.inPlace.size(); ++i) {
                const InPlace& t = c.inPlace[i];
                const Copies& copies = inPlace[i];
                Bytes expected = Slice(copies.Side(s, t.basePair == kBlockZero ? t.side[0] : t.basePair), 0, t.t);
                if (t.clearHead) std::fill(expected.begin(), expected.begin() + 16, 0);
                for (unsigned k = 0; k < t.n; ++k)
                    Put(&expected, t.first + k * t.b, copies.Side(s, t.side[k]), t.first + k * t.b, t.b);
                if (t.word11) Put(&expected, 16, copies.Side(s, {11, 4}), 16, 4);
                EXPECT_EQ(run.Config(t.file), expected) << t.file;
                ++files;
            }
            EXPECT_EQ(run.ConfigFiles().size(), files);
            EXPECT_EQ(run.CountLog("!!! Warning !!! "), 0);
        }
    }
}

TEST(ConfigBlockTable, TheWord11ValueAndBlockZeroChooseTheirCopiesApart) {
    // Block 0 from the first copy, the value at 16 from the second; bytes 20
    // to 31 stay the first copy's.
    ConfigRun run;
    SmImageBuilder b;
    b.AddRcftAllorgt(AllorgtWords({{11, 4}}));
    const Copies c = AddCopies(&b, "RCF EQHDV G0", 16432, 3, true);
    run.AddSm("dkcsm00.dmp", b);
    EXPECT_TRUE(run.Exec(1));
    const Bytes got = run.Config("reseqphv00.dat");
    ASSERT_EQ(got.size(), 16432u);
    EXPECT_EQ(Slice(got, 0, 16), Bytes(16, 0));
    EXPECT_EQ(Slice(got, 16, 4), Slice(c.second, 16, 4));
    EXPECT_EQ(Slice(got, 20, 12), Slice(c.first, 20, 12));
}

TEST(ConfigBlockTable, TheQB320AndVeskar4CDeviceMapSearchItsSecondCopyFromAFixedOffset) {
    // The size field claims a first copy past the second; only the fixed start
    // finds the second copy. QB310 searches behind the size field and finds none.
    struct Case {
        int model;
        bool second;
    };
    for (const Case& c : {Case{3, false}, Case{13, true}, Case{15, true}, Case{31, true}}) {
        SCOPED_TRACE(c.model);
        ConfigRun run;
        SmImageBuilder b;
        b.AddRcftAllorgt(AllorgtWords({{5, 26}}));
        const size_t at = b.AddTableWithSize("vdvtoldvt   ", Pattern(16 + 4 * 131072, 1), 0x7FFFFF00u);
        b.AddTable("vdvtoldvt   ", Pattern(16 + 4 * 131072, 2), at + 524376 - b.Size());
        run.AddSm("dkcsm00.dmp", b);
        EXPECT_TRUE(run.Exec(c.model));
        Bytes expected = Slice(Pattern(16 + 4 * 131072, c.second ? 2 : 1), 16, 131072);
        expected.resize(131088, 0);
        EXPECT_EQ(run.Config("vdv2hdv0.dat"), expected);
    }
}

TEST(ConfigBlockTable, ACutOffTableKeepsItsBytesAndFileSizesWithAWarningPerShortFile) {
    struct Case {
        int model;
        const char* eye;
        const char* table;
        size_t keep;                        // data bytes left in the file
        std::vector<std::string> files;     // the short files, in order
        size_t size;                        // of each file
        bool head;                          // each file starts with its block number
        size_t blockAt, blockSize, fileAt;  // the kept bytes of the first short file: from, how many, to
    };
    const Case cases[] = {
        // Blocks in place: the kept bytes stay where they are.
        {14, "RCF ABHDV G0", "rcft_abhdvt", 1000, {"abreshv00.dat"}, 16416, false, 0, 1000, 0},
        // Per-block files: block 1 is cut 100 bytes in; file 0 is whole, files
        // 1 to 7 are short and zero behind their block numbers.
        {1,
         "RCF FXHDV G0",
         "rcft_fxhdvt",
         16 + 131072 + 100,
         {"hdevprp1.dat", "hdevprp2.dat", "hdevprp3.dat", "hdevprp4.dat", "hdevprp5.dat", "hdevprp6.dat",
          "hdevprp7.dat"},
         131348,
         true,
         16 + 131072,
         100,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eye);
        ConfigRun run;
        SmImageBuilder b(0);
        const Bytes data = Pattern(16 + 8 * 131072, 4);
        const size_t at = b.AddTable(c.eye, data);
        b.TruncateTo(at + 24 + c.keep);
        run.AddSm("dkcsm00.dmp", b);
        EXPECT_TRUE(run.Exec(c.model));
        EXPECT_EQ(run.CountLog("!!! Warning !!! "), static_cast<int>(c.files.size()));
        for (size_t i = 0; i < c.files.size(); ++i) {
            const Bytes got = run.Config(c.files[i]);
            Bytes expected(c.size, 0);
            if (i == 0) Put(&expected, c.fileAt, data, c.blockAt, c.blockSize);
            if (c.head) expected[0] = static_cast<uint8_t>(i + 1);
            EXPECT_EQ(got, expected) << c.files[i];
            EXPECT_EQ(run.CountLog("(table=" + std::string(c.table) + ",file=" + c.files[i] + ")"), 1);
        }
    }
}

TEST(ConfigBlockTable, TheQB320DeviceTableNoScanReachesWritesSixteenFilesWhenDispatched) {
    SmImageBuilder b;
    b.AddRcftAllorgt(AllorgtWords({{38, 0}, {38, 15}}));
    const Copies c = AddCopies(&b, "cvdevinf    ", 16 + 16 * 262144, 5, true);
    for (int model : {12, 15, 1, 31}) {
        SCOPED_TRACE(model);
        ConfigRun run;
        run.AddSm("dkcsm00.dmp", b);
        EXPECT_TRUE(run.Exec(model));
        EXPECT_FALSE(run.Extractor().IsRowDone(kRow_rcft_fxcvdvt));  // the scan never reaches the row
        Bytes image = b.Build();
        const std::string eye = "cvdevinf    ";
        const size_t at =
            static_cast<size_t>(std::search(image.begin(), image.end(), eye.begin(), eye.end()) - image.begin());
        uint64_t consumed = 0;
        EXPECT_TRUE(run.Extractor().TableExtract(Source(image), at, &consumed));
        EXPECT_TRUE(run.Extractor().IsRowDone(kRow_rcft_fxcvdvt));
        if (model < 11 || model > 15) {  // QB310 and Veskar4C write nothing for it
            EXPECT_FALSE(run.HasConfig("cvdevprp00.dat"));
            continue;
        }
        EXPECT_EQ(run.Config("cvdevprp00.dat"), Cat(Slice(c.second, 0, 262160), Bytes(16, 0)));
        EXPECT_EQ(run.Config("cvdevprp01.dat"), Cat(Slice(c.first, 262160, 262144), Bytes(32, 0)));
        EXPECT_EQ(run.Config("cvdevprp0e.dat"), Cat(Slice(c.first, 16 + 14 * 262144, 262144), Bytes(32, 0)));
        EXPECT_EQ(run.Config("cvdevprp0f.dat"), Cat(Slice(c.second, 16 + 15 * 262144, 262144), Bytes(32, 0)));
        EXPECT_FALSE(run.HasConfig("cvdevprp10.dat"));
    }
}
