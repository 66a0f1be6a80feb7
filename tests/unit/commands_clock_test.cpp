// The clock and shutdown commands: the day of the year into month and day, the local time
// record, the simulator clock's events and the shutdown request. The stand-in and the fake
// only record clock and shutdown calls; this PC's own are never touched.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "client/receiver.h"
#include "host/host_calls.h"
#include "link/datagram.h"
#include "platform/fake/fake_platform.h"
#include "platform/platform.h"
#include "platform/posix/posix_standin.h"
#include "tests/harness/attach_side.h"
#include "tests/harness/host_harness.h"

using namespace client_module;

namespace {

struct DayCase {
  uint16_t year, dayOfYear, month, day;
};
class DayOfYearTest : public ::testing::TestWithParam<DayCase> {};

TEST_P(DayOfYearTest, FallsIntoTheLastMonthThatHasBegun) {
  const DayCase& c = GetParam();
  uint16_t month = 0, day = 0;
  ConvertDayOfYear(c.dayOfYear, c.year, &month, &day);
  EXPECT_EQ(month, c.month);
  EXPECT_EQ(day, c.day);
}

// A leap year is one divisible by 4 (2000 and 2100 alike); December has no upper bound.
INSTANTIATE_TEST_SUITE_P(Table, DayOfYearTest,
                         ::testing::Values(DayCase{2004, 60, 2, 29}, DayCase{2004, 61, 3, 1},
                                           DayCase{2004, 366, 12, 31}, DayCase{2004, 335, 11, 30},
                                           DayCase{2004, 336, 12, 1}, DayCase{2003, 59, 2, 28},
                                           DayCase{2003, 60, 3, 1}, DayCase{2003, 365, 12, 31},
                                           DayCase{2003, 366, 12, 32}, DayCase{2003, 400, 12, 66},
                                           DayCase{2000, 60, 2, 29}, DayCase{2000, 366, 12, 31},
                                           DayCase{2100, 60, 2, 29}, DayCase{2003, 1, 1, 1},
                                           DayCase{2003, 31, 1, 31}, DayCase{2003, 32, 2, 1},
                                           DayCase{2003, 335, 12, 1}, DayCase{2003, 0, 1, 0}));

// Every month's first day and the day before it, in a common and a leap year.
TEST(DayOfYear, MonthBoundariesInBothKindsOfYear) {
  const uint16_t lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const uint16_t years[] = {2003, 2004};
  for (uint16_t year : years) {
    uint16_t first = 1;
    for (uint16_t m = 1; m <= 12; ++m) {
      uint16_t length = (uint16_t)(lengths[m - 1] + (m == 2 && year % 4 == 0 ? 1 : 0));
      uint16_t month = 0, day = 0;
      ConvertDayOfYear(first, year, &month, &day);
      EXPECT_EQ(month, m) << year << " day " << first;
      EXPECT_EQ(day, 1) << year << " day " << first;
      ConvertDayOfYear((uint16_t)(first + length - 1), year, &month, &day);
      EXPECT_EQ(month, m) << year << " last of " << m;
      EXPECT_EQ(day, length) << year << " last of " << m;
      first = (uint16_t)(first + length);
    }
  }
}

// Each clock is set twice with the same record: Windows takes the daylight-saving state in force
// at the call, so the second call, made under the new date's state, puts the first one right.
const int kSetsPerClock = 2;

bool SameLocalTime(const LocalTimeRecord& a, const LocalTimeRecord& b) {
  return a.year == b.year && a.month == b.month && a.dayOfWeek == b.dayOfWeek && a.day == b.day &&
         a.hour == b.hour && a.minute == b.minute && a.second == b.second &&
         a.milliseconds == b.milliseconds;
}

class CommandsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetHarnessHost(kHarnessClient);
    AttachSideToHarness(kClientSide, kHarnessClient);
    PosixResetSystemRecord();
    memset(datagram, 0x77, sizeof datagram); // bytes without meaning are never read
    datagram[1] = 0;
    datagram[38] = 0;
  }
  void SetClock(uint8_t type, uint8_t hour, uint8_t minute, uint8_t second, uint16_t day,
                uint16_t year) {
    datagram[0] = type;
    datagram[kDatagramHour] = hour;
    datagram[kDatagramMinute] = minute;
    datagram[kDatagramSecond] = second;
    WriteGlobal16(datagram, kDatagramDayOfYear, day);
    WriteGlobal16(datagram, kDatagramYear, year);
  }
  std::vector<std::pair<uint32_t, uint32_t>> Events() {
    HarnessEvent e[64];
    int n = HarnessCopyEvents(kHarnessClient, e, 64);
    std::vector<std::pair<uint32_t, uint32_t>> v;
    for (int i = 0; i < n; ++i)
      v.push_back({e[i].event, e[i].parameter});
    return v;
  }
  uint8_t datagram[kDatagramSize];
};

TEST_F(CommandsTest, SystemClockSetsTheLocalTimeWithoutAnyEvent) {
  SetClock(kDatagramSystemClock, 14, 35, 7, 61, 2004);
  ApplySystemClock(datagram);
  PosixSystemRecord r = PosixReadSystemRecord();
  ASSERT_EQ(r.localTimeSets, kSetsPerClock);
  EXPECT_TRUE(SameLocalTime(r.localTimeBeforeLast, r.lastLocalTime)) << "both calls, one time";
  EXPECT_EQ(r.lastLocalTime.year, 2004);
  EXPECT_EQ(r.lastLocalTime.month, 3);
  EXPECT_EQ(r.lastLocalTime.dayOfWeek, 0);
  EXPECT_EQ(r.lastLocalTime.day, 1);
  EXPECT_EQ(r.lastLocalTime.hour, 14);
  EXPECT_EQ(r.lastLocalTime.minute, 35);
  EXPECT_EQ(r.lastLocalTime.second, 7);
  EXPECT_EQ(r.lastLocalTime.milliseconds, 0);
  EXPECT_TRUE(Events().empty());
}

// The stand-in refuses the clock as Windows does a process without the right to set it: the
// call is still recorded, it fails with the error given, no message box is shown; and it
// accepts again once told so.
TEST_F(CommandsTest, AClockTheStandInRefusesFailsWithItsErrorAndShowsNothing) {
  SetClock(kDatagramSystemClock, 14, 35, 7, 61, 2004);
  PosixRefuseLocalTime(1314);
  LocalTimeRecord time = {2004, 3, 0, 1, 14, 35, 7, 0};
  EXPECT_EQ(gPlatform.SetLocalTime(&time), 0);
  EXPECT_EQ(gPlatform.GetLastError(), 1314u);
  ApplySystemClock(datagram);
  PosixSystemRecord r = PosixReadSystemRecord();
  EXPECT_EQ(r.localTimeSets, 1 + kSetsPerClock);
  EXPECT_EQ(r.localTimeRefusal, 1314u);
  EXPECT_EQ(r.messageBoxes, 0);
  PosixRefuseLocalTime(0);
  EXPECT_EQ(gPlatform.SetLocalTime(&time), 1);
  PosixResetSystemRecord();
  EXPECT_EQ(PosixReadSystemRecord().localTimeRefusal, 0u);
}

// Out-of-range fields go to the platform as they are; it is the platform that refuses them.
TEST_F(CommandsTest, SystemClockPassesImpossibleDatesOn) {
  SetClock(kDatagramSystemClock, 25, 61, 60, 366, 2003);
  ApplySystemClock(datagram);
  PosixSystemRecord r = PosixReadSystemRecord();
  ASSERT_EQ(r.localTimeSets, kSetsPerClock);
  EXPECT_TRUE(SameLocalTime(r.localTimeBeforeLast, r.lastLocalTime));
  EXPECT_EQ(r.lastLocalTime.month, 12);
  EXPECT_EQ(r.lastLocalTime.day, 32);
  EXPECT_EQ(r.lastLocalTime.hour, 25);
  EXPECT_EQ(r.lastLocalTime.minute, 61);
  EXPECT_EQ(r.lastLocalTime.second, 60);
}

TEST_F(CommandsTest, SimClockRaisesFourEventsInOrderAndLeavesThePcClock) {
  SetClock(kDatagramSimClock, 0xFF, 59, 30, 0xFFFF, 2004);
  ApplySimClock(datagram);
  std::vector<std::pair<uint32_t, uint32_t>> expected = {{kEventClockHour, 255},
                                                         {kEventClockMinute, 59},
                                                         {kEventClockDayOfYear, 65535},
                                                         {kEventClockYear, 2004}};
  EXPECT_EQ(Events(), expected);
  EXPECT_EQ(PosixReadSystemRecord().localTimeSets, 0);
}

// BothClocks through the dispatch: the four events come first, then the PC's clock.
int gEventsAtSetLocalTime = -1;
int (*gForwardSetLocalTime)(const LocalTimeRecord*);
int NoteEventsThenSetLocalTime(const LocalTimeRecord* time) {
  gEventsAtSetLocalTime = HarnessEventCount(kHarnessClient);
  return gForwardSetLocalTime(time);
}

TEST_F(CommandsTest, BothClocksSetsTheSimulatorClockFirst) {
  SetClock(kDatagramBothClocks, 9, 8, 7, 32, 2003);
  gForwardSetLocalTime = gPlatform.SetLocalTime;
  OVERRIDE_PLATFORM_CALL(SetLocalTime, &NoteEventsThenSetLocalTime);
  DispatchDatagram(datagram, kDatagramSize);
  RestorePlatformCall(kCallSetLocalTime);
  EXPECT_EQ(gEventsAtSetLocalTime, 4);
  EXPECT_EQ(Events().size(), 4u);
  PosixSystemRecord r = PosixReadSystemRecord();
  ASSERT_EQ(r.localTimeSets, kSetsPerClock);
  EXPECT_EQ(r.lastLocalTime.month, 2);
  EXPECT_EQ(r.lastLocalTime.day, 1);
}

// Under the fake: both SetLocalTime calls carry the datagram's time, whatever either call
// answers; a refusal of the first does not keep the second from being made.
TEST_F(CommandsTest, BothSetLocalTimeCallsCarryTheSameTime) {
  struct Case {
    const char* what;
    int firstError, secondError; // 0: the call succeeds
  } cases[] = {
      {"both succeed", 0, 0},
      {"the first refused", 1314, 0},
      {"the second refused", 0, 87},
      {"both refused", 1314, 1314},
  };
  for (const Case& c : cases) {
    InstallFakePlatform();
    if (c.firstError) FakeScriptResult(kCallSetLocalTime, 1, 0, c.firstError);
    if (c.secondError) FakeScriptResult(kCallSetLocalTime, 2, 0, c.secondError);
    SetClock(kDatagramSystemClock, 23, 59, 58, 88, 2004);
    ApplySystemClock(datagram);
    ASSERT_EQ(FakeCountCalls(kCallSetLocalTime), kSetsPerClock) << c.what;
    const FakeCall* first = FakeFindCall(kCallSetLocalTime, 1);
    const FakeCall* second = FakeFindCall(kCallSetLocalTime, 2);
    const intptr_t expected[6] = {2004, 3, 28, 23, 59, 58}; // day 88 of a leap year
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(first->args[i], expected[i]) << c.what << ", argument " << i;
      EXPECT_EQ(second->args[i], expected[i]) << c.what << ", argument " << i;
    }
    EXPECT_EQ(FakeCountCalls(kCallMessageBoxA), 0) << c.what;
    RemoveFakePlatform();
  }
}

// On the NT family the shutdown needs the privilege, asked for right before.
TEST_F(CommandsTest, ShutdownAsksForThePrivilegeThenShutsDown) {
  InstallFakePlatform();
  datagram[0] = kDatagramShutdown;
  ApplyShutdown(datagram);
  ASSERT_EQ(FakeCallCount(), 2);
  EXPECT_EQ(FakeCallAt(0)->call, kCallEnableShutdownPrivilege);
  EXPECT_EQ(FakeCallAt(1)->call, kCallExitWindowsEx);
  EXPECT_EQ(FakeCallAt(1)->args[0], 1);
  EXPECT_EQ(FakeCallAt(1)->args[1], 0);
  RemoveFakePlatform();
  EXPECT_TRUE(Events().empty());
}

struct DispatchCase {
  int type;
  int received;
  int positions, shutdowns, clockEvents, localTimeSets;
};
class DispatchTest : public CommandsTest, public ::testing::WithParamInterface<DispatchCase> {};

// Only exactly 40 bytes with a type of 10 to 14 reach a handler; a burst of five identical
// datagrams carries the command out five times.
TEST_P(DispatchTest, HandsEachDatagramToItsHandler) {
  const DispatchCase& c = GetParam();
  uint8_t buffer[48];
  memset(buffer, 0, sizeof buffer);
  SetClock((uint8_t)c.type, 12, 0, 0, 100, 2004);
  memcpy(buffer, datagram, sizeof datagram);
  for (int i = 0; i < 5; ++i)
    DispatchDatagram(buffer, c.received);
  PosixSystemRecord r = PosixReadSystemRecord();
  EXPECT_EQ(HarnessUpdateCount(kHarnessClient), 5 * c.positions);
  EXPECT_EQ(r.shutdowns, 5 * c.shutdowns);
  EXPECT_EQ(r.shutdownPrivilegeRequests, 5 * c.shutdowns);
  EXPECT_EQ(HarnessCountEvent(kHarnessClient, kEventClockYear), 5 * c.clockEvents);
  EXPECT_EQ(r.localTimeSets, 5 * kSetsPerClock * c.localTimeSets);
}

INSTANTIATE_TEST_SUITE_P(
    Types, DispatchTest,
    ::testing::Values(DispatchCase{10, 40, 1, 0, 0, 0}, DispatchCase{11, 40, 0, 1, 0, 0},
                      DispatchCase{12, 40, 0, 0, 1, 0}, DispatchCase{13, 40, 0, 0, 0, 1},
                      DispatchCase{14, 40, 0, 0, 1, 1}, DispatchCase{10, 39, 0, 0, 0, 0},
                      DispatchCase{11, 41, 0, 0, 0, 0}, DispatchCase{14, -1, 0, 0, 0, 0},
                      DispatchCase{13, 0, 0, 0, 0, 0}, DispatchCase{0, 40, 0, 0, 0, 0},
                      DispatchCase{9, 40, 0, 0, 0, 0}, DispatchCase{15, 40, 0, 0, 0, 0},
                      DispatchCase{100, 40, 0, 0, 0, 0}, DispatchCase{200, 40, 0, 0, 0, 0},
                      DispatchCase{0x8A, 40, 0, 0, 0, 0}));

} // namespace
