// Configuration files written as whole tables: sizes per extractor class,
// copy choice, the split ownership table and the environment monitor.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "ConfigRun.h"

using namespace kelvotest;

namespace {

constexpr size_t kOwnPiece = 262144;

// One SM dump file with every whole table in a single, generous first copy.
struct WholeTableDump {
    Bytes fxdkct = Pattern(9400, 1);
    Bytes lmcpt = Pattern(300, 2);
    Bytes ptypbkvld = Pattern(2000, 3);
    Bytes actmmt = Pattern(70000, 4);
    Bytes envmon = Pattern(3000, 5);
    Bytes own = Pattern(8 * kOwnPiece, 6);
    size_t envmonAt = 0;

    SmImageBuilder Build() {
        SmImageBuilder b;
        b.AddTable("rcft_fxdkct ", fxdkct);
        b.AddTable("rcft_lmcpt  ", lmcpt);
        b.AddTable("ptypbkvldr  ", ptypbkvld);
        b.AddTable("rcf_actmtt", actmmt);
        envmonAt = b.AddTable("ENVMON  ", envmon);
        b.AddTable("sm_ownp", own);
        return b;
    }
};

std::vector<uint32_t> AllBitsExceptTheTables() {
    std::vector<uint32_t> words(256, 0xFFFFFFFF);
    words[4] = ~(0x00000200u | 0x00000010u);
    words[127] = ~(0x01000000u | 0x40000000u);
    return words;
}

}  // namespace

TEST(ConfigWholeTable, EachClassWritesItsSizes) {
    struct Case {
        int model;
        size_t dkcprp, lmcpt, pdevtypebk, actmn, envmon;
    };
    const Case cases[] = {
        {1, 9344, 192, 400, 67632, 1032},    // QB310: fixed controller table
        {12, 9400, 192, 1552, 67632, 2312},  // QB320_HMEM: size field
        {14, 9400, 64, 1552, 67632, 2312},   // QB320_MMEM
        {15, 9400, 64, 400, 67632, 776},     // QB320_SMEM
        {33, 9400, 192, 1552, 67632, 2332},  // Veskar4C_4U
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        ConfigRun run;
        WholeTableDump d;
        run.AddSm("dkcsm01.dmp", d.Build());
        EXPECT_TRUE(run.Exec(c.model));

        EXPECT_EQ(run.Config("dkcprp.dat"), Slice(d.fxdkct, 0, c.dkcprp));
        EXPECT_EQ(run.Config("lmcpt.dat"), Slice(d.lmcpt, 0, c.lmcpt));
        EXPECT_EQ(run.Config("pdevtypebk.dat"), Slice(d.ptypbkvld, 0, c.pdevtypebk));
        EXPECT_EQ(run.Config("actmn.dat"), Slice(d.actmmt, 0, c.actmn));

        // envmon.dat: the eyecatcher, then the data from offset 32 of the image.
        Bytes envmon = {'E', 'N', 'V', 'M', 'O', 'N', ' ', ' '};
        const Bytes rest = Slice(d.envmon, 8, c.envmon - 8);
        envmon.insert(envmon.end(), rest.begin(), rest.end());
        EXPECT_EQ(run.Config("envmon.dat"), envmon);
        EXPECT_TRUE(run.HasConfig("_EnvmonCreated"));
        EXPECT_EQ(run.Config("_EnvmonCreated").size(), 0u);

        for (unsigned n = 0; n < 8; ++n) {
            char name[16];
            std::snprintf(name, sizeof(name), "own%02x.dat", n);
            ASSERT_EQ(run.Config(name), Slice(d.own, n * kOwnPiece, kOwnPiece)) << name;
        }
        EXPECT_EQ(run.CountLog("!!! Warning !!! "), 0);
        EXPECT_EQ(run.ConfigFiles().size(), 1u + 4u + 2u + 8u);
    }
}

TEST(ConfigWholeTable, EachTableFollowsItsOwnSideBit) {
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        bool fxdkctSecond, lmcptSecond, ptypSecond, actmnSecond;
    };
    const Case cases[] = {
        {"no bit", AllorgtWords({}), false, false, false, false},
        {"word 4 mask 0x200 only", AllorgtWords({{4, 22}}), true, false, false, false},
        {"word 4 mask 0x10", AllorgtWords({{4, 27}}), false, true, false, false},
        {"word 127 bits 7 and 1", AllorgtWords({{127, 7}, {127, 1}}), false, false, true, true},
        {"every bit but the tables'", AllBitsExceptTheTables(), false, false, false, false},
    };
    for (int model : {1, 11}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(model) + ": " + c.what);
            ConfigRun run;
            SmImageBuilder b;
            b.AddRcftAllorgt(c.words);
            b.AddTwoCopies("rcft_fxdkct ", Pattern(9344, 1), Pattern(9344, 2));
            b.AddTwoCopies("rcft_lmcpt  ", Pattern(192, 3), Pattern(192, 4));
            b.AddTwoCopies("ptypbkvldr  ", Pattern(1552, 5), Pattern(1552, 6), "ptypbkvld2r ");
            b.AddTwoCopies("rcf_actmtt", Pattern(67632, 7), Pattern(67632, 8));
            run.AddSm("dkcsm00.dmp", b);
            EXPECT_TRUE(run.Exec(model));
            const size_t ptyp = model == 1 ? 400 : 1552;
            EXPECT_EQ(run.Config("dkcprp.dat"), Pattern(9344, c.fxdkctSecond ? 2 : 1));
            EXPECT_EQ(run.Config("lmcpt.dat"), Pattern(192, c.lmcptSecond ? 4 : 3));
            EXPECT_EQ(run.Config("pdevtypebk.dat"), Slice(Pattern(1552, c.ptypSecond ? 6 : 5), 0, ptyp));
            EXPECT_EQ(run.Config("actmn.dat"), Pattern(67632, c.actmnSecond ? 8 : 7));
        }
    }
}

TEST(ConfigWholeTable, TheSecondCopyIsSearchedBehindTheFirstCopysSizeField) {
    // The search starts 24 + size field bytes behind the first eyecatcher,
    // whatever the class writes; the second copy's own size field is not read.
    struct Case {
        const char* what;
        int model;
        const char* eyecatcher;
        uint32_t firstSizeField;
        Bytes first, second;
        const char* file;
        Bytes expected;
    };
    const Case cases[] = {
        {"QB310 writes 9344 bytes of a table whose size field says 100", 1, "rcft_fxdkct ", 100, Pattern(100, 1),
         Pattern(9344, 2), "dkcprp.dat", Pattern(9344, 2)},
        {"a size field reaching past the second copy hides it", 11, "rcft_lmcpt  ", 4096, Pattern(192, 3),
         Pattern(192, 4), "lmcpt.dat", Pattern(192, 3)},
        {"the first copy's size is taken from the second copy", 11, "rcft_fxdkct ", 500, Pattern(500, 5),
         Pattern(800, 6), "dkcprp.dat", Slice(Pattern(800, 6), 0, 500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigRun run;
        SmImageBuilder b;
        b.AddRcftAllorgt(AllorgtWords({{4, 22}, {4, 27}}));
        b.AddTableWithSize(c.eyecatcher, c.first, c.firstSizeField);
        b.AddTable(c.eyecatcher, c.second);
        b.PadTo(b.Size() + 8192);
        run.AddSm("dkcsm00.dmp", b);
        EXPECT_TRUE(run.Exec(c.model));
        EXPECT_EQ(run.Config(c.file), c.expected);
    }
}

TEST(ConfigWholeTable, WithoutASecondCopyTheFirstIsWrittenWhateverTheBit) {
    ConfigRun run;
    SmImageBuilder b;
    b.AddRcftAllorgt(std::vector<uint32_t>(256, 0xFFFFFFFF));
    b.AddTable("rcft_lmcpt  ", Pattern(192, 3));
    // The table's own eyecatcher twice: pdevtypebk's second copy has its own.
    b.AddTwoCopies("ptypbkvldr  ", Pattern(1552, 5), Pattern(1552, 6));
    run.AddSm("dkcsm00.dmp", b);
    EXPECT_TRUE(run.Exec(11));
    EXPECT_EQ(run.Config("lmcpt.dat"), Pattern(192, 3));
    EXPECT_EQ(run.Config("pdevtypebk.dat"), Pattern(1552, 5));
}

TEST(ConfigWholeTable, ATableCutOffByTheFileEndKeepsItsBytesAndZeroesTheRestWithOneWarning) {
    ConfigRun run;
    SmImageBuilder b(0);
    const size_t at = b.AddTable("rcft_fxdkct ", Pattern(9344, 1));
    b.TruncateTo(at + 24 + 100);
    run.AddSm("dkcsm00.dmp", b);
    EXPECT_TRUE(run.Exec(1));
    Bytes expected = Slice(Pattern(9344, 1), 0, 100);
    expected.resize(9344, 0);
    EXPECT_EQ(run.Config("dkcprp.dat"), expected);
    EXPECT_EQ(run.CountLog("!!! Warning !!! "), 1);
    EXPECT_EQ(run.CountLog("(table=rcft_fxdkct,file=dkcprp.dat)"), 1);
    EXPECT_TRUE(run.Extractor().IsRowDone(kRow_rcft_fxdkct));
}

TEST(ConfigWholeTable, AShortOwnershipTableStillGivesEightFiles) {
    // The size field is not read; pieces past the end of the file become zero.
    ConfigRun run;
    SmImageBuilder b(0);
    const Bytes own = Pattern(kOwnPiece + 1000, 6);
    b.AddTableWithSize("sm_ownp", own, 16);
    run.AddSm("dkcsm00.dmp", b);
    EXPECT_TRUE(run.Exec(14));
    EXPECT_EQ(run.Config("own00.dat"), Slice(own, 0, kOwnPiece));
    Bytes own01 = Slice(own, kOwnPiece, 1000);  // what there is of the second piece
    own01.resize(kOwnPiece, 0);
    EXPECT_EQ(run.Config("own01.dat"), own01);
    EXPECT_EQ(run.Config("own07.dat"), Bytes(kOwnPiece, 0));
    EXPECT_EQ(run.CountLog("!!! Warning !!! "), 7);
    EXPECT_EQ(run.CountLog("(table=own_mngtblst,file=own01.dat)"), 1);
}

TEST(ConfigWholeTable, AnImpossibleSizeFieldSkipsTheControllerTable) {
    ConfigRun run;
    SmImageBuilder b;
    b.AddTableWithSize("rcft_fxdkct ", Pattern(64, 1), 0xFFFFFFF0u);
    run.AddSm("dkcsm00.dmp", b);
    EXPECT_TRUE(run.Exec(11));
    EXPECT_FALSE(run.HasConfig("dkcprp.dat"));
    EXPECT_EQ(run.CountLog("(table=rcft_fxdkct,size=0xFFFFFFF0)"), 1);
}

TEST(ConfigWholeTable, AFailedEnvmonWriteLeavesTheRowOpenForTheNextFile) {
    ConfigRun run;
    mkdir(run.ConfigPath("envmon.dat").c_str(), 0777);  // cannot be created as a file
    // The failure also ends the ENVMON scan of that file: its second image is not tried.
    SmImageBuilder first;
    first.AddTable("ENVMON  ", Pattern(2400, 5));
    first.AddTable("ENVMON  ", Pattern(2400, 6));
    run.AddSm("dkcsm01.dmp", first);
    SmImageBuilder second;
    second.AddTable("ENVMON  ", Pattern(2400, 7));
    run.AddSm("dkcsm02.dmp", second);
    EXPECT_TRUE(run.Exec(11));
    EXPECT_FALSE(run.Extractor().IsRowDone(kRow_erwt_dkustndt));
    EXPECT_EQ(run.CountLog("Create dkc200/config/envmon.dat\n"), 2);
    EXPECT_EQ(run.CountLog("Create dkc200/config/_EnvmonCreated\n"), 2);
    EXPECT_TRUE(run.HasConfig("_EnvmonCreated"));
}

TEST(ConfigWholeTable, BytesLostWhenTheFileIsClosedAreAFailedWrite) {
    // A full device takes the buffered bytes and refuses them at close. It
    // stands in the config directory itself: output files are never written
    // through a link, so a link to /dev/full would just be replaced.
    struct Case {
        const char* file;
        size_t row;
        bool done;  // only envmon.dat passes the failure on
    };
    for (const Case& c : {Case{"envmon.dat", kRow_erwt_dkustndt, false}, Case{"lmcpt.dat", kRow_rcft_lmcpt, true}}) {
        SCOPED_TRACE(c.file);
        ConfigRun run;
        if (mknod(run.ConfigPath(c.file).c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
            GTEST_SKIP() << "cannot make a full device here";
        SmImageBuilder b;
        b.AddTable("rcft_lmcpt  ", Pattern(192, 2));
        b.AddTable("ENVMON  ", Pattern(2400, 5));
        run.AddSm("dkcsm01.dmp", b);
        EXPECT_TRUE(run.Exec(11));
        EXPECT_EQ(run.Extractor().IsRowDone(c.row), c.done);
        EXPECT_EQ(run.CountLog(std::string("!!! Error !!! Failed to write the file.(file=dkc200/config/") + c.file), 1);
    }
}

TEST(ConfigWholeTable, AHugeTableThatLiesWithinTheFileIsWritten) {
    // Above the bound that guards against garbage size fields, but all there.
    constexpr size_t kSize = (64u << 20) + 4;
    ConfigRun run;
    SmImageBuilder b(0);
    Bytes data(kSize, 0);
    for (size_t i = 0; i < kSize; i += 4093) data[i] = static_cast<uint8_t>(i >> 12);
    b.AddTable("rcft_fxdkct ", data);
    run.AddSm("dkcsm00.dmp", b);
    EXPECT_TRUE(run.Exec(11));
    EXPECT_TRUE(run.Config("dkcprp.dat") == data);
    EXPECT_EQ(run.CountLog("!!! Warning !!! "), 0);
}

TEST(ConfigWholeTable, DemoSmDumpsGiveEveryWholeTableFile) {
    for (int model : {1, 11, 14, 15, 21, 31}) {
        SCOPED_TRACE(model);
        ConfigRun run;
        for (unsigned sm : {0u, 1u, 2u}) {
            char name[16];
            std::snprintf(name, sizeof(name), "dkcsm%02x.dmp", sm);
            run.AddSm(name, BuildDemoSmDump(model, sm));
        }
        EXPECT_TRUE(run.Exec(model));
        // Plus the resource tables (three files in QB310, six elsewhere) and the
        // block-wise tables (16 files in QB310, 55 in QB320, 71 in Veskar4C); none in TERN5.
        EXPECT_EQ(run.ConfigFiles().size(), model == 21 ? 2u : model == 1 ? 34u : model == 31 ? 92u : 76u);
        EXPECT_EQ(run.CountLog("!!! Warning !!! "), 0);
    }
}
