#include "SmImageBuilder.h"

#include <algorithm>
#include <stdexcept>

#include "config/WholeTableLayout.h"

namespace kelvotest {

namespace {

void PutLong(Bytes* b, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

Bytes TableImage(const std::string& eyecatcher, const Bytes& data, uint32_t sizeField) {
    if (eyecatcher.size() > 12) throw std::invalid_argument("eyecatcher longer than 12: " + eyecatcher);
    Bytes image(kTableImageHeaderSize + data.size(), 0);
    std::copy(eyecatcher.begin(), eyecatcher.end(), image.begin());
    PutLong(&image, 12, sizeField);
    std::copy(data.begin(), data.end(), image.begin() + kTableImageHeaderSize);
    return image;
}

std::vector<uint32_t> AllorgtWords(std::initializer_list<std::pair<size_t, unsigned>> bits) {
    std::vector<uint32_t> words(kRcftAllorgtWordCount, 0);
    for (const auto& wb : bits) {
        if (wb.first >= words.size() || wb.second >= 32) throw std::invalid_argument("rcft_allorgt bit out of range");
        words[wb.first] |= 0x80000000u >> wb.second;
    }
    return words;
}

SmImageBuilder::SmImageBuilder(size_t leadingBytes, uint8_t fill) : m_image(leadingBytes, fill), m_fill(fill) {}

void SmImageBuilder::AlignAndGap(size_t gap) {
    m_image.resize(m_image.size() + gap, m_fill);
    m_image.resize((m_image.size() + 3) & ~static_cast<size_t>(3), m_fill);
}

size_t SmImageBuilder::AddTable(const std::string& eyecatcher, const Bytes& data, size_t gap) {
    return AddTableWithSize(eyecatcher, data, static_cast<uint32_t>(data.size()), gap);
}

size_t SmImageBuilder::AddTableWithSize(const std::string& eyecatcher, const Bytes& data, uint32_t sizeField,
                                        size_t gap) {
    AlignAndGap(gap);
    return AddRaw(TableImage(eyecatcher, data, sizeField));
}

std::pair<size_t, size_t> SmImageBuilder::AddTwoCopies(const std::string& eyecatcher, const Bytes& first,
                                                       const Bytes& second, const std::string& secondEyecatcher,
                                                       size_t gap) {
    const size_t a = AddTable(eyecatcher, first, gap);
    const size_t b = AddTable(secondEyecatcher.empty() ? eyecatcher : secondEyecatcher, second, gap);
    return {a, b};
}

size_t SmImageBuilder::AddRcftAllorgt(const std::vector<uint32_t>& words, size_t gap) {
    Bytes data(4 * kRcftAllorgtWordCount, 0);
    for (size_t i = 0; i < words.size() && i < kRcftAllorgtWordCount; ++i) PutLong(&data, 4 * i, words[i]);
    return AddTable("rcft_allorgt", data, gap);
}

size_t SmImageBuilder::AddRaw(const Bytes& bytes) {
    const size_t at = m_image.size();
    m_image.insert(m_image.end(), bytes.begin(), bytes.end());
    return at;
}

SmImageBuilder& SmImageBuilder::PadTo(size_t size) {
    if (size > m_image.size()) m_image.resize(size, m_fill);
    return *this;
}

SmImageBuilder& SmImageBuilder::TruncateTo(size_t size) {
    if (size < m_image.size()) m_image.resize(size);
    return *this;
}

void SmImageBuilder::WriteTo(const std::string& path) const { WriteFileBytes(path, m_image); }

// ---- demo ------------------------------------------------------------------------

namespace {

// Size column of the extractor class that serves the model.
bool DemoColumn(int dkcModel, ExtractorColumn* column) {
    struct Row {
        int first, last;
        ExtractorColumn column;
    };
    static constexpr Row kRows[] = {
        {1, 3, kColQB310},      {11, 13, kColQB320}, {14, 14, kColQB320_MMEM},
        {15, 15, kColQB320_SMEM}, {21, 21, kColTERN5}, {31, 33, kColVeskar4C4U},
    };
    for (const Row& r : kRows) {
        if (dkcModel >= r.first && dkcModel <= r.last) {
            *column = r.column;
            return true;
        }
    }
    return false;
}

// Bytes of a table's data: the class's size, or a plausible one where the
// class writes nothing from it or takes the size field.
size_t DemoDataSize(WholeTable table, ExtractorColumn column) {
    const uint32_t n = kWholeTableSizes[table][column];
    if (n == kSizeField) return 9344;
    if (n == kNoOutput) return kWholeTableSizes[table][kColQB310];
    return n;
}

}  // namespace

Bytes BuildDemoSmDump(int dkcModel, unsigned smNumber) {
    ExtractorColumn column = kColQB310;
    if (!DemoColumn(dkcModel, &column)) throw std::invalid_argument("no extractor for model " + std::to_string(dkcModel));
    const uint32_t seed = static_cast<uint32_t>(dkcModel) * 256 + smNumber;

    SmImageBuilder b(256);
    if (smNumber == 0) {
        // The controller has switched the controller table and actmn to their second copies.
        b.AddRcftAllorgt(AllorgtWords({{4, 22}, {127, 1}}));
        struct TwoCopyTable {
            WholeTable table;
            const char* eyecatcher;
            const char* secondEyecatcher;
        };
        static constexpr TwoCopyTable kTables[] = {
            {kWhole_rcft_fxdkct, "rcft_fxdkct ", ""},
            {kWhole_rcft_lmcpt, "rcft_lmcpt  ", ""},
            {kWhole_rcft_ptypbkvldt, "ptypbkvldr  ", "ptypbkvld2r "},
        };
        for (const TwoCopyTable& t : kTables) {
            const size_t n = DemoDataSize(t.table, column);
            const uint32_t s = seed + 10 * static_cast<uint32_t>(t.table);
            b.AddTwoCopies(t.eyecatcher, Pattern(n, s), Pattern(n, s + 1), t.secondEyecatcher);
        }
    } else if (smNumber == 1) {
        const size_t actmn = DemoDataSize(kWhole_rcft_actmmt, column);
        b.AddTwoCopies("rcf_actmtt", Pattern(actmn, seed + 1), Pattern(actmn, seed + 2));
        // Environment monitor: 8 bytes of data ahead of what envmon.dat keeps.
        b.AddTable("ENVMON  ", Pattern(8 + DemoDataSize(kWhole_erwt_dkustndt, column), seed + 3));
        // Ownership table: sparse, mostly zero like a lightly used controller.
        const size_t own = kOwnFileCount * DemoDataSize(kWhole_own_mngtblst, column);
        Bytes ownData(own, 0);
        for (size_t i = 0; i < own; i += 4096) ownData[i] = static_cast<uint8_t>(i / 4096 + 1);
        b.AddTable("sm_ownp", ownData);
    } else {
        b.AddRaw(Pattern(4096, seed));
    }
    b.PadTo((b.Size() + 4095) & ~static_cast<size_t>(4095));
    return b.Build();
}

}  // namespace kelvotest
