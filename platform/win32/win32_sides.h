// The Win32 side's entries: Win32<Name> for every call of the seam's list, defined in the
// files beside this one.
#pragma once
#include "platform/platform.h"

#define PLATFORM_CALL(result, name, parameters, arguments) result Win32##name parameters;
#include "platform/platform_calls.h"
#undef PLATFORM_CALL
