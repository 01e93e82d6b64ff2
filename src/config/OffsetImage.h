// Cutting a configuration dump image into its tables: finding the image in
// an SM dump, walking its regions for a layout and assembling each
// output's files from the pieces that OffsetTableLayout.h describes. No file
// I/O here: finished files go to a sink.
#pragma once

#include <cstdint>
#include <functional>

#include "config/OffsetTableLayout.h"
#include "config/SideSelect.h"

class COutputImage;
class CSourceNotes;

namespace cnfdmp {

// One region of an SM dump: it starts at `offset` of the source, and
// `available` of its `size` bytes lie within it (source is null when none does).
struct RegionRef {
    const CByteSource* source;
    uint64_t offset;
    uint64_t available;
    uint64_t size;
};

// What one output reads: its region, or both copies of a two-copy table.
struct OutputSources {
    RegionRef first;
    RegionRef second;  // size 0 for a single region
    const RcftAllorgtWords* words;
    CSourceNotes* notes = nullptr;  // where each file comes from is noted there (never null while cutting)
};

// Receives each finished file: size bytes of the source from offset on;
// returns the write result.
using FileSink = std::function<bool(const char* fileName, const CByteSource& bytes, uint64_t offset, uint64_t size)>;

uint64_t PieceLength(const Piece& piece, uint64_t regionSize);
uint64_t FileSize(const FileGroup& group, uint64_t regionSize);

// The files an output writes in a layout; a block series or plain file is
// built into `scratch`, which must outlive the result.
FileGroupList GroupsOf(OffsetOut out, LayoutColumn layout, FileGroup* scratch);

// Where file `index` of the group lies in the SM dump when it is one piece
// lying wholly within it (written from there, without assembling it): its
// source and offset; null otherwise.
const CByteSource* DirectFile(const FileGroup& group, unsigned index, const OutputSources& sources, uint64_t* offset);

// Fills out (FileSize bytes, zero) with file `index` of the group. Bytes of a
// piece past the end of the file stay zero and the file reports a cut-off.
void AssembleFile(const FileGroup& group, unsigned index, const OutputSources& sources, COutputImage* out);

// Writes every file of one output in order; the result of the last write
// (true when the output writes nothing).
bool WriteOffsetOutput(OffsetOut out, LayoutColumn layout, const OutputSources& sources, const FileSink& sink);

// Finds image n (1 to 4) in the SM dump and writes every region's files for
// the layout. Nothing is written when the image is absent.
// notes: where each file comes from is noted there (null: nothing is noted).
void CutOffsetImage(unsigned image, LayoutColumn layout, const CByteSource& file, const RcftAllorgtWords& words,
                    const FileSink& sink, CSourceNotes* notes = nullptr);

}  // namespace cnfdmp
