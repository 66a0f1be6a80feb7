// The server's engine for the native node.
#include "config/settings.h"
#include "host/host_calls.h"
#include "server/broadcaster.h"
#include "tools/sim_standin/native_sides.h"

// Adapts the server module to the same record the client fills, but takes the two entry points
// without using them, so only the services and globals reach the module.
static void AttachServer(void** services, uint8_t* globals, NodeFetchEntry, NodeUpdateEntry) {
  server_module::ImportTable.services.address = services;
  server_module::ImportTable.globals.address = globals;
}
// Empty rather than NULL, so the node can call setup on either side without a test.
static void SetupServer(void) {}
static void ToggleServer(void) {
  if (server_module::RunState == 0.0)
    server_module::StartBroadcaster();
  else
    server_module::StopBroadcaster();
}
static void TeardownServer(void) { server_module::StopBroadcaster(); }
static double ServerRunState(void) { return server_module::RunState; }
// Any nonzero value counts as a request: 5 is stored as true.
static void SetServerRequests(int shutdown, int simClock, int systemClock) {
  server_module::ShutdownRequest = shutdown != 0;
  server_module::SimClockRequest = simClock != 0;
  server_module::SystemClockRequest = systemClock != 0;
}
// Three separate loads, so a flag changed in between can give a mixed picture.
static void ReadServerRequests(int* shutdown, int* simClock, int* systemClock) {
  *shutdown = server_module::ShutdownRequest.load();
  *simClock = server_module::SimClockRequest.load();
  *systemClock = server_module::SystemClockRequest.load();
}

const NodeSide kNodeServerSide = {AttachServer,      SetupServer,    ToggleServer,
                                  TeardownServer,    ServerRunState, SetServerRequests,
                                  ReadServerRequests};
