// The gauge routines that both modules share: thin forwards to the host's element-list
// services, the element and mouse-area calls of the setup and teardown, the state value
// routine, the empty module start and end routine, and the opening of a dialog.
#include "engine/link_look.h"
#include "gauge/frame.h"

MODULE_BEGIN

PlatformHandle ResourceHandle = 0;

// The background element, taken through the header's element-list word as the host sees it.
uintptr_t FirstElement(void) { return (uintptr_t)GaugeHeader.elementList[0]; }

void SetupElementsAndMouseArea(uintptr_t resourceHandle) {
  CallHostService2(kSlotElementSetup, FirstElement(), resourceHandle);
  // The host has just put its image record for bitmap 100 into the background element.
  uintptr_t imageSize = (uintptr_t)BackgroundElement.imageRecord + kImageSizeOffset;
  CallHostService3(kSlotMouseSetup, (uintptr_t)MouseAreaList, (uintptr_t)&GaugeHeader, imageSize);
  CallHostService2(kSlotMouseAttach, (uintptr_t)MouseAreaList, (uintptr_t)&GaugeHeader);
}

void TeardownMouseAreaAndElements(void) {
  CallHostService2(kSlotMouseDetach, (uintptr_t)MouseAreaList, (uintptr_t)&GaugeHeader);
  CallHostService1(kSlotElementTeardown, FirstElement());
}

void HOST_CALL GaugeRoutine1(void) { CallHostService1(kSlotElementService1, FirstElement()); }
void HOST_CALL GaugeRoutine3(void) { CallHostService1(kSlotElementService3, FirstElement()); }
void HOST_CALL GaugeRoutine4(void) { CallHostService1(kSlotElementService4, FirstElement()); }
void HOST_CALL GaugeRoutine5(uintptr_t value) {
  CallHostService2(kSlotElementService5, FirstElement(), value);
}
void HOST_CALL GaugeRoutine6(void) { CallHostService1(kSlotElementService6, FirstElement()); }

// Both switched-image elements pick their image by this value: 0 off, 1 on, 2 on with a dead
// link (image 3 of each element). RunState itself stays 0.0 or 1.0 for the clicks and dialogs.
double HOST_CALL GaugeStateValue(uint32_t) { return CurrentLook(); }

void HOST_CALL ModuleStartEnd(void) {}

void OpenDialog(int templateId, DialogRoutine routine) {
  // Without a host main window the dialog simply has no owner; a failed creation goes unnoticed.
  PlatformWindow owner = gPlatform.FindWindowA(kHostMainWindowClass);
  gPlatform.CreateDialogParamA(ResourceHandle, templateId, owner, routine, 0);
}

MODULE_END
