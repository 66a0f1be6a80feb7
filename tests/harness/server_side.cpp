// The server module's side of the harness: one translation unit of the server module's names.
#include "tests/harness/server_side.h"

#include "host/host_calls.h"
#include "server/broadcaster.h"
#include "tests/harness/host_harness.h"

// Plain functions pass straight through to the server module's globals and engine, keeping no
// state here. The tests attach before they start the engine, so the harness's tables are in place
// by then.
void AttachServerToHarness(void) {
  server_module::ImportTable.services.address = HarnessServices(kHarnessServer);
  server_module::ImportTable.globals.address = HarnessGlobals(kHarnessServer);
  server_module::gHostEntryPoints.fetch = HarnessFetchEntry(kHarnessServer);
  server_module::gHostEntryPoints.update = HarnessUpdateEntry(kHarnessServer);
}

void StartServerEngine(void) { server_module::StartBroadcaster(); }
void StopServerEngine(void) { server_module::StopBroadcaster(); }
// The tests expect 1.0 after a start and 0.0 after a stop.
double ServerRunState(void) { return server_module::RunState; }

// Three separate stores, so a running engine may see one request before the next; passing 0, 0, 0
// withdraws them.
void RaiseServerRequests(int shutdown, int simClock, int systemClock) {
  server_module::ShutdownRequest.store(shutdown);
  server_module::SimClockRequest.store(simClock);
  server_module::SystemClockRequest.store(systemClock);
}

// Loads without clearing, so raised requests stay raised; no pointer may be null.
void ReadServerRequests(int* shutdown, int* simClock, int* systemClock) {
  *shutdown = server_module::ShutdownRequest.load();
  *simClock = server_module::SimClockRequest.load();
  *systemClock = server_module::SystemClockRequest.load();
}
