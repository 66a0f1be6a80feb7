// A module on one of the harness's simulated hosts.
#include "tests/harness/attach_side.h"

#include "tests/harness/host_harness.h"

void AttachSideToHarness(const ModuleSide& side, int harnessSide) {
  side.attach(HarnessServices(harnessSide), HarnessGlobals(harnessSide),
              HarnessFetchEntry(harnessSide), HarnessUpdateEntry(harnessSide));
}
