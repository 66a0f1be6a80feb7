// The client module as kClientSide: the Receiver, the gauge's autostart timers and the
// Parameters dialog.
#include "gauge/module_side_parts.h"

#include "client/receiver.h"
#include "config/dialogs.h"
#include "config/settings.h"
#include "link/endpoint.h"

namespace {
using namespace client_module;

void AttachClient(void** services, uint8_t* globals, HostEntryFetch fetch, HostEntryUpdate update) {
  AttachModuleToHost(services, globals, fetch, update, {StartReceiver, StopReceiver});
}
// As the gauge's setup: read the settings, then arm the autostart timers; and its teardown:
// kill pending timers before the Receiver stops.
void SetUpClientGauge(void) {
  ReadSettings();
  ArmAutostart();
}
void TearDownClientGauge(void) {
  KillAutostartTimers();
  StopReceiver();
}
} // namespace

const ModuleSide kClientSide = {
    "client",               // name
    kModuleTitle,           // title
    AttachClient,           // attach
    SetUpClientGauge,       // setUpGauge
    TearDownClientGauge,    // tearDownGauge
    StartReceiver,          // start
    StopReceiver,           // stop
    ReadRunState,           // runState
    EndWorkerLoop,          // endLoop
    IsEndpointOpen,         // endpointOpen
    ReadSettings,           // readSettings
    WriteSettings,          // writeSettings
    SnapshotModuleSettings, // snapshotSettings
    ReadSettingsPath,       // settingsPath
    NULL,                   // setRequests
    NULL,                   // readRequests
    OpenParametersDialog,   // openParameters
    NULL,                   // openRemoteOptions
    kUdpReceiveBufferSize,  // udpReceiveBuffer
    &IpxAvailable,          // ipxAvailable
};
