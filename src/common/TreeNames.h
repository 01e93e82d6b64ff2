// The names of the output tree, said once: dkc200 below the output directory,
// and its dump and config folders. Macros, so that they join other literals
// (log lines and paths built at compile time).
#pragma once

#include "common/Platform.h"

#define KELVO_TREE_ROOT "dkc200"
#define KELVO_TREE_DUMP KELVO_TREE_ROOT KELVO_SEP "dump"
#define KELVO_TREE_CONFIG KELVO_TREE_ROOT KELVO_SEP "config"
