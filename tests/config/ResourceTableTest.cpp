// The three resource tables through the extractor: rescnd.dat, reseqp.dat and
// abres.dat (or abres00.dat to abres03.dat) per class, rebuilt block by block
// from their two copies.
#include <gtest/gtest.h>
#include <vector>

#include "ConfigRun.h"

using namespace kelvotest;

namespace {

// Where a stretch of an output file comes from.
enum Src { F, S, FF, Z };  // first copy, second copy, 0xFF, zero

// Bytes [at, next run) of a merged file: data offset = file offset.
struct SrcRun {
    // A run has no length of its own; it lasts until the next run's offset, so runs must be in
    // ascending order and the first must start at 0.
    size_t at;
    Src src;
};

// Bytes of a four-file output: `length` bytes at file offset `at` from data
// offset `from`.
struct FilePiece {
    size_t at;
    size_t from;
    size_t length;
    Src src;
};

// The offset is read for F and S alone, so Z and FF pieces can carry any value, and the tables
// below give 0 for it.
uint8_t ByteOf(Src src, const Bytes& first, const Bytes& second, size_t from) {
    switch (src) {
        case F: return first[from];
        case S: return second[from];
        case FF: return 0xFF;
        case Z: break;
    }
    return 0;
}

Bytes FromRuns(size_t size, const std::vector<SrcRun>& runs, const Bytes& first, const Bytes& second) {
    // The fill value belongs to no Src, so a byte that no run covers stands out instead of passing
    // as zero.
    Bytes out(size, 0xAA);
    for (size_t r = 0; r < runs.size(); ++r) {
        const size_t end = r + 1 < runs.size() ? runs[r + 1].at : size;
        for (size_t i = runs[r].at; i < end; ++i) out[i] = ByteOf(runs[r].src, first, second, i);
    }
    return out;
}

Bytes FromPieces(size_t size, const std::vector<FilePiece>& pieces, const Bytes& first, const Bytes& second) {
    Bytes out(size, 0xAA);
    size_t end = 0;
    for (const FilePiece& p : pieces) {
        // The check guards the hand-written tables: each piece has to begin where the last one
        // ended, so a piece of 53248 bytes at 0 and 16 zero bytes put the next at 53264.
        EXPECT_EQ(p.at, end) << "pieces must tile the file";
        for (size_t i = 0; i < p.length; ++i) out[p.at + i] = ByteOf(p.src, first, second, p.from + i);
        end = p.at + p.length;
    }
    EXPECT_EQ(end, size) << "pieces must tile the file";
    return out;
}

std::vector<uint32_t> AllOnes() { return std::vector<uint32_t>(256, 0xFFFFFFFF); }

std::vector<uint32_t> AllOnesBut(std::initializer_list<size_t> zeroWords) {
    std::vector<uint32_t> w = AllOnes();
    for (size_t i : zeroWords) w[i] = 0;
    return w;
}

// One SM dump file: the rcft_allorgt words, then the table's first copy and,
// when asked, its second copy.
SmImageBuilder TwoCopyDump(const std::vector<uint32_t>& words, const char* eyecatcher, const Bytes& first,
                           const Bytes* second) {
    SmImageBuilder b;
    // The words go in front of the tables, so the scan, which takes its hits in ascending offset,
    // meets the side bits before the table they select for.
    b.AddRcftAllorgt(words);
    b.AddTable(eyecatcher, first);
    if (second != nullptr) b.AddTable(eyecatcher, *second);
    return b;
}

}  // namespace

TEST(ConfigResourceTable, MergedFilesPerClass) {
    struct Case {
        const char* what;
        int model;
        const char* eyecatcher;
        const char* file;
        size_t size;
        // The words decide which blocks come from the second copy. AllOnes asks for it everywhere;
        // AllOnesBut({2, 17}) shows the reverse for the QB320 reseqp.dat: with those two words
        // zero, no other word moves a block.
        std::vector<uint32_t> words;
        // Without a second copy the side bits have no effect and the file is the first copy from
        // end to end, which is why such cases have the single run {0, F} and no 0xFF stretches.
        bool second;
        // With a second copy present, the 0xFF stretches appear whatever the bits say, and the
        // leading bytes stay first copy even when all bits are set. In the MMEM case bit 8 of word
        // 0 moves one block of 12288 bytes: S starts at 336 and F returns at 12624. In the
        // shared-bit case bit 15 of word 2 moves 224 to 304 and 320 to 352, and the 16 bytes of
        // block 3 between them stay F.
        std::vector<SrcRun> runs;
    };
    // clang-format off
    const Case cases[] = {
        {"QB310 rescnd, all ones", 1, "rcft_phrest ", "rescnd.dat", 13648, AllOnes(), true,
         {{0, F}, {16, S}, {12800, FF}, {12816, S}, {13456, FF}}},
        {"QB320 rescnd, no second copy, all ones", 12, "rcft_phrest ", "rescnd.dat", 50544, AllOnes(), false,
         {{0, F}}},
        {"MMEM rescnd, only bit 8: block 10", 14, "rcft_phrest ", "rescnd.dat", 49776, AllorgtWords({{0, 8}}), true,
         {{0, F}, {336, S}, {12624, F}, {49488, FF}, {49504, F}, {49584, FF}}},
        {"Veskar4C rescnd, bit 6: block 9 of 80 bytes", 33, "rcft_phrest ", "rescnd.dat", 50560,
         AllorgtWords({{0, 6}}), true,
         {{0, F}, {480, S}, {560, F}, {49712, FF}, {49728, F}, {50368, FF}}},
        {"QB320 reseqp, shared bit 15: blocks 2 and 4 around 3", 12, "rcft_eqrest ", "reseqp.dat", 123632,
         AllorgtWords({{2, 15}}), true,
         {{0, F}, {224, S}, {304, F}, {320, S}, {352, F}, {49680, FF}, {49696, F}, {49700, FF}, {49712, F},
          {115248, FF}, {115264, F}, {123472, FF}}},
        {"QB320 reseqp, every word but 2 and 17", 11, "rcft_eqrest ", "reseqp.dat", 123632, AllOnesBut({2, 17}),
         true,
         {{0, F}, {49680, FF}, {49696, F}, {49700, FF}, {49712, F}, {115248, FF}, {115264, F}, {123472, FF}}},
        {"SMEM reseqp, word 17 bit 16: block 28", 15, "rcft_eqrest ", "reseqp.dat", 86560,
         AllorgtWords({{17, 16}}), true,
         {{0, F}, {12608, FF}, {12624, F}, {12628, FF}, {12640, F}, {78176, FF}, {78192, S}, {86400, FF}}},
        {"QB310 reseqp, all ones", 3, "rcft_eqrest ", "reseqp.dat", 33488, AllOnes(), true,
         {{0, F}, {16, S}, {12784, FF}, {12800, S}, {12804, FF}, {12816, S}, {29200, FF}, {29216, S},
          {33328, FF}}},
        {"QB310 abres, bit 26: areas 11, 13 and 17", 2, "rcft_abrest ", "abres.dat", 179728,
         AllorgtWords({{1, 26}}), true,
         {{0, F},      {33808, FF},  {33824, F},   {51232, FF},  {51248, F},   {68656, FF},  {68672, F},
          {86080, FF}, {86096, F},   {120912, FF}, {120944, F},  {145520, FF}, {145536, F},  {151680, FF},
          {151696, F}, {154768, FF}, {154784, S},  {154800, F},  {179376, FF}, {179392, S},  {179408, F},
          {179552, S}, {179600, F}}},
        {"QB310 abres, no second copy, all ones", 1, "rcft_abrest ", "abres.dat", 179728, AllOnes(), false,
         {{0, F}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes first = Pattern(c.size, 1), second = Pattern(c.size, 2);
        ConfigRun run;
        run.AddSm("dkcsm00.dmp", TwoCopyDump(c.words, c.eyecatcher, first, c.second ? &second : nullptr));
        EXPECT_TRUE(run.Exec(c.model));
        const Bytes out = run.Config(c.file);
        ASSERT_EQ(out.size(), c.size);
        EXPECT_TRUE(out == FromRuns(c.size, c.runs, first, second));
        // A missing second copy is a normal dump and must not log a warning.
        EXPECT_EQ(run.CountLog("!!! Warning !!! "), 0);
    }
}

TEST(ConfigResourceTable, AbrestFourFilesPerClass) {
    struct Case {
        const char* what;
        int model;
        size_t end;
        std::vector<uint32_t> words;
        bool second;
        std::vector<FilePiece> files[4];
    };
    const size_t kPrefixAreas12 = 65552;  // the prefix, areas 1 and 2: data offsets 0 to 65552
    // clang-format off
    // abres01.dat to abres03.dat of the QB320 and Veskar4C layouts; areas 3, 6 and 7 all from `src`.
    auto QB320Abres01 = [](Src src) {
        // Area 3 comes from data offset 65552, area 6 from 225344 and area 7 from 278608. The 16
        // bytes between them and the 160 at the end are zero here, not 0xFF as in the merged
        // files.
        return std::vector<FilePiece>{{0, 65552, 53248, src}, {53248, 0, 16, Z}, {53264, 225344, 53248, src},
                                      {106512, 0, 16, Z}, {106528, 278608, 106496, src}, {213024, 0, 160, Z}};
    };
    const std::vector<FilePiece> kQB320Abres02 = {
        {0, 118816, 53248, F}, {53248, 0, 16, Z}, {53264, 172080, 53248, F}, {106512, 0, 144, Z}};
    // These pieces leave out the data bytes from 520352 to 520368: the third area ends at 508048 +
    // 12288 = 520336 and the last starts at 520368. abres00.dat takes those 16 bytes, at file
    // offset 65552.
    const std::vector<FilePiece> kQB320Abres03 = {
        {0, 385136, 98304, F}, {98304, 0, 16, Z}, {98320, 483456, 24576, F}, {122896, 0, 16, Z},
        {122912, 508048, 12288, F}, {135200, 0, 16, Z}, {135216, 520368, 98304, F}, {233520, 0, 144, Z}};
    // Bits 16 to 19 are set together so that areas 3, 6 and 7 move to the second copy as a whole.
    // The SMEM case sets one bit, 21, and only the second quarter of an area moves: area 8 is
    // 24576 bytes from 167024, its quarters are 6144 long, and S covers 173168 to 179312. The area
    // at 197776 is 3072 long, so its second quarter is the 768 bytes from 198544.
    const Case cases[] = {
        {"QB320, bits 16 to 19 and 26", 11, 619008,
         AllorgtWords({{1, 16}, {1, 17}, {1, 18}, {1, 19}, {1, 26}}), true,
         {{{0, 0, kPrefixAreas12, F}, {65552, 520352, 16, S}, {65568, 618688, 16, S}, {65584, 618704, 128, F},
           {65712, 618832, 48, S}, {65760, 618880, 128, F}},
          QB320Abres01(S), kQB320Abres02, kQB320Abres03}},
        {"SMEM, bit 21: slice 2 of areas 8, 10 and 12", 15, 225792, AllorgtWords({{1, 21}}), true,
         {{{0, 0, kPrefixAreas12, F}, {65552, 200864, 16, F}, {65568, 225472, 320, F}},
          {{0, 65552, 16896, F}, {16896, 0, 16, Z}, {16912, 116288, 16896, F}, {33808, 0, 16, Z},
           {33824, 133200, 33792, F}, {67616, 0, 160, Z}},
          {{0, 82464, 16896, F}, {16896, 0, 16, Z}, {16912, 99376, 16896, F}, {33808, 0, 144, Z}},
          {{0, 167024, 6144, F}, {6144, 173168, 6144, S}, {12288, 179312, 12288, F}, {24576, 0, 16, Z},
           {24592, 191616, 6144, F}, {30736, 0, 16, Z},
           {30752, 197776, 768, F}, {31520, 198544, 768, S}, {32288, 199312, 1536, F}, {33824, 0, 16, Z},
           {33840, 200880, 6144, F}, {39984, 207024, 6144, S}, {46128, 213168, 12288, F}, {58416, 0, 144, Z}}}},
        {"Veskar4C, no second copy, all ones", 32, 619008, AllOnes(), false,
         {{{0, 0, kPrefixAreas12, F}, {65552, 520352, 16, F}, {65568, 618688, 320, F}},
          QB320Abres01(F), kQB320Abres02, kQB320Abres03}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes first = Pattern(c.end, 1), second = Pattern(c.end, 2);
        ConfigRun run;
        run.AddSm("dkcsm00.dmp", TwoCopyDump(c.words, "rcft_abrest ", first, c.second ? &second : nullptr));
        EXPECT_TRUE(run.Exec(c.model));
        for (size_t f = 0; f < 4; ++f) {
            const std::string name = "abres0" + std::to_string(f) + ".dat";
            SCOPED_TRACE(name);
            const Bytes out = run.Config(name);
            // The last piece ends where the file ends, so the QB320 abres00.dat must be 65760 +
            // 128 = 65888 bytes; back() needs a list that is not empty.
            const size_t size = c.files[f].back().at + c.files[f].back().length;
            ASSERT_EQ(out.size(), size);
            EXPECT_TRUE(out == FromPieces(size, c.files[f], first, second));
        }
        EXPECT_FALSE(run.HasConfig("abres.dat"));
        EXPECT_EQ(run.CountLog("!!! Warning !!! "), 0);
    }
}

TEST(ConfigResourceTable, Tern5WritesNoResourceFileAndClosesTheRows) {
    ConfigRun run;
    SmImageBuilder b;
    // All bits are set and both copies of each table are present, so nothing in the dump keeps a
    // file from being written; the model alone does.
    b.AddRcftAllorgt(AllOnes());
    b.AddTwoCopies("rcft_phrest ", Pattern(50544, 1), Pattern(50544, 2));
    b.AddTwoCopies("rcft_eqrest ", Pattern(123632, 3), Pattern(123632, 4));
    b.AddTwoCopies("rcft_abrest ", Pattern(619008, 5), Pattern(619008, 6));
    run.AddSm("dkcsm00.dmp", b);
    EXPECT_TRUE(run.Exec(21));
    EXPECT_EQ(run.ConfigFiles(), std::vector<std::string>{"_MadeFromSystemDump"});
    for (size_t row : {kRow_rcft_phrest, kRow_rcft_eqrest, kRow_rcft_abrest})
        EXPECT_TRUE(run.Extractor().IsRowDone(row)) << row;
}

TEST(ConfigResourceTable, ASizeFieldBelowNStillGivesNBytes) {
    // The output is N bytes whatever the size field says; the second copy is
    // searched from behind the size field, so here it is found right behind
    // the first copy's real data.
    const Bytes first = Pattern(13648, 1), second = Pattern(13648, 2);
    for (bool withSecond : {false, true}) {
        SCOPED_TRACE(withSecond);
        ConfigRun run;
        SmImageBuilder b;
        b.AddRcftAllorgt(AllorgtWords({{0, 8}}));
        b.AddTableWithSize("rcft_phrest ", first, 100);
        if (withSecond) b.AddTable("rcft_phrest ", second);
        run.AddSm("dkcsm00.dmp", b);
        EXPECT_TRUE(run.Exec(1));
        // Bit 8 of word 0 picks the 3072 bytes from 512 to 3584. Without a second copy the same
        // bit changes nothing.
        const std::vector<SrcRun> runs =
            withSecond ? std::vector<SrcRun>{{0, F}, {512, S}, {3584, F}, {12800, FF}, {12816, F}, {13456, FF}}
                       : std::vector<SrcRun>{{0, F}};
        EXPECT_TRUE(run.Config("rescnd.dat") == FromRuns(13648, runs, first, second));
        EXPECT_EQ(run.CountLog("!!! Warning !!! "), 0);
    }
}

TEST(ConfigResourceTable, ATableCutByTheFileEndKeepsWhatExists) {
    {
        SCOPED_TRACE("QB310 rescnd, second copy cut after 5000 data bytes");
        const Bytes first = Pattern(13648, 1), second = Pattern(13648, 2);
        ConfigRun run;
        SmImageBuilder b = TwoCopyDump(AllOnes(), "rcft_phrest ", first, &second);
        // The second copy's data is the last thing in the image, so taking off 13648 and giving
        // back 5000 leaves exactly the first 5000 data bytes of that copy.
        b.TruncateTo(b.Size() - 13648 + 5000);
        run.AddSm("dkcsm00.dmp", b);
        EXPECT_TRUE(run.Exec(1));
        // The blocks stay with the second copy the bits chose: its missing part becomes zero and
        // is not filled from the first copy, which has those bytes. The 0xFF stretches need no
        // source data and are still written.
        EXPECT_TRUE(run.Config("rescnd.dat") ==
                    FromRuns(13648, {{0, F}, {16, S}, {5000, Z}, {12800, FF}, {12816, Z}, {13456, FF}}, first, second));
        // Data is missing both before 12800 and after 12816, yet the output logs a single warning.
        EXPECT_EQ(run.CountLog("!!! Warning !!! "), 1);
        EXPECT_EQ(run.CountLog("(table=rcft_phrest,file=rescnd.dat)"), 1);
        EXPECT_TRUE(run.Extractor().IsRowDone(kRow_rcft_phrest));
    }
    {
        SCOPED_TRACE("MMEM abres, no second copy, first copy cut after 70000 data bytes");
        const Bytes first = Pattern(400896, 1);
        ConfigRun run;
        SmImageBuilder b = TwoCopyDump(AllOnes(), "rcft_abrest ", first, nullptr);
        b.TruncateTo(b.Size() - 400896 + 70000);
        run.AddSm("dkcsm00.dmp", b);
        EXPECT_TRUE(run.Exec(14));
        // The bytes behind the prefix come from behind the cut, so all 336 are zero.
        EXPECT_TRUE(run.Config("abres00.dat") ==
                    FromPieces(65888, {{0, 0, 65552, F}, {65552, 0, 336, Z}}, first, first));
        // Only 70000 - 65552 = 4448 bytes of data remain for this file; the cut falls inside its
        // first piece.
        EXPECT_TRUE(run.Config("abres01.dat") ==
                    FromPieces(67776, {{0, 65552, 4448, F}, {4448, 0, 63328, Z}}, first, first));
        // The data for this file lies wholly behind the cut, yet the file is written in its full
        // size.
        EXPECT_EQ(run.Config("abres02.dat"), Bytes(33952, 0));
        EXPECT_EQ(run.Config("abres03.dat"), Bytes(233664, 0));
        EXPECT_EQ(run.CountLog("!!! Warning !!! "), 4);  // one per file
        EXPECT_TRUE(run.Extractor().IsRowDone(kRow_rcft_abrest));
    }
}

TEST(ConfigResourceTable, DemoSmDumpsGiveTheResourceFiles) {
    const std::vector<std::string> oneFile = {"abres.dat", "rescnd.dat", "reseqp.dat"};
    const std::vector<std::string> fourFiles = {"abres00.dat", "abres01.dat", "abres02.dat",
                                                "abres03.dat", "rescnd.dat",  "reseqp.dat"};
    for (int model : {2, 13, 14, 15, 21, 32}) {
        SCOPED_TRACE(model);
        ConfigRun run;
        run.AddSm("dkcsm00.dmp", BuildDemoSmDump(model, 0));
        run.AddSm("dkcsm01.dmp", BuildDemoSmDump(model, 1));
        EXPECT_TRUE(run.Exec(model));
        std::vector<std::string> written;
        for (const std::string& name : run.ConfigFiles())
            if ((name.compare(0, 3, "abr") == 0 || name.compare(0, 3, "res") == 0) &&
                name.find("hv") == std::string::npos)  // not abreshv00.dat or reseqphv00.dat
                written.push_back(name);
        // The vectors are compared in order, so the expected lists follow the order in which
        // ConfigFiles gives the names.
        EXPECT_EQ(written, model == 21 ? std::vector<std::string>{} : model == 2 ? oneFile : fourFiles);
        EXPECT_EQ(run.CountLog("!!! Warning !!! "), 0);
    }
}
