// The simulator's two fixed entry points must hold code before the Receiver may call them:
// loaded into another simulator, or another build of this one, the first Position applied
// would jump into nothing and take the host down with it.
#include "client/receiver.h"
#include "host/host_calls.h"

MODULE_BEGIN

const char kNoEntryPointsText[] =
    "This simulator has no Tandemix entry points at 0x20E77F00 and 0x20E37070.\n"
    "The Tandemix client works only in Microsoft Flight Simulator 2004.";

bool CheckHostEntryPoints(void) {
  if (gPlatform.IsExecutableAddress((uintptr_t)gHostEntryPoints.fetch) &&
      gPlatform.IsExecutableAddress((uintptr_t)gHostEntryPoints.update))
    return true;
  gPlatform.MessageBoxA(kNoEntryPointsText, kModuleTitle, kMessageBoxIconError);
  return false;
}

MODULE_END
