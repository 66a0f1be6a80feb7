// The Win32 side passes the system's error numbers through as they are: each row of the list is
// checked here against the system's own headers, so the two cannot drift apart.
#include <windows.h>
#include <winsock.h>
#include <mmsystem.h>

#include "platform/platform_errors.h"

#define CHECK_AGAINST_SYSTEM(constant, number, systemName, errnos)                                 \
  static_assert(constant == systemName, #systemName);
PLATFORM_WINDOWS_ERRORS(CHECK_AGAINST_SYSTEM)
PLATFORM_WINSOCK_ERRORS(CHECK_AGAINST_SYSTEM)
#undef CHECK_AGAINST_SYSTEM
