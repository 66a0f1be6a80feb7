// A recording host for the gauge frame of one module (the including file defines its side): the
// HostServices slots the frame calls, the host's image record, and the dialog creation, in front
// of the scripted fake platform.
#pragma once

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "config/dialogs.h"
#include "config/settings.h"
#include "host/frame.h"
#include "platform/fake/fake_platform.h"
#include "platform/posix/posix_standin.h"
#include "resources/resource_ids.h"

namespace {

using namespace MODULE_NAMESPACE;

struct SlotCall {
  int slot;
  std::vector<uintptr_t> args;
};
struct DialogCall {
  PlatformHandle module;
  int templateId;
  PlatformWindow owner;
  DialogRoutine routine;
  intptr_t parameter;
  uint16_t socketIdAtOpen; // what ModuleSettings held as the dialog opened
};

std::vector<SlotCall> gSlotCalls;
std::vector<DialogCall> gDialogCalls;
uint32_t gImageRecord[4];
char gMainWindow; // its address stands for the host main window
void* gServices[64];
uint8_t gGlobals[kHostGlobalsMinimumSize];

void RecordSlot1(int slot, uintptr_t a) { gSlotCalls.push_back({slot, {a}}); }
template <int Slot> void HOST_CALL Slot1(uintptr_t a) { RecordSlot1(Slot, a); }
template <int Slot> void HOST_CALL Slot2(uintptr_t a, uintptr_t b) {
  gSlotCalls.push_back({Slot, {a, b}});
}
void HOST_CALL ElementSetup(uintptr_t element, uintptr_t handle) {
  gSlotCalls.push_back({kSlotElementSetup, {element, handle}});
  ((BackgroundElementRecord*)element)->imageRecord = gImageRecord;
}
void HOST_CALL MouseSetup(uintptr_t list, uintptr_t header, uintptr_t size) {
  gSlotCalls.push_back({kSlotMouseSetup, {list, header, size}});
}
// Key events come from the client's worker as well; the frame tests only count them.
std::atomic<int> gKeyEvents{0};
void HOST_CALL KeyEvent(uintptr_t, uintptr_t) { gKeyEvents.fetch_add(1); }

PlatformWindow RecordFindWindow(const char* className) {
  return strcmp(className, "FS98MAIN") == 0 ? (PlatformWindow)&gMainWindow : NULL;
}
PlatformWindow RecordCreateDialog(PlatformHandle module, int templateId, PlatformWindow owner,
                                  DialogRoutine routine, intptr_t parameter) {
  gDialogCalls.push_back({module, templateId, owner, routine, parameter, ModuleSettings.SocketID});
  return NULL;
}

const uintptr_t kResourceHandle = 0x4C0000;

class FrameHost : public ::testing::Test {
protected:
  void SetUp() override {
    InstallFakePlatform();
    FakeSimulateSockets(1);
    OVERRIDE_PLATFORM_CALL(FindWindowA, RecordFindWindow);
    OVERRIDE_PLATFORM_CALL(CreateDialogParamA, RecordCreateDialog);
    memset(gServices, 0, sizeof gServices);
    gServices[kSlotElementService1] = (void*)Slot1<kSlotElementService1>;
    gServices[kSlotElementSetup] = (void*)ElementSetup;
    gServices[kSlotElementService3] = (void*)Slot1<kSlotElementService3>;
    gServices[kSlotElementService4] = (void*)Slot1<kSlotElementService4>;
    gServices[kSlotElementService5] = (void*)Slot2<kSlotElementService5>;
    gServices[kSlotElementService6] = (void*)Slot1<kSlotElementService6>;
    gServices[kSlotElementTeardown] = (void*)Slot1<kSlotElementTeardown>;
    gServices[kSlotMouseSetup] = (void*)MouseSetup;
    gServices[kSlotMouseAttach] = (void*)Slot2<kSlotMouseAttach>;
    gServices[kSlotMouseDetach] = (void*)Slot2<kSlotMouseDetach>;
    gServices[kSlotKeyEvent] = (void*)KeyEvent;
    ImportTable.services.address = gServices;
    ImportTable.globals.address = gGlobals;
    gSlotCalls.clear();
    gDialogCalls.clear();
    BackgroundElement.imageRecord = 0;
    DialogEngine = EngineControls{NULL, NULL}; // the setup under test connects the dialogs
    ClearFakeCalls();
  }
  void TearDown() override {
    if (setUp) TeardownGauge();
    RemoveFakePlatform();
  }
  void SetUpGauge() {
    SetupGauge(kResourceHandle);
    setUp = true;
  }
  uint32_t Click(uint32_t flags) { return GaugeMouseCallback(0, flags); }

  bool setUp = false;
};

// The same table of click values in both modules: nothing but exactly left or exactly right.
const uint32_t kIgnoredFlags[] = {0u,          1u,          0xA0000000u, 0x20000001u,
                                  0x80000001u, 0x40000000u, 0x10000000u, 0xFFFFFFFFu,
                                  0x7FFFFFFFu, 0x60000000u, 0xA0000001u};

} // namespace
