// The output of every ConfTable row: its records, one per layout column. The
// families share them; CExtractConfig::LayoutFor picks the column.
#pragma once

#include "config/BlockTableLayout.h"
#include "config/ConfigTable.h"
#include "config/IscsiTableLayout.h"
#include "config/OutputLayout.h"
#include "config/OutputLayoutChecks.h"
#include "config/ResourceTableLayout.h"
#include "config/WholeTableLayout.h"

// Row r's records are Output_ + its table name (ConfTables.def).
inline constexpr const OutputRecords* kConfOutputs[kConfTableRows] = {
#define CONF_TABLE(table, eyecatcher) &Output_##table,
#include "config/ConfTables.def"
};

// A fault stops the build naming itself, the row, the column and the size.
inline constexpr TableFault kConfOutputsFault = layout_checks::ConfOutputsProblem(kConfOutputs);
static_assert(TableSoundAt<kConfOutputsFault>, "an output record of kConfOutputs is inconsistent");
