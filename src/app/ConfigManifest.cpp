/*
 * Turns the recorded origin of one configuration file's bytes into two forms: a JSON manifest
 * object and an explanation in plain text. Both start from TallySource and walk the same ordered
 * pieces, which refer to dump files by index. The JSON form lists each piece as it stands, while
 * the text form drops uninformative zero fills, joins like blocks into runs and limits how many
 * runs are printed. A small file writer takes finished lines: Open comes before Write, the first
 * failed write stops further output, and Close tells whether a line was lost.
 */
#include "ConfigManifest.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "../common/common.h"
#include "JsonWriter.h"

namespace {

// These words become the "why" value in the manifest, so changing one changes the output format.
// FixedFirstCopy leaves the switch and shares the final return, which also gives a value outside
// the enum a defined result.
const char* WhyText(CopyReason reason) {
    switch (reason) {
        case CopyReason::BitSet: return "bit set";
        case CopyReason::BitClear: return "bit clear";
        case CopyReason::NoSecondCopy: return "no second copy";
        case CopyReason::FixedFirstCopy: break;
    }
    return "fixed first copy";
}

const char* KindText(SourcePiece::Kind kind) {
    switch (kind) {
        case SourcePiece::Kind::Copy: return "copy";
        case SourcePiece::Kind::Fill: return "fill";
        case SourcePiece::Kind::Number: return "number";
        case SourcePiece::Kind::Ratio: return "ratio";
        case SourcePiece::Kind::Records: return "records";
    }
    // Reached only by a value outside the enum; the function still has to return a valid string.
    return "copy";
}

// Bits are counted from the most significant end: bit 0 gives 0x80000000 and bit 5 gives
// 0x04000000. A bit of 32 or more gives 0, because shifting a 32-bit value that far is undefined
// in C++.
uint32_t MaskOf(uint32_t bit) { return bit < 32 ? 0x80000000u >> bit : 0; }

// A negative or too large index yields an empty name. That name is static because the function
// returns a reference, which must outlive the call.
const std::string& FileName(const ConfigFileSource& s, int file) {
    static const std::string kNone;
    return file >= 0 && static_cast<size_t>(file) < s.dumpFiles.size() ? s.dumpFiles[static_cast<size_t>(file)] : kNone;
}

// Writes the key even when the index names no file, with null as its value, so a reader can tell
// an unknown file from a missing member.
void FileMember(CJsonWriter* json, const char* key, const ConfigFileSource& s, int file) {
    json->Key(key);
    if (FileName(s, file).empty())
        json->Null();
    else
        json->String(FileName(s, file));
}

// A piece tells its copy and why when it is a copy a table or a bit chose.
bool HasWhy(const SourcePiece& p) { return p.kind == SourcePiece::Kind::Copy && (p.copy != 0 || p.choice.NamesBit()); }

// The meaning of p.value depends on the kind: a fill value or number, the first record number, or
// for a ratio the offset of the denominator. Optional members are left out when they do not apply,
// so a reader must test for them.
void PieceJson(CJsonWriter* json, const ConfigFileSource& s, const SourcePiece& p) {
    json->BeginObject();
    json->Member("kind", KindText(p.kind));
    json->Member("at", p.at);
    json->Member("length", p.length);
    switch (p.kind) {
        case SourcePiece::Kind::Copy:
            FileMember(json, "file", s, p.file);
            json->Member("from", p.from);
            json->Member("present", p.present);
            // A zero mask stands for no masking, so the member appears just when the copied bytes
            // were ANDed with something.
            if (p.mask != 0) json->Member("and", uint64_t{p.mask});
            break;
        case SourcePiece::Kind::Ratio:
            FileMember(json, "file", s, p.file);
            json->Member("numerator_at", p.from);
            json->Member("denominator_at", p.value);
            break;
        case SourcePiece::Kind::Records: json->Member("first_record", p.value); break;
        case SourcePiece::Kind::Fill:
        case SourcePiece::Kind::Number: json->Member("value", p.value); break;
    }
    if (HasWhy(p)) {
        // With copy 0 the piece itself is no plain copy from either table copy; the bit reported
        // below then chose where its entry was read, and no "copy" member is written.
        if (p.copy != 0) json->Member("copy", p.copy == 2 ? "second" : "first");
        json->Member("why", WhyText(p.choice.reason));
        if (p.choice.NamesBit()) {
            json->Member("word", uint64_t{p.choice.word});
            json->Member("bit", uint64_t{p.choice.bit});
            json->Member("mask", uint64_t{MaskOf(p.choice.bit)});
            json->Member("word_value", uint64_t{p.choice.value});
        }
    }
    if (p.block >= 0) json->Member("block", static_cast<uint64_t>(p.block));
    // The location of the entry is nested here because it has no meaning without an entry number,
    // and an entry may be known without a file for it.
    if (p.entry >= 0) {
        json->Member("entry", static_cast<uint64_t>(p.entry));
        if (p.entryFile >= 0) {
            FileMember(json, "entry_file", s, p.entryFile);
            json->Member("entry_at", p.entryAt);
        }
    }
    json->EndObject();
}

// The members the manifest line and the report's summary share.
void Head(CJsonWriter* json, const ConfigFileSource& s, const SourceTally& t) {
    // All these members are written for each kind of file, with null where text is empty, the row
    // is negative or a copy was not found. The set of keys therefore stays the same from line to
    // line.
    json->Member("kind", s.kind);
    json->Key("table");
    if (s.table.empty())
        json->Null();
    else
        json->String(s.table);
    json->Key("eyecatcher");
    if (s.eyecatcher.empty())
        json->Null();
    else
        json->String(s.eyecatcher);
    json->Key("row");
    if (s.row >= 0)
        json->Integer(static_cast<uint64_t>(s.row));
    else
        json->Null();
    json->Key("dump_files");
    json->BeginArray();
    for (const std::string& f : s.dumpFiles) json->String(f);
    json->EndArray();
    json->MemberOrNull("first_copy", s.hasFirst, s.first);
    // Kept apart from second_copy so that a null there can be read correctly: either no search was
    // made, or a search found nothing.
    json->Member("second_copy_searched", s.searched);
    json->MemberOrNull("second_copy", s.hasSecond, s.second);
    json->Member("dump_bytes", t.dumpBytes);
    json->Member("second_copy_bytes", t.secondCopyBytes);
    json->Member("other_bytes", t.otherBytes);
    json->Member("zero_bytes", t.zeroBytes);
    json->Member("cut_bytes", t.cutBytes);
}

std::string Hex(uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof(text), "0x%" PRIX64, value);
    return text;
}

std::string Word32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08" PRIX32, value);
    return text;
}

// The end shown is inclusive: 16 bytes at 0x10 read "0x10-0x1F (16 bytes)". Length 0 has its own
// form, since at + length - 1 would lie before the start, or wrap around when at is 0.
std::string Range(uint64_t at, uint64_t length) {
    return length == 0 ? Hex(at) + " (0 bytes)"
                       : Hex(at) + "-" + Hex(at + length - 1) + " (" + std::to_string(length) + " bytes)";
}

// Whether b goes on the run that a began: the same kind of step, copy and
// reason, the next block, and the bit after (or the same for a fixed copy).
bool Continues(const SourcePiece& a, const SourcePiece& last, const SourcePiece& b, size_t runLength) {
    // Here a is the first piece of the run, last its newest member and runLength the number of
    // pieces joined so far. The caller checks separately that the output ranges touch.
    if (b.kind != SourcePiece::Kind::Copy || a.kind != SourcePiece::Kind::Copy) return false;
    if (b.copy != a.copy || b.choice.reason != a.choice.reason || b.file != a.file) return false;
    // Pieces without a block number, and pieces that were looked up through an entry, are not
    // joined, since each has details of its own to show.
    if (a.block < 0 || b.block != last.block + 1 || a.entry >= 0 || b.entry >= 0) return false;
    // A block cut off by the end of the dump file does not join a run of whole blocks, because the
    // line describes the run through its first piece.
    if (b.length != a.length || (b.present != b.length) != (a.present != a.length)) return false;
    if (!a.choice.NamesBit()) return true;
    // A run that began at bit 4 and has 3 blocks accepts only bit 7 next. The word must match too,
    // so a run ends where the bits pass into the next 32-bit word.
    return b.choice.word == a.choice.word && b.choice.bit == a.choice.bit + runLength &&
           b.choice.value == a.choice.value;
}

// Why a copy piece comes from where it comes from, in words.
std::string Because(const ConfigFileSource& s, const SourcePiece& p, size_t run) {
    const SourceChoice& c = p.choice;
    // The mask is printed for a single bit only; a run of 3 from bit 4 reads "bits 4-6".
    const std::string bits = run > 1 ? "bits " + std::to_string(c.bit) + "-" + std::to_string(c.bit + run - 1)
                                     : "bit " + std::to_string(c.bit) + " (mask " + Word32(MaskOf(c.bit)) + ")";
    const std::string word = "rcft_allorgt word " + std::to_string(c.word) + " = " + Word32(c.value);
    // An assembled piece: the bit chose the copy its entry was read from.
    const std::string lead = p.copy != 0
                                 ? std::string("because ")
                                 : std::string("its entry read from the ") +
                                       (c.reason == CopyReason::BitSet ? "second" : "first") + " copy, because ";
    switch (c.reason) {
        case CopyReason::BitSet: return lead + word + " has " + bits + " set";
        case CopyReason::BitClear: return lead + word + " has " + bits + " clear";
        case CopyReason::NoSecondCopy:
            return "because the table has no second copy (" + word + ", " + bits + ", is not consulted)";
        case CopyReason::FixedFirstCopy: break;
    }
    // A fixed piece with no copy number has nothing to justify; the empty string tells PieceText
    // to leave the reason out.
    if (p.copy == 0) return std::string();
    return s.kind == "image" && !s.searched ? "the region of this table"
                                            : "always (this part is never chosen by an rcft_allorgt bit)";
}

// Here p is the first piece of a run, run the number of pieces and runLength their total bytes.
// The output range covers the whole run, while the dump offset printed is that of the first piece.
std::string PieceText(const ConfigFileSource& s, const SourcePiece& p, size_t run, uint64_t runLength) {
    const std::string where = Range(p.at, runLength);
    switch (p.kind) {
        case SourcePiece::Kind::Fill:
            return where + ": " + (p.value == 0 ? std::string("zero") : "filled with " + Hex(p.value));
        case SourcePiece::Kind::Number: return where + ": the number " + std::to_string(p.value) + " (32-bit)";
        case SourcePiece::Kind::Records:
            return where + ": unset records (0xFFFFFFFF and the record number, " + std::to_string(p.value) + " on)";
        case SourcePiece::Kind::Ratio:
            return where + ": numerator at " + FileName(s, p.file) + " " + Hex(p.from) + " x 1000 / denominator at " +
                   Hex(p.value) + " (low 16 bits)";
        case SourcePiece::Kind::Copy: break;
    }
    std::string what;
    if (p.block >= 0 && p.entry < 0)
        what = run > 1 ? "blocks " + std::to_string(p.block) + "-" + std::to_string(p.block + run - 1) + " "
                       : "block " + std::to_string(p.block) + " ";
    // For a piece with an entry, the block number is worded as a record number; the test above
    // leaves such pieces out so that the label is not set twice.
    if (p.entry >= 0 && p.block >= 0) what = "record " + std::to_string(p.block) + " ";
    std::string copy = p.copy == 2 ? "the second copy" : p.copy == 1 ? "the first copy" : "";
    if (s.kind == "image" && p.copy == 1 && !s.searched) copy = "the region";
    const std::string file = FileName(s, p.file);
    std::string text = where + ": " + what + (copy.empty() ? "" : "from " + copy + ", ");
    // present counts the bytes the dump file really held. With length 512 and present 500 the text
    // reports 12 bytes past the end; with present 0 no dump offset is printed.
    if (p.present == 0)
        text += "past the end of " + (file.empty() ? std::string("the dump file") : file) + " (zero)";
    else
        text += file + " " + Hex(p.from) +
                (p.present < p.length
                     ? " (" + std::to_string(p.length - p.present) + " bytes past the end of the file: zero)"
                     : "");
    if (p.mask != 0) text += ", AND " + Hex(p.mask);
    const std::string because = Because(s, p, run);
    if (!because.empty()) text += ",\n        " + because;
    // The entry follows the reason after a semicolon, or follows the offset after a comma when
    // there is no reason.
    if (p.entry >= 0 && p.entryFile >= 0)
        text += std::string(because.empty() ? "," : ";") + "\n        by entry " + std::to_string(p.entry) + " at " +
                FileName(s, p.entryFile) + " " + Hex(p.entryAt);
    return text;
}

// Applies to runs, not to pieces. It is a target rather than a hard limit: ExplainSource keeps
// room for two ordinary runs, so up to 14 can be printed.
constexpr size_t kShownLines = 12;

}  // namespace

// Builds one JSON object for one file. The pieces keep their stored order, which matters because a
// later piece can overwrite an earlier one.
std::string ManifestLine(const ConfigFileSource& s) {
    const SourceTally t = TallySource(s);
    CJsonWriter json;
    json.BeginObject();
    json.Member("manifest", kManifestSchema);
    json.Member("name", s.name);
    json.Member("bytes", s.bytes);
    json.Member("written", s.written);
    Head(&json, s, t);
    json.Key("rcft_allorgt");
    // The location is an object when known and null otherwise; the file name is fixed because the
    // word is reported from dkcsm00.dmp.
    if (s.hasAllorgt) {
        json.BeginObject();
        json.Member("file", "dkcsm00.dmp");
        json.Member("at", s.allorgtAt);
        json.EndObject();
    } else {
        json.Null();
    }
    json.Key("sources");
    json.BeginArray();
    for (const SourceTable& src : s.sources) {
        json.BeginObject();
        json.Member("table", src.table);
        FileMember(&json, "file", s, src.file);
        json.Member("at", src.at);
        json.EndObject();
    }
    json.EndArray();
    json.Key("pieces");
    json.BeginArray();
    for (const SourcePiece& p : s.pieces) PieceJson(&json, s, p);
    json.EndArray();
    json.EndObject();
    return json.Text();
}

// Takes the tally from the caller instead of computing it, and leaves out the name, sources and
// pieces that ManifestLine adds.
void SourceSummaryJson(CJsonWriter* json, const ConfigFileSource& s, const SourceTally& t) {
    json->BeginObject();
    Head(json, s, t);
    json->EndObject();
}

// Works in stages: a heading by kind, the byte totals, then the pieces filtered into told, grouped
// into runs and printed through PieceText. A marker returns early, and a file without pieces ends
// after the totals.
std::string ExplainSource(const ConfigFileSource& s) {
    const SourceTally t = TallySource(s);
    std::string text = s.name + ": " + std::to_string(s.bytes) + " bytes" + (s.written ? "" : ", NOT written") + "\n";
    const std::string holder = s.dumpFiles.empty() ? std::string("?") : s.dumpFiles[0];
    if (s.kind == "marker") {
        text += "  An empty marker file: it is cut from no table.\n";
        return text;
    }
    if (s.kind == "table") {
        text += "  Table " + s.table + ", eyecatcher \"" + s.eyecatcher + "\" (row " + std::to_string(s.row) +
                "), in " + holder + ":\n";
        text += "    first copy at " + (s.hasFirst ? Hex(s.first) : std::string("?"));
        if (!s.searched)
            text += "; no second copy is looked for\n";
        else if (s.hasSecond)
            text += ", second copy at " + Hex(s.second) + "\n";
        else
            text += "; no second copy was found\n";
    } else if (s.kind == "image") {
        text += "  Table " + s.table + " of the configuration dump image " + s.eyecatcher + " (row " +
                std::to_string(s.row) + "), in " + holder + ":\n";
        text += "    " + std::string(s.searched ? "first copy" : "region") + " at " + Hex(s.first) +
                (s.searched ? ", second copy at " + Hex(s.second) : std::string()) + "\n";
    } else {
        text += "  Assembled (" + s.table + ") from:\n";
        for (const SourceTable& src : s.sources)
            text += "    " + src.table + " at " + FileName(s, src.file) + " " + Hex(src.at) + "\n";
    }
    if (s.hasAllorgt) text += "  rcft_allorgt word 0 stands at dkcsm00.dmp " + Hex(s.allorgtAt) + "\n";
    text += "  " + std::to_string(t.dumpBytes) + " bytes from the dump (" + std::to_string(t.secondCopyBytes) +
            " of them from a second copy), " + std::to_string(t.otherBytes) + " set by the converter, " +
            std::to_string(t.zeroBytes) + " zero";
    if (t.cutBytes != 0) text += " (" + std::to_string(t.cutBytes) + " of them past the end of the dump file)";
    text += ".\n";
    if (s.pieces.empty()) return text;
    text += "  Made of, in order (a later piece writes over an earlier one):\n";
    // Zero laid under a copy of the same bytes, and the zero high half of an
    // assembled value, tell nothing the copy does not.
    std::vector<SourcePiece> told;
    for (size_t i = 0; i < s.pieces.size(); ++i) {
        const SourcePiece& p = s.pieces[i];
        const bool zero = p.kind == SourcePiece::Kind::Fill && p.value == 0;
        const bool under = i + 1 < s.pieces.size() && s.pieces[i + 1].kind == SourcePiece::Kind::Copy &&
                           s.pieces[i + 1].at == p.at && s.pieces[i + 1].length == p.length;
        // A zero fill of 64 bytes at 0x100 is dropped when the next piece copies 64 bytes to
        // 0x100. If the copy differs in place or length, the fill stays, as some of its zeros may
        // survive in the file.
        if (!zero || (!under && p.entry < 0)) told.push_back(p);
    }
    // Runs of like blocks, one line each.
    struct Run {
        // first is an index into told, so told must not change once the runs are built.
        size_t first, count;
        uint64_t length;
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < told.size();) {
        Run r{i, 1, told[i].length};
        // Three matching 64-byte blocks at 0x100, 0x140 and 0x180 become one run of 192 bytes,
        // shown as 0x100-0x1BF. A gap in the output offsets ends the run even when Continues would
        // accept the piece.
        while (i + r.count < told.size() && Continues(told[i], told[i + r.count - 1], told[i + r.count], r.count) &&
               told[i + r.count].at == told[i].at + r.length) {
            r.length += told[i + r.count].length;
            ++r.count;
        }
        runs.push_back(r);
        i += r.count;
    }
    // Too many for a screen: every run from a second copy (or chosen by a bit
    // without one) is shown, then the first others.
    auto chosen = [&told](const Run& r) {
        const SourcePiece& p = told[r.first];
        return p.copy == 2 || p.choice.reason == CopyReason::BitSet || p.choice.reason == CopyReason::NoSecondCopy;
    };
    size_t important = 0;
    for (const Run& r : runs) important += chosen(r) ? 1 : 0;
    // With 30 runs of which 5 are important, 7 others are shown, 12 in all. With 20 important ones
    // the subtraction stops at 10, which leaves 2 others and keeps the unsigned result from
    // wrapping.
    size_t others = runs.size() <= kShownLines ? runs.size() : kShownLines - std::min(important, kShownLines - 2);
    size_t shownImportant = 0, hiddenPieces = 0, hiddenSecond = 0;
    for (const Run& r : runs) {
        // Runs are printed in file order, each kind using up its own allowance. Testing others
        // before the decrement keeps the unsigned counter from wrapping below zero.
        const bool show = chosen(r) ? shownImportant++ < kShownLines : others > 0 && others-- > 0;
        if (show) {
            text += "    " + PieceText(s, told[r.first], r.count, r.length) + "\n";
        } else {
            // Counts pieces rather than runs, since a hidden line may stand for many blocks and
            // the manifest lists them one by one.
            hiddenPieces += r.count;
            if (chosen(r)) hiddenSecond += r.count;
        }
    }
    if (hiddenPieces != 0) {
        text += "    ... and " + std::to_string(hiddenPieces) + " more pieces";
        if (hiddenSecond != 0) text += " (" + std::to_string(hiddenSecond) + " of them chosen by a bit)";
        text += "; --manifest lists them all\n";
    }
    return text;
}

// Matches in both directions, but only at a path separator: "hdevprp3.dat" names
// "config/hdevprp3.dat", while "prp3.dat" does not because a "v" stands before it.
bool NamesConfigFile(const std::string& name, const ConfigFileSource& source) {
    const std::string& full = source.name;
    if (name == full) return true;
    // A name ends the full one at a separator: "hdevprp3.dat", "config/hdevprp3.dat", "out/dkc200/...".
    if (name.size() < full.size())
        return full.compare(full.size() - name.size(), name.size(), name) == 0 &&
               (full[full.size() - name.size() - 1] == '/' || full[full.size() - name.size() - 1] == '\\');
    // Different names of equal length fail the comparison first, so the separator index, which
    // would wrap below zero for them, is not evaluated.
    return name.compare(name.size() - full.size(), full.size(), full) == 0 &&
           (name[name.size() - full.size() - 1] == '/' || name[name.size() - full.size() - 1] == '\\');
}

// Closes a file still open from before, and drops that result, so a caller who needs it must call
// Close first. An existing file is emptied, and the counters start afresh.
bool CManifestFile::Open(const std::string& path) {
    Close();
    m_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    m_whole = m_lost = 0;
    m_error = 0;
    return m_fd >= 0;
}

void CManifestFile::Write(const std::string& line) {
    if (m_fd < 0) return;
    // After one lost line the later ones are just counted. Writing them would leave a hole in the
    // list that a reader could not notice.
    if (m_lost != 0) {
        ++m_lost;
        return;
    }
    size_t done = 0;
    // write may accept part of the line, so the rest is sent again from done; a call interrupted
    // by a signal is repeated.
    while (done < line.size()) {
        const ssize_t n = write(m_fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A result of 0 sets no errno, so ENOSPC is recorded to keep the error from reading as
            // none. The file is then cut back to m_whole; the descriptor's offset is not moved
            // back, and m_lost keeps later lines from being written at it.
            m_error = n < 0 ? errno : ENOSPC;
            // Half a line would read as a line that lies.
            if (ftruncate(m_fd, static_cast<off_t>(m_whole)) != 0 && m_error == 0) m_error = errno;
            ++m_lost;
            return;
        }
        done += static_cast<size_t>(n);
    }
    // Moves on only after the complete line is written, so m_whole marks the end of the last whole
    // line.
    m_whole += line.size();
}

// True means that no line was lost and the close itself succeeded, which counts because some
// systems report a write error only then. A repeated call gives the verdict on lost lines again,
// as m_lost lasts until the next Open.
bool CManifestFile::Close() {
    if (m_fd < 0) return m_lost == 0;
    const bool closed = close(m_fd) == 0;
    // An earlier write error is kept, since it tells the first cause.
    if (!closed && m_error == 0) m_error = errno;
    // Forgotten even when close failed: the number may already belong to another file, and closing
    // it again could hit that one.
    m_fd = -1;
    return closed && m_lost == 0;
}
