#include "Inventory.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <map>

#include "../common/ConversionReport.h"
#include "../common/common.h"
#include "../dump/DataClassTable.h"
#include "../dump/DataManager.h"
#include "../dump/ExtractDump.h"
#include "../extlib/ExtLib.h"
#include "OptionManager.h"
#include "ToolReport.h"

namespace {

struct KindName {
    DumpSelect select;
    const char* name;
};
constexpr KindName kKindNames[] = {
    {DumpSelect::GUM, "GUM"}, {DumpSelect::SM, "SM"},       {DumpSelect::PM, "PM"},
    {DumpSelect::LM, "LM"},   {DumpSelect::SYS, "SYS"},     {DumpSelect::LCP, "LCP"},
    {DumpSelect::SAS, "SAS"}, {DumpSelect::WCHK1, "WCHK1"}, {DumpSelect::Rapid, "Rapid"},
};

// The classification row of a record, found the way the classification finds it.
const DumpClassRow* ClassRow(uint32_t apId, uint32_t subCode) {
    const DumpClassRow* begin = nullptr;
    const DumpClassRow* end = nullptr;
    if (apId == DataHeader::kApIdDkc1 || apId == DataHeader::kApIdDkc2) {
        begin = std::begin(kDkcClassTable);
        end = std::end(kDkcClassTable);
    } else if (apId == DataHeader::kApIdGum) {
        begin = std::begin(kGumClassTable);
        end = std::end(kGumClassTable);
    }
    for (const DumpClassRow* row = begin; row != end; ++row)
        if (row->subCode == subCode) return row;
    return nullptr;
}

std::string KindOf(const DumpClassRow* row) {
    for (const KindName& k : kKindNames)
        if (row != nullptr && k.select == row->select) return k.name;
    return "?";
}

std::string UnitOf(const DumpClassRow* row, const DumpDataInfo& info) {
    char unit[32];
    if (row == nullptr || row->name == DumpName::Dummy) return "-";
    if (row->name == DumpName::A0)
        std::snprintf(unit, sizeof(unit), "%02x", info.AdditinalInfo[0]);
    else
        std::snprintf(unit, sizeof(unit), "%02x_%02x", info.AdditinalInfo[0], info.AdditinalInfo[1]);
    return unit;
}

// The sequence bookkeeping of a writer, without the writing: a record at or
// below the stream's first number starts it over, one already written is a
// repeat, and a stream that ended starts over with its next record. False
// for a repeat.
bool CountSequence(InventoryFile* file, uint32_t seq, bool last) {
    if (file->complete || (!file->seen.empty() && seq <= file->first)) {
        ++file->restarts;
        file->seen.clear();
        file->complete = false;
        file->holds = 0;  // the file is written anew
    }
    if (file->seen.empty()) {
        file->first = seq;
        file->seenCount = 0;
    }
    if (last) file->complete = true;
    std::map<uint32_t, uint32_t>& runs = file->seen;
    auto next = runs.upper_bound(seq);  // first run starting after seq
    auto prev = next == runs.begin() ? runs.end() : std::prev(next);
    if (prev != runs.end() && seq <= prev->second) {
        ++file->repeats;
        return false;
    }
    ++file->seenCount;
    const bool joinsPrev = prev != runs.end() && static_cast<uint64_t>(prev->second) + 1 == seq;
    const bool joinsNext = next != runs.end() && static_cast<uint64_t>(seq) + 1 == next->first;
    if (joinsPrev && joinsNext) {
        prev->second = next->second;
        runs.erase(next);
    } else if (joinsPrev) {
        prev->second = seq;
    } else if (joinsNext) {
        const uint32_t end = next->second;
        runs.erase(next);
        runs.emplace(seq, end);
    } else {
        runs.emplace(seq, seq);
    }
    return true;
}

uint64_t Gaps(const InventoryFile& file) {
    if (file.seen.empty()) return 0;
    const uint64_t span = static_cast<uint64_t>(file.seen.rbegin()->second) - file.seen.begin()->first + 1;
    return span - file.seenCount;
}

// Two halves of eight digits, the high one first: 0x123456789 becomes 0x00000001_23456789. That is
// 19 characters, well within the buffer.
std::string Hex(uint64_t offset) {
    char text[32];
    std::snprintf(text, sizeof(text), "0x%08X_%08X", static_cast<unsigned>(offset >> 32),
                  static_cast<unsigned>(offset & 0xFFFFFFFFu));
    return text;
}

std::string Message(int code) {
    std::string text = com_GetErrorMessage(static_cast<unsigned long>(code));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

void TakeInventory(COptionManager* options, ExtLibraryInfo* libs, Inventory* inv) {
    com_SetReturnCode(RC_NORMAL_END);
    com_ClearLastFailure();
    const char* path = options->GetCGIDumpFileName();
    struct stat st;
    if (stat(path, &st) == 0) inv->bytes = static_cast<uint64_t>(st.st_size);
    // The check keeps a pipe open for the reading that follows.
    std::unique_ptr<CExtractDump> check = CExtractDump::Create(nullptr, nullptr, nullptr);
    if (!check->GetDkcModelbyCGIDump(path, &inv->model)) {
        inv->stopCode = com_GetRetrunCode();
        return;
    }
    inv->headerValid = true;
    std::unique_ptr<CDataManager> manager =
        CDataManager::Create(options, libs->zlib.get(), libs->lz4.get(), inv->model);
    if (!check->OpenInput(manager.get(), path) || !manager->CheckDumpFileHeader()) {
        inv->stopCode = com_GetRetrunCode();
        return;
    }
    const uint64_t size = inv->bytes;
    std::map<std::string, size_t> byName;
    for (;;) {
        const uint64_t offset = manager->GetConsumed();
        bool eof = false;
        if (!manager->ReadDumpData(&eof)) {
            inv->stopCode = com_GetRetrunCode();
            inv->stopOffset = offset;
            // A read that came short at the end of the file: the input was cut off.
            const uint64_t left = size > offset ? size - offset : 0;
            const uint32_t dataSize = manager->GetERRXDataSize();
            inv->cutOff =
                inv->stopCode == RC_READ_FILE &&
                (left < DataHeader::kSize || (dataSize >= DataHeader::kDataSizeBase &&
                                              left - DataHeader::kSize < dataSize - DataHeader::kDataSizeBase));
            break;
        }
        if (eof) {
            // The header came whole but its payload did not.
            inv->cutOff = manager->GetConsumed() > offset;
            inv->stopOffset = offset;
            break;
        }
        ++inv->records;
        const uint64_t stored = manager->GetConsumed() - offset - DataHeader::kSize;
        DumpDataInfo info;
        manager->GetDumpDataInfo(&info, false);
        if (info.type == DUMP_TYPE_NOT_SELECTED) {
            ++inv->skippedRecords;
            continue;
        }
        if (info.type == DUMP_TYPE_UNKNOWN) {
            ++inv->unknownRecords;
            continue;
        }
        if (CDataManager::isResultCheck(&info)) {
            ++inv->resultRecords;
            continue;
        }
        auto found = byName.find(info.fileName);
        if (found == byName.end()) {
            const DumpClassRow* row = ClassRow(manager->GetERRXApId(), info.SubCode);
            InventoryFile file;
            file.name = info.fileName;
            file.kind = KindOf(row);
            file.unit = UnitOf(row, info);
            found = byName.emplace(info.fileName, inv->files.size()).first;
            inv->files.push_back(file);
        }
        InventoryFile& file = inv->files[found->second];
        ++file.records;
        file.stored += stored;
        const uint32_t dataSize = manager->GetERRXDataSize();
        const uint64_t inflated = dataSize > DataHeader::kDataSizeBase ? dataSize - DataHeader::kDataSizeBase : 0;
        // The GUM writer leaves out the header that begins each GUM payload.
        const uint64_t header = info.type == DUMP_TYPE_GUM_DATA ? DataHeader::kGumMappInftSize : 0;
        file.stores[manager->isDataCompress() ? manager->GetDataCompressType() : 0] = true;
        const uint32_t seq = manager->GetGMFTSeqNum();
        if (manager->IsPayloadDecodeFailed()) {
            ++file.decodeFailures;
            char text[KELVO_PATH_MAX + 96];
            std::snprintf(text, sizeof(text), "payload could not be decoded: %s, SeqNum=0x%08X", file.name.c_str(),
                          seq);
            inv->problems.push_back({offset, text, file.name});
        }
        const bool last = info.type == DUMP_TYPE_GUM_DATA ? manager->GetOzGUMFuncCode() == 15
                                                          : manager->GetERRXTransFrame() == DataHeader::kLastTransFrame;
        if (CountSequence(&file, seq, last)) {
            file.inflated += inflated;
            file.holds += inflated > header ? inflated - header : 0;
        }
    }
    // A pipe has no size but what came through it.
    if (manager->IsSequentialInput()) inv->bytes = manager->GetConsumed();
    manager->CloseReadDump();
    for (InventoryFile& file : inv->files) file.gaps = Gaps(file);
}

std::vector<std::string> CompressionNames(const InventoryFile& f) {
    static const char* const kStores[] = {"stored", "zlib", "lz4"};
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i)
        if (f.stores[i]) names.emplace_back(kStores[i]);
    return names;
}

std::vector<InventoryFinding> VerifyFindings(const Inventory& inv) {
    std::vector<InventoryFinding> findings;
    for (const InventoryProblem& p : inv.problems) findings.push_back({true, p.offset, p.file, p.text});
    for (const InventoryFile& f : inv.files) {
        if (f.gaps != 0)
            findings.push_back({false, 0, f.name, Counted(f.gaps, "sequence number", "sequence numbers") + " missing"});
        if (!f.complete) findings.push_back({false, 0, f.name, "its last record is missing"});
    }
    if (inv.cutOff)
        findings.push_back({true, inv.stopOffset, std::string(), "the file ends inside a record"});
    else if (inv.stopCode != 0)
        findings.push_back({true, inv.stopOffset, std::string(), Message(inv.stopCode)});
    return findings;
}

// Judges only whether the container could be read to its end; gaps or undecoded records in a dump
// file leave it at 0.
int ListStatus(const Inventory& inv) { return !inv.headerValid || inv.stopCode != 0 || inv.cutOff ? 1 : 0; }

// Stricter than ListStatus: a single finding of either kind is enough for 1.
int VerifyStatus(const Inventory& inv) { return !inv.headerValid || !VerifyFindings(inv).empty() ? 1 : 0; }

int PrintList(const Inventory& inv, const char* path, FILE* out) {
    if (!inv.headerValid) return 1;
    std::fprintf(out, "%s: system dump of controller model %d\n", path, inv.model);
    std::fprintf(out, "%-5s %-5s %8s %12s %12s %-13s %5s %8s %7s %12s  %s\n", "TYPE", "UNIT", "RECORDS", "STORED",
                 "INFLATED", "COMPRESSION", "GAPS", "RESTARTS", "REPEATS", "FILE BYTES", "FILE");
    uint64_t records = 0, stored = 0, inflated = 0;
    for (const InventoryFile& f : inv.files) {
        std::string kinds;
        for (const std::string& kind : CompressionNames(f)) kinds += (kinds.empty() ? "" : ",") + kind;
        std::fprintf(out,
                     "%-5s %-5s %8" PRIu64 " %12" PRIu64 " %12" PRIu64 " %-13s %5" PRIu64 " %8" PRIu64 " %7" PRIu64
                     " %12" PRIu64 "  %s%s\n",
                     f.kind.c_str(), f.unit.c_str(), f.records, f.stored, f.inflated, kinds.c_str(), f.gaps, f.restarts,
                     f.repeats, f.holds, f.name.c_str(), f.complete ? "" : " (no last record)");
        records += f.records;
        stored += f.stored;
        inflated += f.inflated;
    }
    std::fprintf(
        out, "total: %s, %s, %s stored, %s inflated; %s, %" PRIu64 " of unknown type, %" PRIu64 " not selected\n",
        Counted(inv.files.size(), "file", "files").c_str(), Counted(records, "record", "records").c_str(),
        Counted(stored, "byte", "bytes").c_str(), Counted(inflated, "byte", "bytes").c_str(),
        Counted(inv.resultRecords, "result record", "result records").c_str(), inv.unknownRecords, inv.skippedRecords);
    if (inv.stopCode != 0 || inv.cutOff) {
        std::fprintf(out, "the listing ends at offset %s: %s\n", Hex(inv.stopOffset).c_str(),
                     inv.cutOff ? "the file ends inside a record" : Message(inv.stopCode).c_str());
        return 1;
    }
    return 0;
}

int PrintVerify(const Inventory& inv, const char* path, FILE* out) {
    if (!inv.headerValid) return 1;
    const std::vector<InventoryFinding> findings = VerifyFindings(inv);
    for (const InventoryFinding& f : findings) {
        if (f.atOffset)
            std::fprintf(out, "offset %s: %s\n", Hex(f.offset).c_str(), f.text.c_str());
        else
            std::fprintf(out, "%s: %s\n", f.file.c_str(), f.text.c_str());
    }
    std::fprintf(
        out, "%s: controller model %d, %s, %s: %s\n", path, inv.model,
        Counted(inv.records, "record", "records").c_str(), Counted(inv.files.size(), "dump file", "dump files").c_str(),
        findings.empty() ? "no damage found" : (Counted(findings.size(), "problem", "problems") + " found").c_str());
    return VerifyStatus(inv);
}
