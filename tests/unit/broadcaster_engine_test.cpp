// The Broadcaster's start, stop and passes, against the scripted fake with simulated sockets.
// Every sent datagram is captured; sleeps of the gated length hold the worker in its pause,
// so that a pass can be looked at whole and a stop watched while the worker is held.
#define TANDEMIX_SERVER
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <thread>
#include <vector>

#include "config/settings.h"
#include "host/host_calls.h"
#include "link/datagram.h"
#include "platform/fake/fake_platform.h"
#include "server/broadcaster.h"
#include "tests/harness/host_harness.h"
#include "tests/harness/server_side.h"

using namespace server_module;

namespace {

const uint32_t kGatedInterval = 4321;

typedef std::vector<std::vector<uint8_t>> Datagrams;

Datagrams CapturedDatagrams() {
  Datagrams all;
  for (int i = 0; i < CapturedSendCount(); ++i) {
    uint8_t d[kDatagramSizeForCapture];
    int length = 0;
    if (!CapturedSendAt(i, d, &length)) break;
    all.push_back(std::vector<uint8_t>(d, d + kDatagramSize));
    EXPECT_EQ(length, kDatagramSize);
  }
  return all;
}

// Types of the datagrams, pass by pass: a pass begins with its Position datagram.
std::vector<std::vector<int>> PassTypes(const Datagrams& all) {
  std::vector<std::vector<int>> passes;
  for (const auto& d : all) {
    if (d[0] == kDatagramPosition || passes.empty()) passes.push_back({});
    passes.back().push_back(d[0]);
  }
  return passes;
}

int IndexOfCall(const char* name, int occurrence) {
  const FakeCall* call = FakeFindCall(name, occurrence);
  if (!call) return -1;
  for (int i = 0; i < FakeCallCount(); ++i)
    if (FakeCallAt(i) == call) return i;
  return -1;
}

int CountSleeps(uint32_t milliseconds) {
  int n = 0;
  for (int i = 0; i < FakeCallCount(); ++i) {
    const FakeCall* c = FakeCallAt(i);
    if (strcmp(c->name, "Sleep") == 0 && (uint32_t)c->args[0] == milliseconds) ++n;
  }
  return n;
}

class BroadcasterTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetHarnessHost(kHarnessServer);
    AttachServerToHarness();
    RaiseServerRequests(0, 0, 0);
    InstallFakePlatform();
    FakeSimulateSockets(1);
    InstallSendCapture();
    UseSettings("");
  }
  void TearDown() override {
    OpenSleepGate(); // a worker held in its pause finishes it, then the stop can end
    StopBroadcaster();
    RemoveSleepGate();
    RemoveSendCapture();
    EXPECT_EQ(CapturedSendViolations(), 0);
    RemoveFakePlatform();
    LeaveSettingsFolder();
  }

  // The destination is always the loopback broadcast, so that nothing could leave the PC.
  void UseSettings(const char* keys) {
    char ini[512];
    snprintf(ini, sizeof ini, "[Settings]\nBroadcastAddress=127.255.255.255\n%s", keys);
    ASSERT_NE(EnterSettingsFolder(ini), nullptr);
  }
  void UseGatedInterval(const char* moreKeys = "") {
    char keys[256];
    snprintf(keys, sizeof keys, "Interval=%u\n%s", (unsigned)kGatedInterval, moreKeys);
    UseSettings(keys);
    InstallSleepGate(kGatedInterval);
  }
  bool WorkerHeldInPause() {
    return PumpUntil([] { return SleepersAtGate() == 1; }, 5000);
  }

  // Stops from another thread while the worker is held in its pause, and tells whether the
  // stop went on to wait for the thread before the worker had set FinishedFlag.
  bool StopWhileWorkerHeld() {
    int pollsBefore = CountSleeps(50);
    std::thread stopper([] { StopBroadcaster(); });
    bool polling = PumpUntil([&] { return CountSleeps(50) >= pollsBefore + 3; }, 5000);
    bool waitedEarly = FakeCountCalls("WaitForThread") > 0 || FinishedFlag.load() != 0;
    OpenSleepGate();
    stopper.join();
    EXPECT_TRUE(polling);
    return waitedEarly;
  }

  void FillHostGlobals(uint8_t switchByte) {
    uint8_t* g = HarnessGlobals(kHarnessServer);
    for (uint32_t i = 0; i < kPositionRecordSize; ++i)
      g[kGlobalsPosition + i] = (uint8_t)(i * 7 + 1);
    g[kGlobalsSwitchByte] = switchByte;
    g[kGlobalsHour] = 23;
    g[kGlobalsMinute] = 59;
    g[kGlobalsSecond] = 58;
    WriteGlobal16(g, kGlobalsDayOfYear, 366);
    WriteGlobal16(g, kGlobalsYear, 2004);
  }
};

TEST_F(BroadcasterTest, StartWhileRunningAndStopWhileStoppedChangeNothing) {
  StartBroadcaster();
  ASSERT_EQ(RunState, 1.0);
  ClearFakeCalls();
  StartBroadcaster(); // a running Broadcaster reads no settings and makes no second worker
  EXPECT_EQ(FakeCountCalls("GetPrivateProfileIntA"), 0);
  EXPECT_EQ(FakeCountCalls("Socket"), 0);
  EXPECT_EQ(FakeCountCalls("CreateThread"), 0);
  EXPECT_EQ(RunState, 1.0);

  StopBroadcaster();
  EXPECT_EQ(RunState, 0.0);
  EXPECT_EQ(FakeSocketLayerUseCount(), 0);
  ClearFakeCalls();
  StopBroadcaster();
  EXPECT_EQ(FakeCallCount(), 0);
  EXPECT_EQ(RunState, 0.0);
}

// The worker has left its loop before the endpoint is closed: nothing is sent after the wait
// for its end, and the close and the timer resolution's end come after the wait.
TEST_F(BroadcasterTest, StopClosesTheEndpointOnlyAfterTheWorkerHasEnded) {
  UseSettings("Interval=2\n");
  StartBroadcaster();
  ASSERT_TRUE(PumpUntil([] { return CapturedSendCount() >= 3; }, 5000));
  uint64_t begin = HarnessNowMs();
  StopBroadcaster();
  EXPECT_GE(HarnessNowMs() - begin, 50u); // one look at FinishedFlag after 50 ms at least

  int wait = IndexOfCall("WaitForThread", 1);
  int closeHandle = IndexOfCall("CloseHandle", 1);
  int closeSocket = IndexOfCall("CloseSocket", 1);
  int cleanup = IndexOfCall("WsaCleanup", 1);
  int endPeriod = IndexOfCall("TimeEndPeriod", 1);
  ASSERT_GE(wait, 0);
  EXPECT_LT(wait, closeHandle);
  EXPECT_LT(closeHandle, closeSocket);
  EXPECT_LT(closeSocket, cleanup);
  EXPECT_LT(wait, endPeriod);
  for (int i = wait; i < FakeCallCount(); ++i)
    EXPECT_STRNE(FakeCallAt(i)->name, "SendTo");
  EXPECT_EQ(FakeCountCalls("WsaStartup"), 1);
  EXPECT_EQ(FakeSocketLayerUseCount(), 0);
  EXPECT_EQ(FinishedFlag.load(), 1);
}

TEST_F(BroadcasterTest, AsksForOneMillisecondTimersWhileRunning) {
  StartBroadcaster();
  ASSERT_EQ(FakeCountCalls("TimeBeginPeriod"), 1);
  EXPECT_EQ(FakeFindCall("TimeBeginPeriod", 1)->args[0], 1);
  EXPECT_EQ(FakeCountCalls("TimeEndPeriod"), 0);
  StopBroadcaster();
  ASSERT_EQ(FakeCountCalls("TimeEndPeriod"), 1);
  EXPECT_EQ(FakeFindCall("TimeEndPeriod", 1)->args[0], 1);
}

// A stop waits for the worker's own FinishedFlag: the first worker's flag, left set, must not
// let the second stop go on while the second worker is still in its pass.
TEST_F(BroadcasterTest, EachStopWaitsForItsOwnWorker) {
  UseGatedInterval();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ClearFakeCalls();
    InstallSleepGate(kGatedInterval);
    StartBroadcaster();
    ASSERT_EQ(RunState, 1.0);
    EXPECT_EQ(FinishedFlag.load(), 0);
    ASSERT_TRUE(WorkerHeldInPause());
    EXPECT_FALSE(StopWhileWorkerHeld());
    EXPECT_EQ(RunState, 0.0);
    EXPECT_EQ(FinishedFlag.load(), 1);
    EXPECT_EQ(FakeCountCalls("WaitForThread"), 1);
  }
}

struct PassCase {
  int shutdown, simClock, systemClock;
  std::vector<int> types; // of the first pass
};

class BroadcasterPassTest : public BroadcasterTest,
                            public ::testing::WithParamInterface<PassCase> {};

// Requests raised while stopped are served by the first pass, which always begins with its
// Position datagram, then the Shutdown burst, then the clock burst.
TEST_P(BroadcasterPassTest, FirstPassSendsPositionThenTheRequestedBursts) {
  const PassCase& c = GetParam();
  UseGatedInterval();
  FillHostGlobals(0xA5);
  RaiseServerRequests(c.shutdown, c.simClock, c.systemClock);
  StartBroadcaster();
  ASSERT_TRUE(WorkerHeldInPause());

  Datagrams sent = CapturedDatagrams();
  std::vector<int> types;
  for (const auto& d : sent)
    types.push_back(d[0]);
  EXPECT_EQ(types, c.types);
  int shutdown, simClock, systemClock;
  ReadServerRequests(&shutdown, &simClock, &systemClock);
  EXPECT_EQ(shutdown, 0);
  EXPECT_EQ(simClock, 0);
  EXPECT_EQ(systemClock, c.systemClock); // stays raised until the dialog lowers it

  ASSERT_FALSE(sent.empty());
  const std::vector<uint8_t>& position = sent[0];
  const uint8_t* g = HarnessGlobals(kHarnessServer);
  EXPECT_EQ(0, memcmp(&position[kDatagramRecordStart], g + kGlobalsPosition, kPositionRecordSize));
  EXPECT_EQ(position[kDatagramSwitchByte], 0xA5);
  for (const auto& d : sent) {
    EXPECT_EQ(d[1], 0);
    EXPECT_EQ(d[38], 0);
    if (d[0] == kDatagramShutdown) {
      // differs from the Position datagram in byte 0 alone
      EXPECT_EQ(0, memcmp(&d[1], &position[1], kDatagramSize - 1));
    } else if (d[0] != kDatagramPosition) {
      EXPECT_EQ(d[kDatagramHour], 23);
      EXPECT_EQ(d[kDatagramMinute], 59);
      EXPECT_EQ(d[kDatagramSecond], 58);
      EXPECT_EQ(d[kDatagramDayOfYear], 0x6E);
      EXPECT_EQ(d[kDatagramDayOfYear + 1], 0x01);
      EXPECT_EQ(d[kDatagramYear], 0xD4);
      EXPECT_EQ(d[kDatagramYear + 1], 0x07);
      EXPECT_EQ(0, memcmp(&d[9], &position[9], 29));
      EXPECT_EQ(d[39], position[39]);
    }
  }
  EXPECT_FALSE(StopWhileWorkerHeld());
  EXPECT_EQ(CapturedSendCount(), (int)c.types.size()); // the stop let the first pass end alone
}

std::vector<int> Burst(int type) { return std::vector<int>(5, type); }
std::vector<int> Pass(std::vector<int> a = {}, std::vector<int> b = {}) {
  std::vector<int> p = {kDatagramPosition};
  p.insert(p.end(), a.begin(), a.end());
  p.insert(p.end(), b.begin(), b.end());
  return p;
}

INSTANTIATE_TEST_SUITE_P(Requests, BroadcasterPassTest,
                         ::testing::Values(PassCase{0, 0, 0, Pass()},
                                           PassCase{1, 0, 0, Pass(Burst(11))},
                                           PassCase{0, 1, 0, Pass(Burst(12))},
                                           PassCase{0, 0, 1, Pass(Burst(13))},
                                           PassCase{0, 1, 1, Pass(Burst(14))},
                                           PassCase{1, 1, 0, Pass(Burst(11), Burst(12))},
                                           PassCase{1, 0, 1, Pass(Burst(11), Burst(13))},
                                           PassCase{1, 1, 1, Pass(Burst(11), Burst(14))}));

// Both clocks: one BothClocks burst, then a SystemClock burst on every pass while the request
// stays raised, then Position datagrams alone once the dialog has lowered it.
TEST_F(BroadcasterTest, SystemClockRequestIsServedOnEveryPassUntilLowered) {
  UseSettings("Interval=2\n");
  RaiseServerRequests(0, 1, 1);
  StartBroadcaster();
  ASSERT_TRUE(PumpUntil([] { return PassTypes(CapturedDatagrams()).size() >= 4; }, 5000));
  RaiseServerRequests(0, 0, 0);
  size_t passesAtLowering = PassTypes(CapturedDatagrams()).size();
  ASSERT_TRUE(PumpUntil(
      [&] { return PassTypes(CapturedDatagrams()).size() >= passesAtLowering + 3; }, 5000));
  StopBroadcaster();

  std::vector<std::vector<int>> passes = PassTypes(CapturedDatagrams());
  ASSERT_GE(passes.size(), 6u);
  EXPECT_EQ(passes[0], Pass(Burst(14)));
  size_t i = 1;
  while (i < passes.size() && passes[i] == Pass(Burst(13)))
    ++i;
  EXPECT_GE(i, 3u); // passes 2 and 3 at least came before the lowering
  for (; i < passes.size(); ++i)
    EXPECT_EQ(passes[i], Pass()) << "pass " << i;
}

// The pause reads Interval anew before each sleep: a value changed while running is used by
// the very next pause.
TEST_F(BroadcasterTest, PauseReadsTheIntervalBeforeEverySleep) {
  UseGatedInterval();
  StartBroadcaster();
  ASSERT_TRUE(WorkerHeldInPause());
  ModuleSettings.Interval.store(7);
  OpenSleepGate();
  EXPECT_TRUE(PumpUntil([] { return CountSleeps(7) >= 2; }, 5000));
  StopBroadcaster();
}

struct PriorityCase {
  int code;
  int threadPriority;
};
class BroadcasterPriorityTest : public BroadcasterTest,
                                public ::testing::WithParamInterface<PriorityCase> {};

TEST_P(BroadcasterPriorityTest, WorkerRunsAtThePriorityOfItsCode) {
  char keys[64];
  snprintf(keys, sizeof keys, "Priority=%d\n", GetParam().code);
  UseSettings(keys);
  StartBroadcaster();
  ASSERT_EQ(FakeCountCalls("SetThreadPriority"), 1);
  const FakeCall* set = FakeFindCall("SetThreadPriority", 1);
  EXPECT_EQ(set->args[0], FakeFindCall("CreateThread", 1)->result);
  EXPECT_EQ(set->args[1], GetParam().threadPriority);
}

// Codes outside 0..4 are made 3 by the server's settings.
INSTANTIATE_TEST_SUITE_P(Codes, BroadcasterPriorityTest,
                         ::testing::Values(PriorityCase{0, -1}, PriorityCase{1, 0},
                                           PriorityCase{2, 1}, PriorityCase{3, 2},
                                           PriorityCase{4, 15}, PriorityCase{7, 2},
                                           PriorityCase{-1, 2}));

TEST_F(BroadcasterTest, FailedThreadCreationShowsTheMessageAndStaysStopped) {
  FakeFailCall("CreateThread", 1, 0, 0);
  StartBroadcaster();
  EXPECT_EQ(RunState, 0.0);
  ASSERT_EQ(FakeCountCalls("MessageBoxA"), 1);
  const FakeCall* box = FakeFindCall("MessageBoxA", 1);
  EXPECT_STREQ(box->text[0], "Error while starting Tandemix.");
  EXPECT_STREQ(box->text[1], "Tandemix 2004 Server");
  EXPECT_EQ(box->args[0], 0x10);
  EXPECT_GT(IndexOfCall("CloseSocket", 1), IndexOfCall("MessageBoxA", 1));
  EXPECT_EQ(FakeSocketLayerUseCount(), 0);
  EXPECT_EQ(FakeCountCalls("SetThreadPriority"), 0);
  EXPECT_EQ(FakeCountCalls("TimeBeginPeriod"), 0);

  ClearFakeCalls();
  StopBroadcaster(); // stopped: nothing to do
  EXPECT_EQ(FakeCallCount(), 0);
  StartBroadcaster(); // the next click tries again
  EXPECT_EQ(RunState, 1.0);
}

TEST_F(BroadcasterTest, NetworkErrorShowsOneMessageAndStaysStopped) {
  FakeFailCall("Socket", 1, (intptr_t)kInvalidSocket, kWsaEAfNoSupport);
  StartBroadcaster();
  EXPECT_EQ(RunState, 0.0);
  EXPECT_EQ(FakeCountCalls("MessageBoxA"), 1);
  EXPECT_EQ(FakeCountCalls("CreateThread"), 0);
  EXPECT_EQ(FakeCountCalls("TimeBeginPeriod"), 0);
  EXPECT_EQ(FakeSocketLayerUseCount(), 0);
  ClearFakeCalls();
  StopBroadcaster();
  EXPECT_EQ(FakeCallCount(), 0);
}

// A message box of the start keeps dispatching the host's messages; a click on the gauge then
// calls the start again while RunState is still 0.0.
int (*gForwardMessageBox)(const char*, const char*, uint32_t);
int ClickDuringMessageBox(const char* text, const char* caption, uint32_t style) {
  StartBroadcaster();
  return gForwardMessageBox(text, caption, style);
}

struct FailureCase {
  const char* call;
  intptr_t result;
};
class BroadcasterReentryTest : public BroadcasterTest,
                               public ::testing::WithParamInterface<FailureCase> {};

TEST_P(BroadcasterReentryTest, StartIsNotEnteredAgainFromItsMessageBox) {
  FakeFailCall(GetParam().call, 1, GetParam().result, 10050);
  gForwardMessageBox = gPlatform.MessageBoxA;
  gPlatform.MessageBoxA = &ClickDuringMessageBox;
  StartBroadcaster();
  EXPECT_EQ(RunState, 0.0);
  EXPECT_EQ(FakeCountCalls("MessageBoxA"), 1);
  EXPECT_EQ(FakeCountCalls("WsaStartup"), 1);
  EXPECT_LE(FakeCountCalls("CreateThread"), 1);
  EXPECT_EQ(FakeSocketLayerUseCount(), 0);
  gPlatform.MessageBoxA = gForwardMessageBox;
}

INSTANTIATE_TEST_SUITE_P(Failures, BroadcasterReentryTest,
                         ::testing::Values(FailureCase{"CreateThread", 0},
                                           FailureCase{"Socket", (intptr_t)kInvalidSocket}));

} // namespace
