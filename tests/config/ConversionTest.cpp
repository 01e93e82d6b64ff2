// Pass 2 behind a whole conversion: SM dumps split from a container are read
// back and turned into configuration files.
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ConfigDumpImage.h"
#include "ConfigRun.h"
#include "ConversionRun.h"
#include "DemoContainer.h"
#include "DigestPieces.h"
#include "SmImageBuilder.h"
#include "kelvo.h"

using namespace kelvotest;

namespace {

// The configuration files the demo's SM dumps 0 to 2 give a model: the names
// as the layouts give them, written out here, not taken from the records.
std::set<std::string> DemoConfigFiles(int dkcModel) {
    std::set<std::string> names = {"_MadeFromSystemDump", "dkcprp.dat"};
    if (dkcModel == 21) return names;  // TERN5: the controller table only
    names.insert({"_EnvmonCreated", "envmon.dat", "actmn.dat", "hsemut.dat", "lmcpt.dat", "pdevtypebk.dat",
                  "rescnd.dat", "reseqp.dat", "reseqphv00.dat", "abreshv00.dat"});
    const struct {
        const char* prefix;
        bool twoDigits;  // "%02x", else "%x"
        unsigned count;
    } series[] = {
        {"hdevprp", false, 32}, {"pdevprp", false, 16}, {"vdv2hdv", false, 4}, {"own", true, 8}, {"abres", true, 4}};
    for (const auto& s : series) {
        for (unsigned n = 0; n < s.count; ++n) {
            char number[16];
            if (s.twoDigits)
                std::snprintf(number, sizeof(number), "%02x", n);
            else
                std::snprintf(number, sizeof(number), "%x", n);
            names.insert(std::string(s.prefix) + number + ".dat");
        }
    }
    return names;
}

}  // namespace

TEST(ConfigConversion, SmDumpsFromTheContainerGiveTheConfigurationFiles) {
    struct Case {
        uint32_t family, model;
        int dkcModel;
    };
    for (const Case& c : {Case{2, 5, 11}, Case{3, 0, 21}}) {
        SCOPED_TRACE(c.dkcModel);
        TempDir dir("conv");
        ContainerBuilder b(c.family, c.model);
        for (uint32_t sm : {0u, 1u, 2u}) {
            const Bytes image = BuildDemoSmDump(c.dkcModel, sm);
            constexpr size_t kChunk = 600000;  // below the largest record payload
            uint32_t seq = 1;
            for (size_t at = 0; at < image.size(); at += kChunk, ++seq) {
                const size_t n = std::min(kChunk, image.size() - at);
                b.Add(DkcRecord(0x11, sm, 0, seq, Slice(image, at, n), Compression::Zlib, at + n == image.size()));
            }
        }
        const std::string container = dir / "dump.bin";
        b.WriteTo(container);
        std::string out = dir.path();
        int rc = -7;
        ASSERT_EQ(ConvertSystemDump(container.c_str(), &out[0], KELVO_OPT_SM | KELVO_OPT_CONFIG, nullptr, nullptr, &rc),
                  0);
        EXPECT_EQ(ReadFileBytes(dir / "dkc200/dump/dkcsm00.dmp"), BuildDemoSmDump(c.dkcModel, 0));
        std::set<std::string> written;
        for (const FileNameList& f : com_SearchFile((dir / "dkc200/config").c_str(), "*")) written.insert(f.name);
        EXPECT_EQ(written, DemoConfigFiles(c.dkcModel));
        EXPECT_TRUE(FileExists(dir / "dkc200/config/dkcprp.dat"));
    }
}

// The demo states its own table sizes; they must be what the records read, so
// that a fault in a record shows here instead of moving the demo along.
TEST(ConfigDemo, TablesAreWhatTheRecordsRead) {
    const std::vector<DemoTableLayout> tables = DemoTableLayouts();
    for (size_t i = 0; i < tables.size(); ++i) {
        const DemoTableLayout& t = tables[i];
        for (LayoutColumn c : kClassCellColumn) {
            SCOPED_TRACE("demo table " + std::to_string(i) + ", column " + std::to_string(c));
            EXPECT_EQ(t.data[c], RecordDataSize(*t.records, c));
            EXPECT_EQ(t.secondCopyFrom[c], RecordSecondCopyFrom(*t.records, c));
        }
    }
}

// Asked for, every dump and configuration file of a conversion carries the
// digest of the bytes it holds, piece by piece, by the time the outcome is
// handed back (the WCHK1 dumps renamed while their writers are open too);
// not asked for, none does.
TEST(ConfigConversion, EveryOutputFileCarriesTheDigestOfItsBytes) {
    const struct {
        uint32_t family, model;
        bool wchk1, asked;
    } cases[] = {{2, 5, false, true}, {3, 0, true, true}, {2, 5, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.family) + " " + std::to_string(c.model) + (c.asked ? " asked" : ""));
        ContainerBuilder demo = BuildDemoContainer(c.family, c.model);
        if (c.wchk1) AddDemoWchk1Generations(&demo);
        const unsigned options = kOptAllDumps | KELVO_OPT_CONFIG;
        std::unique_ptr<ConversionRun> run(c.asked
                                               ? new ConversionRun(demo, options, ConversionRun::WithOutputDigests{})
                                               : new ConversionRun(demo, options));
        ASSERT_EQ(run->result, 0);
        size_t dumps = 0, configs = 0, manyPieces = 0, renamed = 0;
        for (const OutputFileState& f : run->outcome.files) {
            SCOPED_TRACE(f.name);
            if (f.kind != OutputKind::DumpFile && f.kind != OutputKind::ConfigFile) continue;
            (f.kind == OutputKind::DumpFile ? dumps : configs) += 1;
            if (f.name.find("wchk") != std::string::npos) ++renamed;
            ASSERT_EQ(f.digest.known, c.asked);
            if (!c.asked) continue;
            const FileDigest expected = PieceDigests(ReadFileBytes(run->out() + "/" + f.name));
            EXPECT_EQ(f.digest.bytes, expected.bytes);
            EXPECT_TRUE(f.digest.pieces == expected.pieces);
            if (f.digest.pieces.size() > 1) ++manyPieces;
        }
        EXPECT_GT(dumps, 0u);
        EXPECT_GT(configs, 0u);
        if (c.asked) {
            EXPECT_GT(manyPieces, 0u) << "a file over several pieces";
        }
        if (c.wchk1) {
            EXPECT_GT(renamed, 0u);
        }
    }
}
