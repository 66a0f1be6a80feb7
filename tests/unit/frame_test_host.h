// A recording host for the gauge frame of one module (the including file defines its side): the
// HostServices slots the frame calls, the host's image record, and the dialog creation, in front
// of the scripted fake platform.
#pragma once

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "config/dialogs.h"
#include "config/settings.h"
#include "engine/link_look.h"
#include "gauge/frame.h"
#include "platform/fake/fake_platform.h"
#include "platform/posix/posix_standin.h"
#include "resources/resource_ids.h"
#include "tools/sim_standin/host_services.h"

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
void* gServices[kHostServicesTableSize];
uint8_t gGlobals[kHostGlobalsMinimumSize];

void RecordSlot(int, const HostServiceCall* call) {
  gSlotCalls.push_back(
      {call->slot, std::vector<uintptr_t>(call->arguments, call->arguments + call->argumentCount)});
}
// Key events come from the client's worker as well; the frame tests only count them.
std::atomic<int> gKeyEvents{0};
void CountKeyEvent(int, uint32_t, uint32_t) { gKeyEvents.fetch_add(1); }
// The element setup points the background element at the host's image record.
const HostServicesHooks kFrameHostHooks = {
    RecordSlot,
    CountKeyEvent,
    NULL,
    NULL,
    NULL,
    gImageRecord,
    (uint32_t) __builtin_offsetof(BackgroundElementRecord, imageRecord)};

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
    FillHostServices(kFrameTestHost, gServices, &kFrameHostHooks);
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

// The host's rule for a switched-image element: the state value, an image index below the
// element's count, picks the bitmap that many after the element's first one.
uint32_t PickedBitmap(const SwitchedImageElementRecord& element, double value) {
  EXPECT_GE(value, 0.0);
  EXPECT_LT(value, (double)element.imageCount) << "the value must name one of its images";
  return element.bitmap + (uint32_t)value;
}

// The gauge's clock, scripted: every reader sees gLookNowMs.
std::atomic<uint32_t> gLookNowMs{0};
uint32_t ReadLookClock(void) { return gLookNowMs.load(); }

// One redraw of the gauge: at `atMs`, after `signs` signs of life from the worker, the look the
// state value routine gives.
struct LookStep {
  uint32_t atMs;
  int signs;
  double look;
};

// A running engine's looks, redraw after redraw, and the images both switched-image elements
// pick for each: the plain ON (the first bitmap + 1, as before the dead-link look), or the
// dead-link image two after the first bitmap. The engine is running when this starts and
// stopped by a left click at the end, which brings the OFF look back at once.
void CheckLookTimeline(const LookStep* steps, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const LookStep& s = steps[i];
    SCOPED_TRACE(testing::Message() << "redraw at " << s.atMs << " ms");
    for (int k = 0; k < s.signs; ++k)
      NoteLinkSign();
    gLookNowMs.store(s.atMs);
    double look = GaugeStateValue(0);
    EXPECT_EQ(look, s.look);
    EXPECT_EQ(RunState, 1.0) << "the clicks and dialogs still see a running engine";
    uint32_t up = PickedBitmap(LeverUpElement, look);
    uint32_t down = PickedBitmap(LeverDownElement, look);
    if (s.look == kLookDeadLink) {
      EXPECT_EQ(up, (uint32_t)IDB_DEAD_LINK_OF_LEVER_UP);
      EXPECT_EQ(down, (uint32_t)IDB_DEAD_LINK_OF_LEVER_DOWN);
    } else {
      EXPECT_EQ(up, (uint32_t)IDB_LEVER_UP + 1);
      EXPECT_EQ(down, (uint32_t)IDB_LEVER_DOWN + 1);
    }
  }
  EXPECT_EQ(GaugeMouseCallback(0, kClickLeft), 1u);
  EXPECT_EQ(GaugeStateValue(0), kLookOff);
  EXPECT_EQ(PickedBitmap(LeverUpElement, kLookOff), (uint32_t)IDB_LEVER_UP);
  EXPECT_EQ(PickedBitmap(LeverDownElement, kLookOff), (uint32_t)IDB_LEVER_DOWN);
}

// The same table of click values in both modules: nothing but exactly left or exactly right.
const uint32_t kIgnoredFlags[] = {0u,          1u,          0xA0000000u, 0x20000001u,
                                  0x80000001u, 0x40000000u, 0x10000000u, 0xFFFFFFFFu,
                                  0x7FFFFFFFu, 0x60000000u, 0xA0000001u};

} // namespace
