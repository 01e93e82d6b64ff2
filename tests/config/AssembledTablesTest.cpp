// The assembly of ractst and aouvolcnct on buffers in memory: the slot walk
// and its kinds, device lookups and their limits, the 64-bit ratio, copy
// choice per 4096 entries, volume limits, skipped elements, and sources cut
// short by the end of their file.
#include <gtest/gtest.h>

#include "AssembledSources.h"
#include "ConfigRun.h"
#include "config/AssembledTables.h"

using namespace kelvotest;

namespace {

std::vector<char> Chars(const Bytes& b) { return std::vector<char>(b.begin(), b.end()); }
Bytes AsBytes(const std::vector<char>& c) { return Bytes(c.begin(), c.end()); }

RactstCopies Copies(const RactstSources& s) {
    RactstCopies c;
    c[kRactst_rcft_actmmt].bytes = Chars(s.actmmt);
    c[kRactst_drct_cptrt].bytes = Chars(s.cptrt);
    c[kRactst_rcft_mngpdvt].bytes = Chars(s.mngpdvt);
    c[kRactst_radc_ldhkt].bytes = Chars(s.ldhkt);
    return c;
}

// Layouts written out here; the extractor's own come from its tables.
constexpr RactstLayout kHmem = Ractst(67632, 296512, 426016, 426128, 208, 207, 127);
// The arguments are the four source sizes, the slots per cdev, the highest rdev and the highest
// cdev with a ratio.
constexpr RactstLayout kMmem = Ractst(67632, 296512, 135200, 135312, 66, 65, 127);
constexpr RactstLayout kSmem = Ractst(67632, 74176, 135200, 135312, 66, 65, 31);
constexpr RactstLayout kVeskar = Ractst(67632, 501312, 426016, 426128, 208, 207, 127);

// The HMEM copies with one device (cdev 3, rdev 7) whose local ID B (cdev 1,
// rdev 2) has the ratio 7 / 3.
constexpr uint16_t kDevice = 0x0307;
constexpr uint16_t kIdB = 0x0102;

RactstSources OneDevice() {
    RactstSources s;
    s.SetDevice(kDevice, 0x1111, kIdB, 0x0AB0);
    s.SetRatio(kIdB, 7, 3);
    return s;
}

}  // namespace

TEST(ConfigAssembledRactst, KeptKindsBecomeRecordsInSlotOrder) {
    RactstSources s = OneDevice();
    s.SetDevice(0x0400, 0x2222, 0x0203, 0x0BB0);  // ratio 0 / 0
    s.SetDevice(0x05D0, 0x3333, kIdB, 0x0CC0);    // rdev 208: above the HMEM limit
    // Slots out of index order, with empty slots between; kinds around the kept ones.
    s.AddEntry(0, {5, 84, 0x15, 0x25, kDevice, 0xDEADBEEF});
    // Kinds 79, 83 and 85 border the kept 80, 81, 82 and 84. Their entries name a valid device, so
    // the kind alone can drop them.
    s.AddEntry(2, {1, 83, 0x16, 0x26, kDevice, 2});
    s.AddEntry(3, {0, 80, 0x17, 0x27, kDevice, 3});
    s.AddEntry(7, {9, 81, 0x18, 0x28, 0x0400, 4});
    s.AddEntry(8, {2, 79, 0x19, 0x29, kDevice, 5});
    s.AddEntry(9, {3, 85, 0x1A, 0x2A, kDevice, 6});
    s.AddEntry(10, {4, 82, 0x1B, 0x2B, 0x0400, 7});
    s.AddEntry(11, {6, 82, 0x1C, 0x2C, 0x05D0, 8});
    s.AddEntry(510, {1023, 80, 0x1D, 0x2D, kDevice, 9});  // the last slot, the last entry in the copy

    // Integer division cuts 2333.33 to 2333. In the records below, kinds 80 and 81 carry 0xFFFF
    // where 82 and 84 carry local ID A.
    const uint16_t progps = 2333;  // 7 * 1000 / 3
    const Bytes expected = RactstFile({
        RactstRecord(0x0AB0, 84, 0x15, 0x25, 0x1111, kIdB, progps, 0xDEADBEEF),
        RactstRecord(0x0AB0, 80, 0x17, 0x27, 0xFFFF, kIdB, progps, 3),
        RactstRecord(0x0BB0, 81, 0x18, 0x28, 0xFFFF, 0x0203, 0, 4),
        RactstRecord(0x0BB0, 82, 0x1B, 0x2B, 0x2222, 0x0203, 0, 7),
        RactstRecord(0x0AB0, 80, 0x1D, 0x2D, 0xFFFF, kIdB, progps, 9),
    });
    EXPECT_EQ(AsBytes(Set_rcfo_ractstt(Copies(s), kHmem)), expected);
}

TEST(ConfigAssembledRactst, NoEntryAndEntriesOutsideTheCopyGiveAZeroImage) {
    RactstSources s = OneDevice();
    EXPECT_EQ(AsBytes(Set_rcfo_ractstt(Copies(s), kHmem)), Bytes(5156, 0));
    // Indexes 1024 to 65534 name entries past the copy's 67632 bytes.
    s.SetSlot(0, 1024);
    s.SetSlot(1, 0xFFFE);
    EXPECT_EQ(AsBytes(Set_rcfo_ractstt(Copies(s), kHmem)), Bytes(5156, 0));
}

TEST(ConfigAssembledRactst, OnlyTheFirst256KeptEntriesAreWritten) {
    RactstSources s = OneDevice();
    for (uint16_t i = 0; i < 300; ++i) {
        // Entry indexes run down while slots run up, and the last field holds the slot number. The
        // checks can therefore tell that the first 256 slots are kept and not the 256 lowest
        // indexes.
        s.AddEntry(i, {static_cast<uint16_t>(299 - i), 82, 0, 0, kDevice, i});
    }
    const Bytes image = AsBytes(Set_rcfo_ractstt(Copies(s), kHmem));
    ASSERT_EQ(image.size(), 5156u);
    EXPECT_EQ(GetLE32(image, 4 + 16), 0u);
    EXPECT_EQ(GetLE32(image, 4 + 20 * 255 + 16), 255u);
    // Record 255 ends at 4 + 20 * 256 = 5124. One more record would begin there, so these 32 bytes
    // would change if the walk did not stop.
    EXPECT_EQ(Slice(image, 5124, 32), Bytes(32, 0));
}

TEST(ConfigAssembledRactst, DeviceSlotsFollowEachClassesWidthAndLimit) {
    struct Case {
        RactstLayout layout;
        uint32_t width;
        uint16_t device;
        bool accepted;
    };
    // 0x00D0 has slot number 208, a real slot within the copy: the one of cdev 1, rdev 0. The
    // limit has to reject it, since the size of the copy does not. The same holds for 0x0042 with
    // 66 slots per cdev.
    const Case cases[] = {
        {kHmem, 208, 0x00CF, true},                               // rdev 207
        {kHmem, 208, 0x00D0, false},                              // rdev 208
        {kHmem, 208, 0xFFCF, true},                               // the last slot of the copy
        {kVeskar, 208, 0x12CF, true}, {kMmem, 66, 0x0041, true},  // rdev 65
        {kMmem, 66, 0x0042, false},                               // rdev 66
        {kSmem, 66, 0xFF41, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        RactstShape shape;
        shape.slotsPerCdev = c.width;
        if (c.width == 66) {
            shape.mngpdvt = 135200;
            shape.ldhkt = 135312;
        }
        RactstSources s(shape);
        // The shift binds tighter than the bitwise or, so ID A is 0xA000 with the cdev and ID B is
        // 0xB000 with the rdev: device 0xFF41 gets 0xA0FF and 0xB041. A lookup that lands on
        // another slot would show.
        if (c.accepted) s.SetDevice(c.device, 0xA000 | c.device >> 8, 0xB000 | (c.device & 0xFF), 0x4321);
        uint16_t a = 0, b = 0;
        ASSERT_EQ(Get_localID(Chars(s.ldhkt), c.device, c.layout, &a, &b), c.accepted);
        // A rejected device is reported in two ways: Get_localID returns false, Get_prgids returns
        // 0.
        EXPECT_EQ(Get_prgids(Chars(s.mngpdvt), c.device, c.layout), c.accepted ? 0x4321 : 0);
        if (!c.accepted) continue;
        EXPECT_EQ(a, 0xA000 | c.device >> 8);
        EXPECT_EQ(b, 0xB000 | (c.device & 0xFF));
    }
}

TEST(ConfigAssembledRactst, RatioIn64BitsWithLimitsAndAZeroDenominator) {
    struct Case {
        const char* what;
        RactstLayout layout;
        uint16_t device;
        uint32_t numerator, denominator;
        uint64_t expected;
    };
    // The product needs 64 bits: 5000000 * 1000 is 5000000000, which cut to 32 bits would be
    // 705032704 and give 235010901 instead of 1666666666.
    const Case cases[] = {
        {"plain", kHmem, 0x0102, 7, 3, 2333},
        {"product above 32 bits", kHmem, 0x0102, 5000000, 3, 1666666666},
        {"largest numerator", kHmem, 0x7F5F, 0xFFFFFFFF, 1, 4294967295000ull},
        {"denominator 0", kHmem, 0x0102, 12345, 0, 0},
        {"cdev 127", kVeskar, 0x7F00, 1, 1, 1000},
        {"cdev 128", kHmem, 0x8000, 1, 1, 0},
        {"rdev 95", kMmem, 0x005F, 2, 1, 2000},
        {"rdev 96", kMmem, 0x0060, 2, 1, 0},
        {"SMEM cdev 31", kSmem, 0x1F5F, 3, 1, 3000},
        {"SMEM cdev 32", kSmem, 0x2000, 3, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RactstShape shape;
        shape.cptrt = c.layout.sourceBytes[kRactst_drct_cptrt];
        RactstSources s(shape);
        // Out-of-limit devices are given a ratio anyway, where the copy has room.
        const size_t at = static_cast<size_t>(c.device >> 8) * 2304 + static_cast<size_t>(c.device & 0xFF) * 24 + 32;
        // The three devices past a limit all have room. HMEM cdev 128 lies at 128 * 2304 + 32 =
        // 294944 of 296512 bytes, SMEM cdev 32 at 73760 of 74176, and rdev 96 at 2336, where cdev
        // 1, rdev 0 has its ratio. Their expected 0 thus comes from the limits and not from a
        // short copy.
        if (at + 8 <= s.cptrt.size()) s.SetRatio(c.device, c.numerator, c.denominator);
        EXPECT_EQ(Get_progps(Chars(s.cptrt), c.device, c.layout), c.expected);
    }
}

TEST(ConfigAssembledRactst, RecordTakesTheLow16BitsOfTheRatio) {
    RactstSources s = OneDevice();
    // This replaces the 7 / 3 set by OneDevice. The record has 16 bits for the ratio, so the upper
    // part is dropped; the value is not held at 0xFFFF.
    s.SetRatio(kIdB, 5000000, 3);  // 1666666666 = 0x6357_50AA
    s.AddEntry(0, {0, 82, 0, 0, kDevice, 0});
    const Bytes image = AsBytes(Set_rcfo_ractstt(Copies(s), kHmem));
    EXPECT_EQ(GetLE16(image, 4 + 12), 0x50AA);
}

TEST(ConfigAssembledRactst, SourcesAreFoundByTheirEyecatchersAndCutByTheFileEnd) {
    RactstSources s = OneDevice();
    s.AddEntry(0, {0, 82, 1, 2, kDevice, 42});
    const Bytes sm03 = s.Sm03(0).Build();
    RactstCopy copy;
    ASSERT_TRUE(GetRactstSource(Source(sm03), kRactst_rcft_actmmt, kHmem, &copy));
    EXPECT_EQ(AsBytes(copy.bytes), s.actmmt);  // from "actmm" on, behind the "rcf_actmtt" header
    EXPECT_FALSE(copy.cutOff);

    // The file ends inside the entries: what exists is copied, the rest is absent.
    const Bytes cut = Slice(sm03, 0, sm03.size() - 1000);
    // A cut source is still found: the call returns true and cutOff tells the caller. The same
    // copy object is filled again here, so the size checked below also shows that the earlier
    // bytes are gone.
    ASSERT_TRUE(GetRactstSource(Source(cut), kRactst_rcft_actmmt, kHmem, &copy));
    EXPECT_TRUE(copy.cutOff);
    EXPECT_EQ(copy.bytes.size(), 67632u - 1000u);

    // Without "actmm" behind "rcf_actmtt" there is no copy.
    Bytes renamed = sm03;
    // The copy is the last 67632 bytes of the image, so this is the offset of the first letter of
    // "actmm". The header text in front stays as it is, which leaves the inner search to fail.
    const size_t inner = sm03.size() - 67632;
    renamed[inner] = 'X';
    EXPECT_FALSE(GetRactstSource(Source(renamed), kRactst_rcft_actmmt, kHmem, &copy));

    const Bytes sm05 = s.Sm05().Build();
    for (RactstSource src : {kRactst_drct_cptrt, kRactst_rcft_mngpdvt, kRactst_radc_ldhkt}) {
        ASSERT_TRUE(GetRactstSource(Source(sm05), src, kHmem, &copy)) << src;
        const Bytes& want = src == kRactst_drct_cptrt ? s.cptrt : src == kRactst_rcft_mngpdvt ? s.mngpdvt : s.ldhkt;
        EXPECT_EQ(AsBytes(copy.bytes), want) << src;
    }
    EXPECT_FALSE(GetRactstSource(Source(sm03), kRactst_radc_ldhkt, kHmem, &copy));
}

TEST(ConfigAssembledRactst, ReadsIntoAShortCopyCountAsAbsent) {
    RactstSources s = OneDevice();
    s.AddEntry(0, {0, 82, 1, 2, kDevice, 42});
    s.AddEntry(1, {1, 84, 3, 4, kDevice, 43});
    RactstCopies full = Copies(s);
    struct Case {
        const char* what;
        RactstSource source;
        size_t keep;
        Bytes expected;
    };
    const uint16_t progps = 2333;
    // What is absent decides the result. Without a whole entry or local ID the record is dropped;
    // without prgids or a ratio it is kept with 0 in that field. Three sizes stop one byte short:
    // entry 1 ends at 2064 + 128 = 2192 and 2191 bytes are kept, the ratio of cdev 1, rdev 2 ends
    // at 2392 and 2391 are kept, and the local IDs of kDevice lose their last byte.
    const Case cases[] = {
        {"entry 1 cut", kRactst_rcft_actmmt, 2064 + 64 + 63,
         RactstFile({RactstRecord(0x0AB0, 82, 1, 2, 0x1111, kIdB, progps, 42)})},
        {"slots cut", kRactst_rcft_actmmt, 22, Bytes(5156, 0)},
        {"local IDs cut", kRactst_radc_ldhkt, (3 * 208 + 7 + 2) * 8 + 7, Bytes(5156, 0)},
        {"prgids cut", kRactst_rcft_mngpdvt, 100,
         RactstFile({RactstRecord(0, 82, 1, 2, 0x1111, kIdB, progps, 42),
                     RactstRecord(0, 84, 3, 4, 0x1111, kIdB, progps, 43)})},
        {"ratio cut", kRactst_drct_cptrt, 2304 + 2 * 24 + 32 + 7,
         RactstFile({RactstRecord(0x0AB0, 82, 1, 2, 0x1111, kIdB, 0, 42),
                     RactstRecord(0x0AB0, 84, 3, 4, 0x1111, kIdB, 0, 43)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RactstCopies copies = full;
        copies[c.source].bytes.resize(c.keep);
        // Gives back the spare capacity where the library agrees to, so a read past the new size
        // can leave the allocation and be seen by a memory checker instead of finding the old
        // bytes.
        copies[c.source].bytes.shrink_to_fit();
        EXPECT_EQ(AsBytes(Set_rcfo_ractstt(copies, kHmem)), c.expected);
    }
}

// ---- aouvolcnct ----------------------------------------------------------------------------

namespace {

// A small layout: 8192 entries (two selecting bits), map close behind the elements.
constexpr AouvolcnctLayout kSmall = Aouvolcnct(8192, 48, 32, 16383, 32 * 65537 + 32);

struct AouRun {
    AouRun(Bytes a, Bytes b) : sm00(std::move(a)), sm04(std::move(b)) {}
    Bytes sm00, sm04;
    RcftAllorgtWords words{};
    std::vector<char> table;
    AouvolcnctCutOff cutOff;

    bool Run(const AouvolcnctLayout& layout = kSmall) {
        // Assembly writes just the records of the volumes it takes, so the table has to be set to
        // its unset state first.
        Initialize_aouvolcnct(&table);
        return AssembleAouvolcnct(Source(sm00), Source(sm04), words, layout, &table, &cutOff);
    }
};

// The builder must place entries and map where the assembly looks for them, so its numbers are
// taken from kSmall and not written out again.
AouvolcnctShape SmallShape() {
    AouvolcnctShape shape;
    shape.entries = kSmall.entries;
    shape.entrySize = kSmall.entrySize;
    shape.firstEntry = kSmall.firstEntry;
    shape.mapOffset = kSmall.mapOffset;
    return shape;
}

}  // namespace

TEST(ConfigAssembledAouvolcnct, EveryRecordStartsUnset) {
    std::vector<char> table;
    Initialize_aouvolcnct(&table);
    EXPECT_TRUE(AsBytes(table) == EmptyAouvolcnct());
}

TEST(ConfigAssembledAouvolcnct, VolumesMapToElementNumbers) {
    AouvolcnctShape shape = SmallShape();
    // Entry 8192 has to exist in both files, so that it is ignored for the layout's count and not
    // for being absent.
    shape.entries = 8200;
    AouvolcnctSources s(shape);
    s.SetVolumeInBoth(0, 16383);  // at the limit
    s.SetMap(0, 65535);           // the last element
    s.SetElement(65535, 0xFFFF);  // only 15 bits are kept
    s.SetVolumeInBoth(1, 16384);  // above the limit
    s.SetMap(1, 7);
    s.SetVolumeInBoth(2, 5);
    s.SetMap(2, 65536);  // no such element
    s.SetVolumeInBoth(3, 6);
    s.SetMap(3, 8);
    s.SetElement(8, 0x1234, 0x40000000);  // bit 30: skipped
    s.SetVolumeInBoth(4, 6);
    s.SetMap(4, 9);
    s.SetElement(9, 0x0222, 0xBFFFFFFF);  // every other flag bit: taken
    s.SetVolumeInBoth(5, 10);
    s.SetMap(5, 10);
    s.SetElement(10, 0x0333);
    s.SetVolumeInBoth(6, 10);  // the later entry wins...
    s.SetMap(6, 11);
    s.SetElement(11, 0x0444);
    s.SetVolumeInBoth(7, 10);  // ...unless its element is skipped
    s.SetMap(7, 8);
    s.SetVolumeInBoth(8191, 0);  // the last entry
    s.SetMap(8191, 12);
    s.SetElement(12, 0x0555);
    s.SetVolumeInBoth(8192, 1);  // in the files, past the layout's count
    s.SetMap(8192, 12);

    AouRun r{s.Sm00({}).Build(), s.Sm04().Build()};
    ASSERT_TRUE(r.Run());
    // Volumes 16384, 5 and 1 stay unset: above the limit, without an element, and past the count.
    // Volume 6 gets its number from entry 4, as the element of entry 3 is skipped, and volume 10
    // keeps that of entry 6 when entry 7 names a skipped element.
    Bytes expected = EmptyAouvolcnct();
    SetAouvolcnctValue(&expected, 16383, 0x7FFF);
    SetAouvolcnctValue(&expected, 6, 0x0222);
    SetAouvolcnctValue(&expected, 10, 0x0444);
    SetAouvolcnctValue(&expected, 0, 0x0555);
    EXPECT_TRUE(AsBytes(r.table) == expected);
    // Element 65536 is out of range, not behind the file's end, so it is skipped without being
    // reported as cut off.
    EXPECT_FALSE(r.cutOff.cvdevinf || r.cutOff.vfsppdir);
}

TEST(ConfigAssembledAouvolcnct, Word38PicksTheCopyPer4096Entries) {
    AouvolcnctSources s(SmallShape());
    for (uint32_t i : {0u, 4095u, 4096u, 8191u}) {
        s.SetVolume(0, i, 100 + i % 4096);
        s.SetVolume(1, i, 200 + i % 4096);
        s.SetMap(i, i);
        s.SetElement(i, static_cast<uint16_t>(i));
    }
    struct Case {
        const char* what;
        uint32_t word38;
        bool secondLow, secondHigh;  // entries 0..4095, 4096..8191
    };
    // Bit 0 is the highest bit of the word, so the first block is 0x80000000 and the second
    // 0x40000000.
    const Case cases[] = {
        {"all zero", 0, false, false},
        {"bit 0", 0x80000000, true, false},
        {"bit 1", 0x40000000, false, true},
        {"every bit", 0xFFFFFFFF, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AouRun r{s.Sm00({}).Build(), s.Sm04().Build()};
        r.words[38] = c.word38;
        r.words[37] = r.words[39] = 0xFFFFFFFF;  // neighbours do not count
        ASSERT_TRUE(r.Run());
        Bytes expected = EmptyAouvolcnct();
        // Volume numbers repeat in the second block: entries 0 and 4096 both have 100 in the first
        // copy and 200 in the second. When both blocks use the same copy the later entry wins, so
        // the order of the four calls below matters.
        const uint32_t low = c.secondLow ? 200 : 100, high = c.secondHigh ? 200 : 100;
        SetAouvolcnctValue(&expected, low, 0);
        SetAouvolcnctValue(&expected, low + 4095, 4095);
        SetAouvolcnctValue(&expected, high, 4096);
        SetAouvolcnctValue(&expected, high + 4095, 8191);
        EXPECT_TRUE(AsBytes(r.table) == expected);
    }
}

TEST(ConfigAssembledAouvolcnct, AMissingSourceLeavesTheTableUnset) {
    AouvolcnctSources s(SmallShape());
    s.SetVolumeInBoth(0, 1);
    s.SetMap(0, 0);
    const Bytes sm00 = s.Sm00({}).Build();
    const Bytes sm04 = s.Sm04().Build();
    struct Case {
        const char* what;
        Bytes sm00, sm04;
    };
    // 4096 zero bytes make a file without the text searched for. With one CVDEVINF the run fails
    // too, although words is all zero and the second copy would not be used.
    const Case cases[] = {
        {"no VFSPPDIR", Bytes(4096, 0), sm04},
        {"no CVDEVINF", sm00, Bytes(4096, 0)},
        {"one CVDEVINF", sm00, s.Sm04(false).Build()},
        {"empty files", Bytes(), Bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AouRun r{c.sm00, c.sm04};
        EXPECT_FALSE(r.Run());
        EXPECT_TRUE(AsBytes(r.table) == EmptyAouvolcnct());
    }
}

TEST(ConfigAssembledAouvolcnct, ReadsPastAFileSkipTheirEntries) {
    AouvolcnctSources s(SmallShape());
    for (uint32_t i = 0; i < 8192; ++i) {
        s.SetVolumeInBoth(i, i);
        s.SetMap(i, i);
        s.SetElement(i, static_cast<uint16_t>(i + 1));
    }
    const Bytes sm00 = s.Sm00({}).Build();
    const Bytes sm04 = s.Sm04().Build();
    const size_t mapStart = sm00.size() - 16 * 8192;
    struct Case {
        const char* what;
        size_t sm00Size, sm04Size;
        uint32_t firstSkipped;  // entries from here on keep their records unset
        bool cvdevinfCut, vfsppdirCut;
    };
    // Cutting 100 entries of 48 bytes leaves 8192 - 100 = 8092 whole ones, and the 3 bytes added
    // hold too little of entry 8092 to read its volume. In the second case map entries 0 to 4999
    // are whole and entry 5000 has 3 of its 16 bytes.
    const Case cases[] = {
        {"volume of entry 8092 cut", sm00.size(), sm04.size() - 48 * 100 + 3, 8092, true, false},
        {"map cut", mapStart + 16 * 5000 + 3, sm04.size(), 5000, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AouRun r{Slice(sm00, 0, c.sm00Size), Slice(sm04, 0, c.sm04Size)};
        // The cut falls in the second copy, which stands last in dkcsm04.dmp. Without this bit the
        // entries from 4096 on would come from the intact first copy and none would be skipped.
        r.words[38] = 0x80000000 >> 1;  // entries 4096 and on from the second copy
        ASSERT_TRUE(r.Run());
        EXPECT_EQ(r.cutOff.cvdevinf, c.cvdevinfCut);
        EXPECT_EQ(r.cutOff.vfsppdir, c.vfsppdirCut);
        Bytes expected = EmptyAouvolcnct();
        for (uint32_t i = 0; i < c.firstSkipped; ++i) SetAouvolcnctValue(&expected, i, i + 1);
        EXPECT_TRUE(AsBytes(r.table) == expected);
    }
}

TEST(ConfigAssembledAouvolcnct, AnElementPastTheFileIsSkipped) {
    // Only a map placed before the elements lets a readable map entry name an
    // element past the file; the real layouts put the map behind all of them.
    constexpr AouvolcnctLayout kMapFirst = Aouvolcnct(8, 48, 32, 16383, 64);
    AouvolcnctShape shape;
    shape.entries = 8;
    shape.entrySize = 48;
    shape.firstEntry = 32;
    shape.mapOffset = 64;
    AouvolcnctSources s(shape);
    s.SetVolumeInBoth(0, 3);
    s.SetMap(0, 1);
    s.SetElement(1, 0x0101);  // within the file (among the map entries' unused words)
    s.SetVolumeInBoth(1, 4);
    // 100 is a valid element number, unlike 65536, so failing to read it counts as cut off.
    s.SetMap(1, 100);  // element 100 lies past the file's end
    AouRun r{s.Sm00({}).Build(), s.Sm04().Build()};
    ASSERT_TRUE(r.Run(kMapFirst));
    EXPECT_TRUE(r.cutOff.vfsppdir);
    EXPECT_FALSE(r.cutOff.cvdevinf);
    // Volume 4 stays unset while volume 3 is taken: an unreadable element costs its own entry, not
    // the run.
    Bytes expected = EmptyAouvolcnct();
    SetAouvolcnctValue(&expected, 3, 0x0101);
    EXPECT_TRUE(AsBytes(r.table) == expected);
}
