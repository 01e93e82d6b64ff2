// kelvotool --compare: the units of a changed configuration file. Each
// side's manifest line tells which piece wrote each stretch of the file
// last; the bytes that differ are told by the blocks, records or entries of
// those pieces (byte ranges where they name none), neighbours alike joined.
#pragma once

#include <cstdint>
#include <vector>

#include "tool/Compare.h"

// A stretch of the file that one piece wrote last.
struct Segment {
    uint64_t start, end;
    int piece;
};

// The pieces applied in order, a later one over an earlier one: the piece
// that wrote each stretch of the file last.
std::vector<Segment> Paint(const ConfigFileSource& s);
const Segment* SegmentAt(const std::vector<Segment>& segments, uint64_t offset);

// One side's view of a configuration file: its manifest line and the stretches.
struct SideView {
    const ConfigFileSource* source = nullptr;
    std::vector<Segment> segments;
    explicit SideView(const ConfigFileSource* s) : source(s) {
        if (s != nullptr) segments = Paint(*s);
    }
    // Where the side's byte at offset came from.
    UnitSource At(uint64_t offset) const;
};

// The units of a configuration file that differ, grouped by the pieces of the
// reference side (A's manifest, else B's).
class CUnitCollector {
public:
    CUnitCollector(const SideView& a, const SideView& b) : m_side{&a, &b} {
        m_ref = a.source != nullptr ? &a : b.source != nullptr ? &b : nullptr;
    }
    // Bytes [at, end) differ. Returns the offset the next look may start at.
    uint64_t Differ(uint64_t at, uint64_t end);
    // The units found, with each side's source, neighbours alike as one.
    std::vector<ChangedUnit> Take();

private:
    void Add(const ChangedUnit& u) { m_units.push_back(u); }
    static bool Continues(const UnitSource& run, const UnitSource& last, uint64_t lastLength, const UnitSource& next,
                          int64_t runLength);
    // By value: Take moves the collector's units in, so that they go with the call.
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    static std::vector<ChangedUnit> Runs(std::vector<ChangedUnit> units);

    const SideView* m_side[2];
    const SideView* m_ref = nullptr;
    std::vector<ChangedUnit> m_units;
    int m_lastPiece = -2;
};

// "block" or "blocks", "record", "entry", "bytes": a unit's kind in the reports.
const char* UnitName(ChangedUnit::Kind kind, bool many);
