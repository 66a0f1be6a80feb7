// The server module for the fault tests: one translation unit of its names.
#include <string.h>

#include "server/broadcaster.h"
#include "config/dialogs.h"
#include "config/settings.h"
#include "host/host_calls.h"
#include "link/endpoint.h"
#include "platform/posix/posix_standin.h"
#include "resources/resource_ids.h"
#include "tests/faults/fault_sides.h"
#include "tests/harness/server_side.h"

namespace {
using namespace server_module;

void Attach(void) {
  AttachServerToHarness();
  DialogEngine.start = StartBroadcaster;
  DialogEngine.stop = StopBroadcaster;
}
double CurrentRunState(void) { return RunState; }
// Gives 0 only when the socket is gone and the socket layer is down, so a stop that leaves either
// behind shows.
int EndpointOpen(void) { return Endpoint.socket != kInvalidSocket || Endpoint.socketLayerStarted; }
// Interval and Stutters are loaded one after the other, so a write from another thread in between
// can give a mix of old and new values.
void Held(HeldSettings* out) {
  memset(out, 0, sizeof *out); // no stray padding bytes in a comparison
  out->socketId = ModuleSettings.SocketID;
  out->maxQueuedPackets = ModuleSettings.MaxQueuedPackets;
  out->priority = ModuleSettings.Priority;
  out->nonBlockingMode = ModuleSettings.NonBlockingMode;
  out->interval = ModuleSettings.Interval.load();
  // The server reads no file key for Autostart or Stutters, so these two show what was last set in
  // memory: 2 set before a read is still 2 after it.
  out->autostart = ModuleSettings.Autostart;
  out->stutters = ModuleSettings.Stutters.load();
}
void* OpenParameters(void) {
  ReadSettings();
  return gPlatform.CreateDialogParamA(PosixModuleResources(0), IDD_PARAMETERS, NULL,
                                      ParametersDialog, 0);
}
// The 0 picks the server's templates, where the client passes 1.
void* OpenRemoteOptions(void) {
  ReadSettings();
  return gPlatform.CreateDialogParamA(PosixModuleResources(0), IDD_REMOTE_OPTIONS, NULL,
                                      RemoteOptionsDialog, 0);
}
// Hands out the module's own path, not a copy. Until a read has got the current directory it is
// just "\tandemix.ini", with no folder in front.
const char* CurrentSettingsPath(void) { return SettingsPath; }
} // namespace

// A const at namespace scope is private to its file by default; the extern declaration in
// fault_sides.h is what lets the tests link to this record.
const FaultSide kServerFaultSide = {"server",
                                    kModuleTitle,
                                    Attach,
                                    StartBroadcaster,
                                    StopBroadcaster,
                                    CurrentRunState,
                                    EndpointOpen,
                                    ReadSettings,
                                    Held,
                                    OpenParameters,
                                    OpenRemoteOptions,
                                    CurrentSettingsPath,
                                    kUdpReceiveBufferSize};
