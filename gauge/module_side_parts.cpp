// The parts of a module's ModuleSide record that both modules share.
#include "gauge/module_side_parts.h"

#include <string.h>

#include "config/settings.h"
#include "engine/engine_control.h"
#include "host/host_calls.h"
#include "link/endpoint.h"
#include "resources/resource_ids.h"

// Lets a program drive a module without the gauge records, by working directly on the module's own
// globals. Attaching comes first, because calls into the host go through the addresses it stores.
// The remaining functions read or change that same module state.
MODULE_BEGIN

void AttachModuleToHost(void** services, uint8_t* globals, HostEntryFetch fetch,
                        HostEntryUpdate update, EngineControls engine) {
  // Only the address words change; the id words of both entries stay as they are.
  ImportTable.services.address = services;
  ImportTable.globals.address = globals;
  gHostEntryPoints.fetch = fetch;
  gHostEntryPoints.update = update;
  DialogEngine = engine;
}

double ReadRunState(void) { return RunState; }

void EndWorkerLoop(void) { RunFlag.store(0); }

int IsEndpointOpen(void) {
  // A started socket layer counts even without a socket, so a stop that closes only the socket
  // still reads as open.
  return Endpoint.socket != kInvalidSocket || Endpoint.socketLayerStarted;
}

void SnapshotModuleSettings(SettingsSnapshot* out) {
  memset(out, 0, sizeof *out); // no stray padding bytes in a comparison
  out->socketId = ModuleSettings.SocketID;
  out->maxQueuedPackets = ModuleSettings.MaxQueuedPackets;
  out->priority = ModuleSettings.Priority;
  out->nonBlockingMode = ModuleSettings.NonBlockingMode;
  out->interval = ModuleSettings.Interval.load();
  out->autostart = ModuleSettings.Autostart;
  out->stutters = ModuleSettings.Stutters.load();
}

const char* ReadSettingsPath(void) { return SettingsPath; }

void* OpenParametersDialog(PlatformHandle resources) {
  // Unlike OpenDialog, this uses the caller's templates instead of ResourceHandle, gives the
  // dialog no owner and returns its handle.
  ReadSettings();
  return gPlatform.CreateDialogParamA(resources, IDD_PARAMETERS, NULL, ParametersDialog, 0);
}

MODULE_END
