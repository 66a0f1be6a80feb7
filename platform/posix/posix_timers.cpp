// Thread timers without a window, and timers of a dialog (its WM_TIMER). They fire only inside the
// message loop of the thread that runs PosixRunDueTimers or PosixPumpMessages, as Windows serves
// them in the host's loop.
#include <time.h>

#include <mutex>

#include "platform/posix/posix_sides.h"
#include "platform/posix/posix_standin.h"

namespace {
struct TimerSlot {
  uintptr_t id;          // 0: free
  PlatformWindow window; // a window's timer: WM_TIMER with `windowTimerId` to its procedure
  uintptr_t windowTimerId;
  uint64_t dueMs;
  uint32_t periodMs;
  TimerRoutine routine;
};
const int kTimerSlots = 32;
TimerSlot gTimers[kTimerSlots];
uintptr_t gNextTimerId = 1;
std::mutex gTimerLock;

uint64_t NowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t)t.tv_sec * 1000 + (uint64_t)t.tv_nsec / 1000000;
}
} // namespace

uintptr_t PosixSetTimer(uint32_t milliseconds, TimerRoutine routine) {
  std::lock_guard<std::mutex> hold(gTimerLock);
  for (int i = 0; i < kTimerSlots; ++i) {
    if (gTimers[i].id == 0) {
      gTimers[i].id = gNextTimerId++;
      gTimers[i].window = NULL;
      gTimers[i].dueMs = NowMs() + milliseconds;
      gTimers[i].periodMs = milliseconds;
      gTimers[i].routine = routine;
      return gTimers[i].id;
    }
  }
  return 0;
}

int PosixKillTimer(uintptr_t timerId) {
  std::lock_guard<std::mutex> hold(gTimerLock);
  for (int i = 0; i < kTimerSlots; ++i) {
    if (timerId != 0 && gTimers[i].id == timerId && gTimers[i].window == NULL) {
      gTimers[i].id = 0;
      return 1;
    }
  }
  return 0;
}

// A window's timer of the same number is set anew, as SetTimer does with a window.
int PosixSetWindowTimer(PlatformWindow window, uintptr_t timerId, uint32_t milliseconds) {
  if (window == NULL || !PosixIsDialogOpen(window)) return 0;
  std::lock_guard<std::mutex> hold(gTimerLock);
  TimerSlot* free = NULL;
  for (int i = 0; i < kTimerSlots; ++i) {
    TimerSlot* t = &gTimers[i];
    if (t->id != 0 && t->window == window && t->windowTimerId == timerId) free = t;
    if (free == NULL && t->id == 0) free = t;
  }
  if (free == NULL) return 0;
  if (free->id == 0) free->id = gNextTimerId++;
  free->window = window;
  free->windowTimerId = timerId;
  free->dueMs = NowMs() + milliseconds;
  free->periodMs = milliseconds;
  free->routine = NULL;
  return 1;
}

int PosixKillWindowTimer(PlatformWindow window, uintptr_t timerId) {
  std::lock_guard<std::mutex> hold(gTimerLock);
  for (int i = 0; i < kTimerSlots; ++i) {
    TimerSlot* t = &gTimers[i];
    if (t->id != 0 && t->window == window && t->windowTimerId == timerId) {
      t->id = 0;
      t->window = NULL;
      return 1;
    }
  }
  return 0;
}

void PosixKillTimersOfWindow(PlatformWindow window) {
  std::lock_guard<std::mutex> hold(gTimerLock);
  for (int i = 0; i < kTimerSlots; ++i)
    if (gTimers[i].id != 0 && gTimers[i].window == window) {
      gTimers[i].id = 0;
      gTimers[i].window = NULL;
    }
}

int PosixPendingTimerCount(void) {
  std::lock_guard<std::mutex> hold(gTimerLock);
  int n = 0;
  for (int i = 0; i < kTimerSlots; ++i)
    n += gTimers[i].id != 0;
  return n;
}

// A Windows timer repeats until killed; the routine runs without the lock held, so it may
// kill its own timer or arm another.
int PosixRunDueTimers(void) {
  int ran = 0;
  for (int i = 0; i < kTimerSlots; ++i) {
    uintptr_t id = 0;
    TimerRoutine routine = NULL;
    PlatformWindow window = NULL;
    {
      std::lock_guard<std::mutex> hold(gTimerLock);
      uint64_t now = NowMs();
      if (gTimers[i].id != 0 && gTimers[i].dueMs <= now) {
        id = gTimers[i].id;
        routine = gTimers[i].routine;
        window = gTimers[i].window;
        if (window) id = gTimers[i].windowTimerId;
        gTimers[i].dueMs = now + gTimers[i].periodMs;
      }
    }
    if (window) {
      PosixSendMessageA(window, kWmTimer, id, 0);
      ++ran;
    } else if (routine) {
      routine(NULL, kWmTimer, id, (uint32_t)NowMs());
      ++ran;
    }
  }
  return ran;
}

void PosixPumpMessages(uint32_t milliseconds) {
  uint64_t end = NowMs() + milliseconds;
  do {
    PosixRunDueTimers();
    struct timespec t = {0, 1000000L};
    nanosleep(&t, NULL);
  } while (NowMs() < end);
}
