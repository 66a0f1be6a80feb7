// The client module for the fault tests: one translation unit of its names.
#include <string.h>

#include "client/receiver.h"
#include "config/dialogs.h"
#include "config/settings.h"
#include "host/host_calls.h"
#include "link/endpoint.h"
#include "platform/posix/posix_standin.h"
#include "resources/resource_ids.h"
#include "tests/faults/fault_sides.h"
#include "tests/harness/client_side.h"

namespace {
using namespace client_module;

// The dialogs reach the engine through these two pointers, so what a dialog starts or stops is the
// same receiver that the record's start and stop drive.
void Attach(void) {
  AttachClientToHarness();
  DialogEngine.start = StartReceiver;
  DialogEngine.stop = StopReceiver;
}
double CurrentRunState(void) { return RunState; }
// Either sign counts: a start that brought the socket layer up but got no socket still gives 1.
int EndpointOpen(void) { return Endpoint.socket != kInvalidSocket || Endpoint.socketLayerStarted; }
void Held(HeldSettings* out) {
  memset(out, 0, sizeof *out); // no stray padding bytes in a comparison
  // The field has 16 bits, so a file's 70000 is held as 4464 (70000 - 65536).
  out->socketId = ModuleSettings.SocketID;
  out->maxQueuedPackets = ModuleSettings.MaxQueuedPackets;
  out->priority = ModuleSettings.Priority;
  out->nonBlockingMode = ModuleSettings.NonBlockingMode;
  out->interval = ModuleSettings.Interval.load();
  out->autostart = ModuleSettings.Autostart;
  out->stutters = ModuleSettings.Stutters.load();
}
// The read comes first so that the dialog opens on what the file holds now. The dialog is
// modeless: the call returns at once, and the caller has to destroy the window.
void* OpenParameters(void) {
  ReadSettings();
  return gPlatform.CreateDialogParamA(PosixModuleResources(1), IDD_PARAMETERS, NULL,
                                      ParametersDialog, 0);
}
const char* CurrentSettingsPath(void) { return SettingsPath; }
} // namespace

// The values are matched by position, so their order must follow FaultSide. The NULL stands in
// openRemoteOptions' place, so test it before calling.
const FaultSide kClientFaultSide = {"client",
                                    kModuleTitle,
                                    Attach,
                                    StartReceiver,
                                    StopReceiver,
                                    CurrentRunState,
                                    EndpointOpen,
                                    ReadSettings,
                                    Held,
                                    OpenParameters,
                                    NULL,
                                    CurrentSettingsPath,
                                    kUdpReceiveBufferSize};
