/*
 * Turns the differing byte ranges of a configuration file into the units a reader knows, and tells
 * where each side's bytes of a unit came from. Paint flattens a source's overlapping pieces into
 * sorted segments, which SegmentAt searches. The comparison loop calls Differ with rising offsets
 * and must go on from the offset it returns; the last unit and the last piece are remembered
 * between calls. Take comes at the end: it looks up both sides' origins and joins neighbouring
 * units into runs.
 */
#include "tool/CompareUnits.h"

#include <algorithm>
#include <map>

#include "tool/ConfigManifest.h"

namespace {
// Differing byte ranges kept per unit (the rest are counted).
constexpr size_t kKeptRanges = 4;

// A negative entry or block means the piece has none. Both set must be tested first, or a record
// would pass for an entry.
ChangedUnit::Kind KindOf(const SourcePiece& p) {
    if (p.entry >= 0 && p.block >= 0) return ChangedUnit::Kind::Record;
    if (p.entry >= 0) return ChangedUnit::Kind::Entry;
    if (p.block >= 0) return ChangedUnit::Kind::Block;
    return ChangedUnit::Kind::Bytes;
}

// A record goes by its block: entry 2 with block 7 gives 7, while entry 2 alone gives 2.
int64_t NumberOf(const SourcePiece& p) { return p.entry >= 0 && p.block < 0 ? p.entry : p.block; }
}  // namespace

// Later pieces cover earlier ones. If piece 0 fills 0 to 100 and piece 1 then fills 40 to 60, the
// result is 0-40 from piece 0, 40-60 from piece 1 and 60-100 from piece 0 again. Ends are
// exclusive, and bytes no piece wrote get no segment.
std::vector<Segment> Paint(const ConfigFileSource& s) {
    // The step at 0 stays in the map throughout, so the std::prev below has an element to go back
    // to.
    std::map<uint64_t, int> steps{{0, -1}};  // from this offset on, this piece (-1: none)
    for (size_t i = 0; i < s.pieces.size(); ++i) {
        const SourcePiece& p = s.pieces[i];
        // A copy covers only the bytes that were present, which is not taken to be its full
        // length.
        const uint64_t length = p.kind == SourcePiece::Kind::Copy ? p.present : p.length;
        if (length == 0) continue;
        const uint64_t a = p.at, b = p.at + length;
        auto after = std::prev(steps.upper_bound(b));
        // What held at b must be read before the erase, since it resumes where the new piece ends.
        const int atB = after->second;
        steps.erase(steps.lower_bound(a), steps.upper_bound(b));
        steps[a] = static_cast<int>(i);
        steps[b] = atB;
    }
    std::vector<Segment> segments;
    for (auto it = steps.begin(); it != steps.end(); ++it) {
        const auto next = std::next(it);
        if (it->second >= 0 && next != steps.end()) segments.push_back({it->first, next->first, it->second});
    }
    return segments;
}

// Needs segments sorted by start and free of overlap, as Paint returns them. The candidate is the
// last one starting at or before offset; null means a gap or a place outside them all. The pointer
// is into the vector passed in.
const Segment* SegmentAt(const std::vector<Segment>& segments, uint64_t offset) {
    auto it = std::upper_bound(segments.begin(), segments.end(), offset,
                               [](uint64_t o, const Segment& s) { return o < s.start; });
    if (it == segments.begin()) return nullptr;
    --it;
    return offset < it->end ? &*it : nullptr;
}

UnitSource SideView::At(uint64_t offset) const {
    UnitSource u;
    u.known = source != nullptr;
    if (!u.known) return u;
    const Segment* seg = SegmentAt(segments, offset);
    if (seg == nullptr) return u;
    u.found = true;
    u.piece = source->pieces[static_cast<size_t>(seg->piece)];
    // Must come before at is overwritten, as it needs the piece's old start: a copy at 100 from
    // 5000, asked for offset 130, gives 5030.
    if (u.piece.kind == SourcePiece::Kind::Copy) u.piece.from += offset - u.piece.at;
    u.piece.at = offset;
    u.file = SourceDumpFile(*source, u.piece.file);
    return u;
}

// Records that [at, end) differs and returns the offset up to which the difference is dealt with.
// That can lie beyond end, because a numbered unit is told whole. The reference's segments set the
// unit borders; without a reference everything is a byte range.
uint64_t CUnitCollector::Differ(uint64_t at, uint64_t end) {
    const Segment* seg = m_ref != nullptr ? SegmentAt(m_ref->segments, at) : nullptr;
    const SourcePiece* piece = seg != nullptr ? &m_ref->source->pieces[static_cast<size_t>(seg->piece)] : nullptr;
    const ChangedUnit::Kind kind = piece != nullptr ? KindOf(*piece) : ChangedUnit::Kind::Bytes;
    if (kind != ChangedUnit::Kind::Bytes) {
        // The whole unit is changed: no need to look further into it.
        const int64_t number = NumberOf(*piece);
        // Differ returns a segment's end, so the same piece comes up again only when a later piece
        // split it. Its parts then stay one unit, stretched over the gap.
        if (!m_units.empty() && m_units.back().kind == kind && m_units.back().first == number &&
            m_lastPiece == seg->piece) {
            ChangedUnit& u = m_units.back();
            u.length = seg->end - u.at;
        } else {
            ChangedUnit u;
            u.kind = kind;
            u.first = u.last = number;
            // The unit begins where its segment does, even if the first difference is further in.
            u.at = seg->start;
            u.length = seg->end - seg->start;
            Add(u);
        }
        m_lastPiece = seg->piece;
        return seg->end;
    }
    // A byte range, cut where the reference's piece ends.
    const uint64_t stop = seg != nullptr ? std::min(end, seg->end) : end;
    const int pieceIndex = seg != nullptr ? seg->piece : -1;
    if (!m_units.empty() && m_units.back().kind == ChangedUnit::Kind::Bytes && m_lastPiece == pieceIndex) {
        ChangedUnit& u = m_units.back();
        // A difference that crosses the end of a read arrives in two calls. Ranges 10-20 and 20-25
        // become one of length 15.
        if (!u.ranges.empty() && u.ranges.back().first + u.ranges.back().second == at) {
            u.ranges.back().second += stop - at;
        } else {
            if (u.ranges.size() < kKeptRanges) u.ranges.emplace_back(at, stop - at);
            ++u.rangeCount;
        }
        u.length = stop - u.at;
    } else {
        ChangedUnit u;
        u.at = at;
        u.length = stop - at;
        u.ranges.emplace_back(at, stop - at);
        u.rangeCount = 1;
        Add(u);
    }
    m_lastPiece = pieceIndex;
    return stop;
}

// Origins must be filled in before Runs, which compares them. The units are moved out, so this is
// the collector's last call.
std::vector<ChangedUnit> CUnitCollector::Take() {
    for (ChangedUnit& u : m_units)
        for (int s = 0; s < 2; ++s) u.source[s] = m_side[s]->At(u.at);
    return Runs(std::move(m_units));
}

// Tells whether next carries on a run on one side; run is the origin of the run's first unit, last
// that of its latest. Copied bytes must follow directly: after 512 bytes from 4096, next must
// start at 4608. Bits are counted from the run's start: with bit 5 and three units, next must name
// bit 8.
bool CUnitCollector::Continues(const UnitSource& run, const UnitSource& last, uint64_t lastLength,
                               const UnitSource& next, int64_t runLength) {
    if (run.known != next.known || run.found != next.found) return false;
    if (!run.found) return true;
    const SourcePiece &r = run.piece, &l = last.piece, &n = next.piece;
    if (r.kind != n.kind || r.copy != n.copy || r.choice.reason != n.choice.reason || r.file != n.file ||
        r.mask != n.mask)
        return false;
    if (r.kind == SourcePiece::Kind::Copy && n.from != l.from + lastLength) return false;
    if (r.kind != SourcePiece::Kind::Copy && r.value != n.value) return false;
    if (!r.choice.NamesBit()) return true;
    return n.choice.word == r.choice.word && n.choice.value == r.choice.value &&
           n.choice.bit == r.choice.bit + static_cast<uint64_t>(runLength);
}

// Neighbouring units of the same kind, numbered one after the other,
// whose bytes came alike on each side, as one.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
std::vector<ChangedUnit> CUnitCollector::Runs(std::vector<ChangedUnit> units) {
    std::vector<ChangedUnit> runs;
    UnitSource last[2];
    uint64_t lastLength = 0;
    for (ChangedUnit& u : units) {
        // Numbers alone are not enough: the units must also touch in the file. Byte units stay
        // separate.
        bool joins = !runs.empty() && u.kind != ChangedUnit::Kind::Bytes && runs.back().kind == u.kind &&
                     u.first == runs.back().last + 1 && runs.back().at + runs.back().length == u.at;
        for (int s = 0; joins && s < 2; ++s)
            joins = Continues(runs.back().source[s], last[s], lastLength, u.source[s],
                              runs.back().last - runs.back().first + 1);
        if (joins) {
            runs.back().last = u.first;
            runs.back().length = u.at + u.length - runs.back().at;
        } else {
            runs.push_back(u);
        }
        // Kept for joined units too, since the run itself holds on to its first unit's origin, the
        // one the report shows.
        last[0] = u.source[0];
        last[1] = u.source[1];
        lastLength = u.length;
    }
    return runs;
}

const char* UnitName(ChangedUnit::Kind kind, bool many) {
    switch (kind) {
        case ChangedUnit::Kind::Block: return many ? "blocks" : "block";
        case ChangedUnit::Kind::Record: return many ? "records" : "record";
        case ChangedUnit::Kind::Entry: return many ? "entries" : "entry";
        case ChangedUnit::Kind::Bytes: break;
    }
    return "bytes";
}
