// The server module's engine, as plain functions for tests that hold both modules.
#pragma once

#include <stdint.h>

// Points the server module's ImportTable and fixed entry points at the harness's server host.
void AttachServerToHarness(void);
void StartServerEngine(void);
void StopServerEngine(void);
double ServerRunState(void);
// As OK in the remote options dialog does: all three at once.
void RaiseServerRequests(int shutdown, int simClock, int systemClock);
void ReadServerRequests(int* shutdown, int* simClock, int* systemClock);
