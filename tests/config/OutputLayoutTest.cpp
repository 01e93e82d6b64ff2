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

// The record checks below run over this list, so a column that is left out of it goes unchecked.
constexpr LayoutColumn kAllColumns[] = {kLayoutQB310_1,    kLayoutQB310_2,    kLayoutQB310_3, kLayoutQB320,
                                        kLayoutQB320_MMEM, kLayoutQB320_SMEM, kLayoutTERN5,   kLayoutVeskar4C};

// What the build does not assert of a record (ConfOutputs.h asserts
// layout_checks::RecordProblem of every one): its file names fit and differ,
// and its sizes agree with its block lists.
void CheckRecord(const std::string& where, const OutputLayout& l) {
    SCOPED_TRACE(where);
    // A record that writes nothing needs no name or size, so the checks below do not apply to it.
    if (l.walk == Walk::Nothing) return;
    if (l.walk != Walk::PlacedBlocks) {  // placed blocks: its files have sizes of their own
        ASSERT_GT(l.size, 0u);
    }
    char name[kFileNameMax];
    std::set<std::string> names;
    // Only these two walks number their files by the files field. The others write one file, so a
    // single name is formatted for them.
    const uint32_t files = l.walk == Walk::FilePerBlock || l.walk == Walk::PlacedBlocks ? l.files : 1;
    for (uint32_t k = 0; k < files; ++k) {
        ASSERT_TRUE(FormatFileName(l.name, k, name, sizeof(name)));
        names.insert(name);
    }
    // The set swallows equal names. A pattern without a number used for two files would give one
    // entry instead of two and fail here.
    EXPECT_EQ(names.size(), files) << "file names repeat";
    if (l.walk == Walk::BlockMerge) {
        EXPECT_EQ(l.merge.size, l.size);
    }
    if (l.walk == Walk::PlacedBlocks) {
        EXPECT_EQ(l.placement.fileCount, l.files);
        EXPECT_LE(l.files, kMaxPlacedFiles);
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

// The check the build runs on every record refuses each kind of fault.
TEST(ConfigLayout, TheRecordCheckRefusesBrokenRecords) {
    constexpr BlockPiece kBlock = {16, 100, 100, 0};
    // The sound record is the baseline: two 100-byte blocks in files of 116 bytes, with bits 0 and
    // 1 of word 3 as one row per file. It must pass, or the refusals of its altered forms below
    // would prove nothing.
    const OutputLayout sound = BlockFiles(HexFiles("x"), 2, kBlock, 116, {{3, 0, 1}});
    EXPECT_EQ(layout_checks::RecordProblem(sound), nullptr);
    struct Case {
        const char* fault;
        OutputLayout record;
    };
    // Each record breaks one rule, often by the smallest step. Bits 31 to 32 still make two rows,
    // but bit 32 is outside a 32-bit word; bits 0 to 2 make three rows for two files; a 100-byte
    // block does not fit in 99 bytes; 8 bytes placed at 996 end at 1004 in a file of 1000.
    const Case cases[] = {
        {"no file name", WholeTableFile({nullptr, FileNumber::None, nullptr}, 16, {4, 22})},
        {"a pair outside the words", WholeTableFile(OneFile("x"), 16, {kRcftAllorgtWords, 0})},
        {"a SideMng run outside the words", BlockFiles(HexFiles("x"), 2, kBlock, 116, {{3, 31, 32}})},
        {"a first-copy table reads bits",
         SplitFiles(HexFiles("x"), 2, 100).With(&OutputLayout::side, SideRuns{{3, 0, 1}})},
        {"more blocks than files", sound.Filled(3)},
        {"not one SideMng row per file", BlockFiles(HexFiles("x"), 2, kBlock, 116, {{3, 0, 2}})},
        {"a block reaches past the end of its file", BlockFiles(HexFiles("x"), 2, kBlock, 99, {{3, 0, 1}})},
        {"a block over its number", sound.WithBlockNumber()},
        {"a block reaches past the end of its file", sound.InRecord0({0, 0, 8, 112})},
        {"a lead file shorter than its data", sound.WithLead({OneFile("lead"), 20, 10})},
        {"not one SideMng row per block",
         BlocksInPlaceFile(OneFile("x"), 1000, BaseCopy::Pair, {0, 0}, 2, 16, 100, {{3, 0, 2}})},
        {"a block is not in place",
         BlocksInPlaceFile(OneFile("x"), 1000, BaseCopy::Pair, {0, 0}, 2, 16, 100, {{3, 0, 1}})
             .FirstPiece({16, 100, 100, 20})},
        {"cleared bytes past the end of the file",
         BlocksInPlaceFile(OneFile("x"), 1000, BaseCopy::Pair, {0, 0}, 2, 16, 100, {{3, 0, 1}}).ClearingHead(1001)},
        {"the fixed piece reaches past the end of the file",
         BlocksInPlaceFile(OneFile("x"), 1000, BaseCopy::Pair, {0, 0}, 2, 16, 100, {{3, 0, 1}})
             .WithFixed({0, 8, 996, {0, 0}})},
    };
    for (const Case& c : cases) {
        const char* problem = layout_checks::RecordProblem(c.record);
        ASSERT_NE(problem, nullptr) << c.fault;
        // The message itself is compared, so a record refused for another reason fails the test.
        // Rewording a message in the check means changing it here too.
        EXPECT_STREQ(problem, c.fault);
    }
}

TEST(ConfigLayout, FileNamePatterns) {
    struct Case {
        FileNamePattern pattern;
        uint32_t n;
        const char* name;
    };
    // Hex writes as many digits as needed, Hex2 at least two: 7 becomes "7" or "07". A pattern
    // without a number ignores n, and a suffix of its own follows the digits, so 2 with "0.dat"
    // gives "20.dat".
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
    // "iscsichap01.dat" needs 16 bytes with its terminator. A buffer that is too small must be
    // reported as a failure, not filled with a shortened name.
    char small[8];
    EXPECT_FALSE(FormatFileName(Hex2Files("iscsichap"), 1, small, sizeof(small)));
}

TEST(ConfigLayout, SideRunsNumberTheirRowsInOrder) {
    // Both ends of a run are included, and rows count on from run to run: bits 16 to 19 are rows 0
    // to 3, bits 28 to 31 rows 4 to 7, and bits 0 to 23 rows 8 to 31. Row 31 is therefore bit 31 -
    // 8 = 23 of word 13.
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
        // insert reports false for a code that is already in the set, which is how a second row
        // for the same model is found.
        EXPECT_TRUE(codes.insert(m.dkcModel).second) << m.dkcModel;
        // Models without a header of their own cannot be looked up by one, so they take part only
        // in the check of the codes.
        if (m.headerFamily == kNoHeader) continue;
        bool known = false;
        // The lookup has to lead back to the row it started from. If two rows shared a header, it
        // could return only one of them, and the check would fail for the other.
        const DkcModelInfo* back = FindDkcModelByHeader(m.headerFamily, m.headerModel, &known);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->dkcModel, m.dkcModel);
    }
    // The full set is spelled out, so adding or removing a model in the table has to be repeated
    // here.
    EXPECT_EQ(codes, (std::set<int>{1, 2, 3, 11, 12, 13, 14, 15, 21, 31, 32, 33}));
}

// A row comes from the most specific class that supplies it. Model 15 shows the three steps:
// rcft_fxpdvt from SMEM, rcft_eqhdvt from MMEM because SMEM leaves it alone, and rcft_actmmt from
// the QB320 family.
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
        // The extractor is built from the model code alone, without a dump, since only its choice
        // of column is asked for. The options object is shared by the cases and stays owned by the
        // test.
        std::unique_ptr<CExtractConfig> e = CExtractConfig::Create(options.get(), c.model);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->LayoutFor(c.row), c.column);
    }
}
