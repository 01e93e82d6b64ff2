// Rows of the eyecatcher tables that drive the scan of the SM dump files, and
// the generic row lookup shared by every extractor family. The rows and the
// scan texts are listed once, in ConfTables.def.
#pragma once

#include <cstddef>
#include <cstdint>

// One row of a ConfTable.
struct ConfigTableInfo {
    const char* eyecatcher;  // compared over at most 12 characters, NUL included
    const char* tableName;
};

// Every family's ConfTable has these rows, in this order: kRow_ + table name.
enum ConfRow : size_t {
#define CONF_TABLE(table, eyecatcher) kRow_##table,
#include "config/ConfTables.def"
    kConfTableRows
};

// The rows themselves: the texts are the same in every family, so every
// family's ConfTable names this one table.
inline constexpr ConfigTableInfo kConfTable[kConfTableRows] = {
#define CONF_TABLE(table, eyecatcher) {eyecatcher, #table},
#include "config/ConfTables.def"
};

// The texts the scan searches the SM dump files for, in the order of the search.
inline constexpr const char* kConfScanTexts[] = {
#define CONF_SCAN(text) text,
#include "config/ConfTables.def"
};
constexpr size_t kConfScanTextCount = sizeof(kConfScanTexts) / sizeof(kConfScanTexts[0]);

// The type of the ConfTable name: a reference to kConfTable, the one row table of every family.
using ConfTableRef = const ConfigTableInfo (&)[kConfTableRows];

// Width of the eyecatcher field of a table image; rows are compared over it.
constexpr size_t kEyecatcherCompareLength = 12;

// Row whose eyecatcher matches the text at `at`, compared like strncmp over
// 12 characters but never past `remaining`; -1 when no row matches.
int FindConfRow(const ConfigTableInfo* confTable, const char* at, uint64_t remaining);

namespace conf_table_checks {

constexpr bool StartsWith(const char* s, const char* prefix) {
    for (; *prefix != '\0'; ++s, ++prefix)
        if (*s != *prefix) return false;
    return true;
}
// A scan text that starts no row would only cost the scan time.
constexpr bool EveryScanTextStartsARow() {
    for (const char* text : kConfScanTexts) {
        bool starts = false;
        for (const ConfigTableInfo& row : kConfTable) starts = starts || StartsWith(row.eyecatcher, text);
        if (!starts) return false;
    }
    return true;
}

}  // namespace conf_table_checks

static_assert(conf_table_checks::EveryScanTextStartsARow(), "a scan text of ConfTables.def starts no ConfTable row");
