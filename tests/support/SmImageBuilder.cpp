/*
 * Assembles SM dump images in memory for the tests, growing a byte buffer at its end. The table
 * calls wrap their data in a header, AddImage applies gap and alignment, and AddRaw appends and
 * returns the offset, so earlier offsets stay valid as tables are added. On top of that, the demo
 * functions look up the model's layout column, take sizes and second-copy positions from
 * kDemoTables and fill the tables from seeds. RecordDataSize and RecordSecondCopyFrom derive the
 * matching figures from the output records; the demo builders do not use them, so the two
 * statements can be compared.
 */
#include "SmImageBuilder.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "AssembledSources.h"
#include "common/ModelTable.h"
#include "config/ConfOutputs.h"

namespace kelvotest {

namespace {

// Stores v least significant byte first, whatever the host's byte order: 0x12345678 becomes 78 56
// 34 12. There is no bounds check, so the caller must have sized the buffer to at least offset +
// 4.
void PutLong(Bytes* b, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// The size field is written as given and not compared with data.size(), which lets a test state a
// size that disagrees with the bytes that follow.
Bytes TableImage(const std::string& eyecatcher, const Bytes& data, uint32_t sizeField) {
    // A longer eyecatcher would run into the size field at offset 12.
    if (eyecatcher.size() > 12) throw std::invalid_argument("eyecatcher longer than 12: " + eyecatcher);
    // Zero filling supplies both the NUL padding of a short eyecatcher and the 8 zero bytes at 16
    // to 23.
    Bytes image(kTableImageHeaderSize + data.size(), 0);
    std::copy(eyecatcher.begin(), eyecatcher.end(), image.begin());
    PutLong(&image, 12, sizeField);
    std::copy(data.begin(), data.end(), image.begin() + kTableImageHeaderSize);
    return image;
}

std::vector<uint32_t> AllorgtWords(std::initializer_list<std::pair<size_t, unsigned>> bits) {
    std::vector<uint32_t> words(kRcftAllorgtWordCount, 0);
    for (const auto& wb : bits) {
        // The bit check also keeps the shift below defined: shifting a 32-bit value by 32 or more
        // is undefined.
        if (wb.first >= words.size() || wb.second >= 32) throw std::invalid_argument("rcft_allorgt bit out of range");
        // Bits are counted from the most significant end and pairs for the same word accumulate:
        // {1, 0}, {1, 16} and {1, 26} together give word 1 the value 0x80008020.
        words[wb.first] |= 0x80000000u >> wb.second;
    }
    return words;
}

// The fill byte is kept, because later gaps, alignment and PadTo use it too, not just the leading
// bytes.
SmImageBuilder::SmImageBuilder(size_t leadingBytes, uint8_t fill) : m_image(leadingBytes, fill), m_fill(fill) {}

// The gap comes first and the rounding after it, so the distance to the previous bytes is at least
// the gap and up to 3 more: from size 257 with gap 16 the next image starts at 276, not 273. With
// gap 0 on an aligned end nothing is added.
void SmImageBuilder::AlignAndGap(size_t gap) {
    m_image.resize(m_image.size() + gap, m_fill);
    m_image.resize((m_image.size() + 3) & ~static_cast<size_t>(3), m_fill);
}

size_t SmImageBuilder::AddTable(const std::string& eyecatcher, const Bytes& data, size_t gap) {
    return AddTableWithSize(eyecatcher, data, static_cast<uint32_t>(data.size()), gap);
}

size_t SmImageBuilder::AddTableWithSize(const std::string& eyecatcher, const Bytes& data, uint32_t sizeField,
                                        size_t gap) {
    return AddImage(TableImage(eyecatcher, data, sizeField), gap);
}

size_t SmImageBuilder::AddImage(const Bytes& image, size_t gap) {
    AlignAndGap(gap);
    return AddRaw(image);
}

std::pair<size_t, size_t> SmImageBuilder::AddTwoCopies(const std::string& eyecatcher, const Bytes& first,
                                                       const Bytes& second, const std::string& secondEyecatcher,
                                                       size_t gap) {
    // The two calls must stay in this order, since the position in the image is what makes a copy
    // the first or the second. The gap is applied ahead of each copy, not just between them.
    const size_t a = AddTable(eyecatcher, first, gap);
    const size_t b = AddTable(secondEyecatcher.empty() ? eyecatcher : secondEyecatcher, second, gap);
    return {a, b};
}

// The table has 1024 bytes of data whatever the vector's length; words past the 256th are dropped
// without an error.
size_t SmImageBuilder::AddRcftAllorgt(const std::vector<uint32_t>& words, size_t gap) {
    Bytes data(4 * kRcftAllorgtWordCount, 0);
    for (size_t i = 0; i < words.size() && i < kRcftAllorgtWordCount; ++i) PutLong(&data, 4 * i, words[i]);
    return AddTable("rcft_allorgt", data, gap);
}

// The bytes must not be this builder's own Build() result: inserting a vector's own range into
// itself is undefined.
size_t SmImageBuilder::AddRaw(const Bytes& bytes) {
    const size_t at = m_image.size();
    m_image.insert(m_image.end(), bytes.begin(), bytes.end());
    return at;
}

// Grows only; a size at or below the current one leaves the image as it is.
SmImageBuilder& SmImageBuilder::PadTo(size_t size) {
    if (size > m_image.size()) m_image.resize(size, m_fill);
    return *this;
}

// Shrinks only. A cut may fall inside a table, whose size field then still states the full length.
SmImageBuilder& SmImageBuilder::TruncateTo(size_t size) {
    if (size < m_image.size()) m_image.resize(size);
    return *this;
}

void SmImageBuilder::WriteTo(const std::string& path) const { WriteFileBytes(path, m_image); }

// ---- demo ------------------------------------------------------------------------

namespace {
// The record the demo lays a table out for: the model's, or the QB310 one
// where the model writes nothing from the table.
const OutputLayout& RecordOfDemo(const OutputRecords& records, LayoutColumn column) {
    return records[column].walk == Walk::Nothing ? records[kLayoutQB310_1] : records[column];
}
}  // namespace

// Bytes of a table's data that the model's record reads, or a plausible size
// where it takes the size field; a class that writes nothing reads QB310's.
size_t RecordDataSize(const OutputRecords& records, LayoutColumn column) {
    const OutputLayout& l = RecordOfDemo(records, column);
    // A record that goes by the size field has no length of its own, so one fixed size stands in
    // for it.
    if (l.size == kSizeField) return 9344;
    if (l.walk == Walk::PlacedBlocks) {
        // The furthest end counts rather than the sum of the lengths, as blocks may leave gaps or
        // stand in any order.
        size_t end = 0;  // the data the placed blocks reach
        for (size_t i = 0; i < l.placement.count; ++i)
            end = std::max<size_t>(end, l.placement.blocks[i].offset + l.placement.blocks[i].length);
        return end;
    }
    if (l.walk == Walk::FilePerBlock) {
        uint64_t end = l.lead.length;  // the data the blocks, record 0's piece and the lead file reach
        for (const BlockPiece& p : l.pieces) {
            // The last block's piece reaches furthest: with source 16, stride 100, length 80 and 4
            // blocks the end is 16 + 3 * 100 + 80 = 396. Without blocks there is no last one, so
            // blocks - 1 must not be computed.
            if (p.length != 0 && l.blocks != 0) end = std::max(end, p.source + (l.blocks - 1) * p.stride + p.length);
        }
        return static_cast<size_t>(std::max(end, l.record0.source + l.record0.length));
    }
    return static_cast<size_t>(l.size);
}

// Maps the records' marker for "behind the first copy" to 0, the value DemoTableLayout uses for
// it, so that both can be compared directly.
uint64_t RecordSecondCopyFrom(const OutputRecords& records, LayoutColumn column) {
    const uint64_t from = RecordOfDemo(records, column).searchFrom;
    return from == kBehindFirstCopy ? 0 : from;
}

namespace {

// The demo's own statement of its tables, per extractor-class layout (QB310,
// QB320, QB320_MMEM, QB320_SMEM, TERN5, Veskar4C; TERN5 writes none of these
// tables and gets QB310's): the bytes of data, and where the second copy
// starts in the table image (0: right behind the first). Written out from the
// layouts rather than read from the output records, so that the demo does not
// follow a fault in a record; ConfigDemo.TablesAreWhatTheRecordsRead compares.
// clang-format off
const DemoTableLayout kDemoTables[] = {
    //  table                      bytes of data per class, then where the second copy starts ({}: behind the first)
    {&Output_rcft_fxdkct,           {.QB310 = 9344,     .QB320 = 9344,     .QB320_MMEM = 9344,     .QB320_SMEM = 9344,     .TERN5 = 9344,     .Veskar4C = 9344},     {}},
    {&Output_rcft_lmcpt,            {.QB310 = 192,      .QB320 = 192,      .QB320_MMEM = 64,       .QB320_SMEM = 64,       .TERN5 = 192,      .Veskar4C = 192},      {}},
    {&Output_rcft_ptypbkvldt,       {.QB310 = 400,      .QB320 = 1552,     .QB320_MMEM = 1552,     .QB320_SMEM = 400,      .TERN5 = 400,      .Veskar4C = 1552},     {}},
    {&Output_rcft_fxhdvt,           {.QB310 = 1048592,  .QB320 = 5242896,  .QB320_MMEM = 1310736,  .QB320_SMEM = 1310736,  .TERN5 = 1048592,  .Veskar4C = 5242896},  {}},
    {&Output_rcft_hsemut,           {.QB310 = 32928,    .QB320 = 131616,   .QB320_MMEM = 32928,    .QB320_SMEM = 32928,    .TERN5 = 32928,    .Veskar4C = 131616},   {}},
    {&Output_rcft_fxpdvt,           {.QB310 = 540688,   .QB320 = 2162704,  .QB320_MMEM = 2162704,  .QB320_SMEM = 540688,   .TERN5 = 540688,   .Veskar4C = 6291472},  {}},
    {&Output_rcft_eqhdvt,           {.QB310 = 16432,    .QB320 = 65584,    .QB320_MMEM = 16432,    .QB320_SMEM = 16432,    .TERN5 = 16432,    .Veskar4C = 65584},    {}},
    {&Output_rcft_vdvtoldvt,        {.QB310 = 131088,   .QB320 = 524304,   .QB320_MMEM = 524304,   .QB320_SMEM = 524304,   .TERN5 = 131088,   .Veskar4C = 524304},   {.QB310 = 0, .QB320 = 524376, .QB320_MMEM = 524376, .QB320_SMEM = 524376, .TERN5 = 0, .Veskar4C = 524376}},
    {&Output_rcft_abhdvt,           {.QB310 = 16416,    .QB320 = 65568,    .QB320_MMEM = 16416,    .QB320_SMEM = 16416,    .TERN5 = 16416,    .Veskar4C = 65568},    {}},
    {&Output_rcft_actmmt,           {.QB310 = 67632,    .QB320 = 67632,    .QB320_MMEM = 67632,    .QB320_SMEM = 67632,    .TERN5 = 67632,    .Veskar4C = 67632},    {}},
    {&Output_erwt_dkustndt,         {.QB310 = 1024,     .QB320 = 2304,     .QB320_MMEM = 2304,     .QB320_SMEM = 768,      .TERN5 = 1024,     .Veskar4C = 2324},     {}},
    {&Output_own_mngtblst,          {.QB310 = 2097152,  .QB320 = 2097152,  .QB320_MMEM = 2097152,  .QB320_SMEM = 2097152,  .TERN5 = 2097152,  .Veskar4C = 2097152},  {}},
    {&Output_rcft_phrest,           {.QB310 = 13648,    .QB320 = 50544,    .QB320_MMEM = 49776,    .QB320_SMEM = 12880,    .TERN5 = 13648,    .Veskar4C = 50560},    {}},
    {&Output_rcft_eqrest,           {.QB310 = 33488,    .QB320 = 123632,   .QB320_MMEM = 123424,   .QB320_SMEM = 86560,    .TERN5 = 33488,    .Veskar4C = 123632},   {}},
    {&Output_rcft_abrest,           {.QB310 = 179728,   .QB320 = 619008,   .QB320_MMEM = 400896,   .QB320_SMEM = 225792,   .TERN5 = 179728,   .Veskar4C = 619008},   {}},
    {&Output_rcft_chapinft,         {.QB310 = 20975632, .QB320 = 20975632, .QB320_MMEM = 2621968,  .QB320_SMEM = 1310992,  .TERN5 = 20975632, .Veskar4C = 20975632}, {.QB310 = 20977688, .QB320 = 20977688, .QB320_MMEM = 20977688, .QB320_SMEM = 1311128, .TERN5 = 20977688, .Veskar4C = 20977688}},
    {&Output_rcft_alliscwwnt,       {.QB310 = 17827856, .QB320 = 17827856, .QB320_MMEM = 2228496,  .QB320_SMEM = 1114256,  .TERN5 = 17827856, .Veskar4C = 17827856}, {.QB310 = 17829912, .QB320 = 17829912, .QB320_MMEM = 17829912, .QB320_SMEM = 1114392, .TERN5 = 17829912, .Veskar4C = 17829912}},
    {&Output_rcft_iscsi_i_targett,  {.QB310 = 2700048,  .QB320 = 2700048,  .QB320_MMEM = 2566416,  .QB320_SMEM = 2561552,  .TERN5 = 2700048,  .Veskar4C = 2738960},  {.QB310 = 2622232, .QB320 = 2622232, .QB320_MMEM = 2556696, .QB320_SMEM = 2556696, .TERN5 = 2622232, .Veskar4C = 2622232}},
    {&Output_rcft_iscsinft,         {.QB310 = 260112,   .QB320 = 309264,   .QB320_MMEM = 46864,    .QB320_SMEM = 31632,    .TERN5 = 260112,   .Veskar4C = 309264},   {}},
};
// clang-format on

const DemoTableLayout& DemoTableOf(const OutputRecords* records) {
    // Tables are matched by the address of their records object, not by content: the caller must
    // pass the Output_ global itself, as a copy of it would not be found.
    for (const DemoTableLayout& t : kDemoTables)
        if (t.records == records) return t;
    throw std::invalid_argument("a demo table without its layout");
}

size_t DemoDataSize(const OutputRecords& records, LayoutColumn column) { return DemoTableOf(&records).data[column]; }

// Table data: a pattern, or for large tables mostly zero like a lightly used controller.
Bytes DemoData(size_t size, uint32_t seed) {
    // Tables up to and including 1 MiB are filled throughout. The 1048592 bytes of the QB310
    // rcft_fxhdvt are already past the limit and get 257 marks, one at each multiple of 4096.
    if (size <= (1u << 20)) return Pattern(size, seed);
    Bytes data(size, 0);
    // The mark is cut to 8 bits, so it comes round to 0 once in 256 steps. Two copies whose seeds
    // differ by one differ in each mark, which shows which copy a block was taken from.
    for (size_t i = 0; i < size; i += 4096) data[i] = static_cast<uint8_t>(seed + i / 4096 + 1);
    return data;
}

// One table to place in the demo image. Its records pointer must be listed in kDemoTables, or
// DemoTableOf throws.
struct DemoTable {
    const OutputRecords* records;
    // At most 12 characters; trailing spaces are part of the eyecatcher and are stored as spaces,
    // while a shorter text is filled up with NUL.
    const char* eyecatcher;
    const char* secondEyecatcher;  // empty: the same; null: no second copy
};

// Both copies of each table; the second where the model's output searches it.
void AddDemoTables(SmImageBuilder* b, std::initializer_list<DemoTable> tables, LayoutColumn column, uint32_t seed) {
    for (const DemoTable& t : tables) {
        const DemoTableLayout& layout = DemoTableOf(t.records);
        const size_t n = layout.data[column];
        const size_t at = b->AddTable(t.eyecatcher, DemoData(n, seed));
        // Advanced before the check for a second copy, so a table without one still uses up its
        // ten seeds. The second copy's seed - 9 is then the first copy's seed plus one: 100 and
        // 101, then 110 and 111 for the next table.
        seed += 10;
        if (t.secondEyecatcher == nullptr) continue;
        const size_t from = static_cast<size_t>(layout.secondCopyFrom[column]);
        // The second copy must not start before the offset where its search begins. For the QB320
        // rcft_vdvtoldvt the first image ends at 24 + 524304 = 524328 and the search starts at
        // 524376, so the gap becomes 48. Where the search starts inside the first copy, as for
        // rcft_iscsi_i_targett with 2622232 against 2700072, the usual 16 bytes do.
        const size_t gap = at + from > b->Size() + 16 ? at + from - b->Size() : 16;
        b->AddTable(*t.secondEyecatcher != '\0' ? t.secondEyecatcher : t.eyecatcher, DemoData(n, seed - 9), gap);
    }
}

}  // namespace

std::vector<DemoTableLayout> DemoTableLayouts() { return {std::begin(kDemoTables), std::end(kDemoTables)}; }

Bytes BuildDemoSmDump(int dkcModel, unsigned smNumber) {
    const DkcModelInfo* model = FindDkcModel(dkcModel);
    if (model == nullptr) throw std::invalid_argument("no extractor for model " + std::to_string(dkcModel));
    const LayoutColumn column = model->layout;
    // Gives each model its own range of 256 seeds, in which the SM number is the starting point:
    // model 3 with SM 1 starts at 769.
    const uint32_t seed = static_cast<uint32_t>(dkcModel) * 256 + smNumber;

    // With 256 leading bytes and the default gap of 16, the first table of SM 00, rcft_allorgt,
    // has its eyecatcher at offset 272.
    SmImageBuilder b(256);
    if (smNumber == 0) {
        // The controller has switched the controller table and actmn to their
        // second copies, and some blocks of the resource and block-wise tables.
        // clang-format off
        b.AddRcftAllorgt(AllorgtWords({{4, 22}, {127, 1}, {0, 8}, {2, 15}, {1, 16}, {1, 26},
                                       {3, 16}, {3, 21}, {5, 26}, {5, 21}, {2, 0}, {1, 0}, {90, 0}, {90, 15}}));
        // clang-format on
        AddDemoTables(&b,
                      {
                          {&Output_rcft_fxdkct, "rcft_fxdkct ", ""},
                          {&Output_rcft_lmcpt, "rcft_lmcpt  ", ""},
                          {&Output_rcft_ptypbkvldt, "ptypbkvldr  ", "ptypbkvld2r "},
                          {&Output_rcft_fxhdvt, "RCF FXHDV G0", ""},
                          {&Output_rcft_hsemut, "RCF HSEM G0 ", ""},
                          {&Output_rcft_fxpdvt, "rcrt_fxpdvt ", ""},
                          {&Output_rcft_eqhdvt, "RCF EQHDV G0", ""},
                          {&Output_rcft_vdvtoldvt, "vdvtoldvt   ", ""},
                          {&Output_rcft_abhdvt, "RCF ABHDV G0", ""},
                      },
                      column, seed);
    } else if (smNumber == 1) {
        const size_t actmn = DemoDataSize(Output_rcft_actmmt, column);
        b.AddTwoCopies("rcf_actmtt", Pattern(actmn, seed + 1), Pattern(actmn, seed + 2));
        // Environment monitor: 8 bytes of data ahead of what envmon.dat keeps.
        b.AddTable("ENVMON  ", Pattern(8 + DemoDataSize(Output_erwt_dkustndt, column), seed + 3));
        // Ownership table: sparse, mostly zero like a lightly used controller.
        const size_t own = DemoDataSize(Output_own_mngtblst, column);
        Bytes ownData(own, 0);
        // The marks do not depend on the seed, so this table is the same for each model of a given
        // size: 2097152 bytes give 512 marks, running 1 to 255, 0, and again.
        for (size_t i = 0; i < own; i += 4096) ownData[i] = static_cast<uint8_t>(i / 4096 + 1);
        b.AddTable("sm_ownp", ownData);
        // Resource tables, merged block by block from their two copies.
        struct ResourceTable {
            const OutputRecords* records;
            const char* eyecatcher;
        };
        const ResourceTable resources[] = {
            {&Output_rcft_phrest, "rcft_phrest "},
            {&Output_rcft_eqrest, "rcft_eqrest "},
            {&Output_rcft_abrest, "rcft_abrest "},
        };
        // Starts at seed + 10, clear of the seeds + 1 to + 3 used above; the three tables take +
        // 10 and + 11, + 20 and + 21, + 30 and + 31.
        uint32_t s = seed + 10;
        for (const ResourceTable& t : resources) {
            const size_t n = DemoDataSize(*t.records, column);
            b.AddTwoCopies(t.eyecatcher, Pattern(n, s), Pattern(n, s + 1));
            s += 10;
        }
    } else {
        b.AddRaw(Pattern(4096, seed));
    }
    // Runs for each SM number, the filler-only ones included, and before the padding, so that the
    // final length covers whatever it adds.
    AddDemoAssembledSources(&b, dkcModel, smNumber);
    // Rounds the length up to a multiple of 4096; a length that already is one stays unchanged.
    b.PadTo((b.Size() + 4095) & ~static_cast<size_t>(4095));
    return b.Build();
}

Bytes BuildDemoIscsiTables(int dkcModel) {
    const DkcModelInfo* model = FindDkcModel(dkcModel);
    if (model == nullptr) throw std::invalid_argument("no extractor for model " + std::to_string(dkcModel));
    // Tested after the lookup, so an unknown model still throws instead of giving an empty result.
    if (model->family == DkcFamily::TERN5) return Bytes();
    // No leading bytes, but the default gap still applies: the first eyecatcher stands at offset
    // 16 of the piece. Alignment is relative to the piece, hence the 4-aligned place it needs in
    // the dump.
    SmImageBuilder b(0);
    AddDemoTables(&b,
                  {
                      {&Output_rcft_chapinft, "iSCSI_INIINF", nullptr},
                      {&Output_rcft_alliscwwnt, "iSCSI_TGTINF", nullptr},
                      {&Output_rcft_iscsi_i_targett, "iSCSI_I_TGT", ""},
                      {&Output_rcft_iscsinft, "iSCSI_NETINF", nullptr},
                  },
                  model->layout, static_cast<uint32_t>(dkcModel) * 256 + 0x80);
    return b.Build();
}

}  // namespace kelvotest
