// kelvotool's exit statuses, which scripts read: said once for every mode.
#pragma once

constexpr int kExitOk = 0;            // everything delivered (--verify: no damage; --compare: the same)
constexpr int kExitFailed = 1;        // the conversion failed (--verify: damage found; --compare: different)
constexpr int kExitUsage = 2;         // a usage error, or a refusal before anything was made
constexpr int kExitIncomplete = 3;    // finished, but something is missing (--compare: a side damaged)
constexpr int kExitSignalBase = 128;  // + the signal that stopped it

// --compare reads them as cmp does.
constexpr int kExitSame = kExitOk;
constexpr int kExitDifferent = kExitFailed;
constexpr int kExitTrouble = kExitUsage;
constexpr int kExitDamaged = kExitIncomplete;
