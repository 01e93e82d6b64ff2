/*
 * Turns the result of a comparison into one JSON document. CompareJson opens the outer object and
 * passes its writer to SideJson for each side and to TreeJson for the dump files and then the
 * configuration files; TreeJson calls UnitSourceJson twice for each changed unit. All of them
 * append to the same writer, so their call order is the order of the document, and each closes
 * what it opened. Values that do not apply are still written under their key, as null.
 */
#include "tool/Compare.h"
#include "tool/CompareUnits.h"
#include "tool/ConfigManifest.h"
#include "tool/JsonWriter.h"

namespace {

void SideJson(CJsonWriter* json, const CompareSide& s) {
    json->BeginObject();
    json->Member("side", s.label);
    json->Member("input", s.input);
    json->Member("kind", s.isDump ? "dump" : "directory");
    // An unknown model is -1, which the cast would turn into 18446744073709551615; the condition
    // keeps that number out of the document. exit_status below is guarded the same way.
    json->MemberOrNull("model", s.model >= 0, static_cast<uint64_t>(s.model));
    // A temporary root is removed when the run ends, so its path would lead nowhere for whoever
    // reads the document.
    json->StringOrNull("directory", s.kept ? s.root : std::string());
    // Goes by the manifest alone, so a temporary side can have provenance true and a null manifest
    // path.
    json->Member("provenance", !s.manifest.empty());
    json->StringOrNull("manifest", s.kept ? s.manifest : std::string());
    json->MemberOrNull("exit_status", s.exitStatus >= 0, static_cast<uint64_t>(s.exitStatus));
    json->Member("damaged", s.Damaged());
    std::vector<std::string> damage;
    // The map is flattened to "file: text" strings in order of file name, a file with two texts
    // giving two strings; damage that belongs to no dump file follows without a prefix.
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
    // The reason and the bit it rests on are written for a copy only, while a ratio shares just
    // the offset in "from".
    const bool copy = u.found && p.kind == SourcePiece::Kind::Copy;
    json->StringOrNull("kind", u.found ? PieceKindText(p.kind) : "");
    json->StringOrNull("file", u.found ? u.file : "");
    json->MemberOrNull("from", copy || (u.found && p.kind == SourcePiece::Kind::Ratio), p.from);
    // A copy number of 0 gives null, 2 gives "second" and any other "first".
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
    // A count, not a yes or no: one name only in A, two only in B and three changed files give 6.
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
        // The two trees have different members from here on: a dump file ends with its damage, a
        // configuration file goes on to its table and units.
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
        // The argument is evaluated even when the condition is false, so the null test has to be
        // repeated inside the cast.
        json->MemberOrNull("row", s != nullptr && s->row >= 0, static_cast<uint64_t>(s != nullptr ? s->row : 0));
        json->Key("units");
        json->BeginArray();
        for (const ChangedUnit& u : f.units) {
            json->BeginObject();
            json->Member("unit", UnitName(u.kind, false));
            // Byte ranges have no block, record or entry numbers; their first and last stay -1 and
            // are written as null.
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
            // May be larger than the length of the array above, which holds only the first ranges.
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

// The text is returned without a newline; the caller adds it when printing.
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
