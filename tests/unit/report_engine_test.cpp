// The Receiver's Reports in a running engine against the scripted fake: once a second on a quiet
// line in both modes (a long Interval cut at the deadline), a last one at the stop, counts that
// add up to what arrived, the refused clock, a failed send that stops nothing, and Report=0.
// The harness's SocketID is not the default, so every Report also goes to the default's report
// port: the tests read the Reports to the client's own port, and the quiet line holds the copies
// against them.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "client/receiver.h"
#include "client/report_sender.h"
#include "engine/engine_control.h"
#include "host/host_calls.h"
#include "link/datagram.h"
#include "link/report.h"
#include "platform/fake/fake_platform.h"
#include "platform/posix/posix_standin.h"
#include "tests/harness/attach_side.h"
#include "tests/harness/host_harness.h"

using namespace client_module;

namespace {

// Every 64-byte send with the port (or IPX socket) it went to as the wire reads it, and whether
// it went to one PC (the copy for the master followed) rather than a broadcast, in front of the
// harness's capture; the worker sends while the test reads.
struct SentReport {
  std::vector<uint8_t> bytes;
  uint16_t wirePort;
  bool unicast;
};
std::mutex gSentLock;
std::vector<SentReport> gSentReports;
int (*gSendOn)(PlatformSocket, const void*, int, int, const void*, int);
int RecordReportPort(PlatformSocket s, const void* buffer, int length, int flags, const void* to,
                     int toLength) {
  if (length == kReportSize && to != nullptr && toLength >= 14) {
    const uint8_t* record = (const uint8_t*)to;
    int at = record[0] == 2 ? 2 : 12; // a sockaddr_in's port, or an IPX record's socket
    SentReport sent;
    sent.bytes.assign((const uint8_t*)buffer, (const uint8_t*)buffer + length);
    sent.wirePort = (uint16_t)((record[at] << 8) | record[at + 1]);
    sent.unicast = record[0] == 2 ? record[7] != 255 : record[11] != 0xFF;
    std::lock_guard<std::mutex> hold(gSentLock);
    gSentReports.push_back(sent);
  }
  return gSendOn(s, buffer, length, flags, to, toLength);
}
const uint16_t kDefaultReportPort = 16416; // SocketID 8000's

struct ReportEngineTest : ::testing::Test {
  void SetUp() override {
    ResetHarnessHost(kHarnessClient);
    AttachSideToHarness(kClientSide, kHarnessClient);
    PosixResetSystemRecord();
    PosixSetMessageBoxEcho(0);
    InstallFakePlatform();
    FakeSimulateSockets(1);
    FakeSetComputerName("RIGHT-SEAT");
    InstallSendCapture();
    gSentReports.clear();
    gSendOn = gPlatform.SendTo;
    OVERRIDE_PLATFORM_CALL(SendTo, RecordReportPort);
  }
  void TearDown() override {
    StopReceiver();
    OVERRIDE_PLATFORM_CALL(SendTo, gSendOn);
    RemoveSendCapture();
    EXPECT_EQ(CapturedSendViolations(), 0);
    RemoveFakePlatform();
    LeaveSettingsFolder();
    PosixSetMessageBoxEcho(1);
  }
  void UseSettings(const char* keys) {
    char ini[256];
    snprintf(ini, sizeof ini, "[Settings]\nSocketID=%u\nBroadcastAddress=127.255.255.255\n%s",
             (unsigned)SocketIdForPort(HarnessPort(1)), keys);
    ASSERT_NE(EnterSettingsFolder(ini), nullptr);
  }
  // The Reports broadcast so far to `wirePort`, in order (a Report that fails to read counts as
  // a failure of the test); by default to the client's own report port. The copies that went
  // to the master followed as well are left out: each repeats its period's broadcast.
  static std::vector<ReportFields> Reports(uint16_t wirePort = OwnReportPort()) {
    std::vector<ReportFields> reports;
    std::lock_guard<std::mutex> hold(gSentLock);
    for (const SentReport& sent : gSentReports) {
      if (sent.wirePort != wirePort || sent.unicast) continue;
      ReportFields fields;
      EXPECT_EQ(ReadReport(sent.bytes.data(), (int)sent.bytes.size(), &fields), kReportTaken);
      reports.push_back(fields);
    }
    return reports;
  }
  static uint16_t OwnReportPort(void) { return (uint16_t)(HarnessPort(1) + 1); }
  static bool ReportsReach(size_t count, uint32_t timeoutMs) {
    return PumpUntil([&] { return Reports().size() >= count; }, timeoutMs);
  }
};

struct QuietCase {
  const char* what;
  const char* keys;
  uint8_t flags;
};
class ReportQuietLineTest : public ReportEngineTest,
                            public ::testing::WithParamInterface<QuietCase> {};

// The line that matters most: nothing arrives, and still a Report a second, each at its whole
// second from the start. A non-blocking client's 5-second Interval is cut at each deadline, or
// the first Report would come after five seconds.
TEST_P(ReportQuietLineTest, ReportsOnceASecondAndOnceMoreAtTheStop) {
  const QuietCase& c = GetParam();
  UseSettings(c.keys);
  FakeSimulateQuietLine(1);
  StartReceiver();
  ASSERT_EQ(RunState, 1.0);
  ASSERT_TRUE(ReportsReach(2, 3500)) << Reports().size() << " Reports";
  StopReceiver();
  std::vector<ReportFields> reports = Reports();
  ASSERT_GE(reports.size(), 3u);
  uint32_t sinceStart = 0;
  for (size_t i = 0; i + 1 < reports.size(); ++i) {
    SCOPED_TRACE(i);
    sinceStart += reports[i].periodMs;
    uint32_t due = 1000u * ((uint32_t)i + 1);
    EXPECT_GE(sinceStart, due) << "not before its deadline";
    // The real clock of a loaded machine may hold the worker off its CPU: here a Report may be
    // late by up to a second. How the worker's waits and rests are cut at the deadline is the
    // scripted clock's test (TheRestsOfAFailingWaitEndAtTheDeadline).
    EXPECT_LT(sinceStart, due + 1000u);
    EXPECT_LT(reports[i].periodMs, 2000u);
    EXPECT_EQ(reports[i].state, kReportRunning);
    EXPECT_EQ(reports[i].uptimeSeconds, (uint32_t)i + 1);
    EXPECT_EQ(reports[i].received, 0u);
    EXPECT_EQ(reports[i].sincePositionMs, kReportNoPosition);
    EXPECT_EQ(reports[i].flags, c.flags);
    EXPECT_STREQ((const char*)reports[i].name, "RIGHT-SEAT");
  }
  EXPECT_EQ(reports.back().state, kReportStopped);
  EXPECT_LT(reports.back().periodMs, 1000u);
  // Each Report, built for the harness's SocketID, went to the default's report port as well:
  // the same bytes, right after the send to the client's own port.
  std::vector<SentReport> sent;
  {
    std::lock_guard<std::mutex> hold(gSentLock);
    sent = gSentReports;
  }
  ASSERT_EQ(sent.size(), 2 * reports.size());
  for (size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reports[i].socketId, SocketIdForPort(HarnessPort(1)));
    EXPECT_EQ(sent[2 * i].wirePort, OwnReportPort());
    EXPECT_EQ(sent[2 * i + 1].wirePort, kDefaultReportPort);
    EXPECT_EQ(sent[2 * i + 1].bytes, sent[2 * i].bytes);
  }
  for (int i = 1; const FakeCall* wait = FakeFindCall(kCallSelect, i); ++i)
    EXPECT_LE((uint32_t)wait->args[1], kReportPeriodMs) << "wait " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ReportQuietLineTest,
    ::testing::Values(QuietCase{"Blocking", "NonBlockingMode=0\n", 0},
                      QuietCase{"NonBlockingLongInterval", "NonBlockingMode=1\nInterval=5000\n",
                                kReportFlagNonBlocking},
                      QuietCase{"Autostart", "Autostart=1\n", kReportFlagAutostart}),
    [](const ::testing::TestParamInfo<QuietCase>& info) { return std::string(info.param.what); });

// The worker's clock scripted, one reading after another: the start at 0, the first failed
// wait seen at 950, then 1000, and 50 ms more at each reading after. The rest after the failed
// wait (100 ms) is cut at the Report's deadline: 50 ms, the Report, then the other 50 ms; the
// first Report's period is exactly 1000 ms. A rest slept whole would send it at 1050 or later.
const uint32_t kScriptedTicks[] = {0, 950, 1000};
std::atomic<int> gTickReads{0};
uintptr_t gHostThread;
uint32_t ReadScriptedTicks(void) {
  if (FakeThisThread() == gHostThread) return 0; // the start's look at the subnets
  int n = gTickReads.fetch_add(1);
  const int scripted = (int)(sizeof kScriptedTicks / sizeof kScriptedTicks[0]);
  if (n < scripted) return kScriptedTicks[n];
  return kScriptedTicks[scripted - 1] + 50u * (uint32_t)(n - scripted + 1);
}

TEST_F(ReportEngineTest, TheRestsOfAFailingWaitEndAtTheDeadline) {
  for (const char* keys : {"NonBlockingMode=0\n", "NonBlockingMode=1\nInterval=20\n"}) {
    SCOPED_TRACE(keys);
    UseSettings(keys);
    ClearFakeCalls();
    gTickReads.store(0);
    gHostThread = FakeThisThread();
    OVERRIDE_PLATFORM_CALL(GetTickCount, ReadScriptedTicks);
    FakeScriptEveryResult(kCallSelect, kSocketError, kWsaENetDown);
    StartReceiver();
    ASSERT_EQ(RunState, 1.0);
    ASSERT_TRUE(ReportsReach(1, 5000));
    StopReceiver();
    RestorePlatformCall(kCallGetTickCount);
    FakeScriptEveryResult(kPlatformCallCount, 0, 0);
    std::vector<uint32_t> rests;
    for (int i = 0; i < FakeCallCount(); ++i) {
      const FakeCall* c = FakeCallAt(i);
      if (c->call == kCallSleep && c->thread != gHostThread) rests.push_back((uint32_t)c->args[0]);
    }
    ASSERT_GE(rests.size(), 2u);
    EXPECT_EQ(rests[0], 50u) << "the rest ends at the deadline";
    EXPECT_EQ(rests[1], 50u) << "and goes on for what is left of it";
    std::vector<ReportFields> reports = Reports();
    ASSERT_GE(reports.size(), 1u);
    EXPECT_EQ(reports[0].state, kReportRunning);
    EXPECT_EQ(reports[0].periodMs, 1000u);
    EXPECT_EQ(reports[0].uptimeSeconds, 1u);
    // The next round's Reports alone. (Installing the harness's capture again would chain it
    // behind the port recorder that already sends through it: each send would call the other.)
    std::lock_guard<std::mutex> hold(gSentLock);
    gSentReports.clear();
  }
}

// Over the whole run, the periods' counts add up to what arrived: every Position applied, every
// command and every refused datagram received, and the last Report names the master.
TEST_F(ReportEngineTest, ThePeriodsCountsAddUpToWhatArrived) {
  UseSettings("");
  FakeSimulateQuietLine(1);
  uint8_t d[kDatagramSize] = {kDatagramPosition};
  FakeQueueDatagrams(d, kDatagramSize, 50, -1, 0);
  FakeQueueDatagrams(d, 39, 4, -1, 0); // wrong length
  d[0] = 9;                            // no type
  FakeQueueDatagrams(d, kDatagramSize, 3, -1, 0);
  d[0] = kDatagramSimClock;
  FakeQueueDatagrams(d, kDatagramSize, 5, -1, 0);
  d[0] = kDatagramPosition;
  FakeQueueDatagrams(d, kDatagramSize, 10, -1, 0);
  StartReceiver();
  ASSERT_TRUE(PumpUntil([] { return HarnessUpdateCount(kHarnessClient) == 60; }, 5000));
  StopReceiver();
  std::vector<ReportFields> reports = Reports();
  ASSERT_GE(reports.size(), 1u);
  uint32_t received = 0, applied = 0, refused = 0;
  for (const ReportFields& r : reports) {
    received += r.received;
    applied += r.applied;
    refused += r.refused;
  }
  EXPECT_EQ(applied, 60u);
  EXPECT_EQ(refused, 7u);
  EXPECT_EQ(received, 72u) << "60 Positions, 5 commands, 7 refused";
  // While it followed, each period's Report went to the master as well, the same bytes.
  {
    std::lock_guard<std::mutex> hold(gSentLock);
    size_t copies = 0;
    for (size_t i = 0; i < gSentReports.size(); ++i) {
      if (!gSentReports[i].unicast) continue;
      ++copies;
      ASSERT_GT(i, 0u);
      EXPECT_EQ(gSentReports[i].bytes, gSentReports[i - 1].bytes);
      EXPECT_EQ(gSentReports[i].wirePort, OwnReportPort());
    }
    EXPECT_GE(copies, 1u);
  }
  const ReportFields& last = reports.back();
  EXPECT_EQ(last.state, kReportStopped);
  const uint8_t loopback[6] = {127, 0, 0, 1, 0, 0}; // the fake's sender
  EXPECT_EQ(memcmp(last.master, loopback, 6), 0);
  EXPECT_NE(last.sincePositionMs, kReportNoPosition);
  EXPECT_EQ(last.flags & kReportFlagFollowsMaster, kReportFlagFollowsMaster);
}

// A SystemClock the PC refuses (1314, no right to set the clock, at both of its calls): no
// message box, and the next Report carries flag bit 3 and the error; the one after it, of a
// period without a clock, neither.
TEST_F(ReportEngineTest, ARefusedClockReachesTheNextReport) {
  UseSettings("");
  FakeSimulateQuietLine(1);
  FakeScriptResult(kCallSetLocalTime, 1, 0, (int)kErrorPrivilegeNotHeld);
  FakeScriptResult(kCallSetLocalTime, 2, 0, (int)kErrorPrivilegeNotHeld);
  uint8_t clock[kDatagramSize] = {kDatagramSystemClock, 0, 9, 15, 0, 60, 0, 0xD4, 0x07};
  FakeQueueDatagrams(clock, kDatagramSize, 1, -1, 0);
  StartReceiver();
  ASSERT_TRUE(ReportsReach(2, 4000));
  StopReceiver();
  std::vector<ReportFields> reports = Reports();
  EXPECT_EQ(reports[0].flags & kReportFlagClockRefused, kReportFlagClockRefused);
  EXPECT_EQ(reports[0].clockError, 1314u);
  EXPECT_EQ(reports[1].flags & kReportFlagClockRefused, 0);
  EXPECT_EQ(reports[1].clockError, 0u);
  EXPECT_EQ(FakeCountCalls(kCallSetLocalTime), 2);
  EXPECT_EQ(FakeCountCalls(kCallMessageBoxA), 0);
}

// A Report that cannot be sent stops nothing: the Receiver runs on, and the next one says so.
TEST_F(ReportEngineTest, AFailedSendStopsNothing) {
  UseSettings("");
  FakeSimulateQuietLine(1);
  FakeScriptResult(kCallSendTo, 1, kSocketError, kWsaEHostUnreach);
  StartReceiver();
  ASSERT_TRUE(ReportsReach(3, 5000));
  EXPECT_EQ(RunState, 1.0);
  EXPECT_EQ(FinishedFlag.load(), 0);
  StopReceiver();
  std::vector<ReportFields> reports = Reports();
  EXPECT_EQ(reports[0].flags & kReportFlagSendFailed, 0);
  EXPECT_EQ(reports[1].flags & kReportFlagSendFailed, kReportFlagSendFailed);
  EXPECT_EQ(reports[2].flags & kReportFlagSendFailed, 0);
  EXPECT_EQ(FakeCountCalls(kCallMessageBoxA), 0);
}

// Report=0: the client sends nothing at all, as before Reports, and asks no name.
TEST_F(ReportEngineTest, ReportZeroSendsNothing) {
  UseSettings("Report=0\n");
  FakeSimulateQuietLine(1);
  uint8_t d[kDatagramSize] = {kDatagramPosition};
  FakeQueueDatagrams(d, kDatagramSize, 20, -1, 0);
  StartReceiver();
  ASSERT_TRUE(PumpUntil([] { return HarnessUpdateCount(kHarnessClient) == 20; }, 5000));
  // The worker's waits as they were: never cut short for a Report.
  ASSERT_TRUE(PumpUntil([] { return FakeCountCalls(kCallSelect) >= 25; }, 5000));
  StopReceiver();
  EXPECT_EQ(CapturedSendCount(), 0);
  EXPECT_EQ(FakeCountCalls(kCallGetComputerNameA), 0);
  for (int i = 1; const FakeCall* wait = FakeFindCall(kCallSelect, i); ++i)
    EXPECT_EQ((uint32_t)wait->args[1], 100u) << "wait " << i;
}

} // namespace
