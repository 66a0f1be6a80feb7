// The start and stop tests that hold for both engines, compiled once per module: the including
// file is one module's source and defines ENGINE_SUITE_PREFIX (Broadcaster or
// Receiver: the suites are <prefix>Test, <prefix>PriorityTest and <prefix>ReentryTest), and
// after this file defines kEngineSide, its module's one row of differences. The tests run
// against the scripted fake with simulated sockets; every send is captured, and one that would
// leave the PC is counted and dropped.
#pragma once

#include <gtest/gtest.h>

#include <stdio.h>

#include <thread>

#include "config/settings.h"
#include "engine/engine_control.h"
#include "host/host_calls.h"
#include "platform/fake/fake_platform.h"
#include "platform/posix/posix_standin.h"
#include "tests/harness/attach_side.h"
#include "tests/harness/host_harness.h"

#ifndef ENGINE_SUITE_PREFIX
#error "define ENGINE_SUITE_PREFIX before including this file"
#endif
#define ENGINE_SUITE_NAME_(prefix, suffix) prefix##suffix
#define ENGINE_SUITE_NAME(prefix, suffix) ENGINE_SUITE_NAME_(prefix, suffix)
#define ENGINE_SUITE ENGINE_SUITE_NAME(ENGINE_SUITE_PREFIX, Test)
#define ENGINE_PRIORITY_SUITE ENGINE_SUITE_NAME(ENGINE_SUITE_PREFIX, PriorityTest)
#define ENGINE_REENTRY_SUITE ENGINE_SUITE_NAME(ENGINE_SUITE_PREFIX, ReentryTest)

namespace MODULE_NAMESPACE {
namespace engine_tests {

// What differs between the two engines, as far as their start and stop go.
struct EngineSide {
  HarnessSide host;
  const ModuleSide* module;  // attached to the harness's host before each test; its engine
  PlatformCallId workerCall; // the socket call of each of the worker's passes
  // With these keys and Interval kGatedInterval the worker comes to its pause without any
  // datagram: a sleep or a wait of `pauseMs`.
  const char* pauseKeys;
  uint32_t pauseMs;
  int outOfRangePriority; // the thread priority of a Priority code outside 0..4
  int startEvents;        // host events each start raises before it opens its endpoint
  // The module's own steps before and after each test (NULL: none).
  void (*prepare)(void);
  void (*finish)(void);
  // A second way into the start besides a click, armed before the start (NULL: none).
  void (*armOtherStart)(void);
  void (*otherStart)(void);
};
extern const EngineSide kEngineSide;

const uint32_t kGatedInterval = 4321;

inline int IndexOfCall(PlatformCallId call, int occurrence) {
  const FakeCall* found = FakeFindCall(call, occurrence);
  if (!found) return -1;
  for (int i = 0; i < FakeCallCount(); ++i)
    if (FakeCallAt(i) == found) return i;
  return -1;
}

inline int CountSleeps(uint32_t milliseconds) {
  int n = 0;
  for (int i = 0; i < FakeCallCount(); ++i) {
    const FakeCall* c = FakeCallAt(i);
    if (c->call == kCallSleep && (uint32_t)c->args[0] == milliseconds) ++n;
  }
  return n;
}

inline int StartEvents(void) { return HarnessCountEvent(kEngineSide.host, kEventReceiverStart); }

// The server sends to the loopback broadcast alone, and the client its Reports, so that nothing
// could leave the PC; the client listens on the harness's port.
inline void UseEngineSettings(const char* keys) {
  char ini[512];
  if (kModuleIsClient)
    snprintf(ini, sizeof ini, "[Settings]\nSocketID=%u\nBroadcastAddress=127.255.255.255\n%s",
             (unsigned)SocketIdForPort(HarnessPort(1)), keys);
  else
    snprintf(ini, sizeof ini, "[Settings]\nBroadcastAddress=127.255.255.255\n%s", keys);
  ASSERT_NE(EnterSettingsFolder(ini), nullptr);
}

// Sleeps of the gated length hold the worker in its pause, so that a pass can be looked at
// whole and a stop watched while the worker is held.
class ENGINE_SUITE : public ::testing::Test {
protected:
  void SetUp() override {
    ResetHarnessHost(kEngineSide.host);
    AttachSideToHarness(*kEngineSide.module, kEngineSide.host);
    PosixResetSystemRecord();
    PosixSetMessageBoxEcho(0);
    if (kEngineSide.prepare) kEngineSide.prepare();
    InstallFakePlatform();
    FakeSimulateSockets(1);
    InstallSendCapture();
    UseSettings("");
  }
  void TearDown() override {
    OpenSleepGate(); // a worker held in its pause finishes it, then the stop can end
    kEngineSide.module->stop();
    RemoveSleepGate();
    if (kEngineSide.finish) kEngineSide.finish();
    CloseLoopbackSender();
    RemoveSendCapture();
    EXPECT_EQ(CapturedSendViolations(), 0);
    RemoveFakePlatform();
    LeaveSettingsFolder();
    PosixSetMessageBoxEcho(1);
  }

  void UseSettings(const char* keys) { UseEngineSettings(keys); }
  void UseGatedInterval(const char* moreKeys = "") {
    char keys[256];
    snprintf(keys, sizeof keys, "Interval=%u\n%s%s", (unsigned)kGatedInterval,
             kEngineSide.pauseKeys, moreKeys);
    UseSettings(keys);
    InstallSleepGate(kEngineSide.pauseMs);
  }
  bool WorkerHeldInPause() {
    return PumpUntil([] { return SleepersAtGate() == 1; }, 5000);
  }

  // Stops from another thread while the worker is held in its pause, and tells whether the
  // stop went on to wait for the thread before the worker had set FinishedFlag.
  bool StopWhileWorkerHeld() {
    int pollsBefore = CountSleeps(50);
    std::thread stopper([] { kEngineSide.module->stop(); });
    bool polling = PumpUntil([&] { return CountSleeps(50) >= pollsBefore + 3; }, 5000);
    bool waitedEarly = FakeCountCalls(kCallWaitForThread) > 0 || FinishedFlag.load() != 0;
    OpenSleepGate();
    stopper.join();
    EXPECT_TRUE(polling);
    return waitedEarly;
  }
};

TEST_F(ENGINE_SUITE, StartWhileRunningAndStopWhileStoppedChangeNothing) {
  kEngineSide.module->start();
  ASSERT_EQ(RunState, 1.0);
  EXPECT_EQ(StartEvents(), kEngineSide.startEvents);
  ClearFakeCalls();
  kEngineSide.module->start(); // a running engine reads no settings and makes no second worker
  EXPECT_EQ(RunState, 1.0);
  EXPECT_EQ(FakeCountCalls(kCallGetPrivateProfileIntA), 0);
  EXPECT_EQ(FakeCountCalls(kCallSocket), 0);
  EXPECT_EQ(FakeCountCalls(kCallCreateThread), 0);
  EXPECT_EQ(StartEvents(), kEngineSide.startEvents);

  kEngineSide.module->stop();
  EXPECT_EQ(RunState, 0.0);
  EXPECT_EQ(FakeSocketLayerUseCount(), 0);
  ClearFakeCalls();
  kEngineSide.module->stop();
  EXPECT_EQ(FakeCallCount(), 0);
  EXPECT_EQ(RunState, 0.0);
}

// The worker has left its loop before the endpoint is closed: no socket call of the worker
// comes after the wait for its end; the thread's handle, the socket and the socket layer are
// let go in that order, and the timer resolution's end comes after the wait.
TEST_F(ENGINE_SUITE, StopClosesTheEndpointOnlyAfterTheWorkerHasEnded) {
  UseSettings("Interval=2\n");
  kEngineSide.module->start();
  ASSERT_TRUE(PumpUntil([] { return FakeCountCalls(kEngineSide.workerCall) >= 3; }, 5000));
  EXPECT_EQ(FakeCountCalls(kCallTimeBeginPeriod), 1);
  uint64_t begin = HarnessNowMs();
  kEngineSide.module->stop();
  EXPECT_GE(HarnessNowMs() - begin, 50u); // one look at FinishedFlag after 50 ms at least

  int wait = IndexOfCall(kCallWaitForThread, 1);
  int closeHandle = IndexOfCall(kCallCloseHandle, 1);
  int closeSocket = IndexOfCall(kCallCloseSocket, 1);
  int cleanup = IndexOfCall(kCallWsaCleanup, 1);
  int endPeriod = IndexOfCall(kCallTimeEndPeriod, 1);
  ASSERT_GE(wait, 0);
  EXPECT_LT(wait, closeHandle);
  EXPECT_LT(closeHandle, closeSocket);
  EXPECT_LT(closeSocket, cleanup);
  EXPECT_LT(wait, endPeriod);
  EXPECT_EQ(FakeFindCall(kCallTimeEndPeriod, 1)->args[0], 1);
  for (int i = wait; i < FakeCallCount(); ++i)
    EXPECT_NE(FakeCallAt(i)->call, kEngineSide.workerCall) << FakeCallAt(i)->name;
  EXPECT_EQ(FakeCountCalls(kCallWsaStartup), 1);
  EXPECT_EQ(FakeSocketLayerUseCount(), 0);
  EXPECT_EQ(FinishedFlag.load(), 1);
}

TEST_F(ENGINE_SUITE, AsksForOneMillisecondTimersWhileRunning) {
  kEngineSide.module->start();
  ASSERT_EQ(FakeCountCalls(kCallTimeBeginPeriod), 1);
  EXPECT_EQ(FakeFindCall(kCallTimeBeginPeriod, 1)->args[0], 1);
  EXPECT_EQ(FakeCountCalls(kCallTimeEndPeriod), 0);
  kEngineSide.module->stop();
  ASSERT_EQ(FakeCountCalls(kCallTimeEndPeriod), 1);
  EXPECT_EQ(FakeFindCall(kCallTimeEndPeriod, 1)->args[0], 1);
}

// A stop waits for the worker's own FinishedFlag: the first worker's flag, left set, must not
// let the second stop go on while the second worker is still in its pass.
TEST_F(ENGINE_SUITE, EachStopWaitsForItsOwnWorker) {
  UseGatedInterval();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ClearFakeCalls();
    InstallSleepGate(kEngineSide.pauseMs);
    kEngineSide.module->start();
    ASSERT_EQ(RunState, 1.0);
    EXPECT_EQ(FinishedFlag.load(), 0);
    ASSERT_TRUE(WorkerHeldInPause());
    EXPECT_FALSE(StopWhileWorkerHeld()) << "the stop waited while the worker was in its pause";
    EXPECT_EQ(RunState, 0.0);
    EXPECT_EQ(FinishedFlag.load(), 1);
    EXPECT_EQ(FakeCountCalls(kCallWaitForThread), 1);
  }
}

struct PriorityCase {
  int code;
  int threadPriority; // for a code outside 0..4: the module's outOfRangePriority
};
class ENGINE_PRIORITY_SUITE : public ENGINE_SUITE,
                              public ::testing::WithParamInterface<PriorityCase> {};

TEST_P(ENGINE_PRIORITY_SUITE, WorkerRunsAtThePriorityOfItsCode) {
  const PriorityCase& c = GetParam();
  char keys[64];
  snprintf(keys, sizeof keys, "Priority=%d\n", c.code);
  UseSettings(keys);
  kEngineSide.module->start();
  ASSERT_EQ(FakeCountCalls(kCallSetThreadPriority), 1);
  const FakeCall* set = FakeFindCall(kCallSetThreadPriority, 1);
  EXPECT_EQ(set->args[0], FakeFindCall(kCallCreateThread, 1)->result);
  bool inRange = c.code >= 0 && c.code <= 4;
  EXPECT_EQ(set->args[1], inRange ? c.threadPriority : kEngineSide.outOfRangePriority);
}

const int kOutOfRange = 99; // stands for the module's outOfRangePriority
INSTANTIATE_TEST_SUITE_P(Codes, ENGINE_PRIORITY_SUITE,
                         ::testing::Values(PriorityCase{0, -1}, PriorityCase{1, 0},
                                           PriorityCase{2, 1}, PriorityCase{3, 2},
                                           PriorityCase{4, 15}, PriorityCase{7, kOutOfRange},
                                           PriorityCase{-1, kOutOfRange},
                                           PriorityCase{-3, kOutOfRange}));

TEST_F(ENGINE_SUITE, FailedThreadCreationShowsTheMessageAndStaysStopped) {
  FakeScriptResult(kCallCreateThread, 1, 0, 0);
  kEngineSide.module->start();
  EXPECT_EQ(RunState, 0.0);
  ASSERT_EQ(FakeCountCalls(kCallMessageBoxA), 1);
  const FakeCall* box = FakeFindCall(kCallMessageBoxA, 1);
  EXPECT_STREQ(box->text[0], "Error while starting Tandemix.");
  EXPECT_STREQ(box->text[1], kModuleTitle);
  EXPECT_EQ(box->args[0], 0x10);
  EXPECT_GT(IndexOfCall(kCallCloseSocket, 1), IndexOfCall(kCallMessageBoxA, 1));
  EXPECT_EQ(FakeSocketLayerUseCount(), 0);
  EXPECT_EQ(FakeCountCalls(kCallSetThreadPriority), 0);
  EXPECT_EQ(FakeCountCalls(kCallTimeBeginPeriod), 0);
  // An event raised before the endpoint was raised all the same.
  EXPECT_EQ(StartEvents(), kEngineSide.startEvents);

  ClearFakeCalls();
  kEngineSide.module->stop(); // stopped: nothing to do
  EXPECT_EQ(FakeCallCount(), 0);
  kEngineSide.module->start(); // the next click tries again
  EXPECT_EQ(RunState, 1.0);
}

TEST_F(ENGINE_SUITE, NetworkErrorShowsOneMessageAndStaysStopped) {
  FakeScriptResult(kCallSocket, 1, (intptr_t)kInvalidSocket, kWsaEAfNoSupport);
  kEngineSide.module->start();
  EXPECT_EQ(RunState, 0.0);
  EXPECT_EQ(FakeCountCalls(kCallMessageBoxA), 1);
  EXPECT_EQ(FakeCountCalls(kCallCreateThread), 0);
  EXPECT_EQ(FakeCountCalls(kCallTimeBeginPeriod), 0);
  EXPECT_EQ(FakeSocketLayerUseCount(), 0);
  ClearFakeCalls();
  kEngineSide.module->stop();
  EXPECT_EQ(FakeCallCount(), 0);
}

// A message box of the start keeps dispatching the host's messages: a click on the gauge (and
// the module's other way in, if it has one) then calls the start again while RunState is
// still 0.0.
inline int (*gForwardMessageBox)(const char*, const char*, uint32_t);
inline int StartAgainDuringMessageBox(const char* text, const char* caption, uint32_t style) {
  kEngineSide.module->start();
  if (kEngineSide.otherStart) kEngineSide.otherStart();
  return gForwardMessageBox(text, caption, style);
}

struct FailureCase {
  PlatformCallId call;
  intptr_t result;
};
class ENGINE_REENTRY_SUITE : public ENGINE_SUITE,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ENGINE_REENTRY_SUITE, StartIsNotEnteredAgainFromItsMessageBox) {
  if (kEngineSide.armOtherStart) {
    kEngineSide.armOtherStart();
    if (HasFatalFailure()) return;
  }
  FakeScriptResult(GetParam().call, 1, GetParam().result, kWsaENetDown);
  gForwardMessageBox = gPlatform.MessageBoxA;
  OVERRIDE_PLATFORM_CALL(MessageBoxA, &StartAgainDuringMessageBox);
  kEngineSide.module->start();
  RestorePlatformCall(kCallMessageBoxA);
  EXPECT_EQ(RunState, 0.0);
  EXPECT_EQ(FakeCountCalls(kCallMessageBoxA), 1);
  EXPECT_EQ(FakeCountCalls(kCallWsaStartup), 1);
  EXPECT_LE(FakeCountCalls(kCallCreateThread), 1);
  EXPECT_EQ(StartEvents(), kEngineSide.startEvents);
  EXPECT_EQ(FakeSocketLayerUseCount(), 0);
  if (kEngineSide.otherStart) {
    // The other way in acted (and was used up) inside the message box; it does not act again.
    kEngineSide.otherStart();
    EXPECT_EQ(RunState, 0.0);
    EXPECT_EQ(FakeCountCalls(kCallWsaStartup), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, ENGINE_REENTRY_SUITE,
                         ::testing::Values(FailureCase{kCallCreateThread, 0},
                                           FailureCase{kCallSocket, (intptr_t)kInvalidSocket}));

} // namespace engine_tests
} // namespace MODULE_NAMESPACE
