// The configuration dump images cut at fixed offsets: the tables' consistency,
// file names, and the files each layout writes, on full-size images whose
// every 4-byte word holds its own offset (a piece read from the wrong place
// never matches). Expected pieces are written out here, not taken from the tables.
#include <gtest/gtest.h>
#include <map>

#include "ConfigDumpImage.h"
#include "ConfigRun.h"
#include "TraceCapture.h"
#include "config/OffsetImage.h"
#include "config/OffsetTableChecks.h"

using namespace kelvotest;
using namespace cnfdmp;

namespace {

constexpr size_t kLead = 64;  // filler ahead of the image's eyecatcher

// A dump in memory: filler and the image header come first, then the image data. Expected bytes
// are addressed by image-data and region offsets, and R adds the start of the data, so the offsets
// in the tests don't change with the filler.
struct ImageDump {
    Bytes buf;
    size_t data = 0;  // offset of the image data in buf

    // The bytes [o, o + n) of the region that starts at image data offset `region`.
    Bytes R(uint64_t region, uint64_t o, uint64_t n) const { return Slice(buf, data + region + o, n); }
};

// dataSize is how much data the buffer really holds, and sizeField is what the header claims. They
// are separate so that a test can let the header name a shorter image while the data is complete.
ImageDump MakeImage(unsigned n, size_t dataSize, uint32_t sizeField, uint32_t seed = 0x5A000000) {
    ImageDump d;
    d.buf = ConfigDumpImage(n, dataSize, sizeField, seed, kLead);
    d.data = kLead + kConfigDumpImageHeader;
    return d;
}

Bytes Zeros(size_t n) { return Bytes(n, 0); }
// Joins the expected pieces in file order, so an expectation reads like the layout of the output
// file: source ranges, then padding.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Collects what a cut writes: names in order, bytes, and whether the bytes were
// handed over straight from the dump buffer.
struct Written {
    std::vector<std::string> order;
    std::map<std::string, Bytes> bytes;
    std::map<std::string, bool> direct;
    bool keepBytes = true;

    // Files written straight from the SM dump come from the source named so.
    FileSink Sink() {
        // The lambda captures this, so the Written object must stay where it is and outlive the
        // cut that uses the sink.
        return [this](const char* name, const CByteSource& source, uint64_t offset, uint64_t size) {
            order.push_back(name);
            // A source bearing the dump's name means that the bytes came without an intermediate
            // buffer. This works because Cut gives its Source the same kDumpName.
            direct[name] = source.Name() == kDumpName;
            Bytes b;
            // Without keepBytes the entry is still made, only empty, so Has works while the
            // contents are not read.
            if (keepBytes) {
                b.resize(static_cast<size_t>(size));
                source.Read(offset, size, reinterpret_cast<char*>(b.data()));
            }
            // A second write under the same name replaces the bytes here but adds another entry to
            // order, so repeats show up in order and in Count, not in this map.
            bytes[name] = b;
            return true;
        };
    }
    static constexpr const char* kDumpName = "dkcsm05.dmp";
    bool Has(const std::string& name) const { return bytes.count(name) != 0; }
    // Counts by prefix over order, so differently formed names fall together: "hddcnf" matches
    // hddcnf.dat as well as hddcnf07.dat, and "ldevnickname" also matches ldevnickname_bmp.dat.
    size_t Count(const std::string& prefix) const {
        size_t n = 0;
        for (const std::string& s : order) n += s.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        return n;
    }
};

// Runs one cut into a fresh Written. The default words are all zero, which selects the first copy
// of the tables that exist twice.
Written Cut(unsigned image, LayoutColumn layout, const ImageDump& d, const RcftAllorgtWords& words = {}) {
    Written w;
    CutOffsetImage(image, layout, Source(d.buf, Written::kDumpName), words, w.Sink());
    return w;
}

// Image-data sizes: the last boundary of each image per layout.
constexpr size_t kImage1End[] = {13648304, 13520112, 13435248, 40363400, 31517192, 30628616, 0, 44160208};

}  // namespace

// The names and their order are compared first, then samples of the contents, chosen so that each
// way of assembling a file occurs: plain copy, numbered blocks, padding, and pieces joined from
// distant places.
TEST(ConfigOffsetImage, QB310FirstImageWritesEveryTableInOrder) {
    const ImageDump d = MakeImage(1, kImage1End[kLayoutQB310_2], 0);
    const Written w = Cut(1, kLayoutQB310_2, d);

    std::vector<std::string> expected = {"aryunt.dat",    "cfrev.dat",     "chextnt00.dat",
                                         "chextnt01.dat", "chextnt02.dat", "chextnt03.dat"};
    char name[32];
    // The comma expression formats into the shared buffer and then yields it. push_back makes a
    // std::string of it at once, so the next round may overwrite the buffer. The number is two
    // lowercase hex digits: k = 31 gives dhchap1f.dat.
    for (int k = 0; k < 32; ++k) expected.push_back((std::snprintf(name, sizeof(name), "dhchap%02x.dat", k), name));
    for (const char* n :
         {"dkacnt.dat",      "exlut00.dat", "extconf.dat", "extconf2.dat", "havolattr.dat", "zorvdkc.dat",
          "zorvvidport.dat", "maxcnf.dat",  "mngldv.dat",  "mngpdv.dat",   "mngrdv.dat",    "pdevcnt.dat",
          "syscst.dat",      "sysopt0.dat", "sysopt1.dat", "sysopt2.dat",  "sysopt3.dat",   "sysopt4.dat",
          "tuning.dat",      "ldhkt.dat",   "acfgt.dat",   "pdhkt.dat",    "cmptlst.dat",   "hddcnf.dat"})
        expected.push_back(n);
    for (int k = 0; k < 16; ++k) expected.push_back((std::snprintf(name, sizeof(name), "extdev%02x.dat", k), name));
    for (int k = 0; k < 8; ++k) expected.push_back((std::snprintf(name, sizeof(name), "extwwn%02x.dat", k), name));
    for (const char* n : {"cpback.dat", "cpypnt.dat", "mngvds0.dat", "mngvds1.dat", "aluasts.dat", "alubind00.dat",
                          "alubind01.dat", "aluid2index.dat", "aluindex2id.dat", "rsgldv00.dat", "rsgvdv00.dat",
                          "rsgprt00.dat", "rsghstgrp00.dat", "rsghstgrp01.dat"})
        expected.push_back(n);
    // Comparing the whole vector of 100 names also catches an extra, a missing or a repeated file,
    // which lookups by name would not.
    EXPECT_EQ(w.order, expected);

    // Plain tables: the region unchanged, straight from the buffer.
    EXPECT_EQ(w.bytes.at("acfgt.dat"), d.R(4542512, 0, 4739136 - 4542512));
    EXPECT_EQ(w.bytes.at("aryunt.dat"), d.R(0, 0, 288));
    EXPECT_TRUE(w.direct.at("acfgt.dat"));
    EXPECT_EQ(w.bytes.at("mngpdv.dat"), d.R(3657328, 0, 3796624 - 3657328));

    const uint64_t chextnt = 320;
    // Block k starts at 16 + k * 131104, behind a 16-byte header: block 1 at 131120, block 3 at
    // 393328. Each of these files ends in 16 zero bytes.
    EXPECT_EQ(w.bytes.at("chextnt01.dat"), Cat({d.R(chextnt, 131120, 131104), Zeros(16)}));
    // The last block has only 131008 bytes in the image, 96 fewer than the others. The gap is
    // filled with 0xFF, not zero, and the file keeps the common size of 131120 bytes.
    EXPECT_EQ(w.bytes.at("chextnt03.dat"), Cat({d.R(chextnt, 393328, 131008), Bytes(96, 0xFF), Zeros(16)}));
    EXPECT_EQ(w.bytes.at("dhchap1f.dat"), Cat({d.R(524672, 16 + 31 * 90592, 90592), Zeros(16)}));
    EXPECT_EQ(w.bytes.at("exlut00.dat"), d.R(3525632, 16, 65552));

    const uint64_t sysopt = 3899792;
    // sysopt0 joins what surrounds the four numbered blocks: the 16976 bytes ahead of them and the
    // 2048 bytes behind, at 16976 + 4 * 137216 = 565840. Files 1 to 4 take one block each, so
    // sysopt4 is the block with index 3.
    EXPECT_EQ(w.bytes.at("sysopt0.dat"), Cat({d.R(sysopt, 0, 16976), d.R(sysopt, 565840, 2048)}));
    EXPECT_EQ(w.bytes.at("sysopt4.dat"), Cat({d.R(sysopt, 16976 + 3 * 137216, 137216), Zeros(16)}));

    const uint64_t ext = 5040896;
    // Each extdev file pairs the blocks of the same index from two arrays, 16 blocks of 114688
    // bytes followed by 16 of 131072. The second array ends at 3932176, and the extwwn blocks
    // begin 16 bytes later.
    EXPECT_EQ(w.bytes.at("extdev0f.dat"),
              Cat({d.R(ext, 16 + 15 * 114688, 114688), d.R(ext, 16 + 16 * 114688 + 15 * 131072, 131072)}));
    EXPECT_EQ(w.bytes.at("extwwn00.dat"), d.R(ext, 3932192, 98304));
    EXPECT_EQ(w.bytes.at("extwwn07.dat"), d.R(ext, 3932192 + 7 * 98304, 98304));
    EXPECT_EQ(w.bytes.at("mngvds1.dat"), d.R(9830544, 16 + 208896, 208896));

    const uint64_t vasa = 10266832;
    // alubind00 takes 16 bytes more from the region than its 262144-byte block, while alubind01
    // takes the block alone and gets 16 zero bytes. Both files end up 262160 bytes long.
    EXPECT_EQ(w.bytes.at("alubind00.dat"), d.R(vasa, 524304, 262160));
    EXPECT_EQ(w.bytes.at("alubind01.dat"), Cat({d.R(vasa, 786464, 262144), Zeros(16)}));
    EXPECT_EQ(w.bytes.at("aluindex2id.dat"), d.R(vasa, 1114160, 1040));

    // Model 2's rsg layout; no rcft_allorgt bit set, so everything from the first copy.
    const uint64_t rsg = 12470480;
    // The table has 512 bytes in this layout and is padded to 1024. The host group blocks follow
    // directly in the image, at 262160 + 512 = 262672.
    EXPECT_EQ(w.bytes.at("rsgprt00.dat"), Cat({d.R(rsg, 262160, 512), Zeros(512)}));
    EXPECT_EQ(w.bytes.at("rsghstgrp00.dat"), d.R(rsg, 262672, 131072));
    EXPECT_EQ(w.bytes.at("rsghstgrp01.dat"), d.R(rsg, 393744, 131072));
}

// The size field is matched against boundaries of the layout itself, not compared as a range:
// 9957712 stops model 1 after cpypnt, but model 3 cuts everything with it, although it lies
// between that model's own two boundaries.
TEST(ConfigOffsetImage, QB310ImageSizeChoosesTheLayoutLevel) {
    struct Case {
        LayoutColumn layout;
        uint32_t sizeField;
        bool mngvds, aluasts, rest;
    };
    const Case cases[] = {
        {kLayoutQB310_1, 9957712, false, false, false},  // row 27 of model 1
        {kLayoutQB310_1, 10375536, true, false, false},  // row 28
        {kLayoutQB310_1, 13648304, true, true, true},    // whole image
        {kLayoutQB310_3, 9746448, false, false, false},  // row 27 of model 3
        {kLayoutQB310_3, 10164272, true, false, false},  // row 28 of model 3
        {kLayoutQB310_3, 9957712, true, true, true},     // model 1's row 27 means nothing to model 3
        {kLayoutQB310_2, 0xFFFFFFFF, true, true, true},  // larger than the image
    };
    // The buffer holds the full image in each case, so a file that is absent is absent because of
    // the size field and not for lack of data.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sizeField);
        const ImageDump d = MakeImage(1, kImage1End[c.layout], c.sizeField);
        Written w;
        // Only the presence of files matters here, so the contents of these multi-megabyte images
        // are not copied.
        w.keepBytes = false;
        CutOffsetImage(1, c.layout, Source(d.buf, Written::kDumpName), {}, w.Sink());
        EXPECT_TRUE(w.Has("cpypnt.dat"));
        EXPECT_EQ(w.Has("mngvds0.dat"), c.mngvds);
        EXPECT_EQ(w.Has("mngvds1.dat"), c.mngvds);
        EXPECT_EQ(w.Has("aluasts.dat"), c.aluasts);
        EXPECT_EQ(w.Has("alubind00.dat"), c.rest);
        EXPECT_EQ(w.Has("rsgldv00.dat"), c.rest);
        EXPECT_EQ(w.Has("rsghstgrp01.dat"), c.rest);
    }
}

TEST(ConfigOffsetImage, QB320AndVeskar4CIgnoreTheSizeFieldAndSplitTheirTables) {
    {
        // Model 14: the size field says row 27, yet every region is cut.
        const ImageDump d = MakeImage(1, kImage1End[kLayoutQB320_MMEM], 19940016);
        // The size field 19940016 must have no effect here: the rsghstgrp files, from the far end
        // of the image, are still expected.
        const Written w = Cut(1, kLayoutQB320_MMEM, d);
        EXPECT_EQ(w.Count("dhchap"), 4u);
        EXPECT_EQ(w.Count("extdev"), 64u);
        EXPECT_EQ(w.Count("mngvds"), 8u);
        EXPECT_TRUE(w.Has("rsghstgrp01.dat"));
        EXPECT_FALSE(w.Has("mngpdv.dat"));
        EXPECT_EQ(w.bytes.at("mngpdv01.dat"), Cat({d.R(1168112, 16 + 67584, 67584), Zeros(16)}));
        const uint64_t pdev = 1303872;
        // File 00 keeps the region's 16-byte header ahead of its 196608-byte block, and file 01
        // has the block alone. Both get 16 zero bytes, so file 00 is 16 bytes longer.
        EXPECT_EQ(w.bytes.at("pdevcnt00.dat"), Cat({d.R(pdev, 0, 196624), Zeros(16)}));
        EXPECT_EQ(w.bytes.at("pdevcnt01.dat"), Cat({d.R(pdev, 196624, 196608), Zeros(16)}));
        const uint64_t ldhk = 2283520, b = 67584;
        EXPECT_EQ(w.bytes.at("ldhkt00.dat"), Cat({d.R(ldhk, 0, 16 + b), d.R(ldhk, 16 + 2 * b, 128)}));
        EXPECT_EQ(w.bytes.at("ldhkt01.dat"), Cat({d.R(ldhk, 16 + b, b), Zeros(16)}));
        const uint64_t cpy = 19643504;
        // Two arrays are split between two files. The large blocks start at 16 and 147472, the
        // 768-byte ones at 294928 and 295696. The 48 bytes behind them, at 296464, go to file 00
        // alone, and file 01 has 16 zero bytes instead.
        EXPECT_EQ(w.bytes.at("cpypnt00.dat"), Cat({d.R(cpy, 0, 147472), d.R(cpy, 294928, 768), d.R(cpy, 296464, 48)}));
        EXPECT_EQ(w.bytes.at("cpypnt01.dat"), Cat({d.R(cpy, 147472, 147456), d.R(cpy, 295696, 768), Zeros(16)}));
        EXPECT_EQ(w.bytes.at("sysopt0.dat"), Cat({d.R(1710592, 0, 16960), d.R(1710592, 565824, 2048)}));
        // The factor is 6 for file 07 because alubind00 holds the first block together with 16
        // more bytes: 524304 + 16 + 65536 = 589856 is where file 01 begins.
        EXPECT_EQ(w.bytes.at("alubind07.dat"), Cat({d.R(20364016, 589856 + 6 * 65536, 65536), Zeros(16)}));
        EXPECT_EQ(w.bytes.at("rsgprt00.dat"), d.R(30140648, 655376, 128));
        EXPECT_EQ(w.bytes.at("extwwn00.dat"), d.R(3009376, 15728672, 98304));
    }
    {
        const ImageDump d = MakeImage(1, kImage1End[kLayoutQB320_SMEM], 0);
        const Written w = Cut(1, kLayoutQB320_SMEM, d);
        EXPECT_EQ(w.Count("dhchap"), 2u);
        EXPECT_EQ(w.bytes.at("pdevcnt00.dat"), Cat({d.R(1122560, 0, 98320), Zeros(16)}));
        EXPECT_FALSE(w.Has("pdevcnt01.dat"));
        // This layout has a single cpypnt file, the region unchanged. The split seen in the MMEM
        // layout must not leak into it.
        EXPECT_EQ(w.bytes.at("cpypnt00.dat"), d.R(19010544, 0, 74176));
        EXPECT_FALSE(w.Has("cpypnt01.dat"));
        EXPECT_EQ(w.bytes.at("rsghstgrp01.dat"), d.R(29284968, 663632, 8192));
    }
    {
        const ImageDump d = MakeImage(1, kImage1End[kLayoutVeskar4C], 1);
        const Written w = Cut(1, kLayoutVeskar4C, d);
        EXPECT_FALSE(w.Has("dkacnt.dat"));
        const uint64_t dka = 3423648;
        // The 48 bytes at the start are divided unevenly, 32 to file 00 and 16 to file 01. The two
        // blocks follow at 48 and 150896, then a 4-byte word for each file at 301744 and 301748,
        // padded to 16 bytes.
        EXPECT_EQ(w.bytes.at("dkacnt00.dat"),
                  Cat({d.R(dka, 0, 32), d.R(dka, 48, 150848), d.R(dka, 301744, 4), Zeros(12)}));
        EXPECT_EQ(w.bytes.at("dkacnt01.dat"),
                  Cat({d.R(dka, 32, 16), d.R(dka, 150896, 150848), d.R(dka, 301748, 4), Zeros(12)}));
        const uint64_t hdd = 6516288;
        // The region's leading 1248 bytes move to the end of the first file, and the other files
        // have zeros there, so each checked file is 2 * 65536 + 1248 = 132320 bytes. The first
        // file has no number, so the eight are hddcnf.dat and seven numbered ones.
        EXPECT_EQ(w.bytes.at("hddcnf.dat"), Cat({d.R(hdd, 1248, 65536), d.R(hdd, 525536, 65536), d.R(hdd, 0, 1248)}));
        EXPECT_EQ(w.bytes.at("hddcnf07.dat"),
                  Cat({d.R(hdd, 1248 + 7 * 65536, 65536), d.R(hdd, 525536 + 7 * 65536, 65536), Zeros(1248)}));
        EXPECT_EQ(w.Count("hddcnf"), 8u);
        EXPECT_EQ(w.Count("extdev"), 128u);
        const uint64_t ext = 7566112;
        EXPECT_EQ(w.bytes.at("extdev7f.dat"),
                  Cat({d.R(ext, 16 + 127 * 65536, 65536), d.R(ext, 16 + 128 * 65536 + 127 * 73728, 73728)}));
        EXPECT_EQ(w.bytes.at("extwwn07.dat"), d.R(ext, 17825824 + 7 * 131072, 131072));
        EXPECT_EQ(w.bytes.at("sysopt0.dat"), Cat({d.R(4894448, 0, 16976), d.R(4894448, 565840, 2032)}));
    }
}

TEST(ConfigOffsetImage, SecondImageSeriesAndComposites) {
    {
        const ImageDump d = MakeImage(2, 14910064, 0);
        const Written w = Cut(2, kLayoutQB310_1, d);
        EXPECT_EQ(w.bytes.at("ldevnickname_bmp.dat"), d.R(0, 16, 2064));
        EXPECT_EQ(w.Count("ldevnickname"), 5u);
        // The digit ahead of the fixed "0" is the block index, so "30" is block 3. It joins block
        // 3 of the 32768-byte array with block 3 of the 131072-byte array, which starts behind the
        // four smaller blocks.
        EXPECT_EQ(
            w.bytes.at("ldevnickname30.dat"),
            Cat({d.R(0, 16 + 2064 + 3 * 32768, 32768), d.R(0, 16 + 2064 + 4 * 32768 + 3 * 131072, 131072), Zeros(16)}));
        EXPECT_EQ(w.Count("ldevprp"), 4u);
        EXPECT_EQ(w.bytes.at("ldevprp3.dat").size(), 196624u);
        EXPECT_EQ(w.Count("lunsec"), 64u);
        EXPECT_EQ(w.Count("vidldev"), 4u);
        EXPECT_EQ(w.bytes.at("rsginf.dat"), d.R(8429776, 0, 8487280 - 8429776));

        const uint64_t vst = 9027344;
        // File 00 carries only the first 4 bytes of the region, padded to 32. The blocks are
        // numbered from 01, so file 04 holds the block with index 3.
        EXPECT_EQ(w.bytes.at("vidvldev00.dat"), Cat({d.R(vst, 0, 4), Zeros(28)}));
        EXPECT_EQ(w.bytes.at("vidvldev04.dat"), Cat({d.R(vst, 16 + 3 * 262144, 262144), Zeros(16)}));
        EXPECT_EQ(w.bytes.at("vidvrmap.dat"), Cat({d.R(10080080, 16, 4672), d.R(10080080, 8, 4), Zeros(12)}));

        // p is the offset behind the header and two blocks of 19200 bytes, 38416. The word at p +
        // 2560 is appended to files 01 and 02, while file 00 has four zero bytes in its place and
        // goes on with the word at p + 2564.
        const uint64_t web = 12247472, a = 19200, p = 16 + 2 * a;
        EXPECT_EQ(w.bytes.at("weblpr00.dat"), Cat({d.R(web, p, 2560), Zeros(4), d.R(web, p + 2564, 4), Zeros(120)}));
        EXPECT_EQ(w.bytes.at("weblpr01.dat"), Cat({d.R(web, 16, a), d.R(web, p + 2560, 4), Zeros(12)}));
        EXPECT_EQ(w.bytes.at("weblpr02.dat"), Cat({d.R(web, 16 + a, a), d.R(web, p + 2560, 4), Zeros(12)}));
        EXPECT_EQ(w.order.back(), "alua00.dat");
    }
    {
        const ImageDump d = MakeImage(2, 21117072, 0);
        const Written w = Cut(2, kLayoutQB320, d);
        EXPECT_EQ(w.Count("ldevnickname"), 17u);
        EXPECT_TRUE(w.Has("ldevnicknamef0.dat"));
        EXPECT_EQ(w.bytes.at("ldevprpf.dat"), Cat({d.R(2629664, 16 + 15 * 196608, 196608), Zeros(16)}));
        EXPECT_EQ(w.bytes.at("rsginf.dat").size(), 57504u);
        EXPECT_EQ(w.bytes.at("weblpr01.dat").size(), 69136u);
    }
}

TEST(ConfigOffsetImage, TwoCopyTablesFollowTheirBits) {
    // Three single bits are set and the rest stay clear. The same words serve the three cuts
    // below, so tables whose bits are clear must keep coming from the first copy.
    RcftAllorgtWords words{};
    words[78] = idtobitl[12];
    words[56] = idtobitl[13];
    words[49] = idtobitl[23];
    {
        const ImageDump d = MakeImage(2, 21117072, 0);
        const Written w = Cut(2, kLayoutQB320_MMEM, d, words);
        const uint64_t first = 6398864, second = 8569920;
        for (int k = 0; k < 8; ++k) {
            char name[32];
            std::snprintf(name, sizeof(name), "vtorldev%02x.dat", k);
            // The choice is made per block: only file 03 comes from the second copy, and its
            // neighbours on both sides stay with the first.
            EXPECT_EQ(w.bytes.at(name), Cat({d.R(k == 3 ? second : first, 16 + k * 262144, 262144), Zeros(16)})) << k;
        }
        EXPECT_EQ(w.bytes.at("alua00.dat"), Cat({d.R(8537136, 16, 32768), Zeros(16)}));
    }
    {
        const ImageDump d = MakeImage(1, kImage1End[kLayoutQB310_3], 0);
        const Written w = Cut(1, kLayoutQB310_3, d, words);
        const uint64_t first = 12386384, second = 12910816;
        // In this layout the table has 128 bytes, padded to the same 1024 as the 512-byte form. It
        // alone switches copies here; the rsgldv and rsghstgrp files checked next come from the
        // first.
        EXPECT_EQ(w.bytes.at("rsgprt00.dat"), Cat({d.R(second, 262160, 128), Zeros(896)}));
        EXPECT_EQ(w.bytes.at("rsgldv00.dat"), d.R(first, 16, 131072));
        EXPECT_EQ(w.bytes.at("rsghstgrp01.dat"), d.R(first, 393360, 131072));
    }
    {
        const ImageDump d = MakeImage(4, 68849728, 0);
        const Written w = Cut(4, kLayoutQB310_1, d, words);
        // cpygrp: the whole chosen copy, header included; devgrp: the first copy after its header.
        EXPECT_EQ(w.bytes.at("cpygrp.dat"), d.R(541568, 0, 114976));
        EXPECT_EQ(w.bytes.at("devgrp00.dat"), Cat({d.R(262176, 16, 82192), Zeros(16)}));
    }
}

TEST(ConfigOffsetImage, ThirdAndFourthImages) {
    {
        const ImageDump d = MakeImage(3, 1546640, 0);
        const Written w = Cut(3, kLayoutQB320_MMEM, d);
        const std::vector<std::string> names = {"opnpath00.dat", "opnpath01.dat", "fport.dat"};
        EXPECT_EQ(w.order, names);
        // File 01 takes the second block of each of three arrays, with block sizes 196608, 2048
        // and 32768. The 16 bytes ahead of the first two arrays are taken from fixed places and do
        // not move with the file number.
        EXPECT_EQ(w.bytes.at("opnpath01.dat"), Cat({d.R(0, 16, 16), d.R(0, 32 + 196608, 196608), d.R(0, 393312, 16),
                                                    d.R(0, 393312 + 16 + 2048, 2048), d.R(0, 397424 + 32768, 32768)}));
        EXPECT_EQ(w.bytes.at("fport.dat"), d.R(0, 660272, 11296));
    }
    {
        const ImageDump d = MakeImage(4, 69691728, 0);
        const Written w = Cut(4, kLayoutQB320, d);
        EXPECT_EQ(w.Count("snapshotset"), 256u);
        EXPECT_EQ(w.bytes.at("snapshotsetff.dat"), d.R(1442976, 255 * 262144, 262144));
        EXPECT_TRUE(w.direct.at("snapshotset00.dat"));  // written from the buffer, no copy
        EXPECT_EQ(w.bytes.at("aluahglun03.dat"), d.R(68625584, 16912 + 3 * 262144, 262144));
        EXPECT_EQ(w.bytes.at("aluahgpthg.dat"), d.R(68625584, 528, 16384));
        EXPECT_EQ(w.order.back(), "chipmode.dat");  // the last region and ldv2devnm give no file
        EXPECT_EQ(w.order.front(), "devgrp00.dat");
        // The sum is 266 files, added up group by group. Together with the first and last names it
        // shows that no region wrote a file too many.
        EXPECT_EQ(w.order.size(), 1u + 1 + 256 + 1 + 2 + 4 + 1);
    }
}

TEST(ConfigOffsetImage, CutOffImageKeepsWhatExistsAndSkipsWhatDoesNot) {
    // The buffer ends 1000 bytes into ldevprp2 of a QB310 second image.
    const uint64_t fxvdvt = 657440;
    const uint64_t cut = fxvdvt + 16 + 2 * 196608 + 1000;
    ImageDump d = MakeImage(2, 14910064, 0);
    // The full image is built first and then shortened, so the words ahead of the cut keep their
    // values and the header is untouched.
    d.buf.resize(d.data + cut);
    TraceCapture trace;
    const Written w = Cut(2, kLayoutQB310_1, d);

    EXPECT_EQ(w.bytes.at("ldevprp1.dat"), Cat({d.R(fxvdvt, 16 + 196608, 196608), Zeros(16)}));
    EXPECT_EQ(w.bytes.at("ldevprp2.dat"), Cat({d.R(fxvdvt, 16 + 2 * 196608, 1000), Zeros(196608 - 1000 + 16)}));
    // This block starts past the end, but its table starts before it, so the file is still written
    // at full size, all zero. A table that itself starts past the end, such as the one for lunsec,
    // gives no file.
    EXPECT_EQ(w.bytes.at("ldevprp3.dat"), Zeros(196624));
    EXPECT_FALSE(w.Has("lunsec00.dat"));
    EXPECT_EQ(w.order.back(), "ldevprp3.dat");
    EXPECT_EQ(trace.Matching("!!! Warning !!! The table reaches past the end of the dump file").size(), 2u);
    EXPECT_TRUE(
        trace.Has("!!! Warning !!! The table lies past the end of the dump file; it is skipped."
                  "(table=rcft_256lunsect,image=RCF_CNFDMP2)"));
    // Region 3 and the ldv2devnm-like regions write nothing, so nothing is said about them.
    EXPECT_EQ(trace.Matching("!!! Warning !!! The table lies past").size(), 14u);
}

TEST(ConfigOffsetImage, OnlyTheImageAskedForIsCut) {
    const ImageDump d = MakeImage(2, 14910064, 0);
    // An image of another number must yield nothing, rather than be cut with the wrong offsets.
    // The last check shows that the same buffer does give files when its own number is asked for.
    EXPECT_TRUE(Cut(1, kLayoutQB310_1, d).order.empty());
    EXPECT_TRUE(Cut(3, kLayoutQB310_1, d).order.empty());
    EXPECT_FALSE(Cut(2, kLayoutQB310_1, d).order.empty());
}
