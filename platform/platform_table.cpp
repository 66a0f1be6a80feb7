// The table of platform entries in use, filled with this build's side at load.
#include "platform/platform.h"

PlatformCalls gPlatform = kPlatformDefaultCalls;

void RestorePlatformDefaults(void) { gPlatform = kPlatformDefaultCalls; }
