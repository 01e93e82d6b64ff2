// The extraction framework: extractor per model, order of the steps, scan of
// the SM dump files and dispatch of the tables found.
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <typeinfo>

#include "ConfigRun.h"
#include "config/ExtractConfigQB320_HMEM.h"
#include "config/ExtractConfigQB320_MMEM.h"
#include "config/ExtractConfigQB320_SMEM.h"
#include "config/ExtractConfigTERN5.h"
#include "config/ExtractConfigVeskar4C4U.h"
#include "kelvo.h"

using namespace kelvotest;

namespace {

const std::vector<std::string> kOnlyMarker = {"_MadeFromSystemDump"};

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

namespace {

// The records of one SM dump stream: pieces of 1001 bytes, so that records
// end off the 4-byte grid and an eyecatcher can lie across two of them.
std::vector<kelvotest::Record> SmRecords(uint32_t unit, uint32_t firstSeq, const Bytes& image, bool last) {
    std::vector<kelvotest::Record> records;
    uint32_t seq = firstSeq;
    for (size_t at = 0; at < image.size(); at += 1001, ++seq) {
        const size_t n = std::min<size_t>(1001, image.size() - at);
        records.push_back(
            DkcRecord(0x11, unit, 0, seq, Slice(image, at, n), Compression::Zlib, last && at + n == image.size()));
    }
    return records;
}

}  // namespace

// The split indexes each SM dump as it writes it: a table whose eyecatcher
// lies across two records, records held back and written late, and a stream
// that starts its file over give the files of a pass that reads the dump
// files itself, and a file without a table is never read back.
TEST(ConfigScan, TheSplitsIndexGivesTheFilesOfAPassThatReadsTheFiles) {
    SmImageBuilder sm00;
    sm00.AddRcftAllorgt(AllorgtWords({{3, 16}}));
    SmImageBuilder sm02(0);
    sm02.PadTo(1000);  // "rcft_fxdkct " from 1000: its first word across the first two records
    sm02.AddTable("rcft_fxdkct ", Pattern(3000, 31), 0);
    sm02.AddTable("rcrt_fxpdvt ", Pattern(4 * 135168 + 16, 32));
    SmImageBuilder discarded(0);
    discarded.AddTable("RCF HSEM G0 ", Pattern(512, 33), 0);
    const Bytes zeros(64 * 1024, 0);

    ContainerBuilder b(2, 5);
    for (const kelvotest::Record& r : SmRecords(0, 1, sm00.Build(), true)) b.Add(r);
    // dkcsm03.dmp: a table that a restart of the stream discards.
    for (const kelvotest::Record& r : SmRecords(3, 1, discarded.Build(), false)) b.Add(r);
    std::vector<kelvotest::Record> sm02Records = SmRecords(2, 1, sm02.Build(), true);
    std::swap(sm02Records[1], sm02Records[3]);  // held back, then written late
    for (const kelvotest::Record& r : sm02Records) b.Add(r);
    for (const kelvotest::Record& r : SmRecords(3, 1, Pattern(2000, 34), true)) b.Add(r);
    for (const kelvotest::Record& r : SmRecords(7, 1, zeros, true)) b.Add(r);
    TempDir dir("index");
    b.WriteTo(dir / "sm.dmp");
    std::string out = dir / "out";
    ASSERT_TRUE(com_MakeDirectory(out.c_str()));
    std::string log = dir / "kelvo.log";
    int rc = 0;
    ASSERT_EQ(ConvertSystemDump((dir / "sm.dmp").c_str(), &out[0], KELVO_OPT_SM | KELVO_OPT_CONFIG | KELVO_OPT_TRACE,
                                nullptr, &log[0], &rc),
              0);
    const std::string text = ReadTextFile(log);
    EXPECT_NE(text.find("Rewind   : dkc200"), std::string::npos);
    EXPECT_NE(text.find("PendingWrite: dkc200"), std::string::npos);
    EXPECT_EQ(text.find("Read " + out + "/dkc200/dump/dkcsm07.dmp"), std::string::npos) << text;

    // The same dump files through a pass that indexes them by reading them.
    ConfigRun run;
    for (const char* name : {"dkcsm00.dmp", "dkcsm02.dmp", "dkcsm03.dmp", "dkcsm07.dmp"})
        run.AddSm(name, ReadFileBytes(out + "/dkc200/dump/" + name));
    ASSERT_TRUE(run.Exec(11));
    const std::vector<std::string> files = run.ConfigFiles();
    EXPECT_NE(std::find(files.begin(), files.end(), "dkcprp.dat"), files.end());
    EXPECT_EQ(std::find(files.begin(), files.end(), "hsemut.dat"), files.end());  // only in the discarded bytes
    for (const std::string& name : files) {
        if (name == "_MadeFromSystemDump") continue;
        EXPECT_TRUE(ReadFileBytes(out + "/dkc200/config/" + name) == run.Config(name)) << name;
    }
}
