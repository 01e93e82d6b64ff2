// The assembled configuration files through the extractor: ractst.dat and
// .CopyInfo from dkcsm03.dmp and dkcsm05.dmp, aouvolcnct00.dat to 03 from
// dkcsm00.dmp and dkcsm04.dmp, per model, and what a missing or broken
// source leaves behind.
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "AssembledSources.h"
#include "ConfigRun.h"

using namespace kelvotest;

namespace {

// The image with the first character of `text` replaced, so the text is not found.
Bytes Spoil(Bytes image, const std::string& text) {
    // Only the first occurrence is found and changed; a later copy of the same text would stay in
    // the image.
    const auto at = std::search(image.begin(), image.end(), text.begin(), text.end());
    // Without the throw, a text absent from the image would leave it whole, and the case would run
    // on intact sources.
    if (at == image.end()) throw std::invalid_argument("no " + text);
    *at = '#';
    return image;
}

// Builds the expected bytes of .CopyInfo, lowest byte first: 0x89ABCDEF becomes EF CD AB 89.
Bytes Le32(uint32_t v) {
    Bytes b(4);
    PutLE32(&b, 0, v);
    return b;
}

// ---- ractst ------------------------------------------------------------------------------

struct RactstClass {
    // One row per model: the layout to build its sources with and the highest device and ratio
    // numbers it accepts. Both limits are inclusive, and the sources place values exactly on them
    // and one past them.
    int model;
    RactstShape shape;
    uint8_t rdevLimit;  // of the device slots
    uint8_t cdevLimit;  // of the ratio
};

// Fills the sizes that differ between classes. The width is the number of slots per cdev, so the
// matching rdevLimit in the table is one less: 208 slots give 207, 66 give 65.
RactstShape Shape(size_t cptrt, size_t mngpdvt, size_t ldhkt, uint32_t width) {
    RactstShape s;
    s.actmmt = 67632 + 2 * 64;  // the file holds entries 1024 and 1025 behind the class's copy
    s.cptrt = cptrt;
    s.mngpdvt = mngpdvt;
    s.ldhkt = ldhkt;
    s.slotsPerCdev = width;
    return s;
}

// Models 14 and 15 have the narrow 66-slot layout. Model 15 also has the smaller cptrt and accepts
// ratio cdevs only up to 31.
const RactstClass kRactstClasses[] = {
    {11, Shape(296512, 426016, 426128, 208), 207, 127}, {13, Shape(296512, 426016, 426128, 208), 207, 127},
    {14, Shape(296512, 135200, 135312, 66), 65, 127},   {15, Shape(74176, 135200, 135312, 66), 65, 31},
    {31, Shape(501312, 426016, 426128, 208), 207, 127}, {33, Shape(501312, 426016, 426128, 208), 207, 127},
};

// Four different bytes, so a swapped byte order or a read from a shifted offset changes the
// result.
constexpr uint32_t kCopyInfo = 0x89ABCDEF;

// Sources whose kept entries exercise the class's limits at their edges;
// `records` gets what ractst.dat must hold.
RactstSources ClassSources(const RactstClass& c, std::vector<Bytes>* records) {
    // Seven entries go in and three must come out, those added as 0, 3 and 6, in that order. Each
    // rejected entry breaks a single rule and is otherwise good, so a rule that stops working adds
    // a record and fails the comparison.
    RactstSources s(c.shape);
    // With rdevLimit 207 this is 0xFFCF, with 65 it is 0xFF41: the highest slot the class can
    // address.
    const uint16_t lastSlot = static_cast<uint16_t>(0xFF00 | c.rdevLimit);  // cdev 255, rdev at the limit
    // The shift binds before the OR: cdevLimit 127 gives 0x7F5F here and 0x8000 for the value past
    // the limit; 31 gives 0x1F5F and 0x2000.
    const uint16_t ratioAtLimit = static_cast<uint16_t>(c.cdevLimit << 8 | 95);
    const uint16_t ratioPastLimit = static_cast<uint16_t>((c.cdevLimit + 1) << 8);
    s.SetDevice(lastSlot, 0x0A0A, ratioAtLimit, 0x1001);
    // 9 over 4 must appear in the record as 2250, the quotient in thousandths.
    s.SetRatio(ratioAtLimit, 9, 4);
    s.SetDevice(0x0203, 0x0B0B, ratioPastLimit, 0x1002);
    // The same 9 and 4 are stored, but this cdev is one past the limit, so the record must show 0
    // and not 2250. The record itself is still kept.
    s.SetRatio(ratioPastLimit, 9, 4);
    s.SetDevice(0x0405, 0x0C0C, 0x0101, 0x1003);
    // A zero divisor must give a ratio of 0 and not a division by zero.
    s.SetRatio(0x0101, 9, 0);

    s.AddEntry(0, {3, 82, 0x31, 0x41, lastSlot, 0x01010101});
    // Entry 1023 is the last one wholly inside the copy, so only its rdev can exclude it: 0x01D0
    // when the limit is 207.
    s.AddEntry(1, {1023, 81, 0x32, 0x42, static_cast<uint16_t>(0x0100 | (c.rdevLimit + 1)), 2});  // rdev too high
    s.AddEntry(2, {1024, 80, 0x33, 0x43, 0x0203, 3});  // entry not wholly in the copy
    // Uses slot 0x0203, the same as the kept entry 7, so its position alone must exclude it. The
    // entry at 1025 below works the same way.
    s.AddEntry(3, {7, 84, 0x34, 0x44, 0x0203, 0x04040404});
    s.AddEntry(4, {1025, 84, 0x35, 0x45, 0x0203, 5});  // entry behind the copy
    // Shares slot 0x0405 with the kept entry 9 of kind 80, which leaves the kind as the only
    // reason to drop it.
    s.AddEntry(5, {8, 83, 0x36, 0x46, 0x0405, 6});     // kind 83
    s.AddEntry(6, {9, 80, 0x37, 0x47, 0x0405, 0x07070707});
    *records = {
        RactstRecord(0x1001, 82, 0x31, 0x41, 0x0A0A, ratioAtLimit, 2250, 0x01010101),
        RactstRecord(0x1002, 84, 0x34, 0x44, 0x0B0B, ratioPastLimit, 0, 0x04040404),
        RactstRecord(0x1003, 80, 0x37, 0x47, 0xFFFF, 0x0101, 0, 0x07070707),
    };
    return s;
}

// Must be called before Exec, which works on the dumps already added to the run.
void AddRactstFiles(const ConfigRun& run, const RactstSources& s) {
    run.AddSm("dkcsm03.dmp", s.Sm03(kCopyInfo));
    run.AddSm("dkcsm05.dmp", s.Sm05());
}

}  // namespace

TEST(ConfigRactst, EachClassAssemblesItsRecordsAndCopyInfo) {
    for (const RactstClass& c : kRactstClasses) {
        SCOPED_TRACE(c.model);
        ConfigRun run;
        std::vector<Bytes> records;
        AddRactstFiles(run, ClassSources(c, &records));
        EXPECT_TRUE(run.Exec(c.model));
        EXPECT_EQ(run.Config("ractst.dat"), RactstFile(records));
        EXPECT_EQ(run.Config(".CopyInfo"), Le32(kCopyInfo));
        // Entries dropped for their rdev, position or kind are normal data and must not be logged
        // as warnings.
        EXPECT_EQ(run.CountLog("!!! Warning !!! "), 0);
    }
}

TEST(ConfigRactst, OnlyTheQB320AndVeskar4CClassesAssembleIt) {
    for (int model : {1, 2, 3, 21}) {
        SCOPED_TRACE(model);
        ConfigRun run;
        std::vector<Bytes> records;
        // These are the complete sources that give model 11 both files, so a missing source cannot
        // be why nothing is written.
        AddRactstFiles(run, ClassSources(kRactstClasses[0], &records));
        EXPECT_TRUE(run.Exec(model));
        EXPECT_FALSE(run.HasConfig("ractst.dat"));
        EXPECT_FALSE(run.HasConfig(".CopyInfo"));
    }
}

TEST(ConfigRactst, NoEntryKeptStillWritesBothFiles) {
    ConfigRun run;
    AddRactstFiles(run, RactstSources());
    EXPECT_TRUE(run.Exec(12));
    // The file has a fixed size of 5156 bytes even without records, and the unused part is zero.
    EXPECT_EQ(run.Config("ractst.dat"), Bytes(5156, 0));
    EXPECT_EQ(run.Config(".CopyInfo"), Le32(kCopyInfo));
}

TEST(ConfigRactst, AMissingSourceWritesNothing) {
    std::vector<Bytes> records;
    const RactstSources s = ClassSources(kRactstClasses[0], &records);
    // The good images are built once; each case below copies them and damages or omits just one
    // source.
    const Bytes sm03 = s.Sm03(kCopyInfo).Build();
    const Bytes sm05 = s.Sm05().Build();
    struct Case {
        const char* what;
        Bytes sm03, sm05;  // empty: the file is missing
    };
    const Case cases[] = {
        {"no dkcsm03.dmp", Bytes(), sm05},
        {"no dkcsm05.dmp", sm03, Bytes()},
        {"no rcf_actmtt", Spoil(sm03, "rcf_actmtt"), sm05},
        {"no actmm", Spoil(sm03, "actmm"), sm05},
        {"no drct_cptrr", sm03, Spoil(sm05, "drct_cptrr")},
        {"no VPDV KA", sm03, Spoil(sm05, "VPDV KA")},
        {"no radc_ldhkr", sm03, Spoil(sm05, "radc_ldhkr")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigRun run;
        if (!c.sm03.empty()) run.AddSm("dkcsm03.dmp", c.sm03);
        if (!c.sm05.empty()) run.AddSm("dkcsm05.dmp", c.sm05);
        // A missing source is not a failure of the run: Exec still returns true and the two files
        // are just absent.
        EXPECT_TRUE(run.Exec(11));
        EXPECT_FALSE(run.HasConfig("ractst.dat"));
        EXPECT_FALSE(run.HasConfig(".CopyInfo"));
    }
}

TEST(ConfigRactst, CopyInfoOnlyAfterRactstWasWritten) {
    ConfigRun run;
    // A directory under the file's name makes the creation fail whatever the user's rights, which
    // a read-only mode would not do for root.
    mkdir(run.ConfigPath("ractst.dat").c_str(), 0777);  // cannot be created as a file
    AddRactstFiles(run, RactstSources());
    EXPECT_TRUE(run.Exec(11));
    EXPECT_FALSE(run.HasConfig(".CopyInfo"));
    EXPECT_EQ(run.CountLog("/dkc200/config/ractst.dat,errno="), 1);
    // No log line may name .CopyInfo, not even as an error: the write must not be attempted once
    // ractst.dat has failed.
    EXPECT_EQ(run.CountLog(".CopyInfo"), 0);
}

TEST(ConfigRactst, ASourceCutByTheFileEndSkipsWhatIsMissing) {
    // dkcsm05.dmp ends inside radc_ldhkt: the device of the first entry (the
    // last slot) is gone, the others are still there.
    const RactstClass& c = kRactstClasses[0];
    std::vector<Bytes> records;
    const RactstSources s = ClassSources(c, &records);
    ConfigRun run;
    run.AddSm("dkcsm03.dmp", s.Sm03(kCopyInfo));
    // Sm05() makes a new builder at each call, so the size comes from one and the cut is applied
    // to another of equal size.
    run.AddSm("dkcsm05.dmp", s.Sm05().TruncateTo(s.Sm05().Size() - 200));
    EXPECT_TRUE(run.Exec(c.model));
    EXPECT_EQ(run.Config("ractst.dat"), RactstFile({records[1], records[2]}));
    // This and the next check count the same line: one warning for the cut table, naming the table
    // and its file.
    EXPECT_EQ(run.CountLog("!!! Warning !!! "), 1);
    EXPECT_EQ(run.CountLog("(table=radc_ldhkt,file=dkcsm05.dmp)"), 1);
}

TEST(ConfigRactst, ADkcsm03TooShortForCopyInfoStillGivesRactst) {
    // "rcf_actmtt" at 0, "actmm" at 24: the file ends before offset 52.
    Bytes sm03(32, 0);
    // Both names are present, so the sources count as found and ractst.dat is written, though no
    // entry fits in the 32 bytes.
    std::copy_n("rcf_actmtt", 10, sm03.begin());
    std::copy_n("actmm", 5, sm03.begin() + 24);
    ConfigRun run;
    run.AddSm("dkcsm03.dmp", sm03);
    run.AddSm("dkcsm05.dmp", RactstSources().Sm05());
    EXPECT_TRUE(run.Exec(14));
    EXPECT_EQ(run.Config("ractst.dat"), Bytes(5156, 0));
    EXPECT_FALSE(run.HasConfig(".CopyInfo"));
    // Two separate log lines are expected, one for the cut table and one for the file as a whole.
    // The second pattern cannot match the first line, where "table=" follows the bracket.
    EXPECT_EQ(run.CountLog("(table=rcft_actmmt,file=dkcsm03.dmp)"), 1);
    EXPECT_EQ(run.CountLog("(file=dkcsm03.dmp)"), 1);
}

// ---- aouvolcnct --------------------------------------------------------------------------

namespace {

// The entry count, layout and highest volume number a model uses. The limit is inclusive: with
// 16383, volume 16383 is stored and 16384 is not.
struct AouvolcnctModel {
    int model;
    uint32_t entries;  // n
    uint32_t entrySize, firstEntry, mapOffset;
    uint32_t limit;
};

const AouvolcnctModel kAouvolcnctModels[] = {
    {1, 32768, 48, 32, 3145824, 16383},  {2, 8192, 48, 32, 3145824, 16383},   {3, 4096, 48, 32, 3145824, 16383},
    {11, 65536, 64, 40, 3145824, 65535}, {12, 65536, 64, 40, 3145824, 65535}, {13, 65536, 64, 40, 3145824, 65535},
    {14, 65536, 64, 40, 2359392, 16383}, {15, 65536, 64, 40, 2359392, 16383},
};

// Sources for the model whose entries sit at the edges of its count, its copy
// choice and its volume limit; `expected` gets the 2 MiB table.
AouvolcnctSources ModelSources(const AouvolcnctModel& m, Bytes* expected) {
    AouvolcnctShape shape;
    // Model 3 gets 4104 entries for a count of 4096; models that already use 65536 get none extra.
    shape.entries = std::min<uint32_t>(m.entries + 8, 65536);  // a few entries past the count
    shape.entrySize = m.entrySize;
    shape.firstEntry = m.firstEntry;
    shape.mapOffset = m.mapOffset;
    AouvolcnctSources s(shape);
    *expected = EmptyAouvolcnct();
    // For 4096 entries the bit is 4095 / 4096 = 0, for 32768 it is 7, for 65536 it is 15. One bit
    // covers 4096 entries, so the two entries before the last share its copy.
    const uint32_t last = m.entries - 1;  // its copy is the second (word 38 bit last / 4096)

    // Set in both copies, so the result does not depend on which one is chosen. The element 0x8123
    // must arrive as 0x0123, without its top bit, and volume 16383 is within the limit of every
    // model in the table.
    s.SetVolumeInBoth(0, 16383);
    s.SetMap(0, 1);
    s.SetElement(1, 0x8123);
    SetAouvolcnctValue(expected, 16383, 0x0123);

    // The copies disagree on purpose: reading the first would put 0x0222 at volume 5, where the
    // expected table has nothing.
    s.SetVolume(0, last, 5);
    s.SetVolume(1, last, 16384);
    s.SetMap(last, 2);
    s.SetElement(2, 0x0222);
    if (m.limit >= 16384) SetAouvolcnctValue(expected, 16384, 0x0222);

    s.SetVolumeInBoth(last - 1, 65535);
    s.SetMap(last - 1, 3);
    s.SetElement(3, 0x0333);
    if (m.limit >= 65535) SetAouvolcnctValue(expected, 65535, 0x0333);

    // Nothing is added to the expected table for volume 9: an element carrying 0x40000000 must be
    // skipped.
    s.SetVolumeInBoth(last - 2, 9);
    s.SetMap(last - 2, 4);
    s.SetElement(4, 0x0444, 0x40000000);

    // A reader that goes one entry too far would store 0x0555 at volume 10.
    if (m.entries < 65536) {  // in the files, past the count
        s.SetVolumeInBoth(m.entries, 10);
        s.SetMap(m.entries, 5);
        s.SetElement(5, 0x0555);
    }
    return s;
}

std::vector<uint32_t> Word38(uint32_t entry) { return AllorgtWords({{38, entry / 4096}}); }

const char* const kAouFileNames[] = {"aouvolcnct00.dat", "aouvolcnct01.dat", "aouvolcnct02.dat", "aouvolcnct03.dat"};

// The four files are consecutive 524288-byte quarters of the 2 MiB table. The checks do not stop
// at a mismatch, so each differing file is named.
void ExpectAouvolcnctFiles(const ConfigRun& run, const Bytes& expected) {
    for (size_t f = 0; f < 4; ++f) {
        EXPECT_TRUE(run.Config(kAouFileNames[f]) == Slice(expected, f * 524288, 524288)) << kAouFileNames[f];
    }
}

}  // namespace

TEST(ConfigAouvolcnct, EachModelReadsItsEntriesUpToItsLimit) {
    for (const AouvolcnctModel& m : kAouvolcnctModels) {
        SCOPED_TRACE(m.model);
        ConfigRun run;
        Bytes expected;
        const AouvolcnctSources s = ModelSources(m, &expected);
        run.AddSm("dkcsm00.dmp", s.Sm00(Word38(m.entries - 1)));
        run.AddSm("dkcsm04.dmp", s.Sm04());
        EXPECT_TRUE(run.Exec(m.model));
        ExpectAouvolcnctFiles(run, expected);
        EXPECT_EQ(run.CountLog("!!! Warning !!! "), 0);
    }
}

TEST(ConfigAouvolcnct, NotAssembledForTern5AndVeskar4C) {
    for (int model : {21, 31, 33}) {
        SCOPED_TRACE(model);
        ConfigRun run;
        Bytes expected;
        // Sources that are complete for model 3, so the model number decides that no file is
        // written.
        const AouvolcnctSources s = ModelSources(kAouvolcnctModels[2], &expected);
        run.AddSm("dkcsm00.dmp", s.Sm00({}));
        run.AddSm("dkcsm04.dmp", s.Sm04());
        EXPECT_TRUE(run.Exec(model));
        for (const char* f : kAouFileNames) EXPECT_FALSE(run.HasConfig(f)) << f;
    }
}

TEST(ConfigAouvolcnct, AMissingSourceWritesNoFile) {
    Bytes expected;
    const AouvolcnctSources s = ModelSources(kAouvolcnctModels[2], &expected);
    const Bytes sm00 = s.Sm00({}).Build();
    const Bytes sm04 = s.Sm04().Build();
    struct Case {
        const char* what;
        Bytes sm00, sm04;  // empty: the file is missing
    };
    // The last case has a CVDEVINF but not two: both copies are required, whichever one the
    // entries would use.
    const Case cases[] = {
        {"no dkcsm00.dmp", Bytes(), sm04},
        {"no dkcsm04.dmp", sm00, Bytes()},
        {"no VFSPPDIR", Spoil(sm00, "VFSPPDIR"), sm04},
        {"one CVDEVINF", sm00, s.Sm04(false).Build()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigRun run;
        if (!c.sm00.empty()) run.AddSm("dkcsm00.dmp", c.sm00);
        if (!c.sm04.empty()) run.AddSm("dkcsm04.dmp", c.sm04);
        EXPECT_TRUE(run.Exec(3));
        for (const char* f : kAouFileNames) EXPECT_FALSE(run.HasConfig(f)) << f;
    }
}

TEST(ConfigAouvolcnct, AFailedFileLeavesTheOthersWritten) {
    ConfigRun run;
    mkdir(run.ConfigPath("aouvolcnct01.dat").c_str(), 0777);
    Bytes expected;
    const AouvolcnctSources s = ModelSources(kAouvolcnctModels[2], &expected);
    // Model 3 has 4096 entries, so 4095 selects the second copy for its whole range.
    run.AddSm("dkcsm00.dmp", s.Sm00(Word38(4095)));
    run.AddSm("dkcsm04.dmp", s.Sm04());
    EXPECT_TRUE(run.Exec(3));
    // File 01 is blocked by the directory; 02 and 03 come after it and show that the loop goes on
    // after a failure.
    for (size_t f : {size_t{0}, size_t{2}, size_t{3}}) {
        EXPECT_TRUE(run.Config(kAouFileNames[f]) == Slice(expected, f * 524288, 524288)) << f;
    }
}

TEST(ConfigAouvolcnct, SourcesCutByTheFileEndSkipTheEntriesPastIt) {
    {
        // dkcsm04.dmp ends inside the first copy: there is no second copy.
        Bytes expected;
        const AouvolcnctSources s = ModelSources(kAouvolcnctModels[2], &expected);
        ConfigRun run;
        run.AddSm("dkcsm00.dmp", s.Sm00({}));
        run.AddSm("dkcsm04.dmp", s.Sm04().TruncateTo(s.Sm04().Size() - s.cvdevinf[1].size() - 100));
        EXPECT_TRUE(run.Exec(3));
        // With the second copy gone the source counts as missing, so no file appears, instead of
        // one made from the entries that remain.
        EXPECT_FALSE(run.HasConfig(kAouFileNames[0]));
    }
    // dkcsm00.dmp ends in the first word of map entry 65534: entries 65534
    // and 65535 (volumes 65535 and 16384) are skipped, the others still count.
    const AouvolcnctModel& m = kAouvolcnctModels[3];
    // Filled by ModelSources but not compared here, since it still holds the values of the two
    // entries cut off below.
    Bytes expected;
    const AouvolcnctSources s = ModelSources(m, &expected);
    SmImageBuilder sm00 = s.Sm00(Word38(m.entries - 1));
    // Map entries take 16 bytes and end the file. Removing two and giving back 3 bytes leaves
    // entry 65534 without even one full word.
    sm00.TruncateTo(sm00.Size() - 2 * 16 + 3);
    ConfigRun run;
    run.AddSm("dkcsm00.dmp", sm00);
    run.AddSm("dkcsm04.dmp", s.Sm04());
    EXPECT_TRUE(run.Exec(m.model));
    Bytes onlyFirst = EmptyAouvolcnct();
    SetAouvolcnctValue(&onlyFirst, 16383, 0x0123);
    ExpectAouvolcnctFiles(run, onlyFirst);
    // Two entries are lost, but the cut table is reported once.
    EXPECT_EQ(run.CountLog("!!! Warning !!! "), 1);
    EXPECT_EQ(run.CountLog("(table=VFSPPDIR,file=dkcsm00.dmp)"), 1);
}

TEST(ConfigAssembled, DemoSmDumpsGiveTheAssembledFilesOfTheirModel) {
    struct Case {
        int model;
        bool ractst, aouvolcnct;
    };
    // The cases cover the four combinations: only aouvolcnct, both (models 11 and 15), neither,
    // and only ractst.
    for (const Case& c : {Case{1, false, true}, Case{11, true, true}, Case{15, true, true}, Case{21, false, false},
                          Case{31, true, false}}) {
        SCOPED_TRACE(c.model);
        ConfigRun run;
        // Dumps 03 and 05 feed ractst, 00 and 04 feed aouvolcnct. All four are added for each
        // model, so the model alone decides what is assembled.
        for (unsigned sm : {0u, 3u, 4u, 5u}) {
            char name[16];
            std::snprintf(name, sizeof(name), "dkcsm%02x.dmp", sm);
            run.AddSm(name, BuildDemoSmDump(c.model, sm));
        }
        EXPECT_TRUE(run.Exec(c.model));
        EXPECT_EQ(run.HasConfig("ractst.dat"), c.ractst);
        EXPECT_EQ(run.HasConfig(".CopyInfo"), c.ractst);
        EXPECT_EQ(run.HasConfig("aouvolcnct03.dat"), c.aouvolcnct);
        if (c.ractst) {
            // An all-zero file is what a run without kept entries gives, so this requires at least
            // one record from the demo data.
            EXPECT_NE(run.Config("ractst.dat"), Bytes(5156, 0));
        }
        if (c.aouvolcnct) {
            // Likewise, the first file must differ from the empty table, which shows that a volume
            // value was stored.
            EXPECT_FALSE(run.Config("aouvolcnct00.dat") == Slice(EmptyAouvolcnct(), 0, 524288));
        }
        EXPECT_EQ(run.CountLog("!!! Warning !!! "), 0);
    }
}
