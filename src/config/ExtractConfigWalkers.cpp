// The generic walkers that write the outputs of the rows reached by
// eyecatcher as their records describe them.
#include <memory>
#include <vector>

#include "common/ByteSource.h"
#include "common/ConversionOptions.h"
#include "common/common.h"
#include "config/BlockMerge.h"
#include "config/ExtractConfig.h"
#include "config/OutputImage.h"
#include "config/WholeTableLayout.h"

namespace {
// Where the data of the copy that `side` picks starts; the choice is noted on
// out (for block `block`, or for the whole file).
uint64_t ChosenData(COutputImage& out, const CTableImage& image, const RcftAllorgtWords& words, const SideMng& side,
                    int64_t block = -1) {
    const CopyPick pick = image.Choose(words, side);
    out.Decided(pick.why, block);
    return pick.offset + kTableImageDataOffset;
}
}  // namespace

bool CExtractConfig::RunOutput(const ConfigTableInfo& row, const OutputLayout& layout, const CByteSource& file,
                               uint64_t at) {
    if (layout.walk == Walk::Nothing) return true;
    m_reach.BeginOutput();
    const CTableImage image = LocateCopies(row, layout, file, at);
    int index = -1;
    for (size_t r = 0; r < kConfTableRows; ++r)
        if (&ConfTable[r] == &row) index = static_cast<int>(r);
    m_notes.TableContext(row.tableName, row.eyecatcher, index, image);
    bool ok = true;
    switch (layout.walk) {
        case Walk::WholeTable: ok = WalkWholeTable(row, layout, image); break;
        case Walk::FilePerBlock: ok = WalkFilePerBlock(row, layout, image); break;
        case Walk::BlocksInPlace: ok = WalkBlocksInPlace(row, layout, image); break;
        case Walk::EnvironmentMonitor: ok = WalkEnvironmentMonitor(row, layout, image); break;
        case Walk::BlockMerge: ok = WalkBlockMerge(row, layout, image); break;
        case Walk::PlacedBlocks: ok = WalkPlacedBlocks(row, layout, image); break;
        case Walk::Nothing: break;
    }
    m_notes.EndContext();
    return ok;
}

CTableImage CExtractConfig::LocateCopies(const ConfigTableInfo& row, const OutputLayout& layout,
                                         const CByteSource& file, uint64_t at) const {
    CTableImage image(file, at);
    if (layout.copy == CopyRule::FirstCopy) return image;
    const char* eyecatcher = layout.secondEyecatcher != nullptr ? layout.secondEyecatcher : row.eyecatcher;
    if (layout.searchFrom == kBehindFirstCopy)
        image.SearchSecondCopy(eyecatcher);
    else
        image.SearchSecondCopy(eyecatcher, layout.searchFrom);
    return image;
}

bool CExtractConfig::WalkWholeTable(const ConfigTableInfo& row, const OutputLayout& layout, const CTableImage& image) {
    const CopyPick pick = image.Choose(m_rcftAllorgt, layout.pair);
    const uint64_t source = pick.offset;
    uint64_t length = layout.size;
    if (length == kSizeField) {
        // A table that lies within the file is written whatever its size; only a
        // size field that reaches past the file and above the bound is refused.
        const bool fits = kTableImageDataOffset + image.GetSize() <= image.GetRemaining();
        if (!fits && image.GetSize() > kMaxSizeFieldTable) {
            com_OutputTrace("!!! Warning !!! The table size is invalid; the table is skipped.(table=%s,size=0x%08X)",
                            row.tableName, image.GetSize());
            return true;
        }
        length = image.GetSize();
    }
    char fileName[kFileNameMax];
    if (!FormatFileName(layout.name, 0, fileName, sizeof(fileName))) return true;
    const uint64_t from = source + kTableImageDataOffset;
    if (image.HasSizeField() && from <= image.GetRemaining() && length <= image.GetRemaining() - from) {
        // The whole table lies in the file: written from it, through the file's buffer.
        SourcePiece p = m_notes.CopyPiece(0, image.GetSource(), image.GetAt() + from, length, length);
        p.copy = pick.why.Copy();
        p.choice = pick.why;
        m_notes.SetPending({p});
        Output_common_struct(image.GetSource(), image.GetAt() + from, length, fileName);
        return true;
    }
    COutputImage out(length, row.tableName, fileName);
    out.NoteTo(&m_notes);
    out.Decided(pick.why);
    if (!image.HasSizeField()) out.ReportCutOff();
    out.CopyFrom(0, image, source + kTableImageDataOffset, length);
    WriteConfigFile(fileName, out);
    return true;
}

bool CExtractConfig::WalkFilePerBlock(const ConfigTableInfo& row, const OutputLayout& layout,
                                      const CTableImage& image) {
    char fileName[kFileNameMax];
    if (layout.lead.name.prefix != nullptr && FormatFileName(layout.lead.name, 0, fileName, sizeof(fileName))) {
        COutputImage lead(layout.lead.size, row.tableName, fileName);
        lead.NoteTo(&m_notes);
        lead.CopyFrom(0, image, kTableImageDataOffset, layout.lead.length);
        WriteConfigFile(fileName, lead);
    }
    for (uint32_t k = 0; k < layout.files; ++k) {
        // Each file is cut from its own block alone (behind the table's head).
        m_reach.BeginOutput();
        if (!FormatFileName(layout.name, k, fileName, sizeof(fileName))) continue;
        COutputImage out(layout.size, row.tableName, fileName);
        out.NoteTo(&m_notes);
        if (k < layout.blocks) {
            const uint64_t data = ChosenData(out, image, m_rcftAllorgt, layout.side.Row(k), k);
            if (layout.blockNumberHead) out.PutLong(0, k);
            for (const BlockPiece& p : layout.pieces) {
                if (p.length != 0) out.CopyFrom(p.output, image, data + p.source + k * p.stride, p.length);
            }
            const BlockPiece& p0 = layout.record0;
            if (k == 0 && p0.length != 0) out.CopyFrom(p0.output, image, data + p0.source, p0.length);
        }
        WriteConfigFile(fileName, out);
    }
    return true;
}

bool CExtractConfig::WalkBlocksInPlace(const ConfigTableInfo& row, const OutputLayout& layout,
                                       const CTableImage& image) {
    char fileName[kFileNameMax];
    if (!FormatFileName(layout.name, 0, fileName, sizeof(fileName))) return true;
    COutputImage out(layout.size, row.tableName, fileName);
    out.NoteTo(&m_notes);
    const SideMng basePair = layout.base == BaseCopy::Pair ? layout.pair : layout.side.Row(0);
    out.CopyFrom(0, image, ChosenData(out, image, m_rcftAllorgt, basePair), layout.size);
    out.Clear(0, layout.clearLength);
    for (uint32_t k = 0; k < layout.blocks; ++k) {
        const uint64_t data = ChosenData(out, image, m_rcftAllorgt, layout.side.Row(k), k);
        for (const BlockPiece& p : layout.pieces) {
            if (p.length != 0) out.CopyFrom(p.output + k * p.stride, image, data + p.source + k * p.stride, p.length);
        }
    }
    const FixedPiece& f = layout.fixed;
    if (f.length != 0)
        out.CopyFrom(f.output, image, ChosenData(out, image, m_rcftAllorgt, f.pair) + f.source, f.length);
    WriteConfigFile(fileName, out);
    return true;
}

bool CExtractConfig::WalkEnvironmentMonitor(const ConfigTableInfo& row, const OutputLayout& layout,
                                            const CTableImage& image) {
    char fileName[kFileNameMax];
    if (!FormatFileName(layout.name, 0, fileName, sizeof(fileName))) return true;
    COutputImage out(kEnvmonHeadSize + layout.size, row.tableName, fileName);
    out.NoteTo(&m_notes);
    out.CopyFrom(0, image, 0, kEnvmonHeadSize);
    out.CopyFrom(kEnvmonHeadSize, image, kEnvmonDataOffset, layout.size);
    const bool ok = WriteConfigFile(fileName, out);
    Output_common_struct(nullptr, 0, kEnvmonMarkerName);
    return ok;
}

bool CExtractConfig::WalkBlockMerge(const ConfigTableInfo& row, const OutputLayout& layout, const CTableImage& image) {
    char fileName[kFileNameMax];
    if (!FormatFileName(layout.name, 0, fileName, sizeof(fileName))) return true;
    // Sized by the map, not by the size field, which may say less than is written.
    COutputImage out(layout.merge.size, row.tableName, fileName);
    out.NoteTo(&m_notes);
    MergeBlocks(layout.merge, m_rcftAllorgt, image, &out);
    WriteConfigFile(fileName, out);
    return true;
}

bool CExtractConfig::WalkPlacedBlocks(const ConfigTableInfo& row, const OutputLayout& layout,
                                      const CTableImage& image) {
    const BlockPlacement& placement = layout.placement;
    char names[kMaxPlacedFiles][kFileNameMax];
    std::vector<COutputImage> files;
    files.reserve(placement.fileCount);
    for (uint32_t f = 0; f < placement.fileCount && f < kMaxPlacedFiles; ++f) {
        if (!FormatFileName(layout.name, f, names[f], sizeof(names[f]))) return true;
        files.emplace_back(placement.fileSizes[f], row.tableName, names[f]);
        files.back().NoteTo(&m_notes);
    }
    PlaceBlocks(placement, m_rcftAllorgt, image, files.data());
    // A failed write does not stop the following files.
    for (size_t f = 0; f < files.size(); ++f) WriteConfigFile(names[f], files[f]);
    return true;
}
