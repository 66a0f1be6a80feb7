// Clock: the timer resolution, which Linux does not need, and the tick count.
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
