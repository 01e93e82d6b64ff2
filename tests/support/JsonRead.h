// The tests read kelvotool's reports with the reader kelvotool itself uses.
#pragma once

#include "tool/JsonRead.h"

namespace kelvotest {
using ::JsonValue;
using ::ParseJson;
}  // namespace kelvotest
