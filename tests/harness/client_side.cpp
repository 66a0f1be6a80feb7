// The client module's side of the harness: one translation unit of the client module's names.
#include "tests/harness/client_side.h"

#include "client/receiver.h"
#include "config/settings.h"
#include "host/host_calls.h"
#include "tests/harness/host_harness.h"

// Puts the client module on the harness's client host and offers its engine and gauge calls as
// plain functions. Attaching only stores addresses in the module's own globals, so a test does it
// before starting the engine.
void AttachClientToHarness(void) {
  client_module::ImportTable.services.address = HarnessServices(kHarnessClient);
  client_module::ImportTable.globals.address = HarnessGlobals(kHarnessClient);
  client_module::gHostEntryPoints.fetch = HarnessFetchEntry(kHarnessClient);
  client_module::gHostEntryPoints.update = HarnessUpdateEntry(kHarnessClient);
}

void StartClientEngine(void) { client_module::StartReceiver(); }
void StopClientEngine(void) { client_module::StopReceiver(); }
double ClientRunState(void) { return client_module::RunState; }

void SetUpClientGauge(void) {
  client_module::ReadSettings();
  client_module::ArmAutostart();
}

void TearDownClientGauge(void) {
  // The timers go first, so that none is still pending once the receiver has stopped.
  client_module::KillAutostartTimers();
  client_module::StopReceiver();
}
