// The iSCSI tables: per class the files, sizes and copies, worked out here
// from the layouts written out below; the fixed second-copy search offsets;
// the initiator ports and the network table always from the first copy.
#include <gtest/gtest.h>
#include <string>

#include "TwoCopyTables.h"

using namespace kelvotest;

namespace {

// The iSCSI tables of one class, as the layout document gives them.
struct IscsiClass {
    int model;
    unsigned chapFilled, chapFiles;
    size_t chapSearch;
    unsigned targetFilled, targetFiles;
    size_t targetSearch;
    size_t p, h, bt, initiatorSearch;
    size_t a, c;  // rcft_iscsinft parts; a == 0: one file of 260112 bytes
};

constexpr size_t kChapB = 163872;
constexpr size_t kTargetB = 139280;

// clang-format off
const IscsiClass kIscsiClasses[] = {
    // model chap          search    target        search    P      H       Bt      search   A      C
    {1,      128, 128, 20977688, 128, 128, 17829912, 77824, 78096,  163840, 2622232, 0,     0},
    {12,     128, 128, 20977688, 128, 128, 17829912, 77824, 78096,  163840, 2622232, 60928, 16384},
    {14,     16,  128, 20977688, 16,  128, 17829912, 9728,  10000,  159744, 2556696, 7616,  4096},
    {15,     8,   8,   1311128,  8,   8,   1114392,  4864,  5136,   159744, 2556696, 3808,  4096},
    {33,     128, 128, 20977688, 128, 128, 17829912, 77824, 117008, 163840, 2622232, 60928, 16384},
};
// clang-format on

// Record k of a table of headered blocks: block k, then in record 0 the
// 16-byte header of block 0's copy; records past `filled` are zero.
Bytes HeaderedRecord(const Copies& c, const Scenario& s, size_t wordBase, unsigned k, unsigned filled, size_t b) {
    Bytes r(b + 16, 0);
    if (k >= filled) return r;
    Put(&r, 0, c.Side(s, {wordBase + k / 32, k % 32}), 16 + k * b, b);
    if (k == 0) Put(&r, b, c.Side(s, {wordBase, 0}), 0, 16);
    return r;
}

}  // namespace

TEST(ConfigIscsiTable, EveryClassWritesItsFilesFromTheCopiesItsBitsName) {
    const std::vector<Scenario> scenarios = Scenarios();
    for (const IscsiClass& ic : kIscsiClasses) {
        // The large classes with shared words; the small one also with single
        // and all-ones bits, with and without second copies.
        std::vector<Scenario> runs = {scenarios[1]};
        if (ic.model == 15) runs = scenarios;
        for (const Scenario& s : runs) {
            SCOPED_TRACE(std::to_string(ic.model) + ": " + s.what);
            ConfigRun run;
            SmImageBuilder b;
            b.AddRcftAllorgt(s.words);
            const Copies chap =
                AddCopies(&b, "iSCSI_INIINF", 16 + ic.chapFilled * kChapB + 64, 20, s.second, ic.chapSearch);
            const Copies target =
                AddCopies(&b, "iSCSI_TGTINF", 16 + ic.targetFilled * kTargetB + 64, 30, s.second, ic.targetSearch);
            const Copies initiator =
                AddCopies(&b, "iSCSI_I_TGT", ic.h + 512 + 16 * ic.bt + 64, 40, s.second, ic.initiatorSearch);
            const size_t nftSize = ic.a == 0 ? 260112 + 64 : 16 + 4 * ic.a + 4 * ic.c + 64;
            const Copies nft = AddCopies(&b, "iSCSI_NETINF", nftSize, 50, s.second);
            run.AddSm("dkcsm00.dmp", b);
            EXPECT_TRUE(run.Exec(ic.model));

            for (unsigned k = 0; k < ic.chapFiles; ++k) {
                ASSERT_EQ(run.Config(NumberedFile("iscsichap", k, true)),
                          HeaderedRecord(chap, s, 84, k, ic.chapFilled, kChapB))
                    << k;
            }
            for (unsigned k = 0; k < ic.targetFiles; ++k) {
                ASSERT_EQ(run.Config(NumberedFile("iscsitarget", k, true)),
                          HeaderedRecord(target, s, 80, k, ic.targetFilled, kTargetB))
                    << k;
            }
            EXPECT_FALSE(run.HasConfig(NumberedFile("iscsichap", ic.chapFiles, true)));
            EXPECT_FALSE(run.HasConfig(NumberedFile("iscsitarget", ic.targetFiles, true)));

            // The initiator ports always from the first copy, written before the targets.
            EXPECT_EQ(run.Config("iscsiiniport.dat"), Cat(Slice(initiator.first, 0, 272 + ic.p), Bytes(16, 0)));
            for (unsigned k = 0; k < 16; ++k) {
                const Bytes& side = initiator.Side(s, {90, k});
                const Bytes expected =
                    Cat(Cat(Slice(side, ic.h + 32 * k, 32), Slice(side, ic.h + 512 + k * ic.bt, ic.bt)), Bytes(16, 0));
                ASSERT_EQ(run.Config(NumberedFile("iscsiinitarget", k, true)), expected) << k;
            }
            EXPECT_FALSE(run.HasConfig("iscsiinitarget10.dat"));
            const std::string log = run.Log();
            EXPECT_LT(log.find("iscsiiniport.dat"), log.find("iscsiinitarget00.dat"));

            // The network table from the first copy, whatever the bits.
            if (ic.a == 0) {
                EXPECT_EQ(run.Config("iscsinetinf.dat"), Slice(nft.first, 0, 260112));
            } else {
                for (unsigned k = 0; k < 4; ++k) {
                    const Bytes tail = k == 0 ? Slice(nft.first, 0, 16) : Bytes(16, 0);
                    const Bytes parts =
                        Cat(Slice(nft.first, 16 + k * ic.a, ic.a), Slice(nft.first, 16 + 4 * ic.a + k * ic.c, ic.c));
                    EXPECT_EQ(run.Config(NumberedFile("iscsinetinf", k, true)), Cat(parts, tail)) << k;
                }
                EXPECT_FALSE(run.HasConfig("iscsinetinf04.dat"));
            }
            EXPECT_EQ(run.CountLog("!!! Warning !!! "), 0);
        }
    }
}

TEST(ConfigIscsiTable, TheSecondCopySearchStartsAtTheFixedOffsetEvenInsideTheFirstCopy) {
    // The QB320_SMEM initiator table's data runs past its search start, so an
    // eyecatcher stored there inside the first copy is taken for the second copy.
    ConfigRun run;
    SmImageBuilder b(0);
    b.AddRcftAllorgt(AllorgtWords({{90, 0}}));
    const Bytes first = Pattern(5136 + 512 + 16 * 159744 + 64, 7);
    const size_t at = b.AddTable("iSCSI_I_TGT", first);
    const size_t inside = 2556696 + 64;  // from the eyecatcher; a multiple of 4
    ASSERT_EQ(at % 4, 0u);
    ASSERT_LT(inside + 12, 24 + first.size());
    b.PadTo(at + inside + 24 + first.size());  // the false copy's data lies within the file
    Bytes image = b.Build();
    const char eye[12] = {'i', 'S', 'C', 'S', 'I', '_', 'I', '_', 'T', 'G', 'T', 0};
    std::copy(eye, eye + 12, image.begin() + static_cast<std::ptrdiff_t>(at + inside));
    run.AddSm("dkcsm00.dmp", image);
    EXPECT_TRUE(run.Exec(15));
    const Bytes got = run.Config("iscsiinitarget00.dat");
    ASSERT_EQ(got.size(), 159792u);
    EXPECT_EQ(Slice(got, 0, 32), Slice(image, at + inside + 24 + 5136, 32));
    // Target 1 has no bit set: the first copy's.
    EXPECT_EQ(Slice(run.Config("iscsiinitarget01.dat"), 0, 32), Slice(first, 5136 + 32, 32));
}

TEST(ConfigIscsiTable, ACutOffTableKeepsItsSizesAndZeroFillsWhatIsMissing) {
    // The chap table ends inside block 2: files 0 and 1 are whole, file 2 keeps
    // what exists, files 3 to 7 are zero, and every short file warns once.
    ConfigRun run;
    SmImageBuilder b(0);
    const Bytes data = Pattern(16 + 8 * kChapB, 9);
    const size_t at = b.AddTable("iSCSI_INIINF", data);
    b.TruncateTo(at + 24 + 16 + 2 * kChapB + 40);
    run.AddSm("dkcsm00.dmp", b);
    EXPECT_TRUE(run.Exec(15));
    EXPECT_EQ(run.Config("iscsichap00.dat"), Cat(Slice(data, 16, kChapB), Slice(data, 0, 16)));
    EXPECT_EQ(run.Config("iscsichap01.dat"), Cat(Slice(data, 16 + kChapB, kChapB), Bytes(16, 0)));
    Bytes cut(kChapB + 16, 0);
    Put(&cut, 0, data, 16 + 2 * kChapB, 40);
    EXPECT_EQ(run.Config("iscsichap02.dat"), cut);
    EXPECT_EQ(run.Config("iscsichap07.dat"), Bytes(kChapB + 16, 0));
    EXPECT_EQ(run.CountLog("!!! Warning !!! "), 6);
    EXPECT_EQ(run.CountLog("(table=rcft_chapinft,file=iscsichap02.dat)"), 1);
}

TEST(ConfigIscsiTable, ACopyBeforeTheFixedSearchOffsetIsNotTheSecondCopy) {
    // QB320_SMEM chap table: a copy just behind the first one lies before the
    // search start (1311128 from the eyecatcher) and is passed over.
    ConfigRun run;
    SmImageBuilder b(0);
    b.AddRcftAllorgt(AllorgtWords({{84, 0}}));
    const Bytes first = Pattern(16 + 8 * kChapB, 1);
    const size_t at = b.AddTable("iSCSI_INIINF", first, 0);
    const size_t early = b.AddTable("iSCSI_INIINF", Bytes(8, 0xAB), 0);
    ASSERT_LT(early - at, 1311128u);
    const Bytes second = Pattern(16 + 8 * kChapB, 2);
    const size_t late = b.AddTable("iSCSI_INIINF", second, at + 1311128 - b.Size());
    ASSERT_EQ(late - at, 1311128u);
    run.AddSm("dkcsm00.dmp", b);
    EXPECT_TRUE(run.Exec(15));
    EXPECT_EQ(run.Config("iscsichap00.dat"), Cat(Slice(second, 16, kChapB), Slice(second, 0, 16)));
    EXPECT_EQ(run.Config("iscsichap01.dat"), Cat(Slice(first, 16 + kChapB, kChapB), Bytes(16, 0)));
}
