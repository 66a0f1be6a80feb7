// Threads and sleeps over pthreads. A thread handle is a slot of a fixed table.
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <mutex>

#include "platform/posix/posix_sides.h"

namespace {
// Runs each routine on a pthread, with the address of a table slot as the handle. Creating claims
// a free slot under the lock, fills it and starts RunThread, which stores the routine's result
// there. Waiting joins the thread; closing detaches one that was not joined and frees the slot, so
// a wait must come before the close.
struct ThreadSlot {
  bool used;
  bool joined;
  pthread_t thread;
  ThreadRoutine routine;
  void* argument;
  uint32_t exitCode;
  int priority;
};
const int kThreadSlots = 64;
ThreadSlot gThreads[kThreadSlots];
std::mutex gThreadLock;
std::atomic<uint32_t> gNextThreadId{1};

void* RunThread(void* p) {
  ThreadSlot* slot = (ThreadSlot*)p;
  slot->exitCode = slot->routine(slot->argument);
  return NULL;
}
} // namespace

PlatformHandle PosixCreateThread(ThreadRoutine routine, void* argument, uint32_t* threadId) {
  ThreadSlot* slot = NULL;
  {
    std::lock_guard<std::mutex> hold(gThreadLock);
    for (int i = 0; i < kThreadSlots && !slot; ++i)
      if (!gThreads[i].used) slot = &gThreads[i];
    if (!slot) return NULL;
    // Claimed under the same lock as the search, so two creators cannot take one slot; the fields
    // can then be filled without it.
    slot->used = true;
  }
  slot->joined = false;
  slot->routine = routine;
  slot->argument = argument;
  slot->exitCode = 259; // STILL_ACTIVE
  slot->priority = kThreadPriorityNormal;
  if (pthread_create(&slot->thread, NULL, RunThread, slot) != 0) {
    std::lock_guard<std::mutex> hold(gThreadLock);
    slot->used = false;
    return NULL;
  }
  if (threadId) *threadId = gNextThreadId.fetch_add(1);
  return slot;
}

// Linux gives an unprivileged process no higher thread priorities; the code is kept so that
// the handle tells what was asked for.
int PosixSetThreadPriority(PlatformHandle thread, int priority) {
  if (!thread) return 0;
  ((ThreadSlot*)thread)->priority = priority;
  return 1;
}

void PosixSleep(uint32_t milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  struct timespec t;
  // 1500 ms becomes 1 s and 500000000 ns, which keeps tv_nsec below the full second nanosleep
  // refuses.
  t.tv_sec = milliseconds / 1000;
  t.tv_nsec = (long)(milliseconds % 1000) * 1000000L;
  // A signal ends nanosleep early and leaves the remaining time in t, so the loop sleeps only the
  // rest.
  while (nanosleep(&t, &t) != 0) {
  }
}

uint32_t PosixWaitForThread(PlatformHandle thread) {
  ThreadSlot* slot = (ThreadSlot*)thread;
  if (!slot || !slot->used) return 0xFFFFFFFF; // WAIT_FAILED
  if (!slot->joined) {
    // A pthread may be joined only once; the joined flag makes a later wait return at once.
    pthread_join(slot->thread, NULL);
    slot->joined = true;
  }
  return 0; // WAIT_OBJECT_0
}

int PosixCloseHandle(PlatformHandle handle) {
  ThreadSlot* slot = (ThreadSlot*)handle;
  if (!slot || !slot->used) return 0;
  if (!slot->joined) pthread_detach(slot->thread);
  std::lock_guard<std::mutex> hold(gThreadLock);
  slot->used = false;
  return 1;
}
