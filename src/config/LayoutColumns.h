// The one column scheme of every record table of pass 2. A model reads its
// tables with its LayoutColumn (the model table, ModelTable.h, maps model
// codes to columns). A table whose values differ between the QB310 models
// has one cell per column (ByModelLayout); every other table has one cell
// per extractor-class layout (ByClass), the QB310 models sharing the first.
// ClassCellOf is the only place that maps a column to such a cell.
#pragma once

#include <cstddef>

#include "../common/ModelTable.h"

// Cells of a ByClass table: QB310, QB320 (serving QB320_HMEM), QB320_MMEM,
// QB320_SMEM, TERN5, Veskar4C.
constexpr size_t kClassCellCount = 6;

constexpr size_t ClassCellOf(LayoutColumn c) {
    switch (c) {
        case kLayoutQB310_1:
        case kLayoutQB310_2:
        case kLayoutQB310_3: return 0;
        case kLayoutQB320: return 1;
        case kLayoutQB320_MMEM: return 2;
        case kLayoutQB320_SMEM: return 3;
        case kLayoutTERN5: return 4;
        case kLayoutVeskar4C: break;
    }
    return 5;
}

// The column each cell is read by (the first QB310 model's for the shared cell).
inline constexpr LayoutColumn kClassCellColumn[kClassCellCount] = {kLayoutQB310_1,    kLayoutQB320, kLayoutQB320_MMEM,
                                                                   kLayoutQB320_SMEM, kLayoutTERN5, kLayoutVeskar4C};

constexpr bool CellColumnsAgree() {
    for (size_t i = 0; i < kClassCellCount; ++i)
        if (ClassCellOf(kClassCellColumn[i]) != i) return false;
    return true;
}
static_assert(CellColumnsAgree(), "kClassCellColumn and ClassCellOf disagree");

// One value per extractor-class layout, written in the cell order above. A
// cell left out does not compile for a type without a default (OutputLayout).
template <class T>
struct ByClass {
    T cells[kClassCellCount];
    constexpr const T& operator[](LayoutColumn c) const { return cells[ClassCellOf(c)]; }
};

// One value per layout column.
template <class T>
struct ByModelLayout {
    T columns[kLayoutColumnCount];
    constexpr const T& operator[](LayoutColumn c) const { return columns[c]; }
};

// A ByClass table of make(column) for the column of each cell.
template <class F>
constexpr auto PerClass(F make) -> ByClass<decltype(make(kLayoutQB310_1))> {
    return {{make(kClassCellColumn[0]), make(kClassCellColumn[1]), make(kClassCellColumn[2]), make(kClassCellColumn[3]),
             make(kClassCellColumn[4]), make(kClassCellColumn[5])}};
}

// A ByClass table spread over the columns.
template <class T>
constexpr ByModelLayout<T> PerColumn(const ByClass<T>& byClass) {
    ByModelLayout<T> r{};
    for (size_t c = 0; c < kLayoutColumnCount; ++c) r.columns[c] = byClass[static_cast<LayoutColumn>(c)];
    return r;
}
