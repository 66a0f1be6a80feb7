// The client's Report: once a second while the Receiver runs, and once more when it stops, the
// worker says what it heard and did, so that the master's PC can see which client follows.
#pragma once

#include <stdint.h>

#include "host/module.h"
#include "link/endpoint.h"

// The Reports' cadence.
static const uint32_t kReportPeriodMs = 1000;
// What NoteReportPass returns when no Report is due ever (Reports off for this run).
static const uint32_t kNoReportDeadline = 0xFFFFFFFFu;
// The name buffer GetComputerNameA is given: room beyond the 15 characters a Report keeps.
static const uint32_t kComputerNameBufferSize = 32;

MODULE_BEGIN

// On the host's thread, after the endpoint has opened and before the worker exists: whether
// this run reports (Report on, the socket may broadcast, a usable BroadcastAddress over UDP),
// its destination, the PC's name and what stays the same for the run.
void PrepareReports(bool nonBlocking);
// The worker's first act: the run's start and the first period, whose Report is due a second
// later. Returns the milliseconds until then (kNoReportDeadline when this run does not report).
uint32_t BeginReports(void);
// After every wait, pass and pause of the worker: counts what the pass did (a wait or a pause
// that ran out: kPassEmpty), takes the master from the sender of a Position (`sender`, which
// the other outcomes may leave NULL), reads the clock once, sends the Report when its deadline
// has come, and returns the milliseconds left until the next one (kNoReportDeadline when this
// run does not report), which no wait may exceed.
uint32_t NoteReportPass(PassOutcome outcome, const DatagramSender* sender);
// The worker's last act before it finishes: a last Report, state 0.
void SendLastReport(void);
// On the worker, from the SystemClock handling: SetLocalTime was refused with `error`.
void NoteClockRefused(uint32_t error);
// The shorter of `boundMs` and the time left until the Report's deadline.
static inline uint32_t BoundByReportDeadline(uint32_t boundMs, uint32_t leftMs) {
  return boundMs < leftMs ? boundMs : leftMs;
}

MODULE_END
