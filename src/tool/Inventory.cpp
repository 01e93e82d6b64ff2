/*
 * Runs the conversion's split over the container as a dry run and turns what it counted into a
 * listing or a verdict. TakeInventory has to come first: it fills the Inventory that the other
 * functions only read. VerifyFindings gathers everything wrong into one list, and both PrintVerify
 * and VerifyStatus build on that list, so the printed count and the exit status agree. PrintList
 * works from the per-file figures instead and fails only when the reading itself stopped early.
 * Both printing functions write nothing when the header was not accepted.
 */
#include "tool/Inventory.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/OptionManager.h"
#include "common/ConversionReport.h"
#include "common/ConversionState.h"
#include "common/common.h"
#include "dump/ExtractDump.h"
#include "extlib/ExtLib.h"
#include "tool/ExitStatus.h"
#include "tool/ToolReport.h"

// Expects a fresh Inventory: files and problems are appended to, and stopCode is only assigned on
// a failure, so a reused one would mix two containers.
void TakeInventory(const CConversionOptions* options, ExtLibraryInfo* libs, Inventory* inv) {
    com_SetReturnCode(RC_NORMAL_END);
    // The split without the driver is a conversion of its own all the same,
    // one that records nothing: its code and failure are told by its state.
    CConversionState state;
    // Declared after state, so it is destroyed before the state it was given.
    CConversionScope bound(&state);
    const char* path = options->GetCGIDumpFileName();
    struct stat st;
    // A failing stat is not reported here; bytes then keeps its value, 0 in a fresh Inventory.
    if (stat(path, &st) == 0) inv->bytes = static_cast<uint64_t>(st.st_size);
    // The split itself, deciding every record, with nothing made or written.
    std::unique_ptr<CExtractDump> split = CExtractDump::Create(options, libs->zlib.get(), libs->lz4.get());
    // Has to precede Exec, which does the whole reading.
    split->SetDryRun(true);
    const bool ok = split->Exec();
    inv->model = split->GetDkcModel();
    // Model 0 stands for a header that was not accepted. Files, counts and problems then stay
    // empty, and only the code and the failure are filled in.
    inv->headerValid = inv->model != 0;
    if (!inv->headerValid) {
        inv->stopCode = com_GetRetrunCode();
        inv->failure = state.Outcome().failure;
        return;
    }
    const SplitReading& reading = split->GetReading();
    inv->counts = reading.counts;
    inv->stopOffset = reading.lastOffset;
    // After a successful Exec stopCode stays 0, which ListStatus and VerifyFindings take as read
    // to the end.
    if (!ok) inv->stopCode = com_GetRetrunCode();
    inv->failure = state.Outcome().failure;
    inv->cutOff = reading.cut;
    // A pipe has no size but what came through it.
    if (reading.counts.sequential) inv->bytes = reading.counts.consumed;
    for (const DumpLedgerEntry& entry : split->GetLedger().Entries()) {
        // An entry without a name gives no file, and its undecoded records are not listed either.
        if (entry.name.empty()) continue;
        inv->files.push_back(InventoryFile{entry.name, entry.figures});
        for (const UndecodedRecord& r : entry.figures.undecodedRecords) {
            // The fixed words and eight hex digits take 49 characters, so 96 leaves room for them
            // beside a name of KELVO_PATH_MAX. A longer name would be cut short by snprintf.
            char text[KELVO_PATH_MAX + 96];
            std::snprintf(text, sizeof(text), "payload could not be decoded: %s, SeqNum=0x%08X", entry.name.c_str(),
                          r.seqNum);
            inv->problems.push_back({r.offset, text, entry.name});
        }
    }
    // These follow the undecoded records of all files, so the list is out of order until the sort
    // below. The sort is stable: at equal offsets an undecoded record stays ahead of an unknown
    // one.
    for (const UnknownRecord& r : reading.counts.unknownRecords)
        inv->problems.push_back({r.offset, "record of unknown type (" + UnknownRecordText(r) + ")", std::string()});
    // In the order of the container.
    std::stable_sort(inv->problems.begin(), inv->problems.end(),
                     [](const InventoryProblem& a, const InventoryProblem& b) { return a.offset < b.offset; });
}

// Bit i of compressions stands for kStores[i], so 5 (bits 0 and 2) gives "stored" and "lz4". The
// order is that of the table, not that in which the records came; 0 gives an empty list.
std::vector<std::string> CompressionNames(const DumpFileFigures& f) {
    static const char* const kStores[] = {"stored", "zlib", "lz4"};
    std::vector<std::string> names;
    for (unsigned i = 0; i < 3; ++i)
        if ((f.compressions & (1u << i)) != 0) names.emplace_back(kStores[i]);
    return names;
}

// The order here is the order of the printed lines: problems by offset, then each file's lacks,
// then the container's, and last what ended the reading.
std::vector<InventoryFinding> VerifyFindings(const Inventory& inv) {
    std::vector<InventoryFinding> findings;
    for (const InventoryProblem& p : inv.problems) findings.push_back({true, p.offset, p.file, p.text});
    // In the words of the conversion's summary and JSON report.
    for (const InventoryFile& f : inv.files) {
        // The offset 0 is only a filler: with atOffset false, PrintVerify names the file instead.
        for (const std::string& lack : DumpFileLacks(f.figures)) findings.push_back({false, 0, f.name, lack});
        // What the empty record does to the rest of the file.
        const std::string early = StandsEarly(f.figures);
        if (!early.empty()) findings.push_back({false, 0, f.name, early});
    }
    for (const ContainerLack& lack : ContainerLacks(inv.counts, inv.cutOff))
        findings.push_back({lack.atOffset, lack.offset, std::string(), lack.text});
    // Tested before stopCode, so a cut-off container that also left a code gives one finding, not
    // two.
    if (inv.cutOff)
        findings.push_back({true, inv.stopOffset, std::string(), "the file ends inside a record"});
    else if (inv.stopCode != 0)
        findings.push_back({true, inv.stopOffset, std::string(), LibraryMessage(inv.stopCode)});
    return findings;
}

// Undecoded or unknown records do not fail a listing; they count only in VerifyStatus.
int ListStatus(const Inventory& inv) {
    return !inv.headerValid || inv.stopCode != 0 || inv.cutOff ? kExitFailed : kExitOk;
}

int VerifyStatus(const Inventory& inv) {
    return !inv.headerValid || !VerifyFindings(inv).empty() ? kExitFailed : kExitOk;
}

// Works in two passes, because no line can be printed before the widest cell of each column is
// known. The status returned has to match ListStatus.
int PrintList(const Inventory& inv, const char* path, FILE* out) {
    if (!inv.headerValid) return kExitFailed;
    std::fprintf(out, "%s: system dump of controller model %d\n", path, inv.model);
    // Each column as wide as its widest entry (a unit such as 10000_5001 or a
    // count past a terabyte), so that every line keeps the header's columns.
    struct Column {
        const char* title;
        bool number;
        size_t width;
    };
    // The widths are minimums and already hold their titles, which the loop below does not
    // measure. The order has to be that of the cells pushed into rows.
    Column columns[] = {{"TYPE", false, 5},     {"UNIT", false, 5},         {"RECORDS", true, 8}, {"STORED", true, 12},
                        {"INFLATED", true, 12}, {"COMPRESSION", false, 13}, {"GAPS", true, 5},    {"RESTARTS", true, 8},
                        {"REPEATS", true, 7},   {"FILE BYTES", true, 12}};
    constexpr size_t kColumns = sizeof(columns) / sizeof(columns[0]);
    std::vector<std::vector<std::string>> rows;
    uint64_t records = 0, stored = 0, inflated = 0;
    for (const InventoryFile& file : inv.files) {
        const DumpFileFigures& f = file.figures;
        std::string kinds;
        for (const std::string& kind : CompressionNames(f)) kinds += (kinds.empty() ? "" : ",") + kind;
        rows.push_back({f.type, f.unit, std::to_string(f.records), std::to_string(f.stored), std::to_string(f.inflated),
                        kinds, std::to_string(f.missing), std::to_string(f.restarts), std::to_string(f.repeats),
                        std::to_string(f.bytes)});
        // A unit of 10000_5001 has 10 characters and widens UNIT from 5 to 10 for the title line
        // and every row.
        for (size_t c = 0; c < kColumns; ++c) columns[c].width = std::max(columns[c].width, rows.back()[c].size());
        records += f.records;
        stored += f.stored;
        inflated += f.inflated;
    }
    const auto line = [&](const std::vector<std::string>& cells, const std::string& file) {
        std::string text;
        for (size_t c = 0; c < kColumns; ++c) {
            // Numbers are padded on the left and words on the right: "42" in a width of 8 gets six
            // spaces before it. The min keeps the unsigned subtraction from wrapping if a cell is
            // wider than its column.
            const std::string pad(columns[c].width - std::min(columns[c].width, cells[c].size()), ' ');
            text += (c == 0 ? "" : " ") + (columns[c].number ? pad + cells[c] : cells[c] + pad);
        }
        std::fprintf(out, "%s  %s\n", text.c_str(), file.c_str());
    };
    std::vector<std::string> titles;
    for (const Column& c : columns) titles.emplace_back(c.title);
    line(titles, "FILE");
    // rows and inv.files run in parallel, one row per file, so the same index serves both.
    for (size_t i = 0; i < rows.size(); ++i)
        line(rows[i], inv.files[i].name + (inv.files[i].figures.complete ? "" : " (no last record)"));
    std::fprintf(out,
                 "total: %s, %s, %s stored, %s inflated; %s, %" PRIu64 " of unknown type, %" PRIu64 " not selected\n",
                 Counted(inv.files.size(), "file", "files").c_str(), Counted(records, "record", "records").c_str(),
                 Counted(stored, "byte", "bytes").c_str(), Counted(inflated, "byte", "bytes").c_str(),
                 Counted(inv.counts.results, "result record", "result records").c_str(), inv.counts.unknown,
                 inv.counts.unselected);
    // Only these two kinds are listed; PrintVerify shows the others as well. Both formats for a
    // skipped stretch receive the same two arguments, so the one without an offset uses "%.0s" to
    // consume the offset text and print none of it.
    for (const ContainerLack& lack : ContainerLacks(inv.counts, inv.cutOff)) {
        if (lack.kind == ContainerLack::Kind::NoFinalReport)
            std::fprintf(out, "the system dump ends at offset %s without its final report\n",
                         LongOffsetText(lack.offset).c_str());
        // What --salvage searched over, where it lies.
        if (lack.kind == ContainerLack::Kind::Skipped)
            std::fprintf(out, lack.atOffset ? "offset %s: %s\n" : "%.0s%s\n", LongOffsetText(lack.offset).c_str(),
                         lack.text.c_str());
    }
    if (inv.stopCode != 0 || inv.cutOff) {
        std::fprintf(out, "the listing ends at offset %s: %s\n", LongOffsetText(inv.stopOffset).c_str(),
                     inv.cutOff ? "the file ends inside a record" : LibraryMessage(inv.stopCode).c_str());
        return kExitFailed;
    }
    return kExitOk;
}

int PrintVerify(const Inventory& inv, const char* path, FILE* out) {
    if (!inv.headerValid) return kExitFailed;
    const std::vector<InventoryFinding> findings = VerifyFindings(inv);
    for (const InventoryFinding& f : findings) {
        if (f.atOffset)
            std::fprintf(out, "offset %s: %s\n", LongOffsetText(f.offset).c_str(), f.text.c_str());
        else  // about a dump file, or the container as a whole
            std::fprintf(out, "%s: %s\n", f.file.empty() ? path : f.file.c_str(), f.text.c_str());
    }
    // The c_str() pointers belong to temporaries that live until this call ends; taking one into a
    // variable beforehand would leave it dangling.
    std::fprintf(
        out, "%s: controller model %d, %s, %s: %s\n", path, inv.model,
        Counted(inv.counts.records, "record", "records").c_str(),
        Counted(inv.files.size(), "dump file", "dump files").c_str(),
        findings.empty() ? "no damage found" : (Counted(findings.size(), "problem", "problems") + " found").c_str());
    return VerifyStatus(inv);
}
