// The start and the stop that both engines share. Each engine hands in what is its own: the
// endpoint it opens, the routine its worker runs, a step before the opening, and what a start
// while running does.
#pragma once

#include <stdint.h>

#include <atomic>

#include "host/module.h"
#include "platform/platform.h"

MODULE_BEGIN

// 1 while the worker is to go on; set by the start before the worker exists, cleared by the stop.
extern std::atomic<int32_t> RunFlag;
// Cleared by the start before the worker exists; the worker's last act sets it.
extern std::atomic<int32_t> FinishedFlag;

typedef struct EngineParts {
  int (*OpenEndpoint)(void);          // 1 when open; a failed step has reported itself
  ThreadRoutine RunWorker;            // the worker's body
  void (*BeforeOpening)(void);        // after the settings are read, before the opening; or NULL
  bool startWhileRunningSetsRunState; // a start while running sets RunState to 1.0 again
} EngineParts;

void StartEngine(const EngineParts* parts);
void StopEngine(void);

// Priority codes of the settings to Windows thread priorities; a code outside the table
// gives the normal priority.
int ThreadPriorityFor(int32_t code);

MODULE_END
