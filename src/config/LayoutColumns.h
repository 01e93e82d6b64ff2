// The one column scheme of every record table of pass 2. A model reads its
// tables with its LayoutColumn (the model table, ModelTable.h, maps model
// codes to columns). A table whose values differ between the QB310 models
// has one cell per column (ByModelLayout); every other table has one cell
// per extractor-class layout (ByClass), the QB310 models sharing the first.
//
// The cells are fields named after their columns and tables write them with
// designated initializers, {.QB310 = a, .QB320 = b, ...}: a value stands next
// to the name of its column, a cell out of order does not compile, and a cell
// left out does not either (a type without a default) or warns under -Wextra.
#pragma once

#include <cstddef>

#include "common/ModelTable.h"

// The cell of a column past the QB310 ones, which both schemes name alike.
template <class Table>
constexpr const auto& CellAfterQB310(const Table& table, LayoutColumn c) {
    switch (c) {
        case kLayoutQB320: return table.QB320;
        case kLayoutQB320_MMEM: return table.QB320_MMEM;
        case kLayoutQB320_SMEM: return table.QB320_SMEM;
        case kLayoutTERN5: return table.TERN5;
        default: return table.Veskar4C;
    }
}

// One value per extractor-class layout.
template <class T>
struct ByClass {
    T QB310;  // the three QB310 models
    T QB320;  // QB320, serving QB320_HMEM
    T QB320_MMEM;
    T QB320_SMEM;
    T TERN5;
    T Veskar4C;

    constexpr const T& operator[](LayoutColumn c) const {
        switch (c) {
            case kLayoutQB310_1:
            case kLayoutQB310_2:
            case kLayoutQB310_3: return QB310;
            default: return CellAfterQB310(*this, c);
        }
    }
};

// One value per layout column.
template <class T>
struct ByModelLayout {
    T QB310_1;
    T QB310_2;
    T QB310_3;
    T QB320;
    T QB320_MMEM;
    T QB320_SMEM;
    T TERN5;
    T Veskar4C;

    constexpr const T& operator[](LayoutColumn c) const {
        switch (c) {
            case kLayoutQB310_1: return QB310_1;
            case kLayoutQB310_2: return QB310_2;
            case kLayoutQB310_3: return QB310_3;
            default: return CellAfterQB310(*this, c);
        }
    }
};

// The column each ByClass cell is read by (the first QB310 model's for the shared cell).
inline constexpr LayoutColumn kClassCellColumn[] = {kLayoutQB310_1,    kLayoutQB320, kLayoutQB320_MMEM,
                                                    kLayoutQB320_SMEM, kLayoutTERN5, kLayoutVeskar4C};

// A ByClass table of make(column) for the column of each cell.
template <class F>
constexpr auto PerClass(F make) -> ByClass<decltype(make(kLayoutQB310_1))> {
    return {.QB310 = make(kLayoutQB310_1),
            .QB320 = make(kLayoutQB320),
            .QB320_MMEM = make(kLayoutQB320_MMEM),
            .QB320_SMEM = make(kLayoutQB320_SMEM),
            .TERN5 = make(kLayoutTERN5),
            .Veskar4C = make(kLayoutVeskar4C)};
}
