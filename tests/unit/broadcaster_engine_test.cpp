// The Broadcaster's start, stop and passes, against the scripted fake with simulated sockets:
// the start and stop tests both engines share, with the server's row, then its passes. Every
// sent datagram is captured; sleeps of the gated length hold the worker in its pause, so that a
// pass can be looked at whole and a stop watched while the worker is held.
#define ENGINE_SUITE_PREFIX Broadcaster
#include "tests/common/engine_side_tests.h"

#include <stdio.h>
#include <string.h>

#include <vector>

#include "link/datagram.h"
#include "server/broadcaster.h"

namespace server_module {
namespace engine_tests {

void LowerRequests(void) { kServerSide.setRequests(0, 0, 0); }

// Codes outside 0..4 are made 3 by the server's settings: thread priority 2. The server raises
// no host event of its own and has no other way into its start than a click.
const EngineSide kEngineSide = {
    kHarnessServer, // host
    &kServerSide,   // module
    kCallSendTo,    // workerCall
    "",             // pauseKeys
    kGatedInterval, // pauseMs: the pause after each pass
    2,              // outOfRangePriority
    0,              // startEvents
    LowerRequests,  // prepare
    NULL,           // finish
    NULL,           // armOtherStart
    NULL,           // otherStart
};

} // namespace engine_tests
} // namespace server_module

using namespace server_module;
using namespace server_module::engine_tests;

namespace {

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
  kServerSide.setRequests(c.shutdown, c.simClock, c.systemClock);
  StartBroadcaster();
  ASSERT_TRUE(WorkerHeldInPause());

  Datagrams sent = CapturedDatagrams();
  std::vector<int> types;
  for (const auto& d : sent)
    types.push_back(d[0]);
  EXPECT_EQ(types, c.types);
  int shutdown, simClock, systemClock;
  kServerSide.readRequests(&shutdown, &simClock, &systemClock);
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
  kServerSide.setRequests(0, 1, 1);
  StartBroadcaster();
  ASSERT_TRUE(PumpUntil([] { return PassTypes(CapturedDatagrams()).size() >= 4; }, 5000));
  kServerSide.setRequests(0, 0, 0);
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

} // namespace
