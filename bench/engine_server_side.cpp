// The server module's engine for the benchmarks.
#include "bench/engine_sides.h"

#include "host/host_calls.h"
#include "server/broadcaster.h"
#include "tests/harness/host_harness.h"

// Puts the harness's simulated host behind the server module, then passes start, stop and flag
// changes on to it. Attach first, so the module has its host addresses before a worker runs.
void AttachBenchServer(void) {
  server_module::ImportTable.services.address = HarnessServices(kHarnessServer);
  server_module::ImportTable.globals.address = HarnessGlobals(kHarnessServer);
}
void StartBenchServer(void) { server_module::StartBroadcaster(); }
void StopBenchServer(void) { server_module::StopBroadcaster(); }
double BenchServerRunState(void) { return server_module::RunState; }
void EndBenchServerLoop(void) { server_module::RunFlag.store(0); }
// An atomic store, so the request can change while the worker runs.
void SetBenchSystemClockRequest(int raised) { server_module::SystemClockRequest.store(raised); }
