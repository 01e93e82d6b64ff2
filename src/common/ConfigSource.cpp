#include "common/ConfigSource.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

namespace {

enum class ByteClass : uint8_t { FirstCopy, SecondCopy, Other, Zero, Cut };

struct Span {
    uint64_t end;
    ByteClass cls;
};

// Gives the parts of [a, b) that no span covers yet to cls. Applied from the
// last piece back, the first class a byte gets is that of the piece that
// wrote it last.
void PaintGaps(std::map<uint64_t, Span>* spans, uint64_t a, uint64_t b, ByteClass cls) {
    if (a >= b) return;
    auto it = spans->upper_bound(a);
    if (it != spans->begin() && std::prev(it)->second.end > a) --it;
    std::vector<std::pair<uint64_t, uint64_t>> gaps;
    for (uint64_t pos = a; pos < b;) {
        if (it == spans->end() || it->first >= b) {
            gaps.emplace_back(pos, b);
            break;
        }
        if (it->first > pos) gaps.emplace_back(pos, it->first);
        pos = std::max(pos, it->second.end);
        ++it;
    }
    for (const auto& g : gaps) spans->emplace(g.first, Span{g.second, cls});
}

}  // namespace

SourceTally TallySource(const ConfigFileSource& source) {
    const uint64_t size = source.bytes;
    std::map<uint64_t, Span> spans;
    auto clip = [size](uint64_t at, uint64_t length) {
        const uint64_t a = std::min(at, size);
        return std::make_pair(a, a + std::min(length, size - a));
    };
    for (auto p = source.pieces.rbegin(); p != source.pieces.rend(); ++p) {
        ByteClass cls = ByteClass::Other;
        uint64_t length = p->length;
        if (p->kind == SourcePiece::Kind::Copy) {
            cls = p->copy == 2 ? ByteClass::SecondCopy : ByteClass::FirstCopy;
            length = p->present;
        } else if (p->kind == SourcePiece::Kind::Fill && p->value == 0) {
            cls = ByteClass::Zero;
        }
        const auto r = clip(p->at, length);
        PaintGaps(&spans, r.first, r.second, cls);
    }
    // What a copy lacked and nothing else wrote stays zero: cut off by the end of the dump file.
    for (const SourcePiece& p : source.pieces) {
        if (p.kind != SourcePiece::Kind::Copy || p.present >= p.length) continue;
        const auto r = clip(p.at + p.present, p.length - p.present);
        PaintGaps(&spans, r.first, r.second, ByteClass::Cut);
    }
    SourceTally t;
    for (const auto& s : spans) {
        const uint64_t n = s.second.end - s.first;
        switch (s.second.cls) {
            case ByteClass::SecondCopy:
                t.secondCopyBytes += n;
                t.dumpBytes += n;
                break;
            case ByteClass::FirstCopy: t.dumpBytes += n; break;
            case ByteClass::Other: t.otherBytes += n; break;
            case ByteClass::Cut: t.cutBytes += n; break;
            case ByteClass::Zero: break;
        }
    }
    t.zeroBytes = size - t.dumpBytes - t.otherBytes;
    return t;
}
