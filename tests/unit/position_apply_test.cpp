// ApplyPosition on the harness's client host: the record, the Stutters lift, the two host
// entry points and the switch-bit events.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "client/receiver.h"
#include "config/settings.h"
#include "host/host_calls.h"
#include "link/datagram.h"
#include "tests/harness/attach_side.h"
#include "tests/harness/host_harness.h"

using namespace client_module;

namespace {

class PositionTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetHarnessHost(kHarnessClient);
    AttachSideToHarness(kClientSide, kHarnessClient);
    ModuleSettings.Stutters.store(0);
    memset(datagram, 0, sizeof datagram);
    datagram[0] = kDatagramPosition;
    for (int i = 0; i < (int)kPositionRecordSize; ++i)
      datagram[kDatagramRecordStart + i] = (uint8_t)(0x31 + 5 * i);
  }
  void TearDown() override { ModuleSettings.Stutters.store(1); }

  uint8_t* Globals() { return HarnessGlobals(kHarnessClient); }
  void SetAltitude(uint32_t low, uint32_t high) {
    WriteGlobal32(datagram, 18, low);
    WriteGlobal32(datagram, 22, high);
  }
  std::vector<uint32_t> Events() {
    HarnessEvent e[64];
    int n = HarnessCopyEvents(kHarnessClient, e, 64);
    std::vector<uint32_t> v;
    for (int i = 0; i < n; ++i)
      v.push_back(e[i].event);
    return v;
  }

  uint8_t datagram[kDatagramSize];
};

TEST_F(PositionTest, RecordIsCopiedByteForByteWithStuttersOff) {
  memset(Globals() + kGlobalsPosition - 8, 0xEE, kPositionRecordSize + 16);
  ApplyPosition(datagram);
  EXPECT_EQ(0, memcmp(Globals() + kGlobalsPosition, datagram + 2, kPositionRecordSize));
  // Nothing around the record is touched.
  for (int i = 1; i <= 8; ++i) {
    EXPECT_EQ(Globals()[kGlobalsPosition - i], 0xEE);
    EXPECT_EQ(Globals()[kGlobalsPosition + kPositionRecordSize - 1 + i], 0xEE);
  }
}

struct LiftCase {
  uint32_t low, high, liftedLow, liftedHigh;
};
class StuttersLiftTest : public PositionTest, public ::testing::WithParamInterface<LiftCase> {};

TEST_P(StuttersLiftTest, LiftsTheAltitudeWithCarryModulo2To64) {
  const LiftCase& c = GetParam();
  SetAltitude(c.low, c.high);
  ModuleSettings.Stutters.store(1);
  ApplyPosition(datagram);
  EXPECT_EQ(ReadGlobal32(Globals(), kGlobalsAltitude), c.liftedLow);
  EXPECT_EQ(ReadGlobal32(Globals(), kGlobalsAltitude + 4), c.liftedHigh);
  // Every other byte of the record is as received.
  for (int i = 0; i < (int)kPositionRecordSize; ++i) {
    if (i >= 16 && i < 24) continue;
    EXPECT_EQ(Globals()[kGlobalsPosition + i], datagram[2 + i]) << "record byte " << i;
  }
  // The host's update entry point sees the lifted record.
  HarnessUpdateCall u;
  ASSERT_TRUE(HarnessLastUpdate(kHarnessClient, &u));
  EXPECT_EQ(ReadGlobal32(u.record, 16), c.liftedLow);
}

INSTANTIATE_TEST_SUITE_P(Table, StuttersLiftTest,
                         ::testing::Values(LiftCase{0x00000000, 0x00000005, 0x10000000, 5},
                                           LiftCase{0xEFFFFFFF, 0x00000005, 0xFFFFFFFF, 5},
                                           LiftCase{0xF0000000, 0x00000005, 0x00000000, 6},
                                           LiftCase{0xFFFFFFFF, 0x00000005, 0x0FFFFFFF, 6},
                                           LiftCase{0xF0000000, 0xFFFFFFFF, 0, 0}));

// Stutters is read anew for each datagram.
TEST_F(PositionTest, StuttersIsReadForEveryDatagram) {
  SetAltitude(0x100, 7);
  const int settings[] = {1, 0, 5, 0};
  for (int stutters : settings) {
    ModuleSettings.Stutters.store(stutters);
    ApplyPosition(datagram);
    EXPECT_EQ(ReadGlobal32(Globals(), kGlobalsAltitude), stutters ? 0x10000100u : 0x100u);
    EXPECT_EQ(ReadGlobal32(Globals(), kGlobalsAltitude + 4), 7u);
  }
}

struct SwitchCase {
  uint8_t own, master;
  std::vector<uint32_t> events;
};
class SwitchEventTest : public PositionTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchEventTest, RaisesOneEventPerDifferingFollowedBit) {
  const SwitchCase& c = GetParam();
  Globals()[kGlobalsSwitchByte] = c.own;
  datagram[kDatagramSwitchByte] = c.master;
  ApplyPosition(datagram);
  EXPECT_EQ(Events(), c.events);
  // The host's events flipped the bits: the followed bits now agree, the others are ours.
  uint8_t now = Globals()[kGlobalsSwitchByte];
  EXPECT_EQ(now & 0x0C, c.master & 0x0C);
  EXPECT_EQ(now & ~0x0C, c.own & ~0x0C);
  // The entry points are called whether or not an event follows, and before any event.
  EXPECT_EQ(HarnessFetchCount(kHarnessClient), 1);
  EXPECT_EQ(HarnessUpdateCount(kHarnessClient), 1);
}

const uint32_t k08 = kEventToggleBit08, k04 = kEventToggleBit04;
INSTANTIATE_TEST_SUITE_P(
    Table, SwitchEventTest,
    ::testing::Values(SwitchCase{0x00, 0x00, {}}, SwitchCase{0xFF, 0xFF, {}},
                      SwitchCase{0x00, 0x08, {k08}}, SwitchCase{0x08, 0x00, {k08}},
                      SwitchCase{0x00, 0x04, {k04}}, SwitchCase{0x04, 0x00, {k04}},
                      SwitchCase{0x00, 0x0C, {k08, k04}}, SwitchCase{0x08, 0x04, {k08, k04}},
                      SwitchCase{0x00, 0x01, {}}, SwitchCase{0x00, 0xF3, {}},
                      SwitchCase{0xF3, 0xFF, {k08, k04}}));

// Nothing is remembered between datagrams: where the host did not flip the bit, the same
// difference raises its event again.
TEST_F(PositionTest, SameDifferenceRaisesItsEventEachTime) {
  SetHarnessFlipsSwitchBits(kHarnessClient, 0);
  datagram[kDatagramSwitchByte] = 0x08;
  ApplyPosition(datagram);
  ApplyPosition(datagram);
  EXPECT_EQ(Events(), (std::vector<uint32_t>{k08, k08}));
}

// The client's switch byte is read after the host calls: a host that changed it there is
// compared with its new value.
TEST_F(PositionTest, SwitchByteIsReadAfterTheHostCalls) {
  Globals()[kGlobalsSwitchByte] = 0x00;
  datagram[kDatagramSwitchByte] = 0x08;
  SetHarnessSwitchByteOnUpdate(kHarnessClient, 0x0C);
  ApplyPosition(datagram);
  EXPECT_EQ(Events(), std::vector<uint32_t>{k04});
}

TEST_F(PositionTest, EntryPointsGetTheFetchedValueAndTheFixedArguments) {
  for (int i = 1; i <= 3; ++i) {
    ApplyPosition(datagram);
    HarnessUpdateCall u;
    ASSERT_TRUE(HarnessLastUpdate(kHarnessClient, &u));
    EXPECT_EQ(u.arguments[0], HarnessFetchValue(kHarnessClient));
    EXPECT_EQ(u.arguments[1], 0x20CE3560u);
    EXPECT_EQ(u.arguments[2], 0x20CE3578u);
    EXPECT_EQ(u.arguments[3], 0u);
    EXPECT_EQ(u.arguments[4], 1u);
    EXPECT_LT(HarnessLastFetchSequence(kHarnessClient), u.sequence);
    // The record was written before the calls.
    EXPECT_EQ(0, memcmp(u.record, datagram + 2, kPositionRecordSize));
    EXPECT_EQ(HarnessFetchCount(kHarnessClient), i);
    EXPECT_EQ(HarnessUpdateCount(kHarnessClient), i);
  }
  EXPECT_TRUE(Events().empty());
}

TEST_F(PositionTest, EventsFollowTheHostCalls) {
  datagram[kDatagramSwitchByte] = 0x0C;
  ApplyPosition(datagram);
  HarnessEvent e[4];
  ASSERT_EQ(HarnessCopyEvents(kHarnessClient, e, 4), 2);
  HarnessUpdateCall u;
  ASSERT_TRUE(HarnessLastUpdate(kHarnessClient, &u));
  EXPECT_LT(u.sequence, e[0].sequence);
  EXPECT_EQ(e[0].parameter, 0u);
  EXPECT_EQ(e[1].parameter, 0u);
}

} // namespace
