// The gauge's third look: switched on, but the link is dead. A client that has applied no
// Position for kClientSilenceMs, and a master that has heard no client's Report for
// kServerSilenceMs, show the lever up with a mark instead of the plain ON.
//
// The engine's worker publishes one word, a count of its signs of life (a Position applied, a
// Report heard), with one atomic increment and no clock: its passes keep the cadence and the
// clock readings they had. The state value routine, on the host's thread, reads the word at
// every redraw and times the silence itself from the redraw at which the count last moved (or
// the run was first seen): no lock, and the look follows within one redraw of the cause.
#pragma once

#include <stdint.h>

#include <atomic>

#include "host/module.h"

// The values of the state value routine, each picking the switched images' image of its index.
static const double kLookOff = 0.0;
static const double kLookOn = 1.0;
static const double kLookDeadLink = 2.0;

// A client is dead after this long without a Position applied (Positions come every 5 ms).
static const uint32_t kClientSilenceMs = 2000;
// A master is dead after this long without a Report (each client reports once a second): three
// missed Reports, and never in the first seconds of a run, before the first Report can be due.
static const uint32_t kServerSilenceMs = 3000;

MODULE_BEGIN

// The count of the worker's signs of life; only its changes mean anything.
extern std::atomic<uint32_t> LinkSigns;

// On the worker: a sign of life (a Position applied, a Report heard).
inline void NoteLinkSign(void) { LinkSigns.fetch_add(1, std::memory_order_relaxed); }

// What the state value routine keeps between redraws (host's thread only).
typedef struct LookWatch {
  bool running;      // the last look saw a running engine
  uint32_t signs;    // the count it saw
  uint32_t changeMs; // when the count last moved, or the run was first seen
} LookWatch;

// One look: the run state, the count of signs and the time now, with the module's silence
// bound; updates `watch`. kLookOff while stopped; kLookDeadLink while running with no change of
// the count for `silenceMs` since the change (or the first look at the run); kLookOn otherwise.
// The age is an unsigned difference, so a wrap of the tick count is harmless.
double JudgeLook(LookWatch* watch, double runState, uint32_t signs, uint32_t nowMs,
                 uint32_t silenceMs);
// The look now, for the state value routine (host's thread).
double CurrentLook(void);

MODULE_END
