// A real server engine and a real client engine in one process, meeting over loopback UDP:
// the server broadcasts to 127.255.255.255, the client is bound to the same socket number.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include "gauge/module_side.h"
#include "platform/platform.h"
#include "platform/posix/posix_standin.h"
#include "tests/harness/attach_side.h"
#include "tests/harness/host_harness.h"

namespace {

class EnginesOverLoopback : public ::testing::Test {
protected:
  void SetUp() override {
    ResetHarnessHost(kHarnessServer);
    ResetHarnessHost(kHarnessClient);
    AttachSideToHarness(kServerSide, kHarnessServer);
    AttachSideToHarness(kClientSide, kHarnessClient);
    PosixResetSystemRecord();
    PosixSetMessageBoxEcho(0);
    kServerSide.setRequests(0, 0, 0);
    InstallSendCapture(); // nothing the server sends may leave this machine
  }
  void TearDown() override {
    kServerSide.stop();
    kClientSide.tearDownGauge();
    RemoveSendCapture();
    EXPECT_EQ(CapturedSendViolations(), 0);
    LeaveSettingsFolder();
    PosixSetMessageBoxEcho(1);
  }

  // One file serves both modules: the folder is the server's current directory and the
  // client's drive root. Intervals stay at the defaults (server 5 ms, client 1 ms).
  void WriteSettings(const char* extra) {
    char ini[512];
    snprintf(ini, sizeof ini,
             "[Settings]\nSocketID=%u\nBroadcastAddress=127.255.255.255\nStutters=0\n%s",
             (unsigned)SocketIdForPort(HarnessPort(0)), extra);
    ASSERT_NE(EnterSettingsFolder(ini), nullptr);
  }

  // A recognisable aircraft on the master, and its clock at 14:35:07 on day 366 of 2004.
  void FillServerHost(uint8_t switchByte) {
    uint8_t* g = HarnessGlobals(kHarnessServer);
    for (uint32_t i = 0; i < kPositionRecordSize; ++i)
      g[kGlobalsPosition + i] = (uint8_t)(0xA0 + i);
    g[kGlobalsSwitchByte] = switchByte;
    g[kGlobalsHour] = 14;
    g[kGlobalsMinute] = 35;
    g[kGlobalsSecond] = 7;
    WriteGlobal16(g, kGlobalsDayOfYear, 366);
    WriteGlobal16(g, kGlobalsYear, 2004);
  }

  bool ClientHasServersRecord() {
    HarnessUpdateCall u;
    if (!HarnessLastUpdate(kHarnessClient, &u)) return false;
    return memcmp(u.record, HarnessGlobals(kHarnessServer) + kGlobalsPosition,
                  kPositionRecordSize) == 0;
  }
};

TEST_F(EnginesOverLoopback, ClientFollowsTheServersPositionAndSwitches) {
  WriteSettings("");
  FillServerHost(0x08 | 0x04 | 0x01);
  HarnessGlobals(kHarnessClient)[kGlobalsSwitchByte] = 0x04 | 0x80;

  kClientSide.start();
  kServerSide.start();
  ASSERT_EQ(kClientSide.runState(), 1.0);
  ASSERT_EQ(kServerSide.runState(), 1.0);
  EXPECT_TRUE(PumpUntil([&] { return ClientHasServersRecord(); }, 5000));
  kServerSide.stop();
  kClientSide.stop();

  const uint8_t* client = HarnessGlobals(kHarnessClient);
  EXPECT_EQ(0, memcmp(client + kGlobalsPosition, HarnessGlobals(kHarnessServer) + kGlobalsPosition,
                      kPositionRecordSize));
  // Bit 0x08 differed and was flipped once by its event; 0x04 agreed; other bits are the
  // client's own.
  EXPECT_EQ(client[kGlobalsSwitchByte], 0x08 | 0x04 | 0x80);
  EXPECT_EQ(HarnessCountEvent(kHarnessClient, kEventToggleBit08), 1);
  EXPECT_EQ(HarnessCountEvent(kHarnessClient, kEventToggleBit04), 0);
  EXPECT_GT(CapturedSendCount(), 0);
  EXPECT_EQ(kServerSide.runState(), 0.0);
  EXPECT_EQ(kClientSide.runState(), 0.0);
  EXPECT_EQ(PosixSocketLayerUseCount(), 0);
}

TEST_F(EnginesOverLoopback, RemoteCommandsReachTheClient) {
  WriteSettings("");
  FillServerHost(0);
  kClientSide.start();
  kServerSide.start();
  ASSERT_TRUE(PumpUntil([&] { return ClientHasServersRecord(); }, 5000));

  // Both clocks and a shutdown at once: the client sets its simulator clock, its system clock
  // (recorded by the stand-in, never carried out) and asks for the shutdown (likewise).
  kServerSide.setRequests(1, 1, 1);
  EXPECT_TRUE(PumpUntil(
      [&] {
        return HarnessCountEvent(kHarnessClient, kEventClockYear) > 0 &&
               PosixReadSystemRecord().localTimeSets > 0 && PosixReadSystemRecord().shutdowns > 0;
      },
      5000));
  kServerSide.setRequests(0, 0, 0);
  kServerSide.stop();
  kClientSide.stop();

  HarnessEvent events[kHarnessEventCapacity];
  int n = HarnessCopyEvents(kHarnessClient, events, kHarnessEventCapacity);
  int hour = -1;
  for (int i = 0; i < n && hour < 0; ++i)
    if (events[i].event == kEventClockHour) hour = i;
  ASSERT_GE(hour, 0);
  ASSERT_LT(hour + 3, n);
  EXPECT_EQ(events[hour].parameter, 14u);
  EXPECT_EQ(events[hour + 1].event, kEventClockMinute);
  EXPECT_EQ(events[hour + 1].parameter, 35u);
  EXPECT_EQ(events[hour + 2].event, kEventClockDayOfYear);
  EXPECT_EQ(events[hour + 2].parameter, 366u);
  EXPECT_EQ(events[hour + 3].event, kEventClockYear);
  EXPECT_EQ(events[hour + 3].parameter, 2004u);

  PosixSystemRecord record = PosixReadSystemRecord();
  EXPECT_EQ(record.lastLocalTime.year, 2004);
  EXPECT_EQ(record.lastLocalTime.month, 12);
  EXPECT_EQ(record.lastLocalTime.day, 31);
  EXPECT_EQ(record.lastLocalTime.hour, 14);
  EXPECT_EQ(record.lastLocalTime.minute, 35);
  EXPECT_EQ(record.lastLocalTime.second, 7);
  EXPECT_EQ(record.lastShutdownFlags, kExitWindowsShutdown);
  EXPECT_GE(record.shutdownPrivilegeRequests, record.shutdowns);
}

// The gauge's setup with Autostart on: the real timers of the host's message loop start the
// Receiver about 2 s later, and the client then follows a running server.
TEST_F(EnginesOverLoopback, AutostartStartsTheReceiverFromTheMessageLoop) {
  WriteSettings("Autostart=1\n");
  FillServerHost(0);
  kServerSide.start();
  kClientSide.setUpGauge();
  EXPECT_EQ(kClientSide.runState(), 0.0);
  EXPECT_EQ(PosixPendingTimerCount(), 2);
  EXPECT_TRUE(PumpUntil([&] { return kClientSide.runState() == 1.0; }, 5000));
  EXPECT_EQ(PosixPendingTimerCount(), 1); // the 10 s event timer is still to come
  EXPECT_EQ(HarnessCountEvent(kHarnessClient, kEventReceiverStart), 1);
  EXPECT_TRUE(PumpUntil([&] { return ClientHasServersRecord(); }, 5000));
  kClientSide.tearDownGauge();
  EXPECT_EQ(PosixPendingTimerCount(), 0);
  EXPECT_EQ(kClientSide.runState(), 0.0);
}

} // namespace
