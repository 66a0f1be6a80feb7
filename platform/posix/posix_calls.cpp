// This side's table: Posix<Name> in the field of every call, both taken from the seam's list. Both
// tables are constants the compiler fills: no code runs at load to fill gPlatform.
#include "platform/posix/posix_sides.h"

PlatformCalls gPlatform = {
#define PLATFORM_CALL(result, name, parameters, arguments) Posix##name,
#include "platform/platform_calls.h"
#undef PLATFORM_CALL
};

const PlatformCalls kPlatformDefaultCalls = {
#define PLATFORM_CALL(result, name, parameters, arguments) Posix##name,
#include "platform/platform_calls.h"
#undef PLATFORM_CALL
};
