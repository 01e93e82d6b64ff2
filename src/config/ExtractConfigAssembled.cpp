// The individually assembled tables: ractst (with .CopyInfo) and aouvolcnct,
// read from the SM dump files their layouts name and written as configuration
// files.
#include <cstring>
#include <utility>
#include <vector>

#include "common/ConversionReport.h"
#include "common/SmDumpFile.h"
#include "common/common.h"
#include "config/AssembledTables.h"
#include "config/ExtractConfig.h"
#include "config/OutputLayout.h"

void CExtractConfig::ReportSourceCutOff(const char* tableName, const char* dumpFileName) {
    com_OutputTrace(
        "!!! Warning !!! The table reaches past the end of the dump file; what lies past it is left out."
        "(table=%s,file=%s)",
        tableName, dumpFileName);
}

// The classes without a ractst record (QB310, TERN5) write nothing.
bool CExtractConfig::ExtractConfigIndividually_ractst() {
    const RactstLayout& layout = kRactstLayouts[ModelLayout()];
    if (!layout.built) return true;
    m_reach.BeginOutput();

    char path[KELVO_PATH_MAX];
    CSmDumpFile file;
    // The context ends with the assembly, however it ends.
    struct ContextEnd {
        CSourceNotes& notes;
        ~ContextEnd() { notes.EndContext(); }
    } endContext{m_notes};
    m_notes.AssembledContext("ractst");
    const char* loaded = nullptr;
    bool hasCopyInfo = false;
    uint32_t copyInfo = 0;
    RactstCopies copies;
    // The sources in table order; each file is read once. A missing file or
    // eyecatcher ends the assembly with nothing written.
    for (const RactstSourceInfo& src : kRactstSources) {
        if (loaded == nullptr || std::strcmp(loaded, src.fileName) != 0) {
            if (!OpenSmFile(src.fileName, &file)) return true;
            loaded = src.fileName;
            if (src.source == kRactst_rcft_actmmt) hasCopyInfo = file.GetLongAt(kCopyInfoOffset, &copyInfo);
        }
        RactstCopy& copy = copies[src.source];
        if (!GetRactstSource(file, src.source, layout, &copy)) return true;
        if (copy.cutOff) ReportSourceCutOff(src.tableName, src.fileName);
        m_notes.AddSource(src.tableName, src.fileName, copy.at);
    }

    std::vector<SourcePiece> pieces;
    const std::vector<char> image = Set_rcfo_ractstt(copies, layout, m_notes.IsKept() ? &pieces : nullptr);
    // The pieces name their sources by number; the notes by file.
    m_notes.NameFiles(&pieces, [](int source) { return kRactstSources[source].fileName; });
    m_notes.SetPending(std::move(pieces));
    if (!Output_common_struct(image.data(), image.size(), kRactstFileName)) return false;
    if (!hasCopyInfo) {
        // Zero bytes would claim a copy the dump never named.
        com_OutputTrace(
            "!!! Warning !!! The copy information lies past the end of the dump file; %s is not written."
            "(file=%s)",
            kCopyInfoFileName, kRactstSources[kRactst_rcft_actmmt].fileName);
        return true;
    }
    char bytes[4];
    com_SetLong(bytes, copyInfo);
    SourcePiece p;
    p.at = 0;
    p.length = p.present = sizeof(bytes);
    p.file = m_notes.FileIndex(kRactstSources[kRactst_rcft_actmmt].fileName);
    p.from = kCopyInfoOffset;
    m_notes.SetPending({p});
    if (!Output_common_struct(bytes, sizeof(bytes), kCopyInfoFileName)) return false;
    // Hidden where the system knows the attribute; the result is not examined.
    if (JoinPath(path, m_configDirectory, kCopyInfoFileName)) plat_AddHiddenAttribute(path);
    return true;
}

bool CExtractConfig::ExtractConfigIndividually_aouvolcnct() {
    m_reach.BeginOutput();
    std::vector<char> table;
    Initialize_aouvolcnct(&table);
    const bool ok = SetAouVolDefined(&table) && Output_aouvolcnct(table);
    m_aouvolcnctPieces.clear();
    m_notes.EndContext();
    return ok;
}

bool CExtractConfig::ReadDump_aouvolcnct(CSmDumpFile* sm00, CSmDumpFile* sm04) {
    return OpenSmFile(kVfsppdirFileName, sm00) && OpenSmFile(kCvdevinfFileName, sm04);
}

bool CExtractConfig::SetAouVolDefined(std::vector<char>* table) {
    CSmDumpFile sm00;
    CSmDumpFile sm04;
    if (!ReadDump_aouvolcnct(&sm00, &sm04)) return false;
    return SetStructure_aouvolcnct(sm00, sm04, table);
}

bool CExtractConfig::SetStructure_aouvolcnct(const CByteSource& sm00, const CByteSource& sm04,
                                             std::vector<char>* table) {
    const AouvolcnctLayout& layout = kAouvolcnctLayouts[ModelLayout()];
    if (!layout.built) return false;
    AouvolcnctCutOff cut;
    AouvolcnctTrace trace;
    if (!AssembleAouvolcnct(sm00, sm04, m_rcftAllorgt, layout, table, &cut, m_notes.IsKept() ? &trace : nullptr))
        return false;
    m_notes.AssembledContext("aouvolcnct");
    m_notes.AddSource(kVfsppdirEyecatcher, kVfsppdirFileName, trace.vfsppdir);
    m_notes.AddSource(kCvdevinfEyecatcher, kCvdevinfFileName, trace.cvdevinf[0]);
    m_notes.AddSource(kCvdevinfEyecatcher, kCvdevinfFileName, trace.cvdevinf[1]);
    // The trace names dkcsm00.dmp 0 and dkcsm04.dmp 1; the notes by file.
    m_notes.NameFiles(&trace.pieces, [](int file) { return file == 0 ? kVfsppdirFileName : kCvdevinfFileName; });
    m_aouvolcnctPieces = std::move(trace.pieces);
    if (cut.cvdevinf) ReportSourceCutOff(kCvdevinfEyecatcher, kCvdevinfFileName);
    if (cut.vfsppdir) ReportSourceCutOff(kVfsppdirEyecatcher, kVfsppdirFileName);
    return true;
}

bool CExtractConfig::Output_aouvolcnct(const std::vector<char>& table) {
    bool ok = false;
    for (uint32_t f = 0; f < kAouvolcnctFiles; ++f) {
        // Each file: its records unset, then the values the assembly set in it.
        const uint64_t start = uint64_t{f} * kAouvolcnctFileSize;
        std::vector<SourcePiece> pieces(1);
        pieces[0].kind = SourcePiece::Kind::Records;
        pieces[0].length = kAouvolcnctFileSize;
        pieces[0].value = start / kAouvolcnctRecordSize;
        for (const SourcePiece& p : m_aouvolcnctPieces) {
            if (p.at < start || p.at - start >= kAouvolcnctFileSize) continue;
            pieces.push_back(p);
            pieces.back().at -= start;
        }
        m_notes.SetPending(std::move(pieces));
        char name[kFileNameMax];
        ok = FormatFileName(kAouvolcnctFileName, f, name, sizeof(name)) &&
             Output_common_struct(table.data() + f * kAouvolcnctFileSize, kAouvolcnctFileSize, name);
    }
    return ok;
}

// Which layouts assemble what is said by their records alone: a layout without
// one reads no file and writes nothing.
bool CExtractConfig::ExtractConfigIndividually() {
    ExtractConfigIndividually_ractst();
    if (kAouvolcnctLayouts[ModelLayout()].built) ExtractConfigIndividually_aouvolcnct();
    return true;
}
