// The server's engine: a worker that broadcasts the aircraft's position, and the commands.
#pragma once

#include <stdint.h>

#include <atomic>

#include "engine/engine_control.h"
#include "host/module.h"

MODULE_BEGIN

// Raised by OK in the remote options dialog, read (and partly lowered) by the worker.
extern std::atomic<int32_t> ShutdownRequest;
extern std::atomic<int32_t> SimClockRequest;
extern std::atomic<int32_t> SystemClockRequest;

void StartBroadcaster(void);
void StopBroadcaster(void);
// The worker's body: passes until RunFlag is cleared, then sets FinishedFlag.
void BroadcastLoop(void);

MODULE_END
