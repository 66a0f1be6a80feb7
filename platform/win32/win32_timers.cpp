// Timers: thread timers without a window, served by the host's message loop.
#include <windows.h>

#include "platform/win32/win32_sides.h"

uintptr_t Win32SetTimer(uint32_t milliseconds, TimerRoutine routine) {
  return SetTimer(NULL, 0, milliseconds, (TIMERPROC)routine);
}
int Win32KillTimer(uintptr_t timerId) { return KillTimer(NULL, timerId) ? 1 : 0; }
