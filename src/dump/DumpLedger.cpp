/*
 * Keeps the figures of each dump file in m_entries and finds them through m_index, which maps a
 * file name to its position there. Open adds to both, Rename moves the key while the figures stay
 * in place, and Names reads the index alone, so replaced files are not listed.
 */
#include "dump/DumpLedger.h"

#include "common/common.h"

DumpFileFigures* CDumpLedger::Open(const char* name, const std::string& type, const std::string& unit) {
    auto found = m_index.find(name);
    // A name opened again gets its existing figures; type and unit are then ignored.
    if (found != m_index.end()) return &m_entries[found->second].figures;
    m_index.emplace(name, m_entries.size());
    m_entries.emplace_back();
    DumpLedgerEntry& entry = m_entries.back();
    entry.name = name;
    entry.figures.type = type;
    entry.figures.unit = unit;
    return &entry.figures;
}

void CDumpLedger::Rename(const std::string& from, const std::string& to) {
    auto found = m_index.find(from);
    if (found == m_index.end()) return;
    const size_t at = found->second;
    m_index.erase(found);
    // A file of the new name is replaced: it is no longer there.
    auto replaced = m_index.find(to);
    if (replaced != m_index.end()) {
        // The entry stays, nameless, because removing it would shift the positions held in the
        // index.
        m_entries[replaced->second].name.clear();
        m_index.erase(replaced);
    }
    m_entries[at].name = to;
    m_index.emplace(to, at);
}

std::vector<std::string> CDumpLedger::Names(const std::string& directory, const char* pattern) const {
    const std::string prefix = directory + KELVO_SEP;
    std::vector<std::string> names;
    for (const auto& entry : m_index) {
        const std::string& name = entry.first;
        // Only files directly in the directory count, not those deeper down.
        if (name.compare(0, prefix.size(), prefix) != 0 || name.find(KELVO_SEP[0], prefix.size()) != std::string::npos)
            continue;
        if (wildcardmatch(pattern, name.c_str() + prefix.size())) names.push_back(name.substr(prefix.size()));
    }
    return names;  // the index is sorted byte-wise, and so are its leaves under one prefix
}

void CDumpLedger::Clear() {
    m_entries.clear();
    m_index.clear();
}
