/*
 * Builds the JSON reports of kelvotool, one for the reading modes and one for a conversion. Both
 * go through the same helpers and write the same top-level fields in the same order, with null or
 * an empty array where a mode has nothing to tell, so a reader needs one schema only. The helpers
 * append to the caller's CJsonWriter, so the order of the calls is the order of the fields. Head
 * expects the outermost object to be open already, and Tail closes it, so nothing may be written
 * after Tail.
 */
#include "tool/ToolJson.h"

#include <cstring>
#include <sys/stat.h>

#include "common/ConversionReport.h"
#include "common/common.h"
#include "tool/JsonWriter.h"

namespace {
void Head(CJsonWriter* json, const char* mode, const std::string& input) {
    json->Member("schema", kJsonSchema);
    json->Member("mode", mode);
    json->Member("input", input);
}

// A negative model means not known and becomes null; it must not reach Integer, which takes an
// unsigned value.
void Model(CJsonWriter* json, int model) {
    json->Key("model");
    if (model >= 0)
        json->Integer(static_cast<uint64_t>(model));
    else
        json->Null();
}

void Strings(CJsonWriter* json, const char* name, const std::vector<std::string>& texts) {
    json->Key(name);
    json->BeginArray();
    for (const std::string& t : texts) json->String(t);
    json->EndArray();
}

// Empty means there is nothing to tell, so a reader can test for null and need not compare with an
// empty string.
void NullableString(CJsonWriter* json, const char* name, const std::string& text) {
    json->Key(name);
    if (text.empty())
        json->Null();
    else
        json->String(text);
}

// {"name": ..., <figure>: ...} of a named file, or null when there is none.
void NamedFileOrNull(CJsonWriter* json, const char* key, const std::string& name, const char* figure, uint64_t value) {
    json->Key(key);
    if (name.empty()) {
        json->Null();
        return;
    }
    // For the archive this gives a name with "bytes", for the log a name with "lost_lines".
    json->BeginObject();
    json->Member("name", name);
    json->Member(figure, value);
    json->EndObject();
}

// The count is given separately and not taken from the texts, so the two need not agree.
void Warnings(CJsonWriter* json, uint64_t count, const std::vector<std::string>& texts) {
    json->Key("warnings");
    json->BeginObject();
    json->Member("count", count);
    std::vector<std::string> chomped;
    for (const std::string& t : texts) chomped.push_back(Chomped(t));
    Strings(json, "texts", chomped);
    json->EndObject();
}

// One dump file, as the split's writers counted it.
void DumpFile(CJsonWriter* json, const std::string& name, const DumpFileFigures& f,
              const std::vector<std::string>& damage) {
    json->BeginObject();
    json->Member("name", name);
    json->Member("type", f.type);
    json->Member("unit", f.unit);
    json->Member("records", f.records);
    json->Member("stored_bytes", f.stored);
    json->Member("inflated_bytes", f.inflated);
    json->Member("written_bytes", f.bytes);
    Strings(json, "compression", CompressionNames(f));
    json->Member("gaps", f.missing);
    json->Member("restarts", f.restarts);
    json->Member("repeats", f.repeats);
    // Only the number of undecoded records is reported, not the records themselves.
    json->Member("undecoded", static_cast<uint64_t>(f.undecodedRecords.size()));
    json->Member("complete", f.complete);
    // The caller says what is damaged: the reading modes judge by the figures alone, the
    // conversion by the state of the output file.
    Strings(json, "damage", damage);
    json->EndObject();
}

// What the split saw of the container as a whole: its final reports, its
// records of unknown type and what it lacks; null figures when it did not run.
void ContainerFacts(CJsonWriter* json, const ContainerCounts& counts, bool counted,
                    const std::vector<ContainerLack>& lacks) {
    json->MemberOrNull("final_reports", counted, counts.finalReports);
    // The code has a meaning only if a report failed, so it is null both when nothing was counted
    // and when no report failed.
    json->MemberOrNull("final_report_error", counted && counts.failedReports != 0, counts.reportErrorCode);
    json->Key("unknown");
    json->BeginArray();
    // These are the records kept one by one; their total is the caller's "unknown_records".
    for (const UnknownRecord& r : counts.unknownRecords) {
        json->BeginObject();
        json->Member("offset", r.offset);
        json->Member("ap_id", static_cast<uint64_t>(r.apId));
        json->Member("sub_code", static_cast<uint64_t>(r.subCode));
        json->EndObject();
    }
    json->EndArray();
    std::vector<std::string> texts;
    for (const ContainerLack& lack : lacks) texts.push_back(lack.text);
    Strings(json, "damage", texts);
}

// Ends the object that InventoryJson or ConversionJson began, so it has to be the last call before
// the text is taken.
void Tail(CJsonWriter* json, int exitStatus, double seconds) {
    json->Member("exit_status", exitStatus);
    json->Key("seconds");
    json->Number(seconds);
    json->EndObject();
}
}  // namespace

// The document of --list and --verify. It is written even when the header was not valid: the model
// is then null, the findings and the container's damage are empty, and error tells why.
std::string InventoryJson(const Inventory& inv, const char* mode, const char* input, const std::string& error,
                          int exitStatus, double seconds) {
    CJsonWriter json;
    json.BeginObject();
    Head(&json, mode, input);
    Model(&json, inv.headerValid ? inv.model : -1);

    // The findings are worked out for --list as well as for --verify, but only behind a valid
    // header.
    const std::vector<InventoryFinding> findings =
        inv.headerValid ? VerifyFindings(inv) : std::vector<InventoryFinding>();
    json.Key("container");
    json.BeginObject();
    json.Member("bytes", inv.bytes);
    json.StringOrNull("sha256", inv.counts.fingerprint.sha256);
    json.Member("records", inv.counts.records);
    json.Member("result_records", inv.counts.results);
    json.Member("unknown_records", inv.counts.unknown);
    json.Member("unselected_records", inv.counts.unselected);
    json.Member("cut", inv.cutOff);
    // The offset tells where reading stopped early, so it is null for a container read to its end:
    // with cutOff false and stopCode 0 there is no such place.
    json.MemberOrNull("end_offset", inv.headerValid && (inv.cutOff || inv.stopCode != 0), inv.stopOffset);
    // A valid header stands for "counted" here, as the conversion's own flag does in
    // ConversionJson.
    ContainerFacts(&json, inv.counts, inv.headerValid,
                   inv.headerValid ? ContainerLacks(inv.counts, inv.cutOff) : std::vector<ContainerLack>());
    json.EndObject();

    json.Key("files");
    json.BeginArray();
    for (const InventoryFile& f : inv.files) DumpFile(&json, f.name, f.figures, DumpFileDamage(f.figures));
    json.EndArray();

    // From here to "failures" the fields belong to a conversion; they are written empty to keep
    // the document's shape the same in all modes.
    json.Key("config");
    json.BeginArray();
    json.EndArray();
    json.Key("archive");
    json.Null();
    Warnings(&json, 0, {});
    json.Key("failures");
    json.BeginArray();
    json.EndArray();

    json.Key("problems");
    json.BeginArray();
    for (const InventoryFinding& finding : findings) {
        json.BeginObject();
        // A finding that is not tied to a place in the container has a null offset, so that 0 can
        // still mean its first byte.
        json.MemberOrNull("offset", finding.atOffset, finding.offset);
        NullableString(&json, "file", finding.file);
        json.Member("text", finding.text);
        json.EndObject();
    }
    json.EndArray();
    NullableString(&json, "error", error);
    json.Key("interrupted");
    json.Null();
    Strings(&json, "earlier", {});
    json.Key("log");
    json.Null();
    Tail(&json, exitStatus, seconds);
    return json.Text();
}

// The document of a conversion, from two sources: outcome holds what the caller knows of the run,
// s what was recorded of the files written. A conversion that failed early gets the same fields,
// with null for what was not learnt.
std::string ConversionJson(const ReportOutcome& outcome, const CToolReport::Summary& s) {
    CJsonWriter json;
    json.BeginObject();
    Head(&json, "convert", outcome.input);
    Model(&json, outcome.model);

    // The records the split read, as it counted them; null when it did not run.
    const ContainerCounts& counts = s.counts;
    const bool counted = s.counted;
    json.Key("container");
    json.BeginObject();
    // The size is known for a regular file only; for a pipe it is null, not 0.
    json.MemberOrNull("bytes", outcome.inputSized, outcome.inputBytes);
    json.StringOrNull("sha256", s.Fingerprint().sha256);
    json.MemberOrNull("records", counted, counts.records);
    json.MemberOrNull("result_records", counted, counts.results);
    json.MemberOrNull("unknown_records", counted, counts.unknown);
    json.MemberOrNull("unselected_records", counted, counts.unselected);
    json.Member("cut", s.cut.cut);
    // Unlike in the reading modes, only a cut gives an offset here.
    json.MemberOrNull("end_offset", s.cut.cut, s.cut.offset);
    ContainerFacts(&json, counts, counted, s.container);
    json.EndObject();

    const std::vector<OutputFileState>& record = s.files;
    json.Key("files");
    json.BeginArray();
    // A dump file that could not be written whole is one of them too, with what it lacks.
    for (const OutputFileState& f : record) {
        // A failed file is kept as long as its figures carry a type; one that failed without a
        // type has nothing to show here.
        if (f.kind != OutputKind::DumpFile || (f.failed && f.dump.type.empty())) continue;
        DumpFile(&json, f.name, f.dump, DumpFileLacks(f));
    }
    json.EndArray();

    json.Key("config");
    json.BeginArray();
    for (const OutputFileState& f : record) {
        // Failed configuration files are left out altogether, unlike failed dump files, which may
        // still be listed above.
        if (f.failed || f.kind != OutputKind::ConfigFile) continue;
        json.BeginObject();
        json.Member("name", f.name);
        struct stat st;
        const std::string path = outcome.outputDirectory + KELVO_SEP + f.name;
        // The size is asked of the file system now, so it is what stands on disk when the report
        // is made; a file no longer found there gets null.
        const bool found = stat(path.c_str(), &st) == 0;
        json.MemberOrNull("bytes", found, found ? static_cast<uint64_t>(st.st_size) : 0);
        Strings(&json, "damage", DumpFileLacks(f));
        json.Key("source");
        // Without sources the iterator is only a placeholder: the test below looks at the pointer
        // first, so it is never compared or followed.
        const auto source = outcome.sources != nullptr ? outcome.sources->find(f.name) : SourceBriefs::const_iterator();
        if (outcome.sources != nullptr && source != outcome.sources->end())
            SourceSummaryJson(&json, source->second.source, source->second.tally);
        else
            json.Null();
        json.EndObject();
    }
    json.EndArray();

    NamedFileOrNull(&json, "archive", s.archive, "bytes", s.archiveBytes);
    Warnings(&json, s.warnings, s.warningTexts);
    json.Key("failures");
    json.BeginArray();
    // Two lists make one array: first the outputs that failed, then the files besides the tree,
    // such as the manifest, which the record of outputs does not hold.
    for (const OutputFileState& f : s.failed) {
        json.BeginObject();
        json.Member("name", f.name);
        json.Member("reason", FailureReason(f));
        json.EndObject();
    }
    for (const auto& f : outcome.failures) {
        json.BeginObject();
        json.Member("name", f.first);
        json.Member("reason", f.second);
        json.EndObject();
    }
    json.EndArray();
    // Problems are the findings of the reading modes; a conversion tells its damage per file and
    // for the container instead.
    json.Key("problems");
    json.BeginArray();
    json.EndArray();
    NullableString(&json, "error", outcome.error);
    NullableString(&json, "interrupted", outcome.interruptedBy);
    Strings(&json, "earlier", s.earlier);
    // lost_lines stands inside the log's object, so it is not told when there is no log.
    NamedFileOrNull(&json, "log", s.log, "lost_lines", s.lostLogLines);
    Tail(&json, outcome.exitStatus, s.seconds);
    return json.Text();
}
