// The client's engine: a worker that takes datagrams in and hands each to its handler.
#pragma once

#include <stdint.h>

#include <atomic>

#include "engine/engine_control.h"
#include "host/module.h"
#include "link/endpoint.h"
#include "platform/platform.h"

MODULE_BEGIN

void StartReceiver(void);
void StopReceiver(void);
// The worker's body: waits, receives and dispatches until RunFlag is cleared, then sets
// FinishedFlag. The next step after every pass is the wait for the next datagram.
void ReceiveLoop(void);

// One receive and the handling of what it brought; the datagram's sender into `sender`. Returns
// what the pass did (PassOutcome, link/endpoint.h).
PassOutcome RunReceivePass(DatagramSender* sender);

// The loop's waits: for a datagram (select) or a rest (Sleep), each with its bound in ms.
enum LoopWait { kLoopWaitForDatagram, kLoopRest };
// One received datagram (`received` as the receive returned it) to its handler, or to nothing.
void DispatchDatagram(const uint8_t* buffer, int received);

// Whether both fixed entry points of the host hold code; if not, shows kNoEntryPointsText
// (style 0x10, no owner) and returns false. The start asks it before the endpoint opens.
bool CheckHostEntryPoints(void);
extern const char kNoEntryPointsText[];

// Arms the autostart timers when Autostart is on and the Receiver is stopped.
void ArmAutostart(void);
// Kills autostart timers still pending (teardown).
void KillAutostartTimers(void);
// The two timers' routines, on the host's thread; each kills its own timer and acts once.
void PLATFORM_CALLBACK AutostartTimerFired(PlatformWindow window, uint32_t message,
                                           uintptr_t timerId, uint32_t time);
void PLATFORM_CALLBACK AutostartEventTimerFired(PlatformWindow window, uint32_t message,
                                                uintptr_t timerId, uint32_t time);

// The handlers, on the worker thread.
void ApplyPosition(const uint8_t* datagram);
void ApplyShutdown(const uint8_t* datagram);
void ApplySimClock(const uint8_t* datagram);
void ApplySystemClock(const uint8_t* datagram);
// Day of the year to month and day (month 12 has no upper bound).
void ConvertDayOfYear(uint16_t dayOfYear, uint16_t year, uint16_t* month, uint16_t* day);

MODULE_END
