// Clock: the timer resolution, which Linux does not need, the tick count and the local time.
#include <time.h>

#include "platform/posix/posix_sides.h"

uint32_t PosixTimeBeginPeriod(uint32_t) { return 0; } // TIMERR_NOERROR: Linux sleeps are fine
uint32_t PosixTimeEndPeriod(uint32_t) { return 0; }
uint32_t PosixGetTickCount(void) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Cut to 32 bits like the Windows count, so the stand-in wraps the same way.
  return (uint32_t)((uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u);
}
void PosixGetLocalTime(LocalTimeRecord* out) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tm local;
  localtime_r(&now.tv_sec, &local);
  out->year = (uint16_t)(local.tm_year + 1900);
  out->month = (uint16_t)(local.tm_mon + 1);
  out->dayOfWeek = (uint16_t)local.tm_wday;
  out->day = (uint16_t)local.tm_mday;
  out->hour = (uint16_t)local.tm_hour;
  out->minute = (uint16_t)local.tm_min;
  out->second = (uint16_t)local.tm_sec;
  out->milliseconds = (uint16_t)(now.tv_nsec / 1000000);
}
