// The client module's engine, as plain functions for tests that hold both modules.
#pragma once

#include <stdint.h>

// Points the client module's ImportTable and fixed entry points at the harness's client host.
void AttachClientToHarness(void);
void StartClientEngine(void);
void StopClientEngine(void);
double ClientRunState(void);
// The gauge's setup: read the settings, then arm the autostart timers.
void SetUpClientGauge(void);
// The gauge's teardown, as far as the engine goes: kill pending timers, stop.
void TearDownClientGauge(void);
