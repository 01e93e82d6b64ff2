// Builds SM dump file images for the configuration extraction: table images
// (eyecatcher, size field, data) at 4-aligned offsets, first and second
// copies, the rcft_allorgt words, filler and deliberate defects (unaligned
// images, truncation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ContainerBuilder.h"
#include "common/ByteSource.h"
#include "config/OutputLayout.h"

namespace kelvotest {

constexpr size_t kTableImageHeaderSize = 24;
constexpr size_t kRcftAllorgtWordCount = 256;

// One table image: the eyecatcher in a 12-byte field (NUL-padded when
// shorter), the size field at 12, 8 zero bytes, then the data.
Bytes TableImage(const std::string& eyecatcher, const Bytes& data, uint32_t sizeField);
inline Bytes TableImage(const std::string& eyecatcher, const Bytes& data) {
    return TableImage(eyecatcher, data, static_cast<uint32_t>(data.size()));
}

// 256 rcft_allorgt words with the given (word, bit) pairs set; bit i is the
// mask 0x80000000 >> i.
std::vector<uint32_t> AllorgtWords(std::initializer_list<std::pair<size_t, unsigned>> bits);

class SmImageBuilder {
public:
    // The image starts with `leadingBytes` filler bytes.
    explicit SmImageBuilder(size_t leadingBytes = 64, uint8_t fill = 0);

    // Appends `gap` filler bytes, pads to a multiple of 4 and places the table
    // image there; returns the offset of its eyecatcher.
    size_t AddTable(const std::string& eyecatcher, const Bytes& data, size_t gap = 16);
    size_t AddTableWithSize(const std::string& eyecatcher, const Bytes& data, uint32_t sizeField, size_t gap = 16);
    // First copy, then (after `gap` bytes) the second copy under secondEyecatcher
    // (empty: the same eyecatcher). Returns both offsets.
    std::pair<size_t, size_t> AddTwoCopies(const std::string& eyecatcher, const Bytes& first, const Bytes& second,
                                           const std::string& secondEyecatcher = "", size_t gap = 16);
    // The "rcft_allorgt" image with 256 words (fewer given: the rest zero).
    size_t AddRcftAllorgt(const std::vector<uint32_t>& words, size_t gap = 16);
    // Appends `gap` filler bytes, pads to a multiple of 4 and places the
    // bytes there (an image that starts with its own eyecatcher).
    size_t AddImage(const Bytes& image, size_t gap = 16);
    // Raw bytes at the current end, without alignment (e.g. to misalign the next table).
    size_t AddRaw(const Bytes& bytes);
    SmImageBuilder& PadTo(size_t size);
    SmImageBuilder& TruncateTo(size_t size);

    size_t Size() const { return m_image.size(); }
    const Bytes& Build() const { return m_image; }
    void WriteTo(const std::string& path) const;

private:
    void AlignAndGap(size_t gap);
    Bytes m_image;
    uint8_t m_fill;
};

// How the demo lays out one table, stated by the demo itself per
// extractor-class layout: the bytes of data, and where the second copy starts
// in the table image (0: right behind the first).
struct DemoTableLayout {
    const OutputRecords* records;
    ByClass<size_t> data;
    ByClass<uint64_t> secondCopyFrom;
};
std::vector<DemoTableLayout> DemoTableLayouts();
// What the model's record of a table reads (a class that writes nothing:
// QB310's), and where its output searches the second copy (0: behind the first).
size_t RecordDataSize(const OutputRecords& records, LayoutColumn column);
uint64_t RecordSecondCopyFrom(const OutputRecords& records, LayoutColumn column);

// The bytes of a plausible SM dump file number smNumber of a controller of
// model dkcModel: SM 00 holds rcft_allorgt, the side-selected whole tables and
// the tables chosen block by block in two copies, SM 01 the environment monitor, the split own_mngtblst table,
// rcft_actmmt and the three resource tables in two copies; other numbers hold
// filler only.
Bytes BuildDemoSmDump(int dkcModel, unsigned smNumber);

// The iSCSI tables of a controller of model dkcModel, as a piece of an SM dump
// file to be placed at a 4-aligned offset: the chap and target tables in their
// first copy only (some 40 MB, mostly zero, in the larger classes), the
// initiator table in two copies, the network table. Empty for TERN5.
Bytes BuildDemoIscsiTables(int dkcModel);

// An SM dump image in memory as the configuration pass reads a file; the
// bytes must outlive it.
inline CMemorySource Source(const Bytes& image, const char* name = "") {
    return CMemorySource(reinterpret_cast<const char*>(image.data()), image.size(), name);
}

}  // namespace kelvotest
