// The server's part of the frame: setup, teardown and the mouse callback around the Broadcaster.
#include "gauge/frame.h"

#include "config/dialogs.h"
#include "config/settings.h"
#include "resources/resource_ids.h"
#include "server/broadcaster.h"
#include "server/roll_call_line.h"

MODULE_BEGIN

// The remote options dialog raises the Broadcaster's requests through this on OK.
static void SetRequestFlags(int shutdown, int simClock, int systemClock) {
  ShutdownRequest.store(shutdown);
  SimClockRequest.store(simClock);
  SystemClockRequest.store(systemClock);
}

void ConnectDialogs(void) {
  DialogEngine.start = StartBroadcaster;
  DialogEngine.stop = StopBroadcaster;
  DialogRequests.set = SetRequestFlags;
  DialogRollCall.form = FormServerRollCallLine;
}

void HOST_CALL SetupGauge(uintptr_t resourceHandle) {
  ResourceHandle = (PlatformHandle)resourceHandle;
  ConnectDialogs();
  SetupElementsAndMouseArea(resourceHandle);
}

void HOST_CALL TeardownGauge(void) {
  // A dialog left open would act on a module that is going away; close it first.
  CloseOpenDialogs();
  StopBroadcaster();
  TeardownMouseAreaAndElements();
}

uint32_t HOST_CALL GaugeMouseCallback(uint32_t, uint32_t flags) {
  if (flags == kClickLeft) {
    if (RunState == 0.0)
      StartBroadcaster();
    else
      StopBroadcaster();
  } else if (flags == kClickRight) {
    if (RunState == 0.0) {
      ReadSettings();
      OpenDialog(IDD_PARAMETERS, ParametersDialog);
    }
    if (RunState == 1.0) {
      ReadSettings();
      OpenDialog(IDD_REMOTE_OPTIONS, RemoteOptionsDialog);
    }
  }
  return 1;
}

MODULE_END
