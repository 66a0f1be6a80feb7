// The two engines as the benchmark drives them: each module's names live in their own
// translation unit (engine_server_side.cpp, engine_client_side.cpp), reached through these
// plain functions. The simulated host (globals, services) is the test harness's.
#pragma once

#include <stdint.h>

#include "host/host_interface.h"

// ---- Server ----
void AttachBenchServer(void);
void StartBenchServer(void);
void StopBenchServer(void);
double BenchServerRunState(void);
// Ends the worker's loop after the pass in progress (the stop still joins it).
void EndBenchServerLoop(void);
// The remote options dialog's SystemClock request, raised (1) or lowered (0).
void SetBenchSystemClockRequest(int raised);

// ---- Client ----
void AttachBenchClient(HostEntryFetch fetch, HostEntryUpdate update);
void StartBenchClient(void);
void StopBenchClient(void);
double BenchClientRunState(void);
void EndBenchClientLoop(void);
// The same engine with the reference loop as its worker (bench/reference_receiver.cpp); the
// stop is StopBenchClient.
void StartBenchReferenceClient(void);
