// The client module's engine for the benchmarks.
#include "bench/engine_sides.h"

#include "client/receiver.h"
#include "host/host_calls.h"
#include "tests/harness/host_harness.h"

// Puts the harness's simulated host behind the client module and forwards the benchmark's calls to
// it. Attach before starting: the reference start checks the host entry points before it opens the
// endpoint.
void AttachBenchClient(HostEntryFetch fetch, HostEntryUpdate update) {
  client_module::ImportTable.services.address = HarnessServices(kHarnessClient);
  client_module::ImportTable.globals.address = HarnessGlobals(kHarnessClient);
  client_module::gHostEntryPoints.fetch = fetch;
  client_module::gHostEntryPoints.update = update;
}
void StartBenchClient(void) { client_module::StartReceiver(); }
void StopBenchClient(void) { client_module::StopReceiver(); }
double BenchClientRunState(void) { return client_module::RunState; }
// A blocking reference loop sees the zero once its current wait times out.
void EndBenchClientLoop(void) { client_module::RunFlag.store(0); }
