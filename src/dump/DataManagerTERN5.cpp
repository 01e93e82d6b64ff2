/*
 * Gives WCHK1 dumps a provisional name when their file name is built, and works out the final
 * names once the files exist. RenameWCHK1Dump gathers the provisional names from the ledger, the
 * held tree or the directory, has MakeNewFilenameList split them into groups of the same dump, and
 * then renames file by file. MakeNewFilename decides within a group which generation gets .dmp and
 * which .dm1. The ledger follows each rename that succeeds, in a dry run too.
 */
#include "dump/DataManagerTERN5.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/ConversionReport.h"
#include "common/TreeNames.h"
#include "dump/DumpLedger.h"
#include "dump/WCHK1Name.h"

void CDataManagerTERN5::MakeWCHK1FilePart(char* out, size_t size, uint32_t a0, uint32_t a1) const {
    WCHK1Name::MakeProvisional(out, size, a0, a1);
}

// Writes only the entries from first on that get a new name, so newNames must already be a copy of
// names. The group must be sorted, since the order of a pair tells its older file from its newer
// one.
void CDataManagerTERN5::MakeNewFilename(const std::vector<FileNameList>& names, std::vector<FileNameList>* newNames,
                                        size_t first, size_t size) {
    std::vector<FileNameList>& out = *newNames;
    if (size == 1) {
        if (WCHK1Name::IsProvisional(names[first].name))
            out[first].name = WCHK1Name::Renamed(names[first].name, ".dmp");
        return;
    }
    if (size != 2) return;  // three or more generations: no way to tell the newest
    const std::string& n1 = names[first].name;
    const std::string& n2 = names[first + 1].name;
    // A name of another length leaves the whole pair unchanged, even if the other one is
    // provisional.
    if (n1.size() != WCHK1Name::kProvisionalLength || n2.size() != WCHK1Name::kProvisionalLength) return;
    const bool v1 = WCHK1Name::IsProvisional(n1);
    const bool v2 = WCHK1Name::IsProvisional(n2);
    if (!v1 && !v2) return;
    if (v1 && !v2) {
        out[first].name = WCHK1Name::Renamed(n1, ".dmp");
    } else if (!v1 && v2) {
        out[first + 1].name = WCHK1Name::Renamed(n2, ".dmp");
    } else if (WCHK1Name::GenerationDigit(n1) == '0' && WCHK1Name::GenerationDigit(n2) == 'f') {
        // The generation counter wrapped from ff to 00: 00 is the newer one.
        out[first].name = WCHK1Name::Renamed(n1, ".dmp");
        out[first + 1].name = WCHK1Name::Renamed(n2, ".dm1");
    } else {
        // Without a wrap the later name in sort order is the newer: digits 3 and 4 give .dm1 to
        // the first and .dmp to the second.
        out[first].name = WCHK1Name::Renamed(n1, ".dm1");
        out[first + 1].name = WCHK1Name::Renamed(n2, ".dmp");
    }
}

void CDataManagerTERN5::MakeNewFilenameList(const std::vector<FileNameList>& names,
                                            std::vector<FileNameList>* newNames) {
    *newNames = names;
    size_t first = 0;
    // Runs one step past the end so that the last group is closed too: with names A, A, B the
    // calls cover (0, 2) at i = 2 and (2, 1) at i = 3. An empty list makes no call.
    for (size_t i = 1; i <= names.size(); ++i) {
        const bool sameGroup = i < names.size() && WCHK1Name::SameDump(names[i].name, names[first].name);
        if (sameGroup) continue;
        if (first < names.size()) MakeNewFilename(names, newNames, first, i - first);
        first = i;
    }
}

void CDataManagerTERN5::RenameWCHK1Dump(const char* outputDirectory) {
    const std::string relative = KELVO_TREE_DUMP;
    const std::string dir = std::string(outputDirectory) + KELVO_SEP + relative;
    const std::string prefix = relative + KELVO_SEP;
    // A conversion lists and renames through its held dump directory, never
    // through a directory swapped in at that name; a dry run renames the
    // files it would have written.
    const bool tree = !m_dryRun && com_IsOutputRecordActive();
    std::vector<FileNameList> names;
    // With no ledger a dry run has no names to work on and ends at the empty check below.
    if (m_dryRun) {
        if (m_ledger != nullptr)
            for (std::string& n : m_ledger->Names(relative, WCHK1Name::kRenamePattern))
                names.push_back(FileNameList{std::move(n)});
    } else if (tree) {
        std::vector<std::string> found;
        com_ListTreeDirectory(relative.c_str(), WCHK1Name::kRenamePattern, &found);
        // Grouping compares neighbours only, so files of one dump must stand next to each other.
        std::sort(found.begin(), found.end());
        for (std::string& n : found) names.push_back(FileNameList{std::move(n)});
    } else {
        names = com_SearchFile(dir.c_str(), WCHK1Name::kRenamePattern);
    }
    if (names.empty()) return;
    std::vector<FileNameList> newNames;
    MakeNewFilenameList(names, &newNames);
    for (size_t i = 0; i < names.size(); ++i) {
        // Unchanged names, such as those in groups of three or more, are left alone.
        if (newNames[i].name == names[i].name) continue;
        const std::string from = prefix + names[i].name;
        const std::string to = prefix + newNames[i].name;
        // A dry run counts as renamed from the start, so its ledger still takes the new names.
        bool renamed = m_dryRun;
        PlatformError e;
        const std::string fromPath = dir + KELVO_SEP + names[i].name;
        const std::string toPath = dir + KELVO_SEP + newNames[i].name;
        if (tree) {
            renamed = com_RenameTreeOutput(relative.c_str(), names[i].name.c_str(), newNames[i].name.c_str(), &e);
        } else if (!m_dryRun) {
            // Clears a file already at the new name; with none there, the call fails without
            // effect.
            std::remove(toPath.c_str());
            renamed = plat_RenameFile(fromPath.c_str(), toPath.c_str(), &e);
        }
        if (renamed) {
            if (!m_dryRun) {
                com_NoteOutputRenamed(from.c_str(), to.c_str());
                // The console named the file by its provisional name when it was made.
                com_DisplayMessage("Rename %s to %s\n", from.c_str(), to.c_str());
            }
            if (m_ledger != nullptr) m_ledger->Rename(from, to);
        } else {
            // The file keeps its provisional name, which no reader of the
            // output looks for: said, and counted as a failed output.
            com_OutputTrace("!!! Warning !!! Failed to rename the file.(file=%s,new=%s,%s)", fromPath.c_str(),
                            toPath.c_str(), plat_ErrorFields(e).c_str());
            com_NoteOutputFailed(from.c_str(), e.err, OutputKind::DumpFile);
        }
    }
}
