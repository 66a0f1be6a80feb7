// The client's part of the frame: setup, teardown and the mouse callback around the Receiver.
#include "gauge/frame.h"

#include "client/receiver.h"
#include "config/dialogs.h"
#include "config/settings.h"
#include "resources/resource_ids.h"

MODULE_BEGIN

void ConnectDialogs(void) {
  DialogEngine.start = StartReceiver;
  DialogEngine.stop = StopReceiver;
}

void HOST_CALL SetupGauge(uintptr_t resourceHandle) {
  SetupElementsAndMouseArea(resourceHandle);
  ResourceHandle = (PlatformHandle)resourceHandle;
  ConnectDialogs();
  ReadSettings();
  ArmAutostart();
}

void HOST_CALL TeardownGauge(void) {
  // A pending autostart or an open dialog would act on a module that is going away: end them
  // before the Receiver stops.
  KillAutostartTimers();
  CloseOpenDialogs();
  StopReceiver();
  TeardownMouseAreaAndElements();
}

uint32_t HOST_CALL GaugeMouseCallback(uint32_t, uint32_t flags) {
  if (flags == kClickLeft) {
    if (RunState == 0.0)
      StartReceiver();
    else
      StopReceiver();
  } else if (flags == kClickRight) {
    // While the client runs, a right click does nothing.
    if (RunState == 0.0) {
      ReadSettings();
      OpenDialog(IDD_PARAMETERS, ParametersDialog);
    }
  }
  return 1;
}

MODULE_END
