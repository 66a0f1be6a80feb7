// Clock: the timer resolution (winmm), the tick count and the local time.
#include <windows.h>
#include <mmsystem.h>

#include "platform/win32/win32_sides.h"

uint32_t Win32TimeBeginPeriod(uint32_t milliseconds) { return timeBeginPeriod(milliseconds); }
uint32_t Win32TimeEndPeriod(uint32_t milliseconds) { return timeEndPeriod(milliseconds); }
uint32_t Win32GetTickCount(void) { return GetTickCount(); }
void Win32GetLocalTime(LocalTimeRecord* time) { GetLocalTime((SYSTEMTIME*)time); }
