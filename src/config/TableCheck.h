// Compile-time checks of the constant tables that name what they find: a
// check returns the first fault as a TableFault, and its static_assert reads
// it through TableCheck, so that a fault stops the build with the fault, the
// table, the row, the layout column and the value as template arguments in
// the compiler's message, e.g.
//   TableCheck<(& kOffsetsDoNotAscend), (& kOffsetRowsTable), 27, 3, 1234>.
// The tests run the same checks and print the fault.
#pragma once

#include <cstddef>
#include <cstdint>

struct TableFault {
    const char* what;   // kNoTableFault: none
    const char* table;  // the table's name
    size_t row;         // index of the row in the table
    size_t column;      // layout column (LayoutColumn), or 0 where the table has none
    uint64_t value;     // the value at fault
};

inline constexpr char kNoTableFault[] = "";
inline constexpr TableFault kTableSound = {kNoTableFault, kNoTableFault, 0, 0, 0};

constexpr bool IsSound(const TableFault& f) { return f.what == kNoTableFault; }

template <const char* What, const char* Table, size_t Row, size_t Column, unsigned long long Value>
struct TableCheck {
    static_assert(What == kNoTableFault,
                  "a constant table is inconsistent: the fault, the table, the row, the layout column and the value "
                  "are the template arguments of TableCheck above");
    static constexpr bool ok = true;
};

// static_assert(TableSoundAt<kFault>) with kFault a constexpr TableFault.
template <const TableFault& F>
constexpr bool TableSoundAt = TableCheck<F.what, F.table, F.row, F.column, F.value>::ok;
