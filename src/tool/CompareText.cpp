/*
 * Renders a finished comparison as report text, reading its arguments and keeping no state.
 * Nothing is compared here: the changed files, their units and the origin of each unit's bytes
 * arrive ready. The text runs from the two sides and their damage, through the dump files and the
 * configuration files, to a closing line of totals. The earlier parts appear only when there is
 * something to tell, so two equal, undamaged sides yield just the closing line. Both sides must
 * outlive the comparison, because a changed file's table points into a side's sources.
 */
#include <algorithm>

#include "tool/Compare.h"
#include "tool/CompareUnits.h"
#include "tool/ConfigManifest.h"
#include "tool/ToolText.h"

namespace {

// Units shown per file.
constexpr size_t kShownUnits = 8;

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
    // SideView::At has already moved from forward to the unit's own first byte, so this is not the
    // start of the whole piece.
    std::string text = u.file + " " + HexText(p.from);
    // Zero means no copy is to be named; 2 is the second, and other values read as the first.
    if (p.copy != 0) text += std::string(", ") + (p.copy == 2 ? "second" : "first") + " copy";
    const SourceChoice& c = p.choice;
    if (c.NamesBit()) {
        // Continues joins units only while their bits rise by one, so the first bit and the count
        // give the whole range: bit 5 with a count of 3 reads "bits 5-7".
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
        // The collector keeps only the first few ranges but counts them all, and its length
        // reaches the end of the last one. With 6 counted and 4 kept this says "and 2 more
        // ranges", up to the last differing byte, hence the minus one.
        if (u.rangeCount > u.ranges.size())
            text += " and " + std::to_string(u.rangeCount - u.ranges.size()) + " more ranges up to " +
                    HexText(u.at + u.length - 1);
        return text;
    }
    // Runs leaves last above first when it joined units. Blocks 4 to 6 read "blocks 4-6", and the
    // span in brackets covers all three.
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
    // Indexing the literal "AB" with the side's number gives its letter.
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

std::string CompareText(const CompareSide& a, const CompareSide& b, const Comparison& c) {
    std::string text;
    const CompareSide* sides[2] = {&a, &b};
    // Damage alone is enough to name the sides: two trees can be equal and still both lack
    // something.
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
            // A dump file gets into changed through its bytes, its damage or both, so at least one
            // reason fills the brackets; two are joined by a semicolon.
            std::string how;
            if (f.bytesDiffer)
                how = f.bytes[0] != f.bytes[1] ? "A " + Counted(f.bytes[0], "byte", "bytes") + ", B " +
                                                     Counted(f.bytes[1], "byte", "bytes") + ", first difference at " +
                                                     HexText(f.firstDifference)
                                               : "bytes differ from " + HexText(f.firstDifference);
            if (f.damageDiffers) how += std::string(how.empty() ? "" : "; ") + "damage differs";
            text += " (" + how + ")\n";
            // Damage that is the same on both sides is not repeated here, as the side lines above
            // already list it. A side without damage adds no line.
            for (int s = 0; s < 2 && f.damageDiffers; ++s)
                for (const std::string& d : f.damage[s]) text += std::string("    ") + "AB"[s] + ": " + d + "\n";
        }
    }
    if (c.config.Differ() != 0) {
        Section(&text, "Configuration files", c.config);
        for (const ChangedFile& f : c.config.changed) {
            text += "  changed: " + f.name;
            // The table is null when neither side has a source for this file.
            if (f.table != nullptr && f.table->kind != "marker") text += ": " + TableText(*f.table);
            if (f.bytes[0] != f.bytes[1])
                text += " (A " + Counted(f.bytes[0], "byte", "bytes") + ", B " + std::to_string(f.bytes[1]) + ")";
            text += "\n";
            size_t shown = 0;
            for (const ChangedUnit& u : f.units) {
                // The increment comes after the test, so eight units are printed and the ninth
                // ends the loop.
                if (shown++ == kShownUnits) break;
                // The number of units in the run, which SourceText needs for its range of bits:
                // first 4 and last 6 give 3. Byte units carry no numbers and count as one.
                const int64_t count = u.kind == ChangedUnit::Kind::Bytes ? 1 : u.last - u.first + 1;
                const std::string from[2] = {SourceText(u.source[0], count), SourceText(u.source[1], count)};
                // Equal texts mean both sides took the unit from the same place, so one line
                // serves both.
                if (from[0] == from[1]) {
                    text += "    " + UnitText(u) + ": A and B " + from[0] + "\n";
                } else {
                    text += "    " + UnitText(u) + ":\n";
                    text += "      A: " + from[0] + "\n      B: " + from[1] + "\n";
                }
            }
            // Adds the units not printed here to those CompareDirectory cut off at its maximum: 20
            // units with 5 left out give 20 - 8 + 5 = 17. The inner minimum keeps the unsigned
            // subtraction from wrapping when fewer than eight are there. A joined run counts as
            // one unit.
            const uint64_t more = f.units.size() - std::min(f.units.size(), kShownUnits) + f.unitsLeftOut;
            if (more != 0) text += "    ... and " + Counted(more, "more changed unit", "more changed units") + "\n";
        }
    }
    text += OfTotal(c.config, "configuration file", "configuration files") + "; " +
            OfTotal(c.dump, "dump file", "dump files");
    // When its stop callback returns true, CompareDirectory leaves its loop, so the totals before
    // this cover just the files reached until then.
    if (!c.error.empty()) text += " (the comparison stopped early: " + c.error + ")";
    return text + ".\n";
}
