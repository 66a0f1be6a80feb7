// The client's engine for the native node.
#include "client/receiver.h"
#include "config/settings.h"
#include "host/host_calls.h"
#include "tools/sim_standin/native_sides.h"

// Adapts the client module to the node's record of function pointers, passing the services,
// globals and entry points in through attach and starting or stopping the receiver by its
// RunState.
static void AttachClient(void** services, uint8_t* globals, NodeFetchEntry fetch,
                         NodeUpdateEntry update) {
  client_module::ImportTable.services.address = services;
  client_module::ImportTable.globals.address = globals;
  client_module::gHostEntryPoints.fetch = fetch;
  client_module::gHostEntryPoints.update = update;
}
// The client's setup routine reads its settings and arms the autostart timers.
static void SetupClient(void) {
  client_module::ReadSettings();
  client_module::ArmAutostart();
}
static void ToggleClient(void) {
  if (client_module::RunState == 0.0)
    client_module::StartReceiver();
  else
    client_module::StopReceiver();
}
// Killing the timers as well keeps an autostart still pending from firing after the stop.
static void TeardownClient(void) {
  client_module::StopReceiver();
  client_module::KillAutostartTimers();
}
static double ClientRunState(void) { return client_module::RunState; }

// The two NULLs are setRequests and readRequests, so a caller must test them before calling.
const NodeSide kNodeClientSide = {AttachClient,   SetupClient, ToggleClient, TeardownClient,
                                  ClientRunState, NULL,        NULL};
