// Timers: thread timers without a window, and timers of a window (its WM_TIMER), both served
// by the host's message loop.
#include <windows.h>

#include "platform/win32/win32_sides.h"

uintptr_t Win32SetTimer(uint32_t milliseconds, TimerRoutine routine) {
  return SetTimer(NULL, 0, milliseconds, (TIMERPROC)routine);
}
int Win32KillTimer(uintptr_t timerId) { return KillTimer(NULL, timerId) ? 1 : 0; }
int Win32SetWindowTimer(PlatformWindow window, uintptr_t timerId, uint32_t milliseconds) {
  return SetTimer((HWND)window, timerId, milliseconds, NULL) != 0 ? 1 : 0;
}
int Win32KillWindowTimer(PlatformWindow window, uintptr_t timerId) {
  return KillTimer((HWND)window, timerId) ? 1 : 0;
}
