/*
 * Builds configuration dump images as byte vectors, one kind filled with checkable words and one
 * following a model's offset table. Both start from ImageHeader, which sizes the buffer and writes
 * the eyecatcher and the size field; the data behind it is then filled in. The last function
 * appends the demo images to a demo SM dump, padding with zeros before each one.
 */
#include "ConfigDumpImage.h"

#include <string>
#include <vector>

#include "SmImageBuilder.h"
#include "common/ModelTable.h"
#include "config/OffsetImage.h"

namespace kelvotest {

namespace {

void PutLong(Bytes* b, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

// sizeField is written as given and not compared with dataSize, so a test can make the two
// disagree.
Bytes ImageHeader(unsigned n, size_t lead, size_t dataSize, uint32_t sizeField) {
    Bytes b(lead + kConfigDumpImageHeader + dataSize, 0);
    std::fill(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(lead), 0xEE);
    const std::string eye = "RCF_CNFDMP" + std::to_string(n);
    std::copy(eye.begin(), eye.end(), b.begin() + static_cast<std::ptrdiff_t>(lead));
    PutLong(&b, lead + 12, sizeField);
    return b;
}

}  // namespace

Bytes ConfigDumpImage(unsigned n, size_t dataSize, uint32_t sizeField, uint32_t seed, size_t lead) {
    Bytes b = ImageHeader(n, lead, dataSize, sizeField);
    const size_t data = lead + kConfigDumpImageHeader;
    // Only whole words are written: with dataSize 10 they go to 0 and 4, and bytes 8 and 9 stay
    // zero.
    for (size_t o = 0; o + 4 <= dataSize; o += 4) PutLong(&b, data + o, static_cast<uint32_t>(o) ^ seed);
    return b;
}

Bytes DemoConfigDumpImage(int dkcModel, unsigned n) {
    using namespace cnfdmp;
    const DkcModelInfo* model = FindDkcModel(dkcModel);
    if (model == nullptr || !model->configDumpImages || n < 1 || n > kImageCount) return Bytes();
    const ImageRows rows = RowsOfImage(n);
    size_t last = rows.end - 1;
    while (kOffsetRows[last].offset[model->layout] == kNoBoundary) --last;
    // The last boundary ends the last region, so its offset is also the data length.
    const uint64_t dataSize = kOffsetRows[last].offset[model->layout];
    Bytes b = ImageHeader(n, 0, dataSize, static_cast<uint32_t>(dataSize));
    for (size_t i = rows.begin; i < last; ++i) {
        const uint64_t start = kOffsetRows[i].offset[model->layout];
        // The marker fills region bytes 16 to 19, so a shorter region stays unmarked. Adding 1
        // keeps row 0 distinct from the zero filling.
        if (kOffsetRows[i + 1].offset[model->layout] - start >= 20)
            PutLong(&b, kConfigDumpImageHeader + start + 16, kOffsetRows[i].row + 1u);
    }
    return b;
}

Bytes BuildDemoSmDumpWithImages(int dkcModel, unsigned smNumber) {
    Bytes b = BuildDemoSmDump(dkcModel, smNumber);
    const DkcModelInfo* model = FindDkcModel(dkcModel);
    const unsigned fourthIn = model != nullptr && model->family == DkcFamily::Veskar4C ? 1 : 9;
    std::vector<unsigned> images;
    if (smNumber == 1) {
        const Bytes iscsi = BuildDemoIscsiTables(dkcModel);
        // Rounds up to a multiple of 16: 1000 + 15 = 1015, masked to 1008.
        b.resize((b.size() + 15) & ~static_cast<size_t>(15), 0);
        b.insert(b.end(), iscsi.begin(), iscsi.end());
    }
    if (smNumber == 5) images = {1, 2, 3};
    if (smNumber == fourthIn) images.push_back(4);
    for (unsigned n : images) {
        const Bytes image = DemoConfigDumpImage(dkcModel, n);
        b.resize((b.size() + 15) & ~static_cast<size_t>(15), 0);
        b.insert(b.end(), image.begin(), image.end());
    }
    return b;
}

}  // namespace kelvotest
