/*
 * Turns the record of how a converted configuration file was put together into one line of JSON,
 * reads such a line back, and tells the same record in words. ManifestLine and SourceSummaryJson
 * write through the shared Head, and PieceJson adds each piece; ReadManifestLine parses a line and
 * lets CLineReader rebuild the record, so key names and value words must agree on both sides.
 * ExplainSource drops pieces that tell nothing, joins like ones into runs and prints a limited
 * number of them. CManifestFile takes the lines in the order Open, Write, Close, and keeps only
 * whole lines on disk. The remaining functions match a name given by the user to a configuration
 * file, or suggest the nearest names.
 */
#include "tool/ConfigManifest.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "common/common.h"
#include "config/ExtractConfig.h"
#include "tool/JsonRead.h"
#include "tool/JsonWriter.h"

// These words are also the manifest's "why" values, which CLineReader::Piece compares literally. A
// word changed here only would read back as FixedFirstCopy, without an error.
const char* CopyReasonText(CopyReason reason) {
    switch (reason) {
        case CopyReason::BitSet: return "bit set";
        case CopyReason::BitClear: return "bit clear";
        case CopyReason::NoSecondCopy: return "no second copy";
        case CopyReason::FixedFirstCopy: break;
    }
    return "fixed first copy";
}

// Piece reads these words back as "kind". Unlike an unknown reason, an unknown kind makes the
// whole line fail, so a new kind needs a branch there and a case in PieceJson and PieceText.
const char* PieceKindText(SourcePiece::Kind kind) {
    switch (kind) {
        case SourcePiece::Kind::Copy: return "copy";
        case SourcePiece::Kind::Fill: return "fill";
        case SourcePiece::Kind::Number: return "number";
        case SourcePiece::Kind::Ratio: return "ratio";
        case SourcePiece::Kind::Records: return "records";
    }
    return "copy";
}

// An index of -1 or one past the list gives the static empty string, so the returned reference is
// valid either way. A found name lives only as long as s.dumpFiles is left unchanged.
const std::string& SourceDumpFile(const ConfigFileSource& s, int file) {
    static const std::string kNone;
    return file >= 0 && static_cast<size_t>(file) < s.dumpFiles.size() ? s.dumpFiles[static_cast<size_t>(file)] : kNone;
}

// Always eight digits, so that masks and words line up: 16 becomes 0x00000010. That is ten
// characters and the closing zero, within the 16 of the buffer.
std::string Word32Text(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08" PRIX32, value);
    return text;
}

namespace {

// Bits are counted from the most significant end: bit 0 is 0x80000000, bit 3 is 0x10000000, bit 31
// is 1. From 32 on the shift would be undefined, hence the 0.
uint32_t MaskOf(uint32_t bit) { return bit < 32 ? 0x80000000u >> bit : 0; }

// A piece without a file is written as null, which CLineReader::File turns back into -1.
void FileMember(CJsonWriter* json, const char* key, const ConfigFileSource& s, int file) {
    json->Key(key);
    if (SourceDumpFile(s, file).empty())
        json->Null();
    else
        json->String(SourceDumpFile(s, file));
}

// A piece tells its copy and why when it is a copy a table or a bit chose.
bool HasWhy(const SourcePiece& p) { return p.kind == SourcePiece::Kind::Copy && (p.copy != 0 || p.choice.NamesBit()); }

void PieceJson(CJsonWriter* json, const ConfigFileSource& s, const SourcePiece& p) {
    json->BeginObject();
    json->Member("kind", PieceKindText(p.kind));
    json->Member("at", p.at);
    json->Member("length", p.length);
    // The fields from and value change meaning with the kind: for a ratio they hold the offsets of
    // numerator and denominator, for records value is the first record number. Piece undoes the
    // same mapping, so the two switches must change together.
    switch (p.kind) {
        case SourcePiece::Kind::Copy:
            FileMember(json, "file", s, p.file);
            json->Member("from", p.from);
            json->Member("present", p.present);
            // A mask of 0 stands for no AND step, so the key is left out and the reader keeps the
            // default.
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
        // A copy of 0 with a reason that names a bit is an assembled piece: the bit chose where
        // its entry was read, not the piece itself. It gets a "why" but no "copy".
        if (p.copy != 0) json->Member("copy", p.copy == 2 ? "second" : "first");
        json->Member("why", CopyReasonText(p.choice.reason));
        if (p.choice.NamesBit()) {
            json->Member("word", uint64_t{p.choice.word});
            json->Member("bit", uint64_t{p.choice.bit});
            // Derived from the bit for people who read the line; the reader ignores it and takes
            // only word, bit and word_value.
            json->Member("mask", uint64_t{MaskOf(p.choice.bit)});
            json->Member("word_value", uint64_t{p.choice.value});
        }
    }
    // Negative block, entry and entryFile mean that there is none. Their keys are then absent
    // rather than null.
    if (p.block >= 0) json->Member("block", static_cast<uint64_t>(p.block));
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
    // The caller must have an object open, as only members are written here. The byte counts come
    // from the tally and are not read back by CLineReader, since they follow from the pieces.
    json->Member("kind", s.kind);
    json->StringOrNull("table", s.table);
    json->StringOrNull("eyecatcher", s.eyecatcher);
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
    json->Member("second_copy_searched", s.searched);
    json->MemberOrNull("second_copy", s.hasSecond, s.second);
    json->Member("dump_bytes", t.dumpBytes);
    json->Member("second_copy_bytes", t.secondCopyBytes);
    json->Member("other_bytes", t.otherBytes);
    json->Member("zero_bytes", t.zeroBytes);
    json->Member("cut_bytes", t.cutBytes);
}

std::string Range(uint64_t at, uint64_t length) {
    return HexSpan(at, length) + " (" + Counted(length, "byte", "bytes") + ")";
}

// Whether b goes on the run that a began: the same kind of step, copy and
// reason, the next block, and the bit after (or the same for a fixed copy).
bool Continues(const SourcePiece& a, const SourcePiece& last, const SourcePiece& b, size_t runLength) {
    // Only copies are joined, so every fill, number, ratio or record piece gets a line of its own.
    if (b.kind != SourcePiece::Kind::Copy || a.kind != SourcePiece::Kind::Copy) return false;
    if (b.copy != a.copy || b.choice.reason != a.choice.reason || b.file != a.file) return false;
    // The block is compared with the last piece of the run, the bit below with the first. Pieces
    // with an entry stay single, because each has its own entry to tell.
    if (a.block < 0 || b.block != last.block + 1 || a.entry >= 0 || b.entry >= 0) return false;
    // Pieces cut short by the end of the dump file do not join whole ones, as PieceText words a
    // run by its first piece.
    if (b.length != a.length || (b.present != b.length) != (a.present != a.length)) return false;
    if (!a.choice.NamesBit()) return true;
    // runLength counts pieces, not bytes. If the run began at block 4 with bit 4 and holds 2
    // pieces, the next must be block 6 with bit 6 of the same word and value. A step into the next
    // word therefore starts a new run.
    return b.choice.word == a.choice.word && b.choice.bit == a.choice.bit + runLength &&
           b.choice.value == a.choice.value;
}

// Why a copy piece comes from where it comes from, in words.
std::string Because(const ConfigFileSource& s, const SourcePiece& p, size_t run) {
    // For one block with word 0 = 0x10000000 and bit 3 set this gives "because rcft_allorgt word 0
    // = 0x10000000 has bit 3 (mask 0x10000000) set". A run of 4 from bit 3 says "bits 3-6" and
    // leaves the mask out.
    const SourceChoice& c = p.choice;
    const std::string bits = run > 1 ? "bits " + std::to_string(c.bit) + "-" + std::to_string(c.bit + run - 1)
                                     : "bit " + std::to_string(c.bit) + " (mask " + Word32Text(MaskOf(c.bit)) + ")";
    const std::string word = "rcft_allorgt word " + std::to_string(c.word) + " = " + Word32Text(c.value);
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
    // An assembled piece whose entry no bit chose has nothing to explain; PieceText leaves the
    // clause out when it gets an empty string.
    if (p.copy == 0) return std::string();
    return s.kind == "image" && !s.searched ? "the region of this table"
                                            : "always (this part is never chosen by an rcft_allorgt bit)";
}

// p is the first piece of the run, run the number of pieces and runLength their bytes together.
// Everything but the range and the block and bit numbers is worded from that first piece.
std::string PieceText(const ConfigFileSource& s, const SourcePiece& p, size_t run, uint64_t runLength) {
    const std::string where = Range(p.at, runLength);
    switch (p.kind) {
        case SourcePiece::Kind::Fill:
            return where + ": " + (p.value == 0 ? std::string("zero") : "filled with " + HexText(p.value));
        case SourcePiece::Kind::Number: return where + ": the number " + std::to_string(p.value) + " (32-bit)";
        case SourcePiece::Kind::Records:
            return where + ": unset records (0xFFFFFFFF and the record number, " + std::to_string(p.value) + " on)";
        case SourcePiece::Kind::Ratio:
            return where + ": numerator at " + SourceDumpFile(s, p.file) + " " + HexText(p.from) +
                   " x 1000 / denominator at " + HexText(p.value) + " (low 16 bits)";
        case SourcePiece::Kind::Copy: break;
    }
    std::string what;
    // The block number is a block of the table when there is no entry. With an entry it is the
    // number of the record that the entry filled.
    if (p.block >= 0 && p.entry < 0)
        what = run > 1 ? "blocks " + std::to_string(p.block) + "-" + std::to_string(p.block + run - 1) + " "
                       : "block " + std::to_string(p.block) + " ";
    if (p.entry >= 0 && p.block >= 0) what = "record " + std::to_string(p.block) + " ";
    std::string copy = p.copy == 2 ? "the second copy" : p.copy == 1 ? "the first copy" : "";
    if (s.kind == "image" && p.copy == 1 && !s.searched) copy = "the region";
    const std::string file = SourceDumpFile(s, p.file);
    std::string text = where + ": " + what + (copy.empty() ? "" : "from " + copy + ", ");
    // present is how many of the bytes the dump file really held. A piece of 64 bytes with 40
    // present is told with "24 bytes past the end of the file: zero"; with none present there is
    // no offset worth naming.
    if (p.present == 0)
        text += "past the end of " + (file.empty() ? std::string("the dump file") : file) + " (zero)";
    else
        text += file + " " + HexText(p.from) +
                (p.present < p.length
                     ? " (" + Counted(p.length - p.present, "byte", "bytes") + " past the end of the file: zero)"
                     : "");
    if (p.mask != 0) text += ", AND " + HexText(p.mask);
    const std::string because = Because(s, p, run);
    if (!because.empty()) text += ",\n        " + because;
    if (p.entry >= 0 && p.entryFile >= 0)
        text += std::string(because.empty() ? "," : ";") + "\n        by entry " + std::to_string(p.entry) + " at " +
                SourceDumpFile(s, p.entryFile) + " " + HexText(p.entryAt);
    return text;
}

// The length ExplainSource aims at for its list of runs; up to this many runs are all shown.
constexpr size_t kShownLines = 12;

// ---- reading a line back ----

class CLineReader {
public:
    // Both arguments are kept by reference or pointer and must outlive the reader.
    CLineReader(const JsonValue& line, ConfigFileSource* source) : m_line(line), m_source(source) {}
    // Reads on after a problem and reports only the first one, so on false the source may be
    // partly filled. The error text is left untouched on success.
    bool Read(std::string* error) {
        ConfigFileSource& s = *m_source;
        s = ConfigFileSource();
        // A missing version reads as 0 and is refused like a wrong one.
        if (Int(m_line, "manifest") != static_cast<uint64_t>(kManifestSchema))
            NoteProblem("not a manifest line of version 1");
        s.name = Text(m_line, "name");
        s.bytes = Int(m_line, "bytes");
        s.written = Bool(m_line, "written");
        s.kind = Text(m_line, "kind");
        s.table = Text(m_line, "table");
        s.eyecatcher = Text(m_line, "eyecatcher");
        s.row = Has(m_line, "row") ? static_cast<int>(Int(m_line, "row")) : -1;
        // The list must be read before the sources and pieces: File looks their names up in it,
        // and so the indices come out in the order the writer had. Read later, the list would be
        // added behind names File had already put in.
        for (const JsonValue& f : Items(m_line, "dump_files")) s.dumpFiles.push_back(f.text);
        s.hasFirst = Has(m_line, "first_copy");
        s.first = Int(m_line, "first_copy");
        s.searched = Bool(m_line, "second_copy_searched");
        s.hasSecond = Has(m_line, "second_copy");
        s.second = Int(m_line, "second_copy");
        // A null here means that the word was not found, while a missing key is a problem. The
        // file name in the object is fixed by ManifestLine, so only the offset is taken.
        if (const JsonValue* allorgt = Object(m_line, "rcft_allorgt")) {
            s.hasAllorgt = true;
            s.allorgtAt = Int(*allorgt, "at");
        }
        for (const JsonValue& t : Items(m_line, "sources"))
            s.sources.push_back({Text(t, "table"), File(t, "file"), Int(t, "at")});
        for (const JsonValue& p : Items(m_line, "pieces")) s.pieces.push_back(Piece(p));
        if (!m_error.empty()) *error = m_error;
        return m_error.empty();
    }

private:
    void NoteProblem(const std::string& why) {
        if (m_error.empty()) m_error = why;
    }
    // Three outcomes: a missing key or another type notes a problem and gives nullptr, a null
    // gives nullptr without a problem, and a match gives the value. Callers put their own empty
    // value in place of nullptr.
    const JsonValue* Member(const JsonValue& v, const char* name, JsonValue::Type type) {
        const JsonValue* m = v.type == JsonValue::Type::Object ? v.Find(name) : nullptr;
        if (m == nullptr) NoteProblem(std::string("no member ") + name);
        if (m == nullptr || m->type == JsonValue::Type::Null) return nullptr;
        if (m->type != type) NoteProblem(std::string("member ") + name + " of another type");
        return m->type == type ? m : nullptr;
    }
    bool Has(const JsonValue& v, const char* name) {
        const JsonValue* m = v.Find(name);
        return m != nullptr && m->type != JsonValue::Type::Null;
    }
    // Laxer than Text and Bool: a missing key is 0 without a problem, as is null. A value of
    // another type is still a problem, and a negative number becomes 0.
    uint64_t Int(const JsonValue& v, const char* name) {
        if (!Has(v, name)) return 0;
        const JsonValue* m = Member(v, name, JsonValue::Type::Integer);
        return m != nullptr && m->number >= 0 ? static_cast<uint64_t>(m->number) : 0;
    }
    std::string Text(const JsonValue& v, const char* name) {
        const JsonValue* m = Member(v, name, JsonValue::Type::String);
        return m != nullptr ? m->text : std::string();
    }
    bool Bool(const JsonValue& v, const char* name) {
        const JsonValue* m = Member(v, name, JsonValue::Type::Bool);
        return m != nullptr && m->boolean;
    }
    const JsonValue* Object(const JsonValue& v, const char* name) { return Member(v, name, JsonValue::Type::Object); }
    const std::vector<JsonValue>& Items(const JsonValue& v, const char* name) {
        // Static because a reference is returned; it lets the loops in Read run over nothing when
        // the array is null or missing.
        static const std::vector<JsonValue> kNone;
        const JsonValue* m = Member(v, name, JsonValue::Type::Array);
        return m != nullptr ? m->items : kNone;
    }
    // The index of a dump file named by a member, added when new; -1 for null.
    int File(const JsonValue& v, const char* name) {
        if (!Has(v, name)) return -1;
        const std::string file = Text(v, name);
        std::vector<std::string>& files = m_source->dumpFiles;
        const auto at = std::find(files.begin(), files.end(), file);
        if (at != files.end()) return static_cast<int>(at - files.begin());
        files.push_back(file);
        return static_cast<int>(files.size() - 1);
    }
    SourcePiece Piece(const JsonValue& v) {
        SourcePiece p;
        const std::string kind = Text(v, "kind");
        p.at = Int(v, "at");
        p.length = Int(v, "length");
        if (kind == "copy") {
            p.kind = SourcePiece::Kind::Copy;
            p.file = File(v, "file");
            p.from = Int(v, "from");
            p.present = Int(v, "present");
            if (Has(v, "and")) p.mask = static_cast<uint32_t>(Int(v, "and"));
        } else if (kind == "ratio") {
            p.kind = SourcePiece::Kind::Ratio;
            p.file = File(v, "file");
            p.from = Int(v, "numerator_at");
            p.value = Int(v, "denominator_at");
        } else if (kind == "records") {
            p.kind = SourcePiece::Kind::Records;
            p.value = Int(v, "first_record");
        } else if (kind == "fill" || kind == "number") {
            p.kind = kind == "fill" ? SourcePiece::Kind::Fill : SourcePiece::Kind::Number;
            p.value = Int(v, "value");
        } else {
            NoteProblem("a piece of unknown kind " + kind);
        }
        // Without the key the piece keeps its default copy, which is how an assembled piece comes
        // back. Any word but "second" counts as the first copy.
        if (Has(v, "copy")) p.copy = Text(v, "copy") == "second" ? 2 : 1;
        if (Has(v, "why")) {
            const std::string why = Text(v, "why");
            p.choice.reason = why == "bit set"          ? CopyReason::BitSet
                              : why == "bit clear"      ? CopyReason::BitClear
                              : why == "no second copy" ? CopyReason::NoSecondCopy
                                                        : CopyReason::FixedFirstCopy;
            // Asked only once the reason is set. PieceJson writes the three numbers under the same
            // test, so for other reasons they keep their defaults.
            if (p.choice.NamesBit()) {
                p.choice.word = static_cast<uint32_t>(Int(v, "word"));
                p.choice.bit = static_cast<uint32_t>(Int(v, "bit"));
                p.choice.value = static_cast<uint32_t>(Int(v, "word_value"));
            }
        }
        if (Has(v, "block")) p.block = static_cast<int64_t>(Int(v, "block"));
        if (Has(v, "entry")) {
            p.entry = static_cast<int64_t>(Int(v, "entry"));
            if (Has(v, "entry_file")) {
                p.entryFile = File(v, "entry_file");
                p.entryAt = Int(v, "entry_at");
            }
        }
        return p;
    }

    const JsonValue& m_line;
    ConfigFileSource* m_source;
    std::string m_error;
};

}  // namespace

// With a null input the line has no "input" key at all, which ReadManifestLine accepts. Write adds
// no line end of its own, so what is returned here goes to the file as it is.
std::string ManifestLine(const ConfigFileSource& s, const ManifestInput* input) {
    const SourceTally t = TallySource(s);
    CJsonWriter json;
    json.BeginObject();
    json.Member("manifest", kManifestSchema);
    json.Member("name", s.name);
    json.Member("bytes", s.bytes);
    json.Member("written", s.written);
    Head(&json, s, t);
    json.Key("rcft_allorgt");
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
    if (input != nullptr) {
        json.Key("input");
        json.BeginObject();
        json.Member("name", input->name);
        json.MemberOrNull("bytes", input->fingerprint.known, input->fingerprint.bytes);
        json.StringOrNull("sha256", input->fingerprint.sha256);
        json.EndObject();
    }
    json.EndObject();
    return json.Text();
}

void SourceSummaryJson(CJsonWriter* json, const ConfigFileSource& s, const SourceTally& t) {
    json->BeginObject();
    Head(json, s, t);
    json->EndObject();
}

std::string ExplainSource(const ConfigFileSource& s) {
    const SourceTally t = TallySource(s);
    std::string text = s.name + ": " + Counted(s.bytes, "byte", "bytes") + (s.written ? "" : ", NOT written") + "\n";
    // The heading names the first dump file only; the pieces below name their own.
    const std::string holder = s.dumpFiles.empty() ? std::string("?") : s.dumpFiles[0];
    if (s.kind == "marker") {
        text += "  An empty marker file: it is cut from no table.\n";
        return text;
    }
    if (s.kind == "table") {
        text += "  Table " + s.table + ", eyecatcher \"" + s.eyecatcher + "\" (row " + std::to_string(s.row) +
                "), in " + holder + ":\n";
        text += "    first copy at " + (s.hasFirst ? HexText(s.first) : std::string("?"));
        if (!s.searched)
            text += "; no second copy is looked for\n";
        else if (s.hasSecond)
            text += ", second copy at " + HexText(s.second) + "\n";
        else
            text += "; no second copy was found\n";
    } else if (s.kind == "image") {
        text += "  Table " + s.table + " of the configuration dump image " + s.eyecatcher + " (row " +
                std::to_string(s.row) + "), in " + holder + ":\n";
        text += "    " + std::string(s.searched ? "first copy" : "region") + " at " + HexText(s.first) +
                (s.searched ? ", second copy at " + HexText(s.second) : std::string()) + "\n";
    } else {
        text += "  Assembled (" + s.table + ") from:\n";
        for (const SourceTable& src : s.sources)
            text += "    " + src.table + " at " + SourceDumpFile(s, src.file) + " " + HexText(src.at) + "\n";
    }
    if (s.hasAllorgt) text += "  rcft_allorgt word 0 stands at dkcsm00.dmp " + HexText(s.allorgtAt) + "\n";
    text += "  " + Counted(t.dumpBytes, "byte", "bytes") + " from the dump (" + std::to_string(t.secondCopyBytes) +
            " of them from a second copy), " + std::to_string(t.otherBytes) + " set by the converter, " +
            std::to_string(t.zeroBytes) + " zero";
    if (t.cutBytes != 0) text += " (" + std::to_string(t.cutBytes) + " of them past the end of the dump file)";
    text += ".\n";
    if (s.pieces.empty()) return text;
    text += "  Made of, in order (a later piece writes over an earlier one):\n";
    // Zero laid under a copy of the same bytes, and the zero high half of an
    // assembled value, tell nothing the copy does not.
    std::vector<SourcePiece> told;
    // told holds copies of the pieces worth a line, and the runs index into told, not into
    // s.pieces. A zero fill counts as covered only when the very next piece is a copy with the
    // same start and length.
    for (size_t i = 0; i < s.pieces.size(); ++i) {
        const SourcePiece& p = s.pieces[i];
        const bool zero = p.kind == SourcePiece::Kind::Fill && p.value == 0;
        const bool under = i + 1 < s.pieces.size() && s.pieces[i + 1].kind == SourcePiece::Kind::Copy &&
                           s.pieces[i + 1].at == p.at && s.pieces[i + 1].length == p.length;
        if (!zero || (!under && p.entry < 0)) told.push_back(p);
    }
    // Runs of like blocks, one line each.
    struct Run {
        size_t first, count;
        uint64_t length;
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < told.size();) {
        Run r{i, 1, told[i].length};
        // Besides being alike, the next piece must start where the run ends. Four like blocks of
        // 64 bytes at 0, 64, 128 and 192 become one run of count 4 and length 256, and the search
        // goes on at index 4.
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
    // With more than 12 runs, the chosen ones are counted first and the others get what is left,
    // but at least 2: 3 chosen leave 9 others, 11 chosen leave 2. The inner limit also keeps the
    // unsigned subtraction from going below zero.
    size_t others = runs.size() <= kShownLines ? runs.size() : kShownLines - std::min(important, kShownLines - 2);
    size_t shownImportant = 0, hiddenPieces = 0, hiddenSecond = 0;
    for (const Run& r : runs) {
        // The runs are walked in file order, so both sorts stay mixed as they were applied. The
        // test others > 0 comes first so that the unsigned count is not lowered past zero.
        const bool show = chosen(r) ? shownImportant++ < kShownLines : others > 0 && others-- > 0;
        if (show) {
            text += "    " + PieceText(s, told[r.first], r.count, r.length) + "\n";
        } else {
            // Counts pieces, not runs: a hidden run of 4 blocks adds 4.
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

// Either name may be the longer one, as long as the shorter ends it at a separator. For
// "config/hdevprp3.dat", "hdevprp3.dat" matches because a slash stands before it at index 6;
// "vprp3.dat" does not, as an "e" stands before it.
bool NamesConfigFile(const std::string& name, const ConfigFileSource& source) {
    const std::string& full = source.name;
    if (name == full) return true;
    // A name ends the full one at a separator: "hdevprp3.dat", "config/hdevprp3.dat", "out/dkc200/...".
    if (name.size() < full.size())
        return full.compare(full.size() - name.size(), name.size(), name) == 0 &&
               (full[full.size() - name.size() - 1] == '/' || full[full.size() - name.size() - 1] == '\\');
    // Names of equal length but different text also come here. The comparison fails first, so the
    // index, which would wrap below zero, is not used.
    return name.compare(name.size() - full.size(), full.size(), full) == 0 &&
           (name[name.size() - full.size() - 1] == '/' || name[name.size() - full.size() - 1] == '\\');
}

bool ReadManifestLine(const std::string& line, ConfigFileSource* source, std::string* error, ManifestInput* input) {
    JsonValue value;
    if (!ParseJson(line, &value, error)) return false;
    if (value.type != JsonValue::Type::Object) {
        *error = "not an object";
        return false;
    }
    if (!CLineReader(value, source).Read(error)) return false;
    if (input == nullptr) return true;
    *input = ManifestInput();
    const JsonValue* named = value.Find("input");
    if (named == nullptr || named->type != JsonValue::Type::Object) return true;
    const JsonValue* name = named->Find("name");
    const JsonValue* bytes = named->Find("bytes");
    const JsonValue* sha = named->Find("sha256");
    if (name != nullptr && name->type == JsonValue::Type::String) input->name = name->text;
    // The fingerprint is known only when both the hash and the size are usable; one without the
    // other is dropped.
    if (sha != nullptr && sha->type == JsonValue::Type::String && bytes != nullptr &&
        bytes->type == JsonValue::Type::Integer && bytes->number >= 0) {
        input->fingerprint.known = true;
        input->fingerprint.sha256 = sha->text;
        input->fingerprint.bytes = static_cast<uint64_t>(bytes->number);
    }
    return true;
}

// Closes a file still open and forgets its losses, then empties whatever stands at the path. The
// caller has to check the result: after a failed open, Write does nothing and counts nothing as
// lost.
bool CManifestFile::Open(const std::string& path) {
    Close();
    m_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    m_whole = m_lost = 0;
    m_error = 0;
    return m_fd >= 0;
}

void CManifestFile::Write(const std::string& line) {
    if (m_fd < 0) return;
    // Once a line is lost, later ones are only counted, so the file holds an unbroken beginning.
    // The file offset also stays behind the cut made below, and another write there would leave a
    // gap of zero bytes.
    if (m_lost != 0) {
        ++m_lost;
        return;
    }
    size_t done = 0;
    while (done < line.size()) {
        // A write may take only part of the line, so the loop goes on from done, and a call
        // interrupted by a signal is repeated.
        const ssize_t n = write(m_fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so a full disk is assumed to have something to
            // report.
            m_error = n < 0 ? errno : ENOSPC;
            // Half a line would read as a line that lies.
            if (ftruncate(m_fd, static_cast<off_t>(m_whole)) != 0 && m_error == 0) m_error = errno;
            ++m_lost;
            return;
        }
        done += static_cast<size_t>(n);
    }
    // Moves on only after a complete line. If m_whole is 300 and a line of 200 bytes fails after
    // 150, the file is cut back from 450 to 300.
    m_whole += line.size();
}

// True only if no line was lost and the system reported no error on closing. The first error is
// kept, and the descriptor is given up even when close fails, so it is not closed twice.
bool CManifestFile::Close() {
    if (m_fd < 0) return m_lost == 0;
    const bool closed = close(m_fd) == 0;
    if (!closed && m_error == 0) m_error = errno;
    m_fd = -1;
    return closed && m_lost == 0;
}

namespace {
// Edits (insert, delete, replace one character) that turn a into b.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // One row of the usual table is enough: before its update row[j] is the value from the row
        // above, and diagonal keeps the one above and to the left. For "ab" to "b" the row goes
        // from 0 1 to 1 1 to 2 1, so the distance is 1.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}
}  // namespace

std::string UnknownConfigFileProblem(const std::string& name, int model) {
    const size_t sep = name.find_last_of("/\\");
    const std::string leaf = sep == std::string::npos ? name : name.substr(sep + 1);
    const std::vector<std::string> names = CExtractConfig::FileNames(model);
    // An empty result means no complaint: the name is known, or there is no list for the model.
    // The binary search needs FileNames to return its names sorted.
    if (names.empty() || std::binary_search(names.begin(), names.end(), leaf)) return std::string();
    // The nearest names, the first few of them in name order.
    size_t best = SIZE_MAX;
    std::vector<std::string> nearestNames;
    for (const std::string& n : names) {
        const size_t d = EditDistance(leaf, n);
        // A strictly nearer name throws out those kept so far, an equally near one joins them.
        // Distances 3, 2, 2, 5 leave the second and third name.
        if (d < best) nearestNames.clear();
        if (d <= best) nearestNames.push_back(n);
        best = std::min(best, d);
    }
    constexpr size_t kSuggested = 3;
    const size_t shown = std::min(nearestNames.size(), kSuggested);
    std::string nearest;
    // Three names read "a, b or c", two "a or b", one just "a".
    for (size_t i = 0; i < shown; ++i) nearest += (i == 0 ? "" : i + 1 == shown ? " or " : ", ") + nearestNames[i];
    return "no conversion of a dump of controller model " + std::to_string(model) +
           " makes a configuration file of that name; did you mean " + nearest + "?";
}
