// The server module as kServerSide: the Broadcaster, its requests and its two dialogs.
#include "gauge/module_side_parts.h"

#include "config/dialogs.h"
#include "config/settings.h"
#include "link/endpoint.h"
#include "resources/resource_ids.h"
#include "server/broadcaster.h"

namespace {
using namespace server_module;

void AttachServer(void** services, uint8_t* globals, HostEntryFetch fetch, HostEntryUpdate update) {
  AttachModuleToHost(services, globals, fetch, update, {StartBroadcaster, StopBroadcaster});
}
// The server's setup routine reads nothing and arms nothing beyond the host services.
void SetUpServerGauge(void) {}
void SetServerRequests(int shutdown, int simClock, int systemClock) {
  ShutdownRequest.store(shutdown != 0);
  SimClockRequest.store(simClock != 0);
  SystemClockRequest.store(systemClock != 0);
}
void ReadServerRequests(int* shutdown, int* simClock, int* systemClock) {
  *shutdown = ShutdownRequest.load();
  *simClock = SimClockRequest.load();
  *systemClock = SystemClockRequest.load();
}
void* OpenRemoteOptionsDialog(PlatformHandle resources) {
  ReadSettings();
  return gPlatform.CreateDialogParamA(resources, IDD_REMOTE_OPTIONS, NULL, RemoteOptionsDialog, 0);
}
} // namespace

const ModuleSide kServerSide = {
    "server",                // name
    kModuleTitle,            // title
    AttachServer,            // attach
    SetUpServerGauge,        // setUpGauge
    StopBroadcaster,         // tearDownGauge
    StartBroadcaster,        // start
    StopBroadcaster,         // stop
    ReadRunState,            // runState
    EndWorkerLoop,           // endLoop
    IsEndpointOpen,          // endpointOpen
    ReadSettings,            // readSettings
    WriteSettings,           // writeSettings
    SnapshotModuleSettings,  // snapshotSettings
    ReadSettingsPath,        // settingsPath
    SetServerRequests,       // setRequests
    ReadServerRequests,      // readRequests
    OpenParametersDialog,    // openParameters
    OpenRemoteOptionsDialog, // openRemoteOptions
    kUdpReceiveBufferSize,   // udpReceiveBuffer
    &IpxAvailable,           // ipxAvailable
};
