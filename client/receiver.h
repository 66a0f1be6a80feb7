// The client's engine: a worker that takes datagrams in and hands each to its handler.
#pragma once

#include <stdint.h>

#include <atomic>

#include "host/module.h"

MODULE_BEGIN

extern std::atomic<int32_t> RunFlag;
extern std::atomic<int32_t> FinishedFlag;

void StartReceiver(void);
void StopReceiver(void);
// Arms the autostart timers when Autostart is on and the Receiver is stopped.
void ArmAutostart(void);
// Kills autostart timers still pending (teardown).
void KillAutostartTimers(void);

// The handlers, on the worker thread.
void ApplyPosition(const uint8_t* datagram);
void ApplyShutdown(const uint8_t* datagram);
void ApplySimClock(const uint8_t* datagram);
void ApplySystemClock(const uint8_t* datagram);
// Day of the year to month and day (month 12 has no upper bound).
void ConvertDayOfYear(uint16_t dayOfYear, uint16_t year, uint16_t* month, uint16_t* day);

MODULE_END
