// Containers with damage of every kind the split meets, for the tests of what
// a conversion delivers from them and what kelvotool --verify finds in them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ContainerBuilder.h"

namespace kelvotest {

// Every dump stream whole: one SM dump in three records (zlib, one repeated),
// a PM dump (lz4), a GUM dump (stored), a result record, the final report.
ContainerBuilder WholeDump(uint32_t family = 2, uint32_t model = 5);
// The whole dump cut at the record boundary before its final report: every
// record whole, the container ends without the record that closes it.
ContainerBuilder CutAtARecordBoundary(uint32_t family = 2, uint32_t model = 5);
// The controller's final report, giving errorCode.
Record FinalReport(uint32_t errorCode = 0);
// An SM record whose ApId was flipped to one no application has.
Record UnknownTypeRecord(uint32_t apId = 7);
// An LCP record that says zlib and holds plain bytes.
Record UndecodableRecord(uint32_t seq = 2);
// The last LCP record, its payload cut off after the data header.
Record HeaderOnlyRecord(uint32_t seq = 3);

// The container with the payload of one SM record (SM dump sm, sequence
// number seq) made undecodable in place: its zlib header no longer checks.
Bytes WithUndecodableSmRecord(const ContainerBuilder& container, uint32_t sm, uint32_t seq);

struct DamagedDump {
    std::string name;
    ContainerBuilder container;
    // Offsets of the records that stand empty in the files a conversion writes.
    std::vector<uint64_t> standingEmpty;
};

// The whole dump with one kind of damage (or of disorder that only looks like
// damage) added each, on the older and the TERN5 models.
std::vector<DamagedDump> DamagedDumps();

}  // namespace kelvotest
