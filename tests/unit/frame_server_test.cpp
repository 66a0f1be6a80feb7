// The server's gauge frame natively: setup and teardown slots, the forwards, the mouse callback
// against a stopped and a running Broadcaster, and the dialogs it opens.
#include "server/broadcaster.h"
#include "server/roll_call_line.h"
#include "tests/unit/frame_test_host.h"

namespace {

// SetUpGauge is left to each test, because some look at the records or routines without it;
// FrameHost::TearDown then skips the teardown, as setUp is still false.
class ServerFrame : public FrameHost {};

TEST_F(ServerFrame, SetupStoresTheHandleAndAttachesTheMouseArea) {
  SetUpGauge();
  EXPECT_EQ(ResourceHandle, (PlatformHandle)kResourceHandle);
  ASSERT_EQ(gSlotCalls.size(), 3u);
  uintptr_t first = (uintptr_t)&BackgroundElement;
  EXPECT_EQ(gSlotCalls[0].slot, kSlotElementSetup);
  EXPECT_EQ(gSlotCalls[0].args, (std::vector<uintptr_t>{first, kResourceHandle}));
  EXPECT_EQ(gSlotCalls[1].slot, kSlotMouseSetup);
  EXPECT_EQ(gSlotCalls[1].args,
            (std::vector<uintptr_t>{(uintptr_t)MouseAreaList, (uintptr_t)&GaugeHeader,
                                    (uintptr_t)gImageRecord + 4}));
  EXPECT_EQ(gSlotCalls[2].slot, kSlotMouseAttach);
  EXPECT_EQ(gSlotCalls[2].args,
            (std::vector<uintptr_t>{(uintptr_t)MouseAreaList, (uintptr_t)&GaugeHeader}));
  // The dialogs get the Broadcaster's start and stop, and the request flags.
  EXPECT_EQ(DialogEngine.start, StartBroadcaster);
  EXPECT_EQ(DialogEngine.stop, StopBroadcaster);
  ASSERT_TRUE(DialogRequests.set != NULL);
  DialogRequests.set(1, 0, 1);
  EXPECT_EQ(ShutdownRequest.load(), 1);
  EXPECT_EQ(SimClockRequest.load(), 0);
  EXPECT_EQ(SystemClockRequest.load(), 1);
  DialogRequests.set(0, 0, 0);
  // The Parameters dialog's roll call line is the server's roster, judged.
  EXPECT_EQ(DialogRollCall.form, FormServerRollCallLine);
}

TEST_F(ServerFrame, RoutinesForwardTheFirstElementToTheirSlots) {
  uintptr_t first = (uintptr_t)&BackgroundElement;
  // Lambdas without captures convert to plain function pointers, so one loop can check these four.
  // routine5 takes an argument and is checked on its own below.
  struct {
    void (*call)(void);
    int slot;
  } forwards[] = {
      {[] { GaugeHeader.routine1(); }, kSlotElementService1},
      {[] { GaugeHeader.routine3(); }, kSlotElementService3},
      {[] { GaugeHeader.routine4(); }, kSlotElementService4},
      {[] { GaugeHeader.routine6(); }, kSlotElementService6},
  };
  for (auto& f : forwards) {
    // Emptied each round, so a size of 1 means that this routine made exactly one slot call.
    gSlotCalls.clear();
    f.call();
    ASSERT_EQ(gSlotCalls.size(), 1u);
    EXPECT_EQ(gSlotCalls[0].slot, f.slot);
    EXPECT_EQ(gSlotCalls[0].args, (std::vector<uintptr_t>{first}));
  }
  gSlotCalls.clear();
  // The argument must arrive unchanged, behind the element's address that the frame puts in front.
  GaugeHeader.routine5(0xFEEDu);
  ASSERT_EQ(gSlotCalls.size(), 1u);
  EXPECT_EQ(gSlotCalls[0].slot, kSlotElementService5);
  EXPECT_EQ(gSlotCalls[0].args, (std::vector<uintptr_t>{first, 0xFEEDu}));
}

TEST_F(ServerFrame, RightClickOnAStoppedServerOpensOnlyTheParametersDialog) {
  SetUpGauge();
  // Read once here to learn what the file gives, so the test doesn't depend on a particular
  // number.
  ReadSettings();
  uint16_t fromFile = ModuleSettings.SocketID;
  for (int click = 1; click <= 2; ++click) {
    // XOR with a nonzero mask can't give the same value back: 8000 (0x1F40), for example, becomes
    // 17690 (0x451A). A dialog that opened without a fresh read would record the changed number.
    ModuleSettings.SocketID = (uint16_t)(fromFile ^ 0x5A5A); // settings changed, not written
    EXPECT_EQ(Click(kClickRight), 1u);
    ASSERT_EQ(gDialogCalls.size(), (size_t)click) << "each right click opens a dialog";
    // The reference holds until the next push_back into the vector, so it is taken anew in each
    // round.
    const DialogCall& d = gDialogCalls.back();
    EXPECT_EQ(d.templateId, IDD_PARAMETERS);
    EXPECT_EQ(d.routine, ParametersDialog);
    EXPECT_EQ(d.module, (PlatformHandle)kResourceHandle);
    EXPECT_EQ(d.owner, (PlatformWindow)&gMainWindow);
    EXPECT_EQ(d.parameter, 0);
    EXPECT_EQ(d.socketIdAtOpen, fromFile) << "ReadSettings runs before each dialog opens";
  }
  EXPECT_EQ(RunState, 0.0);
}

TEST_F(ServerFrame, RightClickOnARunningServerOpensOnlyTheRemoteOptionsDialog) {
  SetUpGauge();
  EXPECT_EQ(Click(kClickLeft), 1u);
  ASSERT_EQ(RunState, 1.0);
  ReadSettings();
  uint16_t fromFile = ModuleSettings.SocketID;
  ModuleSettings.SocketID = (uint16_t)(fromFile ^ 0x5A5A);
  EXPECT_EQ(Click(kClickRight), 1u);
  // A size of exactly 1 also rules out the Parameters dialog having opened before this one.
  ASSERT_EQ(gDialogCalls.size(), 1u);
  EXPECT_EQ(gDialogCalls[0].templateId, IDD_REMOTE_OPTIONS);
  EXPECT_EQ(gDialogCalls[0].routine, RemoteOptionsDialog);
  EXPECT_EQ(gDialogCalls[0].owner, (PlatformWindow)&gMainWindow);
  EXPECT_EQ(gDialogCalls[0].socketIdAtOpen, fromFile);
  EXPECT_EQ(Click(kClickLeft), 1u);
  EXPECT_EQ(RunState, 0.0);
}

// The right click looks at RunState once more after the Parameters dialog has opened: should the
// engine be running by then, the remote options dialog opens as well, after a fresh read.
TEST_F(ServerFrame, RightClickLooksAtRunStateAgainAfterTheParametersDialogOpens) {
  SetUpGauge();
  ReadSettings();
  // Static, because the lambda below has no captures and could not read an ordinary local. The
  // value is assigned separately, as a static's initializer would run only once if the test were
  // repeated in one process.
  static uint16_t fromFile;
  fromFile = ModuleSettings.SocketID;
  OVERRIDE_PLATFORM_CALL(CreateDialogParamA, [](PlatformHandle module, int templateId,
                                                PlatformWindow owner, DialogRoutine routine,
                                                intptr_t parameter) {
    // Recording comes first, so the entry holds SocketID as it was when the dialog opened, before
    // the change below.
    PlatformWindow made = RecordCreateDialog(module, templateId, owner, routine, parameter);
    // Only the first dialog starts the engine. Its start falls between the callback's two looks at
    // RunState, which is the case under test.
    if (templateId == IDD_PARAMETERS) {
      StartBroadcaster();
      ModuleSettings.SocketID = (uint16_t)(fromFile ^ 0x5A5A); // changed, not written
    }
    return made;
  });
  EXPECT_EQ(Click(kClickRight), 1u);
  ASSERT_EQ(RunState, 1.0);
  ASSERT_EQ(gDialogCalls.size(), 2u);
  EXPECT_EQ(gDialogCalls[0].templateId, IDD_PARAMETERS);
  EXPECT_EQ(gDialogCalls[1].templateId, IDD_REMOTE_OPTIONS);
  EXPECT_EQ(gDialogCalls[1].routine, RemoteOptionsDialog);
  EXPECT_EQ(gDialogCalls[1].socketIdAtOpen, fromFile) << "ReadSettings runs before it opens";
  EXPECT_EQ(Click(kClickLeft), 1u);
  EXPECT_EQ(RunState, 0.0);
}

TEST_F(ServerFrame, WithoutAHostMainWindowTheDialogHasNoOwner) {
  SetUpGauge();
  // Replaces the RecordFindWindow that FrameHost installed. The click must still open its dialog,
  // with NULL passed on as the owner.
  OVERRIDE_PLATFORM_CALL(FindWindowA, [](const char*) { return (PlatformWindow)NULL; });
  Click(kClickRight);
  ASSERT_EQ(gDialogCalls.size(), 1u);
  EXPECT_EQ(gDialogCalls[0].owner, (PlatformWindow)NULL);
}

TEST_F(ServerFrame, OtherFlagsDoNothingAndReturnOne) {
  SetUpGauge();
  for (double state : {0.0, 1.0}) {
    // The first round runs against the stopped engine, and this click starts it for the second.
    if (state == 1.0) Click(kClickLeft);
    ASSERT_EQ(RunState, state);
    gSlotCalls.clear();
    int before = FakeCallCount();
    for (uint32_t flags : kIgnoredFlags) {
      EXPECT_EQ(Click(flags), 1u) << std::hex << flags;
      EXPECT_EQ(RunState, state) << std::hex << flags;
    }
    EXPECT_TRUE(gDialogCalls.empty());
    EXPECT_TRUE(gSlotCalls.empty());
    // A running worker keeps calling Sleep and SendTo; the callback itself calls nothing.
    if (state == 0.0) {
      EXPECT_EQ(FakeCallCount(), before);
    }
  }
  // The loop ends with the engine running, so one more left click stops it.
  Click(kClickLeft);
  EXPECT_EQ(RunState, 0.0);
}

TEST_F(ServerFrame, LeftClicksStartAndStopTheBroadcaster) {
  SetUpGauge();
  EXPECT_EQ(GaugeStateValue(0), 0.0);
  EXPECT_EQ(Click(kClickLeft), 1u);
  EXPECT_EQ(RunState, 1.0);
  // The argument differs from the 0 used elsewhere, to show that the result follows RunState and
  // not what is passed in.
  EXPECT_EQ(GaugeStateValue(12345), 1.0);
  EXPECT_EQ(FakeCountCalls(kCallCreateThread), 1);
  EXPECT_EQ(Click(kClickLeft), 1u);
  EXPECT_EQ(RunState, 0.0);
  EXPECT_EQ(GaugeStateValue(0), 0.0);
  // The stop has to give back what the start took from the socket layer, or the count would stay
  // above zero.
  EXPECT_EQ(FakeSocketLayerUseCount(), 0);
}

TEST_F(ServerFrame, TeardownStopsTheEngineThenDetachesAndTearsDown) {
  // The second round sets up again after a full teardown, so this also covers a gauge that is
  // loaded twice in one process.
  for (bool running : {false, true}) {
    SCOPED_TRACE(running ? "running" : "stopped");
    SetUpGauge();
    if (running) Click(kClickLeft);
    ASSERT_EQ(RunState, running ? 1.0 : 0.0);
    gSlotCalls.clear();
    TeardownGauge();
    // Cleared in each round, while SetUpGauge sets it again. A test that breaks off in between
    // still gets its teardown from the fixture.
    setUp = false;
    EXPECT_EQ(RunState, 0.0);
    // This holds for the stopped round too: a teardown with nothing running must leave the count
    // at zero.
    EXPECT_EQ(FakeSocketLayerUseCount(), 0);
    ASSERT_EQ(gSlotCalls.size(), 2u);
    EXPECT_EQ(gSlotCalls[0].slot, kSlotMouseDetach);
    EXPECT_EQ(gSlotCalls[0].args,
              (std::vector<uintptr_t>{(uintptr_t)MouseAreaList, (uintptr_t)&GaugeHeader}));
    EXPECT_EQ(gSlotCalls[1].slot, kSlotElementTeardown);
    EXPECT_EQ(gSlotCalls[1].args, (std::vector<uintptr_t>{(uintptr_t)&BackgroundElement}));
  }
}

// Running with no client's Report for 3 s (so never in a run's first 3 s): the dead-link look;
// a Report brings the plain ON back at the next redraw.
TEST_F(ServerFrame, TheLookTurnsDeadAfterThreeSecondsWithoutAReportAndBackWithOne) {
  OVERRIDE_PLATFORM_CALL(GetTickCount, ReadLookClock);
  gLookNowMs.store(500);
  SetUpGauge();
  ASSERT_EQ(Click(kClickLeft), 1u);
  const LookStep steps[] = {
      {500, 0, kLookOn},        // the run first seen
      {2000, 0, kLookOn},       // the first Reports may not be due yet
      {3499, 0, kLookOn},       // 1 ms short of 3 s
      {3500, 0, kLookDeadLink}, // no client reports
      {3750, 1, kLookOn},       // a Report heard: ON at the next redraw
      {4750, 1, kLookOn},       // one a second
      {5750, 1, kLookOn},       //
      {8749, 0, kLookOn},       //
      {8750, 0, kLookDeadLink}, // the last client silent for 3 s
  };
  CheckLookTimeline(steps, sizeof steps / sizeof steps[0]);
}

TEST_F(ServerFrame, RecordsPointAtOneAnother) {
  EXPECT_EQ(Linkage.version, 0x13u);
  EXPECT_EQ(Linkage.gauges[0], &GaugeHeader);
  // The gauge list ends with a NULL entry, directly after its one gauge.
  EXPECT_EQ(Linkage.gauges[1], (GaugeHeaderRecord*)NULL);
  EXPECT_STREQ(GaugeHeader.name, "Tandemix 2004 Server");
  EXPECT_EQ(GaugeHeader.elementList, ElementList);
  EXPECT_EQ(ElementList[0], (void*)&BackgroundElement);
  EXPECT_EQ(BackgroundElement.children, ChildList);
  EXPECT_EQ(ChildList[0], (void*)&LeverUpElement);
  EXPECT_EQ(ChildList[1], (void*)&LeverDownElement);
  EXPECT_EQ(LeverUpElement.bitmap, (uint32_t)IDB_LEVER_UP);
  EXPECT_EQ(LeverDownElement.bitmap, (uint32_t)IDB_LEVER_DOWN);
  EXPECT_EQ(LeverUpElement.stateValue, GaugeStateValue);
  EXPECT_EQ(MouseAreaList[1].callback, GaugeMouseCallback);
  // The mask is 0x80000000 and 0x20000000 together. As the flags of a single click the same value
  // is in kIgnoredFlags, so the callback ignores both bits at once.
  EXPECT_EQ(MouseAreaList[1].clickMask, 0xA0000000u);
}

} // namespace
