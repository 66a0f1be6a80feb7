// The client's part of the frame: setup, teardown and the mouse callback around the Receiver.
#include "host/frame.h"

#if defined(TANDEMIX_CLIENT)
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
  CallHostService2(kSlotElementSetup, FirstElement(), resourceHandle);
  // The host has just put its image record for bitmap 100 into the background element.
  uintptr_t imageSize = (uintptr_t)BackgroundElement.imageRecord + kImageSizeOffset;
  CallHostService3(kSlotMouseSetup, (uintptr_t)MouseAreaList, (uintptr_t)&GaugeHeader, imageSize);
  CallHostService2(kSlotMouseAttach, (uintptr_t)MouseAreaList, (uintptr_t)&GaugeHeader);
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
  CallHostService2(kSlotMouseDetach, (uintptr_t)MouseAreaList, (uintptr_t)&GaugeHeader);
  CallHostService1(kSlotElementTeardown, FirstElement());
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
#endif
