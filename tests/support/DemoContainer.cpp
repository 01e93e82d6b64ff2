#include "DemoContainer.h"

#include <algorithm>
#include <vector>

#include "ConfigDumpImage.h"
#include "SmImageBuilder.h"
#include "common/ModelTable.h"

namespace kelvotest {

namespace {
// The controller model that a file header names.
int DemoDkcModel(uint32_t family, uint32_t model) {
    bool familyKnown = false;
    const DkcModelInfo* m = FindDkcModelByHeader(family, model, &familyKnown);
    return m != nullptr ? m->dkcModel : 0;
}
// Every 4-aligned offset where a table image with this eyecatcher starts.
std::vector<size_t> TableImages(const Bytes& image, const std::string& eyecatcher) {
    std::string field = eyecatcher;
    field.resize(12, '\0');
    std::vector<size_t> at;
    for (size_t o = 0; o + 24 <= image.size(); o += 4)
        if (std::equal(field.begin(), field.end(), image.begin() + static_cast<std::ptrdiff_t>(o))) at.push_back(o);
    return at;
}

uint32_t SizeField(const Bytes& image, size_t table) {
    uint32_t size = 0;
    for (int i = 3; i >= 0; --i) size = (size << 8) | image[table + 12 + static_cast<size_t>(i)];
    return size;
}

// The SM dump 00 as it stands after the changes.
void ChangeSm00(Bytes* image, const DemoChanges& changes) {
    if (changes.records) {
        // A byte of three records, in both copies, whichever copy each block is taken from.
        for (size_t table : TableImages(*image, "RCF HSEM G0 ")) {
            for (size_t offset : {16 + 2 * 8192 + 100, 16 + 3 * 8192 + 4000, 16 + 9 * 8192 + 8})
                if (offset < SizeField(*image, table)) (*image)[table + 24 + offset] ^= 0x5A;
        }
    }
    if (changes.secondCopy) {
        const std::vector<size_t> words = TableImages(*image, "rcft_allorgt");
        if (!words.empty()) (*image)[words[0] + 24 + 4 * 3 + 1] |= 0x40;  // word 3, mask 0x00004000
    }
    if (changes.missingTable) {
        for (size_t table : TableImages(*image, "rcft_lmcpt  ")) (*image)[table] = 'x';
    }
}
}  // namespace

bool DemoChanges::Parse(const std::string& list) {
    for (size_t start = 0; start <= list.size();) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string name = list.substr(start, comma - start);
        if (name == "records")
            records = true;
        else if (name == "secondcopy")
            secondCopy = true;
        else if (name == "missing")
            missingTable = true;
        else if (name == "damaged")
            damagedRecord = true;
        else
            return false;
        start = comma + 1;
    }
    return true;
}

std::vector<uint32_t> DemoSmNumbers(bool withConfigDumpImages) {
    std::vector<uint32_t> sms = {0x00, 0x01, 0x03, 0x04, 0x05};
    if (withConfigDumpImages) sms.push_back(0x09);
    return sms;
}

ContainerBuilder BuildDemoContainer(uint32_t family, uint32_t model, bool withConfigDumpImages,
                                    const DemoChanges& changes) {
    ContainerBuilder b(family, model);
    // SM dumps 0x00, 0x01 and 0x03 to 0x05 carry configuration tables (and 0x05
    // and 0x09, or 0x01, the configuration dump images when asked for);
    // zlib, with the third piece early and the second repeated.
    const int dkcModel = DemoDkcModel(family, model);
    for (uint32_t sm : DemoSmNumbers(withConfigDumpImages)) {
        Bytes image = withConfigDumpImages ? BuildDemoSmDumpWithImages(dkcModel, sm) : BuildDemoSmDump(dkcModel, sm);
        if (sm == 0) ChangeSm00(&image, changes);
        // Small pieces for a small image, else the largest below the record payload limit.
        const size_t piece = image.size() <= 64 * 1024 ? 8000 : 600000;
        std::vector<Bytes> pieces;
        // Zeros in front of dkcsm00.dmp put its tables as far into the file as asked.
        const Bytes zeros(sm == 0 && changes.sm0LeadMiB != 0 ? 512 * 1024 : 0, 0);
        for (uint32_t i = 0; i < 2 * changes.sm0LeadMiB && sm == 0; ++i) pieces.push_back(zeros);
        for (size_t at = 0; at < image.size(); at += piece)
            pieces.emplace_back(image.begin() + at, image.begin() + std::min(image.size(), at + piece));
        std::vector<uint32_t> order;
        for (uint32_t i = 1; i <= pieces.size(); ++i) order.push_back(i);
        if (order.size() >= 3) {
            std::swap(order[1], order[2]);
            order.insert(order.begin() + 3, order[2]);
        }
        for (uint32_t seq : order)
            b.Add(DkcRecord(0x11, sm, 0, seq, pieces[seq - 1], Compression::Zlib, seq == pieces.size()));
    }
    // PM dumps of two processors, interleaved, gzip and lz4.
    for (uint32_t seq = 1; seq <= 3; ++seq) {
        b.Add(DkcRecord(0x25, 0, 0x10, seq, Pattern(30000, 100 + seq), Compression::Gzip, seq == 3));
        b.Add(DkcRecord(0x25, 1, 0x12, seq, Pattern(30000, 200 + seq), Compression::Lz4, seq == 3));
    }
    // The LCP record; damaged, it says zlib and holds plain bytes.
    Record lcp = DkcRecord(0x17, 0, 0, 1, Pattern(8000, 303), Compression::Zlib, true);
    if (changes.damagedRecord) {
        lcp = DkcRecord(0x17, 0, 0, 1, Pattern(8000, 303), Compression::Stored, true);
        lcp.overrideTransReserved = true;
        lcp.transReserved = 0x4;
    }
    b.Add(DkcRecord(0x13, 0, 0, 1, Pattern(8000, 301), Compression::Stored, true));   // LM
    b.Add(DkcRecord(0x15, 2, 0, 1, Pattern(8000, 302), Compression::Lz4, true));      // System Trace
    b.Add(lcp);                                                                       // LCP
    b.Add(DkcRecord(0x27, 0, 0, 1, Pattern(8000, 304), Compression::Stored, true));   // SAS
    b.Add(DkcRecord(0x29, 0x2A, 0, 1, Pattern(8000, 305), Compression::Zlib, true));  // Rapid
    b.Add(DkcRecord(0x31, 0, 1, 1, Pattern(8000, 306), Compression::Zlib, true));     // WCHK1
    // GUM dump in two parts; the record with function code 15 ends it.
    b.Add(GumRecord(0x11, 1, 1, Pattern(40000, 401), Compression::Zlib));
    b.Add(GumRecord(0x11, 2, 15, Pattern(10000, 402), Compression::Zlib));
    b.Add(GumRecord(0x7F, 1, 0, Bytes(16, 0xA5)));
    // Result records and the final report.
    b.Add(DkcRecord(0x91, 0, 0, 1, Pattern(256, 501)));
    b.Add(DkcRecord(0x7F, 0, 0, 1, Bytes()));
    return b;
}

void AddDemoWchk1Generations(ContainerBuilder* b) {
    // Unit 1: generation 05 whole in two records, generation 06 without its last record.
    b->Add(DkcRecord(0x31, 1, (0x05u << 16) | 1, 1, Pattern(6000, 601), Compression::Zlib, false));
    b->Add(DkcRecord(0x31, 1, (0x06u << 16) | 1, 1, Pattern(6000, 602), Compression::Lz4, false));
    b->Add(DkcRecord(0x31, 1, (0x05u << 16) | 1, 2, Pattern(3000, 603), Compression::Zlib, true));
    // Unit 2: one generation.
    b->Add(DkcRecord(0x31, 2, (0x07u << 16) | 1, 1, Pattern(5000, 604), Compression::Stored, true));
}

}  // namespace kelvotest
