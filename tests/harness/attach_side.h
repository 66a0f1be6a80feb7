// A module, reached through its ModuleSide record, on one of the harness's simulated hosts.
#pragma once

#include "gauge/module_side.h"

// Hands the module the harness host `harnessSide` (kHarnessServer or kHarnessClient): its
// services table, global block and fixed entry points; and the dialogs the module's engine.
void AttachSideToHarness(const ModuleSide& side, int harnessSide);
