// The POSIX side's entries: Posix<Name> for every call of the seam's list, defined in the
// files beside this one.
#pragma once
#include "platform/platform.h"

#define PLATFORM_CALL(result, name, parameters, arguments) result Posix##name parameters;
#include "platform/platform_calls.h"
#undef PLATFORM_CALL

// Shared by the side's files: sets the calling thread's last error (GetLastError) to the
// Windows error number nearest to an errno value.
void PosixSetLastErrorFromErrno(int cause);
