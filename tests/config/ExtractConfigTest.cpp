// The extraction framework: extractor per model, order of the steps, scan of
// the SM dump files and dispatch of the tables found.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <map>
#include <string>
#include <typeinfo>

#include "ConfigRun.h"
#include "config/ExtractConfigQB320_HMEM.h"
#include "config/ExtractConfigQB320_MMEM.h"
#include "config/ExtractConfigQB320_SMEM.h"
#include "config/ExtractConfigTERN5.h"
#include "config/ExtractConfigVeskar4C4U.h"

using namespace kelvotest;

namespace {

const std::vector<std::string> kOnlyMarker = {"_MadeFromSystemDump"};

std::map<std::string, int> g_reads;
void CountRead(const char* path) { ++g_reads[path]; }

}  // namespace

TEST(ConfigExtractor, CreatePicksTheClassOfTheModel) {
    struct Case {
        int model;
        const std::type_info* type;  // null: no extractor
    };
    const Case cases[] = {
        {1, &typeid(CExtractConfig)},
        {3, &typeid(CExtractConfig)},
        {11, &typeid(CExtractConfigQB320_HMEM)},
        {13, &typeid(CExtractConfigQB320_HMEM)},
        {14, &typeid(CExtractConfigQB320_MMEM)},
        {15, &typeid(CExtractConfigQB320_SMEM)},
        {21, &typeid(CExtractConfigTERN5)},
        {31, &typeid(CExtractConfigVeskar4C_4U)},
        {33, &typeid(CExtractConfigVeskar4C_4U)},
        {0, nullptr},
        {4, nullptr},
        {10, nullptr},
        {16, nullptr},
        {20, nullptr},
        {22, nullptr},
        {30, nullptr},
        {34, nullptr},
        {-1, nullptr},
        {1000, nullptr},
    };
    std::unique_ptr<COptionManager> options = COptionManager::Create();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        std::unique_ptr<CExtractConfig> e = CExtractConfig::Create(options.get(), c.model);
        if (c.type == nullptr) {
            EXPECT_EQ(e, nullptr);
        } else {
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(typeid(*e), *c.type);
            EXPECT_EQ(e->GetDkcModel(), c.model);
        }
    }
}

TEST(ConfigExtractor, ShortEyecatchersKeepTheirLength) {
    EXPECT_STREQ(CExtractConfig::ConfTable[kRow_erwt_dkustndt].eyecatcher, "ENVMON  ");
    EXPECT_STREQ(CExtractConfig::ConfTable[kRow_rcft_iscsi_i_targett].eyecatcher, "iSCSI_I_TGT");
}

TEST(ConfigScan, SmNotSelectedOnlyReportsTheSkip) {
    for (unsigned word : {0x10000u, 0x11000u, 0x11002u}) {  // no SM; restricted SM mode (with or without SM bit)
        SCOPED_TRACE(word);
        ConfigRun run(word);
        SmImageBuilder b;
        b.AddTable("rcft_lmcpt  ", Bytes(192, 1));
        run.AddSm("dkcsm00.dmp", b);
        EXPECT_TRUE(run.Exec(11));
        EXPECT_EQ(run.Console(), "Skip the making of the configuration files.\n");
        EXPECT_EQ(run.CountLog(" - Skip the making of the configuration files.\n"), 1);
        EXPECT_TRUE(run.ConfigFiles().empty());
    }
}

TEST(ConfigScan, MissingEmptyOrBrokenSmFilesNeverFailTheConversion) {
    // No dump directory at all.
    {
        ConfigRun run(kWordSmWithConfig, false);
        EXPECT_TRUE(run.Exec(1));
        EXPECT_EQ(run.ConfigFiles(), kOnlyMarker);
        EXPECT_EQ(run.Config("_MadeFromSystemDump").size(), 0u);
        EXPECT_NE(run.Console().find("Making the configuration files.\n"), std::string::npos);
        EXPECT_EQ(run.CountLog(" - Making the configuration files.\n"), 1);
    }
    // Empty dkcsm00.dmp (no rcft_allorgt), a directory named like an SM dump,
    // a file that ends inside an eyecatcher: the good file is still converted.
    for (int model : {1, 14, 21, 31}) {
        SCOPED_TRACE(model);
        ConfigRun run;
        run.AddSm("dkcsm00.dmp", Bytes());
        mkdir(run.DumpPath("dkcsm01.dmp").c_str(), 0777);
        run.AddSm("dkcsm02.dmp", Bytes{'r', 'c', 'f', 't', '_', 'f', 'x'});
        SmImageBuilder good;
        good.AddTable("rcft_fxdkct ", Pattern(9344, 5));
        run.AddSm("dkcsm03.dmp", good);
        EXPECT_TRUE(run.Exec(model));
        EXPECT_EQ(run.Config("dkcprp.dat"), Pattern(9344, 5));
        EXPECT_TRUE(run.Extractor().IsRowDone(kRow_rcft_fxdkct));
    }
}

TEST(ConfigScan, TheFileThatSortsFirstByBytesProducesTheTable) {
    ConfigRun run;
    // Byte order puts "Z" (0x5A) before "a" (0x61); a locale order would not.
    SmImageBuilder upper, lower;
    upper.AddTwoCopies("rcf_actmtt", Pattern(67632, 1), Pattern(67632, 2));
    lower.AddTwoCopies("rcf_actmtt", Pattern(67632, 3), Pattern(67632, 4));
    run.AddSm("dkcsmaa.dmp", lower);
    run.AddSm("dkcsmZZ.dmp", upper);
    run.AddSm("other.dmp", lower);  // not an SM dump name
    EXPECT_TRUE(run.Exec(11));
    EXPECT_EQ(run.Config("actmn.dat"), Pattern(67632, 1));
}

TEST(ConfigScan, EyecatchersAreMatchedOnlyAlignedAndOverTwelveCharacters) {
    struct Case {
        const char* what;
        Bytes eyecatcherField;  // the first 12 bytes of the table image
        size_t misalign;
        bool found;
    };
    auto field = [](const char* text, size_t n) {
        Bytes f(12, 0);
        std::memcpy(f.data(), text, n);
        return f;
    };
    const Case cases[] = {
        {"aligned", field("rcft_lmcpt  ", 12), 0, true},
        {"misaligned by 2", field("rcft_lmcpt  ", 12), 2, false},
        {"short text with NUL", field("sm_ownp", 7), 0, true},
        {"short text without NUL", field("sm_ownpX", 8), 0, false},
        {"ENVMON with NUL", field("ENVMON  ", 8), 0, true},
        {"ENVMON followed by text", field("ENVMON  ABCD", 12), 0, false},
        // The comparison ends at the NUL: what follows it is not compared.
        {"short text, NUL, then text", field("sm_ownp\0XYZW", 12), 0, true},
        {"ENVMON, NUL, then text", field("ENVMON  \0ABC", 12), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigRun run;
        Bytes image = c.eyecatcherField;
        image.resize(24 + 2 * 1024 * 1024 + 4096, 0);
        image[12] = 0;  // size field
        image[13] = 0x10;
        SmImageBuilder b(64);
        b.AddRaw(Bytes(c.misalign, 0));
        b.AddRaw(image);
        run.AddSm("dkcsm01.dmp", b);
        EXPECT_TRUE(run.Exec(1));
        const std::vector<std::string> files = run.ConfigFiles();
        EXPECT_EQ(files.size() > 1, c.found);
    }
}

TEST(ConfigScan, RowsTheScanCannotWriteStayOpenAndTheScanGoesOn) {
    // Every row a scan text reaches has its output; what stays open is a hit
    // that names no row, and the row no scan text starts, although the QB320
    // family has an output for it.
    ConfigRun run;
    SmImageBuilder b;
    b.AddTable("iSCSI_NOROW ", Bytes(256, 3));  // an "iSCS" hit of no row
    b.AddTable("cvdevinf    ", Bytes(64, 4));   // no scan text starts this row
    b.AddTable("rcft_lmcpt  ", Pattern(192, 9));
    run.AddSm("dkcsm01.dmp", b);
    EXPECT_TRUE(run.Exec(12));
    EXPECT_EQ(run.Config("lmcpt.dat"), Pattern(192, 9));
    for (size_t row = 0; row < kConfTableRows; ++row) {
        EXPECT_EQ(run.Extractor().IsRowDone(row), row == kRow_rcft_lmcpt) << row;
    }
    const std::vector<std::string> expected = {"_MadeFromSystemDump", "lmcpt.dat"};
    EXPECT_EQ(run.ConfigFiles(), expected);
}

TEST(ConfigScan, Tern5WritesOnlyTheControllerTableAndClosesEveryOtherRow) {
    ConfigRun run;
    SmImageBuilder b;
    b.AddTable("rcft_fxdkct ", Pattern(500, 1));
    b.AddTable("rcft_lmcpt  ", Bytes(192, 2));
    b.AddTable("ptypbkvldr  ", Bytes(1552, 3));
    b.AddTable("rcf_actmtt", Bytes(67632, 4));
    b.AddTable("ENVMON  ", Bytes(4000, 5));
    b.AddTable("RCF FXHDV G0", Bytes(64, 6));
    b.AddTable("sm_ownp", Bytes(2 * 1024 * 1024, 7));
    run.AddSm("dkcsm00.dmp", b);
    EXPECT_TRUE(run.Exec(21));
    const std::vector<std::string> expected = {"_MadeFromSystemDump", "dkcprp.dat"};
    EXPECT_EQ(run.ConfigFiles(), expected);
    EXPECT_EQ(run.Config("dkcprp.dat"), Pattern(500, 1));
    for (size_t row : {kRow_rcft_lmcpt, kRow_rcft_ptypbkvldt, kRow_rcft_actmmt, kRow_erwt_dkustndt, kRow_rcft_fxhdvt,
                       kRow_own_mngtblst}) {
        EXPECT_TRUE(run.Extractor().IsRowDone(row)) << row;
    }
}

TEST(ConfigScan, RcftAllorgtLoadsHalfTheWordsForQB310) {
    struct Case {
        int model;
        size_t words;
    };
    for (const Case& c : {Case{2, 128}, Case{12, 256}, Case{21, 256}, Case{32, 256}}) {
        SCOPED_TRACE(c.model);
        ConfigRun run;
        std::vector<uint32_t> words(256);
        for (size_t i = 0; i < words.size(); ++i) words[i] = 0x01000000u + static_cast<uint32_t>(i);
        SmImageBuilder b;
        b.AddRcftAllorgt(words);
        run.AddSm("dkcsm00.dmp", b);
        EXPECT_TRUE(run.Exec(c.model));
        const RcftAllorgtWords& got = run.Extractor().GetRcftAllorgtWords();
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i], i < c.words ? words[i] : 0u) << "word " << i;
        }
    }
}

TEST(ConfigScan, RcftAllorgtIsReadFromSm00Only) {
    ConfigRun run;
    SmImageBuilder sm01;
    sm01.AddRcftAllorgt(std::vector<uint32_t>(256, 0xFFFFFFFF));
    sm01.AddTwoCopies("rcft_lmcpt  ", Pattern(192, 3), Pattern(192, 4));
    run.AddSm("dkcsm00.dmp", Bytes(64, 0));
    run.AddSm("dkcsm01.dmp", sm01);
    EXPECT_TRUE(run.Exec(11));
    for (uint32_t w : run.Extractor().GetRcftAllorgtWords()) ASSERT_EQ(w, 0u);
    EXPECT_EQ(run.Config("lmcpt.dat"), Pattern(192, 3));
}

TEST(ConfigScan, RcftAllorgtCutOffByTheFileEndKeepsTheRestZero) {
    ConfigRun run;
    std::vector<uint32_t> words(256, 0xFFFFFFFF);
    SmImageBuilder b(0);
    const size_t at = b.AddRcftAllorgt(words);
    b.TruncateTo(at + 24 + 4 * 10 + 2);  // ten whole words and half of the eleventh
    run.AddSm("dkcsm00.dmp", b);
    EXPECT_TRUE(run.Exec(11));
    const RcftAllorgtWords& got = run.Extractor().GetRcftAllorgtWords();
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], i < 10 ? 0xFFFFFFFFu : 0u) << "word " << i;
    EXPECT_EQ(run.CountLog("!!! Warning !!! "), 1);
    EXPECT_EQ(run.CountLog("table=rcft_allorgt"), 1);
}

TEST(ConfigScan, ConfigurationDumpImagesAreReadFromTheFamilysFiles) {
    // Every extractor reads dkcsm05.dmp; the second image comes from dkcsm09.dmp
    // (QB310, QB320) or dkcsm01.dmp (TERN5, Veskar4C). The scan reads each once more.
    struct Case {
        int model;
        int opens01, opens05, opens09;
    };
    for (const Case& c : {Case{1, 1, 2, 2}, Case{15, 1, 2, 2}, Case{21, 2, 2, 1}, Case{31, 2, 2, 1}}) {
        SCOPED_TRACE(c.model);
        ConfigRun run;
        for (const char* name : {"dkcsm01.dmp", "dkcsm05.dmp", "dkcsm09.dmp"}) run.AddSm(name, Bytes(64, 0));
        EXPECT_TRUE(run.Exec(c.model));
        EXPECT_EQ(run.CountLog("Open " + run.DumpPath("dkcsm01.dmp") + "\n"), c.opens01);
        EXPECT_EQ(run.CountLog("Open " + run.DumpPath("dkcsm05.dmp") + "\n"), c.opens05);
        EXPECT_EQ(run.CountLog("Open " + run.DumpPath("dkcsm09.dmp") + "\n"), c.opens09);
    }
}

TEST(ConfigScan, AFileStillWholeInTheBufferIsUsedAgainWithoutARead) {
    // dkcsm00.dmp serves the rcft_allorgt words and then its own scan; a file
    // scanned last serves the image cut from it next. Any other file read in
    // between means a new read; a missing one does not. Each use still logs
    // its Open and Close lines.
    struct Case {
        int model;
        std::vector<const char*> files;
        int reads00, reads05, reads09, opens00, opens05, opens09;
    };
    const Case cases[] = {
        // TERN5: the scan ends with dkcsm05.dmp, which image 1 to 3 then use.
        {21, {"dkcsm00.dmp", "dkcsm05.dmp"}, 1, 1, 0, 2, 2, 0},
        // QB310: dkcsm09.dmp is scanned after dkcsm05.dmp and read again after
        // it; aouvolcnct reads dkcsm00.dmp again after the images.
        {1, {"dkcsm00.dmp", "dkcsm05.dmp", "dkcsm09.dmp"}, 2, 2, 2, 3, 2, 2},
        // QB310 with dkcsm00.dmp alone: the files that are not there leave it
        // in the buffer for aouvolcnct.
        {1, {"dkcsm00.dmp"}, 1, 0, 0, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        ConfigRun run;
        for (const char* name : c.files) run.AddSm(name, Bytes(64, 0));
        g_reads.clear();
        com_SetReadDumpHook(&CountRead);
        EXPECT_TRUE(run.Exec(c.model));
        com_SetReadDumpHook(nullptr);
        EXPECT_EQ(g_reads[run.DumpPath("dkcsm00.dmp")], c.reads00);
        EXPECT_EQ(g_reads[run.DumpPath("dkcsm05.dmp")], c.reads05);
        EXPECT_EQ(g_reads[run.DumpPath("dkcsm09.dmp")], c.reads09);
        EXPECT_EQ(run.CountLog("Open " + run.DumpPath("dkcsm00.dmp") + "\n"), c.opens00);
        EXPECT_EQ(run.CountLog("Open " + run.DumpPath("dkcsm05.dmp") + "\n"), c.opens05);
        EXPECT_EQ(run.CountLog("Open " + run.DumpPath("dkcsm09.dmp") + "\n"), c.opens09);
        EXPECT_EQ(run.CountLog("Close " + run.DumpPath("dkcsm00.dmp") + "\n"), c.opens00);
    }
}
