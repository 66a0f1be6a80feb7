// Autostart: the setup's two one-shot timers. Their routines are called here as the host's
// message loop would call them, with the identifiers that SetTimer gave.
#include <gtest/gtest.h>
#include <stdio.h>

#include "client/receiver.h"
#include "config/settings.h"
#include "host/host_calls.h"
#include "platform/fake/fake_platform.h"
#include "platform/posix/posix_standin.h"
#include "tests/harness/attach_side.h"
#include "tests/harness/host_harness.h"

using namespace client_module;

namespace {

class AutostartTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetHarnessHost(kHarnessClient);
    AttachSideToHarness(kClientSide, kHarnessClient);
    InstallFakePlatform();
    FakeSimulateSockets(1);
    UseSettings("Autostart=1\n");
  }
  void TearDown() override {
    kClientSide.tearDownGauge();
    EXPECT_EQ(PosixPendingTimerCount(), 0);
    RemoveFakePlatform();
    LeaveSettingsFolder();
  }
  void UseSettings(const char* keys) {
    char ini[256];
    snprintf(ini, sizeof ini, "[Settings]\n%s", keys);
    ASSERT_NE(EnterSettingsFolder(ini), nullptr);
  }
  // The setup routine's last steps: read the settings, then arm.
  void SetUpGauge() {
    kClientSide.setUpGauge();
    startTimer =
        FakeFindCall(kCallSetTimer, 1) ? (uintptr_t)FakeFindCall(kCallSetTimer, 1)->result : 0;
    eventTimer =
        FakeFindCall(kCallSetTimer, 2) ? (uintptr_t)FakeFindCall(kCallSetTimer, 2)->result : 0;
  }
  static void Fire(TimerRoutine routine, uintptr_t id) { routine(NULL, kWmTimer, id, 0); }
  int StartEvents() { return HarnessCountEvent(kHarnessClient, kEventReceiverStart); }

  uintptr_t startTimer = 0, eventTimer = 0;
};

TEST_F(AutostartTest, ArmsTheStartThenTheEventTimer) {
  SetUpGauge();
  ASSERT_EQ(FakeCountCalls(kCallSetTimer), 2);
  EXPECT_EQ(FakeFindCall(kCallSetTimer, 1)->args[0], 2000);
  EXPECT_EQ(FakeFindCall(kCallSetTimer, 2)->args[0], 10000);
  EXPECT_EQ(PosixPendingTimerCount(), 2);
  EXPECT_EQ(RunState, 0.0);
}

struct ArmCase {
  const char* keys;
  bool running;
  int timers;
};
class AutostartArmTest : public AutostartTest, public ::testing::WithParamInterface<ArmCase> {};

TEST_P(AutostartArmTest, ArmsOnlyWithAutostartOnAndTheReceiverStopped) {
  UseSettings(GetParam().keys);
  if (GetParam().running) StartReceiver();
  ClearFakeCalls();
  SetUpGauge();
  EXPECT_EQ(FakeCountCalls(kCallSetTimer), GetParam().timers);
}

INSTANTIATE_TEST_SUITE_P(Cases, AutostartArmTest,
                         ::testing::Values(ArmCase{"Autostart=1\n", false, 2},
                                           ArmCase{"Autostart=2\n", false, 2},
                                           ArmCase{"Autostart=0\n", false, 0},
                                           ArmCase{"", false, 0},
                                           ArmCase{"Autostart=1\n", true, 0}));

TEST_F(AutostartTest, StartTimerStartsTheReceiverOnce) {
  SetUpGauge();
  Fire(AutostartTimerFired, startTimer);
  EXPECT_EQ(RunState, 1.0);
  EXPECT_EQ(StartEvents(), 1);
  ASSERT_EQ(FakeCountCalls(kCallKillTimer), 1);
  EXPECT_EQ((uintptr_t)FakeFindCall(kCallKillTimer, 1)->args[0], startTimer);
  EXPECT_EQ(PosixPendingTimerCount(), 1);

  // A late second firing (a message already queued) does nothing, even once stopped again.
  StopReceiver();
  ClearFakeCalls();
  Fire(AutostartTimerFired, startTimer);
  EXPECT_EQ(RunState, 0.0);
  EXPECT_EQ(FakeCountCalls(kCallGetPrivateProfileIntA), 0);
  EXPECT_EQ(StartEvents(), 1);
}

TEST_F(AutostartTest, EventTimerRaisesTheStartEventOnce) {
  SetUpGauge();
  Fire(AutostartEventTimerFired, eventTimer);
  EXPECT_EQ(StartEvents(), 1);
  EXPECT_EQ(RunState, 0.0); // the event alone starts nothing
  ASSERT_EQ(FakeCountCalls(kCallKillTimer), 1);
  EXPECT_EQ((uintptr_t)FakeFindCall(kCallKillTimer, 1)->args[0], eventTimer);
  Fire(AutostartEventTimerFired, eventTimer);
  EXPECT_EQ(StartEvents(), 1);
}

// A click within the first 2 s: the timer's start then changes nothing, and event 65731 is
// raised at the click and again at 10 s.
TEST_F(AutostartTest, ClickBeforeTheTimerLeavesTheTimerNothingToDo) {
  SetUpGauge();
  StartReceiver();
  ASSERT_EQ(RunState, 1.0);
  ClearFakeCalls();
  Fire(AutostartTimerFired, startTimer);
  EXPECT_EQ(RunState, 1.0);
  EXPECT_EQ(FakeCountCalls(kCallCreateThread), 0);
  EXPECT_EQ(StartEvents(), 1);
  Fire(AutostartEventTimerFired, eventTimer);
  EXPECT_EQ(StartEvents(), 2);
}

// The event at 10 s comes also when the timer's start failed.
TEST_F(AutostartTest, EventTimerActsAfterAFailedStart) {
  SetUpGauge();
  FakeScriptResult(kCallSocket, 1, (intptr_t)kInvalidSocket, kWsaEAfNoSupport);
  Fire(AutostartTimerFired, startTimer);
  EXPECT_EQ(RunState, 0.0);
  EXPECT_EQ(FakeCountCalls(kCallMessageBoxA), 1);
  Fire(AutostartEventTimerFired, eventTimer);
  EXPECT_EQ(StartEvents(), 2);
}

TEST_F(AutostartTest, TeardownKillsPendingTimers) {
  SetUpGauge();
  ASSERT_EQ(PosixPendingTimerCount(), 2);
  KillAutostartTimers();
  EXPECT_EQ(PosixPendingTimerCount(), 0);
  EXPECT_EQ(FakeCountCalls(kCallKillTimer), 2);
  // Routines that still run (a message already queued) find nothing to do.
  Fire(AutostartTimerFired, startTimer);
  Fire(AutostartEventTimerFired, eventTimer);
  EXPECT_EQ(RunState, 0.0);
  EXPECT_EQ(StartEvents(), 0);
}

// A second setup replaces the first one's timers instead of leaving them beyond any kill.
TEST_F(AutostartTest, SecondSetupReplacesTheTimers) {
  SetUpGauge();
  ClearFakeCalls();
  SetUpGauge();
  EXPECT_EQ(FakeCountCalls(kCallSetTimer), 2);
  EXPECT_EQ(PosixPendingTimerCount(), 2);
}

} // namespace
