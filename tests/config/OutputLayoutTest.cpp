// The layout records and the model table: internal consistency of every
// record of every column, file-name patterns, and which layout column each
// model reads each row with.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ConfigRun.h"
#include "common/ModelTable.h"
#include "config/ConfOutputs.h"
#include "config/OutputLayoutChecks.h"

using namespace kelvotest;

namespace {

constexpr LayoutColumn kAllColumns[] = {kLayoutQB310_1,    kLayoutQB310_2,    kLayoutQB310_3, kLayoutQB320,
                                        kLayoutQB320_MMEM, kLayoutQB320_SMEM, kLayoutTERN5,   kLayoutVeskar4C};

// Empty when the piece lies inside [0, size) wherever block k (< blocks) puts it.
std::string PieceProblem(const BlockPiece& p, uint64_t size, uint32_t blocks, bool inPlace) {
    if (p.length == 0) return "";
    const uint64_t last = inPlace && blocks > 0 ? (blocks - 1) * p.stride : 0;
    if (p.output + last + p.length > size) return "piece reaches past the record";
    if (inPlace && p.output != p.source) return "block not in place";
    return "";
}

void CheckRecord(const std::string& where, const OutputLayout& l) {
    SCOPED_TRACE(where);
    const char* problem = layout_checks::RecordProblem(l);  // what the build asserts of every record
    EXPECT_EQ(problem, nullptr) << problem;
    if (l.walk == Walk::Nothing) return;
    ASSERT_NE(l.name.prefix, nullptr);
    if (l.walk != Walk::PlacedBlocks) {  // placed blocks: its files have sizes of their own
        ASSERT_GT(l.size, 0u);
    }
    for (size_t i = 0; i < l.side.count; ++i) {
        const SideRun& r = l.side.runs[i];
        EXPECT_LT(r.word, kRcftAllorgtWords);
        EXPECT_LE(r.firstBit, r.lastBit);
        EXPECT_LT(r.lastBit, 32);
    }
    EXPECT_LT(l.pair.word, kRcftAllorgtWords);
    EXPECT_LT(l.pair.bit, 32u);
    if (l.copy == CopyRule::PerBlock) {
        // A row for every file (a class may fill fewer), or for every block laid in place.
        EXPECT_EQ(l.side.Rows(), l.walk == Walk::FilePerBlock ? l.files : l.blocks) << "one SideMng row per block";
    }
    if (l.copy == CopyRule::FirstCopy) {
        EXPECT_EQ(l.side.count, 0) << "a first-copy table reads no bit";
    }
    char name[kFileNameMax];
    std::set<std::string> names;
    const uint32_t files = l.walk == Walk::FilePerBlock || l.walk == Walk::PlacedBlocks ? l.files : 1;
    for (uint32_t k = 0; k < files; ++k) {
        ASSERT_TRUE(FormatFileName(l.name, k, name, sizeof(name)));
        names.insert(name);
    }
    EXPECT_EQ(names.size(), files) << "file names repeat";
    switch (l.walk) {
        case Walk::FilePerBlock:
            EXPECT_LE(l.blocks, l.files);
            EXPECT_NE(l.pieces[0].length, 0u);
            for (const BlockPiece& p : l.pieces) {
                EXPECT_EQ(PieceProblem(p, l.size, l.blocks, false), "");
                if (l.blockNumberHead && p.length != 0) {
                    EXPECT_GE(p.output, 4u) << "block over its number";
                }
            }
            EXPECT_EQ(PieceProblem(l.record0, l.size, 1, false), "");
            if (l.lead.name.prefix != nullptr) {
                EXPECT_LE(l.lead.length, l.lead.size);
            }
            break;
        case Walk::BlocksInPlace:
            for (const BlockPiece& p : l.pieces) EXPECT_EQ(PieceProblem(p, l.size, l.blocks, true), "");
            EXPECT_LE(l.clearLength, l.size);
            EXPECT_LE(l.fixed.output + l.fixed.length, l.size);
            EXPECT_LT(l.fixed.pair.word, kRcftAllorgtWords);
            break;
        case Walk::BlockMerge:
            EXPECT_TRUE(resource_layout::IsSoundMap(l.merge));
            EXPECT_EQ(l.merge.size, l.size);
            break;
        case Walk::PlacedBlocks:
            EXPECT_EQ(l.placement.fileCount, l.files);
            EXPECT_LE(l.files, kMaxPlacedFiles);
            for (size_t i = 0; i < l.placement.count; ++i) {
                const PlacedBlock& b = l.placement.blocks[i];
                ASSERT_LT(b.file, l.files);
                EXPECT_LE(b.fileOffset + b.length, l.placement.fileSizes[b.file]);
            }
            break;
        default: break;
    }
}

}  // namespace

TEST(ConfigLayout, EveryRecordOfEveryColumnIsConsistent) {
    for (size_t row = 0; row < kConfTableRows; ++row) {
        ASSERT_NE(kConfOutputs[row], nullptr) << row;
        for (LayoutColumn c : kAllColumns) {
            CheckRecord(std::string(kConfTable[row].tableName) + " column " + std::to_string(c),
                        (*kConfOutputs[row])[c]);
        }
        // The TERN5 family writes only the controller table.
        EXPECT_EQ((*kConfOutputs[row])[kLayoutTERN5].walk == Walk::Nothing, row != kRow_rcft_fxdkct) << row;
    }
}

TEST(ConfigLayout, FileNamePatterns) {
    struct Case {
        FileNamePattern pattern;
        uint32_t n;
        const char* name;
    };
    const Case cases[] = {
        {OneFile("dkcprp"), 7, "dkcprp.dat"},
        {HexFiles("hdevprp"), 0, "hdevprp0.dat"},
        {HexFiles("hdevprp"), 0x1f, "hdevprp1f.dat"},
        {Hex2Files("own"), 7, "own07.dat"},
        {Hex2Files("iscsichap"), 0x7f, "iscsichap7f.dat"},
        {{"ldevnickname", FileNumber::Hex, "0.dat"}, 2, "ldevnickname20.dat"},
        {HexFiles("mngvds"), 7, "mngvds7.dat"},
        {HexFiles("ldevprp"), 15, "ldevprpf.dat"},
        {Hex2Files("dhchap"), 0x1f, "dhchap1f.dat"},
        {Hex2Files("snapshotset"), 255, "snapshotsetff.dat"},
        {HexFiles("ldevnickname", "0.dat"), 15, "ldevnicknamef0.dat"},
        {OneFile("fport"), 3, "fport.dat"},
    };
    for (const Case& c : cases) {
        char name[kFileNameMax];
        ASSERT_TRUE(FormatFileName(c.pattern, c.n, name, sizeof(name)));
        EXPECT_STREQ(name, c.name);
    }
    char small[8];
    EXPECT_FALSE(FormatFileName(Hex2Files("iscsichap"), 1, small, sizeof(small)));
}

TEST(ConfigLayout, SideRunsNumberTheirRowsInOrder) {
    constexpr SideRuns runs = {{3, 16, 19}, {2, 28, 31}, {13, 0, 23}};
    static_assert(runs.Rows() == 32, "");
    EXPECT_EQ(runs.Row(0).word, 3u);
    EXPECT_EQ(runs.Row(0).bit, 16u);
    EXPECT_EQ(runs.Row(4).word, 2u);
    EXPECT_EQ(runs.Row(4).bit, 28u);
    EXPECT_EQ(runs.Row(31).word, 13u);
    EXPECT_EQ(runs.Row(31).bit, 23u);
    EXPECT_EQ(runs.Row(32).word, kRcftAllorgtWords);  // no row: names no bit
}

TEST(ConfigLayout, EveryModelCodeHasOneRowAndEachHeaderNamesOneModel) {
    std::set<int> codes;
    for (const DkcModelInfo& m : kDkcModels) {
        EXPECT_TRUE(codes.insert(m.dkcModel).second) << m.dkcModel;
        if (m.headerFamily == kNoHeader) continue;
        bool known = false;
        const DkcModelInfo* back = FindDkcModelByHeader(m.headerFamily, m.headerModel, &known);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->dkcModel, m.dkcModel);
    }
    EXPECT_EQ(codes, (std::set<int>{1, 2, 3, 11, 12, 13, 14, 15, 21, 31, 32, 33}));
}

TEST(ConfigLayout, EachRowIsReadWithTheColumnOfTheClassThatSuppliesIt) {
    struct Case {
        int model;
        size_t row;
        LayoutColumn column;
    };
    // clang-format off
    const Case cases[] = {
        {2, kRow_rcft_lmcpt, kLayoutQB310_2},          // QB310 models keep their own column
        {3, kRow_rcft_fxdkct, kLayoutQB310_3},
        {12, kRow_rcft_lmcpt, kLayoutQB320},           // HMEM overrides nothing
        {14, kRow_rcft_lmcpt, kLayoutQB320_MMEM},      // overridden by MMEM
        {14, kRow_rcft_ptypbkvldt, kLayoutQB320},      // not overridden by MMEM
        {14, kRow_rcft_fxpdvt, kLayoutQB320},
        {12, kRow_rcft_chapinft, kLayoutQB320},
        {14, kRow_rcft_chapinft, kLayoutQB320_MMEM},
        {15, kRow_rcft_iscsinft, kLayoutQB320_SMEM},
        {15, kRow_rcft_ptypbkvldt, kLayoutQB320_SMEM},
        {15, kRow_erwt_dkustndt, kLayoutQB320_SMEM},
        {15, kRow_rcft_fxpdvt, kLayoutQB320_SMEM},
        {15, kRow_rcft_eqhdvt, kLayoutQB320_MMEM},     // SMEM keeps MMEM's
        {15, kRow_rcft_actmmt, kLayoutQB320},          // family's own operation
        {15, kRow_own_mngtblst, kLayoutQB320},
        {15, kRow_rcft_vdvtoldvt, kLayoutQB320},
        {14, kRow_rcft_fxcvdvt, kLayoutQB320},
        {21, kRow_rcft_lmcpt, kLayoutTERN5},
        {32, kRow_rcft_lmcpt, kLayoutVeskar4C},
        {33, kRow_rcft_actmmt, kLayoutVeskar4C},
    };
    // clang-format on
    std::unique_ptr<COptionManager> options = COptionManager::Create();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " row " + std::to_string(c.row));
        std::unique_ptr<CExtractConfig> e = CExtractConfig::Create(options.get(), c.model);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->LayoutFor(c.row), c.column);
    }
}
