// The Receiver's start, stop and loop: the start and stop tests both engines share, with the
// client's row, then the client's own: against the scripted fake (simulated sockets) for the
// start's look at the fixed entry points, and over a real loopback socket of the stand-in for
// what arrives.
#define ENGINE_SUITE_PREFIX Receiver
#include "tests/common/engine_side_tests.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "client/receiver.h"
#include "link/datagram.h"
#include "tests/common/ipv4_address.h"
#include "tools/monitor/probe.h"

namespace client_module {
namespace engine_tests {

// The autostart timer, armed from a file that asks for it, is the client's other way into its
// start.
uintptr_t gAutostartTimerId;
void ArmAutostartTimer(void) {
  UseEngineSettings("Autostart=1\n");
  ReadSettings();
  ArmAutostart();
  ASSERT_EQ(FakeCountCalls(kCallSetTimer), 2);
  gAutostartTimerId = (uintptr_t)FakeFindCall(kCallSetTimer, 1)->result;
}
void FireAutostartTimer(void) { AutostartTimerFired(NULL, kWmTimer, gAutostartTimerId, 0); }

// Codes outside 0..4 are made 1 by the client's settings: the normal priority, 0. The start
// raises the host's start event before it opens its endpoint. Non-blocking, the worker waits
// for the next datagram in pieces of at most 100 ms, however long Interval is; without
// Reports, whose deadline would cut the piece short.
const EngineSide kEngineSide = {
    kHarnessClient,                  // host
    &kClientSide,                    // module
    kCallRecvFrom,                   // workerCall
    "NonBlockingMode=1\nReport=0\n", // pauseKeys
    kReceivePollMs,                  // pauseMs
    0,                               // outOfRangePriority
    1,                               // startEvents
    NULL,                            // prepare
    KillAutostartTimers,             // finish
    ArmAutostartTimer,               // armOtherStart
    FireAutostartTimer,              // otherStart
};

} // namespace engine_tests
} // namespace client_module

using namespace client_module;
using namespace client_module::engine_tests;

namespace {

// What a stop promises. The stop clears RunFlag and looks at FinishedFlag every 50 ms; the
// worker looks at RunFlag after every wait, rest and pass, and none of its waits or rests is
// longer than kReceivePollMs, whatever Interval is. So once the stop has begun the worker starts
// at most one more wait or rest, and the stop ends at its first look after the worker's end:
// within 50 ms + kReceivePollMs.
const uint64_t kStopLookMs = 50;
const uint64_t kStopPromiseMs = kStopLookMs + kReceivePollMs;
// What a loaded 2-core machine may add to that on the wall clock, under a sanitizer too: a few
// late wake-ups of the stop's looks and of the worker's wait.
const uint64_t kSchedulingRoomMs = 150;

// The worker's waits and rests that began after the stop's first look, as the fake recorded
// them; -1 when the record holds no look of the stop (it ran full before).
int WorkerWaitsAfterTheStopBegan(void) {
  uintptr_t stopper = FakeThisThread();
  int began = -1, after = 0;
  for (int i = 0; i < FakeCallCount(); ++i) {
    const FakeCall* c = FakeCallAt(i);
    bool look =
        c->thread == stopper && c->call == kCallSleep && (uint64_t)c->args[0] == kStopLookMs;
    if (began < 0 && look) began = i;
    if (began >= 0 && c->thread != stopper && (c->call == kCallSelect || c->call == kCallSleep))
      ++after;
  }
  return began < 0 ? -1 : after;
}

// Stops the running Receiver and holds the stop to what it promises (`promiseMs`; the pass in
// progress is the worker's, and the looks are the stop's): never under one look, within the
// promise and the scheduling room on the wall clock, and, when the record shows the stop's
// looks, no more than one wait or rest of the worker after the stop began, each within
// kReceivePollMs.
void StopWithinItsPromise(uint64_t promiseMs = kStopPromiseMs) {
  uint64_t begin = HarnessNowMs();
  StopReceiver();
  uint64_t took = HarnessNowMs() - begin;
  EXPECT_GE(took, kStopLookMs);
  EXPECT_LT(took, promiseMs + kSchedulingRoomMs) << "the stop's promise is " << promiseMs << " ms";
  int after = WorkerWaitsAfterTheStopBegan();
  if (after >= 0) {
    EXPECT_LE(after, 1) << "waits or rests the worker began after the stop";
  }
  for (int i = 1; const FakeCall* c = FakeFindCall(kCallSelect, i); ++i)
    EXPECT_LE((uint64_t)c->args[1], kReceivePollMs) << "wait " << i;
  for (int i = 1; const FakeCall* c = FakeFindCall(kCallSleep, i); ++i)
    if (c->thread != FakeThisThread()) {
      EXPECT_LE((uint64_t)c->args[0], kReceivePollMs) << "rest " << i;
    }
  EXPECT_EQ(RunState, 0.0);
}

// Loaded into a process whose fixed entry points hold no code, the start says so and opens
// nothing: either entry point's absence is enough, whether the side or a script says so.
struct MissingEntryCase {
  const char* label;
  int scriptedNo;  // the n-th IsExecutableAddress answers 0; 0: none is scripted
  bool fixedFetch; // the fetch entry at the simulator's own address, which this process lacks
  int queries;     // IsExecutableAddress calls the start makes
};
class ReceiverEntryPointTest : public ReceiverTest,
                               public ::testing::WithParamInterface<MissingEntryCase> {};

TEST_P(ReceiverEntryPointTest, AMissingEntryPointIsOneMessageAndNoSocket) {
  const MissingEntryCase& c = GetParam();
  if (c.fixedFetch) gHostEntryPoints.fetch = (HostEntryFetch)(uintptr_t)kHostEntryFetch;
  if (c.scriptedNo) FakeScriptResult(kCallIsExecutableAddress, c.scriptedNo, 0, 0);
  StartReceiver();
  EXPECT_EQ(RunState, 0.0);
  ASSERT_EQ(FakeCountCalls(kCallMessageBoxA), 1);
  const FakeCall* box = FakeFindCall(kCallMessageBoxA, 1);
  EXPECT_STREQ(box->text[0], kNoEntryPointsText);
  EXPECT_STREQ(box->text[1], "Tandemix 2004 Client");
  EXPECT_EQ(box->args[0], 0x10);
  ASSERT_EQ(FakeCountCalls(kCallIsExecutableAddress), c.queries);
  EXPECT_EQ(FakeFindCall(kCallIsExecutableAddress, 1)->args[0], (intptr_t)gHostEntryPoints.fetch);
  if (c.queries == 2) {
    EXPECT_EQ(FakeFindCall(kCallIsExecutableAddress, 2)->args[0],
              (intptr_t)gHostEntryPoints.update);
  }
  EXPECT_EQ(FakeCountCalls(kCallWsaStartup), 0);
  EXPECT_EQ(FakeCountCalls(kCallSocket), 0);
  EXPECT_EQ(FakeCountCalls(kCallCreateThread), 0);
  EXPECT_EQ(FakeSocketLayerUseCount(), 0);
  ClearFakeCalls();
  StopReceiver();
  EXPECT_EQ(FakeCallCount(), 0) << "a stopped Receiver has nothing to stop";

  // With both entry points back, the next click starts it.
  AttachSideToHarness(kClientSide, kHarnessClient);
  StartReceiver();
  EXPECT_EQ(RunState, 1.0);
  EXPECT_EQ(FakeCountCalls(kCallMessageBoxA), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ReceiverEntryPointTest,
    ::testing::Values(MissingEntryCase{"FetchHasNoCode", 1, false, 1},
                      MissingEntryCase{"UpdateHasNoCode", 2, false, 2},
                      MissingEntryCase{"FetchAtTheSimulatorsAddressUnmappedHere", 0, true, 1}),
    [](const ::testing::TestParamInfo<MissingEntryCase>& info) {
      return std::string(info.param.label);
    });

TEST(ReceiverEntryPointText, NamesBothAddressesAndTheSimulator) {
  char fetch[16], update[16];
  snprintf(fetch, sizeof fetch, "0x%08X", (unsigned)kHostEntryFetch);
  snprintf(update, sizeof update, "0x%08X", (unsigned)kHostEntryUpdate);
  std::string text = kNoEntryPointsText;
  EXPECT_NE(text.find(fetch), std::string::npos);
  EXPECT_NE(text.find(update), std::string::npos);
  EXPECT_NE(text.find("only in Microsoft Flight Simulator 2004"), std::string::npos);
}

// ---- The loop over a real loopback socket ----

class ReceiverLoopbackTest : public ReceiverTest {
protected:
  void SetUp() override {
    ReceiverTest::SetUp();
    FakeSimulateSockets(0); // the stand-in's real UDP socket; the fake still records
    ASSERT_TRUE(OpenLoopbackSender());
  }
  void Send(const uint8_t* bytes, int length) { SendLoopback(HarnessPort(1), bytes, length); }
  // A Position datagram whose record starts with `mark`; its handling shows that all sent
  // before it have been taken in.
  void SendMarker(uint8_t mark) {
    uint8_t d[kDatagramSize] = {kDatagramPosition};
    d[kDatagramRecordStart] = mark;
    Send(d, kDatagramSize);
  }
  bool MarkerApplied(uint8_t mark) {
    return PumpUntil(
        [&] {
          HarnessUpdateCall u;
          return HarnessLastUpdate(kHarnessClient, &u) && u.record[0] == mark;
        },
        5000);
  }
};

// Neither a wrong length nor a type outside 10..14 (the monitor's probe among them) is acted
// on, and the loop goes on.
TEST_F(ReceiverLoopbackTest, IgnoresWrongLengthsAndUnknownTypes) {
  StartReceiver();
  ASSERT_EQ(RunState, 1.0);
  uint8_t d[64] = {};
  d[kDatagramSwitchByte] = 0x0C; // would raise both switch events if applied
  d[0] = kDatagramPosition;
  Send(d, 39);
  Send(d, 41);
  const uint8_t ignoredTypes[] = {0, 9, 15, 100, 200, 0xF0};
  for (uint8_t type : ignoredTypes) {
    d[0] = type;
    Send(d, kDatagramSize);
  }
  // The monitor's probe, as it goes on the wire.
  uint8_t probe[kDatagramSize];
  BuildProbeDatagram(probe, 1);
  Send(probe, kDatagramSize);
  d[0] = kDatagramShutdown;
  Send(d, 39);
  SendMarker(0x5A);
  ASSERT_TRUE(MarkerApplied(0x5A));
  StopReceiver();

  EXPECT_EQ(HarnessUpdateCount(kHarnessClient), 1);
  EXPECT_EQ(HarnessCountEvent(kHarnessClient, kEventToggleBit08), 0);
  EXPECT_EQ(HarnessCountEvent(kHarnessClient, kEventToggleBit04), 0);
  EXPECT_EQ(FakeCountCalls(kCallExitWindowsEx), 0);
  EXPECT_EQ(FakeCountCalls(kCallSetLocalTime), 0);
}

TEST_F(ReceiverLoopbackTest, HandlesEachDatagramInTheOrderOfArrival) {
  StartReceiver();
  for (uint8_t mark = 1; mark <= 20; ++mark)
    SendMarker(mark);
  ASSERT_TRUE(MarkerApplied(20));
  StopReceiver();
  EXPECT_EQ(HarnessUpdateCount(kHarnessClient), 20);
}

// A blocking wait that times out while the engine runs is no pass: no pause follows it, nor
// anything else, and a blocking client never pauses. A stop ends the wait in progress within
// the poll period, without any datagram.
TEST_F(ReceiverLoopbackTest, BlockingStopEndsWithoutAServer) {
  UseSettings("NonBlockingMode=0\nInterval=7\n");
  StartReceiver();
  ASSERT_EQ(RunState, 1.0);
  ASSERT_TRUE(PumpUntil([] { return FakeCountCalls(kCallSelect) >= 3; }, 5000));
  EXPECT_EQ(CountSleeps(7), 0);
  StopWithinItsPromise();
  EXPECT_EQ(CountSleeps(7), 0);
  EXPECT_EQ(FakeCountCalls(kCallRecvFrom), 0) << "no receive without a datagram";
  EXPECT_EQ(RunState, 0.0);
  EXPECT_EQ(FakeSocketLayerUseCount(), 0);
}

// In non-blocking mode the pause is a wait of Interval for the next datagram: on a quiet line
// one select of 7 ms after another, with no receive and no sleep between them.
TEST_F(ReceiverLoopbackTest, NonBlockingQuietLineWaitsIntervalAtATime) {
  UseSettings("NonBlockingMode=1\nInterval=7\n");
  StartReceiver();
  EXPECT_TRUE(PumpUntil([] { return FakeCountCalls(kCallSelect) >= 3; }, 5000));
  StopReceiver();
  for (int i = 1; const FakeCall* c = FakeFindCall(kCallSelect, i); ++i)
    EXPECT_EQ(c->args[1], 7) << i;
  EXPECT_EQ(FakeCountCalls(kCallRecvFrom), 0);
  EXPECT_EQ(CountSleeps(7), 0);
}

// ---- The loop against the fake's queue: the call order of each mode ----

const uint32_t kFionreadCommand = 0x4004667FU;
const int kMaxSeen = 4096;
uint32_t gSeen[kMaxSeen]; // the sequence of each applied record, in the order applied
std::atomic<int> gSeenCount{0};

// The first fixed entry point, called right after a record is written: notes its sequence.
uint32_t HOST_CALL NoteAppliedSequence(void) {
  uint32_t sequence;
  memcpy(&sequence, HarnessGlobals(kHarnessClient) + kGlobalsPosition, 4);
  int n = gSeenCount.load();
  if (n < kMaxSeen) gSeen[n] = sequence;
  gSeenCount.store(n + 1);
  return 0;
}

class ReceiverQueueTest : public ReceiverTest {
protected:
  void SetUp() override {
    ReceiverTest::SetUp();
    gSeenCount.store(0);
    gHostEntryPoints.fetch = &NoteAppliedSequence;
  }
  // `count` Position datagrams whose records begin with the numbers first, first + 1, ...
  void QueuePositions(long count, uint32_t first) {
    uint8_t d[kDatagramSize] = {kDatagramPosition};
    FakeQueueDatagrams(d, kDatagramSize, count, kDatagramRecordStart, first);
  }
  // The worker's calls in order: W a wait (select), R a receive, L a look (FIONREAD), P a
  // pause of `interval`, S a rest of 100 ms.
  std::string LoopCalls(uint32_t interval) {
    std::string out;
    for (int i = 0; i < FakeCallCount(); ++i) {
      const FakeCall* c = FakeCallAt(i);
      if (c->call == kCallSelect) out += 'W';
      if (c->call == kCallRecvFrom) out += 'R';
      if (c->call == kCallIoctlSocket && (uint32_t)c->args[1] == kFionreadCommand) out += 'L';
      if (c->call == kCallSleep && (uint32_t)c->args[0] == interval) out += 'P';
      if (c->call == kCallSleep && (uint32_t)c->args[0] == 100) out += 'S';
    }
    return out;
  }
  // Every wait's bound: 100 ms when blocking, Interval when not.
  void ExpectWaitBounds(uint32_t bound) {
    for (int i = 1; const FakeCall* c = FakeFindCall(kCallSelect, i); ++i)
      ASSERT_EQ((uint32_t)c->args[1], bound) << "wait " << i;
  }
  // Without Reports, whose deadline would cut a wait short whenever a test runs past a second.
  void UseMode(int nonBlocking, unsigned interval) {
    char keys[64];
    snprintf(keys, sizeof keys, "NonBlockingMode=%d\nInterval=%u\nReport=0\n", nonBlocking,
             interval);
    UseSettings(keys);
  }
};

class ReceiverQueueModeTest : public ReceiverQueueTest, public ::testing::WithParamInterface<int> {
protected:
  uint32_t WaitBound(unsigned interval) { return GetParam() ? interval : 100; }
};

// What already waits is taken by the next wait at once: each datagram costs one wait and one
// receive, and no pause, no look, whatever Interval is. Then the worker waits for the next one.
TEST_P(ReceiverQueueModeTest, TakesEachWaitingDatagramWithOneWaitAndOneReceive) {
  UseMode(GetParam(), 7);
  FakeSimulateQuietLine(1);
  QueuePositions(5, 1);
  StartReceiver();
  ASSERT_TRUE(PumpUntil([&] { return LoopCalls(7).find("WRWRWRWRWRWW") == 0; }, 5000))
      << LoopCalls(7);
  StopReceiver();
  std::string calls = LoopCalls(7);
  EXPECT_EQ(calls.find_first_not_of('W', 10), std::string::npos) << calls;
  ExpectWaitBounds(WaitBound(7));
  ASSERT_EQ(gSeenCount.load(), 5);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(gSeen[i], (uint32_t)(i + 1));
}

// A datagram that comes while the worker waits ends the wait: it is taken by one receive, and
// the worker waits again.
TEST_P(ReceiverQueueModeTest, ADatagramArrivingDuringTheWaitIsTakenAtOnce) {
  UseMode(GetParam(), 7);
  FakeSimulateQuietLine(1);
  StartReceiver();
  for (uint32_t n = 1; n <= 3; ++n) {
    int waits = FakeCountCalls(kCallSelect);
    ASSERT_TRUE(PumpUntil([&] { return FakeCountCalls(kCallSelect) > waits + 1; }, 5000));
    QueuePositions(1, n);
    ASSERT_TRUE(PumpUntil([&] { return gSeenCount.load() == (int)n; }, 5000));
  }
  StopReceiver();
  std::string calls = LoopCalls(7);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), 'R'), 3) << calls;
  EXPECT_EQ(calls.find_first_not_of("WR"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("RR"), std::string::npos) << calls;
  ExpectWaitBounds(WaitBound(7));
}

// A receive that fails (a card gone away) rests 100 ms, whatever Interval is, before the next
// wait: a socket in error cannot spin the worker. The datagram then still comes through.
TEST_P(ReceiverQueueModeTest, AFailingReceiveRestsAndDoesNotSpin) {
  UseMode(GetParam(), 7);
  FakeSimulateQuietLine(1);
  for (int i = 1; i <= 3; ++i)
    FakeScriptResult(kCallRecvFrom, i, kSocketError, kWsaENetDown);
  QueuePositions(1, 42);
  StartReceiver();
  ASSERT_TRUE(PumpUntil([] { return gSeenCount.load() == 1; }, 5000));
  StopReceiver();
  EXPECT_EQ(gSeen[0], 42u);
  std::string calls = LoopCalls(7);
  EXPECT_EQ(calls.find("WRSWRSWRSWRW"), 0u) << calls;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), 'S'), 3) << calls;
  EXPECT_EQ(calls.find('P'), std::string::npos) << calls;
}

// A receive that only reports an ICMP answer to one of the client's own Reports (Windows 2000
// and later fail the next recvfrom with WSAECONNRESET, or WSAENETRESET for a time exceeded) is
// a pass that took nothing: no rest, and the datagram behind it is taken by the next pass at
// once, however many such errors come in a row.
TEST_P(ReceiverQueueModeTest, AStrayIcmpErrorRestsNothingAndTheNextDatagramComesAtOnce) {
  struct Case {
    const char* what;
    int error;
  } cases[] = {{"WSAECONNRESET", kWsaEConnReset}, {"WSAENETRESET", kWsaENetReset}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseMode(GetParam(), 7);
    FakeSimulateQuietLine(1);
    for (int i = 1; i <= 3; ++i)
      FakeScriptResult(kCallRecvFrom, i, kSocketError, c.error);
    QueuePositions(2, 42);
    gSeenCount.store(0);
    StartReceiver();
    ASSERT_TRUE(PumpUntil([] { return gSeenCount.load() == 2; }, 5000));
    StopReceiver();
    EXPECT_EQ(gSeen[0], 42u);
    EXPECT_EQ(gSeen[1], 43u);
    std::string calls = LoopCalls(7);
    EXPECT_EQ(calls.find("WRWRWRWRWRW"), 0u) << calls;
    EXPECT_EQ(calls.find('S'), std::string::npos) << "a stray ICMP is no failure: " << calls;
    EXPECT_EQ(calls.find('P'), std::string::npos) << calls;
    EXPECT_EQ(CountSleeps(100), 0);
    ClearFakeCalls();
  }
}

// A wait that fails (select -1, e.g. WSAENETDOWN) is no pass and leads into no receive, which
// on the Windows 95 family (no receive time-out) could wait for good: the worker rests 100 ms
// and waits again, each failed wait followed by its rest, and the stop keeps its bound. When
// the wait works again, what arrived is taken.
TEST_P(ReceiverQueueModeTest, AFailingWaitRestsAndLeadsIntoNoReceive) {
  UseMode(GetParam(), 7);
  FakeSimulateQuietLine(1);
  FakeRefuseSocketOption(kSoRcvTimeo);
  FakeScriptEveryResult(kCallSelect, kSocketError, kWsaENetDown);
  StartReceiver();
  ASSERT_EQ(RunState, 1.0);
  ASSERT_TRUE(PumpUntil([] { return FakeCountCalls(kCallSelect) >= 4; }, 5000));
  std::string failing = LoopCalls(7);
  EXPECT_EQ(failing.substr(0, 7), "WSWSWSW") << failing;
  for (size_t i = 0; i + 1 < failing.size(); ++i)
    ASSERT_NE(failing.substr(i, 2), "WW") << "a failed wait without its rest: " << failing;
  EXPECT_EQ(failing.find('R'), std::string::npos) << failing;
  EXPECT_EQ(failing.find('P'), std::string::npos) << failing;
  FakeScriptEveryResult(kPlatformCallCount, 0, 0);
  QueuePositions(1, 9);
  ASSERT_TRUE(PumpUntil([] { return gSeenCount.load() == 1; }, 5000));
  EXPECT_EQ(gSeen[0], 9u);
  FakeScriptEveryResult(kCallSelect, kSocketError, kWsaENetDown);
  StopWithinItsPromise(); // the rest in progress is the worker's last
  EXPECT_EQ(FakeCountCalls(kCallRecvFrom), 1);
}

// A stop while the worker waits on a quiet line keeps its promise at any Interval: the wait is
// cut into pieces of at most 100 ms in both modes, with Reports (whose deadline cuts it too) or
// without. A non-blocking client at Interval 20000 once held its stop for the whole Interval.
TEST_P(ReceiverQueueModeTest, AStopDuringAWaitKeepsItsPromiseAtAnyInterval) {
  struct Case {
    const char* what;
    unsigned interval;
    int report;
  } cases[] = {
      {"Interval 300", 300, 0},
      {"Interval 20000", 20000, 0},
      {"Interval 20000, Reports", 20000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char keys[96];
    snprintf(keys, sizeof keys, "NonBlockingMode=%d\nInterval=%u\nReport=%d\n", GetParam(),
             c.interval, c.report);
    UseSettings(keys);
    FakeSimulateQuietLine(1);
    ClearFakeCalls();
    StartReceiver();
    ASSERT_TRUE(PumpUntil([] { return FakeCountCalls(kCallSelect) >= 2; }, 5000));
    StopWithinItsPromise();
    EXPECT_EQ(FinishedFlag.load(), 1);
    EXPECT_EQ(FakeCountCalls(kCallRecvFrom), 0);
    EXPECT_EQ(LoopCalls(c.interval).find_first_not_of('W'), std::string::npos);
    if (!c.report) ExpectWaitBounds(kReceivePollMs);
  }
}

INSTANTIATE_TEST_SUITE_P(BlockingAndNonBlocking, ReceiverQueueModeTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param ? "NonBlocking" : "Blocking");
                         });

// A client that refuses every second datagram (one master reaching it through two cards, the
// second address another master to it) at Interval 10 keeps up: a refused datagram is a pass
// like any other, with no pause after it, and every datagram of the followed address is
// applied in order.
TEST_F(ReceiverQueueTest, RefusingEverySecondDatagramCostsNoPause) {
  UseMode(1, 10);
  FakeSimulateQuietLine(1);
  uint8_t d[kDatagramSize] = {kDatagramPosition};
  FakeQueueDatagramsFromTwo(Ipv4(127, 0, 0, 1), Ipv4(127, 0, 0, 2), d, kDatagramSize, 400,
                            kDatagramRecordStart, 1);
  StartReceiver();
  ASSERT_TRUE(
      PumpUntil([] { return FakeQueuedDatagrams() == 0 && gSeenCount.load() == 200; }, 5000));
  StopReceiver();
  ASSERT_EQ(gSeenCount.load(), 200);
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(gSeen[i], (uint32_t)(2 * i + 1)) << i;
  std::string calls = LoopCalls(10);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), 'R'), 400);
  EXPECT_EQ(calls.find('P'), std::string::npos) << "no pause after a refused datagram";
  EXPECT_EQ(calls.find('S'), std::string::npos);
}

// Every datagram of a backlog is taken in and handled in the order received, the refused ones
// included in the count of receives, none skipped or merged, and none is followed by a pause.
TEST_F(ReceiverQueueTest, DispatchesEveryWaitingDatagramInOrder) {
  UseSettings("NonBlockingMode=1\nInterval=20\n");
  QueuePositions(300, 1);
  uint8_t other[kDatagramSize + 1] = {kDatagramPosition};
  FakeQueueDatagrams(other, kDatagramSize - 1, 1, -1, 0); // too short: refused
  FakeQueueDatagrams(other, kDatagramSize + 1, 1, -1, 0); // too long: refused
  other[0] = 99;
  FakeQueueDatagrams(other, kDatagramSize, 1, -1, 0); // no type to act on
  QueuePositions(300, 301);
  StartReceiver();
  ASSERT_TRUE(PumpUntil([] { return gSeenCount.load() >= 600; }, 5000));
  StopReceiver();
  EXPECT_EQ(FakeQueuedDatagrams(), 0);
  ASSERT_EQ(gSeenCount.load(), 600);
  for (int i = 0; i < 600; ++i)
    ASSERT_EQ(gSeen[i], (uint32_t)(i + 1)) << i;
  EXPECT_EQ(HarnessUpdateCount(kHarnessClient), 600);
  std::string calls = LoopCalls(20);
  EXPECT_GE(std::count(calls.begin(), calls.end(), 'R'), 603) << calls;
  EXPECT_EQ(calls.find('P'), std::string::npos) << calls;
  EXPECT_EQ(calls.find('S'), std::string::npos) << "a refused datagram is no failed receive";
}

// RunFlag is looked at after every pass, so a stop in the middle of a long backlog ends after
// the pass in progress and leaves the rest waiting.
TEST_F(ReceiverQueueTest, AStopDuringALongBacklogKeepsItsBound) {
  UseSettings("NonBlockingMode=0\nInterval=10\n");
  QueuePositions(100000000L, 1);
  StartReceiver();
  ASSERT_TRUE(PumpUntil([] { return gSeenCount.load() >= 100; }, 5000));
  // The pass in progress takes microseconds: the stop's first look sees the worker's end.
  StopWithinItsPromise(kStopLookMs);
  EXPECT_GT(FakeQueuedDatagrams(), 0);
  EXPECT_EQ(CountSleeps(10), 0) << "no pause while the backlog lasts";
  int applied = gSeenCount.load();
  for (int i = 0; i < applied && i < kMaxSeen; ++i)
    ASSERT_EQ(gSeen[i], (uint32_t)(i + 1)) << i;
}

// The Windows 95 family refuses SO_RCVTIMEO: with no server sending, a blocking client's wait
// (select, 100 ms at a time) still lets the stop end within 50 ms + Interval + 100 ms, and a
// datagram that comes during the wait is taken in.
TEST_F(ReceiverQueueTest, BlockingStopIsBoundedWithTheReceiveTimeOutRefused) {
  UseSettings("NonBlockingMode=0\nInterval=7\n");
  FakeSimulateQuietLine(1);
  FakeRefuseSocketOption(kSoRcvTimeo);
  StartReceiver();
  ASSERT_EQ(RunState, 1.0);
  bool refused = false;
  for (int i = 1; const FakeCall* c = FakeFindCall(kCallSetSockOpt, i); ++i)
    refused = refused || (c->args[2] == kSoRcvTimeo && c->result == kSocketError);
  EXPECT_TRUE(refused);
  ASSERT_TRUE(PumpUntil([] { return FakeCountCalls(kCallSelect) >= 3; }, 5000));
  EXPECT_EQ(FakeFindCall(kCallSelect, 1)->args[1], 100);
  EXPECT_EQ(FakeCountCalls(kCallRecvFrom), 0) << "no receive without a datagram";
  EXPECT_EQ(CountSleeps(7), 0) << "a wait that times out is no pass";
  QueuePositions(1, 77);
  ASSERT_TRUE(PumpUntil([] { return gSeenCount.load() == 1; }, 5000));
  EXPECT_EQ(gSeen[0], 77u);
  int selects = FakeCountCalls(kCallSelect);
  ASSERT_TRUE(PumpUntil([&] { return FakeCountCalls(kCallSelect) >= selects + 1; }, 5000));
  StopWithinItsPromise(); // a receive left blocking would hold the stop for 10 s
  EXPECT_EQ(FakeCountCalls(kCallRecvFrom), 1);
  EXPECT_EQ(RunState, 0.0);
}

} // namespace
