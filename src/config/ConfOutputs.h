// The output of every ConfTable row: its records, one per layout column. The
// families share them; CExtractConfig::LayoutFor picks the column.
#pragma once

#include "BlockTableLayout.h"
#include "ConfigTable.h"
#include "IscsiTableLayout.h"
#include "OutputLayout.h"
#include "OutputLayoutChecks.h"
#include "ResourceTableLayout.h"
#include "WholeTableLayout.h"

// Row r's records are Output_ + its table name (ConfTables.def).
inline constexpr const OutputRecords* kConfOutputs[kConfTableRows] = {
#define CONF_TABLE(table, eyecatcher) &Output_##table,
#include "ConfTables.def"
};

// A fault stops the build naming itself, the row, the column and the size.
inline constexpr TableFault kConfOutputsFault = layout_checks::ConfOutputsProblem(kConfOutputs);
static_assert(TableSoundAt<kConfOutputsFault>, "an output record of kConfOutputs is inconsistent");
