// This side's table: Posix<Name> in the field of every call, both taken from the seam's list.
#include "platform/posix/posix_sides.h"

const PlatformCalls kPlatformDefaultCalls = {
#define PLATFORM_CALL(result, name, parameters) Posix##name,
#include "platform/platform_calls.h"
#undef PLATFORM_CALL
};
