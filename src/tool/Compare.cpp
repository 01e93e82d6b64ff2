#include "Compare.h"
#include "ExitStatus.h"
#include "../common/TreeNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "ConfigManifest.h"
#include "JsonRead.h"
#include "JsonWriter.h"
#include "../app/OptionManager.h"
#include "ToolOptions.h"
#include "ToolFiles.h"
#include "ToolSignals.h"
#include "ToolTemporary.h"
#include "ToolText.h"

namespace {

constexpr const char* kDumpDirectory = KELVO_TREE_DUMP;
constexpr const char* kConfigDirectory = KELVO_TREE_CONFIG;
// The manifest a conversion for --compare writes beside its tree, and the one
// read from an output directory given as a side.
constexpr const char* kManifestName = "manifest.jsonl";
constexpr size_t kChunk = 1 << 20;
// Differing byte ranges kept per unit (the rest are counted), units shown per
// file in the text, units kept per file in the document.
constexpr size_t kKeptRanges = 4;
constexpr size_t kShownUnits = 8;
constexpr size_t kKeptUnits = 1000;

// ---- where each byte of a file came from ----

// A stretch of the file that one piece wrote last.
struct Segment {
    uint64_t start, end;
    int piece;
};

// The pieces applied in order, a later one over an earlier one: the piece
// that wrote each stretch of the file last.
std::vector<Segment> Paint(const ConfigFileSource& s) {
    std::map<uint64_t, int> steps{{0, -1}};  // from this offset on, this piece (-1: none)
    for (size_t i = 0; i < s.pieces.size(); ++i) {
        const SourcePiece& p = s.pieces[i];
        const uint64_t length = p.kind == SourcePiece::Kind::Copy ? p.present : p.length;
        if (length == 0) continue;
        const uint64_t a = p.at, b = p.at + length;
        auto after = std::prev(steps.upper_bound(b));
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

const Segment* SegmentAt(const std::vector<Segment>& segments, uint64_t offset) {
    auto it = std::upper_bound(segments.begin(), segments.end(), offset,
                               [](uint64_t o, const Segment& s) { return o < s.start; });
    if (it == segments.begin()) return nullptr;
    --it;
    return offset < it->end ? &*it : nullptr;
}

// One side's view of a configuration file: its manifest line and the stretches.
struct SideView {
    const ConfigFileSource* source = nullptr;
    std::vector<Segment> segments;
    explicit SideView(const ConfigFileSource* s) : source(s) {
        if (s != nullptr) segments = Paint(*s);
    }
    UnitSource At(uint64_t offset) const {
        UnitSource u;
        u.known = source != nullptr;
        if (!u.known) return u;
        const Segment* seg = SegmentAt(segments, offset);
        if (seg == nullptr) return u;
        u.found = true;
        u.piece = source->pieces[static_cast<size_t>(seg->piece)];
        if (u.piece.kind == SourcePiece::Kind::Copy) u.piece.from += offset - u.piece.at;
        u.piece.at = offset;
        u.file = SourceDumpFile(*source, u.piece.file);
        return u;
    }
};

ChangedUnit::Kind KindOf(const SourcePiece& p) {
    if (p.entry >= 0 && p.block >= 0) return ChangedUnit::Kind::Record;
    if (p.entry >= 0) return ChangedUnit::Kind::Entry;
    if (p.block >= 0) return ChangedUnit::Kind::Block;
    return ChangedUnit::Kind::Bytes;
}

int64_t NumberOf(const SourcePiece& p) { return p.entry >= 0 && p.block < 0 ? p.entry : p.block; }

// ---- reading two files side by side ----

class CPairReader {
public:
    CPairReader() : m_buffer{std::unique_ptr<char[]>(new char[kChunk]), std::unique_ptr<char[]>(new char[kChunk])} {}
    ~CPairReader() { Close(); }
    bool Open(const std::string& a, const std::string& b) {
        Close();
        const std::string* paths[2] = {&a, &b};
        for (int s = 0; s < 2; ++s) {
            m_fd[s] = open(paths[s]->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            struct stat st;
            if (m_fd[s] < 0 || fstat(m_fd[s], &st) != 0) return false;
            m_size[s] = static_cast<uint64_t>(st.st_size);
        }
        return true;
    }
    uint64_t Size(int side) const { return m_size[side]; }
    // The bytes both have from offset (at most kChunk); 0 at the end or on a read error.
    size_t Read(uint64_t offset) {
        const uint64_t common = std::min(m_size[0], m_size[1]);
        if (offset >= common) return 0;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, common - offset));
        for (int s = 0; s < 2; ++s) {
            size_t got = 0;
            while (got < want) {
                const ssize_t n = pread(m_fd[s], m_buffer[s].get() + got, want - got, static_cast<off_t>(offset + got));
                if (n <= 0) return 0;
                got += static_cast<size_t>(n);
            }
        }
        return want;
    }
    const char* Data(int side) const { return m_buffer[side].get(); }

private:
    void Close() {
        for (int& fd : m_fd) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }
    std::unique_ptr<char[]> m_buffer[2];
    int m_fd[2] = {-1, -1};
    uint64_t m_size[2] = {0, 0};
};

// The first offset from `from` below `end` where the chunks differ; end when none.
size_t FirstDifference(const char* a, const char* b, size_t from, size_t end) {
    constexpr size_t kStep = 4096;
    while (from < end) {
        const size_t n = std::min(kStep, end - from);
        if (std::memcmp(a + from, b + from, n) != 0) break;
        from += n;
    }
    while (from < end && a[from] == b[from]) ++from;
    return from;
}

size_t FirstSame(const char* a, const char* b, size_t from, size_t end) {
    while (from < end && a[from] != b[from]) ++from;
    return from;
}

// The units of a configuration file that differ, grouped by the pieces of the
// reference side (A's manifest, else B's).
class CUnitCollector {
public:
    CUnitCollector(const SideView& a, const SideView& b) : m_side{&a, &b} {
        m_ref = a.source != nullptr ? &a : b.source != nullptr ? &b : nullptr;
    }
    // Bytes [at, end) differ. Returns the offset the next look may start at.
    uint64_t Differ(uint64_t at, uint64_t end) {
        const Segment* seg = m_ref != nullptr ? SegmentAt(m_ref->segments, at) : nullptr;
        const SourcePiece* piece = seg != nullptr ? &m_ref->source->pieces[static_cast<size_t>(seg->piece)] : nullptr;
        const ChangedUnit::Kind kind = piece != nullptr ? KindOf(*piece) : ChangedUnit::Kind::Bytes;
        if (kind != ChangedUnit::Kind::Bytes) {
            // The whole unit is changed: no need to look further into it.
            const int64_t number = NumberOf(*piece);
            if (!m_units.empty() && m_units.back().kind == kind && m_units.back().first == number &&
                m_lastPiece == seg->piece) {
                ChangedUnit& u = m_units.back();
                u.length = seg->end - u.at;
            } else {
                ChangedUnit u;
                u.kind = kind;
                u.first = u.last = number;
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
    std::vector<ChangedUnit> Take() {
        for (ChangedUnit& u : m_units)
            for (int s = 0; s < 2; ++s) u.source[s] = m_side[s]->At(u.at);
        return Runs(std::move(m_units));
    }

private:
    void Add(const ChangedUnit& u) { m_units.push_back(u); }
    static bool Continues(const UnitSource& run, const UnitSource& last, uint64_t lastLength, const UnitSource& next,
                          int64_t runLength) {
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
    // By value: Take moves the collector's units in, so that they go with the call.
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    static std::vector<ChangedUnit> Runs(std::vector<ChangedUnit> units) {
        std::vector<ChangedUnit> runs;
        UnitSource last[2];
        uint64_t lastLength = 0;
        for (ChangedUnit& u : units) {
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
            last[0] = u.source[0];
            last[1] = u.source[1];
            lastLength = u.length;
        }
        return runs;
    }

    const SideView* m_side[2];
    const SideView* m_ref = nullptr;
    std::vector<ChangedUnit> m_units;
    int m_lastPiece = -2;
};

const ConfigFileSource* SourceOf(const CompareSide& side, const std::string& name) {
    const auto it = side.sources.find(name);
    return it != side.sources.end() ? &it->second : nullptr;
}

// Compares one file of both trees; false when it is the same.
bool CompareFile(const CompareSide& a, const CompareSide& b, const std::string& name, bool config, CPairReader* reader,
                 ChangedFile* out) {
    out->name = name;
    if (!reader->Open(a.root + "/" + name, b.root + "/" + name)) {
        // A file listed a moment ago that cannot be read now: told as a difference at 0.
        out->bytesDiffer = true;
        return true;
    }
    out->bytes[0] = reader->Size(0);
    out->bytes[1] = reader->Size(1);
    const SideView views[2] = {SideView(config ? SourceOf(a, name) : nullptr),
                               SideView(config ? SourceOf(b, name) : nullptr)};
    CUnitCollector units(views[0], views[1]);
    bool found = false;
    uint64_t next = 0;  // the collector has looked up to here
    for (uint64_t offset = 0;;) {
        // Past what a whole unit already told.
        offset = std::max(offset, next);
        const size_t n = reader->Read(offset);
        if (n == 0) break;
        size_t i = 0;
        while (i < n) {
            i = FirstDifference(reader->Data(0), reader->Data(1), i, n);
            if (i == n) break;
            if (!found) out->firstDifference = offset + i;
            found = true;
            if (!config) break;
            const size_t same = FirstSame(reader->Data(0), reader->Data(1), i, n);
            next = units.Differ(offset + i, offset + same);
            i = next >= offset + n ? n : static_cast<size_t>(next - offset);
        }
        if (found && !config) break;
        offset += n;
    }
    const uint64_t common = std::min(out->bytes[0], out->bytes[1]);
    if (out->bytes[0] != out->bytes[1]) {
        if (!found) out->firstDifference = common;
        found = true;
        // The tail only one side has, unit by unit.
        for (uint64_t at = std::max(common, next); config && at < std::max(out->bytes[0], out->bytes[1]);)
            at = units.Differ(at, std::max(out->bytes[0], out->bytes[1]));
    }
    out->bytesDiffer = found;
    if (config && found) {
        out->units = units.Take();
        out->table = views[0].source != nullptr ? views[0].source : views[1].source;
    }
    return found;
}

bool (*g_stop)() = nullptr;

TreeComparison CompareDirectory(const CompareSide& a, const CompareSide& b, const char* directory, bool config,
                                size_t maxUnits) {
    TreeComparison t;
    const std::vector<std::string> names[2] = {ListFiles(a.root, directory, false, true),
                                               ListFiles(b.root, directory, false, true)};
    t.count[0] = names[0].size();
    t.count[1] = names[1].size();
    CPairReader reader;
    size_t i = 0, j = 0;
    while (i < names[0].size() || j < names[1].size()) {
        if (g_stop != nullptr && g_stop()) break;
        ++t.total;
        if (j == names[1].size() || (i < names[0].size() && names[0][i] < names[1][j])) {
            t.onlyIn[0].push_back(names[0][i++]);
            continue;
        }
        if (i == names[0].size() || names[1][j] < names[0][i]) {
            t.onlyIn[1].push_back(names[1][j++]);
            continue;
        }
        const std::string& name = names[0][i];
        ChangedFile f;
        bool differs = CompareFile(a, b, name, config, &reader, &f);
        if (!config && a.damageKnown && b.damageKnown) {
            const CompareSide* sides[2] = {&a, &b};
            for (int s = 0; s < 2; ++s) {
                const auto it = sides[s]->damage.find(name);
                if (it != sides[s]->damage.end()) f.damage[s] = it->second;
            }
            f.damageDiffers = f.damage[0] != f.damage[1];
            differs = differs || f.damageDiffers;
        }
        if (f.units.size() > maxUnits) {
            f.unitsLeftOut = f.units.size() - maxUnits;
            f.units.resize(maxUnits);
        }
        if (differs) t.changed.push_back(std::move(f));
        ++i;
        ++j;
    }
    return t;
}

// ---- the report ----

const char* UnitName(ChangedUnit::Kind kind, bool many) {
    switch (kind) {
        case ChangedUnit::Kind::Block: return many ? "blocks" : "block";
        case ChangedUnit::Kind::Record: return many ? "records" : "record";
        case ChangedUnit::Kind::Entry: return many ? "entries" : "entry";
        case ChangedUnit::Kind::Bytes: break;
    }
    return "bytes";
}

// Where a side's bytes of a unit (a run of count units) came from, in words.
std::string SourceText(const UnitSource& u, int64_t count) {
    if (!u.known) return "no manifest";
    if (!u.found) return "not written by any piece (zero)";
    const SourcePiece& p = u.piece;
    switch (p.kind) {
        case SourcePiece::Kind::Fill: return p.value == 0 ? "zero" : "filled with " + HexText(p.value);
        case SourcePiece::Kind::Number: return "the number " + std::to_string(p.value);
        case SourcePiece::Kind::Ratio:
            return "a ratio of " + u.file + " " + HexText(p.from) + " and " + HexText(p.value);
        case SourcePiece::Kind::Records: return "unset records";
        case SourcePiece::Kind::Copy: break;
    }
    std::string text = u.file + " " + HexText(p.from);
    if (p.copy != 0) text += std::string(", ") + (p.copy == 2 ? "second" : "first") + " copy";
    const SourceChoice& c = p.choice;
    if (c.NamesBit()) {
        const std::string bits = count > 1 ? "bits " + std::to_string(c.bit) + "-" + std::to_string(c.bit + count - 1)
                                           : "bit " + std::to_string(c.bit);
        text += " (rcft_allorgt word " + std::to_string(c.word) + " = " + Word32Text(c.value) + ", " + bits;
        text += c.reason == CopyReason::BitSet     ? " set)"
                : c.reason == CopyReason::BitClear ? " clear)"
                                                   : "; the table has no second copy)";
    }
    if (p.entry >= 0) text += ", entry " + std::to_string(p.entry);
    return text;
}

std::string UnitText(const ChangedUnit& u) {
    if (u.kind == ChangedUnit::Kind::Bytes) {
        std::string text = "bytes ";
        for (size_t i = 0; i < u.ranges.size(); ++i)
            text += (i != 0 ? ", " : "") + HexSpan(u.ranges[i].first, u.ranges[i].second);
        if (u.rangeCount > u.ranges.size())
            text += " and " + std::to_string(u.rangeCount - u.ranges.size()) + " more ranges up to " +
                    HexText(u.at + u.length - 1);
        return text;
    }
    const bool many = u.last > u.first;
    return std::string(UnitName(u.kind, many)) + " " + std::to_string(u.first) +
           (many ? "-" + std::to_string(u.last) : std::string()) + " (" + HexSpan(u.at, u.length) + ")";
}

std::string TableText(const ConfigFileSource& s) {
    if (s.kind == "table")
        return "table " + s.table + ", eyecatcher \"" + s.eyecatcher + "\" (row " + std::to_string(s.row) + ")";
    if (s.kind == "image")
        return "table " + s.table + " of the configuration dump image " + s.eyecatcher + " (row " +
               std::to_string(s.row) + ")";
    if (s.kind == "assembled") return "assembled (" + s.table + ")";
    return s.kind;
}

std::string SideLine(const CompareSide& s) {
    std::string text = s.label + ": " + s.input + ": ";
    if (s.isDump) {
        text += "system dump";
        if (s.model >= 0) text += " of controller model " + std::to_string(s.model);
        if (s.kept) text += ", converted into " + s.root;
    } else {
        text += "output directory";
    }
    if (s.manifest.empty()) text += "; no manifest, so bytes only";
    return text + "\n";
}

// The head of a section and the files only one side has.
void Section(std::string* text, const char* title, const TreeComparison& t) {
    *text += std::string(title) + ":\n";
    for (int s = 0; s < 2; ++s)
        for (const std::string& n : t.onlyIn[s]) *text += std::string("  only in ") + "AB"[s] + ": " + n + "\n";
}

// "1 of 15 dump files differs", "0 of 1 dump file differ": the noun goes with
// the total, the verb with the count.
std::string OfTotal(const TreeComparison& t, const char* one, const char* many) {
    return std::to_string(t.Differ()) + " of " + Counted(t.total, one, many) +
           (t.Differ() == 1 ? " differs" : " differ");
}

}  // namespace

Comparison CompareTrees(const CompareSide& a, const CompareSide& b, size_t maxUnits, bool (*stop)()) {
    g_stop = stop;
    Comparison c;
    c.dump = CompareDirectory(a, b, kDumpDirectory, false, maxUnits);
    c.config = CompareDirectory(a, b, kConfigDirectory, true, maxUnits);
    g_stop = nullptr;
    return c;
}

std::string CompareText(const CompareSide& a, const CompareSide& b, const Comparison& c) {
    std::string text;
    const CompareSide* sides[2] = {&a, &b};
    if (c.Differ() || a.Damaged() || b.Damaged()) {
        for (const CompareSide* s : sides) {
            text += SideLine(*s);
            if (!s->Damaged()) continue;
            for (const auto& d : s->damage)
                for (const std::string& t : d.second) text += "   damaged: " + d.first + ": " + t + "\n";
            for (const std::string& t : s->otherDamage) text += "   damaged: " + t + "\n";
        }
    }
    if (c.dump.Differ() != 0) {
        Section(&text, "Dump files", c.dump);
        for (const ChangedFile& f : c.dump.changed) {
            text += "  differ: " + f.name;
            std::string how;
            if (f.bytesDiffer)
                how = f.bytes[0] != f.bytes[1] ? "A " + Counted(f.bytes[0], "byte", "bytes") + ", B " +
                                                     Counted(f.bytes[1], "byte", "bytes") + ", first difference at " +
                                                     HexText(f.firstDifference)
                                               : "bytes differ from " + HexText(f.firstDifference);
            if (f.damageDiffers) how += std::string(how.empty() ? "" : "; ") + "damage differs";
            text += " (" + how + ")\n";
            for (int s = 0; s < 2 && f.damageDiffers; ++s)
                for (const std::string& d : f.damage[s]) text += std::string("    ") + "AB"[s] + ": " + d + "\n";
        }
    }
    if (c.config.Differ() != 0) {
        Section(&text, "Configuration files", c.config);
        for (const ChangedFile& f : c.config.changed) {
            text += "  changed: " + f.name;
            if (f.table != nullptr && f.table->kind != "marker") text += ": " + TableText(*f.table);
            if (f.bytes[0] != f.bytes[1])
                text += " (A " + Counted(f.bytes[0], "byte", "bytes") + ", B " + std::to_string(f.bytes[1]) + ")";
            text += "\n";
            size_t shown = 0;
            for (const ChangedUnit& u : f.units) {
                if (shown++ == kShownUnits) break;
                const int64_t count = u.kind == ChangedUnit::Kind::Bytes ? 1 : u.last - u.first + 1;
                const std::string from[2] = {SourceText(u.source[0], count), SourceText(u.source[1], count)};
                if (from[0] == from[1]) {
                    text += "    " + UnitText(u) + ": A and B " + from[0] + "\n";
                } else {
                    text += "    " + UnitText(u) + ":\n";
                    text += "      A: " + from[0] + "\n      B: " + from[1] + "\n";
                }
            }
            const uint64_t more = f.units.size() - std::min(f.units.size(), kShownUnits) + f.unitsLeftOut;
            if (more != 0) text += "    ... and " + Counted(more, "more changed unit", "more changed units") + "\n";
        }
    }
    text += OfTotal(c.config, "configuration file", "configuration files") + "; " +
            OfTotal(c.dump, "dump file", "dump files");
    if (!c.error.empty()) text += " (the comparison stopped early: " + c.error + ")";
    return text + ".\n";
}

namespace {

void SideJson(CJsonWriter* json, const CompareSide& s) {
    json->BeginObject();
    json->Member("side", s.label);
    json->Member("input", s.input);
    json->Member("kind", s.isDump ? "dump" : "directory");
    json->MemberOrNull("model", s.model >= 0, static_cast<uint64_t>(s.model));
    json->StringOrNull("directory", s.kept ? s.root : std::string());
    json->Member("provenance", !s.manifest.empty());
    json->StringOrNull("manifest", s.kept ? s.manifest : std::string());
    json->MemberOrNull("exit_status", s.exitStatus >= 0, static_cast<uint64_t>(s.exitStatus));
    json->Member("damaged", s.Damaged());
    std::vector<std::string> damage;
    for (const auto& d : s.damage)
        for (const std::string& t : d.second) damage.push_back(d.first + ": " + t);
    damage.insert(damage.end(), s.otherDamage.begin(), s.otherDamage.end());
    json->Member("damage", damage);
    json->EndObject();
}

void UnitSourceJson(CJsonWriter* json, const char* side, const UnitSource& u) {
    json->BeginObject();
    json->Member("side", side);
    json->Member("known", u.known);
    const SourcePiece& p = u.piece;
    const bool copy = u.found && p.kind == SourcePiece::Kind::Copy;
    json->StringOrNull("kind", u.found ? PieceKindText(p.kind) : "");
    json->StringOrNull("file", u.found ? u.file : "");
    json->MemberOrNull("from", copy || (u.found && p.kind == SourcePiece::Kind::Ratio), p.from);
    json->StringOrNull("copy", copy && p.copy != 0 ? (p.copy == 2 ? "second" : "first") : "");
    json->StringOrNull("why", copy ? CopyReasonText(p.choice.reason) : "");
    const bool bit = copy && p.choice.NamesBit();
    json->MemberOrNull("word", bit, p.choice.word);
    json->MemberOrNull("bit", bit, p.choice.bit);
    json->MemberOrNull("word_value", bit, p.choice.value);
    json->MemberOrNull("entry", u.found && p.entry >= 0, static_cast<uint64_t>(p.entry));
    json->EndObject();
}

void TreeJson(CJsonWriter* json, const char* name, const TreeComparison& t, bool config) {
    json->Key(name);
    json->BeginObject();
    json->Member("a", t.count[0]);
    json->Member("b", t.count[1]);
    json->Member("total", t.total);
    json->Member("differ", t.Differ());
    json->Member("only_a", t.onlyIn[0]);
    json->Member("only_b", t.onlyIn[1]);
    json->Key("changed");
    json->BeginArray();
    for (const ChangedFile& f : t.changed) {
        json->BeginObject();
        json->Member("name", f.name);
        json->Member("bytes_a", f.bytes[0]);
        json->Member("bytes_b", f.bytes[1]);
        json->Member("bytes_differ", f.bytesDiffer);
        json->MemberOrNull("first_difference", f.bytesDiffer, f.firstDifference);
        if (!config) {
            json->Member("damage_a", f.damage[0]);
            json->Member("damage_b", f.damage[1]);
            json->EndObject();
            continue;
        }
        const ConfigFileSource* s = f.table;
        json->StringOrNull("kind", s != nullptr ? s->kind : "");
        json->StringOrNull("table", s != nullptr ? s->table : "");
        json->StringOrNull("eyecatcher", s != nullptr ? s->eyecatcher : "");
        json->MemberOrNull("row", s != nullptr && s->row >= 0, static_cast<uint64_t>(s != nullptr ? s->row : 0));
        json->Key("units");
        json->BeginArray();
        for (const ChangedUnit& u : f.units) {
            json->BeginObject();
            json->Member("unit", UnitName(u.kind, false));
            const bool numbered = u.kind != ChangedUnit::Kind::Bytes;
            json->MemberOrNull("first", numbered, static_cast<uint64_t>(u.first));
            json->MemberOrNull("last", numbered, static_cast<uint64_t>(u.last));
            json->Member("at", u.at);
            json->Member("length", u.length);
            json->Key("ranges");
            json->BeginArray();
            for (const auto& r : u.ranges) {
                json->BeginObject();
                json->Member("at", r.first);
                json->Member("length", r.second);
                json->EndObject();
            }
            json->EndArray();
            json->Member("range_count", u.rangeCount);
            json->Key("sources");
            json->BeginArray();
            UnitSourceJson(json, "A", u.source[0]);
            UnitSourceJson(json, "B", u.source[1]);
            json->EndArray();
            json->EndObject();
        }
        json->EndArray();
        json->Member("units_left_out", f.unitsLeftOut);
        json->EndObject();
    }
    json->EndArray();
    json->EndObject();
}

}  // namespace

std::string CompareJson(const CompareSide& a, const CompareSide& b, const Comparison& c, const std::string& error,
                        const std::string& interrupted, int exitStatus, double seconds) {
    CJsonWriter json;
    json.BeginObject();
    json.Member("schema", kCompareSchema);
    json.Member("mode", "compare");
    json.Key("sides");
    json.BeginArray();
    SideJson(&json, a);
    SideJson(&json, b);
    json.EndArray();
    TreeJson(&json, "dump_files", c.dump, false);
    TreeJson(&json, "config_files", c.config, true);
    json.StringOrNull("error", error);
    json.StringOrNull("interrupted", interrupted);
    json.Member("exit_status", exitStatus);
    json.Key("seconds");
    json.Number(seconds);
    json.EndObject();
    return json.Text();
}

bool ReadSideManifest(const std::string& path, CompareSide* side) {
    std::ifstream in(path);
    if (!in) return false;
    side->manifest = path;
    for (std::string line; std::getline(in, line);) {
        ConfigFileSource source;
        std::string error;
        if (!ReadManifestLine(line, &source, &error)) continue;
        // A line of another run (the file since rewritten, or gone) tells nothing about this file.
        struct stat st;
        const std::string file = side->root + "/" + source.name;
        if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != source.bytes)
            continue;
        const std::string name = source.name;
        side->sources[name] = std::move(source);  // the last line of a name counts
    }
    return true;
}

// ---- running it ----

namespace {

// The conversion running: a stop signal sent to this process alone is passed
// on to it (one from the terminal reached it already); it stops at its next
// boundary, the comparison at its next file.
StopChild g_child;

bool StopAsked() { return StopSignal() != 0; }

// The dump type options of the conversions, as given.
std::vector<std::string> DumpTypeOptions(const CConversionOptions* options) {
    std::vector<std::string> names;
    const uint64_t flags = options->GetFlags() & CConversionOptions::FLAG_DUMP_TYPES;
    if (flags == CConversionOptions::FLAG_DUMP_TYPES) return names;
    for (const DumpTypeRow& type : kDumpTypes)
        if ((flags & type.flag) != 0) names.push_back(type.option);
    return names;
}

// Converts a dump side with kelvotool itself (its refusals, damage report
// and interrupt handling are a conversion's), reading its JSON document;
// its status.
int ConvertSide(CompareSide* side, const std::vector<std::string>& types, std::string* document) {
    std::vector<std::string> args = {kProgram, "-i",         side->input,
                                     "-d",     side->root,   "-nodisp",
                                     "--json", "--manifest", side->root + "/" + kManifestName};
    args.insert(args.end(), types.begin(), types.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return -1;
    // Its messages are kept back: a damaged conversion's are told by the
    // comparison's report, the others (refusal, failure, interrupt) are passed on.
    FILE* messages = std::tmpfile();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        if (messages != nullptr) dup2(fileno(messages), STDERR_FILENO);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        if (messages != nullptr) std::fclose(messages);
        return -1;
    }
    // A stop asked for before the child could install its handlers is passed on now.
    StartedStopChild(&g_child, pid);
    ReadToEnd(out[0], document);
    const int result = WaitForChild(pid);
    g_child.pid.store(0);
    if (messages != nullptr) {
        if (result != 0 && result != kExitDamaged) {
            std::rewind(messages);
            for (int c; (c = std::fgetc(messages)) != EOF;) std::fputc(c, stderr);
        }
        std::fclose(messages);
    }
    return result;
}

// What the side's document says: the model and the damage.
void ReadDocument(const std::string& document, CompareSide* side) {
    JsonValue doc;
    std::string error;
    if (!ParseJson(document, &doc, &error) || doc.type != JsonValue::Type::Object) {
        side->otherDamage.push_back("its conversion's report could not be read (" + error + ")");
        return;
    }
    side->damageKnown = true;
    const JsonValue* model = doc.Find("model");
    if (model != nullptr && model->type == JsonValue::Type::Integer) side->model = static_cast<int>(model->number);
    if (const JsonValue* files = doc.Find("files")) {
        for (const JsonValue& f : files->items) {
            const JsonValue* name = f.Find("name");
            const JsonValue* damage = f.Find("damage");
            if (name == nullptr || damage == nullptr) continue;
            for (const JsonValue& d : damage->items) side->damage[name->text].push_back(d.text);
        }
    }
    const JsonValue* container = doc.Find("container");
    const JsonValue* cut = container != nullptr ? container->Find("cut") : nullptr;
    if (cut != nullptr && cut->boolean) side->otherDamage.push_back("the system dump is cut off inside a record");
    if (const JsonValue* damage = container != nullptr ? container->Find("damage") : nullptr)
        for (const JsonValue& d : damage->items) side->otherDamage.push_back(d.text);
    if (const JsonValue* failures = doc.Find("failures")) {
        for (const JsonValue& f : failures->items) {
            const JsonValue* name = f.Find("name");
            const JsonValue* reason = f.Find("reason");
            if (name != nullptr && reason != nullptr)
                side->otherDamage.push_back(name->text + ": could not be written: " + reason->text);
        }
    }
    if (side->Damaged() && side->damage.empty() && side->otherDamage.empty())
        side->otherDamage.push_back("its conversion delivered less than the dump holds (exit status 3)");
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class CCompareRun {
public:
    CCompareRun(const ToolOptions& tool, const CConversionOptions* options, CompareSideCheck check)
        : m_tool(tool), m_options(options), m_check(check), m_json(tool.json) {
        m_side[0].label = "A";
        m_side[1].label = "B";
    }
    ~CCompareRun() {
        if (!m_temporary.empty()) RemoveTemporaryTree(m_temporary.c_str());
    }

    int Exec() {
        const auto start = std::chrono::steady_clock::now();
        if (const int refused = Prepare()) return refused;
        StopRules rules;
        rules.secondEnds = false;
        rules.childrenShareTerminal = true;
        InstallStopHandler(rules);
        SetStopChildren(&g_child, 1);
        const std::vector<std::string> types = DumpTypeOptions(m_options);
        for (CompareSide& side : m_side) {
            if (!side.isDump) {
                ReadSideManifest(side.root + "/" + kManifestName, &side);
                continue;
            }
            std::string document;
            side.exitStatus = ConvertSide(&side, types, &document);
            if (StopSignal() != 0 || side.exitStatus > kExitSignalBase)
                return Interrupted(start, "converting " + side.label);
            if (side.exitStatus != 0 && side.exitStatus != kExitDamaged) {
                // The conversion said why above; a refusal prints no document, as for a conversion.
                m_error = "--compare: " + side.label + " (" + side.input + ") could not be converted";
                std::fprintf(stderr, "%s: %s\n", kProgram, m_error.c_str());
                if (side.exitStatus == kExitTrouble) return kExitTrouble;
                return Finish(start, kExitTrouble);
            }
            ReadDocument(document, &side);
            ReadSideManifest(side.root + "/" + kManifestName, &side);
        }
        m_comparison = CompareTrees(m_side[0], m_side[1], kKeptUnits, StopAsked);
        if (StopSignal() != 0) return Interrupted(start, "comparing");
        const bool damaged = m_side[0].Damaged() || m_side[1].Damaged();
        const int status = damaged ? kExitDamaged : m_comparison.Differ() ? kExitDifferent : kExitSame;
        if (!m_json) std::fputs(CompareText(m_side[0], m_side[1], m_comparison).c_str(), stdout);
        if (damaged)
            std::fprintf(stderr, "%s: %s damaged: the comparison is of what could be delivered (%s)\n", kProgram,
                         m_side[0].Damaged() && m_side[1].Damaged() ? "A and B are"
                         : m_side[0].Damaged()                      ? "A is"
                                                                    : "B is",
                         m_json ? "see the report" : "see above");
        return Finish(start, status);
    }

private:
    // Sides and where they are converted; a refusal's status, or 0.
    int Prepare() {
        const bool keep = (m_options->GetFlags() & CConversionOptions::FLAG_OUTDIR) != 0;
        const std::string base = keep ? m_options->GetOutputDirectory() : std::string();
        for (int s = 0; s < 2; ++s) {
            CompareSide& side = m_side[s];
            side.input = m_tool.compareSides[s];
            const std::string sub = s == 0 ? "a" : "b";
            if (side.input != "-" && IsDirectory(side.input)) {
                if (!IsDirectory(side.input + "/" KELVO_TREE_ROOT))
                    return RefuseSide(side.input, "a directory without a " KELVO_TREE_ROOT
                                                  " tree (neither a system dump nor an "
                                                  "output directory)");
                side.root = side.input;
                continue;
            }
            // "-" (standard input) keeps its name: its conversion reads it as -i - does.
            side.isDump = true;
            if (keep) {
                side.root = base + "/" + sub;
                if (IsDirectory(side.root + "/" KELVO_TREE_ROOT))
                    return RefuseSide(side.root, "already holds a " KELVO_TREE_ROOT
                                                 " tree (-d names where both conversions are kept)");
            }
        }
        if (m_side[0].input == "-" && m_side[1].input == "-")
            return RefuseSide("-", "standard input can be read once, for one side only");
        // Both sides are checked before either is converted, so that a side
        // that cannot be read does not wait for the other's whole conversion.
        const bool withConfig = m_options->IsConvertDumpSM(0xFFFFFFFFu);
        for (const CompareSide& side : m_side) {
            if (!side.isDump || m_check == nullptr) continue;
            // "-" is standard input, as a conversion reads it.
            const std::string problem = m_check(side.input == "-" ? kStandardInput : side.input, side.root, withConfig);
            if (!problem.empty()) return RefuseSide(side.label + " (" + side.input + ")", problem);
        }
        if (keep || (!m_side[0].isDump && !m_side[1].isDump)) return 0;
        std::string pattern;
        m_temporary = MakeTemporaryDirectory("kelvotool-compare", &pattern);
        if (m_temporary.empty()) {
            std::fprintf(stderr, "%s: --compare: cannot make a temporary directory for %s: %s\n", kProgram,
                         pattern.c_str(), std::strerror(errno));
            return kExitTrouble;
        }
        for (int s = 0; s < 2; ++s) {
            if (!m_side[s].isDump) continue;
            m_side[s].root = m_temporary + (s == 0 ? "/a" : "/b");
            m_side[s].kept = false;
        }
        return 0;
    }
    int RefuseSide(const std::string& path, const std::string& reason) {
        std::fprintf(stderr, "%s: --compare %s: %s\n", kProgram, path.c_str(), reason.c_str());
        return kExitTrouble;
    }
    int Interrupted(std::chrono::steady_clock::time_point start, const std::string& doing) {
        const int signal = StopSignal() != 0 ? StopSignal() : SIGINT;
        m_interrupted = SignalName(signal);
        std::fprintf(stderr, "%s: interrupted by %s; the comparison stopped while %s\n", kProgram,
                     m_interrupted.c_str(), doing.c_str());
        return Finish(start, kExitSignalBase + signal);
    }
    int Finish(std::chrono::steady_clock::time_point start, int status) {
        if (m_json) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf(
                "%s\n",
                CompareJson(m_side[0], m_side[1], m_comparison, m_error, m_interrupted, status, seconds).c_str());
        }
        std::fflush(stdout);
        return status;
    }

    const ToolOptions& m_tool;
    const CConversionOptions* m_options;
    CompareSideCheck m_check;
    bool m_json;
    CompareSide m_side[2];
    Comparison m_comparison;
    std::string m_temporary;
    std::string m_error;
    std::string m_interrupted;
};

}  // namespace

int RunCompare(const ToolOptions& tool, const CConversionOptions& options, CompareSideCheck check) {
    return CCompareRun(tool, &options, check).Exec();
}
