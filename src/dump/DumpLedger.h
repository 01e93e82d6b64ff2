// The split's account of its dump files: what each holds and lacks, kept by
// its writers as they decide, the same whether the split writes the files or
// only counts them (a dry run). A conversion hands it to its record at the
// end of the split; kelvotool's --list and --verify read it.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "common/ConversionReport.h"

struct DumpLedgerEntry {
    std::string name;  // relative to the output directory, as the file is named now
    DumpFileFigures figures;
};

class CDumpLedger {
public:
    // The figures of a file, made on its first record with its type and unit;
    // a file met again (its stream ended and a record of it came after) keeps
    // them: its writer decides. The figures stay where they are until Clear.
    DumpFileFigures* Open(const char* name, const std::string& type, const std::string& unit);
    // The file now bears another name.
    void Rename(const std::string& from, const std::string& to);
    // The names of the files in directory (relative to the output directory)
    // that match the pattern, sorted byte-wise.
    std::vector<std::string> Names(const std::string& directory, const char* pattern) const;
    // In the order of their first records.
    const std::deque<DumpLedgerEntry>& Entries() const { return m_entries; }
    void Clear();

private:
    std::deque<DumpLedgerEntry> m_entries;  // a deque: entries never move
    std::map<std::string, size_t> m_index;  // name -> position in m_entries
};
