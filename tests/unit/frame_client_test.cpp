// The client's gauge frame natively: setup reads the settings and arms the autostart, the mouse
// callback against a stopped and a running Receiver, and the teardown's clean-up.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "client/receiver.h"
#include "tests/support/test_support.h"
#include "tests/unit/frame_test_host.h"

namespace {

// The fixed entry points as code of this test, so that a click's start finds them.
uint32_t HOST_CALL FetchNothing(void) { return 0; }
void HOST_CALL UpdateNothing(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}

// The client's settings file lies at the root of the current drive: a folder of this test.
class ClientFrame : public FrameHost {
protected:
  void SetUp() override {
    // The root must point at this folder before a test calls SetUpGauge, since setup reads the
    // settings from there.
    root = test_support::MakeTempFolder("tandemix_frame_client");
    PosixSetDriveRoot(root.c_str());
    // The entry points are a global table, so TearDown needs this copy to put back what stood
    // there before the two stubs.
    saved = gHostEntryPoints;
    gHostEntryPoints.fetch = FetchNothing;
    gHostEntryPoints.update = UpdateNothing;
    // The base comes last and ends with ClearFakeCalls, so the calls a test counts start from zero
    // after all this preparation.
    FrameHost::SetUp();
  }
  void TearDown() override {
    // The base goes first because it may still run TeardownGauge, which has to find the stub entry
    // points and the folder in place.
    FrameHost::TearDown();
    gHostEntryPoints = saved;
    PosixSetDriveRoot(NULL);
    test_support::RemoveFolder(root);
  }
  void WriteSettingsFile(const char* text) {
    // A failed ASSERT leaves just this helper, not the test that called it; such a test goes on
    // without its file and fails at its own checks.
    ASSERT_TRUE(test_support::SaveWholeFile(root + "/tandemix.ini", text));
  }
  std::string root;
  HostEntryPoints saved;
};

TEST_F(ClientFrame, SetupAttachesThenReadsTheSettingsAndArmsNoTimerWithoutAutostart) {
  // The 1 differs from the 8000 expected below, so a setup that read nothing would show. This test
  // writes no settings file.
  ModuleSettings.SocketID = 1;
  SetUpGauge();
  ASSERT_EQ(gSlotCalls.size(), 3u);
  EXPECT_EQ(gSlotCalls[0].slot, kSlotElementSetup);
  EXPECT_EQ(gSlotCalls[0].args,
            (std::vector<uintptr_t>{(uintptr_t)&BackgroundElement, kResourceHandle}));
  EXPECT_EQ(gSlotCalls[1].slot, kSlotMouseSetup);
  // The cast binds before the plus, so this is 4 bytes into the record, the address of
  // gImageRecord[1], and not four elements on.
  EXPECT_EQ(gSlotCalls[1].args[2], (uintptr_t)gImageRecord + 4);
  EXPECT_EQ(gSlotCalls[2].slot, kSlotMouseAttach);
  EXPECT_EQ(ResourceHandle, (PlatformHandle)kResourceHandle);
  EXPECT_EQ(ModuleSettings.SocketID, 8000) << "setup reads the settings";
  EXPECT_EQ(FakeCountCalls(kCallSetTimer), 0);
  EXPECT_EQ(DialogEngine.start, StartReceiver);
  EXPECT_EQ(DialogEngine.stop, StopReceiver);
}

TEST_F(ClientFrame, TeardownKillsPendingAutostartTimers) {
  WriteSettingsFile("[Settings]\nAutostart=1\n");
  SetUpGauge();
  EXPECT_EQ(ModuleSettings.Autostart, 1);
  ASSERT_EQ(FakeCountCalls(kCallSetTimer), 2);
  TeardownGauge();
  // Without this, FrameHost::TearDown would tear the gauge down a second time.
  setUp = false;
  // Two kills match the two timers set above, and the pending count below confirms that none is
  // left to fire after the teardown.
  EXPECT_EQ(FakeCountCalls(kCallKillTimer), 2);
  EXPECT_EQ(PosixPendingTimerCount(), 0);
  EXPECT_EQ(RunState, 0.0);
}

TEST_F(ClientFrame, RightClickOpensTheParametersDialogOnlyWhileStopped) {
  SetUpGauge();
  for (int click = 1; click <= 2; ++click) {
    // A value unlike the file's is planted before each click. RecordCreateDialog notes SocketID as
    // the dialog opens, so 8000 there means the click read the settings first.
    ModuleSettings.SocketID = 4321;
    EXPECT_EQ(Click(kClickRight), 1u);
    ASSERT_EQ(gDialogCalls.size(), (size_t)click);
    EXPECT_EQ(gDialogCalls.back().templateId, IDD_PARAMETERS);
    EXPECT_EQ(gDialogCalls.back().routine, ParametersDialog);
    EXPECT_EQ(gDialogCalls.back().module, (PlatformHandle)kResourceHandle);
    EXPECT_EQ(gDialogCalls.back().owner, (PlatformWindow)&gMainWindow);
    EXPECT_EQ(gDialogCalls.back().socketIdAtOpen, 8000) << "ReadSettings runs before it opens";
  }
  EXPECT_EQ(Click(kClickLeft), 1u);
  ASSERT_EQ(RunState, 1.0);
  ModuleSettings.SocketID = 4321;
  // Counted after the start, so the comparison below covers the right click alone. The planted
  // 4321 surviving shows the same from the other side.
  int reads = FakeCountCalls(kCallGetPrivateProfileIntA);
  EXPECT_EQ(Click(kClickRight), 1u);
  EXPECT_EQ(gDialogCalls.size(), 2u) << "a right click on a running client does nothing";
  EXPECT_EQ(FakeCountCalls(kCallGetPrivateProfileIntA), reads);
  EXPECT_EQ(ModuleSettings.SocketID, 4321);
  EXPECT_EQ(Click(kClickLeft), 1u);
  EXPECT_EQ(RunState, 0.0);
}

TEST_F(ClientFrame, OtherFlagsDoNothingAndReturnOne) {
  SetUpGauge();
  gSlotCalls.clear();
  // Taken after setup, whose own platform calls would otherwise count. The client stays stopped
  // throughout, so the total can be compared exactly.
  int before = FakeCallCount();
  for (uint32_t flags : kIgnoredFlags) {
    EXPECT_EQ(Click(flags), 1u) << std::hex << flags;
    EXPECT_EQ(RunState, 0.0) << std::hex << flags;
  }
  EXPECT_EQ(FakeCallCount(), before);
  EXPECT_TRUE(gDialogCalls.empty());
  EXPECT_TRUE(gSlotCalls.empty());
}

TEST_F(ClientFrame, LeftClicksStartAndStopTheReceiverAndTeardownStopsIt) {
  SetUpGauge();
  EXPECT_EQ(Click(kClickLeft), 1u);
  EXPECT_EQ(GaugeStateValue(0), 1.0);
  EXPECT_EQ(Click(kClickLeft), 1u);
  EXPECT_EQ(GaugeStateValue(0), 0.0);
  // The third click leaves the Receiver running, so the teardown below has something to stop.
  EXPECT_EQ(Click(kClickLeft), 1u);
  ASSERT_EQ(RunState, 1.0);
  gSlotCalls.clear();
  TeardownGauge();
  setUp = false;
  EXPECT_EQ(RunState, 0.0);
  EXPECT_EQ(FakeSocketLayerUseCount(), 0);
  // The clear before the teardown dropped setup's three slots. The two left must come in this
  // order, the mouse area detached before the element goes.
  ASSERT_EQ(gSlotCalls.size(), 2u);
  EXPECT_EQ(gSlotCalls[0].slot, kSlotMouseDetach);
  EXPECT_EQ(gSlotCalls[1].slot, kSlotElementTeardown);
}

// Switched on, no Position applied for 2 s: the dead-link look, from the first redraw of the
// run; a Position brings the plain ON back at the next redraw. The tick count wraps on the way.
TEST_F(ClientFrame, TheLookTurnsDeadAfterTwoSecondsWithoutAPositionAndBackWithOne) {
  OVERRIDE_PLATFORM_CALL(GetTickCount, ReadLookClock);
  gLookNowMs.store(0);
  SetUpGauge();
  ASSERT_EQ(Click(kClickLeft), 1u);
  const LookStep steps[] = {
      {1000, 0, kLookOn},        // the run first seen: its 2 s begin here
      {2999, 0, kLookOn},        // 1 ms short
      {3000, 0, kLookDeadLink},  // 2 s without a Position
      {3250, 1, kLookOn},        // a Position: ON at the very next redraw
      {5249, 0, kLookOn},        //
      {5250, 0, kLookDeadLink},  // 2 s after the redraw that saw it
      {5500, 40, kLookOn},       // Positions again
      {0xFFFFFF00u, 1, kLookOn}, // near the tick count's wrap
      {0x000006CFu, 0, kLookOn}, // 2000 ms after it, less 1
      {0x000006D0u, 0, kLookDeadLink},
  };
  CheckLookTimeline(steps, sizeof steps / sizeof steps[0]);
  // A new run is judged from its own first redraw, not from the last run's silence.
  gLookNowMs.store(100000);
  ASSERT_EQ(Click(kClickLeft), 1u);
  EXPECT_EQ(GaugeStateValue(0), kLookOn);
  gLookNowMs.store(101999);
  EXPECT_EQ(GaugeStateValue(0), kLookOn);
  gLookNowMs.store(102000);
  EXPECT_EQ(GaugeStateValue(0), kLookDeadLink);
}

TEST_F(ClientFrame, GaugeNameIsTheClientsTitle) {
  EXPECT_STREQ(GaugeHeader.name, "Tandemix 2004 Client");
  EXPECT_EQ(GaugeHeader.setup, SetupGauge);
  EXPECT_EQ(GaugeHeader.teardown, TeardownGauge);
}

} // namespace
